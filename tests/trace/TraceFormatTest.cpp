// The trace's two forms: what is written reads back as it was, and a damaged file of
// either form ends in one TraceError naming the file and what is wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Pcapng.h"
#include "TestObjects.h"
#include "TraceFile.h"
#include "TraceReader.h"
#include "TraceText.h"

namespace portlink {

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every field at values that show a mix-up: writes and reads, each register, times past
// 2^32 ns, a negative Span.
std::vector<TraceAccess> SampleAccesses() {
  // Each entry holds the direction, register index, written value and span, then the asked and
  // answered times in ns and the value read. The last two share one asked time, so a reader must
  // accept equal times as being in order.
  return {
      {{true, 2, 0x01, 1000000}, 0, 410, 0},
      {{false, 0, 0, 1000000}, 1250, 1660, 0x7F},
      {{true, 0, 0xA5, -7}, 5'000'000'123, 5'000'001'000, 0},
      {{false, 1, 0, 1000000}, 5'000'000'123, 5'000'000'123, 0xFE},
  };
}

std::string TempPath(const std::string& tag) { return testing::TempDir() + UniqueName(tag); }

// Builds the file in memory so that tests can damage it by offset: packet i, counted from 0,
// starts at the header's size plus i * kPacketBlockBytes.
std::string PcapngBytes(const std::vector<TraceAccess>& accesses) {
  std::string bytes = TraceHeaderBlocks("test");
  for (const TraceAccess& access : accesses) {
    PacketBlock block;
    EncodePacketBlock(access, block);
    bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
  }
  return bytes;
}

// Overwrites four bytes in place, lowest byte first, as the sample's blocks are little-endian: 53
// becomes 35 00 00 00 in hex. The caller keeps at + 4 within the string, since operator[] checks
// nothing.
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

TEST(TraceFormat, PcapngFileReadsBackAsWritten) {
  const std::string path = TempPath("trace.pcapng");
  WriteTraceFile(path, "test", SampleAccesses());
  EXPECT_EQ(ReadTrace(path), SampleAccesses());
  std::remove(path.c_str());
}

TEST(TraceFormat, TextFormReadsBackAsFormatted) {
  const std::string text = FormatTextTrace(SampleAccesses());
  EXPECT_EQ(ParseTextTrace(text, "t"), SampleAccesses());
  // Times are printed in microseconds with three decimals, so 5'000'000'123 ns gives 5000000.123.
  // took is answered minus asked: 877 ns gives 0.877. The read's line ends after took because its
  // span is the default 1000000, while -7 has to be written out.
  EXPECT_THAT(text, HasSubstr("5000000.123 r 0x379 0xfe took=0.000\n"));
  EXPECT_THAT(text, HasSubstr("5000000.123 w 0x378 0xa5 took=0.877 span=-7\n"));
}

TEST(TraceFormat, HandWrittenTextTakesDefaultsAndComments) {
  const std::vector<TraceAccess> accesses = ParseTextTrace(
      "# a device whose status follows control\n"
      "\n"
      "0 w 0x37a 1\n"
      "  2.5 r 0x379 0x81   # status, bit 7 set\n"
      "10.25 r 0X37A 0x01 took=1.5\n",
      "device.txt");
  // Without took= the answer time equals the asked time, and without span= the span is 1000000.
  // Line three is asked at 10.25 us and took 1.5 us, hence 10250 and 11750 ns.
  ASSERT_EQ(accesses.size(), 3U);
  EXPECT_EQ(accesses[0], (TraceAccess{{true, 2, 1, 1000000}, 0, 0, 0}));
  EXPECT_EQ(accesses[1], (TraceAccess{{false, 1, 0, 1000000}, 2500, 2500, 0x81}));
  EXPECT_EQ(accesses[2], (TraceAccess{{false, 2, 0, 1000000}, 10250, 11750, 0x01}));
}

// One damaged input: name labels it in a failure, and message is a part of the error expected.
// bytes is a std::string because the content holds zero bytes.
struct DamagedCase {
  const char* name;
  std::string bytes;
  const char* message;
};

// Each damaged packet case changes one thing in a fresh copy of a good file, so the error can only
// come from that change. Offsets within a packet block: type at 0, length at 4, interface at 8,
// time at 12 (high half) and 16 (low half), captured length at 20, data from 28.
std::vector<DamagedCase> DamagedPcapngCases() {
  const std::string good = PcapngBytes(SampleAccesses());
  const std::size_t header = TraceHeaderBlocks("test").size();
  const std::size_t firstPacket = header;
  std::vector<DamagedCase> cases;
  cases.push_back({"empty", "", "is not a pcapng file"});
  cases.push_back({"another format", std::string("\xd4\xc3\xb2\xa1 pcap, not pcapng", 20),
                   "is not a pcapng file"});
  std::string bigEndian = good;
  // Bytes 8 to 11 of the section header are the byte-order magic; with 1A first they announce a
  // big-endian file.
  bigEndian[8] = 0x1A;
  bigEndian[9] = 0x2B;
  bigEndian[10] = 0x3C;
  bigEndian[11] = 0x4D;
  cases.push_back({"big-endian", bigEndian, "big-endian"});
  std::string odd = good;
  // Block lengths are multiples of 4, which 53 is not.
  PutU32(odd, firstPacket + 4, 53);
  cases.push_back({"odd length", odd, "impossible length 53"});
  std::string huge = good;
  // A multiple of 4, so it passes the check that stops 53 and has to be refused for its size.
  PutU32(huge, firstPacket + 4, 0xFFFFFFF0);
  cases.push_back({"huge length", huge, "more than a trace's blocks take"});
  std::string differ = good;
  // A block repeats its length in its last four bytes; 56 is a possible length, but not the one at
  // the block's start.
  PutU32(differ, firstPacket + kPacketBlockBytes - 4, 56);
  cases.push_back({"lengths differ", differ, "whose two lengths differ"});
  std::string noInterface = good;
  PutU32(noInterface, firstPacket + 8, 3);
  cases.push_back(
      {"unknown interface", noInterface, "access 1 on an interface it does not describe"});
  std::string otherType = good;
  // The interface block follows the section header, so the section's length is its offset. Reading
  // only the low byte of that length works while it stays below 256.
  const std::size_t interface = static_cast<unsigned char>(good[4]);  // the section's length
  otherType[interface + 8] = 1;  // the interface's link type: Ethernet
  otherType[interface + 9] = 0;
  cases.push_back({"other link type", otherType, "is not a port link trace"});
  std::string shortPacket = good;
  PutU32(shortPacket, firstPacket + 20, 8);
  cases.push_back({"short packet", shortPacket, "access 1 of 8 bytes, not 20"});
  std::string longPacket = good;
  // 400 is not 20 either, yet the message expected is the one about the block, so the check
  // against the block's end must come before the check for 20 bytes.
  PutU32(longPacket, firstPacket + 20, 400);
  cases.push_back({"packet past its block", longPacket, "access 1 longer than its block"});
  std::string far = good;
  // Sets the high half of the time, giving about 2^63 ns, some 292 years.
  PutU32(far, firstPacket + 12, 0x7FFFFFFF);
  cases.push_back({"time without end", far, "more than 7 days after"});
  std::string backwards = good;
  // The third packet moves to 1 ns, before the second one's 1250 ns. Both halves are set because
  // its own time is past 2^32 ns.
  PutU32(backwards, firstPacket + 2 * kPacketBlockBytes + 12, 0);
  PutU32(backwards, firstPacket + 2 * kPacketBlockBytes + 16, 1);
  cases.push_back({"time backwards", backwards, "access 3 asked before the access before it"});
  std::string direction = good;
  // The first byte of the packet's data is the direction.
  direction[firstPacket + 28] = 9;
  cases.push_back({"direction", direction, "access 1 of direction 9"});
  std::string simple = good;
  // Block type 3 is pcapng's simple packet, which has no time field.
  PutU32(simple, firstPacket, 3);
  cases.push_back({"simple packet", simple, "without a timestamp of its own"});
  return cases;
}

TEST(TraceFormat, DamagedPcapngFilesNameTheFileAndTheFault) {
  for (const DamagedCase& damaged : DamagedPcapngCases()) {
    SCOPED_TRACE(damaged.name);
    try {
      ParsePcapngTrace(damaged.bytes, "bad.pcapng");
      ADD_FAILURE() << "read without an error";
    } catch (const TraceError& error) {
      EXPECT_THAT(error.what(), StartsWith("bad.pcapng: "));
      EXPECT_THAT(error.what(), HasSubstr(damaged.message));
      EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("\n")));
    }
  }
}

