// The server's own lock types: a first-come-first-served counting semaphore,
// a writer-preferring reader pool, and the run mark that tells whether a job
// runs. A waiter sleeps on a condition variable until it may pass, so a
// long-held lock costs its waiters no processor time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/sys/thread.h"

namespace veltrane::engine {

// Lets other ready threads in; called in every waiting loop.
using sys::YieldThread;

// The pause of a polling loop that has nothing to wait on: a few rounds that
// only offer the processor (YieldThread gives it up once a slice of it is
// used), then sleeps that grow to one millisecond.
class Backoff {
  public:
    void Wait();
    void Reset() { rounds_ = 0; }

  private:
    int rounds_ = 0;
};

// Counting semaphore whose waiters are served strictly in arrival order.
// Made with 1 permit it is a mutual-exclusion lock; with 0 a signal where each
// release lets exactly one waiter through.
class CFifoSemaphore {
  public:
    explicit CFifoSemaphore(int permits);
    ~CFifoSemaphore();  // waits while a waiter is still queued
    CFifoSemaphore(const CFifoSemaphore&) = delete;
    CFifoSemaphore& operator=(const CFifoSemaphore&) = delete;

    void Acquire();
    void Release();
    // Free permits; negative while threads wait: minus the uncovered waiters.
    // Read without a lock.
    int Count() const { return count_.load(std::memory_order_acquire); }

    // BasicLockable, for std::lock_guard and std::unique_lock.
    void lock() { Acquire(); }
    void unlock() { Release(); }

  private:
    // A queued acquisition; lives on the waiting thread's stack.
    struct Waiter {
        std::int64_t ticket;
        bool admitted = false;
        std::condition_variable wake;
    };

    std::mutex mutex_;              // guards everything below but the read of count_
    std::int64_t next_ticket_ = 0;  // arrival number of the next acquisition
    std::int64_t admit_below_;      // tickets below this number may pass
    std::deque<Waiter*> waiters_;   // queued acquisitions, in ticket order
    int inside_ = 0;                // threads within Acquire, for the destructor
    std::condition_variable idle_;  // signalled when inside_ drops to 0
    std::atomic<int> count_;
};

// The system's routine names over the class; each accepts a null semaphore.
std::unique_ptr<CFifoSemaphore> CreateFifoSemaphore(int permits);
void AcquireFifoSemaphore(CFifoSemaphore* semaphore);
void ReleaseFifoSemaphore(CFifoSemaphore* semaphore);

// Readers share the pool; a writer has it alone. A waiting writer holds new
// readers back, so a stream of readers cannot starve it, and a reader and a
// writer are never inside at once.
class ReaderPool {
  public:
    void LockShared();
    void UnlockShared();
    void Lock();
    void Unlock();

    // SharedLockable / Lockable names, for std::shared_lock and std::unique_lock.
    void lock_shared() { LockShared(); }
    void unlock_shared() { UnlockShared(); }
    void lock() { Lock(); }
    void unlock() { Unlock(); }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int readers_ = 0;
    int writers_waiting_ = 0;
    bool writer_ = false;
};

// Marks a running job. Starting is one compare-and-swap that hands the
// starter an owner token; the job releases with that token. A forced release
// (the hang check) frees the mark and voids the hung owner's token, so that
// owner's late release does nothing to a newer run.
class RunMark {
  public:
    using Token = std::uint64_t;  // 0 is never a valid token

    // The owner token, or 0 when the job already runs.
    Token TryStart();
    // True when the mark was freed by this call (the token was current).
    bool Release(Token token);
    // Frees the mark whoever holds it; true when it was held.
    bool ForceRelease();
    bool IsFree() const;
    // 1 free, 0 taken: the count a one-permit semaphore would show.
    int Count() const { return IsFree() ? 1 : 0; }

  private:
    // Bit 0: held. The bits above count starts, so every token is unique.
    std::atomic<std::uint64_t> state_{0};
};

}  // namespace veltrane::engine
