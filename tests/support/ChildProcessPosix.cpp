/*
 * The Linux side of ChildProcess, built on posix_spawn, two pipes and wait4. The constructor
 * connects the pipes to the child's standard streams, Write and Fill move bytes through this
 * process's ends, and Wait polls for the child's end. The stored status_ marks the child as
 * reaped; from then on its pid is neither signalled nor waited for.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "ChildProcess.h"

namespace portlink {

namespace {

using Clock = std::chrono::steady_clock;

int Fd(std::intptr_t end) { return static_cast<int>(end); }

int SignalOf(StopBy how) {
  switch (how) {
    case StopBy::Kill: return SIGKILL;
    case StopBy::Terminate: return SIGTERM;
    case StopBy::Interrupt: return SIGINT;
  }
  return SIGKILL;
}

long ResidentKibOf(const std::string& process) {
  std::ifstream status("/proc/" + process + "/status");
  for (std::string line; std::getline(status, line);) {
    // The line reads like "VmRSS:    5120 kB"; stol skips the blanks and stops before the unit,
    // giving 5120. Without such a line the result is -1.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool withStandardError) {
  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps this process's pipe ends out of the children. A child that inherited the
  // writing end of its own input would never see that input end. The copies made by dup2 below do
  // not carry the flag, so the standard streams stay open.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  if (withStandardError) posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the strings in argv, which outlive the spawn call; the list must end in
  // a null pointer.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child now has its own copies. Keeping fromChild[1] open here would stop Fill from ever
  // seeing the end of output.
  close(toChild[0]);
  close(fromChild[1]);
  input_ = toChild[1];
  output_ = fromChild[0];
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  pid_ = pid;
  // A child that goes away must not end the test through SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  // Helpers end by themselves at the end of their input; whatever does not is killed.
  CloseInput();
  if (pid_ > 0 && !Wait(std::chrono::seconds(5))) {
    kill(static_cast<pid_t>(pid_), SIGKILL);
    Wait(std::chrono::seconds(10));
  }
  if (output_ >= 0) close(Fd(output_));
}

void ChildProcess::Write(const std::string& text) {
  std::size_t written = 0;
  while (input_ >= 0 && written < text.size()) {
    const ssize_t n = write(Fd(input_), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // With SIGPIPE ignored, writing to a child that has gone fails here, and the rest of the text
    // is dropped silently.
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

bool ChildProcess::Fill(Duration timeout) {
  if (outputEnded_) return false;
  pollfd ready{Fd(output_), POLLIN, 0};
  // A closed pipe also counts as ready; read then returns 0, which marks the end of output. A
  // time-out leaves outputEnded_ as it is.
  if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(Fd(output_), buffer, sizeof buffer);
  if (n <= 0) {
    outputEnded_ = true;
    return false;
  }
  pending_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) close(Fd(std::exchange(input_, -1)));
}

void ChildProcess::Stop(StopBy how) {
  // Once the child is reaped, its pid may belong to another process, so no signal is sent.
  if (pid_ > 0 && !status_) kill(static_cast<pid_t>(pid_), SignalOf(how));
}

int ChildProcess::StatusWhenEndedBy(StopBy how) { return 128 + SignalOf(how); }

bool ChildProcess::CanBeAskedToStop() { return true; }

std::optional<int> ChildProcess::Wait(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    int status = 0;
    rusage usage{};
    // Does not block, so the deadline can be checked between looks. Even a zero time-out gets one
    // look.
    const pid_t done = wait4(static_cast<pid_t>(pid_), &status, WNOHANG, &usage);
    if (done == pid_) {
      // Linux gives this figure in KiB already.
      maxResidentKib_ = usage.ru_maxrss;
      // A death by signal is reported as a shell does: SIGKILL, 9, becomes 137. StatusWhenEndedBy
      // uses the same sum.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (done < 0 && errno != EINTR) {
      // There is no such child to wait for; storing -1 ends this loop and later ones.
      status_ = -1;
    } else if (Clock::now() >= deadline) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return status_;
}

long ChildProcess::ResidentKib() const { return ResidentKibOf(std::to_string(pid_)); }

long ChildProcess::OwnResidentKib() { return ResidentKibOf("self"); }

long ChildProcess::OwnId() { return getpid(); }

}  // namespace portlink