// Line numbers in the messages start at 1. Several cases sit just past a limit: 256 is one more
// than a byte holds, and 1.2345 us has a digit below the nanosecond. The last case shows that a
// comment line is held to the length limit too.
TEST(TraceFormat, DamagedTextLinesNameTheLine) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"0 w 0x37a\n", "t:1: takes a time, r or w"},
      {"0 w 0x37a 1\n-1 r 0x378 1\n", "t:2: has time '-1'"},
      {"nan r 0x378 1\n", "has time 'nan'"},
      {"1.2345 r 0x378 1\n", "has time '1.2345'"},
      {"99999999999999999999 r 0x378 1\n", "has time"},
      {"5 w 0x37a 1\n4 w 0x37a 1\n", "t:2: has a time before the line above's"},
      {"0 x 0x378 1\n", "has 'x', not r or w"},
      {"0 r 0x300 1\n", "has address '0x300'"},
      {"0 r 0x378 256\n", "has value '256'"},
      {"0 r 0x378 1 took=-1\n", "not took=MICROSECONDS"},
      {"0 r 0x378 1 span=1e3\n", "not span=WHOLE_NUMBER"},
      {"0 w 0x378 1 carried=1\n", "has 'carried=1', not took= or span="},
      // A line without end (/dev/zero) is refused at its bound, not held whole.
      {std::string(kMaxTextLineBytes + 1, '\0'), "t:1: is longer than 4096 bytes"},
      {"0 w 0x37a 1\n# " + std::string(kMaxTextLineBytes, '-') + "\n", "t:2: is longer than"},
  };
  for (const auto& damaged : cases) {
    SCOPED_TRACE(damaged.text);
    try {
      ParseTextTrace(damaged.text, "t");
      ADD_FAILURE() << "read without an error";
    } catch (const TraceError& error) {
      EXPECT_THAT(error.what(), HasSubstr(damaged.message));
    }
  }
}

