// Named threads and waits.
#include "platform/sys/thread.h"

#include <pthread.h>
#include <sched.h>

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

void YieldThread() {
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
