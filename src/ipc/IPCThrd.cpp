#include "IPCThrd.h"

#include <utility>

#include "Exception.h"
#include "ObjectHolder.h"

namespace portlink {

namespace {

// Opens the region when it exists (the peer came first) and creates it otherwise.
HANDLE OpenOrCreateMapping(const std::string& name, std::int32_t size) {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                            static_cast<DWORD>(size), name.c_str());
}

}  // namespace

THandledObject::THandledObject(THandledObject&& other) noexcept : handle_(other.Release()) {}

THandledObject& THandledObject::operator=(THandledObject&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.Release();
  }
  return *this;
}

THandledObject::~THandledObject() { Close(); }

HANDLE THandledObject::Release() { return std::exchange(handle_, nullptr); }

void THandledObject::Close() {
  if (handle_ != nullptr) CloseHandle(std::exchange(handle_, nullptr));
}

TSharedMem::TSharedMem(const std::string& name, std::int32_t size)
    : THandledObject(OpenOrCreateMapping(name, size)), name_(name), size_(size) {
  if (IsValid())
    fileView_ = MapViewOfFile(Handle(), FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
  // Leaving here runs ~THandledObject, which closes a mapping handle already obtained.
  if (fileView_ == nullptr) {
    const DWORD error = GetLastError();
    RaiseError(
        WithErrorCode("Error creating shared memory " + name, error) + HolderNote(name, error),
        error);
  }
}

TSharedMem::TSharedMem(TSharedMem&& other) noexcept
    : THandledObject(std::move(other)),
      name_(std::move(other.name_)),
      size_(other.size_),
      fileView_(std::exchange(other.fileView_, nullptr)) {}

TSharedMem& TSharedMem::operator=(TSharedMem&& other) noexcept {
  if (this != &other) {
    Unmap();  // before the base lets go of the mapping
    name_ = std::move(other.name_);
    size_ = other.size_;
    fileView_ = std::exchange(other.fileView_, nullptr);
    THandledObject::operator=(std::move(other));  // only the base's part of it
  }
  return *this;
}

TSharedMem::~TSharedMem() { Unmap(); }

void TSharedMem::Unmap() {
  if (fileView_ != nullptr) UnmapViewOfFile(std::exchange(fileView_, nullptr));
}

void RaiseError(const std::string& message, std::uint32_t code) { throw Exception(message, code); }

}  // namespace portlink
