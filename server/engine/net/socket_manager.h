// The socket layer: one CSocketConnection per TCP connection of the server,
// registered for its whole life in the registry of its kind; the send and
// receive primitives with their counters and activity stamps; the line
// receiver; listening sockets, outbound connections, and the watchdog that
// resets connections left idle too long.
//
// Threads: a connection's socket is closed only by the thread that owns the
// connection (DeregisterConnection or CloseConnectionSocket); every other
// thread (the watchdog, the log fan-out) can only shut it down, so a socket
// number is never used after the kernel may have handed it out again.
// Connections are shared_ptr-held, so a walk over a registry's snapshot never
// meets a freed connection.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/clock.h"
#include "server/engine/config/engine_state.h"
#include "server/engine/runtime/engine_runtime.h"

namespace veltrane::engine {

// The connection kinds 0 to 12, which select the registry.
enum SocketKind : int {
    kPopClientKind = 0,
    kSmtpClientKind = 1,
    kImapClientKind = 2,
    kNntpClientKind = 3,
    kHttpClientKind = 4,
    kKavrinClientKind = 5,
    kNntpUpstreamPostKind = 6,
    kNntpPrecacheKind = 7,
    kSmtpSenderKind = 8,
    kPopCollectorKind = 9,
    kMxLookupKind = 10,
    kDnsLookupKind = 11,
    kAutoUpgradeKind = 12,
    kSocketKindCount = 13,
};

struct SocketKindInfo {
    const char* name;       // copied into the connection
    const char* shortName;  // the watchdog's log line
    int statusCounterId;
    int defaultIdleTimeout;  // seconds
};

// "[" + id + "]" texts: the socket number in base 32 (0-9, a-v).
std::string ConnectionIdText(int socket);

class CSocketRegistry;

class CSocketConnection {
  public:
    CSocketConnection(int socket, std::int64_t now);
    CSocketConnection(const CSocketConnection&) = delete;
    CSocketConnection& operator=(const CSocketConnection&) = delete;
    ~CSocketConnection();  // closes a socket that is still open

    int socket() const { return socket_.load(); }
    // The connection id of the log lines ("---" when the socket is gone).
    std::string IdText() const;
    std::int64_t lastActivity() const { return lastActivity_.load(); }
    std::int64_t created() const { return created_; }
    std::uint32_t bytesReceived() const { return bytesReceived_.load(); }
    std::uint32_t bytesSent() const { return bytesSent_.load(); }
    std::string addressText() const;
    const std::string& kindName() const { return kindName_; }
    int kind() const { return kind_; }
    bool loggedOn() const { return loggedOn_.load(); }
    void SetLoggedOn(bool on) { loggedOn_.store(on); }
    // Set when the watchdog or a failed send reset the connection.
    bool reset() const { return reset_.load(); }
    std::string statusText() const;
    std::array<std::string, 3> statusLines() const;

    void SetActivity(std::int64_t now) { lastActivity_.store(now); }
    void SetAddressText(std::string text);
    // A send that cannot go on for this many milliseconds resets the
    // connection (0: sends block as long as the peer lets them).
    void SetSendTimeout(int milliseconds);
    // A receive that gets nothing for this many milliseconds fails (-1);
    // 0: receives wait as long as the connection lasts.
    void SetReceiveTimeout(int milliseconds);
    // Shuts the socket down in both directions and marks the connection
    // reset; any thread may call it. The socket stays open for its owner.
    void ResetSocket();

    // The primitives under the free functions below.
    int Attach(int socket);
    void CloseSocket();
    int Send(const char* data, std::size_t length, std::int64_t now);
    int Receive(char* buffer, std::size_t size, std::int64_t now);
    // Reads one CR LF line through a read-ahead buffer that Receive drains
    // first, so line reads cost one system call per packet, not per byte.
    int ReceiveLine(char* buffer, std::size_t size, std::int64_t now);
    // Waits at most milliseconds for something to receive (or the peer's
    // end): 1 there is, 0 not yet, -1 no socket, reset, or an error.
    int WaitReadable(int milliseconds);
    void SetStatus(std::string text);
    void SetStatusLine(int slot, std::string line);

  private:
    friend class CSystemSocketManager;

