// Objects that own kernel objects: a handle, and a named shared memory region.
#pragma once

#include <cstdint>
#include <string>

#include "WindowsApi.h"

namespace portlink {

// Owns exactly one kernel handle and closes it when destroyed. Default-constructed, or
// moved from, it owns nothing.
class THandledObject {
 public:
  explicit THandledObject(HANDLE handle = nullptr) : handle_(handle) {}
  THandledObject(THandledObject&& other) noexcept;
  THandledObject& operator=(THandledObject&& other) noexcept;
  THandledObject(const THandledObject&) = delete;
  THandledObject& operator=(const THandledObject&) = delete;
  virtual ~THandledObject();

  HANDLE Handle() const { return handle_; }
  bool IsValid() const { return handle_ != nullptr; }
  // Hands the handle over to the caller, who closes it from then on.
  [[nodiscard]] HANDLE Release();

 private:
  void Close();

  HANDLE handle_;
};

// A named region of memory backed by the paging file, mapped for reading and writing.
// Any process that creates or opens a region of the same name sees the same bytes;
// a new region is zero-filled, and an existing one keeps its size and contents.
class TSharedMem : public THandledObject {
 public:
  // Raises Exception "Error creating shared memory <name> (<last error>)" on failure,
  // holding nothing afterwards.
  TSharedMem(const std::string& name, std::int32_t size);
  TSharedMem(TSharedMem&& other) noexcept;
  TSharedMem& operator=(TSharedMem&& other) noexcept;
  ~TSharedMem() override;

  const std::string& Name() const { return name_; }
  std::int32_t Size() const { return size_; }
  void* FileView() const { return fileView_; }

 private:
  void Unmap();

  std::string name_;
  std::int32_t size_;
  void* fileView_ = nullptr;
};

// Raises Exception with `message` and the last-error code that says what failed.
[[noreturn]] void RaiseError(const std::string& message, std::uint32_t code = 0);

}  // namespace portlink
