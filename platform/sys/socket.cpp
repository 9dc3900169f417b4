// IPv4 TCP and UDP sockets over the POSIX calls.
#include "platform/sys/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/sys/address.h"

namespace veltrane::sys {

namespace {

// The default code is errno as it stands at the call; callers whose failure is held elsewhere,
// such as a time-out or SO_ERROR, pass it themselves.
Error SocketError(const std::string& what, int code = errno) {
    return MakeError(what + ": " + std::strerror(code), code);
}

// An empty address means every local interface, which suits a bind. The parsed address is stored
// unswapped, so this relies on ParseIpAddress giving network byte order, while port comes in host
// order and is swapped here.
Result<sockaddr_in> MakeAddress(std::string_view address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (address.empty()) {
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        return sa;
    }
    std::optional<std::uint32_t> parsed = ParseIpAddress(address);
    if (!parsed) return MakeError("not an IPv4 address: " + std::string(address), EINVAL);
    sa.sin_addr.s_addr = *parsed;
    return sa;
}

Result<sockaddr_in> LookUpHost(std::string_view host, std::uint16_t port) {
    // Dotted addresses skip the resolver. An empty host would come back from MakeAddress as
    // INADDR_ANY, which names no peer, so it goes on to getaddrinfo.
    if (Result<sockaddr_in> direct = MakeAddress(host, port); direct && !host.empty())
        return direct;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string name(host);
    int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found)
        return MakeError("cannot find the host " + name + ": " + ::gai_strerror(rc), EHOSTUNREACH);
    sockaddr_in sa = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    sa.sin_port = htons(port);
    return sa;
}

thread_local std::function<bool()> t_blockingHook;
thread_local bool t_inBlockingHook = false;

// Whether this thread's waits run its blocking hook.
bool Hooked() {
    return t_blockingHook && !t_inBlockingHook;
}

// The flag makes Hooked false while the hook runs, so a socket call made inside it waits plainly
// instead of running the hook again without end.
bool RunBlockingHook() {
    t_inBlockingHook = true;
    const bool goOn = t_blockingHook();
    t_inBlockingHook = false;
    return goOn;
}

// Waits for events on fd; 1 ready, 0 timed out, -1 error (errno set;
// ECANCELED when the thread's blocking hook ended the wait). A negative
// timeout waits on.
int WaitFor(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    const bool hooked = Hooked();
    // Fixed once, on a clock that changes of the wall time don't move, so interrupted or sliced
    // waits add up to timeout_ms instead of starting over. Unused when timeout_ms is negative.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int wait = timeout_ms;
        if (timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        if (hooked) {
            if (!RunBlockingHook()) {
                errno = ECANCELED;
                return -1;
            }
            // With a hook and timeout_ms 120, the waits are about 50, 50 and 20 ms, the hook
            // running before each; with -1 they are 50 ms each until an event comes or the hook
            // returns false.
            if (wait < 0 || wait > kBlockingHookSliceMs) wait = kBlockingHookSliceMs;
        }
        int rc = ::poll(&p, 1, wait);
        // poll also reports POLLERR and POLLHUP here without being asked; the caller's next call
        // on the socket then brings out the actual error.
        if (rc > 0) return 1;
        if (rc == 0) {
            if (!hooked) return 0;
            if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= end) return 0;
            continue;
        }
        if (errno != EINTR) return -1;
    }
}

bool GetName(int fd, bool peer, sockaddr_in& sa) {
    socklen_t length = sizeof sa;
    int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &length)
                  : ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
    return rc == 0 && sa.sin_family == AF_INET;
}

}  // namespace

// Scopes nest: each keeps the hook it displaced, so they must end in reverse order and on the
// thread that made them. An empty function switches the hook off for the scope.
ScopedBlockingHook::ScopedBlockingHook(std::function<bool()> hook)
    : previous_(std::exchange(t_blockingHook, std::move(hook))) {}

ScopedBlockingHook::~ScopedBlockingHook() {
    t_blockingHook = std::move(previous_);
}

Socket::~Socket() {
    // A moved-from or already closed socket holds -1 and is left alone.
    int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        int old = fd_.exchange(other.fd_.exchange(-1));
        if (old >= 0) ::close(old);
    }
    return *this;
}

Result<Socket> Socket::ConnectTcp(std::string_view host, std::uint16_t port, int timeout_ms) {
    Result<sockaddr_in> sa = LookUpHost(host, port);
    if (!sa) return sa.error();
    std::string where = FormatIpAddress(sa->sin_addr.s_addr) + " port " + std::to_string(port);
    // Non-blocking, so that connect returns with EINPROGRESS and the wait below can keep to
    // timeout_ms and run the hook. The early returns after this close the descriptor through s.
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.valid()) return SocketError("cannot create a socket");
    if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&*sa), sizeof *sa) != 0) {
        if (errno != EINPROGRESS) return SocketError("cannot connect to " + where);
        int ready = WaitFor(s.fd(), POLLOUT, timeout_ms);
        if (ready < 0) return SocketError("cannot connect to " + where);
        if (ready == 0) return SocketError("cannot connect to " + where, ETIMEDOUT);
        int error = 0;
        socklen_t length = sizeof error;
        // A failed connect makes the socket ready as well, so readiness proves nothing by itself;
        // SO_ERROR holds the outcome, for instance ECONNREFUSED.
        if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error != 0) return SocketError("cannot connect to " + where, error);
    }
    // Back to blocking mode: without a time-out or a hook, SendAll and Receive go straight to send
    // and recv and count on these to wait.
    int flags = ::fcntl(s.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return SocketError("cannot make the socket blocking");
    return s;
}