    // Sends and receives hold the socket lock shared; closing holds it alone.
    mutable std::shared_mutex socketLock_;
    std::atomic<int> socket_;
    std::atomic<std::int64_t> lastActivity_;
    std::int64_t created_;
    mutable std::mutex textLock_;
    std::string statusText_;
    std::array<std::string, 3> statusLines_;
    std::string addressText_ = "unknown address";
    std::atomic<std::uint32_t> bytesReceived_{0};
    std::atomic<std::uint32_t> bytesSent_{0};
    std::string kindName_;
    int kind_ = -1;
    std::atomic<bool> loggedOn_{false};
    std::atomic<bool> reset_{false};
    int sendTimeoutMs_ = 0;
    std::string readAhead_;  // touched only by the thread that owns the socket
    CSocketRegistry* registry_ = nullptr;
};

using ConnectionPtr = std::shared_ptr<CSocketConnection>;

class CSocketRegistry {
  public:
    CSocketRegistry(int kind, const SocketKindInfo& info);

    int kind() const { return kind_; }
    int count() const { return count_.load(); }
    int statusCounterId() const { return statusCounterId_; }
    int idleTimeout() const { return idleTimeout_.load(); }
    void SetIdleTimeout(int seconds) { idleTimeout_.store(seconds); }
    // The registered connections in registration order, held so none is freed
    // while the caller walks them.
    std::vector<ConnectionPtr> Snapshot() const;

  private:
    friend class CSystemSocketManager;
    const int kind_;
    const int statusCounterId_;
    mutable std::mutex lock_;  // guards connections_; never held while logging
    std::list<ConnectionPtr> connections_;
    std::atomic<int> count_{0};
    std::atomic<int> idleTimeout_;
};

class CSystemSocketManager {
  public:
    // timeouts (optional) are the configured idle time-outs; they override
    // the registries' own values for the kinds they cover.
    explicit CSystemSocketManager(const sys::Clock& clock,
                                  const ConnectionTimeouts* timeouts = nullptr);
    ~CSystemSocketManager();
    CSystemSocketManager(const CSystemSocketManager&) = delete;
    CSystemSocketManager& operator=(const CSystemSocketManager&) = delete;

    bool valid() const { return true; }
    const sys::Clock& clock() const { return clock_; }
    CSocketRegistry& registry(int kind) { return *registries_[static_cast<std::size_t>(kind)]; }
    const CSocketRegistry& registry(int kind) const {
        return *registries_[static_cast<std::size_t>(kind)];
    }
    int Count(int kind) const { return registry(kind).count(); }
    // The idle time-out that applies to a kind now, in seconds.
    int IdleTimeout(int kind) const;

    // Builds, names, lists and registers a connection; none when it cannot be made.
    ConnectionPtr CreateConnection(int kind, int socket, std::optional<std::string> addressText);
    // Removes it from its lists and registry and closes its socket.
    void DeregisterConnection(const ConnectionPtr& connection);
    void AddRegistryCount(int kind, int n);
    void SubtractRegistryCount(int kind, int n);

    // One watchdog pass over one registry, and over all of them in kind order.
    void WatchdogPass(int kind);
    void WatchdogPassAll();

    // Receives a registry's status counter id after each change (the status
    // overview's row refresh); may be empty.
    void SetStatusPost(std::function<void(int counterId)> post) { statusPost_ = std::move(post); }

  private:
    void Post(int counterId);

