// The recorder as the serving side uses it: every access recorded is in the file, in
// order, with its times from the recording's start; a file that cannot be written is
// told once, and recording goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestObjects.h"
#include "TraceReader.h"
#include "TraceRecorder.h"

namespace portlink {

namespace {

TEST(TraceRecorder, EveryAccessRecordedIsWrittenInOrder) {
  const std::string path = testing::TempDir() + UniqueName("recorded.pcapng");
  // More than the ring holds: the serving side waits for the writer, and loses nothing.
  const std::uint64_t count = TraceRecorder::kRingSlots * 3 + 17;
  {
    TraceRecorder recorder(path, "test", nullptr);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t asked = recorder.Now();
      recorder.Record(asked, recorder.Now(), i % 2 == 0, static_cast<std::uint8_t>(i % 3),
                      static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                      static_cast<std::int64_t>(i));
    }
    EXPECT_TRUE(recorder.Finish());
  }
  const std::vector<TraceAccess> accesses = ReadTrace(path);
  ASSERT_EQ(accesses.size(), count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const TraceAccess& access = accesses[i];
    ASSERT_EQ(access.span, static_cast<std::int64_t>(i));
    ASSERT_EQ(access.isWrite, i % 2 == 0);
    ASSERT_EQ(access.portIndex, i % 3);
    ASSERT_EQ(access.writeValue, static_cast<std::uint8_t>(i));
    ASSERT_EQ(access.readValue, static_cast<std::uint8_t>(i >> 8));
    ASSERT_LE(access.askedNs, access.answeredNs);
    if (i > 0) {
      ASSERT_LE(accesses[i - 1].askedNs, access.askedNs);
    }
  }
  std::remove(path.c_str());
}

TEST(TraceRecorder, FileThatCannotBeOpenedRaisesNamingIt) {
  const std::string path = testing::TempDir() + UniqueName("no-such-dir") + "/trace.pcapng";
  try {
    TraceRecorder recorder(path, "test", nullptr);
    ADD_FAILURE() << "recording into " << path;
  } catch (const TraceError& error) {
    EXPECT_THAT(error.what(), ::testing::StartsWith(path + ": cannot be written"));
  }
}

#if !defined(_WIN32)
// /dev/full opens as a file does and refuses every write, as a disk that has filled.
TEST(TraceRecorder, FullDiskIsToldOnceAndRecordingGoesOn) {
  std::vector<std::string> reports;
  TraceRecorder recorder("/dev/full", "test",
                         [&](const std::string& error) { reports.push_back(error); });
  for (std::uint64_t i = 0; i < TraceRecorder::kRingSlots * 2; ++i) {
    recorder.Record(recorder.Now(), recorder.Now(), true, 0, 1, 0, 0);
  }
  EXPECT_FALSE(recorder.Finish());
  EXPECT_EQ(recorder.Recorded(), TraceRecorder::kRingSlots * 2);
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0], "/dev/full: cannot be written: No space left on device");
}
#endif

}  // namespace

}  // namespace portlink
