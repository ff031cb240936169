// A helper program run as a real child process, talked to through its standard input
// and output, and always ended by its pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kDefaultTimeout{20000};

  // Starts `argv[0]` with the rest as its arguments.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Ends the child's input, gives it a moment to end, kills it by its pid if it still
  // runs, and reaps it.
  ~ChildProcess();

  pid_t Pid() const { return pid_; }

  void Write(const std::string& text);
  // Sends one command line and returns the line it answers, or nullopt.
  std::optional<std::string> Ask(const std::string& command, Duration timeout = kDefaultTimeout);
  // The next line of output without its LF, or nullopt at the end of output or time-out.
  std::optional<std::string> ReadLine(Duration timeout = kDefaultTimeout);
  // Reads output up to and including the first `marker`; false if it did not come.
  bool ReadUntil(const std::string& marker, Duration timeout = kDefaultTimeout);
  // Everything up to the end of output (the child closing it or ending).
  std::string ReadAll(Duration timeout = kDefaultTimeout);
  void CloseInput();

  void Signal(int signal);
  // The exit status, or nullopt when the child is still running after `timeout`.
  // A child ended by a signal gives 128 + the signal number.
  std::optional<int> Wait(Duration timeout = kDefaultTimeout);
  bool IsRunning();
  // The child's peak resident memory, once it has ended.
  long MaxResidentKib() const { return maxResidentKib_; }

 private:
  bool Fill(Duration timeout);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  bool outputEnded_ = false;
  std::optional<int> status_;
  long maxResidentKib_ = 0;
};
