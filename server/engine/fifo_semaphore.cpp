// First-come-first-served semaphore, reader pool and run mark.
#include "server/engine/fifo_semaphore.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace veltrane::engine {

// The first 64 calls only yield, so a short wait ends quickly; later calls sleep, so a long one
// costs little processor time.
void Backoff::Wait() {
    constexpr int kYields = 64;
    if (rounds_ < kYields) {
        ++rounds_;
        std::this_thread::yield();
        return;
    }
    // 50 us, doubling up to 1 ms.
    int step = std::min(rounds_ - kYields, 5);
    ++rounds_;
    // Round 64 sleeps 50 us, round 65 100 us and round 68 800 us; from round 69 on, 50 << 5 = 1600
    // is cut to 1000. Holding step at 5 also keeps the shift in range.
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(50 << step, 1000)));
}

CFifoSemaphore::CFifoSemaphore(int permits) : admit_below_(permits), count_(permits) {}

// Blocks until each ticket handed out has been admitted, so a waiter that no Release will reach
// holds up destruction too.
CFifoSemaphore::~CFifoSemaphore() {
    Backoff backoff;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (next_ticket_ <= admit_below_.load(std::memory_order_relaxed)) return;
        }
        backoff.Wait();
    }
}

void CFifoSemaphore::Acquire() {
    std::int64_t ticket;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ticket = next_ticket_++;
        // Goes below zero while callers queue: with 2 permits, a third Acquire leaves -1. The wait
        // comes after the mutex is dropped, since Release needs it.
        count_.fetch_sub(1, std::memory_order_acq_rel);
    }
    // Permits are handed out by arrival number: ticket k passes once the
    // permits made at creation plus the releases so far exceed k, which can
    // never happen for a later arrival before an earlier one.
    Backoff backoff;
    while (ticket >= admit_below_.load(std::memory_order_acquire)) backoff.Wait();
}

void CFifoSemaphore::Release() {
    std::lock_guard<std::mutex> guard(mutex_);
    admit_below_.fetch_add(1, std::memory_order_acq_rel);
    count_.fetch_add(1, std::memory_order_acq_rel);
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

// A null semaphore reports one permit, in line with Acquire and Release doing nothing on null.
int FifoSemaphoreCount(const CFifoSemaphore* semaphore) {
    return semaphore ? semaphore->Count() : 1;
}

void DestroyFifoSemaphore(std::unique_ptr<CFifoSemaphore>& semaphore) {
    semaphore.reset();
}

void ReaderPool::LockShared() {
    Backoff backoff;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // A waiting writer holds back new readers, so a steady flow of them can't starve it. A
            // thread already holding the shared lock must therefore not take it again: both would
            // wait for each other.
            if (!writer_ && writers_waiting_ == 0) {
                ++readers_;
                return;
            }
        }
        backoff.Wait();
    }
}

void ReaderPool::UnlockShared() {
    std::lock_guard<std::mutex> guard(mutex_);
    --readers_;
}

void ReaderPool::Lock() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++writers_waiting_;
    }
    Backoff backoff;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!writer_ && readers_ == 0) {
                writer_ = true;
                --writers_waiting_;
                return;
            }
        }
        backoff.Wait();
    }
}

void ReaderPool::Unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    writer_ = false;
}

int ReaderPool::Readers() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return readers_;
}

bool ReaderPool::WriterInside() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return writer_;
}

// Bit 0 of the state means held and the bits above count starts, so each start gets a new token; 0
// means already held.
RunMark::Token RunMark::TryStart() {
    std::uint64_t seen = state_.load(std::memory_order_acquire);
    for (;;) {
        if (seen & 1) return 0;
        // From 0 the token is 3; its release leaves 2, and the next start gives 5.
        std::uint64_t taken = (seen | 1) + 2;  // held, one more start
        if (state_.compare_exchange_weak(seen, taken, std::memory_order_acq_rel)) return taken;
    }
}

// Frees the mark only for the start that holds it: if 3 was forced free and 5 has started,
// Release(3) fails and 5 stays held.
bool RunMark::Release(Token token) {
    if (token == 0) return false;
    std::uint64_t expected = token;
    return state_.compare_exchange_strong(expected, token & ~std::uint64_t{1},
                                          std::memory_order_acq_rel);
}

// Needs no token, and keeps the start count so that the ousted holder's token stays stale.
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