    const sys::Clock& clock_;
    const ConnectionTimeouts* timeouts_;
    std::array<std::unique_ptr<CSocketRegistry>, kSocketKindCount> registries_;
    std::function<void(int)> statusPost_;
};

// The manager the running server uses; none until it installs one.
void SetSocketManager(CSystemSocketManager* manager);
CSystemSocketManager* CurrentSocketManager();

// Stores a socket (-1 leaves the address text alone); the address text
// becomes the socket's local address.
int AttachSocket(CSocketConnection& connection, int socket);
// Sets the socket to -1, then shuts the old one down and closes it. Only the
// connection's owner calls it.
void CloseConnectionSocket(CSocketConnection& connection);

// Bytes sent, 0 for nothing to send, -1 on error or without a socket.
int SendBytes(CSocketConnection& connection, const char* data, std::size_t length,
              const sys::Clock& clock = sys::SystemClock());
int SendText(CSocketConnection& connection, std::string_view text,
             const sys::Clock& clock = sys::SystemClock());
// Bytes received (a zero byte is stored behind them: buffer holds size + 1),
// 0 when the peer has closed, -1 on error or without a socket.
int ReceiveBytes(CSocketConnection& connection, char* buffer, std::size_t size,
                 const sys::Clock& clock = sys::SystemClock());
// ReceiveBytes for a reader that must never hold up a stop: the first byte
// is waited for in slices of 250 ms, and stopping() is asked between them.
// -1 once it says so (or on error), kReceiveTimedOut when milliseconds (when
// not negative) passed with nothing come. size counts the zero byte stored
// behind what came, so at most size - 1 bytes are received.
constexpr int kReceiveTimedOut = -2;
int ReceiveWatchingStop(CSocketConnection& connection, char* buffer, std::size_t size,
                        std::int64_t milliseconds, const sys::Clock& clock,
                        const std::function<bool()>& stopping);
// One line, a byte at a time: its length with the CR LF, the characters so far
// when the peer closed, -1 on error or when size - 1 characters came without CR LF.
int ReceiveLine(CSocketConnection& connection, char* buffer, std::size_t size,
                const sys::Clock& clock = sys::SystemClock());

// The status text: the present texts concatenated, cut at 255 characters.
void SetStatusText(CSocketConnection& connection,
                   std::initializer_list<std::optional<std::string_view>> texts);
// Each present line replaces its slot, cut to 59 characters.
void SetStatusLines(CSocketConnection& connection, std::optional<std::string_view> line1,
                    std::optional<std::string_view> line2, std::optional<std::string_view> line3);

// One send on a socket without a connection record; -1 for socket -1.
int SendSocketBytes(int socket, const char* data, std::size_t length);
int SendSocketText(int socket, std::string_view text);
// The receive primitive: -1 on error, 0 when the peer has closed, else the count.
int ReceiveSocketBytes(int socket, char* buffer, std::size_t size);

// A listening socket that another thread may close: the close only shuts it
// down (which wakes the blocked accept); the listener's own thread closes it.
class ListenSocketSlot {
  public:
    // Asks the listener to end: forgets the socket and shuts it down.
    void RequestClose();
    // The listener's own end: forgets the socket (when it is still the one
    // held) and closes it.
    void CloseByOwner(int socket);
    // Stores the socket the listener made; false when a close was asked for
    // in the meantime (the caller closes it).
    bool Store(int socket);
    int socket() const;
    // Cleared when a new listener starts.
    void Arm();

  private:
    mutable std::mutex lock_;
    int socket_ = -1;
    bool closeRequested_ = false;
};

// Opens a listening socket for a service; 1 listening (the socket is in the
// slot and in *listening), 0 not. When the socket cannot be made, bound or
// put to listen, a second line gives the system's reason (ListenFailureReason).
int ListenOnPort(const EngineRuntime& runtime, std::string_view serviceName, ListenSocketSlot& slot,
                 std::uint16_t port, bool bindToAddress, std::string_view bindAddress, int backlog,
                 int* listening = nullptr);

// The line that follows a listener's failure: the service, the port, the
// address it binds to (empty: all addresses) and the system's reason for the
// error number, with a hint where the reason alone leaves a newcomer guessing
// (a port below 1024 without the right to it).
std::string ListenFailureReason(std::string_view serviceName, std::uint16_t port,
                                std::string_view bindAddress, int error);

// Turns host names into dotted addresses for call_socket; the DNS client
// replaces the default, which knows "localhost" only.
class HostResolver {
  public:
    virtual ~HostResolver() = default;
    // The dotted address (or whatever the resolver found) of a name; none
    // when it has no answer. bypassCache asks for a fresh answer.
    virtual std::optional<std::string> Resolve(std::string_view name, bool bypassCache) = 0;
    virtual bool CacheEnabled() const { return false; }
};
void SetHostResolver(HostResolver* resolver);  // null: the default

// Opens an outbound connection to "host[:port]"; the connected socket or -1.
int call_socket(const EngineState& state, const EngineRuntime& runtime, std::string_view hostText,
                std::uint16_t defaultPort);

}  // namespace veltrane::engine
