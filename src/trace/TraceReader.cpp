#include "TraceReader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>

#include "Pcapng.h"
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

class PcapngParser {
 public:
  PcapngParser(const std::string& bytes, const std::string& name) : bytes_(bytes), name_(name) {}

  std::vector<TraceAccess> Parse() {
    if (bytes_.size() < 12 || LittleEndian(bytes_, 0, 4) != kSectionHeaderType) {
      Fail("is not a pcapng file (it does not begin with a section header block)");
    }
    for (at_ = 0; at_ < bytes_.size();) {
      if (bytes_.size() - at_ < 12) Fail("ends inside a block's header at byte " + At());
      const auto type = static_cast<std::uint32_t>(LittleEndian(bytes_, at_, 4));
      if (type == kSectionHeaderType) CheckByteOrder();
      const std::uint64_t total = LittleEndian(bytes_, at_ + 4, 4);
      if (total < 12 || total % 4 != 0) {
        Fail("has a block of impossible length " + std::to_string(total) + " at byte " + At());
      }
      if (total > kMaxBlockBytes) {
        Fail("has a block of " + std::to_string(total) + " bytes at byte " + At() +
             ", more than a trace's blocks take");
      }
      if (total > bytes_.size() - at_)
        Fail("is truncated: the block at byte " + At() + " ends after the file");
      if (LittleEndian(bytes_, at_ + total - 4, 4) != total) {
        Fail("has a block at byte " + At() + " whose two lengths differ");
      }
      const std::size_t body = at_ + 8;
      const std::size_t bodyBytes = total - 12;
      switch (type) {
        case kSectionHeaderType: Section(bodyBytes); break;
        case kInterfaceDescriptionType: InterfaceDescription(body, bodyBytes); break;
        case kEnhancedPacketType: Packet(body, bodyBytes); break;
        case 2:
        case 3: Fail("has a packet block without a timestamp of its own at byte " + At());
        default: break;  // names, statistics, comments: nothing an access needs
      }
      at_ += total;
    }
    return accesses_;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const { throw TraceError(name_ + ": " + what); }
  std::string At() const { return std::to_string(at_); }

  void CheckByteOrder() const {
    if (bytes_.size() - at_ < 12) Fail("ends inside a section header at byte " + At());
    const std::uint64_t magic = LittleEndian(bytes_, at_ + 8, 4);
    if (magic == 0x4D3C2B1A) Fail("is written big-endian, which this reader does not take");
    if (magic != kByteOrderMagic)
      Fail("has a section header without pcapng's byte-order mark at byte " + At());
  }

  void Section(std::size_t bodyBytes) {
    if (bodyBytes < 16) Fail("has a section header too short at byte " + At());
    if (LittleEndian(bytes_, at_ + 12, 2) != 1) Fail("is of a pcapng major version other than 1");
    interfaces_.clear();
  }

  void InterfaceDescription(std::size_t body, std::size_t bodyBytes) {
    if (bodyBytes < 8) Fail("has an interface description too short at byte " + At());
    Interface interface;
    interface.linkType = static_cast<std::uint16_t>(LittleEndian(bytes_, body, 2));
    // Options: code, length, value padded to 4 bytes, to the end of options or the body.
    for (std::size_t option = body + 8; option + 4 <= body + bodyBytes;) {
      const std::uint64_t code = LittleEndian(bytes_, option, 2);
      const std::uint64_t length = LittleEndian(bytes_, option + 2, 2);
      if (code == 0) break;
      const std::size_t padded = (length + 3) / 4 * 4;
      if (padded > body + bodyBytes - option - 4)
        Fail("has an option that overruns its block at byte " + At());
      if (code == 9) {
        if (length != 1) Fail("has a time resolution option of length " + std::to_string(length));
        const auto resolution = static_cast<unsigned char>(bytes_[option + 4]);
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

  std::uint64_t Nanoseconds(const Interface& interface, std::uint64_t units) const {
    if (interface.binary) {
      __extension__ using Wide = unsigned __int128;
      return static_cast<std::uint64_t>(static_cast<Wide>(units) * 1000000000U >>
                                        *interface.binary);
    }
    std::uint64_t scale = 1;
    for (int i = *interface.decimal; i < 9; ++i) scale *= 10;
    if (units > kMaxTraceNs / scale) return kMaxTraceNs + 1;
    return units * scale;
  }

  void Packet(std::size_t body, std::size_t bodyBytes) {
    const std::string number = std::to_string(accesses_.size() + 1);
    if (bodyBytes < 20) Fail("has an enhanced packet block too short at byte " + At());
    const std::uint64_t id = LittleEndian(bytes_, body, 4);
    if (id >= interfaces_.size())
      Fail("has access " + number + " on an interface it does not describe");
    const Interface& interface = interfaces_[id];
    if (interface.linkType != kPortLinkType) {
      Fail("is not a port link trace: access " + number + " has link type " +
           std::to_string(interface.linkType) + ", not " + std::to_string(kPortLinkType));
    }
    const std::uint64_t captured = LittleEndian(bytes_, body + 12, 4);
    if (captured > bodyBytes - 20) Fail("has access " + number + " longer than its block");
    if (captured < kPacketBytes) {
      Fail("has access " + number + " of " + std::to_string(captured) + " bytes, not " +
           std::to_string(kPacketBytes));
    }
    const std::size_t packet = body + 20;
    TraceAccess access;
    access.askedNs = Nanoseconds(
        interface, LittleEndian(bytes_, body + 4, 4) << 32 | LittleEndian(bytes_, body + 8, 4));
    const std::uint64_t tookNs = LittleEndian(bytes_, packet + 12, 8);
    if (access.askedNs > kMaxTraceNs || tookNs > kMaxTraceNs) {
      Fail("has access " + number + " at a time more than 7 days after the recording's start");
    }
    if (!accesses_.empty() && access.askedNs < accesses_.back().askedNs) {
      Fail("has access " + number + " asked before the access before it");
    }
    access.answeredNs = access.askedNs + tookNs;
    const auto direction = static_cast<unsigned char>(bytes_[packet]);
    if (direction > 1) Fail("has access " + number + " of direction " + std::to_string(direction));
    access.isWrite = direction == 1;
    access.portIndex = static_cast<std::uint8_t>(bytes_[packet + 1]);
    access.writeValue = static_cast<std::uint8_t>(bytes_[packet + 2]);
    access.readValue = static_cast<std::uint8_t>(bytes_[packet + 3]);
    access.span = static_cast<std::int64_t>(LittleEndian(bytes_, packet + 4, 8));
    accesses_.push_back(access);
  }

  // More than any tool writes for one capture, and a bound on what a file makes us keep.
  static constexpr std::size_t kMaxInterfaces = 1024;

  const std::string& bytes_;
  const std::string& name_;
  std::size_t at_ = 0;
  std::vector<Interface> interfaces_;
  std::vector<TraceAccess> accesses_;
};

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw TraceError(path + ": cannot be opened: " + std::strerror(errno));
  std::string bytes;
  // In pieces: the file's own size is never trusted to size a buffer.
  char piece[1 << 16];
  while (file.read(piece, sizeof piece) || file.gcount() > 0) {
    bytes.append(piece, static_cast<std::size_t>(file.gcount()));
  }
  if (file.bad()) throw TraceError(path + ": cannot be read");
  return bytes;
}

}  // namespace

std::vector<TraceAccess> ParsePcapngTrace(const std::string& bytes, const std::string& name) {
  return PcapngParser(bytes, name).Parse();
}

std::vector<TraceAccess> ReadPcapngTrace(const std::string& path) {
  return ParsePcapngTrace(ReadWholeFile(path), path);
}

std::vector<TraceAccess> ReadTrace(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  if (bytes.size() >= 4 && LittleEndian(bytes, 0, 4) == kSectionHeaderType) {
    return ParsePcapngTrace(bytes, path);
  }
  return ParseTextTrace(bytes, path);
}

}  // namespace portlink
