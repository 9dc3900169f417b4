// Listening and accepting over the POSIX calls.
#include "tests/support/sys_listen_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/sys/address.h"

namespace veltrane::test {

namespace {

// Opens IPv4 listening sockets and takes connections from them, handing a failed system call back
// as an error that carries its errno. ListenTcp returns a socket already bound and listening,
// which Accept only borrows.
sys::Error SocketError(const std::string& what, int code = errno) {
    return sys::MakeError(what + ": " + std::strerror(code), code);
}

}  // namespace

sys::Result<sys::Socket> ListenTcp(std::string_view address, std::uint16_t port, int backlog) {
    // Both spellings of every interface become the empty string, so only a specific address
    // reaches the parser.
    if (address == "0.0.0.0") address = "";
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.empty()) {
        std::optional<std::uint32_t> parsed = sys::ParseIpAddress(address);
        if (!parsed) return sys::MakeError("not an IPv4 address: " + std::string(address), EINVAL);
        // Stored without the htonl that INADDR_ANY gets, so the parsed value must already be in
        // network byte order.
        sa.sin_addr.s_addr = *parsed;
    }
    sys::Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return SocketError("cannot create a socket");
    int on = 1;
    // Has to come before bind, which otherwise can refuse a port with old connections in
    // TIME_WAIT.
    if (::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return SocketError("cannot set SO_REUSEADDR");
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        return SocketError("cannot bind to " + std::string(address.empty() ? "0.0.0.0" : address) +
                           " port " + std::to_string(port));
    if (::listen(s.fd(), backlog) != 0) return SocketError("cannot listen");
    return s;
}

sys::Result<sys::Socket> Accept(const sys::Socket& listener) {
    for (;;) {
        int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return sys::Socket(fd);
        // A connection that went away before it was taken is not the listener's failure.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // On Linux a shut-down listener makes accept4 fail with EINVAL, which ends the loop here.
        return SocketError("accept failed");
    }
}

}  // namespace veltrane::test
