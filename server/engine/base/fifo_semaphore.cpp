// First-come-first-served semaphore, reader pool and run mark.
#include "server/engine/base/fifo_semaphore.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace veltrane::engine {

void Backoff::Wait() {
    constexpr int kYields = 64;
    if (rounds_ < kYields) {
        ++rounds_;
        YieldThread();
        return;
    }
    // 50 us, doubling up to 1 ms.
    int step = std::min(rounds_ - kYields, 5);
    ++rounds_;
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(50 << step, 1000)));
}

CFifoSemaphore::CFifoSemaphore(int permits) : admit_below_(permits), count_(permits) {}

CFifoSemaphore::~CFifoSemaphore() {
    // Every queued acquisition must have passed and left Acquire, since a
    // waiter still touches the mutex on its way out.
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return next_ticket_ <= admit_below_ && inside_ == 0; });
}

void CFifoSemaphore::Acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::int64_t ticket = next_ticket_++;
    count_.fetch_sub(1, std::memory_order_acq_rel);
    // Permits are handed out by arrival number: ticket k passes once the
    // permits made at creation plus the releases so far exceed k, which can
    // never happen for a later arrival before an earlier one.
    if (ticket < admit_below_) return;
    Waiter self{ticket};
    waiters_.push_back(&self);  // tickets are drawn under this lock, so the queue stays sorted
    ++inside_;
    self.wake.wait(lock, [&self] { return self.admitted; });
    if (--inside_ == 0) idle_.notify_all();
}

void CFifoSemaphore::Release() {
    std::lock_guard<std::mutex> guard(mutex_);
    ++admit_below_;
    count_.fetch_add(1, std::memory_order_acq_rel);
    // Only the oldest waiters the new permit covers are woken.
    while (!waiters_.empty() && waiters_.front()->ticket < admit_below_) {
        Waiter* next = waiters_.front();
        waiters_.pop_front();
        next->admitted = true;
        next->wake.notify_one();
    }
    if (next_ticket_ <= admit_below_) idle_.notify_all();
}

std::unique_ptr<CFifoSemaphore> CreateFifoSemaphore(int permits) {
    return std::make_unique<CFifoSemaphore>(permits);
}

void AcquireFifoSemaphore(CFifoSemaphore* semaphore) {
    if (semaphore) semaphore->Acquire();
}

void ReleaseFifoSemaphore(CFifoSemaphore* semaphore) {
    if (semaphore) semaphore->Release();
}

void ReaderPool::LockShared() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !writer_ && writers_waiting_ == 0; });
    ++readers_;
}

void ReaderPool::UnlockShared() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (--readers_ == 0) changed_.notify_all();
}

void ReaderPool::Lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++writers_waiting_;
    changed_.wait(lock, [this] { return !writer_ && readers_ == 0; });
    writer_ = true;
    --writers_waiting_;
}

void ReaderPool::Unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    writer_ = false;
    changed_.notify_all();
}

RunMark::Token RunMark::TryStart() {
    std::uint64_t seen = state_.load(std::memory_order_acquire);
    for (;;) {
        if (seen & 1) return 0;
        std::uint64_t taken = (seen | 1) + 2;  // held, one more start
        if (state_.compare_exchange_weak(seen, taken, std::memory_order_acq_rel)) return taken;
    }
}

bool RunMark::Release(Token token) {
    if (token == 0) return false;
    std::uint64_t expected = token;
    return state_.compare_exchange_strong(expected, token & ~std::uint64_t{1},
                                          std::memory_order_acq_rel);
}

bool RunMark::ForceRelease() {
    std::uint64_t seen = state_.load(std::memory_order_acquire);
    for (;;) {
        if (!(seen & 1)) return false;
        if (state_.compare_exchange_weak(seen, seen & ~std::uint64_t{1}, std::memory_order_acq_rel))
            return true;
    }
}

bool RunMark::IsFree() const {
    return !(state_.load(std::memory_order_acquire) & 1);
}

}  // namespace veltrane::engine
