#include "WaitPolicy.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "CpuRelax.h"
#include "LinkTurn.h"

#if !defined(_WIN32)
#include <sched.h>
#endif

namespace portlink {

namespace {

// Polls between two looks at the peer's word and the clock: about 2 us, so that an
// answer that comes within them costs no clock reading.
constexpr int kPollsPerLook = 64;
// One turn in this many is timed for the answer time this side says: two clock readings
// per so many turns.
constexpr std::uint32_t kSampledTurnMask = 15;

std::int64_t NowNs() {
  // The vDSO's clock: no system call where the clock source allows it (tsc, kvm-clock).
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint32_t CurrentCpu() {
#if defined(_WIN32)
  return SideState::kUnknownCpu;
#else
  // glibc reads the CPU from the thread's rseq area, or else through the vDSO's getcpu:
  // no system call either way.
  const int cpu = sched_getcpu();
  if (cpu < 0 || static_cast<std::uint32_t>(cpu) >= SideState::kUnknownCpu)
    return SideState::kUnknownCpu;
  return static_cast<std::uint32_t>(cpu);
#endif
}

DWORD WaitFor(std::span<const HANDLE> events, DWORD ms) {
  if (events.size() == 1) return WaitForSingleObject(events[0], ms);
  return WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, ms);
}

// Moves the calling thread to another CPU of its mask than `cpu`, and gives it its mask
// back: the system then keeps it where it runs now, as long as nothing needs it elsewhere.
// False where the mask has no other CPU.
bool MoveOffCpu(std::uint32_t cpu) {
#if defined(_WIN32)
  static_cast<void>(cpu);
  return false;
#else
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || cpu >= CPU_SETSIZE ||
      !CPU_ISSET(cpu, &allowed) || CPU_COUNT(&allowed) < 2) {
    return false;
  }
  cpu_set_t elsewhere = allowed;
  CPU_CLR(cpu, &elsewhere);
  if (sched_setaffinity(0, sizeof elsewhere, &elsewhere) != 0) return false;
  return sched_setaffinity(0, sizeof allowed, &allowed) == 0;
#endif
}

#if !defined(_WIN32)
std::atomic<std::uint32_t>* WordAt(void* view, std::size_t offset) {
  return reinterpret_cast<std::atomic<std::uint32_t>*>(static_cast<std::byte*>(view) + offset);
}
std::atomic<std::uint8_t>* ByteAt(void* view, std::size_t offset) {
  return reinterpret_cast<std::atomic<std::uint8_t>*>(static_cast<std::byte*>(view) + offset);
}
#endif

// How long to spin for a peer: one that watches the turn word is awake.
SideState SpinView(std::uint32_t word) {
  SideState peer = SideState::Of(word);
  if (peer.activity == SideState::Activity::Watching) peer.activity = SideState::Activity::Awake;
  return peer;
}

// A marked turn in the state `awaited`: the program's answer, or the host's next request.
bool Shows(std::uint32_t word, TurnState awaited) {
  const Turn turn = Turn::Of(word);
  return turn.number != 0 && turn.state == awaited;
}

// Whether `word` moves on from `held` within about one look's polls of a peer that spins
// on it.
bool MovesOnSoon(const std::atomic<std::uint32_t>& word, std::uint32_t held) {
  for (int poll = 0; poll < kPollsPerLook; ++poll) {
    if (word.load() != held) return true;
    CpuRelax();
  }
  return word.load() != held;
}

}  // namespace

void WaitPolicy::Attach(void* view, LinkSide side, bool publishes) {
  Detach();
#if defined(_WIN32)
  static_cast<void>(view);
  static_cast<void>(side);
  static_cast<void>(publishes);
#else
  if (!publishes || view == nullptr) return;
  const bool program = side == LinkSide::Program;
  side_ = side;
  own_ = WordAt(view, program ? kProgramStateOffset : kHostStateOffset);
  peer_ = WordAt(view, program ? kHostStateOffset : kProgramStateOffset);
  ownJoins_ = ByteAt(view, program ? kProgramJoinsOffset : kHostJoinsOffset);
  peerJoins_ = ByteAt(view, program ? kHostJoinsOffset : kProgramJoinsOffset);
  handedOver_ = WordAt(view, kHandedOverOffset);
  published_ = 0;
  // Not watching: a word a killed predecessor left saying it watches is ours now.
  Publish(SideState::Activity::Awake, CurrentCpu());
  ownJoins_->store(1);
#endif
}