Result<Socket> Socket::OpenUdp(std::string_view address, std::uint16_t port) {
    Result<sockaddr_in> sa = MakeAddress(address == "0.0.0.0" ? "" : address, port);
    if (!sa) return sa.error();
    Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return SocketError("cannot create a socket");
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&*sa), sizeof *sa) != 0)
        return SocketError("cannot bind a UDP socket");
    return s;
}

Status Socket::SendAll(std::string_view data, int timeout_ms, int within_ms) {
    const bool waits = timeout_ms >= 0 || within_ms >= 0 || Hooked();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(within_ms);
    while (!data.empty()) {
        if (waits) {
            int wait = timeout_ms;
            if (within_ms >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0) return SocketError("send timed out", ETIMEDOUT);
                // The shorter limit wins: with timeout_ms 1000 and within_ms 2500, after 1800 ms
                // left is 700, so this wait is 700 ms. timeout_ms starts anew on each pass,
                // within_ms does not.
                if (wait < 0 || left < wait) wait = static_cast<int>(left);
            }
            int ready = WaitFor(fd_.load(), POLLOUT, wait);
            if (ready < 0) return SocketError("send failed");
            if (ready == 0) return SocketError("send timed out", ETIMEDOUT);
        }
        // Ready means room for some bytes, not for all; a blocking send could then sit until
        // everything fits, past both limits and the hook. MSG_DONTWAIT makes it take what fits,
        // and EAGAIN leads back to the wait.
        const int flags = MSG_NOSIGNAL | (waits ? MSG_DONTWAIT : 0);
        ssize_t n = ::send(fd_.load(), data.data(), data.size(), flags);
        if (n < 0 && (errno == EINTR || (waits && errno == EAGAIN))) continue;
        if (n < 0) return SocketError("send failed");
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::size_t> Socket::Receive(char* buffer, std::size_t size, int timeout_ms) {
    for (;;) {
        if (timeout_ms >= 0 || Hooked()) {
            int ready = WaitFor(fd_.load(), POLLIN, timeout_ms);
            if (ready < 0) return SocketError("receive failed");
            if (ready == 0) return SocketError("receive timed out", ETIMEDOUT);
        }
        ssize_t n = ::recv(fd_.load(), buffer, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return SocketError("receive failed");
    }
}

Status Socket::SendTo(std::uint32_t address_network_order, std::uint16_t port,
                      std::string_view data) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address_network_order;
    for (;;) {
        // A datagram goes out whole or not at all, so there is no remainder to loop over.
        ssize_t n = ::sendto(fd_.load(), data.data(), data.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        if (n >= 0) break;
        if (errno != EINTR)
            return SocketError("send to " + FormatIpAddress(address_network_order) + " failed");
    }
    return {};
}

Result<Datagram> Socket::ReceiveFrom(char* buffer, std::size_t size, int timeout_ms) {
    for (;;) {
        if (timeout_ms >= 0 || Hooked()) {
            int ready = WaitFor(fd_.load(), POLLIN, timeout_ms);
            if (ready < 0) return SocketError("receive failed");
            if (ready == 0) return SocketError("receive timed out", ETIMEDOUT);
        }
        sockaddr_in sa{};
        socklen_t length = sizeof sa;
        ssize_t n =
            ::recvfrom(fd_.load(), buffer, size, 0, reinterpret_cast<sockaddr*>(&sa), &length);
        // Zero bytes here is an empty datagram, not a close. A datagram longer than size is cut to
        // it and the rest is lost.
        if (n >= 0)
            return Datagram{static_cast<std::size_t>(n), sa.sin_addr.s_addr, ntohs(sa.sin_port)};
        if (errno != EINTR) return SocketError("receive failed");
    }
}

void Socket::Shutdown() {
    // Only reads the descriptor: the number stays taken until the owner closes it, so a thread
    // still blocked on it can't end up on a newly opened file that got the same number.
    int fd = fd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

Status Socket::Close() {
    int fd = fd_.exchange(-1);
    // The member is already -1, so a second Close or the destructor does nothing. On Linux the
    // descriptor is gone even when close gives EINTR, so that counts as closed and isn't retried.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return SocketError("close failed");
    return {};
}

std::uint16_t Socket::LocalPort() const {
    sockaddr_in sa{};
    return GetName(fd_.load(), false, sa) ? ntohs(sa.sin_port) : 0;
}

std::string Socket::LocalAddressText() const {
    sockaddr_in sa{};
    return GetName(fd_.load(), false, sa) ? FormatIpAddress(sa.sin_addr.s_addr) : std::string();
}

// getpeername fails on a socket with no connected peer, such as one fresh from OpenUdp; that gives
// the empty text here and 0 in PeerAddress and PeerPort.
std::string Socket::PeerAddressText() const {
    sockaddr_in sa{};
    return GetName(fd_.load(), true, sa) ? FormatIpAddress(sa.sin_addr.s_addr) : std::string();
}

std::uint32_t Socket::PeerAddress() const {
    sockaddr_in sa{};
    return GetName(fd_.load(), true, sa) ? sa.sin_addr.s_addr : 0;
}

std::uint16_t Socket::PeerPort() const {
    sockaddr_in sa{};
    return GetName(fd_.load(), true, sa) ? ntohs(sa.sin_port) : 0;
}

}  // namespace veltrane::sys
