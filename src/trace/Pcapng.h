// The pcapng blocks of a trace: a Section Header, one Interface Description (link type
// kPortLinkType, nanosecond timestamps) and one Enhanced Packet per access. Written here
// because Debian has no C++ pcapng writer that fits (libpcap writes pcapng only through a
// live capture handle, and no other packaged library writes it); the format is small.
// The blocks are little-endian, as pcapng lets the writer choose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "TraceAccess.h"

namespace portlink {

// LINKTYPE_USER12, of the range 147..162 that pcapng keeps for private use: no link type
// is registered for a port link, and a registered one is only had for a public protocol.
inline constexpr std::uint16_t kPortLinkType = 159;

// An access's packet: the link's 12-byte record as it stood answered (direction, port
// index, write value, read value, Span, little-endian) and the nanoseconds from asked to
// answered. Its timestamp is the time it was asked.
inline constexpr std::size_t kPacketBytes = 20;
// The block: 28 bytes of header, the packet (a multiple of 4), the length again.
inline constexpr std::size_t kPacketBlockBytes = 28 + kPacketBytes + 4;

inline constexpr std::uint32_t kSectionHeaderType = 0x0A0D0D0A;
inline constexpr std::uint32_t kInterfaceDescriptionType = 1;
inline constexpr std::uint32_t kEnhancedPacketType = 6;
inline constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;

// The Section Header (naming `application`) and the Interface Description.
std::string TraceHeaderBlocks(const std::string& application);

// An access's Enhanced Packet Block; allocates nothing.
using PacketBlock = std::array<std::byte, kPacketBlockBytes>;
void EncodePacketBlock(const TraceAccess& access, PacketBlock& block);

}  // namespace portlink
