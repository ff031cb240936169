// The mechanisms the port link is measured against, written here from the system calls.
#pragma once

#include <memory>

#include "PingPong.h"

namespace portlink {

// The names of the rows that the others are set against.
inline constexpr const char* kRawFutexName = "raw futex";
inline constexpr const char* kSpinHandoffName = "spin handoff";
inline constexpr const char* kRawFutexWaitvName = "raw futex_waitv";

std::unique_ptr<PingPong> MakeRawFutexPingPong();  // wakes and sleeps every time
// As the raw futex, the server sleeping on three words at once, as the port host does.
std::unique_ptr<PingPong> MakeRawFutexWaitvPingPong();
std::unique_ptr<PingPong> MakeSpinHandoff();        // one cache line, no system call: the limit
std::unique_ptr<PingPong> MakeSemaphorePingPong();  // process-shared POSIX semaphores
std::unique_ptr<PingPong> MakePipePingPong();       // a byte each way through two pipes

}  // namespace portlink