// Whatever a file is cut to or however its bytes are changed, it reads or it raises
// TraceError: never a crash, never anything else.
TEST(TraceFormat, EveryCutAndFlippedFileReadsOrRaisesTraceError) {
  const std::string good = PcapngBytes(SampleAccesses());
  // Catches TraceError alone: another exception leaves the lambda and fails the test, so no
  // expectation is needed here.
  const auto readsOrRaises = [](const std::string& bytes) {
    try {
      static_cast<void>(ParsePcapngTrace(bytes, "x"));
    } catch (const TraceError&) {}
  };
  for (std::size_t length = 0; length < good.size(); ++length)
    readsOrRaises(good.substr(0, length));
  // The fixed seed gives the same 20000 damaged files on each run, so a failure can be repeated.
  std::mt19937 random(26);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = good;
    for (int flips = 0; flips < 3; ++flips) {
      // Positions may repeat and a byte may get its old value, so a round changes at most three
      // bytes.
      bytes[random() % bytes.size()] = static_cast<char>(random());
    }
    readsOrRaises(bytes);
  }
}

// A recording cut short (a full disk, a killed recorder) keeps every whole block: they are
// read, and the reader says where the file stops.
TEST(TraceFormat, CutShortFileReadsEveryWholeBlockAndSaysWhere) {
  const std::string good = PcapngBytes(SampleAccesses());
  const std::size_t header = TraceHeaderBlocks("test").size();
  // Low byte of the section header's length, which is also where the interface description starts.
  const std::size_t section = static_cast<unsigned char>(good[4]);
  const struct {
    const char* name;
    std::size_t length;
    std::size_t accesses;
    std::optional<std::size_t> endsAt;  // the byte of the block cut short
  } cases[] = {
      {"whole", good.size(), 4, std::nullopt},
      {"after a whole block", header + 2 * kPacketBlockBytes, 2, std::nullopt},
      {"inside the last block", good.size() - 7, 3, header + 3 * kPacketBlockBytes},
      {"inside a block's length", header + kPacketBlockBytes + 6, 1, header + kPacketBlockBytes},
      {"inside the section header", 10, 0, 0},
      {"inside the interface description", section + 9, 0, section},
  };
  for (const auto& cut : cases) {
    SCOPED_TRACE(cut.name);
    std::istringstream input(good.substr(0, cut.length));
    const std::unique_ptr<TraceReader> reader = ReadTraceFrom(input, "cut.pcapng");
    const std::vector<TraceAccess> read = ReadAll(*reader);
    const std::vector<TraceAccess> sample = SampleAccesses();
    EXPECT_EQ(read, std::vector<TraceAccess>(sample.begin(), sample.begin() + cut.accesses));
    EXPECT_EQ(reader->Count(), cut.accesses);
    // A cut exactly between blocks looks like a complete file, so EndsEarly gives an empty string
    // there. Otherwise it names the start of the broken block, not the place of the cut. It is
    // asked after ReadAll, once the reader has reached the end.
    EXPECT_EQ(reader->EndsEarly(),
              cut.endsAt ? "inside the block at byte " + std::to_string(*cut.endsAt) : "");
  }
}

