// A named event is one EventState in its object's file, mapped by every holder.
// `signalled` is the truth and the futex word: a set stores 1 and wakes a sleeper only
// when `sleepers` says there may be one; a wait of an auto-reset event takes the signal
// by turning 1 into 0, and sleeps on the word while it is 0. A wake-up alone proves
// nothing: the waiter always goes back to the word. Because the set stores before it
// reads `sleepers` and a waiter counts itself before it reads the word (all sequentially
// consistent), either the setter sees the sleeper or the sleeper sees the signal.
// Before it sleeps a waiter may spin briefly on the word (AdaptiveSpin.h); a spinning
// waiter is not a sleeper, so a set that finds only spinners makes no system call.
#include <sys/mman.h>
#include <time.h>

#include <climits>
#include <cstring>

#include "AdaptiveSpin.h"
#include "Futex.h"
#include "KernelObject.h"
#include "LastError.h"
#include "WaitSpin.h"

namespace {

struct EventObject final : KernelObject {
  static constexpr ObjectKind kKind = ObjectKind::Event;

  EventObject(NamedObjectFile objectFile, void* objectBytes, bool manual)
      : KernelObject(kKind, std::move(objectFile)),
        bytes(objectBytes),
        state(reinterpret_cast<EventState*>(static_cast<std::byte*>(objectBytes) + kHeaderSize)),
        manualReset(manual) {}
  ~EventObject() override { munmap(bytes, kMappedBytes); }

  static constexpr std::size_t kMappedBytes = kHeaderSize + sizeof(EventState);
  void* const bytes;
  EventState* const state;
  const bool manualReset;
  AdaptiveSpin spin;  // this process's own experience with this event
  std::atomic<bool> waitsSpin{true};
};

bool TakeSignal(EventObject& event) {
  if (event.manualReset) return event.state->signalled.load() == 1;
  std::uint32_t expected = 1;
  return event.state->signalled.compare_exchange_strong(expected, 0);
}

// A short spin before sleeping, while spinning has lately paid: with the peer on another
// CPU an answer then costs a cache-line transfer instead of a wake-up.
bool SpinForSignal(EventObject& event) {
  if (!event.waitsSpin.load(std::memory_order_relaxed) || !event.spin.ShouldSpin()) return false;
  const std::uint32_t budget = event.spin.Budget();
  for (std::uint32_t pauses = 0; pauses < budget; ++pauses) {
    if (event.state->signalled.load(std::memory_order_relaxed) != 0 && TakeSignal(event)) {
      event.spin.Paid(pauses);
      return true;
    }
    CpuRelax();
  }
  event.spin.Wasted();
  return false;
}

timespec DeadlineAfter(DWORD milliseconds) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

DWORD Sleep(EventObject& event, DWORD milliseconds) {
  const timespec deadline = milliseconds == INFINITE ? timespec{} : DeadlineAfter(milliseconds);
  const timespec* until = milliseconds == INFINITE ? nullptr : &deadline;
  event.state->sleepers.fetch_add(1);
  DWORD result = WAIT_FAILED;
  for (;;) {
    if (TakeSignal(event)) {
      result = WAIT_OBJECT_0;
      break;
    }
    const futex::WaitResult woken = futex::WaitUntil(event.state->signalled, 0, until);
    if (woken == futex::WaitResult::TimedOut) {
      result = TakeSignal(event) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
      break;
    }
    if (woken == futex::WaitResult::Failed) {
      SetLastError(ErrorFromErrno(errno));
      break;
    }
  }
  event.state->sleepers.fetch_sub(1);
  return result;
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
  HANDLE event = new EventObject(std::move(opened.file), bytes, manual);
  SetLastError(openError);
  return event;
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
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
      !futex::Wake(event->state->signalled, event->manualReset ? INT_MAX : 1)) {
    return FailWithErrno(FALSE);
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  EventObject* event = ObjectOf<EventObject>(handle);
  if (event == nullptr) {
    // A live object that cannot be waited for (a mapping) is refused as Windows does.
    return FailWith(
        ObjectOf<KernelObject>(handle) != nullptr ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE,
        WAIT_FAILED);
  }
  if (TakeSignal(*event)) return WAIT_OBJECT_0;
  if (milliseconds == 0) return WAIT_TIMEOUT;
  if (SpinForSignal(*event)) return WAIT_OBJECT_0;
  return Sleep(*event, milliseconds);
}

BOOL SetEventWaitsSpin(HANDLE handle, BOOL spin) {
  EventObject* event = ObjectOf<EventObject>(handle);
  if (event == nullptr) return FailWith(ERROR_INVALID_HANDLE, FALSE);
  event->waitsSpin.store(spin != FALSE, std::memory_order_relaxed);
  return TRUE;
}
