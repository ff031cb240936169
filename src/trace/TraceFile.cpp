#include "TraceFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Pcapng.h"
#include "TraceReader.h"

namespace portlink {

namespace {
// Blocks encoded into one buffer per write: large writes, few of them.
constexpr std::size_t kBlocksPerWrite = 4096;
}  // namespace

TraceFile::TraceFile(const std::string& path, const std::string& application)
    : path_(path), blocks_(kBlocksPerWrite) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) throw TraceError(path + ": cannot be written: " + std::strerror(errno));
  // Handed to the system with the first accesses: a disk that is full from the start is
  // told as one that fills later is, while what is recorded goes on.
  const std::string header = TraceHeaderBlocks(application);
  static_cast<void>(Put(header.data(), header.size()));
}

TraceFile::~TraceFile() { static_cast<void>(Close()); }

bool TraceFile::Put(const void* bytes, std::size_t size) {
  if (!error_.empty()) return false;
  if (std::fwrite(bytes, 1, size, file_) != size) {
    error_ = path_ + ": cannot be written: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool TraceFile::Write(std::span<const TraceAccess> accesses) {
  if (file_ == nullptr || !error_.empty()) return false;
  while (!accesses.empty()) {
    const std::size_t count = std::min(accesses.size(), kBlocksPerWrite);
    for (std::size_t i = 0; i < count; ++i) EncodePacketBlock(accesses[i], blocks_[i]);
    if (!Put(blocks_.data(), count * sizeof(PacketBlock))) return false;
    accesses = accesses.subspan(count);
  }
  if (std::fflush(file_) != 0) {
    error_ = path_ + ": cannot be written: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool TraceFile::Close() {
  if (file_ == nullptr) return error_.empty();
  if (std::fclose(file_) != 0 && error_.empty()) {
    error_ = path_ + ": cannot be written: " + std::strerror(errno);
  }
  file_ = nullptr;
  return error_.empty();
}

void WriteTraceFile(const std::string& path, const std::string& application,
                    std::span<const TraceAccess> accesses) {
  TraceFile file(path, application);
  if (!file.Write(accesses) || !file.Close()) throw TraceError(file.Error());
}

}  // namespace portlink
