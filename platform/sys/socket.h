// IPv4 sockets for the clients: TCP connect with a time-out, send everything
// without SIGPIPE, receive with an optional time-out, and UDP datagrams. A
// socket closes itself when it goes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sys/result.h"

namespace veltrane::sys {

struct Datagram {
    std::size_t size = 0;       // bytes placed in the caller's buffer
    std::uint32_t address = 0;  // sender, network byte order
    std::uint16_t port = 0;     // sender, host byte order
};

// What a thread does while its socket calls wait: a program with windows
// lets their messages through, so the windows stay alive and their user can
// end the wait. While a hook is set on the calling thread, every wait of a
// call (a connect, a send the peer is slow to take, a receive, with or
// without a time-out) is cut into slices of at most kBlockingHookSliceMs
// and the hook runs before each; when it returns false the call ends with
// code ECANCELED. A call made while the hook runs waits without it.
inline constexpr int kBlockingHookSliceMs = 50;

class ScopedBlockingHook {
  public:
    explicit ScopedBlockingHook(std::function<bool()> hook);
    ~ScopedBlockingHook();  // the hook set before comes back
    ScopedBlockingHook(const ScopedBlockingHook&) = delete;
    ScopedBlockingHook& operator=(const ScopedBlockingHook&) = delete;

  private:
    std::function<bool()> previous_;
};

class Socket {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept : fd_(other.fd_.exchange(-1)) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Connects to a dotted address or a host name; code ETIMEDOUT when no
    // connection is made within timeout_ms.
    static Result<Socket> ConnectTcp(std::string_view host, std::uint16_t port, int timeout_ms);
    // A UDP socket bound to address and port (0: any free port).
    static Result<Socket> OpenUdp(std::string_view address = "0.0.0.0", std::uint16_t port = 0);

    // Sends every byte; a closed peer is an error (EPIPE or ECONNRESET), never a signal.
    // With timeout_ms >= 0, a peer that takes nothing for that long ends the
    // send with code ETIMEDOUT (what went before may have been sent); with
    // within_ms >= 0, so does a send not done that long after it began.
    Status SendAll(std::string_view data, int timeout_ms = -1, int within_ms = -1);
    // Receives what is there, up to size bytes: 0 when the peer has closed;
    // code ETIMEDOUT when timeout_ms (>= 0) passes with nothing; -1 waits on.
    Result<std::size_t> Receive(char* buffer, std::size_t size, int timeout_ms = -1);

    // UDP.
    Status SendTo(std::uint32_t address_network_order, std::uint16_t port, std::string_view data);
    Result<Datagram> ReceiveFrom(char* buffer, std::size_t size, int timeout_ms = -1);

    // Shuts both directions down: wakes a thread blocked on this socket (in
    // Receive, or in an accept when it listens). Safe from any thread; the
    // owning thread then closes.
    void Shutdown();
    // Closes the socket; only its owning thread does this.
    Status Close();

    int fd() const { return fd_.load(); }
    bool valid() const { return fd_.load() >= 0; }

    std::uint16_t LocalPort() const;
    std::string LocalAddressText() const;  // "127.0.0.1"; empty when unknown
    std::string PeerAddressText() const;
    std::uint32_t PeerAddress() const;  // network byte order; 0 when unknown
    std::uint16_t PeerPort() const;

  private:
    std::atomic<int> fd_{-1};
};

}  // namespace veltrane::sys
