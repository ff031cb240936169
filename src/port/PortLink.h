// The program's side of one port link: owns the link's objects and takes the turns.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "LinkTurn.h"
#include "PortObjects.h"
#include "RoleClaim.h"
#include "TurnObserver.h"
#include "WaitObserver.h"
#include "WaitPolicy.h"

namespace portlink {

class PortLink {
 public:
  // Not open: every access raises Exception until Open succeeds.
  PortLink() = default;
  PortLink(PortLink&& other) noexcept;
  PortLink& operator=(PortLink&& other) noexcept;
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;
  ~PortLink();

  // Claims the program's role on the link under `prefix` (another program holding it
  // raises Exception, before anything of the link is touched), then obtains the objects
  // and settles what a predecessor killed in the middle of an access left: an access the
  // host has not taken is withdrawn, one it has taken is waited out (while its host
  // lives, at most `answerTimeoutMs`), and its answer is not taken for ours.
  // False when an event could not be had; what was had is held until Close all the same.
  // A region that cannot be had raises Exception.
  // Each access then waits up to `answerTimeoutMs` for the host.
  bool Open(const std::string& prefix, DWORD answerTimeoutMs = kAnswerTimeoutMs);
  void Close();
  // After an Open that returned false: the last-error code of the event that failed.
  DWORD EventError() const { return objects_ ? objects_->eventError : ERROR_SUCCESS; }

  // One turn each: fill the record, wake the host, sleep until it answers. A host that
  // has claimed its role (seen when the link was opened or while an access waited, or
  // known from its having taken the access) and whose role then stays unclaimed for
  // kHostGoneAfterMs raises Exception "The port host stopped"; a host that hands over
  // to a next one within that time is no loss.
  void Write(std::uint16_t address, std::uint8_t value);
  std::uint8_t Read(std::uint16_t address);

  // Tells `observer` of every turn from now on, as it begins and as the host is woken
  // (nullptr: no one).
  void ObserveTurns(TurnObserver* observer) { turnObserver_ = observer; }
  // Tells `observer`, once per slice of an access's wait without an answer, how long it
  // has waited and what is known of the host (nullptr: no one).
  void ObserveWaits(WaitObserver* observer) { waitObserver_ = observer; }
  // From now on (`allowed`), a wait that finds the host on this thread's CPU first moves
  // the thread to another CPU of its mask (WaitPolicy::MayMoveAway): for a program that
  // owns its process.
  void MayMoveOffHostsCpu(bool allowed) { waitPolicy_.MayMoveAway(allowed); }
  // Where this side and the host ran, over the sampled turns since the link was made.
  const PlacementCounts& Placement() const { return waitPolicy_.Placement(); }
  // The Span each access sends from now on (kSpan until set): a tap hands on its program's.
  void SendSpan(std::int64_t span) { span_ = span; }

  // Makes an access that waits for its answer, and every later one, give up between two
  // slices of its wait with Exception, code ERROR_CANCELLED; the access is withdrawn or
  // settled as one that timed out. Safe to call from a signal handler or another thread.
  void RequestStop() noexcept { stopRequested_.store(true, std::memory_order_relaxed); }

 private:
  PortExchange& Record();
  void TakeTurn(PortExchange& record);
  bool IsOurAnswer();
  void TellWaitObserver(DWORD waitedMs);
  // False while a host still serves the last access: no access may be made before it
  // has answered, or is gone.
  bool SettlePredecessorsTurn();
  enum class Settled { Answered, TurnMoved, GaveUp, StillTaken };
  Settled WaitOutTakenTurn(std::uint32_t takenWord);
  // Once per slice without an answer: false while the host may still answer.
  bool HostIsGone(bool accessTaken);
  void ReleaseTurn();

  THandledObject claim_;
  std::string prefix_;
  std::optional<PortObjects> objects_;
  PortExchange* view_ = nullptr;
  std::atomic<std::uint32_t>* turnWord_ = nullptr;
  Turn turn_{0, TurnState::Answered};
  // A wake-up of an earlier turn may still be pending or on its way: only a turn the word
  // says answered is ours, for as long as the link is open.
  bool wakeMayBeStale_ = false;
  // The host has been seen marking its turns: only its marked answers are answers.
  bool hostMarks_ = false;
  // An access of ours ended unanswered: the next one settles it first.
  bool turnUnsettled_ = false;
  // The last answer was seen on the turn word: its wake-up may still come.
  bool answerWakeMayCome_ = false;
  // The last access ended with its answer's wake-up taken, every wake-up before it taken
  // too: no wake-up of an earlier answer can come any more.
  bool earlierWakesTaken_ = false;
  bool hostSeenClaimed_ = false;
  DWORD hostMissingMs_ = 0;
  DWORD answerTimeoutMs_ = kAnswerTimeoutMs;
  TurnObserver* turnObserver_ = nullptr;
  std::int64_t span_ = kSpan;
  WaitObserver* waitObserver_ = nullptr;
  std::atomic<bool> stopRequested_{false};
  // Says in the region what this side does, and spins as the host says of itself.
  WaitPolicy waitPolicy_;
};

}  // namespace portlink
