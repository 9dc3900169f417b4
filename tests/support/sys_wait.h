// Waiting in a test for what another thread or process does. A wait ends on
// the event it waits for; its deadline only ends a wait that would otherwise
// hang, so it is long enough for a loaded machine and no test measures it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace veltrane::test {

inline constexpr std::chrono::seconds kEventDeadline{60};

// Polls condition until it holds or the deadline passes; whether it holds.
// A condition that costs more than a look at memory (a connection, a file
// read) is polled less often.
template <class Condition>
bool WaitUntil(Condition&& condition,
               std::chrono::steady_clock::duration deadline = kEventDeadline,
               std::chrono::steady_clock::duration interval = std::chrono::milliseconds(1)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(interval);
    }
}

// The calling thread's id as the kernel knows it. A thread the test must act
// on only once it blocks stores this where the test waits for it to sleep.
inline pid_t ThreadId() {
    return ::gettid();
}

// Waits until the thread stored its id and sleeps in the kernel: in a
// blocking call or a wait for a lock or a condition.
inline bool WaitUntilAsleep(const std::atomic<pid_t>& thread) {
    return WaitUntil([&] {
        const pid_t id = thread.load();
        if (id == 0) return false;
        std::ifstream in("/proc/self/task/" + std::to_string(id) + "/stat");
        const std::string stat{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        // The state follows the name, which is in parentheses and may hold any byte.
        const std::size_t name_end = stat.rfind(')');
        return name_end != std::string::npos && name_end + 2 < stat.size() &&
               stat[name_end + 2] == 'S';
    });
}

// Waits until the socket socketOf() gives listens on a port other than
// other (a listener's slot holds its socket from its creation, before the
// listen; one started again comes back on a new port); that port, 0 if it
// never did.
template <class SocketOf>
std::uint16_t WaitUntilListening(SocketOf&& socketOf, std::uint16_t other = 0) {
    std::uint16_t port = 0;
    WaitUntil([&] {
        const int socket = socketOf();
        int on = 0;
        socklen_t size = sizeof on;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        port = socket >= 0 &&
                       ::getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &on, &size) == 0 && on &&
                       ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0
                   ? ntohs(address.sin_port)
                   : 0;
        return port != 0 && port != other;
    });
    return port != other ? port : 0;
}

}  // namespace veltrane::test
