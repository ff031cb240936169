// The Linux layer's named objects opened over files of arbitrary bytes: the header, the
// payload and the file's size as a damaged file or a hostile peer of the same user leaves
// them. The file is held by a live holder (this process, through a descriptor of its own:
// the layer then reads what is there), left by nobody, or not there. Every open either
// gives a handle whose calls work on it or fails with one of the codes the layer
// documents; every view reads and writes all its bytes.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ObjectLayout.h"
#include "OwnObjects.h"
#include "WindowsApi.h"

namespace portlink {
namespace {

// Three pages: a payload and a view of more than one page, and of less than the file.
constexpr std::uint32_t kLargestPayload = 3 * 4096;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s (last error %u)\n", what, GetLastError());
    std::abort();
  }
}

// The codes NamedObject.h and LastError.cpp give for an open that fails.
bool IsOpenError(DWORD error) {
  for (DWORD known : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_TOO_MANY_OPEN_FILES,
                      ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY,
                      ERROR_INVALID_PARAMETER, ERROR_INVALID_NAME, ERROR_FILE_CORRUPT}) {
    if (error == known) return true;
  }
  return false;
}

enum class Holder { Live, Nobody, NoFile };

// The file under the object's name, as the input makes it; closed and removed at the end
// of the input.
class PlantedFile {
 public:
  PlantedFile(const std::string& path, Holder holder, mode_t mode,
              const std::vector<std::uint8_t>& bytes)
      : path_(path) {
    if (holder == Holder::NoFile) return;
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    Check(fd_ >= 0, "the file could not be planted");
    Check(fchmod(fd_, mode) == 0, "the file's mode could not be set");
    Check(write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
          "the file could not be written");
    if (holder == Holder::Live) {
      struct flock lock {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      lock.l_len = 1;
      Check(fcntl(fd_, F_OFD_SETLK, &lock) == 0, "the holder's lock could not be had");
    }
  }
  ~PlantedFile() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());  // the layer removes the name only when it held it last
  }
  PlantedFile(const PlantedFile&) = delete;
  PlantedFile& operator=(const PlantedFile&) = delete;

  // The event's signalled word as the file holds it, when it holds one.
  bool SignalledWord(std::uint32_t& word) const {
    return fd_ >= 0 && pread(fd_, &word, sizeof word, kHeaderSize) == sizeof word;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// A wait's result as the layer documents it: signalled or timed out, and on a signalled
// word that is neither 0 nor 1 (only SetEvent, which stores 1, changes it here) a failure
// with ERROR_FILE_CORRUPT, at once.
bool IsDocumentedWaitResult(DWORD result, bool wordDamaged) {
  if (wordDamaged) return result == WAIT_FAILED && GetLastError() == ERROR_FILE_CORRUPT;
  return result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT;
}

void UseEvent(HANDLE event, FuzzedDataProvider& input, const PlantedFile& file) {
  const int calls = input.ConsumeIntegralInRange(0, 8);
  for (int call = 0; call < calls; ++call) {
    std::uint32_t word = 0;
    const bool wordDamaged = file.SignalledWord(word) && word > 1;
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0: Check(SetEvent(event) == TRUE, "SetEvent failed on an open event"); break;
      case 1:
        Check(IsDocumentedWaitResult(WaitForSingleObject(event, 0), wordDamaged),
              "a look at the event failed");
        break;
      case 2:
        Check(IsDocumentedWaitResult(WaitForSingleObject(event, 1), wordDamaged),
              "a timed wait failed");
        break;
      default:
        Check(IsDocumentedWaitResult(WaitForMultipleObjects(1, &event, FALSE, 0), wordDamaged),
              "a look at one of one failed");
    }
  }
}

