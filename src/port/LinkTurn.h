// Which access an answer belongs to. The 12-byte record has no room to say it, so this
// program's sides keep one word beside it, at byte 16 of the region's first page (a view
// covers whole pages, and the page is shared like the record). Hosts and programs that do
// not know the word never touch it, and are served all the same.
//
//   program: fills the record, stores (n, Requested), wakes the host, and waits;
//   host:    woken, turns (n, Requested) into (n, Taken) by compare-and-swap: the word, not
//            the wake-up, says whether there is an access to serve; answers with
//            (n, Answered) before it wakes the program.
//
// A program that opens the link after one that was killed finds its predecessor's last
// turn: an access not yet taken it withdraws (the host then skips its wake-up), one taken
// it waits out, and an answer that may still be on its way it discards. 0 is the word of a
// program that does not mark its turns.
//
// A program that closes with no access in flight, on a host that marks, writes
// kClosedPortIndex into the record's PortIndex and then leaves kClosedTurn: a host woken
// on that word serves the record as a request of a program that does not mark once the
// index has been written over, and takes a wake-up left over for nothing while it has not.
// A program that opens takes kClosedTurn to kOpenedTurn before it writes the record.
// model/link.pml states the whole protocol.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace portlink {

enum class TurnState : std::uint32_t { Requested = 0, Taken = 1, Answered = 2, Withdrawn = 3 };

inline constexpr std::size_t kTurnOffset = 16;
inline constexpr std::uint32_t kUnmarkedTurn = 0;
// Number 0 with a state: no access's turn, since access numbers start at 1.
inline constexpr std::uint32_t kClosedTurn = static_cast<std::uint32_t>(TurnState::Answered);
inline constexpr std::uint32_t kOpenedTurn = static_cast<std::uint32_t>(TurnState::Withdrawn);
// No request has it: the record under kClosedTurn holds no access yet.
inline constexpr std::uint8_t kClosedPortIndex = 0xFF;
// How long a closing or answered program waits for the wake-up of an answer whose word it
// has seen: a live host sets it right after the word, and a host preempted between the
// two is late by a time slice or two.
inline constexpr unsigned kAnswerWakeGraceMs = 100;

struct Turn {
  std::uint32_t number;  // 1 to 2^30 - 1, counting the program's accesses, wrapping
  TurnState state;

  static Turn Of(std::uint32_t word) { return {word >> 2, static_cast<TurnState>(word & 3)}; }
  std::uint32_t Word() const { return number << 2 | static_cast<std::uint32_t>(state); }
  Turn With(TurnState next) const { return {number, next}; }
  // The next access's number; never 0, so that a marked word is never kUnmarkedTurn.
  Turn Next() const {
    const std::uint32_t next = (number + 1) & 0x3FFFFFFF;
    return {next == 0 ? 1 : next, TurnState::Requested};
  }
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// The turn word of the region whose view starts at `view`.
inline std::atomic<std::uint32_t>& TurnWordOf(void* view) {
  return *reinterpret_cast<std::atomic<std::uint32_t>*>(static_cast<std::byte*>(view) +
                                                        kTurnOffset);
}

}  // namespace portlink
