// Where the build put the helper programs that tests start.
#pragma once

namespace portlink {

inline constexpr const char* kObjectHelper = OBJECT_HELPER_PATH;
inline constexpr const char* kRecordingHost = RECORDING_HOST_PATH;
inline constexpr const char* kCheckingHost = CHECKING_HOST_PATH;
inline constexpr const char* kStallingHost = STALLING_HOST_PATH;
inline constexpr const char* kFaultyHost = FAULTY_HOST_PATH;
inline constexpr const char* kProgramHelper = PROGRAM_HELPER_PATH;
inline constexpr const char* kPortBench = PORT_BENCH_PATH;
inline constexpr const char* kPortHost = PORT_HOST_PATH;
inline constexpr const char* kPortTap = PORT_TAP_PATH;
inline constexpr const char* kPortTrace = PORT_TRACE_PATH;
// The C example host on libportlink (Linux builds).
inline constexpr const char* kCHost = C_HOST_PATH;

}  // namespace portlink
