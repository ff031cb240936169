#include "Pcapng.h"

#include <cstring>

namespace portlink {

namespace {

template <typename Bytes>
void PutLittleEndian(Bytes* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<Bytes>((value >> (8 * i)) & 0xFF);
}

void Append(std::string& out, std::uint64_t value, int bytes) {
  char buffer[8];
  PutLittleEndian(buffer, value, bytes);
  out.append(buffer, static_cast<std::size_t>(bytes));
}

// An option: code, length, value padded to 4 bytes.
void AppendOption(std::string& out, std::uint16_t code, const std::string& value) {
  Append(out, code, 2);
  Append(out, value.size(), 2);
  out += value;
  out.append((4 - value.size() % 4) % 4, '\0');
}

// A block around `body`: type, total length, body, total length.
std::string Block(std::uint32_t type, const std::string& body) {
  std::string block;
  const std::size_t total = 12 + body.size();
  Append(block, type, 4);
  Append(block, total, 4);
  block += body;
  Append(block, total, 4);
  return block;
}

constexpr std::uint16_t kEndOfOptions = 0;
constexpr std::uint16_t kUserApplication = 4;
constexpr std::uint16_t kInterfaceName = 2;
constexpr std::uint16_t kInterfaceDescription = 3;
constexpr std::uint16_t kTimestampResolution = 9;
constexpr char kNanoseconds = 9;  // 10^-9 s

}  // namespace

std::string TraceHeaderBlocks(const std::string& application) {
  std::string section;
  Append(section, kByteOrderMagic, 4);
  Append(section, 1, 2);  // version 1.0
  Append(section, 0, 2);
  Append(section, ~std::uint64_t{0}, 8);  // section length not given
  AppendOption(section, kUserApplication, application);
  Append(section, kEndOfOptions, 4);

  std::string interface;
  Append(interface, kPortLinkType, 2);
  Append(interface, 0, 2);
  Append(interface, 0, 4);  // no snapshot length
  AppendOption(interface, kInterfaceName, "portlink");
  AppendOption(interface, kInterfaceDescription, "port link accesses");
  AppendOption(interface, kTimestampResolution, std::string(1, kNanoseconds));
  Append(interface, kEndOfOptions, 4);
  return Block(kSectionHeaderType, section) + Block(kInterfaceDescriptionType, interface);
}

void EncodePacketBlock(const TraceAccess& access, PacketBlock& block) {
  std::byte* at = block.data();
  PutLittleEndian(at, kEnhancedPacketType, 4);
  PutLittleEndian(at + 4, kPacketBlockBytes, 4);
  PutLittleEndian(at + 8, 0, 4);  // the one interface
  PutLittleEndian(at + 12, access.askedNs >> 32, 4);
  PutLittleEndian(at + 16, access.askedNs & 0xFFFFFFFF, 4);
  PutLittleEndian(at + 20, kPacketBytes, 4);  // captured
  PutLittleEndian(at + 24, kPacketBytes, 4);  // on the link
  std::byte* packet = at + 28;
  packet[0] = static_cast<std::byte>(access.isWrite ? 1 : 0);
  packet[1] = static_cast<std::byte>(access.portIndex);
  packet[2] = static_cast<std::byte>(access.writeValue);
  packet[3] = static_cast<std::byte>(access.readValue);
  PutLittleEndian(packet + 4, static_cast<std::uint64_t>(access.span), 8);
  PutLittleEndian(packet + 12, access.answeredNs - access.askedNs, 8);
  PutLittleEndian(at + 28 + kPacketBytes, kPacketBlockBytes, 4);
}

}  // namespace portlink
