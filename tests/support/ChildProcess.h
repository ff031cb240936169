// A helper program run as a real child process, talked to through its standard input
// and output, and always ended by its pid.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace portlink {

// How a child is stopped from outside: as SIGKILL, SIGTERM and SIGINT do on Linux. On
// Windows all three end the child with TerminateProcess and the matching status: console
// events need a console, which a child under a headless Wine does not have.
enum class StopBy { Kill, Terminate, Interrupt };

class ChildProcess {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kDefaultTimeout{20000};

  // Starts `argv[0]` with the rest as its arguments; with `withStandardError`, what it
  // writes to standard error is read with its output, else it goes to the test's own.
  explicit ChildProcess(const std::vector<std::string>& argv, bool withStandardError = false);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Ends the child's input, gives it a moment to end, kills it by its pid if it still
  // runs, and reaps it.
  ~ChildProcess();

  long Pid() const { return pid_; }

  void Write(const std::string& text);
  // Sends one command line and returns the line it answers, or nullopt.
  std::optional<std::string> Ask(const std::string& command, Duration timeout = kDefaultTimeout);
  // The next line of output without its LF, or nullopt at the end of output or time-out.
  std::optional<std::string> ReadLine(Duration timeout = kDefaultTimeout);
  // Reads output up to and including the first `marker`; false if it did not come.
  bool ReadUntil(const std::string& marker, Duration timeout = kDefaultTimeout);
  // The same, handing back what was read, the marker included.
  std::optional<std::string> ReadThrough(const std::string& marker,
                                         Duration timeout = kDefaultTimeout);
  // Everything up to the end of output (the child closing it or ending).
  std::string ReadAll(Duration timeout = kDefaultTimeout);
  void CloseInput();

  void Stop(StopBy how);
  // The exit status of a child that `how` ended without it having a say.
  static int StatusWhenEndedBy(StopBy how);
  // Whether a child can handle StopBy::Terminate and Interrupt itself and end in order.
  static bool CanBeAskedToStop();
  // The exit status, or nullopt when the child is still running after `timeout`.
  std::optional<int> Wait(Duration timeout = kDefaultTimeout);
  bool IsRunning();
  // The child's peak resident memory, once it has ended.
  long MaxResidentKib() const { return maxResidentKib_; }
  // The child's resident memory now.
  long ResidentKib() const;
  static long OwnResidentKib();
  static long OwnId();

 private:
  bool Fill(Duration timeout);

  long pid_ = -1;
  std::intptr_t process_ = -1;  // Windows: the process handle
  std::intptr_t input_ = -1;    // the pipe ends, as descriptors or handles
  std::intptr_t output_ = -1;
  std::string pending_;
  bool outputEnded_ = false;
  std::optional<int> status_;
  long maxResidentKib_ = 0;
};

}  // namespace portlink