void WaitPolicy::Detach() {
  if (ownJoins_ != nullptr) ownJoins_->store(0);
  if (own_ != nullptr) own_->store(0);
  own_ = nullptr;
  peer_ = nullptr;
  ownJoins_ = nullptr;
  peerJoins_ = nullptr;
  handedOver_ = nullptr;
  lateEvent_ = nullptr;
}

DWORD WaitPolicy::Wait(std::span<const HANDLE> events, DWORD ms,
                       const std::atomic<std::uint32_t>& turnWord, TurnState awaited) {
  // The system's wait as it is, for a side that says nothing (and on Windows).
  if (own_ == nullptr) return WaitFor(events, ms);
  // Said before the peer's hand-over of this turn: its wake-up was skipped.
  const bool watchedBefore = SideState::Of(published_).activity == SideState::Activity::Watching;
  HandedOver();
  DWORD result = WaitFor(events, 0);
  if (result == WAIT_TIMEOUT && ms != 0) {
    const std::uint32_t cpu = MoveAwayIfShared(CurrentCpu());
    // Only a peer that joins is told that we watch, and skips our wake-up for it.
    const TurnState* watched = PeerJoins() ? &awaited : nullptr;
    Publish(watched != nullptr ? SideState::Activity::Watching : SideState::Activity::Awake, cpu);
    result = Spin(events, cpu, turnWord, watched);
    if (result == kTurnSeen && !watchedBefore) TakeLateWake(events[0], turnWord.load());
    // A word that said we watch, before this wait or in it, gets its last look.
    if (result == WAIT_TIMEOUT) {
      result = Sleep(events, ms, cpu, turnWord,
                     watched != nullptr || watchedBefore ? &awaited : nullptr);
    }
  }
  if (result == WAIT_OBJECT_0 || result == kTurnSeen) TurnEnded();
  return result;
}

DWORD WaitPolicy::Sleep(std::span<const HANDLE> events, DWORD ms, std::uint32_t cpu,
                        const std::atomic<std::uint32_t>& turnWord, const TurnState* watched) {
  // Before the sleep: a peer that sees it sleeps at once rather than spin for us, and a
  // hand-over from now on sets our event.
  Publish(SideState::Activity::Asleep, cpu);
  if (watched != nullptr) {
    // Our store of the word and this load are sequentially consistent, as the hander's
    // store of the turn and its load of our word are: either it sees us asleep, or we see
    // its turn here (a full fence between each store and load).
    if (const std::uint32_t word = turnWord.load(); Shows(word, *watched)) {
      Publish(PeerJoins() ? SideState::Activity::Watching : SideState::Activity::Awake, cpu);
      TakeLateWake(events[0], word);
      return kTurnSeen;
    }
  }
  // A wake-up we skipped for a peer that said it watches, and that has not taken the turn:
  // it may be gone, and the next one may not watch. A live watcher takes it within its
  // next polls; a wake-up set for it would be left over for its next wait, which would
  // then wake for nothing.
  if (lateEvent_ != nullptr) {
    if (!MovesOnSoon(turnWord, lateWord_)) SetEvent(lateEvent_);
    lateEvent_ = nullptr;
  }
  const DWORD result = WaitFor(events, ms);
  Publish(SideState::Activity::Awake, CurrentCpu());
  return result;
}

bool WaitPolicy::PeerJoins() const {
  return peerJoins_ != nullptr && peerJoins_->load(std::memory_order_relaxed) == 1;
}

bool WaitPolicy::PeerSharesCpu() const {
  const std::uint32_t cpu = CurrentCpu();
  return cpu != SideState::kUnknownCpu &&
         SideState::Of(peer_->load(std::memory_order_relaxed)).cpu == cpu;
}

bool WaitPolicy::PeerWatches() const {
  if (peer_ == nullptr) return false;
  // After the caller's sequentially consistent store of the turn word: the pair of the
  // watcher's store of its word and its last look.
  return SideState::Of(peer_->load()).activity == SideState::Activity::Watching;
}

BOOL WaitPolicy::HandOver(HANDLE peerEvent, std::uint32_t lateWord) {
  lateEvent_ = nullptr;
  if (!PeerWatches()) return SetEvent(peerEvent);
  if (lateWord != kUnmarkedTurn) {
    lateEvent_ = peerEvent;
    lateWord_ = lateWord;
  }
  return TRUE;
}

