#include "PortHost.h"

#include <chrono>

#include "Exception.h"
#include "ObjectHolder.h"

namespace portlink {

PortHost::PortHost(const std::string& prefix, HostWaits waits)
    : claim_(ClaimRole(prefix, LinkRole::Host)),
      prefix_(prefix),
      objects_(CreatePortObjects(prefix)) {
  if (!objects_.HasEvents()) {
    const DWORD error = objects_.eventError;
    throw Exception(WithErrorCode("Could not open or create the events of " + prefix, error) +
                        HolderNote(PortObjectName(prefix, kProgramEventSuffix), error) +
                        HolderNote(PortObjectName(prefix, kHostEventSuffix), error),
                    error);
  }
  stopEvent_ = THandledObject(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!stopEvent_.IsValid()) throw Exception(FailedCall{"Making the host's stop event failed"});
  programGone_ = THandledObject(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  if (!programGone_.IsValid())
    throw Exception(FailedCall{"Making the host's program watch failed"});
  // A host whose waits only sleep says nothing of itself, as one written from the events'
  // protocol alone.
  waitPolicy_.Attach(objects_.region.FileView(), LinkSide::Host, waits != HostWaits::Sleep);
  // Also lets go of a claim that a killed program left to nobody.
  static_cast<void>(IsRoleClaimed(prefix, LinkRole::Program));
  // A turn left taken was a killed host's (one that stops hands its turn back before its
  // claim goes): this host serves it. Its predecessor may have served it too.
  // A turn requested may have had its wake-up taken by a killed host. Either way the
  // first wait looks at the word before it sleeps: a wake-up of this host's own, set after
  // the program has closed, would be left over for the next request of a program that
  // does not mark, and serve it twice.
  std::uint32_t seen = TurnWord().load();
  // A closed word is taken as it stands: a program that does not mark may have written
  // its request already.
  linkClosedAfterProgram_ = seen == kClosedTurn;
  // Its first look tells the first wait of a program gone before this host came.
  programWatch_ =
      ObjectReleaseWatch(PortObjectName(prefix, kProgramClaimSuffix), programGone_.Handle());
  const Turn left = Turn::Of(seen);
  if (left.number == 0) return;
  lookFirst_ = left.state == TurnState::Requested ||
               (left.state == TurnState::Taken &&
                TurnWord().compare_exchange_strong(seen, left.With(TurnState::Requested).Word()));
}

PortHost::~PortHost() {
  if (answerDue_) {
    // Back to requested, and the wake-up given back: the next host serves it.
    std::uint32_t taken = takenTurn_;
    if (taken != kUnmarkedTurn) {
      TurnWord().compare_exchange_strong(taken, Turn::Of(taken).With(TurnState::Requested).Word());
    }
    SetEvent(objects_.hostEvent.Handle());
  }
  waitPolicy_.Detach();
  // A program's claim that a killed program left to nobody goes with the link.
  static_cast<void>(IsRoleClaimed(prefix_, LinkRole::Program));
}

void PortHost::Serve(const AccessHandler& handler) {
  while (ServeOne(handler)) {}
}

bool PortHost::ServeOne(const AccessHandler& handler) {
  PortAccess access{};
  if (WaitForAccess(INFINITE, access) != NextAccess::Arrived) return false;
  Answer(handler(access));
  return true;
}

NextAccess PortHost::WaitForAccess(DWORD timeoutMs, PortAccess& access) {
  if (stopRequested_.load(std::memory_order_relaxed)) return NextAccess::Stopped;
  if (answerDue_)
    throw Exception("The access waiting for its answer was not answered", ERROR_INVALID_STATE);
  // The access first, then the stop, then the program watch.
  const HANDLE waits[] = {objects_.hostEvent.Handle(), stopEvent_.Handle(), programGone_.Handle()};
  // Read only for a finite time-out, and so never on port-host's serving path.
  const auto start = timeoutMs == INFINITE ? std::chrono::steady_clock::time_point{}
                                           : std::chrono::steady_clock::now();
  for (DWORD wait = timeoutMs;;) {
    if (lookFirst_) {
      lookFirst_ = false;
      if (TakeTurn() == Wake::Access) return Arrived(access);
    }
    // The access comes first: one already there is served before the stop is seen.
    switch (waitPolicy_.Wait(waits, wait, TurnWord(), TurnState::Requested)) {
      case WaitPolicy::kTurnSeen:
      case WAIT_OBJECT_0:
        if (TakeTurn() == Wake::Access) return Arrived(access);
        break;
      case WAIT_OBJECT_0 + 1: return NextAccess::Stopped;
      case WAIT_OBJECT_0 + 2: CloseAfterProgram(); break;
      case WAIT_TIMEOUT: return NextAccess::TimedOut;
      default: throw Exception(FailedCall{"Waiting for the program failed"});
    }
    // A wake-up with no access behind it: the rest of the time-out is still ours.
    if (timeoutMs != INFINITE) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      if (spent.count() >= timeoutMs) return NextAccess::TimedOut;
      wait = timeoutMs - static_cast<DWORD>(spent.count());
    }
  }
}

NextAccess PortHost::Arrived(PortAccess& access) {
  const PortExchange& record = Record();
  access = PortAccess{record.Direction == kDirectionWrite, record.PortIndex, record.WriteValue,
                      record.Span};
  answerDue_ = true;
  return NextAccess::Arrived;
}

// Woken: whether there is an access to serve. For a program that marks its turns the
// word decides, and taking it is what makes the access ours.
PortHost::Wake PortHost::TakeTurn() {
  linkClosedAfterProgram_ = false;
  std::atomic<std::uint32_t>& word = TurnWord();
  std::uint32_t seen = word.load(std::memory_order_acquire);
  if (seen == kUnmarkedTurn) {
    takenTurn_ = kUnmarkedTurn;
    return Wake::Access;
  }
  if (seen == kClosedTurn) {
    // The last program closed: a request of a program that does not mark has written
    // over the record's closed mark; a wake-up left over finds the mark still there.
    // Failed: a program that marks opened meanwhile.
    if (Record().PortIndex == kClosedPortIndex ||
        !word.compare_exchange_strong(seen, kUnmarkedTurn, std::memory_order_acq_rel)) {
      return Wake::Skip;
    }
    takenTurn_ = kUnmarkedTurn;
    return Wake::Access;
  }
  const Turn turn = Turn::Of(seen);
  if (turn.state == TurnState::Requested) {
    // Failed: withdrawn meanwhile, perhaps followed by the next turn, whose own wake-up
    // is still to come. Taking that one on this wake-up would leave its wake-up over.
    if (!word.compare_exchange_strong(seen, turn.With(TurnState::Taken).Word(),
                                      std::memory_order_acq_rel)) {
      return Wake::Skip;
    }
    takenTurn_ = turn.With(TurnState::Taken).Word();
    return Wake::Access;
  }
  // A wake-up for an access already served or withdrawn, or left over. With no program
  // claiming the link, the one that marked is gone, and the link is closed after it as
  // its watch would. This wake-up may be one left over, and serving it would serve the
  // record's last access again.
  if (!IsRoleClaimed(prefix_, LinkRole::Program)) CloseAfterProgram();
  return Wake::Skip;
}

// The program that marked its turns is gone (its claim went, or it was gone before this
// host came): the link goes back to what a program closing in order leaves, the record's
// closed mark, the closed word and neither event signalled, so that the next program,
// marked or not, is served from its first access. The program's role is held meanwhile,
// so that no program opens in the middle; one that holds it settles the rest itself.
void PortHost::CloseAfterProgram() {
  std::atomic<std::uint32_t>& word = TurnWord();
  std::uint32_t seen = word.load();
  // Nothing marked, or a turn a killed host left taken (the constructor's to serve).
  if (seen == kUnmarkedTurn || Turn::Of(seen).state == TurnState::Taken) return;
  // Looked at already: the watch tells also of this host's own hold going.
  if (seen == kClosedTurn && linkClosedAfterProgram_) return;
  const THandledObject programRole = TryClaimRole(prefix_, LinkRole::Program);
  if (!programRole.IsValid()) return;
  // The mark first: a wake-up left over finds the record marked.
  Record().PortIndex = kClosedPortIndex;
  if (!word.compare_exchange_strong(seen, kClosedTurn)) return;
  WaitForSingleObject(objects_.hostEvent.Handle(), 0);
  // An answer's wake-up that the program did not live to take.
  WaitForSingleObject(objects_.programEvent.Handle(), 0);
  linkClosedAfterProgram_ = true;
}

void PortHost::Answer(std::uint8_t readValue) {
  if (!answerDue_) throw Exception("No access is waiting for an answer", ERROR_INVALID_STATE);
  PortExchange& record = Record();
  if (record.Direction != kDirectionWrite) record.ReadValue = readValue;
  answerDue_ = false;
  if (takenTurn_ != kUnmarkedTurn) {
    // Before the wake-up: the program that wakes sees which access the answer is for.
    // Only from taken: a turn given up (by a program that found this host gone) is
    // nobody's to answer, and its wake-up would be taken for a later access's.
    std::uint32_t taken = takenTurn_;
    const std::uint32_t answered = Turn::Of(takenTurn_).With(TurnState::Answered).Word();
    // Sequentially consistent: the hand-over reads the program's word after it.
    if (!TurnWord().compare_exchange_strong(taken, answered)) return;
    if (answerObserver_ != nullptr) answerObserver_->AnswerMarked();
    HandOverAnswer(answered);
    return;
  }
  if (!SetEvent(objects_.programEvent.Handle())) {
    throw Exception(FailedCall{"Answering the program failed"});
  }
}

// A program that watches the word goes on without the wake-up: it is set only for one that
// may sleep. Either way, the program then knows that no wake-up of this answer is to come.
void PortHost::HandOverAnswer(std::uint32_t answered) {
  const BOOL set = waitPolicy_.HandOver(objects_.programEvent.Handle(), kUnmarkedTurn);
  waitPolicy_.AnswerHandedOver(answered);
  if (!set) throw Exception(FailedCall{"Answering the program failed"});
}

void PortHost::RequestStop() noexcept {
  stopRequested_.store(true, std::memory_order_relaxed);
  SetEvent(stopEvent_.Handle());
}

PortExchange& PortHost::Record() const {
  return *static_cast<PortExchange*>(objects_.region.FileView());
}

std::atomic<std::uint32_t>& PortHost::TurnWord() const {
  return TurnWordOf(objects_.region.FileView());
}

}  // namespace portlink
