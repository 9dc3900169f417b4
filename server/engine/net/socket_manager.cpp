// The socket layer: connections, registries, primitives, listening, outbound
// connections and the idle watchdog.
#include "server/engine/net/socket_manager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/base32_text.h"
#include "platform/sys/address.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/fault_seam.h"
#include "server/engine/base/log.h"

namespace veltrane::engine {

namespace {

// Between two tries to make, bind or listen on a socket: long enough for a
// port another program is letting go to come free.
constexpr int kListenRetryPauseMs = 5000;

// Indexed by socket kind, so the order of the rows must match the kind constants. The first number
// is the counter id posted when a registry gains or loses a connection, and it is not the row's
// index: SMTP Sender is row 8 but posts 7. The second number is the idle time-out used when no
// live setting exists for the kind.
const SocketKindInfo kKinds[kSocketKindCount] = {
    {"POP Client", "POP Client", 0, 600},           {"SMTP Client", "SMTP Client", 1, 600},
    {"IMAP Client", "IMAP Client", 2, 600},         {"NNTP Client", "NNTP Client", 3, 600},
    {"HTTP Client", "HTTP Client", 4, 30},          {"Kavrin Client", "Kavrin Client", 5, 600},
    {"NNTP Upstream Post", "NNTP Post", 17, 600},   {"NNTP Precache", "NNTP Precache", 18, 600},
    {"SMTP Sender", "SMTP Send", 7, 600},           {"POP Collector", "POP Collect", 6, 600},
    {"MX Record Lookup", "MX Lookup", 9, 180},      {"DNS Lookup", "DNS Lookup", 8, 180},
    {"Auto Upgrade Scan", "Auto Upgrade", 10, 600},
};

// What a connection of kinds 0 to 3 is told when no record can be made for it.
const char* RefusalFor(int kind) {
    switch (kind) {
        case kPopClientKind:
            return "-ERR I am out of memory\r\n";
        case kSmtpClientKind:
            return "421 I have run out of memory!\r\n";
        case kImapClientKind:
            return "* NO I am out of memory\r\n";
        case kNntpClientKind:
            return "400 I have run out of memory!\r\n";
        default:
            // Null makes CreateConnection close the socket without sending anything.
            return nullptr;
    }
}

// Reads this machine's end of the connection through getsockname, not the peer's. Callers that
// want the peer shown pass their own text to CreateConnection.
std::string LocalAddressOf(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
        return "unknown address";
    return sys::FormatIpAddress(address.sin_addr.s_addr);
}

// A negative number is ignored, so the result of socket_.exchange(-1) can be passed straight in
// and a second close does nothing. The shutdown comes first because it ends the connection even if
// another descriptor still refers to it.
void ShutAndClose(int socket) {
    if (socket < 0) return;
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

std::atomic<CSystemSocketManager*> g_manager{nullptr};

// Stands in while no resolver has been set. It knows just localhost, in any letter case, and
// ignores the cache-bypass flag; other names give no address, which call_socket counts as a failed
// attempt.
class DefaultResolver final : public HostResolver {
  public:
    std::optional<std::string> Resolve(std::string_view name, bool) override {
        if (sys::EqualsNoCase(name, "localhost")) return std::string("127.0.0.1");
        return std::nullopt;
    }
};
DefaultResolver g_default_resolver;
// Not owned: whoever sets a resolver must keep it alive until it has been replaced and no lookup
// is still using it.
std::atomic<HostResolver*> g_resolver{nullptr};

HostResolver& Resolver() {
    // The pointer is loaded once, so the one tested is the one returned even if SetHostResolver
    // runs in between.
    HostResolver* resolver = g_resolver.load();
    return resolver ? *resolver : g_default_resolver;
}

}  // namespace

// The id is just the descriptor number in base 32. The system hands closed numbers out again, so
// the same id in a log can belong to different connections at different times.
std::string ConnectionIdText(int socket) {
    return common::Base32Text(static_cast<std::uint32_t>(socket));
}

// ---------------------------------------------------------------------------
// CSocketConnection

CSocketConnection::CSocketConnection(int socket, std::int64_t now)
    : socket_(socket), lastActivity_(now), created_(now) {}

// No lock is needed here, since the last reference is gone. After an earlier CloseSocket the
// exchange yields -1 and nothing is closed twice.
CSocketConnection::~CSocketConnection() {
    ShutAndClose(socket_.exchange(-1));
}

std::string CSocketConnection::IdText() const {
    int socket = socket_.load();
    // Once the socket is closed the id is lost, so a log line that should carry it has to be
    // written before CloseSocket.
    return socket < 0 ? std::string("---") : ConnectionIdText(socket);
}

// This and the two getters below return copies made under textLock_, because another thread may
// replace the text as soon as the lock is let go.
std::string CSocketConnection::addressText() const {
    std::lock_guard<std::mutex> guard(textLock_);
    return addressText_;
}

std::string CSocketConnection::statusText() const {
    std::lock_guard<std::mutex> guard(textLock_);
    return statusText_;
}

std::array<std::string, 3> CSocketConnection::statusLines() const {
    std::lock_guard<std::mutex> guard(textLock_);
    return statusLines_;
}

void CSocketConnection::SetAddressText(std::string text) {
    if (text.size() > 31) text.resize(31);
    std::lock_guard<std::mutex> guard(textLock_);
    addressText_ = std::move(text);
}

void CSocketConnection::SetStatus(std::string text) {
    if (text.size() > 255) text.resize(255);
    std::lock_guard<std::mutex> guard(textLock_);
    statusText_ = std::move(text);
}

void CSocketConnection::SetStatusLine(int slot, std::string line) {
    // Slots run from 0 to 2; any other is ignored. A line longer than 59 characters is cut, not
    // refused.
    if (slot < 0 || slot > 2) return;
    if (line.size() > 59) line.resize(59);
    std::lock_guard<std::mutex> guard(textLock_);
    statusLines_[static_cast<std::size_t>(slot)] = std::move(line);
}

namespace {
void SetSocketTimeout(int socket, int option, int milliseconds) {
    if (socket < 0) return;
    timeval tv{};
    // The time is split into whole seconds and microseconds: 1500 ms becomes 1 s and 500000 us. A
    // value of 0 means no time-out at all to the system, not an immediate one.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    ::setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv);
}
}  // namespace

void CSocketConnection::SetSendTimeout(int milliseconds) {
    // A shared hold on socketLock_ means "the descriptor is in use": Attach and CloseSocket need
    // it exclusively, so the number cannot be closed and reused for another connection during the
    // call.
    std::shared_lock<std::shared_mutex> guard(socketLock_);
    sendTimeoutMs_ = milliseconds;
    SetSocketTimeout(socket_.load(), SO_SNDTIMEO, milliseconds);
}

void CSocketConnection::SetReceiveTimeout(int milliseconds) {
    std::shared_lock<std::shared_mutex> guard(socketLock_);
    SetSocketTimeout(socket_.load(), SO_RCVTIMEO, milliseconds);
}

// Ends a connection from any thread without closing its descriptor. The shared lock matters: a
// thread blocked in Send or Receive holds it shared too, so an exclusive lock here would wait for
// the very call that the shutdown is meant to wake.
void CSocketConnection::ResetSocket() {
    std::shared_lock<std::shared_mutex> guard(socketLock_);
    // Set before the shutdown, so that the woken call finds the flag and reports -1.
    reset_.store(true);
    int socket = socket_.load();
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

// Puts a new descriptor in the connection, which owns it from then on. The former one is
// overwritten, not closed, so CloseSocket must have run if there was one.
int CSocketConnection::Attach(int socket) {
    std::unique_lock<std::shared_mutex> guard(socketLock_);
    socket_.store(socket);
    if (socket >= 0) {
        // A reset belonged to the former socket; left standing, it would make Send and Receive
        // refuse the new one.
        reset_.store(false);
        SetAddressText(LocalAddressOf(socket));
    }
    return socket;
}

// The exclusive lock waits until the calls using the descriptor have returned. A receive blocked
// without a time-out can therefore hold this up until data comes or ResetSocket wakes it.
void CSocketConnection::CloseSocket() {
    std::unique_lock<std::shared_mutex> guard(socketLock_);
    ShutAndClose(socket_.exchange(-1));
}

// Returns the full length, or -1 when the connection is gone or fails part-way; a short count is
// never returned. The lock is shared, so two threads sending at once can mix their bytes: callers
// that need whole messages must take turns themselves.
int CSocketConnection::Send(const char* data, std::size_t length, std::int64_t now) {
    std::shared_lock<std::shared_mutex> guard(socketLock_);
    int socket = socket_.load();
    if (socket < 0 || reset_.load()) return -1;
    if (length == 0) return 0;
    std::size_t sent = 0;
    int result = 0;
    while (sent < length) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the whole process.
        ssize_t n = ::send(socket, data + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // On a blocking socket this is how an expired SO_SNDTIMEO, set through SetSendTimeout,
        // shows itself.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The peer stopped reading: drop it rather than hold the sender up.
            reset_.store(true);
            ::shutdown(socket, SHUT_RDWR);
        }
        result = -1;
        break;
    }
    if (result == 0) {
        result = static_cast<int>(sent);
        bytesSent_.fetch_add(static_cast<std::uint32_t>(sent));
    }
    lastActivity_.store(now);
    return result;
}

int CSocketConnection::Receive(char* buffer, std::size_t size, std::int64_t now) {
    // ReceiveLine may have read beyond its line, so those bytes are handed out before the socket
    // is asked; otherwise data following a command would be lost or come out of order. readAhead_
    // has no lock: one thread at a time may receive on a connection.
    if (!readAhead_.empty() && size > 1) {
        std::size_t n = std::min(size - 1, readAhead_.size());
        readAhead_.copy(buffer, n);
        buffer[n] = '\0';
        readAhead_.erase(0, n);
        lastActivity_.store(now);
        return static_cast<int>(n);
    }
    std::shared_lock<std::shared_mutex> guard(socketLock_);
    int socket = socket_.load();
    if (socket < 0 || reset_.load()) {
        if (buffer) buffer[0] = '\0';
        return -1;
    }
    int n = ReceiveSocketBytes(socket, buffer, size);
    // ResetSocket's shutdown makes a blocked recv return 0, just like a peer that closed in good
    // order. Checking the flag again turns that into -1, so that a reset is not taken for a normal
    // end.
    if (reset_.load()) return -1;
    if (n > 0) bytesReceived_.fetch_add(static_cast<std::uint32_t>(n));
    lastActivity_.store(now);
    return n;
}

int CSocketConnection::WaitReadable(int milliseconds) {
    // Bytes in the read-ahead have already left the system's buffer, so poll would not report them
    // and could wait although data is at hand.
    if (!readAhead_.empty()) return 1;
    std::shared_lock<std::shared_mutex> guard(socketLock_);
    const int socket = socket_.load();
    if (socket < 0 || reset_.load()) return -1;
    pollfd wait{socket, POLLIN, 0};
    const int ready = ::poll(&wait, 1, std::max(0, milliseconds));
    // An interrupted wait counts as "nothing yet" (0), not as a failure; ReceiveWatchingStop then
    // works out the time left and waits again.
    if (ready < 0) return errno == EINTR ? 0 : -1;
    // A closed or failed connection also makes poll return a positive number; the receive that
    // follows tells which it was.
    return ready > 0 ? 1 : 0;
}

// Gathers bytes in readAhead_ until CR LF turns up, and returns the length with the CR LF
// included. If "USER a", CR LF and "PASS" arrive together, end is 6 and take is 8: the call
// returns 8, and "PASS" waits for the next call.
int CSocketConnection::ReceiveLine(char* buffer, std::size_t size, std::int64_t now) {
    if (size == 0) return -1;
    buffer[0] = '\0';
    for (;;) {
        std::size_t end = readAhead_.find("\r\n");
        std::size_t take = end == std::string::npos ? readAhead_.size() : end + 2;
        // One byte of the buffer is kept for the closing zero. With size 10 a line may have 9
        // bytes, CR LF included. Nine waiting bytes without a line end are already too many, since
        // the end still to come could not fit.
        if (take > size - 1 || (end == std::string::npos && readAhead_.size() >= size - 1)) {
            // No line end within the caller's room: hand over what fits, as a
            // byte-by-byte reader would have, and report the overflow.
            std::size_t n = size - 1;
            // The piece handed over leaves the read-ahead although the result is -1, so a caller
            // that goes on reading gets the rest of the same long line next.
            readAhead_.copy(buffer, n);
            buffer[n] = '\0';
            readAhead_.erase(0, n);
            return -1;
        }
        if (end != std::string::npos) {
            readAhead_.copy(buffer, take);
            buffer[take] = '\0';
            readAhead_.erase(0, take);
            return static_cast<int>(take);
        }
        char chunk[4096];
        int n;
        {
            // The lock covers just the receive and ends with this block, so CloseSocket need not
            // wait for the work on the read-ahead.
            std::shared_lock<std::shared_mutex> guard(socketLock_);
            int socket = socket_.load();
            if (socket < 0 || reset_.load()) return -1;
            n = ReceiveSocketBytes(socket, chunk, sizeof chunk - 1);
            if (reset_.load()) return -1;
        }
        if (n < 0) return -1;
        if (n == 0) {  // the peer closed: whatever came is the last line
            // This always fits: the check at the top of the loop let no more than size - 2 bytes
            // without a line end through. A result of 0 means the peer closed with nothing left
            // over, and a positive one here comes without CR LF.
            std::size_t got = readAhead_.size();
            readAhead_.copy(buffer, got);
            buffer[got] = '\0';
            readAhead_.clear();
            return static_cast<int>(got);
        }
        bytesReceived_.fetch_add(static_cast<std::uint32_t>(n));
        lastActivity_.store(now);
        readAhead_.append(chunk, static_cast<std::size_t>(n));
    }
}

// ---------------------------------------------------------------------------
// Registries and the manager

CSocketRegistry::CSocketRegistry(int kind, const SocketKindInfo& info)
    : kind_(kind), statusCounterId_(info.statusCounterId), idleTimeout_(600) {}

// The copy holds references, so a connection stays valid for the caller even when it is
// deregistered meanwhile; its socket may be closed by then.
std::vector<ConnectionPtr> CSocketRegistry::Snapshot() const {
    std::lock_guard<std::mutex> guard(lock_);
    return std::vector<ConnectionPtr>(connections_.begin(), connections_.end());
}

CSystemSocketManager::CSystemSocketManager(const sys::Clock& clock,
                                           const ConnectionTimeouts* timeouts)
    : clock_(clock), timeouts_(timeouts) {
    for (int kind = 0; kind < kSocketKindCount; ++kind) {
        registries_[static_cast<std::size_t>(kind)] =
            std::make_unique<CSocketRegistry>(kind, kKinds[kind]);
        // Replaces the 600 given by the registry's constructor with the kind's own default.
        // IdleTimeout falls back on this value.
        registries_[static_cast<std::size_t>(kind)]->SetIdleTimeout(
            kKinds[kind].defaultIdleTimeout);
    }
}

CSystemSocketManager::~CSystemSocketManager() {
    // Cleared just when it still points here, so destroying an older manager does not unset a
    // newer one.
    if (g_manager.load() == this) g_manager.store(nullptr);
    // Every thread that used a connection has ended; what is left is closed.
    for (auto& registry : registries_) {
        std::lock_guard<std::mutex> guard(registry->lock_);
        // Closed explicitly, because someone may still hold a reference and dropping the
        // registry's own would then leave the socket open.
        for (auto& connection : registry->connections_) connection->CloseSocket();
        registry->connections_.clear();
    }
}

// Reads the live setting at each call, so a changed time-out applies from the next watchdog pass.
// Kavrin Client, NNTP Upstream Post and Auto Upgrade Scan have no case here and use their
// registry's value, as every kind does when no settings were given.
int CSystemSocketManager::IdleTimeout(int kind) const {
    if (timeouts_) {
        switch (kind) {
            case kPopClientKind:
                return timeouts_->popClient.load();
            case kSmtpClientKind:
                return timeouts_->smtpClient.load();
            case kImapClientKind:
                return timeouts_->imapClient.load();
            case kNntpClientKind:
                return timeouts_->nntpClient.load();
            case kHttpClientKind:
                return timeouts_->httpClient.load();
            case kNntpPrecacheKind:
                return timeouts_->nntpPrecache.load();
            case kSmtpSenderKind:
                return timeouts_->smtpSender.load();
            case kPopCollectorKind:
                return timeouts_->popCollector.load();
            case kMxLookupKind:
                return timeouts_->mxLookup.load();
            case kDnsLookupKind:
                return timeouts_->dnsLookup.load();
            default:
                break;
        }
    }
    return registry(kind).idleTimeout();
}

void CSystemSocketManager::Post(int counterId) {
    // The hook is optional, and the calls in this file are made after the registry's lock has been
    // released, so it may look at the registry itself.
    if (statusPost_) statusPost_(counterId);
}

// Makes the record for a connection and enters it in its kind's registry. The record takes over
// the socket, and when memory runs out the socket is closed here; for a kind out of range it stays
// the caller's. A socket of -1 gives a connection without one, to be filled later by Attach.
ConnectionPtr CSystemSocketManager::CreateConnection(int kind, int socket,
                                                     std::optional<std::string> addressText) {
    if (kind < 0 || kind >= kSocketKindCount) return nullptr;
    ConnectionPtr connection;
    try {
        connection = std::make_shared<CSocketConnection>(socket, clock_.Now());
        if (socket >= 0)
            connection->SetAddressText(addressText ? *addressText : LocalAddressOf(socket));
        connection->kindName_ = kKinds[kind].name;
    } catch (const std::bad_alloc&) {
        LogEvent(kLogNone, "Insufficient memory to create socket connection object");
        if (socket >= 0) {
            if (const char* refusal = RefusalFor(kind)) {
                // Sent on the bare socket, as there is no connection object to send through. The
                // log line below drops the closing CR LF.
                SendSocketText(socket, refusal);
                std::string_view text(refusal);
                LogEvent(kLogVerbose, text.substr(0, text.size() - 2));
            }
            ShutAndClose(socket);
        }
        return nullptr;
    }
    CSocketRegistry& reg = registry(kind);
    // These fields are filled in before the connection enters the list, because from then on the
    // watchdog and other threads can find it through Snapshot.
    connection->registry_ = &reg;
    connection->kind_ = kind;
    LogEventFormat(kLogDiagnostic, "Registering %s socket", connection->kindName_);
    {
        std::lock_guard<std::mutex> guard(reg.lock_);
        reg.connections_.push_back(connection);
        ++reg.count_;
    }
    Post(reg.statusCounterId());
    return connection;
}

// May be called twice for the same connection: the second call finds nothing to remove, so the
// count does not drop again and no change is posted.
void CSystemSocketManager::DeregisterConnection(const ConnectionPtr& connection) {
    if (!connection || !connection->registry_) return;
    LogEventFormat(kLogDiagnostic, "Deregistering %s socket", connection->kindName_);
    CSocketRegistry& reg = *connection->registry_;
    bool removed = false;
    {
        std::lock_guard<std::mutex> guard(reg.lock_);
        for (auto it = reg.connections_.begin(); it != reg.connections_.end(); ++it) {
            if (*it == connection) {
                reg.connections_.erase(it);
                removed = true;
                break;
            }
        }
        if (removed) --reg.count_;
    }
    // Done after the registry's lock is released, since CloseSocket may wait for a call in
    // progress and would otherwise hold up everyone needing the registry.
    connection->CloseSocket();
    if (removed) Post(reg.statusCounterId());
}

// Changes the count without touching the list of connections, so count and list size can differ.
// Nothing is posted, and an addition stays until SubtractRegistryCount takes it off.
void CSystemSocketManager::AddRegistryCount(int kind, int n) {
    registry(kind).count_ += n;
}
void CSystemSocketManager::SubtractRegistryCount(int kind, int n) {
    registry(kind).count_ -= n;
}

void CSystemSocketManager::WatchdogPass(int kind) {
    CSocketRegistry& reg = registry(kind);
    std::int64_t now = clock_.Now();
    std::int64_t timeout = IdleTimeout(kind);
    // The walk holds its own references, not the registry lock, so the log
    // line (which reaches the consoles of registry 5) can never wait on it.
    for (const ConnectionPtr& connection : reg.Snapshot()) {
        // The limit itself is still allowed: with last activity at 1000 and a time-out of 600, the
        // connection is kept at 1600 and reset at 1601. One already reset is passed over, so it is
        // not logged again while its thread winds up.
        if (!connection->reset() && connection->lastActivity() + timeout < now) {
            LogEventFormat2(kLogLimited, "[%s] Watchdog detected timeout for %s, resetting",
                            connection->IdText(), kKinds[kind].shortName);
            connection->SetStatus("Connection timed out");
            // Only wakes the thread using the connection; closing and deregistering are left to
            // that thread, which may still be inside a call.
            connection->ResetSocket();
        }
        sys::YieldThread();
    }
}

void CSystemSocketManager::WatchdogPassAll() {
    for (int kind = 0; kind < kSocketKindCount; ++kind) {
        WatchdogPass(kind);
        sys::YieldThread();
    }
}

void SetSocketManager(CSystemSocketManager* manager) {
    g_manager.store(manager);
}
// Null until a manager has been set and again after that manager is destroyed, so callers have to
// check.
CSystemSocketManager* CurrentSocketManager() {
    return g_manager.load();
}

// ---------------------------------------------------------------------------
// Primitives

int AttachSocket(CSocketConnection& connection, int socket) {
    return connection.Attach(socket);
}

void CloseConnectionSocket(CSocketConnection& connection) {
    connection.CloseSocket();
}

int SendBytes(CSocketConnection& connection, const char* data, std::size_t length,
              const sys::Clock& clock) {
    return connection.Send(data, length, clock.Now());
}

int SendText(CSocketConnection& connection, std::string_view text, const sys::Clock& clock) {
    return connection.Send(text.data(), text.size(), clock.Now());
}

int ReceiveBytes(CSocketConnection& connection, char* buffer, std::size_t size,
                 const sys::Clock& clock) {
    return connection.Receive(buffer, size, clock.Now());
}

// Waits in slices of at most 250 ms so that a stop is noticed soon even when the peer is silent. A
// negative time means no limit. A silent peer and a limit of 600 ms give waits of about 250, 250
// and 100 ms, then kReceiveTimedOut; a stop or a lost connection gives -1.
int ReceiveWatchingStop(CSocketConnection& connection, char* buffer, std::size_t size,
                        std::int64_t milliseconds, const sys::Clock& clock,
                        const std::function<bool()>& stopping) {
    constexpr std::int64_t kSliceMs = 250;
    if (size < 2) return -1;
    const std::int64_t start = clock.SteadyMilliseconds();
    for (;;) {
        if (stopping && stopping()) return -1;
        std::int64_t slice = kSliceMs;
        if (milliseconds >= 0) {
            // Measured from the start rather than by adding up slices, so waits that end early do
            // not lengthen the limit.
            const std::int64_t left = milliseconds - (clock.SteadyMilliseconds() - start);
            if (left <= 0) return kReceiveTimedOut;
            slice = std::min(slice, left);
        }
        const int ready = connection.WaitReadable(static_cast<int>(slice));
        if (ready < 0) return -1;
        // One byte is held back because the receive writes a zero after the data.
        if (ready > 0) return ReceiveBytes(connection, buffer, size - 1, clock);
    }
}

int ReceiveLine(CSocketConnection& connection, char* buffer, std::size_t size,
                const sys::Clock& clock) {
    if (size == 0 || connection.socket() < 0) return -1;
    return connection.ReceiveLine(buffer, size, clock.Now());
}

// Joins the parts that are present into one text; SetStatus then cuts the whole at 255 characters,
// so it is the last parts that suffer.
void SetStatusText(CSocketConnection& connection,
                   std::initializer_list<std::optional<std::string_view>> texts) {
    std::string text;
    for (const auto& part : texts)
        if (part) text += *part;
    connection.SetStatus(std::move(text));
}

// An absent line keeps its old text, while an empty one clears it. The lines are set one by one,
// so a reader can briefly see new and old ones together.
void SetStatusLines(CSocketConnection& connection, std::optional<std::string_view> line1,
                    std::optional<std::string_view> line2, std::optional<std::string_view> line3) {
    if (line1) connection.SetStatusLine(0, std::string(*line1));
    if (line2) connection.SetStatusLine(1, std::string(*line2));
    if (line3) connection.SetStatusLine(2, std::string(*line3));
}

// Makes one send, repeated just when a signal interrupts it before any byte went out. Unlike
// CSocketConnection::Send it may return less than length, and it leaves the rest to the caller.
int SendSocketBytes(int socket, const char* data, std::size_t length) {
    if (socket < 0) return -1;
    if (length == 0) return 0;
    ssize_t n;
    do {
        n = ::send(socket, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int SendSocketText(int socket, std::string_view text) {
    return SendSocketBytes(socket, text.data(), text.size());
}

// Writes a zero after the data, so the buffer needs room for size + 1 bytes; ReceiveLine passes
// sizeof chunk - 1 for this reason. Returns 0 at the peer's end and -1, with an empty buffer, on
// failure.
int ReceiveSocketBytes(int socket, char* buffer, std::size_t size) {
    if (socket < 0) return -1;
    sys::YieldThread();
    ssize_t n;
    do {
        n = ::recv(socket, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        buffer[0] = '\0';
        return -1;
    }
    buffer[n] = '\0';
    // An empty receive on a blocking stream is the peer's end, and so is
    // every receive after it: asking again would only spend system calls.
    return static_cast<int>(n);
}

// ---------------------------------------------------------------------------
// Listening

void ListenSocketSlot::RequestClose() {
    std::lock_guard<std::mutex> guard(lock_);
    closeRequested_ = true;
    // The shutdown wakes the blocked accept, but the descriptor is left for its owner to close in
    // CloseByOwner; closing it here could let its number be reused while the listener still works
    // with it.
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    socket_ = -1;
}

void ListenSocketSlot::CloseByOwner(int socket) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Forgotten before the close, so that RequestClose cannot shut down a number the system
        // has meanwhile given to something else. The close happens even if RequestClose has
        // already emptied the slot.
        if (socket_ == socket) socket_ = -1;
    }
    if (socket >= 0) ::close(socket);
}

bool ListenSocketSlot::Store(int socket) {
    std::lock_guard<std::mutex> guard(lock_);
    // Catches a close asked for before there was a socket to shut. On false the slot has not taken
    // the socket, and the caller must close it.
    if (closeRequested_) return false;
    socket_ = socket;
    return true;
}

int ListenSocketSlot::socket() const {
    std::lock_guard<std::mutex> guard(lock_);
    return socket_;
}

// A close request stays in force until this call, so the slot has to be armed before a listener
// can be started again, or Store would refuse its socket.
void ListenSocketSlot::Arm() {
    std::lock_guard<std::mutex> guard(lock_);
    closeRequested_ = false;
}

std::string ListenFailureReason(std::string_view serviceName, std::uint16_t port,
                                std::string_view bindAddress, int error) {
    std::string line =
        std::string(serviceName) + " server port " + std::to_string(port) +
        (bindAddress.empty() ? ", all addresses" : ", address " + std::string(bindAddress)) + ": " +
        std::strerror(error);
    // Adds the usual cause to the bare system text: port 110 with EACCES gets the hint, port 8110
    // does not.
    if (error == EACCES && port < 1024)
        line += " (a port below 1024 needs root or the CAP_NET_BIND_SERVICE capability)";
    return line;
}

// Makes, binds and opens a listening socket, and returns 1 with the descriptor in listening, or 0
// once anything it opened has been closed. Making the socket and binding it get five tries each;
// the listen gets one.
int ListenOnPort(const EngineRuntime& runtime, std::string_view serviceName, ListenSocketSlot& slot,
                 std::uint16_t port, bool bindToAddress, std::string_view bindAddress, int backlog,
                 int* listening) {
    const std::string name(serviceName);
    const std::string port_text = std::to_string(port);
    // Asking for a specific address but giving none means all addresses.
    const bool specific = bindToAddress && !bindAddress.empty();
    std::uint32_t address = htonl(INADDR_ANY);
    if (specific) {
        auto parsed = sys::ParseIpAddress(bindAddress);
        if (!parsed) {
            LogEventFormat(kLogInformational, "%s server local IP address is malformed", name);
            // The line above is below the default log level: nothing else
            // would say why the service is not listening.
            LogEvent(kLogLimited, name + " server port " + port_text + ", address " +
                                      std::string(bindAddress) +
                                      ": not a dotted IPv4 address, nothing listens");
            return 0;
        }
        address = *parsed;
    }
    // A false answer means the wait was cut short by the shut-down, and the callers below then
    // give up.
    auto pause = [&] {
        return sys::WaitWatchingStop(PauseAt(FaultPoint::kListenRetryPause, kListenRetryPauseMs),
                                     runtime.shutDown);
    };

    const auto reason = [&](int error) {
        LogEvent(kLogLimited, ListenFailureReason(
                                  name, port, specific ? bindAddress : std::string_view(), error));
    };
    int socket = -1;
    int error = 0;
    for (int attempt = 1; attempt <= 5 && !runtime.shutDown.load(); ++attempt) {
        socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket >= 0) break;
        error = errno;
        // The last try is not followed by a pause, so five tries wait four times, 20 seconds at
        // the normal pause.
        if (attempt == 5 || !pause()) break;
        LogEventFormat(kLogInformational, "Retrying request to listen on socket for %s clients",
                       name);
    }
    // Checked before the failure is logged, so that a shut-down during the tries is not reported
    // as a missing socket.
    if (runtime.shutDown.load()) {
        if (socket >= 0) ::close(socket);
        return 0;
    }
    if (socket < 0) {
        LogEventFormat(kLogLimited, "Failed to allocate socket for %s server process", name);
        reason(error);
        return 0;
    }
    // Stored before the bind, so that Close can reach the socket from here on. The later exits
    // therefore go through CloseByOwner, which also empties the slot.
    if (!slot.Store(socket)) {
        ::close(socket);
        return 0;
    }
    // A listener started again after a live change must be able to take its
    // port back while old connections linger in TIME_WAIT.
    int one = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    bool bound = false;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
            bound = true;
            break;
        }
        // Saved at once, because the pause and the logging that follow may change errno before the
        // reason is written.
        error = errno;
        if (attempt == 5) break;
        if (!pause() || runtime.shutDown.load()) {
            slot.CloseByOwner(socket);
            return 0;
        }
        if (specific)
            LogEventFormat3(kLogInformational, "Retrying bind for %s server on port %s, address %s",
                            name, port_text, std::string(bindAddress));
        else
            LogEventFormat2(kLogInformational,
                            "Retrying bind to socket for %s server on port %s, all addresses", name,
                            port_text);
    }
    if (!bound) {
        LogEventFormat(kLogLimited, "Failed to bind to %s server socket", name);
        reason(error);
        slot.CloseByOwner(socket);
        return 0;
    }
    if (runtime.shutDown.load()) {
        slot.CloseByOwner(socket);
        return 0;
    }
    if (::listen(socket, backlog > 0 ? backlog : 1) != 0) {
        error = errno;
        LogEventFormat2(kLogLimited, "Failed to listen on %s server socket %s", name, port_text);
        reason(error);
        slot.CloseByOwner(socket);
        return 0;
    }
    if (specific)
        LogEventFormat3(kLogLimited, "%s server started, listening on port %s, address %s", name,
                        port_text, std::string(bindAddress));
    else
        LogEventFormat2(kLogLimited, "%s server started, listening on port %s, all addresses", name,
                        port_text);
    if (listening) *listening = socket;
    return 1;
}

// ---------------------------------------------------------------------------
// Outbound connections

void SetHostResolver(HostResolver* resolver) {
    g_resolver.store(resolver);
}

// Connects to "host" or "host:port" and returns a socket that the caller must close, or -1. Failed
// lookups, sockets and connects use up one attempt and go on without a pause; a malformed address
// ends the call, since another try would not mend it. The shut-down is looked at between attempts,
// not during a connect.
int call_socket(const EngineState& state, const EngineRuntime& runtime, std::string_view hostText,
                std::uint16_t defaultPort) {
    if (hostText.empty() || hostText.front() == ':') {
        LogEvent(kLogInformational, "Destination host undefined, check config");
        return -1;
    }
    std::string host(hostText);
    std::uint16_t port = defaultPort;
    std::size_t colon = host.find(':');
    if (colon != std::string::npos) {
        std::string port_text = host.substr(colon + 1);
        host.resize(colon);
        if (!port_text.empty()) {
            unsigned long value = 0;
            for (char c : port_text) {
                if (c < '0' || c > '9') break;
                // Reading stops at the first character that is no digit, and the value is kept
                // within 16 bits: "2525x" gives 2525 and "65561" wraps to 25. A result of 0 leaves
                // the default port in place.
                value = (value * 10 + static_cast<unsigned long>(c - '0')) % 65536;
            }
            if (value != 0) port = static_cast<std::uint16_t>(value);
        }
    }
    int dots = 0;
    bool dotted = !host.empty();
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            dotted = false;
    }
    dotted = dotted && dots <= 3;