// pcapng lets a file count time in binary fractions of a second: a time beyond what a
// trace runs is refused however the units are counted, never wrapped into one that fits.
TEST(TraceFormat, TimestampsOfEveryResolutionAreTakenOrRefusedNeverWrapped) {
  std::string bytes = PcapngBytes({{{true, 2, 1, 1000000}, 0, 0, 0}});
  // The interface's time resolution option: code 9, length 1, then the value 9 for units of 10^-9
  // s. The length is passed explicitly because the literal contains zero bytes.
  const std::string resolutionOption("\x09\x00\x01\x00\x09", 5);
  const std::size_t resolution = bytes.find(resolutionOption) + 4;
  // find's npos plus 4 wraps round, so a missing option is recognised by comparing with the same
  // wrapped sum.
  ASSERT_NE(resolution, std::string::npos + 4);
  const std::size_t packet = TraceHeaderBlocks("test").size();
  // With the top bit clear, a resolution n means units of 10^-n s; with it set, 2^-n s for the
  // lower seven bits. So 0x8A is 1/1024 s, and 1024 units make 1'000'000'000 ns. Seven days
  // exactly is the last time taken, and one second more is refused.
  const struct {
    unsigned char resolution;
    std::uint64_t units;
    std::optional<std::uint64_t> ns;  // nullopt: refused
  } cases[] = {
      {9, 1234, 1234},
      {6, 1234, 1234000},
      {0, 3600, 3600'000'000'000},
      {0x80, 3600, 3600'000'000'000},
      {0x8A, 1024, 1'000'000'000},
      {0x80 | 63, std::uint64_t{1} << 63, 1'000'000'000},
      {0x80, std::uint64_t{7} * 24 * 3600, kMaxTraceNs},
      {0x80, std::uint64_t{7} * 24 * 3600 + 1, std::nullopt},
      // 18446744074 s is 2^64 ns and a little more: wrapped, it would be 0.29 s.
      {0x80, 18'446'744'074, std::nullopt},
      {0x80, ~std::uint64_t{0}, std::nullopt},
      {0, ~std::uint64_t{0}, std::nullopt},
  };
  for (const auto& time : cases) {
    SCOPED_TRACE(std::to_string(time.resolution) + " " + std::to_string(time.units));
    std::string file = bytes;
    file[resolution] = static_cast<char>(time.resolution);
    // The 64-bit count is stored as two 32-bit halves, the high one first, each half
    // little-endian.
    PutU32(file, packet + 12, static_cast<std::uint32_t>(time.units >> 32));
    PutU32(file, packet + 16, static_cast<std::uint32_t>(time.units));
    try {
      const std::vector<TraceAccess> read = ParsePcapngTrace(file, "t.pcapng");
      // A time that should have been refused but was read ends up here, and the value printed
      // shows what it was turned into.
      ASSERT_TRUE(time.ns.has_value()) << "read as " << read.at(0).askedNs << " ns";
      ASSERT_EQ(read.size(), 1U);
      EXPECT_EQ(read[0].askedNs, *time.ns);
    } catch (const TraceError& error) {
      EXPECT_FALSE(time.ns.has_value()) << error.what();
      EXPECT_THAT(error.what(), HasSubstr("more than 7 days after the recording's start"));
    }
  }
}

// OpenTrace has its own message for an empty file, unlike ParsePcapngTrace, which calls empty
// bytes not a pcapng file.
TEST(TraceFormat, EmptyFileIsNoTrace) {
  const std::string path = TempPath("empty");
  // Opening for output and closing at once leaves a file of zero bytes.
  std::ofstream(path).close();
  try {
    OpenTrace(path);
    ADD_FAILURE() << "opened without an error";
  } catch (const TraceError& error) {
    EXPECT_EQ(std::string(error.what()), path + ": is empty, which no trace is");
  }
  std::remove(path.c_str());
}

TEST(TraceFormat, MissingFileNamesIt) {
  try {
    // TempPath only makes up a name and creates nothing, so there is no file to open or to remove
    // afterwards.
    ReadTrace(TempPath("absent"));
    ADD_FAILURE() << "read without an error";
  } catch (const TraceError& error) {
    EXPECT_THAT(error.what(), HasSubstr("absent"));
    EXPECT_THAT(error.what(), HasSubstr("cannot be opened"));
  }
}

}  // namespace

}  // namespace portlink
