// The object namespace: finding, creating and releasing named objects by their files.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ObjectLayout.h"
#include "UniqueFd.h"
#include "WindowsApi.h"

namespace portlink {

// This process's hold on one named object. While it lives, the object lives; the
// last hold to go removes the name, so that the next creator starts afresh.
class NamedObjectFile {
 public:
  NamedObjectFile() = default;
  NamedObjectFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  NamedObjectFile(NamedObjectFile&&) noexcept = default;
  NamedObjectFile& operator=(NamedObjectFile&&) noexcept = default;
  ~NamedObjectFile();

  int Fd() const { return fd_.Get(); }

 private:
  UniqueFd fd_;
  std::string path_;
};

// What a creator puts into a new object.
struct NewObject {
  ObjectKind kind;
  std::uint32_t flags;
  std::uint64_t payloadSize;
  std::span<const std::byte> initialPayload;  // the first bytes of the payload; the rest is zero
};

struct OpenedObject {
  NamedObjectFile file;
  ObjectHeader header;  // as it stood when the object was opened or created
};

// Removes the name at `path` when the hold through `fd` is the last one on the object
// and the name still leads to it. System calls only: safe in a signal handler.
void RemoveNameIfLastHolder(int fd, const char* path);

// Opens the object `name` of kind `kind`; with `creation`, creates it when nobody holds
// one of that name. On failure returns false with the last error set: ERROR_INVALID_PARAMETER
// (no name), ERROR_INVALID_NAME,
// ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED (not a private regular file of ours),
// ERROR_INVALID_HANDLE (another kind holds the name), ERROR_FILE_CORRUPT (a live process
// holds something under the name that is no object of ours), ERROR_SHARING_VIOLATION
// (a process has held the file locked exclusively for seconds, as only a creator does
// for a moment) and the file system's errors.
bool OpenNamedObject(const char* name, ObjectKind kind, const NewObject* creation,
                     OpenedObject& opened);

}  // namespace portlink
