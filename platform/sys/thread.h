// Threads as the server uses them: started with a name that shows in the log
// and in ps, and waits that give the processor up or watch a stop flag.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace veltrane::sys {

// Starts body on a new thread named name (cut to the 15 bytes the kernel
// keeps). The caller owns the thread and joins it.
std::thread StartNamedThread(std::string name, std::function<void()> body);
// The calling thread's name.
std::string CurrentThreadName();

// Lets other ready threads in: gives up the rest of the time slice once the
// calling thread has used about a slice of processor since it last gave one up.
void YieldThread();

// Waits until the steady clock has advanced by milliseconds (in short
// sleeps, not by spinning); returns the steady millisecond reading at the end.
std::int64_t WaitMilliseconds(int milliseconds);

// Waits up to milliseconds in short sleeps, looking at stop before each;
// returns false as soon as stop is set (a shut-down), true when the whole
// time passed. Works for std::atomic<bool> and std::atomic<int> flags.
template <class Flag>
bool WaitWatchingStop(int milliseconds, const std::atomic<Flag>& stop) {
    using std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kSlice(10);
    const steady_clock::time_point end =
        steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (stop.load()) return false;
        const steady_clock::duration left = end - steady_clock::now();
        if (left <= steady_clock::duration::zero()) return true;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(left, kSlice));
    }
}

}  // namespace veltrane::sys