void WaitPolicy::AnswerHandedOver(std::uint32_t answeredWord) {
  if (handedOver_ != nullptr) handedOver_->store(answeredWord, std::memory_order_release);
}

void WaitPolicy::TakeLateWake(HANDLE ownEvent, std::uint32_t seenWord) {
  if (side_ == LinkSide::Program) {
    SettleAnswerWake(ownEvent, seenWord);
  } else {
    WaitFor(std::span(&ownEvent, 1), 0);
  }
}

void WaitPolicy::SettleAnswerWake(HANDLE ownEvent, std::uint32_t answeredWord) {
  if (handedOver_ == nullptr) return;
  // A live host has decided long before, almost always (the clock is read only when it
  // has not); a killed one never does.
  std::int64_t deadlineNs = 0;
  bool hostShares = false;
  for (int poll = 0; handedOver_->load(std::memory_order_acquire) != answeredWord; ++poll) {
    if (poll % kPollsPerLook == 0) {
      const std::int64_t nowNs = NowNs();
      if (deadlineNs == 0) deadlineNs = nowNs + std::int64_t{kAnswerWakeGraceMs} * 1'000'000;
      if (nowNs >= deadlineNs) break;
      hostShares = PeerSharesCpu();
    }
    // A host on this CPU, woken by its own wake-up of us, decides only once we give the
    // CPU up: spun for, it would wait out our time slice.
    if (hostShares) {
      std::this_thread::yield();
    } else {
      CpuRelax();
    }
  }
  WaitFor(std::span(&ownEvent, 1), 0);
}

void WaitPolicy::SettleWokenAnswer(HANDLE ownEvent, std::uint32_t answeredWord,
                                   std::uint32_t previousAnsweredWord) {
  if (handedOver_ == nullptr || !PeerJoins()) return;
  // A host that writes the hand-over word has written the answer before's by now, at
  // least. One that does not (a host that says nothing, after a killed one that left its
  // byte saying it joins) is not waited for.
  const std::uint32_t handed = handedOver_->load(std::memory_order_acquire);
  if (handed != answeredWord && handed != previousAnsweredWord) return;
  SettleAnswerWake(ownEvent, answeredWord);
}

// 0: sleep at once.
std::int64_t WaitPolicy::SpinBound(const SideState& peer, std::uint32_t cpu) {
  const bool sharesCpu = peer.cpu == cpu && cpu != SideState::kUnknownCpu;
  switch (peer.activity) {
    case SideState::Activity::Silent: return kSilentPeerSpinNs;
    case SideState::Activity::Asleep:
      // Woken by the turn just handed to it, it needs this CPU, or another one.
      return sharesCpu ? 0 : kWakeUpNs;
    case SideState::Activity::Watching:  // SpinView makes it Awake
    case SideState::Activity::Awake: {
      if (sharesCpu) return 0;
      const std::int64_t answerNs = static_cast<std::int64_t>(peer.answerUs) * 1000;
      if (answerNs > kLongestSpinNs) return 0;
      return std::clamp(2 * answerNs, kShortestSpinNs, kLongestSpinNs);
    }
  }
  return 0;
}

DWORD WaitPolicy::Spin(std::span<const HANDLE> events, std::uint32_t cpu,
                       const std::atomic<std::uint32_t>& turnWord, const TurnState* watched) {
  SideState peer = SpinView(peer_->load(std::memory_order_relaxed));
  bool peerWasAwake = peer.activity == SideState::Activity::Awake;
  if (SpinBound(peer, cpu) == 0) return WAIT_TIMEOUT;
  // A load of the word is cheaper than a try at the events, and it moves (to taken, to
  // answered, to the next request) before the wake-up is set. A peer that says nothing
  // may not mark its turns, nor may a program after an unmarked or closed word: for them
  // the events are tried on every round, as a plain spin does.
  const std::uint32_t turnAtStart = turnWord.load(std::memory_order_relaxed);
  bool turnMoved = peer.activity == SideState::Activity::Silent || turnAtStart == kUnmarkedTurn ||
                   turnAtStart == kClosedTurn;
  std::int64_t startNs = 0;
  for (;;) {
    for (int poll = 0; poll < kPollsPerLook; ++poll) {
      // Acquire: a turn seen here comes with the record its peer filled.
      const std::uint32_t word = turnWord.load(std::memory_order_acquire);
      // With a peer that joins, the word alone: its hand-over skips our event.
      if (watched != nullptr) {
        if (Shows(word, *watched)) return kTurnSeen;
      } else {
        turnMoved = turnMoved || word != turnAtStart;
      }
      if (turnMoved) {
        const DWORD result = WaitFor(events, 0);
        if (result != WAIT_TIMEOUT) return result;
      }
      CpuRelax();
    }
    // Now and then the events all the same: a stop, or a peer that does not mark.
    if (const DWORD result = WaitFor(events, 0); result != WAIT_TIMEOUT) return result;
    // The first look starts the clock: an answer within the first polls reads none.
    const std::int64_t nowNs = NowNs();
    if (startNs == 0) startNs = nowNs;
    peer = SpinView(peer_->load(std::memory_order_relaxed));
    // A peer that went to sleep while we wait for it is slept on.
    if (peerWasAwake && peer.activity == SideState::Activity::Asleep) return WAIT_TIMEOUT;
    peerWasAwake = peerWasAwake || peer.activity == SideState::Activity::Awake;
    if (nowNs - startNs >= SpinBound(peer, cpu)) return WAIT_TIMEOUT;
  }
}