void UseMapping(HANDLE mapping, FuzzedDataProvider& input) {
  const bool writable = input.ConsumeBool();
  const auto bytesToMap = input.ConsumeIntegralInRange<SIZE_T>(0, kLargestPayload);
  void* view =
      MapViewOfFile(mapping, writable ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ, 0, 0, bytesToMap);
  if (view == nullptr) {
    const DWORD error = GetLastError();
    Check(error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_PARAMETER ||
              error == ERROR_NOT_ENOUGH_MEMORY,
          "a view failed with a code MapViewOfFile does not give");
    return;
  }
  // Every byte the view covers is there: a short file is refused before it is mapped.
  const std::size_t size = bytesToMap != 0 ? bytesToMap : 1;
  auto* bytes = static_cast<volatile std::uint8_t*>(view);
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  if (writable) bytes[size - 1] = sum;
  Check(UnmapViewOfFile(view) == TRUE, "a view could not be unmapped");
}

// The file's bytes: arbitrary ones, or a header whose every field may be right or
// arbitrary, a payload of arbitrary bytes (an event's words among them), and a size
// that may cut either short. Fields are right by default, so that the checks past the
// header are reached at once.
std::vector<std::uint8_t> FileBytes(FuzzedDataProvider& input, bool isEvent,
                                    std::uint32_t mappingSize) {
  if (input.ConsumeBool()) {
    return input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 256));
  }
  const auto rightOr = [&input](auto right) {
    return input.ConsumeBool() ? input.ConsumeIntegral<decltype(right)>() : right;
  };
  ObjectHeader header{};
  header.magic = rightOr(kObjectMagic);
  header.version = rightOr(kLayoutVersion);
  header.kind = static_cast<ObjectKind>(
      rightOr(static_cast<std::uint32_t>(isEvent ? ObjectKind::Event : ObjectKind::Mapping)));
  header.flags = rightOr(std::uint32_t{0});
  header.payloadSize =
      rightOr(isEvent ? std::uint64_t{sizeof(EventState)} : std::uint64_t{mappingSize});
  // The first reserved word, which no opener reads: where it lies, the inputs read as ever.
  const std::uint32_t firstReserved = rightOr(std::uint32_t{0});
  std::memcpy(header.reserved, &firstReserved, sizeof firstReserved);
  std::vector<std::uint8_t> bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);
  const std::vector<std::uint8_t> payload = input.ConsumeBytes<std::uint8_t>(
      input.ConsumeIntegralInRange<std::size_t>(0, kLargestPayload));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  if (input.ConsumeBool()) bytes.resize(input.ConsumeIntegralInRange<std::size_t>(0, bytes.size()));
  return bytes;
}

}  // namespace
}  // namespace portlink

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace portlink;
  FuzzedDataProvider input(data, size);
  const bool isEvent = input.ConsumeBool();
  const auto holder = static_cast<Holder>(input.ConsumeIntegralInRange(0, 2));
  const mode_t mode = input.ConsumeBool() ? 0640 : 0600;
  const bool create = input.ConsumeBool();
  const bool manualReset = input.ConsumeBool();
  const bool initialState = input.ConsumeBool();
  const std::uint32_t mappingSize =
      input.ConsumeBool() ? 0 : input.ConsumeIntegralInRange<std::uint32_t>(1, kLargestPayload);
  const std::vector<std::uint8_t> bytes = FileBytes(input, isEvent, mappingSize);
  const std::string name = fuzz::OwnPrefix() + "object";
  {
    const PlantedFile file(ObjectFilePath(name), holder, mode, bytes);
    HANDLE object = nullptr;
    if (isEvent) {
      object = create ? CreateEventA(nullptr, manualReset, initialState, name.c_str())
                      : OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
    } else {
      object = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, mappingSize,
                                  name.c_str());
    }
    if (object == nullptr) {
      Check(IsOpenError(GetLastError()), "an open failed with a code the layer does not give");
    } else {
      if (isEvent) {
        UseEvent(object, input, file);
      } else {
        UseMapping(object, input);
      }
      Check(CloseHandle(object) == TRUE, "an open object could not be closed");
    }
  }
  fuzz::AbortOnLeftovers();
  return 0;
}
