// The shared listener loop.
#include "server/engine/net/listener_thread.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/sys/address.h"
#include "platform/sys/thread.h"

namespace veltrane::engine {

namespace {

// accept fails for these while the process or the system has no descriptor
// (or buffer) to spare; each passes when other connections end.
bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Connections may use descriptors only below this number: the last few are
// kept for what the server must still open (message and log files, its
// threads' wake-up pipes, name lookups). Read each time, as the limit may
// change while the server runs.
int DescriptorCeiling() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<int>::max();
    const auto total = static_cast<long long>(limit.rlim_cur);
    const long long reserve = std::min<long long>(32, total / 4);
    return static_cast<int>(std::min<long long>(total - reserve, std::numeric_limits<int>::max()));
}

// True when the socket leaves the reserve alone. Descriptors are handed out
// lowest first, so a number at the ceiling means every one below is taken;
// when one has come free since, the socket moves down to it.
bool OutsideReserve(int& socket) {
    const int ceiling = DescriptorCeiling();
    if (socket < ceiling) return true;
    const int lower = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (lower >= 0 && lower < ceiling) {
        ::close(socket);
        socket = lower;
        return true;
    }
    if (lower >= 0) ::close(lower);
    return false;
}

}  // namespace

int ListenerBacklog(const EngineState& state, ListenerIndex listener) {
    switch (listener) {
        case kPopListener:
            return state.maxPOPClients.load();
        case kSmtpListener:
            return state.maxSMTPClients.load();
        case kImapListener:
            return state.maxIMAPClients.load();
        case kNntpListener:
            return state.maxNNTPClients.load();
        case kHttpListener:
            return state.maxHTTPClients.load();
        case kKavrinListener:
            return state.maxKavrinClients.load();
        default:
            return 5;
    }
}

void RunListener(EngineContext& context, ListenSocketSlot& slot, const ListenerTexts& texts,
                 const std::function<void(int socket, const std::string& peer)>& accepted) {
    EngineRuntime& runtime = context.runtime;
    EngineState& state = context.state;
    AtomicFlag& running = runtime.listenerRunning[texts.listener];
    ++runtime.liveThreads;

    // An earlier listener of this service (closed by a live change) may still be ending.
    while (running.load() && !runtime.shutDown.load()) sys::WaitWatchingStop(200, runtime.shutDown);
    if (runtime.shutDown.load()) {
        --runtime.liveThreads;
        return;
    }
    running = true;
    slot.Arm();
    LogEvent(kLogInformational, texts.startLine);
    std::string bind_address = state.bindAddress[texts.listener].Value();
    int listen_socket = -1;
    // The client limit is kept by the sessions, which refuse at once; a
    // backlog as small as the limit would instead make the kernel drop a
    // burst's connection requests, and their clients would hear nothing for
    // seconds to minutes.
    const int backlog = std::max(ListenerBacklog(state, texts.listener), SOMAXCONN);
    if (ListenOnPort(runtime, texts.serviceName, slot, state.listenPort[texts.listener].load(),
                     state.bindSpecific[texts.listener].load(), bind_address, backlog,
                     &listen_socket) != 1) {
        running = false;
        --runtime.liveThreads;
        return;
    }
    if (slot.socket() != listen_socket) {
        // Closed while it was being opened: it already said it listens, so
        // it says it has shut down, as when it is closed while it waits.
        slot.CloseByOwner(listen_socket);
        const char* line = runtime.shutDown.load() ? texts.shutdownLine : texts.errorLine;
        if (line) LogEvent(kLogLimited, line);
        running = false;
        --runtime.liveThreads;
        return;
    }

    int backoffMs = 0;  // not 0 while descriptors have run out
    int held = -1;      // a client accepted while they ran out, served once they are back
    sockaddr_in peer{};
    for (;;) {
        if (runtime.shutDown.load()) {
            if (held >= 0) ::close(held);
            slot.CloseByOwner(listen_socket);
            if (texts.shutdownLine) LogEvent(kLogLimited, texts.shutdownLine);
            break;
        }
        int socket = held;
        held = -1;
        if (socket < 0) {
            peer = sockaddr_in{};
            socklen_t length = sizeof peer;
            socket =
                ::accept4(listen_socket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        }
        if (socket < 0 && (errno == EINTR || errno == ECONNABORTED) &&
            slot.socket() == listen_socket && !runtime.shutDown.load())
            continue;  // a client that went before it was taken is not the listener's failure
        const bool shortOfDescriptors =
            socket < 0 ? OutOfDescriptors(errno) : !OutsideReserve(socket);
        if (shortOfDescriptors && slot.socket() == listen_socket && !runtime.shutDown.load()) {
            // The client waits (in the backlog, or held here) while the
            // listener waits for descriptors to come free, instead of giving
            // up its service or taking the last ones the rest of the server needs.
            held = socket;
            if (backoffMs == 0)
                LogEventFormat(kLogNone,
                               "%s server cannot accept connections: no file descriptor is free",
                               texts.serviceName);
            backoffMs = backoffMs == 0 ? 10 : std::min(backoffMs * 2, 500);
            sys::WaitWatchingStop(backoffMs, runtime.shutDown);
            continue;
        }
        if (socket >= 0 && backoffMs != 0) {
            backoffMs = 0;
            LogEventFormat(kLogLimited, "%s server accepting connections again", texts.serviceName);
        }
        if (runtime.shutDown.load()) {
            if (socket >= 0) ::close(socket);
            LogEvent(kLogLimited, texts.terminationLine);
            slot.CloseByOwner(listen_socket);
            break;
        }
        if (socket < 0) {
            LogEvent(kLogLimited, texts.errorLine);
            slot.CloseByOwner(listen_socket);
            break;
        }
        // Replies go out in several small writes (status line, body, terminator);
        // without this Nagle's rule holds the last one back for the peer's delayed ACK.
        int noDelay = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        accepted(socket, sys::FormatIpAddress(peer.sin_addr.s_addr));
        sys::YieldThread();
    }
    running = false;
    --runtime.liveThreads;
}

}  // namespace veltrane::engine