SharedCpuChoice WaitPolicy::OnSharedCpu(const SideState& peer, std::uint32_t cpu,
                                        bool mayMoveAway) {
  if (peer.activity == SideState::Activity::Silent || cpu == SideState::kUnknownCpu ||
      peer.cpu != cpu) {
    return SharedCpuChoice::NotShared;
  }
  // Awake, the peer wants this CPU now; about to sleep, the turn just handed over wakes it
  // here, where it slept.
  return mayMoveAway ? SharedCpuChoice::MoveAway : SharedCpuChoice::SleepAtOnce;
}

std::uint32_t WaitPolicy::MoveAwayIfShared(std::uint32_t cpu) {
  const bool rested = waitsSinceMove_ >= kWaitsBetweenMoves;
  if (!rested) ++waitsSinceMove_;
  const SideState peer = SideState::Of(peer_->load(std::memory_order_relaxed));
  if (OnSharedCpu(peer, cpu, mayMoveAway_ && rested) != SharedCpuChoice::MoveAway) return cpu;
  waitsSinceMove_ = 0;
  if (!MoveOffCpu(cpu)) return cpu;
  ++placement_.partings;
  return CurrentCpu();
}

void WaitPolicy::CountPlacement() {
  const std::uint32_t own = CurrentCpu();
  const std::uint32_t peer = SideState::Of(peer_->load(std::memory_order_relaxed)).cpu;
  if (own == SideState::kUnknownCpu || peer == SideState::kUnknownCpu) return;
  if (placement_.sampledTurns != 0) {
    placement_.ownMoves += own != sampledOwnCpu_ ? 1 : 0;
    placement_.peerMoves += peer != sampledPeerCpu_ ? 1 : 0;
  }
  ++placement_.sampledTurns;
  if (own == peer) {
    ++placement_.sharedTurns;
    placement_.sharedCpu = own;
  }
  sampledOwnCpu_ = own;
  sampledPeerCpu_ = peer;
}

PlacementCounts PlacementCounts::Since(const PlacementCounts& earlier) const {
  PlacementCounts since = *this;
  since.sampledTurns -= earlier.sampledTurns;
  since.sharedTurns -= earlier.sharedTurns;
  since.ownMoves -= earlier.ownMoves;
  since.peerMoves -= earlier.peerMoves;
  since.partings -= earlier.partings;
  if (since.sharedTurns == 0) since.sharedCpu = SideState::kUnknownCpu;
  return since;
}

void WaitPolicy::Publish(SideState::Activity activity, std::uint32_t cpu) {
  const std::uint32_t word = SideState{activity, cpu, answerUs_}.Word();
  // Stored only when it changes: the word shares its cache line with the record.
  if (word == published_) return;
  published_ = word;
  own_->store(word);
}

void WaitPolicy::TurnEnded() {
  if ((turns_++ & kSampledTurnMask) == 0) {
    sampleStartNs_ = NowNs();
    CountPlacement();
  }
}

void WaitPolicy::HandedOver() {
  if (sampleStartNs_ == 0) return;
  const std::int64_t answerUs = (NowNs() - sampleStartNs_) / 1000;
  sampleStartNs_ = 0;
  answerUs_ =
      static_cast<std::uint32_t>(std::min<std::int64_t>(answerUs, SideState::kLongestAnswerUs));
}

}  // namespace portlink
