// A named event is one EventState in its object's file, mapped by every holder.
// `signalled` is the truth and the futex word: a set stores 1 and wakes a sleeper only
// when `sleepers` says there may be one; a wait of an auto-reset event takes the signal
// by turning 1 into 0, and sleeps on the word while it is 0. A wake-up alone proves
// nothing: the waiter always goes back to the word. Because the set stores before it
// reads `sleepers` and a waiter counts itself before it reads the word (all sequentially
// consistent), either the setter sees the sleeper or the sleeper sees the signal.
// The wait has Windows semantics and no policy: it takes the signal or sleeps on the
// word. Whether a caller spins first is the caller's (the port link's WaitPolicy).
// A wait on several events counts itself a sleeper of each and sleeps on all their
// words at once (futex_waitv); an unnamed event is the same state in private memory,
// whose futex calls are private too.
#include <sys/mman.h>
#include <time.h>

#include <array>
#include <climits>
#include <cstring>
#include <span>

#include "Futex.h"
#include "KernelObject.h"
#include "LastError.h"

namespace portlink {

namespace {

struct EventObject final : KernelObject {
  static constexpr ObjectKind kKind = ObjectKind::Event;

  EventObject(NamedObjectFile objectFile, void* objectBytes, bool manual, futex::Reach wordReach)
      : KernelObject(kKind, std::move(objectFile)),
        bytes(objectBytes),
        state(reinterpret_cast<EventState*>(static_cast<std::byte*>(objectBytes) + kHeaderSize)),
        manualReset(manual),
        reach(wordReach) {}
  ~EventObject() override { munmap(bytes, kMappedBytes); }

  static constexpr std::size_t kMappedBytes = kHeaderSize + sizeof(EventState);
  void* const bytes;
  EventState* const state;
  const bool manualReset;
  // An unnamed event's word lies in this process's private memory.
  const futex::Reach reach;
};

bool TakeSignal(EventObject& event) {
  if (event.manualReset) return event.state->signalled.load() == 1;
  std::uint32_t expected = 1;
  return event.state->signalled.compare_exchange_strong(expected, 0);
}

// The first of `events` whose signal could be taken, as Windows reports the lowest index
// among those signalled; -1 when none.
int TakeFirstSignal(std::span<EventObject* const> events) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (TakeSignal(*events[i])) return static_cast<int>(i);
  }
  return -1;
}

// A word that is neither 0 nor 1 no set or take of the layer writes: the object's
// state is damaged (a peer wrote it, or the file under a live holder). A sleep on it
// would return at once, every time, so the wait fails instead.
bool AnyDamaged(std::span<EventObject* const> events) {
  for (EventObject* event : events) {
    if (event->state->signalled.load(std::memory_order_relaxed) > 1) return true;
  }
  return false;
}

// The monotonic clock in nanoseconds, as the futex deadline is read.
std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A MonotonicNs time as the futex deadline is read: on the same clock.
timespec DeadlineAt(std::int64_t deadlineNs) {
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000);
  return deadline;
}

futex::WaitResult SleepOnWords(std::span<EventObject* const> events, const timespec* until) {
  if (events.size() == 1) {
    return futex::WaitUntil(events[0]->state->signalled, events[0]->reach, 0, until);
  }
  std::array<futex::Watched, MAXIMUM_WAIT_OBJECTS> words;
  for (std::size_t i = 0; i < events.size(); ++i)
    words[i] = {&events[i]->state->signalled, events[i]->reach};
  return futex::WaitUntilAny(std::span(words.data(), events.size()), 0, until);
}

// Takes the signal, or sleeps on the words until it can be taken or `milliseconds` pass.
DWORD WaitForEvents(std::span<EventObject* const> events, DWORD milliseconds) {
  if (const int taken = TakeFirstSignal(events); taken >= 0) {
    return WAIT_OBJECT_0 + static_cast<DWORD>(taken);
  }
  if (AnyDamaged(events)) return FailWith(ERROR_FILE_CORRUPT, WAIT_FAILED);
  if (milliseconds == 0) return WAIT_TIMEOUT;
  // The clock is read only for a sleep with a deadline, which costs far more.
  const bool forever = milliseconds == INFINITE;
  const std::int64_t deadlineNs =
      forever ? 0 : MonotonicNs() + static_cast<std::int64_t>(milliseconds) * 1'000'000;
  const timespec deadline = forever ? timespec{} : DeadlineAt(deadlineNs);
  const timespec* until = forever ? nullptr : &deadline;
  for (EventObject* event : events) event->state->sleepers.fetch_add(1);
  DWORD result = WAIT_FAILED;
  for (;;) {
    if (const int taken = TakeFirstSignal(events); taken >= 0) {
      result = WAIT_OBJECT_0 + static_cast<DWORD>(taken);
      break;
    }
    if (AnyDamaged(events)) {
      SetLastError(ERROR_FILE_CORRUPT);
      break;
    }
    futex::WaitResult woken = SleepOnWords(events, until);
    // A word that changes under the sleep again and again (a peer writing it) still
    // leaves the wait at its deadline.
    if (woken == futex::WaitResult::ValueChanged && until != nullptr &&
        MonotonicNs() >= deadlineNs) {
      woken = futex::WaitResult::TimedOut;
    }
    if (woken == futex::WaitResult::TimedOut) {
      const int taken = TakeFirstSignal(events);
      result = taken >= 0 ? WAIT_OBJECT_0 + static_cast<DWORD>(taken) : WAIT_TIMEOUT;
      break;
    }
    if (woken == futex::WaitResult::Failed) {
      SetLastError(ErrorFromErrno(errno));
      break;
    }
  }
  for (EventObject* event : events) event->state->sleepers.fetch_sub(1);
  return result;
}

