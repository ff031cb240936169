// faulty-host PREFIX [FAULT...]: a port host written as a host author might write one, on
// the system's calls alone (no turn word), with the bundled host's registers and the
// faults it is told to have:
//   --answer-twice-at N            answers the Nth access twice, the second time once the
//                                  program has begun its next access
//   --change-request-at N          changes the Nth request's WriteValue before answering
//   --unasked-answer-after N       answers once more when the program has taken its
//                                  answer to the Nth access
//   --no-read-value                never writes ReadValue
//   --never-answer-at N            stops answering at the Nth access
//   --slow-us US                   spends US microseconds, busy, on every access
//   --no-claim                     does not claim the host's role
//   --wrong-read-at N              answers the Nth access, a read, with every bit flipped
//   --slow-at N                    spends --slow-us on the Nth access only
// It says "ready" once it holds the link's objects, and ends when its input ends.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "PortObjects.h"
#include "RegisterModel.h"
#include "RoleClaim.h"
#include "StandardStreams.h"

namespace portlink {

namespace {

struct Faults {
  long answerTwiceAt = 0;
  long changeRequestAt = 0;
  long unaskedAnswerAfter = 0;
  bool noReadValue = false;
  long neverAnswerAt = 0;
  long slowUs = 0;
  bool noClaim = false;
  long wrongReadAt = 0;
  long slowAt = 0;
};

bool ParseFaults(int argc, char** argv, Faults& faults) {
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    const auto number = [&](long& into) {
      if (i + 1 >= argc) return false;
      into = std::atol(argv[++i]);
      return true;
    };
    if (option == "--answer-twice-at") {
      if (!number(faults.answerTwiceAt)) return false;
    } else if (option == "--change-request-at") {
      if (!number(faults.changeRequestAt)) return false;
    } else if (option == "--unasked-answer-after") {
      if (!number(faults.unaskedAnswerAfter)) return false;
    } else if (option == "--never-answer-at") {
      if (!number(faults.neverAnswerAt)) return false;
    } else if (option == "--slow-us") {
      if (!number(faults.slowUs)) return false;
    } else if (option == "--slow-at") {
      if (!number(faults.slowAt)) return false;
    } else if (option == "--wrong-read-at") {
      if (!number(faults.wrongReadAt)) return false;
    } else if (option == "--no-read-value") {
      faults.noReadValue = true;
    } else if (option == "--no-claim") {
      faults.noClaim = true;
    } else {
      return false;
    }
  }
  return true;
}

// Spins until the program writes the next request into the record, for at most a second.
void WaitUntilChanged(const PortExchange& record) {
  // Volatile: the other process writes these bytes, unseen by the compiler.
  const volatile auto* bytes = reinterpret_cast<const volatile unsigned char*>(&record);
  unsigned char seen[sizeof(PortExchange)];
  for (std::size_t i = 0; i < sizeof seen; ++i) seen[i] = bytes[i];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until) {
    for (std::size_t i = 0; i < sizeof seen; ++i) {
      if (bytes[i] != seen[i]) return;
    }
  }
}

// Long beside a program's wake-up, even from sleep on a virtual machine's idle CPU and
// under a sanitizer or Wine on a busy machine: the program must take the second answer
// before the next one is set, or the two are one signal. Well within the time the check
// waits for a late answer.
constexpr long kServeAfterSecondAnswerUs = 20000;

// How long the host lets the program take an answer before it looks again.
constexpr std::chrono::milliseconds kTakeLookEvery{1};

// Returns once the program has taken the answer the host has just set: a look takes the
// signal when it is still there, and gives it back at once.
void WaitUntilAnswerTaken(HANDLE programEvent) {
  while (WaitForSingleObject(programEvent, 0) == WAIT_OBJECT_0) {
    SetEvent(programEvent);
    std::this_thread::sleep_for(kTakeLookEvery);
  }
}

void SpendBusy(long micros) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  while (std::chrono::steady_clock::now() < until) {}
}

int Serve(const PortObjects& link, HANDLE stop, const Faults& faults) {
  auto& record = *static_cast<PortExchange*>(link.region.FileView());
  const HANDLE waits[] = {link.hostEvent.Handle(), stop};
  RegisterModel registers;
  long served = 0;
  for (;;) {
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) return 0;
    if (woken != WAIT_OBJECT_0) return 1;
    ++served;
    if (served == faults.neverAnswerAt) {
      WaitForSingleObject(stop, INFINITE);
      return 0;
    }
    const PortAccess access{record.Direction == kDirectionWrite, record.PortIndex,
                            record.WriteValue, record.Span};
    std::uint8_t answer = registers.Serve(access);
    if (served == faults.wrongReadAt) answer = static_cast<std::uint8_t>(~answer);
    if (faults.slowUs > 0 && (faults.slowAt == 0 || served == faults.slowAt)) {
      SpendBusy(faults.slowUs);
    }
    if (!access.isWrite && !faults.noReadValue) record.ReadValue = answer;
    if (served == faults.changeRequestAt) {
      record.WriteValue = static_cast<std::uint8_t>(record.WriteValue + 1);
    }
    SetEvent(link.programEvent.Handle());
    if (served == faults.answerTwiceAt) {
      // Once the program has taken the first and begun its next access (two answers set
      // before it takes the first are one signal, and do no harm), and long enough before
      // serving that access for the program to take the second for its answer.
      WaitUntilChanged(record);
      SetEvent(link.programEvent.Handle());
      SpendBusy(kServeAfterSecondAnswerUs);
    }
    if (served == faults.unaskedAnswerAfter) {
      // Set while two answers cannot be one signal, and before the program, which has
      // no access waiting, makes its next.
      WaitUntilAnswerTaken(link.programEvent.Handle());
      SetEvent(link.programEvent.Handle());
    }
  }
}

}  // namespace

int RunProgram(int argc, char** argv) {
  Faults faults;
  if (argc < 2 || !ParseFaults(argc, argv, faults)) return 2;
  UseBinaryStandardStreams();
  const std::string prefix = argv[1];
  THandledObject claim;
  if (!faults.noClaim) claim = ClaimRole(prefix, LinkRole::Host);
  const PortObjects link = CreatePortObjects(prefix);
  if (!link.HasEvents()) return 1;
  // Ends the serving at the end of input, so that the link's objects go in order.
  const THandledObject stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::thread endAtEndOfInput([&stop] {
    for (std::string line; std::getline(std::cin, line);) {}
    SetEvent(stop.Handle());
  });
  std::cout << "ready" << std::endl;
  const int status = Serve(link, stop.Handle(), faults);
  endAtEndOfInput.join();
  return status;
}

}  // namespace portlink

int main(int argc, char** argv) { return portlink::RunProgram(argc, argv); }
