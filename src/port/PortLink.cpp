#include "PortLink.h"

#include <algorithm>
#include <utility>

#include "Exception.h"
#include "WaitSpin.h"

namespace portlink {

namespace {

std::uint8_t PortIndexOf(std::uint16_t address) {
  return static_cast<std::uint8_t>(address - kDataPort);
}

void CheckPortIndex(const PortExchange& record) {
  if (record.PortIndex > 2) throw Exception("Unknown port address :(((", ERROR_INVALID_PARAMETER);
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
  mayDiscardOneAnswer_ = other.mayDiscardOneAnswer_;
  turnUnsettled_ = other.turnUnsettled_;
  hostSeenClaimed_ = other.hostSeenClaimed_;
  hostMissingMs_ = other.hostMissingMs_;
  answerTimeoutMs_ = other.answerTimeoutMs_;
  turnObserver_ = std::exchange(other.turnObserver_, nullptr);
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
  // A host that has just left the CPU it shared with us answers from another one: our
  // waits then spin for its answers on our CPU, instead of sleeping and being woken beside it.
  SetEventSpinsAfterPeerMoves(objects_->programEvent.Handle(), objects_->hostEvent.Handle());
  SettlePredecessorsTurn();
  return true;
}

void PortLink::Close() {
  if (turnWord_ != nullptr) ReleaseTurn();
  view_ = nullptr;
  turnWord_ = nullptr;
  objects_.reset();
  const bool wasOpen = claim_.IsValid();
  claim_ = THandledObject();
  // A host's claim that a killed host left to nobody goes with the link.
  if (wasOpen) static_cast<void>(IsRoleClaimed(prefix_, LinkRole::Host));
  mayDiscardOneAnswer_ = false;
  turnUnsettled_ = false;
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

std::uint8_t PortLink::Read(std::uint16_t address, std::uint8_t mark) {
  Record().ReadValue = mark;
  return Read(address);
}

bool PortLink::AnswerArrivesUnasked(DWORD waitMs) {
  Record();
  return WaitForSingleObject(objects_->programEvent.Handle(), waitMs) == WAIT_OBJECT_0;
}

PortExchange& PortLink::Record() {
  if (view_ == nullptr) [[unlikely]] {
    throw Exception("The port link is not open: no access before a successful InitPort",
                    ERROR_INVALID_HANDLE);
  }
  // A host may still serve the access that timed out: it is withdrawn or waited out, and
  // its late answer is not taken for the next one's.
  if (turnUnsettled_) [[unlikely]] {
    turnUnsettled_ = false;
    SettlePredecessorsTurn();
  }
  return *view_;
}

void PortLink::TakeTurn(PortExchange& record) {
  record.Span = kSpan;
  turn_ = turn_.Next();
  // After the record: a host that sees the turn sees the record filled.
  turnWord_->store(turn_.Word(), std::memory_order_release);
  if (!SetEvent(objects_->hostEvent.Handle())) {
    throw Exception(FailedCall{"Waking the port host failed"});
  }
  if (turnObserver_ != nullptr) turnObserver_->TurnHandedOver();
  // The wait goes in slices: between them, a host that stopped is noticed.
  for (DWORD waited = 0;;) {
    const DWORD slice = std::min(kHostCheckIntervalMs, answerTimeoutMs_ - waited);
    switch (WaitForSingleObject(objects_->programEvent.Handle(), slice)) {
      case WAIT_OBJECT_0:
        if (mayDiscardOneAnswer_) [[unlikely]] {
          mayDiscardOneAnswer_ = false;
          if (!IsOurAnswer()) break;  // the predecessor's: ours is still to come
        }
        hostMissingMs_ = 0;
        return;
      case WAIT_TIMEOUT:
        waited += slice;
        if (waited >= answerTimeoutMs_) {
          turnUnsettled_ = true;
          throw Exception(
              "The port host did not answer within " + std::to_string(answerTimeoutMs_) + " ms",
              WAIT_TIMEOUT);
        }
        if (HostIsGone(Turn::Of(turnWord_->load()).state == TurnState::Taken)) {
          turnUnsettled_ = true;
          throw Exception("The port host stopped", ERROR_BROKEN_PIPE);
        }
        break;
      default: throw Exception(FailedCall{"Waiting for the port host failed"});
    }
  }
}

// A host that marks its turns has said (n, Answered) for our access n before waking us.
bool PortLink::IsOurAnswer() {
  const Turn seen = Turn::Of(turnWord_->load(std::memory_order_acquire));
  return seen.number == turn_.number && seen.state == TurnState::Answered;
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

void PortLink::SettlePredecessorsTurn() {
  HANDLE hostEvent = objects_->hostEvent.Handle();
  std::uint32_t word = turnWord_->load();
  bool answerMayFollow = false;
  while (word != kUnmarkedTurn) {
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
      const Settled settled = WaitOutTakenTurn(word);
      if (settled == Settled::TurnMoved) {
        word = turnWord_->load();
        continue;
      }
      answerMayFollow = settled != Settled::AnswerTaken;
    } else {
      // Answered: its wake-up may be on its way still.
      answerMayFollow = last.state == TurnState::Answered;
    }
    break;
  }
  // An answer that the predecessor never took.
  WaitForSingleObject(objects_->programEvent.Handle(), 0);
  mayDiscardOneAnswer_ = answerMayFollow;
}

PortLink::Settled PortLink::WaitOutTakenTurn(std::uint32_t takenWord) {
  for (DWORD waited = 0; waited < answerTimeoutMs_;) {
    const DWORD slice = std::min(kHostCheckIntervalMs, answerTimeoutMs_ - waited);
    switch (WaitForSingleObject(objects_->programEvent.Handle(), slice)) {
      case WAIT_OBJECT_0: return Settled::AnswerTaken;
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
      default: return Settled::GaveUp;
    }
  }
  return Settled::GaveUp;
}

// On close: an access of ours not taken is withdrawn; a word with nothing outstanding goes
// back to unmarked, so that a program after us that does not mark is served all the same.
void PortLink::ReleaseTurn() {
  std::uint32_t word = turnWord_->load();
  if (word == kUnmarkedTurn) return;
  const Turn last = Turn::Of(word);
  if (last.state == TurnState::Requested) {
    if (!turnWord_->compare_exchange_strong(word, last.With(TurnState::Withdrawn).Word())) return;
    if (objects_ && WaitForSingleObject(objects_->hostEvent.Handle(), 0) != WAIT_OBJECT_0) return;
    word = last.With(TurnState::Withdrawn).Word();
  }
  if (last.state != TurnState::Taken) turnWord_->compare_exchange_strong(word, kUnmarkedTurn);
}

}  // namespace portlink
