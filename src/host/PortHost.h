// The port host's side of the link: serve accesses with a register model of your own.
//
//   PortHost host("Port1");
//   host.Serve([&](const PortAccess& access) { return registers.Serve(access); });
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "LinkTurn.h"
#include "ObjectRelease.h"
#include "PortAccess.h"
#include "PortObjects.h"
#include "RoleClaim.h"
#include "WaitPolicy.h"

namespace portlink {

// Serves one access; what it returns is the answer to a read (ignored for a write).
using AccessHandler = std::function<std::uint8_t(const PortAccess&)>;

// How the host waits for the next access.
enum class HostWaits {
  SpinThenSleep,  // spins while the program is awake on another CPU (WaitPolicy.h)
  Sleep,          // at once, saying nothing of itself: each access costs a wake-up
};

// What a wait for the next access came to.
enum class NextAccess { Arrived, TimedOut, Stopped };

// Told of each answer to a turn the program marked, after the answer's word and before
// its wake-up: where a host that is descheduled leaves an answer on its way.
class AnswerObserver {
 public:
  virtual void AnswerMarked() = 0;

 protected:
  ~AnswerObserver() = default;
};

class PortHost {
 public:
  // Claims the host's role on the link under `prefix` (raises Exception, code ERROR_BUSY,
  // when another host holds it, before anything of the link is touched), then opens or
  // creates the link's three objects; raises Exception when one cannot be had, with the
  // failing object's own last-error code.
  explicit PortHost(const std::string& prefix, HostWaits waits = HostWaits::SpinThenSleep);
  PortHost(const PortHost&) = delete;
  PortHost& operator=(const PortHost&) = delete;
  PortHost(PortHost&&) = delete;
  PortHost& operator=(PortHost&&) = delete;
  // An access taken and not answered is handed on to the next host of the link.
  ~PortHost();

  // Serves accesses, one turn each, until RequestStop.
  void Serve(const AccessHandler& handler);

  // Waits for one access and serves it; false, with nothing served, once a stop was
  // requested.
  bool ServeOne(const AccessHandler& handler);

  // The turn in two steps, for hosts that keep the loop themselves: waits up to
  // `timeoutMs` for the program's next access and, when one arrived, hands it out in
  // `access`; then Answer ends the turn, with the value for a read (ignored for a write).
  // Answer with no access waiting raises Exception, code ERROR_INVALID_STATE.
  // A stop ends a wait without taking an access, so the access stays for the next host;
  // one taken before the stop is handed out all the same, and the stop ends the next wait.
  NextAccess WaitForAccess(DWORD timeoutMs, PortAccess& access);
  void Answer(std::uint8_t readValue);
  bool AnswerDue() const { return answerDue_; }

  // Makes Serve return soon, and a wait end with Stopped. Safe to call from a signal
  // handler or another thread. The stop has a wake-up of its own: it never takes the
  // program's.
  void RequestStop() noexcept;

  // Tells `observer` of every marked answer from now on (nullptr: no one).
  void ObserveAnswers(AnswerObserver* observer) { answerObserver_ = observer; }

 private:
  enum class Wake { Access, Skip };
  Wake TakeTurn();
  NextAccess Arrived(PortAccess& access);
  void CloseAfterProgram();
  void HandOverAnswer(std::uint32_t answered);
  PortExchange& Record() const;
  std::atomic<std::uint32_t>& TurnWord() const;

  THandledObject claim_;
  std::string prefix_;
  PortObjects objects_;
  // Manual reset and this process's own: set once, it ends every wait from then on.
  THandledObject stopEvent_;
  bool answerDue_ = false;
  // A turn was left requested when this host started: the first wait looks at the word
  // before it sleeps.
  bool lookFirst_ = false;
  // The turn word of the access being served, or kUnmarkedTurn for a program that does
  // not mark its turns.
  std::uint32_t takenTurn_ = kUnmarkedTurn;
  std::atomic<bool> stopRequested_{false};
  WaitPolicy waitPolicy_;
  AnswerObserver* answerObserver_ = nullptr;
  // The link is as CloseAfterProgram leaves it, and no wake-up has come since.
  bool linkClosedAfterProgram_ = false;
  // Set by programWatch_ when the program's claim goes, however the program ended:
  // auto-reset and this process's own.
  THandledObject programGone_;
  ObjectReleaseWatch programWatch_;
};

}  // namespace portlink
