/*
 * Five ways for two processes to pass a turn back and forth, each a PingPong made by its own
 * factory function: single futex words, futex_waitv, a spinning counter, POSIX semaphores and
 * pipes. Prepare creates the shared memory or the pipes and must run before the fork, since the
 * server gets them by inheritance. RoundTrip then posts a request and waits for the answer, while
 * ServeOne does the reverse in the other process. At most one request is outstanding, which lets a
 * side clear or overwrite a word without a lock.
 */
#include "Baselines.h"

#include <linux/futex.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <new>

#include "AnswerDelay.h"
#include "CpuRelax.h"

namespace portlink {

namespace {

// Memory both processes share, set up before the fork.
template <typename Block>
class SharedBlock {
 public:
  Block& Get() { return *block_; }
  void Map() {
    // With MAP_PRIVATE the pages would turn copy-on-write at the fork, and neither side would see
    // the other's stores.
    const int anonymous = MAP_SHARED | MAP_ANONYMOUS;
    // cppcheck-suppress invalidFunctionArg ; an anonymous mapping takes the descriptor -1
    void* memory = mmap(nullptr, sizeof(Block), PROT_READ | PROT_WRITE, anonymous, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    // Constructing the block here runs the members' initializers, so futex words start at 0,
    // meaning nothing given yet.
    block_ = new (memory) Block;
  }
  void Unmap() {
    if (block_ != nullptr) munmap(block_, sizeof(Block));
    block_ = nullptr;
  }

 private:
  Block* block_ = nullptr;
};

// The alignment puts request and answer 64 bytes apart, so that with 64-byte cache lines a store
// to one does not disturb a reader of the other.
struct alignas(64) Word {
  std::atomic<std::uint32_t> value{0};
};

// The callers pass ops without FUTEX_PRIVATE_FLAG, because the sleeper and the waker are different
// processes. The result is ignored: Take reads the word again whatever ended the sleep.
long Futex(std::atomic<std::uint32_t>& word, int op, std::uint32_t value) {
  return syscall(SYS_futex, &word, op, value, nullptr, nullptr, 0);
}

// Each direction a word: set it to 1 and wake; sleep while it is 0, then clear it.
void Give(Word& word) {
  // The store must precede the wake. A sleeper woken first could still read 0, sleep again and
  // miss its only wake.
  word.value.store(1);
  Futex(word.value, FUTEX_WAKE, 1);
}
// The kernel sleeps only if the word still holds 0, so a Give that lands between the load and the
// call is not lost: the wait returns at once. The loop also absorbs signals and spurious wakes.
void Take(Word& word) {
  while (word.value.load() == 0) Futex(word.value, FUTEX_WAIT, 0);
  // Clearing after the wait loses nothing, since the giver does not set this word again before it
  // has heard back from this side.
  word.value.store(0);
}

class RawFutexPingPong final : public PingPong {
 public:
  const char* Name() const override { return kRawFutexName; }
  void Prepare() override { shared_.Map(); }
  void ServeOne(std::chrono::nanoseconds work) override {
    Take(shared_.Get().request);
    BusyFor(work);
    Give(shared_.Get().answer);
  }
  void RoundTrip() override {
    Give(shared_.Get().request);
    Take(shared_.Get().answer);
  }
  void Finish() override { shared_.Unmap(); }

 private:
  struct Block {
    Word request, answer;
  };
  SharedBlock<Block> shared_;
};

// The raw futex protocol with the server sleeping as the port host does: in one
// futex_waitv over its request's word and two words nobody sets (the host's stop and its
// watch of the program), so that the row prices that wait against the single word's.
class RawFutexWaitvPingPong final : public PingPong {
 public:
  const char* Name() const override { return kRawFutexWaitvName; }
  void Prepare() override { shared_.Map(); }
  void ServeOne(std::chrono::nanoseconds work) override {
    Block& block = shared_.Get();
    while (block.request.value.load() == 0) SleepOnAll(block);
    block.request.value.store(0);
    BusyFor(work);
    Give(block.answer);
  }
  void RoundTrip() override {
    Give(shared_.Get().request);
    Take(shared_.Get().answer);
  }
  void Finish() override { shared_.Unmap(); }

