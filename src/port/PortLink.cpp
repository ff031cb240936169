#include "PortLink.h"

#include <algorithm>
#include <utility>

#include "Exception.h"

namespace portlink {

namespace {

std::uint8_t PortIndexOf(std::uint16_t address) { return PortRegister::OfAddress(address).Index(); }

void CheckPortIndex(const PortExchange& record) {
  if (!PortRegister(record.PortIndex).IsServed())
    throw Exception("Unknown port address :(((", ERROR_INVALID_PARAMETER);
}

}  // namespace

PortLink::PortLink(PortLink&& other) noexcept { *this = std::move(other); }

PortLink& PortLink::operator=(PortLink&& other) noexcept {
  if (this == &other) return *this;
  Close();
  claim_ = std::move(other.claim_);
  prefix_ = std::move(other.prefix_);
  objects_ = std::move(other.objects_);
  other.objects_.reset();
  // The views belong to the objects, which moved: the other link holds none now.
  view_ = std::exchange(other.view_, nullptr);
  turnWord_ = std::exchange(other.turnWord_, nullptr);
  turn_ = other.turn_;
  wakeMayBeStale_ = other.wakeMayBeStale_;
  hostMarks_ = other.hostMarks_;
  turnUnsettled_ = other.turnUnsettled_;
  answerWakeMayCome_ = other.answerWakeMayCome_;
  earlierWakesTaken_ = other.earlierWakesTaken_;
  hostSeenClaimed_ = other.hostSeenClaimed_;
  hostMissingMs_ = other.hostMissingMs_;
  answerTimeoutMs_ = other.answerTimeoutMs_;
  turnObserver_ = std::exchange(other.turnObserver_, nullptr);
  waitPolicy_ = std::exchange(other.waitPolicy_, WaitPolicy());
  span_ = other.span_;
  waitObserver_ = std::exchange(other.waitObserver_, nullptr);
  stopRequested_.store(other.stopRequested_.load());
  return *this;
}

PortLink::~PortLink() { Close(); }

bool PortLink::Open(const std::string& prefix, DWORD answerTimeoutMs) {
  Close();
  // First, so that a second program is refused before it could take the first one's
  // answers.
  claim_ = ClaimRole(prefix, LinkRole::Program);
  prefix_ = prefix;
  answerTimeoutMs_ = answerTimeoutMs;
  objects_ = CreatePortObjects(prefix);
  if (!objects_->HasEvents()) return false;
  view_ = static_cast<PortExchange*>(objects_->region.FileView());
  turnWord_ = &TurnWordOf(view_);
  // Also lets go of a claim that a killed host left to nobody.
  hostSeenClaimed_ = IsRoleClaimed(prefix_, LinkRole::Host);
  hostMissingMs_ = 0;
  waitPolicy_.Attach(view_, LinkSide::Program, true);
  // A predecessor's access still served is settled before our first access.
  turnUnsettled_ = !SettlePredecessorsTurn();
  return true;
}

void PortLink::Close() {
  if (turnWord_ != nullptr) ReleaseTurn();
  waitPolicy_.Detach();
  view_ = nullptr;
  turnWord_ = nullptr;
  objects_.reset();
  const bool wasOpen = claim_.IsValid();
  claim_ = THandledObject();
  // A host's claim that a killed host left to nobody goes with the link.
  if (wasOpen) static_cast<void>(IsRoleClaimed(prefix_, LinkRole::Host));
  wakeMayBeStale_ = false;
  hostMarks_ = false;
  turnUnsettled_ = false;
  answerWakeMayCome_ = false;
  earlierWakesTaken_ = false;
}

void PortLink::Write(std::uint16_t address, std::uint8_t value) {
  PortExchange& record = Record();
  record.Direction = kDirectionWrite;
  record.WriteValue = value;
  record.PortIndex = PortIndexOf(address);
  CheckPortIndex(record);
  TakeTurn(record);
}

std::uint8_t PortLink::Read(std::uint16_t address) {
  PortExchange& record = Record();
  record.Direction = kDirectionRead;
  record.PortIndex = PortIndexOf(address);
  CheckPortIndex(record);
  TakeTurn(record);
  return record.ReadValue;
}

PortExchange& PortLink::Record() {
  if (view_ == nullptr) [[unlikely]] {
    throw Exception("The port link is not open: no access before a successful InitPort",
                    ERROR_INVALID_HANDLE);
  }
  // A host may still serve the access that timed out: it is withdrawn or waited out, and
  // its late answer is not taken for the next one's.
  if (turnUnsettled_) [[unlikely]] {
    // Until its host has answered it or is gone, no other access is made.
    if (!SettlePredecessorsTurn()) {
      throw Exception("The port host is still serving an access that timed out", WAIT_TIMEOUT);
    }
    turnUnsettled_ = false;
  }
  return *view_;
}

void PortLink::TakeTurn(PortExchange& record) {
  record.Span = span_;
  if (turnObserver_ != nullptr) turnObserver_->TurnBegins();
  const Turn previous = turn_;
  // Until this access ends with its own wake-up taken.
  const bool earlierWakesTaken = std::exchange(earlierWakesTaken_, false) && !wakeMayBeStale_;
  turn_ = turn_.Next();
  // After the record: a host that sees the turn sees the record filled. Sequentially
  // consistent: the hand-over reads the host's word after it.
  turnWord_->store(turn_.Word());
  // A host that watches the word goes on without the wake-up: it is set only for one
  // that may sleep (and, should the host not take the turn, before we sleep).
  if (!waitPolicy_.HandOver(objects_->hostEvent.Handle(), turn_.Word())) {
    throw Exception(FailedCall{"Waking the port host failed"});
  }
  if (turnObserver_ != nullptr) turnObserver_->TurnHandedOver();
  // The wait goes in slices: between them, a host that stopped is noticed.
  for (DWORD waited = 0;;) {
    const DWORD slice = std::min(kHostCheckIntervalMs, answerTimeoutMs_ - waited);
    const DWORD woken =
        waitPolicy_.Wait(objects_->programEvent.Handle(), slice, *turnWord_, TurnState::Answered);
    switch (woken) {
      case WaitPolicy::kTurnSeen:
      case WAIT_OBJECT_0:
        // A wake-up an earlier turn left: ours is still to come.
        if (!IsOurAnswer()) [[unlikely]]
          break;
        // Seen on the word: its wake-up may still come, or have been skipped.
        answerWakeMayCome_ = woken == WaitPolicy::kTurnSeen;
        // Woken: the wake-up taken may have been an earlier answer's, set late by a host
        // that looked at our word once we slept for this one. Ours then comes yet, and is
        // taken now rather than left over after the access. A host sets at most one
        // wake-up per answer: after an access that took its own, with none before it
        // left, the one taken is this answer's.
        if (woken == WAIT_OBJECT_0) {
          if (!earlierWakesTaken) {
            waitPolicy_.SettleWokenAnswer(objects_->programEvent.Handle(),
                                          turn_.With(TurnState::Answered).Word(),
                                          previous.With(TurnState::Answered).Word());
          }
          earlierWakesTaken_ = true;
        }
        hostMissingMs_ = 0;
        return;
      case WAIT_TIMEOUT: {
        waited += slice;
        const Turn seen = Turn::Of(turnWord_->load());
        if (seen.number == turn_.number && seen.state == TurnState::Answered) {
          // Answered, and its wake-up not come yet: taken, so that it is not left to the
          // next program; a host that died between the two sends none. The answer is in
          // the record all the same.
          if (WaitForSingleObject(objects_->programEvent.Handle(), kAnswerWakeGraceMs) !=
              WAIT_OBJECT_0) {
            wakeMayBeStale_ = true;
          }
          hostMissingMs_ = 0;
          return;
        }
        if (waitObserver_ != nullptr) TellWaitObserver(waited);
        if (stopRequested_.load(std::memory_order_relaxed)) {
          turnUnsettled_ = true;
          throw Exception("The access was given up: a stop was requested", ERROR_CANCELLED);
        }
        if (waited >= answerTimeoutMs_) {
          turnUnsettled_ = true;
          throw Exception(
              "The port host did not answer within " + std::to_string(answerTimeoutMs_) + " ms",
              WAIT_TIMEOUT);
        }
        if (HostIsGone(seen.state == TurnState::Taken)) {
          turnUnsettled_ = true;
          throw Exception("The port host stopped", ERROR_BROKEN_PIPE);
        }
        break;
      }
      default: throw Exception(FailedCall{"Waiting for the port host failed"});
    }
  }
}

void PortLink::TellWaitObserver(DWORD waitedMs) {
  const bool taken = Turn::Of(turnWord_->load()).state == TurnState::Taken;
  waitObserver_->StillWaiting({waitedMs, hostSeenClaimed_, taken});
}

// A host that marks its turns has said (n, Answered) for our access n before waking us;
// one that does not leaves (n, Requested), which is then its answer: unless the host has
// been seen marking, or a wake-up of an earlier turn may be left over. (n, Taken) is a
// host still at work on it.
bool PortLink::IsOurAnswer() {
  const Turn seen = Turn::Of(turnWord_->load(std::memory_order_acquire));
  if (seen.number != turn_.number) [[unlikely]]
    return false;
  if (seen.state == TurnState::Answered) [[likely]] {
    if (!hostMarks_) [[unlikely]]
      hostMarks_ = true;
    return true;
  }
  return seen.state == TurnState::Requested && !wakeMayBeStale_ && !hostMarks_;
}

bool PortLink::HostIsGone(bool accessTaken) {
  if (IsRoleClaimed(prefix_, LinkRole::Host)) {
    hostSeenClaimed_ = true;
    hostMissingMs_ = 0;
    return false;
  }
  // A host that took the access marks its turns, and every such host claims its role.
  if (!hostSeenClaimed_ && !accessTaken) return false;
  hostMissingMs_ += kHostCheckIntervalMs;
  return hostMissingMs_ >= kHostGoneAfterMs;
}

bool PortLink::SettlePredecessorsTurn() {
  HANDLE hostEvent = objects_->hostEvent.Handle();
  std::uint32_t word = turnWord_->load();
  while (word != kUnmarkedTurn) {
    if (word == kClosedTurn) {
      // Taken before the record is written, so that a host woken meanwhile does not
      // serve it as a request of a program that does not mark. The program that closed
      // left no wake-up of its own.
      if (!turnWord_->compare_exchange_strong(word, kOpenedTurn)) continue;
      turn_ = Turn::Of(kOpenedTurn);
      break;
    }
    if (word == kOpenedTurn) {
      // Opened by a program that was killed then: its wake-ups may be left.
      turn_ = Turn::Of(kOpenedTurn);
      wakeMayBeStale_ = true;
      return true;
    }
    const Turn last = Turn::Of(word);
    turn_ = last;
    if (last.state == TurnState::Requested) {
      // Not taken yet: withdrawn, so the host skips its wake-up, which goes too if it
      // is still there.
      if (!turnWord_->compare_exchange_strong(word, last.With(TurnState::Withdrawn).Word())) {
        continue;
      }
      WaitForSingleObject(hostEvent, 0);
    } else if (last.state == TurnState::Taken) {
      // The host still serves it: the turn stays its until it answers or is gone.
      const Settled settled = WaitOutTakenTurn(word);
      if (settled == Settled::TurnMoved) {
        word = turnWord_->load();
        continue;
      }
      if (settled == Settled::StillTaken) return false;
    } else if (last.state == TurnState::Answered) {
      // Its wake-up may be pending, on its way, or taken already, and one left over by
      // a turn before it may come too: from here on only a marked answer is ours.
      wakeMayBeStale_ = true;
      return true;
    }
    break;
  }
  // An answer that the predecessor never took, of a host that does not mark its turns.
  WaitForSingleObject(objects_->programEvent.Handle(), 0);
  return true;
}

PortLink::Settled PortLink::WaitOutTakenTurn(std::uint32_t takenWord) {
  const std::uint32_t answeredWord = Turn::Of(takenWord).With(TurnState::Answered).Word();
  for (DWORD waited = 0; waited < answerTimeoutMs_;) {
    const DWORD slice = std::min(kHostCheckIntervalMs, answerTimeoutMs_ - waited);
    switch (WaitForSingleObject(objects_->programEvent.Handle(), slice)) {
      case WAIT_OBJECT_0:
        if (turnWord_->load() == answeredWord) {
          // This wake-up may be one an earlier turn left, and this answer's then left
          // in its place.
          wakeMayBeStale_ = true;
          return Settled::Answered;
        }
        break;  // a wake-up an earlier turn left
      case WAIT_TIMEOUT:
        waited += slice;
        // Answered meanwhile (its wake-up may still be on its way), or handed on by a
        // host that stopped.
        if (turnWord_->load() != takenWord) return Settled::TurnMoved;
        if (HostIsGone(true)) {
          // Its host died with it: nobody will answer it.
          std::uint32_t expected = takenWord;
          if (turnWord_->compare_exchange_strong(
                  expected, Turn::Of(takenWord).With(TurnState::Withdrawn).Word())) {
            return Settled::GaveUp;
          }
          return Settled::TurnMoved;
        }
        break;
      default: return Settled::StillTaken;
    }
  }
  return Settled::StillTaken;
}

// On close: an access of ours not taken is withdrawn. With a host that marks and no access
// in flight, the record gets the closed mark and the word kClosedTurn, so that a program
// that does not mark is served from its first request on. A turn still taken keeps its
// number: the next program goes on counting from it, so that no answer to one of our
// turns can pass for one of its.
void PortLink::ReleaseTurn() {
  // A wake-up of our last answer, if its host sets one, is not left to the next program.
  if (answerWakeMayCome_) {
    waitPolicy_.SettleAnswerWake(objects_->programEvent.Handle(),
                                 turn_.With(TurnState::Answered).Word());
  }
  std::uint32_t word = turnWord_->load();
  if (word == kUnmarkedTurn) return;
  Turn last = Turn::Of(word);
  if (last.number != 0 && last.state == TurnState::Requested) {
    const std::uint32_t withdrawn = last.With(TurnState::Withdrawn).Word();
    if (!turnWord_->compare_exchange_strong(word, withdrawn)) return;  // taken meanwhile
    WaitForSingleObject(objects_->hostEvent.Handle(), 0);
    word = withdrawn;
    last = Turn::Of(word);
  }
  if (last.number != 0 && last.state == TurnState::Taken) return;
  if (last.number == 0 || hostMarks_ || last.state == TurnState::Answered) {
    // Nothing in flight. A wake-up of ours may still come when our wake-ups may have been
    // taken one behind: taken before the word is closed, so that a program killed
    // meanwhile leaves a word that says so.
    if (wakeMayBeStale_ || turnUnsettled_) {
      WaitForSingleObject(objects_->programEvent.Handle(), kAnswerWakeGraceMs);
    }
    // The mark first: a host that sees the closed word sees the record marked.
    view_->PortIndex = kClosedPortIndex;
    if (!turnWord_->compare_exchange_strong(word, kClosedTurn, std::memory_order_release)) return;
    // A wake-up still there for the host is one left over.
    WaitForSingleObject(objects_->hostEvent.Handle(), 0);
    return;
  }
  // A host not seen marking, and a wake-up that may be left over: an answered word tells
  // the next program, which then takes only marked answers (a host skips the word's
  // wake-ups).
  if (last.state == TurnState::Withdrawn && (wakeMayBeStale_ || turnUnsettled_)) {
    turnWord_->compare_exchange_strong(word, last.With(TurnState::Answered).Word());
  }
}

}  // namespace portlink