    int retries = state.socketRetries.load();
    // A setting outside 1 to 99 counts as 3, so at least one attempt is made.
    if (retries < 1 || retries > 99) retries = 3;
    for (int attempt = 1; attempt <= retries && !runtime.shutDown.load(); ++attempt) {
        std::string address_text = host;
        if (!dotted) {
            HostResolver& resolver = Resolver();
            // From the second attempt on the resolver is told to bypass its cache, since an
            // outdated address may be why the first one failed.
            bool bypass = attempt > 1;
            if (bypass && resolver.CacheEnabled())
                LogEvent(kLogDiagnostic, "Refreshing local DNS cache entry from DNS server");
            auto resolved = resolver.Resolve(host, bypass);
            if (!resolved) continue;
            if (!sys::ParseIpAddress(*resolved)) {
                LogEventFormat(kLogInformational, "DNS lookup returned %s - malformed address",
                               *resolved);
                return -1;
            }
            address_text = *resolved;
        } else if (attempt == 1) {
            LogEvent(kLogVerbose, "Attempting IP address connection");
        } else {
            LogEventNumber(kLogVerbose, "Retrying IP address connection (attempt %s)", attempt);
        }
        auto address = sys::ParseIpAddress(address_text);
        if (!address) {
            LogEventFormat(kLogInformational, "%s is a malformed address", address_text);
            return -1;
        }
        int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            LogEventFormat(kLogInformational, "Failed to open socket with %s", host);
            continue;
        }
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        remote.sin_addr.s_addr = *address;
        if (::connect(socket, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            LogEventFormat(kLogInformational, "Failed to connect socket to %s", host);
            // The next attempt makes a fresh socket, because the state of one whose connect failed
            // cannot be relied on.
            ShutAndClose(socket);
            continue;
        }
        // A client dialogue sends a command and waits for its reply: without
        // this each command could sit out the peer's delayed acknowledgement.
        const int noDelay = 1;
        (void)::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        LogEventFormat2(kLogLimited, "[%s] * Connected to host %s", ConnectionIdText(socket), host);
        return socket;
    }
    return -1;
}

}  // namespace veltrane::engine
