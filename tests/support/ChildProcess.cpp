/*
 * The platform-independent reading side of a child process. Each reader takes text from pending_
 * and calls the platform's Fill for more until it has what it wants, the output ends or its
 * deadline passes. Text behind a line or marker stays in pending_ for the next call, whichever
 * reader that is.
 */
#include "ChildProcess.h"

#include <utility>

namespace portlink {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative: poll would take a negative time-out as waiting without limit.
ChildProcess::Duration Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<ChildProcess::Duration>(deadline - Clock::now());
  return left.count() > 0 ? left : ChildProcess::Duration(0);
}

}  // namespace

std::optional<std::string> ChildProcess::Ask(const std::string& command, Duration timeout) {
  Write(command + "\n");
  return ReadLine(timeout);
}

std::optional<std::string> ChildProcess::ReadLine(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    // Fill also returns false for a wait cut short, so only the end of output or the deadline
    // gives up. An unfinished line then stays in pending_.
    if (!Fill(Remaining(deadline)) && (outputEnded_ || Clock::now() >= deadline)) {
      return std::nullopt;
    }
  }
}

bool ChildProcess::ReadUntil(const std::string& marker, Duration timeout) {
  return ReadThrough(marker, timeout).has_value();
}

std::optional<std::string> ChildProcess::ReadThrough(const std::string& marker, Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t found = pending_.find(marker);
    if (found != std::string::npos) {
      std::string read = pending_.substr(0, found + marker.size());
      pending_.erase(0, found + marker.size());
      return read;
    }
    if (!Fill(Remaining(deadline)) && (outputEnded_ || Clock::now() >= deadline)) {
      return std::nullopt;
    }
  }
}

std::string ChildProcess::ReadAll(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!outputEnded_ && Clock::now() < deadline) Fill(Remaining(deadline));
  return std::exchange(pending_, std::string());
}

// A zero time-out looks once without waiting; if the child has ended, this also reaps it and
// stores its status.
bool ChildProcess::IsRunning() { return !Wait(Duration(0)).has_value(); }

}  // namespace portlink
