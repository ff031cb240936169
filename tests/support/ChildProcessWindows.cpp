/*
 * The Windows side of ChildProcess, built on CreateProcessA, anonymous pipes and a job object. The
 * constructor starts the child suspended, puts it into the job and only then lets it run. Write
 * and Fill use the parent's pipe ends, with Fill polling because a plain read of the pipe has no
 * time-out. Handles are kept as integers with -1 for none, and the process handle stays open until
 * the destructor, so the status and memory figures can still be read after the child has ended.
 */
#include <stdexcept>
#include <thread>
#include <utility>

#include "ChildProcess.h"
#include "WindowsApi.h"
// After the Windows header, which it needs.
#include <psapi.h>

namespace portlink {

namespace {

using Clock = std::chrono::steady_clock;

HANDLE H(std::intptr_t end) { return reinterpret_cast<HANDLE>(end); }
std::intptr_t End(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// The exit statuses TerminateProcess gives, those of a Linux death by the same signal.
UINT StatusOf(StopBy how) {
  switch (how) {
    case StopBy::Kill: return 128 + 9;
    case StopBy::Terminate: return 128 + 15;
    case StopBy::Interrupt: return 128 + 2;
  }
  return 128 + 9;
}

// Every child goes into one job that ends them all when this process ends, however it
// ends: Windows does not end children with their parent.
HANDLE ChildrenJob() {
  static const HANDLE job = [] {
    HANDLE created = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // The limit acts when the last handle to the job closes. This one is never closed here; the
    // system does it when this process ends.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return created;
  }();
  return job;
}

std::string QuotedCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    line += '"';
    for (const char c : arg) {
      if (c == '"') line += '\\';
      line += c;
    }
    line += '"';
  }
  return line;
}

long ResidentKibOf(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  // The system counts in bytes, so 8388608 becomes 8192 KiB; -1 stands for a failed query.
  if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return -1;
  return static_cast<long>(counters.WorkingSetSize / 1024);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool withStandardError) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childInput = nullptr, toChild = nullptr, fromChild = nullptr, childOutput = nullptr;
  if (!CreatePipe(&childInput, &toChild, &inheritable, 0) ||
      !CreatePipe(&fromChild, &childOutput, &inheritable, 0)) {
    throw std::runtime_error("pipe failed");
  }
  // The pipes were made with all ends inheritable. The parent's ends are taken out again, since a
  // child holding the writing end of its own input would never see that input end.
  SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  startup.hStdError = withStandardError ? childOutput : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  std::string commandLine = QuotedCommandLine(argv);
  // Wine has been seen to refuse a start once, on a fresh prefix, and take the same start
  // a moment later: a few tries, and the code of the last refusal if all of them fail.
  constexpr int kStartTries = 3;
  BOOL ok = FALSE;
  DWORD refusal = 0;
  for (int attempt = 0; attempt < kStartTries && !ok; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Suspended, so that the child is in the job before it runs its first instruction and could
    // start processes of its own. Inheritance must be on for the child to receive the pipe
    // handles.
    ok = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &started);
    if (!ok) refusal = GetLastError();
  }
  // The parent's copies of the child's ends go, whether or not the start succeeded. With
  // childOutput still open here, Fill would not notice that the child had closed its output.
  CloseHandle(childInput);
  CloseHandle(childOutput);
  input_ = End(toChild);
  output_ = End(fromChild);
  if (!ok) {
    throw std::runtime_error("cannot start " + argv[0] + " (" + std::to_string(refusal) + ")");
  }
  AssignProcessToJobObject(ChildrenJob(), started.hProcess);
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  process_ = End(started.hProcess);
  pid_ = static_cast<long>(started.dwProcessId);
}

ChildProcess::~ChildProcess() {
  CloseInput();
  // Wait stores the status, so a child already waited for is not waited for again. One that
  // ignores the end of its input for 5 s is terminated.
  if (process_ != -1 && !Wait(std::chrono::seconds(5))) {
    TerminateProcess(H(process_), StatusOf(StopBy::Kill));
    Wait(std::chrono::seconds(10));
  }
  if (process_ != -1) CloseHandle(H(process_));
  if (output_ != -1) CloseHandle(H(output_));
}

void ChildProcess::Write(const std::string& text) {
  std::size_t written = 0;
  while (input_ != -1 && written < text.size()) {
    DWORD n = 0;
    // WriteFile takes a 32-bit length, so a long text goes in pieces of at most 1 MiB: 2.5 MiB
    // needs at least three writes. The loop advances by what was really written.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - written, 1 << 20));
    if (!WriteFile(H(input_), text.data() + written, chunk, &n, nullptr) || n == 0) return;
    written += n;
  }
}

bool ChildProcess::Fill(Duration timeout) {
  if (outputEnded_) return false;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    DWORD available = 0;
    // Looks without taking anything, because ReadFile would block on an empty pipe past the
    // deadline. The look comes before the deadline check, so a zero time-out still finds bytes
    // that are waiting.
    if (!PeekNamedPipe(H(output_), nullptr, 0, nullptr, &available, nullptr)) {
      outputEnded_ = true;  // the child's end is closed
      return false;
    }
    if (available > 0) break;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Takes at most 4096 bytes; the remainder stays in the pipe for the next call.
  char buffer[4096];
  DWORD n = 0;
  if (!ReadFile(H(output_), buffer, sizeof buffer, &n, nullptr) || n == 0) {
    outputEnded_ = true;
    return false;
  }
  pending_.append(buffer, n);
  return true;
}

void ChildProcess::CloseInput() {
  // Setting -1 makes a second call do nothing, which matters because the destructor calls this
  // again.
  if (input_ != -1) CloseHandle(H(std::exchange(input_, -1)));
}

void ChildProcess::Stop(StopBy how) {
  // TerminateProcess sets the exit code itself, so Wait later returns the same number as
  // StatusWhenEndedBy, for example 143 for Terminate.
  if (process_ != -1 && !status_) TerminateProcess(H(process_), StatusOf(how));
}

int ChildProcess::StatusWhenEndedBy(StopBy how) { return static_cast<int>(StatusOf(how)); }

// Stop never gives the child a chance to react here, so callers expect the status of a forced end
// instead of 0.
bool ChildProcess::CanBeAskedToStop() { return false; }

std::optional<int> ChildProcess::Wait(Duration timeout) {
  if (status_) return status_;
  if (WaitForSingleObject(H(process_), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  PROCESS_MEMORY_COUNTERS counters{};
  // Read after the end, when the peak is final; the open handle keeps the figures available. If
  // the query fails, the peak stays 0.
  if (GetProcessMemoryInfo(H(process_), &counters, sizeof counters)) {
    maxResidentKib_ = static_cast<long>(counters.PeakWorkingSetSize / 1024);
  }
  DWORD code = 0;
  GetExitCodeProcess(H(process_), &code);
  status_ = static_cast<int>(code);
  return status_;
}

long ChildProcess::ResidentKib() const { return ResidentKibOf(H(process_)); }

long ChildProcess::OwnResidentKib() { return ResidentKibOf(GetCurrentProcess()); }

long ChildProcess::OwnId() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace portlink