// The event behind `handle`, or nullptr with the last error set as Windows sets it.
EventObject* WaitableEvent(HANDLE handle) {
  EventObject* event = ObjectOf<EventObject>(handle);
  if (event == nullptr) {
    // A live object that cannot be waited for (a mapping) is refused as Windows does.
    SetLastError(ObjectOf<KernelObject>(handle) != nullptr ? ERROR_ACCESS_DENIED
                                                           : ERROR_INVALID_HANDLE);
  }
  return event;
}

// An unnamed event lives in this process only: its state is private memory, and nobody
// else can find it.
HANDLE NewUnnamedEvent(bool manual, bool initiallySignalled) {
  // An anonymous mapping takes no file: -1 is what mmap asks for then.
  void* bytes = mmap(nullptr, EventObject::kMappedBytes, PROT_READ | PROT_WRITE,
                     // cppcheck-suppress invalidFunctionArg
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) return FailWithErrno(HANDLE{});
  auto* event = new EventObject(NamedObjectFile(), bytes, manual, futex::Reach::ThisProcess);
  event->state->signalled.store(initiallySignalled ? 1 : 0);
  HANDLE handle = AddHandle(event);
  if (handle != nullptr) SetLastError(ERROR_SUCCESS);
  return handle;
}

HANDLE OpenEvent(const char* name, const NewObject* creation) {
  OpenedObject opened;
  if (!OpenNamedObject(name, ObjectKind::Event, creation, opened)) return nullptr;
  if (opened.header.payloadSize != sizeof(EventState))
    return FailWith(ERROR_FILE_CORRUPT, HANDLE{});
  const DWORD openError = GetLastError();
  void* bytes = mmap(nullptr, EventObject::kMappedBytes, PROT_READ | PROT_WRITE, MAP_SHARED,
                     opened.file.Fd(), 0);
  if (bytes == MAP_FAILED) return FailWithErrno(HANDLE{});
  const bool manual = (opened.header.flags & kManualResetFlag) != 0;
  HANDLE event =
      AddHandle(new EventObject(std::move(opened.file), bytes, manual, futex::Reach::Shared));
  if (event != nullptr) SetLastError(openError);
  return event;
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name == nullptr) return NewUnnamedEvent(manualReset != FALSE, initialState != FALSE);
  EventState initial{};
  initial.signalled.store(initialState ? 1 : 0);
  const NewObject creation{ObjectKind::Event, manualReset ? kManualResetFlag : 0,
                           sizeof(EventState), std::as_bytes(std::span(&initial, 1))};
  return OpenEvent(name, &creation);
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) { return OpenEvent(name, nullptr); }

BOOL SetEvent(HANDLE handle) {
  EventObject* event = ObjectOf<EventObject>(handle);
  if (event == nullptr) return FailWith(ERROR_INVALID_HANDLE, FALSE);
  event->state->signalled.store(1);
  if (event->state->sleepers.load() != 0 &&
      !futex::Wake(event->state->signalled, event->reach, event->manualReset ? INT_MAX : 1)) {
    return FailWithErrno(FALSE);
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  EventObject* event = WaitableEvent(handle);
  if (event == nullptr) return WAIT_FAILED;
  return WaitForEvents(std::span(&event, 1), milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  // Waiting for all at once is left out: a stop beside the work needs only the first.
  if (handles == nullptr || count == 0 || count > MAXIMUM_WAIT_OBJECTS || waitAll) {
    return FailWith(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  }
  // Only the first `count` are set and read: left uninitialised, not cleared on every wait.
  std::array<EventObject*, MAXIMUM_WAIT_OBJECTS> events;
  for (DWORD i = 0; i < count; ++i) {
    events[i] = WaitableEvent(handles[i]);
    if (events[i] == nullptr) return WAIT_FAILED;
  }
  return WaitForEvents(std::span(events.data(), count), milliseconds);
}

}  // namespace portlink
