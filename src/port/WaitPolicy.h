// When a side of the port link spins before it sleeps: decided by what its peer says of
// itself, not by the waiter's own history.
//
// Each side keeps one word in the region's first page, beside the turn word: whether it
// is awake (serving, or spinning in a wait) or about to sleep, the CPU it runs on, and how
// long it lately took to hand the turn back. A waiter spins while its peer is awake on
// another CPU, for at most a bound that the peer's answer time sets, and sleeps at once
// when the peer runs on the waiter's CPU, answers more slowly than a spin lasts, or goes
// to sleep. A waiter allowed to (port-bench's, never a host's) first moves itself off a
// peer's CPU that it finds its own, when its CPU mask gives it another one: a pair on one
// CPU that both sleep at once is otherwise left there by the system. A peer that was asleep when
// the turn was handed to it is being woken by that very hand-over: the waiter spins for a wake-up's
// time, and sleeps when the peer has not come by then. A peer that says nothing (its word 0) gets a
// plain bounded spin. docs/linux-objects.md states the words as protocol for hosts of other
// authors.
//
// The fast path, between two sides that both say they join it (a byte each beside the
// words): a side that spins says it watches the turn word, and goes on when the word shows
// its turn, without the event; a side that hands a turn over sets the peer's event only
// when the peer does not say it watches (full fence, then the peer's word). A watcher
// about to sleep says so first, then (full fence) looks at the turn word once more: the
// two fences make a lost wake-up impossible. A peer that does not join is waited for and
// woken as the words alone say. model/link.pml (FASTPATH) states it.
//
// On Windows the waits are the system's own, unchanged (port-bench.exe measures the
// kernel's events): nothing spins there, and the words stay 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "LinkTurn.h"
#include "WindowsApi.h"

namespace portlink {

// Each side's word, in the region's payload after the turn word.
inline constexpr std::size_t kProgramStateOffset = 20;
inline constexpr std::size_t kHostStateOffset = 24;
// One byte each, 1 while the side joins the fast path: the watching word is said only to
// a peer that joins, as a peer of before it would take it for a word it does not know.
inline constexpr std::size_t kProgramJoinsOffset = 28;
inline constexpr std::size_t kHostJoinsOffset = 29;
// The host's: the answered turn word whose wake-up it has set or skipped, in a cache line
// of its own, so that a program closing after an answer it saw on the word knows when no
// wake-up of it can come any more.
inline constexpr std::size_t kHandedOverOffset = 64;

enum class LinkSide { Program, Host };

// A side's word: activity in bits 0-1, the CPU in bits 2-15, the answer time in
// microseconds in bits 16-31. 0 is a side that says nothing of itself.
struct SideState {
  // Watching: awake, and looks at the turn word before it sleeps (the fast path).
  enum class Activity : std::uint32_t { Silent = 0, Awake = 1, Asleep = 2, Watching = 3 };
  static constexpr std::uint32_t kUnknownCpu = 0x3FFF;
  static constexpr std::uint32_t kLongestAnswerUs = 0xFFFF;

  Activity activity = Activity::Silent;
  std::uint32_t cpu = kUnknownCpu;
  std::uint32_t answerUs = 0;

  static SideState Of(std::uint32_t word) {
    if (word == 0) return {};
    return {static_cast<Activity>(word & 3), word >> 2 & kUnknownCpu, word >> 16};
  }
  std::uint32_t Word() const {
    return answerUs << 16 | cpu << 2 | static_cast<std::uint32_t>(activity);
  }
};

// Where the two sides ran, as the waiter saw it on its sampled turns (one in 16, as a
// wait that brought the turn ends). A sample needs both sides to say their CPU.
struct PlacementCounts {
  std::uint64_t sampledTurns = 0;
  std::uint64_t sharedTurns = 0;                     // of them, with both sides on one CPU
  std::uint32_t sharedCpu = SideState::kUnknownCpu;  // the one they shared last
  std::uint64_t ownMoves = 0;   // samples that found this side on another CPU than the last
  std::uint64_t peerMoves = 0;  // and the peer
  std::uint64_t partings = 0;   // times this side moved itself off its peer's CPU

  // What was counted since `earlier`, a copy of these counts taken then.
  PlacementCounts Since(const PlacementCounts& earlier) const;
};

// What a waiter does about a peer on its own CPU.
enum class SharedCpuChoice {
  NotShared,    // the peer runs elsewhere, or either CPU is not known
  SleepAtOnce,  // the peer needs this CPU, and this side may not leave it
  MoveAway,     // this side moves itself to another CPU of its mask first
};

class WaitPolicy {
 public:
  // A waiter with no page yet: it neither spins nor says anything.
  WaitPolicy() = default;

  // From now on, says what `side` does in the region page that starts at `view`, and
  // spins as the peer's word says; `publishes` false: sleeps at once and says nothing,
  // as a host written from the events' protocol alone.
  void Attach(void* view, LinkSide side, bool publishes);
  // Says nothing any more (the word back to 0): before the region's view goes.
  void Detach();

  // From now on (`allowed`) moves this thread off a peer's CPU that it finds its own,
  // when its CPU mask gives it another one; the mask itself is left as it was. For the
  // program that owns its process only: a host's thread, or a library's caller's, is not
  // the link's to move.
  void MayMoveAway(bool allowed) { mayMoveAway_ = allowed; }
  // Where the sides ran over this side's sampled turns so far.
  const PlacementCounts& Placement() const { return placement_; }

