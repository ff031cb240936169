// A pcapng trace file being written: the header blocks on opening, then accesses in blocks
// of many. Its errors are kept, not raised: a recording that cannot be written must not
// stop what it records.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "Pcapng.h"
#include "TraceAccess.h"

namespace portlink {

class TraceFile {
 public:
  // Creates (or empties) `path` and writes the header blocks; raises TraceError when the
  // file cannot be had.
  TraceFile(const std::string& path, const std::string& application);
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile();

  // Writes the accesses' blocks and hands them to the system; false from the first write
  // that fails on, with Error() saying why.
  bool Write(std::span<const TraceAccess> accesses);
  // Closes the file; false if anything was not written.
  bool Close();
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }

 private:
  bool Put(const void* bytes, std::size_t size);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<PacketBlock> blocks_;  // encoded here, many to a write
  std::string error_;
};

// Writes `accesses` to `path` whole; raises TraceError naming the file when it cannot.
void WriteTraceFile(const std::string& path, const std::string& application,
                    std::span<const TraceAccess> accesses);

}  // namespace portlink