 private:
  struct Block {
    Word request, answer, stop, programGone;
  };
  static void SleepOnAll(Block& block) {
    // Zeroing also sets each val to 0, the value a word must still hold for the call to sleep, and
    // clears the reserved field, which the kernel requires to be 0.
    futex_waitv waiters[3]{};
    const std::atomic<std::uint32_t>* words[] = {&block.request.value, &block.stop.value,
                                                 &block.programGone.value};
    for (std::size_t i = 0; i < std::size(words); ++i) {
      waiters[i].uaddr = reinterpret_cast<std::uintptr_t>(words[i]);
      waiters[i].flags = FUTEX_32;
    }
    // The null timeout means no time limit. A wake on one of the words ends the wait, so ServeOne
    // checks the request word again.
    syscall(SYS_futex_waitv, waiters, std::size(waiters), 0, nullptr, CLOCK_MONOTONIC);
  }
  SharedBlock<Block> shared_;
};

// A sequence number on one cache line: the driver writes odd numbers, the server even.
class SpinHandoff final : public PingPong {
 public:
  const char* Name() const override { return kSpinHandoffName; }
  // On a single CPU the spinning side would hold the processor that the other side needs in order
  // to answer.
  bool NeedsTwoCpus() const override { return true; }
  void Prepare() override { shared_.Map(); }
  void ServeOne(std::chrono::nanoseconds work) override {
    auto& turn = shared_.Get().value;
    // From 0 the driver stores 1, the server sees an odd value and stores 2, and the driver,
    // waiting while it reads 1, goes on to store 3. Wrapping keeps the parity: 4294967295 is odd
    // and is answered with 0.
    const std::uint32_t seen = WaitWhile(turn, [](std::uint32_t value) { return value % 2 == 0; });
    BusyFor(work);
    turn.store(seen + 1, std::memory_order_release);
  }
  void RoundTrip() override {
    auto& turn = shared_.Get().value;
    // Relaxed is enough: the counter is even here, and the server writes only after it sees an odd
    // value.
    const std::uint32_t mine = turn.load(std::memory_order_relaxed) + 1;
    turn.store(mine, std::memory_order_release);
    WaitWhile(turn, [mine](std::uint32_t value) { return value == mine; });
  }
  void Finish() override { shared_.Unmap(); }

 private:
  template <typename Predicate>
  static std::uint32_t WaitWhile(std::atomic<std::uint32_t>& turn, Predicate keepWaiting) {
    std::uint32_t value = turn.load(std::memory_order_acquire);
    while (keepWaiting(value)) {
      CpuRelax();
      value = turn.load(std::memory_order_acquire);
    }
    return value;
  }
  SharedBlock<Word> shared_;
};

class SemaphorePingPong final : public PingPong {
 public:
  const char* Name() const override { return "POSIX semaphore"; }
  void Prepare() override {
    shared_.Map();
    // The second argument makes the semaphore usable across processes; the count of 0 makes the
    // first wait block until a post.
    sem_init(&shared_.Get().request, 1, 0);
    sem_init(&shared_.Get().answer, 1, 0);
  }
  void ServeOne(std::chrono::nanoseconds work) override {
    // sem_wait also returns nonzero when a signal interrupts it, so it is retried until a post has
    // really been taken.
    while (sem_wait(&shared_.Get().request) != 0) {}
    BusyFor(work);
    sem_post(&shared_.Get().answer);
  }
  void RoundTrip() override {
    sem_post(&shared_.Get().request);
    while (sem_wait(&shared_.Get().answer) != 0) {}
  }
  void Finish() override {
    // The semaphores live inside the mapping, so they are destroyed before it goes.
    sem_destroy(&shared_.Get().request);
    sem_destroy(&shared_.Get().answer);
    shared_.Unmap();
  }

 private:
  struct Block {
    alignas(64) sem_t request;
    alignas(64) sem_t answer;
  };
  SharedBlock<Block> shared_;
};

class PipePingPong final : public PingPong {
 public:
  const char* Name() const override { return "pipe"; }
  void Prepare() override {
    if (pipe(request_) != 0 || pipe(answer_) != 0) request_[0] = answer_[0] = -1;
  }
  void ServeOne(std::chrono::nanoseconds work) override {
    char byte = 0;
    // The blocking read is the sleep, and the peer's write is the wake. The byte's value carries
    // no meaning.
    if (read(request_[0], &byte, 1) != 1) return;
    BusyFor(work);
    if (write(answer_[1], &byte, 1) != 1) return;
  }
  void RoundTrip() override {
    char byte = 1;
    if (write(request_[1], &byte, 1) != 1) return;
    if (read(answer_[0], &byte, 1) != 1) return;
  }
  void Finish() override {
    for (int fd : {request_[0], request_[1], answer_[0], answer_[1]}) {
      if (fd >= 0) close(fd);
    }
  }

 private:
  int request_[2] = {-1, -1};
  int answer_[2] = {-1, -1};
};

}  // namespace

std::unique_ptr<PingPong> MakeRawFutexPingPong() { return std::make_unique<RawFutexPingPong>(); }
std::unique_ptr<PingPong> MakeRawFutexWaitvPingPong() {
  return std::make_unique<RawFutexWaitvPingPong>();
}
std::unique_ptr<PingPong> MakeSpinHandoff() { return std::make_unique<SpinHandoff>(); }
std::unique_ptr<PingPong> MakeSemaphorePingPong() { return std::make_unique<SemaphorePingPong>(); }
std::unique_ptr<PingPong> MakePipePingPong() { return std::make_unique<PipePingPong>(); }

}  // namespace portlink
