// Named threads and waits.
#include "platform/sys/thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include "platform/sys/clock.h"

namespace veltrane::sys {

std::thread StartNamedThread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] {
        // The kernel keeps 15 bytes of a thread's name.
        ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        body();
    });
}

std::string CurrentThreadName() {
    char name[16] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

namespace {

// The processor time the calling thread has used, in nanoseconds.
std::int64_t ThreadProcessorNanoseconds() {
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<std::int64_t>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

}  // namespace

// The fair scheduler counts a yield as the rest of the thread's time slice
// used. A thread that yields after every line of work would be charged a
// slice for each line and, on a machine busy with other processes, be held
// off the processor for far longer than its share. So the processor is given
// up once the thread has run about a slice since it last did: other threads
// still get in at least that often, the kernel's preemption does the rest,
// and a thread that yields while waiting spins only that long before it does.
void YieldThread() {
    constexpr std::int64_t kSliceNanoseconds = 3'000'000;
    thread_local std::int64_t lastYield = 0;
    const std::int64_t used = ThreadProcessorNanoseconds();
    if (used - lastYield < kSliceNanoseconds) return;
    lastYield = used;
    ::sched_yield();
}

std::int64_t WaitMilliseconds(int milliseconds) {
    const Clock& clock = SystemClock();
    std::int64_t end = clock.SteadyMilliseconds() + milliseconds;
    for (;;) {
        std::int64_t now = clock.SteadyMilliseconds();
        if (now >= end) return now;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<std::int64_t>(end - now, 10)));
    }
}

}  // namespace veltrane::sys
