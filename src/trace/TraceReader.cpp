#include "TraceReader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "Pcapng.h"
#include "TraceInput.h"
#include "TraceText.h"

namespace portlink {

namespace {

std::uint64_t LittleEndian(const std::string& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

struct Interface {
  std::uint16_t linkType = 0;
  // Timestamps in units of 10^-decimal s, or of 2^-binary s.
  std::optional<int> decimal;
  std::optional<int> binary;
};

// A block's type and length, and a section header's byte-order mark.
constexpr std::size_t kBlockHeadBytes = 8;
constexpr std::size_t kSectionHeadBytes = 12;

class PcapngReader final : public TraceReader {
 public:
  PcapngReader(TraceInput input, std::string name)
      : input_(std::move(input)), name_(std::move(name)) {
    const std::string& first = input_.Peek(4);
    if (first.size() < 4 || LittleEndian(first, 0, 4) != kSectionHeaderType) {
      Fail("is not a pcapng file (it does not begin with a section header block)");
    }
  }

  std::optional<TraceAccess> Next() override {
    for (;;) {
      if (!EndsEarly().empty() || atEnd_) return std::nullopt;
      if (std::optional<TraceAccess> access = NextBlock()) {
        ++count_;
        return access;
      }
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const { throw TraceError(name_ + ": " + what); }
  std::string At() const { return std::to_string(at_); }

  // Into block_ from `have` up to `size` bytes; false, with the place said, when the file
  // ends before them.
  bool Take(std::size_t have, std::size_t size) {
    block_.resize(size);
    if (input_.Read(block_.data() + have, size - have) == size - have) return true;
    SetEndsEarly("inside the block at byte " + At());
    return false;
  }

  // Reads the next block and takes what it holds: an access, or nullopt for another
  // block and at the end (atEnd_ set, or EndsEarly()).
  std::optional<TraceAccess> NextBlock() {
    block_.resize(kBlockHeadBytes);
    const std::size_t got = input_.Read(block_.data(), kBlockHeadBytes);
    if (got == 0) {
      atEnd_ = true;
      return std::nullopt;
    }
    if (got < kBlockHeadBytes) {
      SetEndsEarly("inside the block at byte " + At());
      return std::nullopt;
    }
    const auto type = static_cast<std::uint32_t>(LittleEndian(block_, 0, 4));
    if (type == kSectionHeaderType) {
      if (!Take(kBlockHeadBytes, kSectionHeadBytes)) return std::nullopt;
      CheckByteOrder();
    }
    const std::uint64_t total = LittleEndian(block_, 4, 4);
    if (total < 12 || total % 4 != 0) {
      Fail("has a block of impossible length " + std::to_string(total) + " at byte " + At());
    }
    if (total > kMaxBlockBytes) {
      Fail("has a block of " + std::to_string(total) + " bytes at byte " + At() +
           ", more than a trace's blocks take");
    }
    if (!Take(block_.size(), total)) return std::nullopt;
    if (LittleEndian(block_, total - 4, 4) != total) {
      Fail("has a block at byte " + At() + " whose two lengths differ");
    }
    const std::size_t bodyBytes = total - 12;
    std::optional<TraceAccess> access;
    switch (type) {
      case kSectionHeaderType: Section(bodyBytes); break;
      case kInterfaceDescriptionType: InterfaceDescription(bodyBytes); break;
      case kEnhancedPacketType: access = Packet(bodyBytes); break;
      case 2:
      case 3: Fail("has a packet block without a timestamp of its own at byte " + At());
      default: break;  // names, statistics, comments: nothing an access needs
    }
    at_ += total;
    return access;
  }

  void CheckByteOrder() const {
    const std::uint64_t magic = LittleEndian(block_, 8, 4);
    if (magic == 0x4D3C2B1A) Fail("is written big-endian, which this reader does not take");
    if (magic != kByteOrderMagic)
      Fail("has a section header without pcapng's byte-order mark at byte " + At());
  }

  void Section(std::size_t bodyBytes) {
    if (bodyBytes < 16) Fail("has a section header too short at byte " + At());
    if (LittleEndian(block_, 12, 2) != 1) Fail("is of a pcapng major version other than 1");
    interfaces_.clear();
  }

  void InterfaceDescription(std::size_t bodyBytes) {
    constexpr std::size_t body = kBlockHeadBytes;
    if (bodyBytes < 8) Fail("has an interface description too short at byte " + At());
    Interface interface;
    interface.linkType = static_cast<std::uint16_t>(LittleEndian(block_, body, 2));
    // Options: code, length, value padded to 4 bytes, to the end of options or the body.
    for (std::size_t option = body + 8; option + 4 <= body + bodyBytes;) {
      const std::uint64_t code = LittleEndian(block_, option, 2);
      const std::uint64_t length = LittleEndian(block_, option + 2, 2);
      if (code == 0) break;
      const std::size_t padded = (length + 3) / 4 * 4;
      if (padded > body + bodyBytes - option - 4)
        Fail("has an option that overruns its block at byte " + At());
      if (code == 9) {
        if (length != 1) Fail("has a time resolution option of length " + std::to_string(length));
        const auto resolution = static_cast<unsigned char>(block_[option + 4]);
        if ((resolution & 0x80) != 0) {
          interface.binary = resolution & 0x7F;
        } else {
          interface.decimal = resolution;
        }
      }
      option += 4 + padded;
    }
    if (interface.decimal && *interface.decimal > 9) {
      Fail("has timestamps finer than nanoseconds (10^-" + std::to_string(*interface.decimal) +
           " s)");
    }
    if (interface.binary && *interface.binary > 63) Fail("has an impossible time resolution");
    if (!interface.decimal && !interface.binary) interface.decimal = 6;  // pcapng's default
    if (interfaces_.size() >= kMaxInterfaces) Fail("has more interfaces than a trace takes");
    interfaces_.push_back(interface);
  }

  // The timestamp in nanoseconds; above kMaxTraceNs whenever it is, never wrapped.
  static std::uint64_t Nanoseconds(const Interface& interface, std::uint64_t units) {
    if (interface.binary) {
      __extension__ using Wide = unsigned __int128;
      const Wide ns = static_cast<Wide>(units) * 1000000000U >> *interface.binary;
      return ns > kMaxTraceNs ? kMaxTraceNs + 1 : static_cast<std::uint64_t>(ns);
    }
    std::uint64_t scale = 1;
    for (int i = *interface.decimal; i < 9; ++i) scale *= 10;
    if (units > kMaxTraceNs / scale) return kMaxTraceNs + 1;
    return units * scale;
  }

  std::optional<TraceAccess> Packet(std::size_t bodyBytes) {
    constexpr std::size_t body = kBlockHeadBytes;
    const std::string number = std::to_string(count_ + 1);
    if (bodyBytes < 20) Fail("has an enhanced packet block too short at byte " + At());
    const std::uint64_t id = LittleEndian(block_, body, 4);
    if (id >= interfaces_.size())
      Fail("has access " + number + " on an interface it does not describe");
    const Interface& interface = interfaces_[id];
    if (interface.linkType != kPortLinkType) {
      Fail("is not a port link trace: access " + number + " has link type " +
           std::to_string(interface.linkType) + ", not " + std::to_string(kPortLinkType));
    }
    const std::uint64_t captured = LittleEndian(block_, body + 12, 4);
    if (captured > bodyBytes - 20) Fail("has access " + number + " longer than its block");
    if (captured < kPacketBytes) {
      Fail("has access " + number + " of " + std::to_string(captured) + " bytes, not " +
           std::to_string(kPacketBytes));
    }
    constexpr std::size_t packet = body + 20;
    TraceAccess access;
    access.askedNs = Nanoseconds(
        interface, LittleEndian(block_, body + 4, 4) << 32 | LittleEndian(block_, body + 8, 4));
    const std::uint64_t tookNs = LittleEndian(block_, packet + 12, 8);
    if (access.askedNs > kMaxTraceNs || tookNs > kMaxTraceNs) {
      Fail("has access " + number + " at a time more than 7 days after the recording's start");
    }
    if (access.askedNs < lastAskedNs_) {
      Fail("has access " + number + " asked before the access before it");
    }
    lastAskedNs_ = access.askedNs;
    access.answeredNs = access.askedNs + tookNs;
    const auto direction = static_cast<unsigned char>(block_[packet]);
    if (direction > 1) Fail("has access " + number + " of direction " + std::to_string(direction));
    access.isWrite = direction == 1;
    access.portIndex = static_cast<std::uint8_t>(block_[packet + 1]);
    access.writeValue = static_cast<std::uint8_t>(block_[packet + 2]);
    access.readValue = static_cast<std::uint8_t>(block_[packet + 3]);
    access.span = static_cast<std::int64_t>(LittleEndian(block_, packet + 4, 8));
    return access;
  }

  // More than any tool writes for one capture, and a bound on what a file makes us keep.
  static constexpr std::size_t kMaxInterfaces = 1024;

  TraceInput input_;
  std::string name_;
  std::uint64_t at_ = 0;
  bool atEnd_ = false;
  std::string block_;  // the block being read, up to kMaxBlockBytes
  std::uint64_t lastAskedNs_ = 0;
  std::vector<Interface> interfaces_;
};

}  // namespace

std::unique_ptr<TraceReader> ReadPcapngFrom(std::istream& input, const std::string& name) {
  return std::make_unique<PcapngReader>(TraceInput(*input.rdbuf()), name);
}

std::unique_ptr<TraceReader> ReadTraceFrom(std::istream& input, const std::string& name) {
  TraceInput bytes(*input.rdbuf());
  const std::string& first = bytes.Peek(4);
  if (first.empty()) throw TraceError(name + ": is empty, which no trace is");
  if (first.size() == 4 && LittleEndian(first, 0, 4) == kSectionHeaderType) {
    return std::make_unique<PcapngReader>(std::move(bytes), name);
  }
  return ReadTextFrom(std::move(bytes), name);
}

std::unique_ptr<TraceReader> OpenTrace(const std::string& path) {
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*file) throw TraceError(path + ": cannot be opened: " + std::strerror(errno));
  std::unique_ptr<TraceReader> reader = ReadTraceFrom(*file, path);
  reader->Keep(std::move(file));
  return reader;
}

std::vector<TraceAccess> ReadAll(TraceReader& reader) {
  std::vector<TraceAccess> accesses;
  while (const std::optional<TraceAccess> access = reader.Next()) accesses.push_back(*access);
  return accesses;
}

std::vector<TraceAccess> ParsePcapngTrace(const std::string& bytes, const std::string& name) {
  std::istringstream input(bytes);
  return ReadAll(*ReadPcapngFrom(input, name));
}

std::vector<TraceAccess> ReadTrace(const std::string& path) { return ReadAll(*OpenTrace(path)); }

}  // namespace portlink
