// A named mapping is its object's file; a view maps the file and hands out the address of
// the payload, just past the header. Each view is preceded by one private page of its own
// that records how much was mapped, so unmapping trusts nothing the peers can write.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KernelObject.h"
#include "LastError.h"

namespace portlink {

namespace {

struct MappingObject final : KernelObject {
  static constexpr ObjectKind kKind = ObjectKind::Mapping;

  MappingObject(NamedObjectFile objectFile, std::uint64_t size)
      : KernelObject(kKind, std::move(objectFile)), payloadSize(size) {}

  const std::uint64_t payloadSize;
};

struct ViewRecord {
  static constexpr std::uint64_t kLiveView = 0x776569766A626F6B;
  std::uint64_t marker;
  std::size_t reservedBytes;  // the private page and the file's pages together
};

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) {
  if (file != INVALID_HANDLE_VALUE) return FailWith(ERROR_INVALID_HANDLE, HANDLE{});
  const std::uint64_t size = (std::uint64_t{maximumSizeHigh} << 32) | maximumSizeLow;
  if (protect != PAGE_READWRITE || size == 0) return FailWith(ERROR_INVALID_PARAMETER, HANDLE{});

  const NewObject creation{ObjectKind::Mapping, 0, size, {}};
  OpenedObject opened;
  if (!OpenNamedObject(name, ObjectKind::Mapping, &creation, opened)) return nullptr;
  const DWORD openError = GetLastError();
  HANDLE mapping = AddHandle(new MappingObject(std::move(opened.file), opened.header.payloadSize));
  if (mapping != nullptr) SetLastError(openError);
  return mapping;
}

LPVOID MapViewOfFile(HANDLE handle, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytesToMap) {
  MappingObject* mapping = ObjectOf<MappingObject>(handle);
  if (mapping == nullptr) return FailWith(ERROR_INVALID_HANDLE, LPVOID{});
  if (offsetHigh != 0 || offsetLow != 0) return FailWith(ERROR_INVALID_PARAMETER, LPVOID{});
  const bool writable = (desiredAccess & FILE_MAP_WRITE) != 0;
  if (!writable && (desiredAccess & FILE_MAP_READ) == 0) {
    return FailWith(ERROR_INVALID_PARAMETER, LPVOID{});
  }
  // Like a section, a mapping can be viewed up to its size rounded up to whole pages, as
  // far as the file holds them (one made by another program may hold less).
  const std::size_t page = PageSize();
  const std::uint64_t viewSize = bytesToMap == 0 ? mapping->payloadSize : bytesToMap;
  const std::uint64_t pagesOfPayload = PayloadPages(mapping->payloadSize);
  struct stat file {};
  if (fstat(mapping->file.Fd(), &file) != 0) return FailWithErrno(LPVOID{});
  if (viewSize > pagesOfPayload ||
      kHeaderSize + viewSize > static_cast<std::uint64_t>(file.st_size)) {
    return FailWith(ERROR_ACCESS_DENIED, LPVOID{});
  }

  const std::size_t fileBytes = kHeaderSize + viewSize;
  const std::size_t reservedBytes = page + fileBytes;
  const int anonymous = MAP_PRIVATE | MAP_ANONYMOUS;
  // cppcheck-suppress invalidFunctionArg ; an anonymous mapping takes the descriptor -1
  void* reserved = mmap(nullptr, reservedBytes, PROT_READ | PROT_WRITE, anonymous, -1, 0);
  if (reserved == MAP_FAILED) return FailWithErrno(LPVOID{});
  auto* fileStart = static_cast<std::byte*>(reserved) + page;
  const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
  // Replaces the reserved pages after the record page; unmapped with the reservation.
  void* const fileView =
      mmap(fileStart, fileBytes, protection, MAP_SHARED | MAP_FIXED, mapping->file.Fd(), 0);
  if (fileView == MAP_FAILED) {
    const int mapError = errno;
    munmap(reserved, reservedBytes);
    return FailWith(ErrorFromErrno(mapError), LPVOID{});
  }
  *static_cast<ViewRecord*>(reserved) = ViewRecord{ViewRecord::kLiveView, reservedBytes};
  return static_cast<std::byte*>(fileView) + kHeaderSize;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
  const std::size_t page = PageSize();
  const auto address = reinterpret_cast<std::uintptr_t>(baseAddress);
  if (address < page + kHeaderSize || (address - kHeaderSize) % page != 0) {
    return FailWith(ERROR_INVALID_ADDRESS, FALSE);
  }
  auto* record = reinterpret_cast<ViewRecord*>(address - kHeaderSize - page);
  if (record->marker != ViewRecord::kLiveView) return FailWith(ERROR_INVALID_ADDRESS, FALSE);
  const std::size_t reservedBytes = record->reservedBytes;
  record->marker = 0;
  if (munmap(record, reservedBytes) != 0) return FailWithErrno(FALSE);
  return TRUE;
}

}  // namespace portlink