  // As WaitForMultipleObjects(events, FALSE, ms), or WaitForSingleObject for one, with
  // the spin the peer's word allows first. Every wait that returns with the first event
  // ends a turn of the peer's: the time until the next wait is this side's answer time.
  // `turnWord`, the peer's mark of a hand-over, is what the spin reads: the events are
  // tried when it has moved (and now and then), or on every round while it is unmarked.
  // With a peer that joins the fast path, a turn word that shows the turn `awaited` (a
  // marked turn in that state) ends the wait as kTurnSeen, with no event taken.
  DWORD Wait(std::span<const HANDLE> events, DWORD ms, const std::atomic<std::uint32_t>& turnWord,
             TurnState awaited);
  DWORD Wait(HANDLE event, DWORD ms, const std::atomic<std::uint32_t>& turnWord,
             TurnState awaited) {
    return Wait(std::span(&event, 1), ms, turnWord, awaited);
  }
  // Not a WAIT_ code: the turn word showed the awaited turn.
  static constexpr DWORD kTurnSeen = 0x7FFF'0001;

  // The hand-over of a turn the caller has just stored in the turn word: SetEvent(peerEvent)
  // unless the peer says it watches the word. `lateWord`, unless kUnmarkedTurn: a skipped
  // wake-up is set after all before this side sleeps while the word still holds it (a peer
  // that said it watches may have been killed, and the next may not watch).
  BOOL HandOver(HANDLE peerEvent, std::uint32_t lateWord);
  // The host, after HandOver of the answer `answeredWord`.
  void AnswerHandedOver(std::uint32_t answeredWord);
  // The program, before it closes after an answer that ended a wait as kTurnSeen: waits
  // (up to kAnswerWakeGraceMs) until the host has set or skipped its wake-up, and takes
  // the wake-up if it came, so that none is left to the next program.
  void SettleAnswerWake(HANDLE ownEvent, std::uint32_t answeredWord);
  // The program, after a wait that its event ended with the answer `answeredWord`: with a
  // host that joins, the wake-up taken may have been the answer before's
  // (`previousAnsweredWord`), set late, while this answer's own is still to come;
  // SettleAnswerWake then takes it. A host that does not join sets one wake-up per
  // answer, which the wait took.
  void SettleWokenAnswer(HANDLE ownEvent, std::uint32_t answeredWord,
                         std::uint32_t previousAnsweredWord);

  // The longest spin for a peer that says it is awake, and for one that says nothing.
  static constexpr std::int64_t kLongestSpinNs = 100'000;
  static constexpr std::int64_t kShortestSpinNs = 50'000;
  static constexpr std::int64_t kSilentPeerSpinNs = 80'000;
  // How long a peer asleep when the turn came may take to wake.
  static constexpr std::int64_t kWakeUpNs = 100'000;
  // After a move, the waits before the next one may be made: a system that puts the pair
  // back together at once costs three system calls per so many turns, not per turn.
  static constexpr std::uint32_t kWaitsBetweenMoves = 1024;

  // The choice for a waiter on `cpu` whose peer says `peer`; `mayMoveAway`: this side is
  // allowed to move and has not moved within kWaitsBetweenMoves.
  static SharedCpuChoice OnSharedCpu(const SideState& peer, std::uint32_t cpu, bool mayMoveAway);

 private:
  static std::int64_t SpinBound(const SideState& peer, std::uint32_t cpu);
  // `watched`: the turn state that ends the spin without the event (a peer that joins),
  // or nullptr.
  DWORD Spin(std::span<const HANDLE> events, std::uint32_t cpu,
             const std::atomic<std::uint32_t>& turnWord, const TurnState* watched);
  DWORD Sleep(std::span<const HANDLE> events, DWORD ms, std::uint32_t cpu,
              const std::atomic<std::uint32_t>& turnWord, const TurnState* watched);
  // After a turn seen on the word by a side that did not say it watches all along: the
  // peer may have set our event, which is taken now rather than left to a later wait.
  void TakeLateWake(HANDLE ownEvent, std::uint32_t seenWord);
  bool PeerJoins() const;
  bool PeerWatches() const;
  // The peer's word says it runs on this side's CPU.
  bool PeerSharesCpu() const;
  void Publish(SideState::Activity activity, std::uint32_t cpu);
  void TurnEnded();
  void HandedOver();
  // The CPU this side waits on: off the peer's, where OnSharedCpu says so.
  std::uint32_t MoveAwayIfShared(std::uint32_t cpu);
  void CountPlacement();

  LinkSide side_ = LinkSide::Program;
  std::atomic<std::uint32_t>* own_ = nullptr;
  const std::atomic<std::uint32_t>* peer_ = nullptr;
  std::atomic<std::uint8_t>* ownJoins_ = nullptr;
  const std::atomic<std::uint8_t>* peerJoins_ = nullptr;
  std::atomic<std::uint32_t>* handedOver_ = nullptr;
  // A wake-up HandOver skipped, to be set before this side sleeps while the turn word
  // still holds `lateWord_` (nullptr: none).
  HANDLE lateEvent_ = nullptr;
  std::uint32_t lateWord_ = 0;
  std::uint32_t published_ = 0;
  std::uint32_t answerUs_ = 0;
  std::uint32_t turns_ = 0;
  // When the sampled turn began (ns on the steady clock), or 0.
  std::int64_t sampleStartNs_ = 0;
  bool mayMoveAway_ = false;
  std::uint32_t waitsSinceMove_ = kWaitsBetweenMoves;
  PlacementCounts placement_;
  // The CPUs of the last sample.
  std::uint32_t sampledOwnCpu_ = SideState::kUnknownCpu;
  std::uint32_t sampledPeerCpu_ = SideState::kUnknownCpu;
};

}  // namespace portlink
