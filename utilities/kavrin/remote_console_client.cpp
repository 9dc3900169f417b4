// Logging on to the remote console and following its stream on a thread.
#include "utilities/kavrin/remote_console_client.h"

#include <cerrno>
#include <vector>

#include "common/mailbox_door.h"
#include "common/setting_reading.h"
#include "platform/sys/address.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/sys/registry.h"

namespace veltrane::kavrin {
namespace {

// Turns a Linux errno into the Winsock number that keys the texts in SocketErrorText. Zero means
// no counterpart, and the table has no entry for it.
int WindowsSocketCode(int code) {
    switch (code) {
        case EINTR:
            return 10004;
        case EACCES:
            return 10013;
        case EFAULT:
            return 10014;
        case EINVAL:
            return 10022;
        case EMFILE:
        case ENFILE:
            return 10024;
        // On Linux EAGAIN has the same value, so it is covered here and a case of its own would
        // not compile.
        case EWOULDBLOCK:
            return 10035;
        case EALREADY:
            return 10037;
        case ENOTSOCK:
            return 10038;
        case EPROTOTYPE:
            return 10041;
        case EPROTONOSUPPORT:
            return 10043;
        case ESOCKTNOSUPPORT:
            return 10044;
        case EAFNOSUPPORT:
            return 10047;
        case EADDRINUSE:
            return 10048;
        case EADDRNOTAVAIL:
            return 10049;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return 10051;
        case ENOBUFS:
            return 10055;
        case EISCONN:
            return 10056;
        case ETIMEDOUT:
            return 10060;
        case ECONNREFUSED:
            return 10061;
        default:
            return 0;
    }
}

}  // namespace

std::string SocketErrorText(int code, bool connecting) {
    // Built once, on the first call, and then shared by later ones.
    static const std::map<int, std::string> texts = {
        {10004, "The call was canceled through WSACancelBlockingCall"},
        {10013,
         "Attempt to connect datagram socket to broadcast address failed because "
         "setsockopt option SO_BROADCAST is not enabled"},
        {10014,
         "The name or the namelen parameter is not a valid part of the user address space, "
         "the namelen parameter is too small, or the name parameter contains incorrect "
         "address format for the associated address family"},
        {10022,
         "The parameter s is a listening socket, or the destination address specified is "
         "not consistent with that of the constrained group the socket belongs to"},
        {10024, "No more socket descriptors are available"},
        {10035,
         "The socket is marked as nonblocking and the connection cannot be completed "
         "immediately. Use select to determine the completion of the connection request "
         "by checking to see if the socket is writable"},
        {10036,
         "A blocking Windows Sockets 1.1 call is in progress, or the service provider is "
         "still processing a callback function"},
        {10037, "A nonblocking connect call is in progress on the specified socket"},
        {10038, "The descriptor is not a socket"},
        {10041, "The specified protocol is the wrong type for this socket"},
        {10043, "The specified protocol is not supported"},
        {10044, "The specified socket type is not supported in this address family"},
        {10047, "The specified address family is not supported"},
        {10048, "The specified address is already in use"},
        {10049, "The specified address is not available from the local machine"},
        {10050, "The network subsystem or the associated service provider has failed"},
        {10051, "The network cannot be reached from this host at this time"},
        {10055, "No buffer space is available. The socket cannot be created"},
        {10056, "The socket is already connected (connection-oriented sockets only)"},
        {10060, "Attempt to connect timed out without establishing a connection"},
        {10061, "The attempt to connect was forcefully rejected"},
        {10093, "A successful WSAStartup must occur before using this function"},
    };
    // Codes that only a connection can meet are not shown for the socket call.
    static const int socketCodes[] = {10024, 10036, 10041, 10043, 10044,
                                      10047, 10050, 10055, 10093};
    const int windowsCode = WindowsSocketCode(code);
    bool known = texts.count(windowsCode) > 0;
    // For the socket call a text counts only if its code is also in socketCodes. ECONNREFUSED
    // becomes 10061 and gives its own text when connecting, but the undocumented text when not.
    if (known && !connecting) {
        known = false;
        for (int c : socketCodes) known = known || c == windowsCode;
    }
    if (known) return texts.at(windowsCode);
    // The number shown is the Windows code if there is one, otherwise the raw errno: EHOSTUNREACH
    // has no case above, so its Linux value 113 appears.
    return std::string(
               "Undocumented Windows sockets error reported, if you wish to report the "
               "error code to Microsoft, the call is '") +
           (connecting ? "connect" : "socket") + "' and the error code is " +
           std::to_string(windowsCode ? windowsCode : code);
}

// Starts after Connect has sent the password, and reads the hello block first and the stream after
// it. Both references are used up to the last line, so block and events must outlive the thread;
// Reap joins before it frees the block.
void RemoteConsoleReceiveThread(ConnectionBlock& block, ConsoleEvents& events,
                                std::chrono::milliseconds helloLimit) {
    using Clock = std::chrono::steady_clock;
    unsigned char hello[kHelloBlockSize];
    std::size_t got = 0;
    // One deadline covers the whole block, so a server that sends a few bytes at a time doesn't
    // gain more time with each. The steady clock is not moved by changes to the system time.
    const auto helloDeadline = Clock::now() + helloLimit;
    while (got < kHelloBlockSize) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(helloDeadline - Clock::now());
        // The cast cuts off fractions, so less than a millisecond counts as nothing left.
        if (left.count() <= 0) break;
        // Asks for no more than the block still lacks. Whatever the server sends right behind it
        // stays in the socket for the parser; with 40 bytes read, at most 24 are requested.
        auto n = block.socket.Receive(reinterpret_cast<char*>(hello) + got, kHelloBlockSize - got,
                                      static_cast<int>(left.count()));
        if (!n || *n == 0) break;
        got += *n;
    }
    // A time-out, an error and a closed connection all end up here as a rejected logon. The
    // disconnect steps at the end of the function still run.
    if (got < kHelloBlockSize) {
        events.OnLine(kLineRejected, false);
    } else {
        events.OnLoggedOn(ParseHelloBlock(hello));
        events.OnLine(kLineEstablished, true);

        // Adapts the parser's sink to the window's events. Server lines are passed with false and
        // the client's own connection lines with true, which is how the receiver tells which must
        // be shown regardless. Records are turned into text here, on the receive thread.
        struct Forward : ConsoleStreamParser::Sink {
            ConsoleEvents* events;
            void OnLogLine(std::string_view line) override { events->OnLine(line, false); }
            void OnStatusRecord(const KavrinStatusRecord& r) override {
                events->OnStatus(FormatStatusRecord(r));
            }
        } forward;
        forward.events = &events;
        // A parser for each connection, so an unfinished line from an earlier one can't run into
        // this stream.
        ConsoleStreamParser parser;
        std::vector<char> buffer(ConsoleStreamParser::kReceiveSize);
        // The stream has no end: a quiet server is waited for until the user
        // disconnects. A window that takes nothing in for the limit ends it.
        const std::chrono::milliseconds windowLimit = common::ClientTimeLimit();
        for (;;) {
            // The wait comes before the receive, so while the window is behind, further data is
            // left in the socket instead of piling up in memory.
            if (!events.WaitForRoom(block.closing, windowLimit)) break;
            auto n = block.socket.Receive(buffer.data(), buffer.size());
            if (!n || *n == 0) break;
            parser.Feed(buffer.data(), *n, forward);
        }
    }
    // The window's side closes the socket itself when it asked for the end.
    if (block.closing.load() == 0) block.socket.Shutdown();
    events.OnLine(kLineDisconnected, true);
    // Both flags are cleared before OnDisconnected, so whoever handles that event finds the
    // connection already marked as ended.
    block.closing.store(0);
    block.connected.store(0);
    events.OnDisconnected();
}

// Destroying a std::thread that is still joinable ends the program, so the thread has to be
// stopped and joined first.
RemoteConsoleClient::~RemoteConsoleClient() {
    Disconnect();
}

// The join must come before the reset because the thread works on the block through a plain
// reference. This can't run on the receive thread, which would be waiting for itself; a handler of
// its events therefore has to pass such work to another thread.
void RemoteConsoleClient::Reap() {
    if (thread_.joinable()) thread_.join();
    block_.reset();
}

std::optional<ConsoleMessage> RemoteConsoleClient::Connect(const std::string& address, int port,
                                                           const std::string& password) {
    // A call while connected disconnects instead, so an empty result doesn't by itself mean that a
    // connection now exists.
    if (Connected()) {
        Disconnect();
        return std::nullopt;
    }
    // A connection that the server ended leaves a finished but still joinable thread. Assigning a
    // new thread over it would end the program.
    Reap();
    // The message is returned with no text of its own, yet still differs from nullopt. This also
    // catches the -1 that stands for a port that is not a number.
    if (port < 1 || port > 65535 || address.empty()) return ConsoleMessage{};
    if (password.empty())
        return ConsoleMessage{"Kavrin must use a password to connect", "Login Failed"};
    if (!sys::ParseIpAddress(address)) {
        return ConsoleMessage{"You have entered a malformed IP address", "Invalid Input"};
    }
    // The cast loses nothing, as the port was checked to be from 1 to 65535.
    auto socket =
        sys::Socket::ConnectTcp(address, static_cast<std::uint16_t>(port), connectTimeoutMs);
    if (!socket) return ConsoleMessage{SocketErrorText(socket.error().code, true), "TCP/IP Error"};

    char greeting[4096];
    auto n = socket->Receive(greeting, sizeof greeting, greetingTimeoutMs);
    if (!n || *n == 0) {
        return ConsoleMessage{"Server did not respond to connection attempt", "Failed Connection"};
    }
    // The length is tested first, so the view never covers bytes that didn't arrive. Anything
    // after the first 7 bytes is ignored.
    if (*n < kPasswordRequest.size() ||
        !sys::EqualsNoCase(std::string_view(greeting, kPasswordRequest.size()), kPasswordRequest)) {
        return ConsoleMessage{"Server did not respond with correct login information",
                              "Failed Connection"};
    }
    // Success here means only that the password was sent. Whether the server accepts it shows
    // later, when the receive thread gets a hello block or not.
    if (!socket->SendAll(password + "\r\n")) {
        return ConsoleMessage{"Invalid password", "Failed Connection"};
    }
    block_ = std::make_unique<ConnectionBlock>();
    block_->socket = std::move(*socket);
    block_->viewLocked.store(viewLocked_ ? 1 : 0);
    // Set before the thread starts. If it were set afterwards, a thread that ended at once could
    // clear the flag first and the connection would then look alive.
    block_->connected.store(1);
    // The thread gets the block's address while block_ keeps ownership, so block_ may be replaced
    // only after a join.
    ConnectionBlock* block = block_.get();
    thread_ = std::thread([block, this, helloLimit = std::chrono::milliseconds(helloTimeoutMs)] {
        RemoteConsoleReceiveThread(*block, events_, helloLimit);
    });
    return std::nullopt;
}

void RemoteConsoleClient::Disconnect() {
    if (block_ && block_->connected.load() == 1) {
        // closing is set before the shutdown, so that the thread, once woken, finds it set and
        // doesn't shut the socket down a second time.
        block_->closing.store(1);
        // Wakes a receive that is waiting on a quiet server; without it the join in Reap could
        // wait without end.
        block_->socket.Shutdown();
    }
    // Also runs when the connection has already ended, to collect the finished thread.
    Reap();
}

sys::Status RemoteConsoleClient::SendCommand(ConsoleCommand command) {
    // Privileges are not checked here; a caller that respects them has to use CommandPrivilegeBit
    // and Grants beforehand.
    if (!Connected()) return sys::MakeError("not connected", ENOTCONN);
    return block_->socket.SendAll(CommandText(command));
}

bool RemoteConsoleClient::ToggleViewLock() {
    // The choice is kept in the client as well as in the block, so it outlasts a connection:
    // Connect copies it into the next block.
    viewLocked_ = !viewLocked_;
    if (block_) block_->viewLocked.store(viewLocked_ ? 1 : 0);
    return viewLocked_;
}

std::string WithTrailingSeparator(std::string directory) {
    // An empty directory stays empty rather than becoming "/", which CountOutbox relies on to
    // report that none is set.
    if (directory.empty() || directory.back() == '/') return directory;
    // The value is read back by every program of the suite: no Windows
    // separator at its end.
    if (directory.back() == '\\') directory.pop_back();
    // Only one backslash is replaced and those inside the path stay: "data\logs\" becomes
    // "data\logs/".
    return directory + '/';
}

// A value missing from the map keeps the default of KavrinSettings; one that is present but out of
// range is replaced below.
KavrinSettings KavrinSettingsFromValues(const std::map<std::string, std::string>& values) {
    KavrinSettings s;
    // The pointer leads into the caller's map, which isn't changed here, so it stays valid while
    // in use.
    auto text = [&](const char* name) -> const std::string* {
        auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    };
    if (auto v = text("ConfigDir")) s.baseDirectory = WithTrailingSeparator(*v);
    if (auto v = text("KavrinAddress")) s.address = *v;
    if (auto v = text("KavrinPort")) s.port = common::ReadWholeNumber(*v);
    if (auto v = text("ScanFrequency")) {
        s.scanFrequency = common::ReadWholeNumber(*v);
        if (s.scanFrequency == 0) s.scanFrequency = 60;
    }
    if (auto v = text("MaxLogLines")) {
        s.maxLogLines = common::ReadWholeNumber(*v);
        // 10 is the smallest limit accepted; 9 is not raised to 10 but becomes 8192.
        if (s.maxLogLines < 10) s.maxLogLines = 8192;
    }
    if (auto v = text("RolloverMethod")) {
        s.rollover = common::ReadWholeNumber(*v);
        if (s.rollover != 0 && s.rollover != 1) s.rollover = 0;
    }
    return s;
}

KavrinSettings ReadKavrinSettings() {
    // A key or value that can't be read is simply left out of the map, so KavrinSettingsFromValues
    // applies its default.
    std::map<std::string, std::string> values;
    if (auto config = sys::RegistryKey::Open(sys::RegistryRoot::kMachine,
                                             "Software\\Trenmoor\\Veltrane\\Config")) {
        if (auto v = config->ReadString("ConfigDir")) values["ConfigDir"] = *v;
    }
    if (auto key = sys::RegistryKey::Open(sys::RegistryRoot::kMachine,
                                          "Software\\Trenmoor\\Veltrane\\Kavrin")) {
        for (const char* name :
             {"KavrinAddress", "KavrinPort", "ScanFrequency", "MaxLogLines", "RolloverMethod"}) {
            if (auto v = key->ReadString(name)) values[name] = *v;
        }
    }
    return KavrinSettingsFromValues(values);
}

// Works on its own copy and returns it as corrected, so the caller should go on with the result: a
// scan frequency of 0 comes back as 60.
KavrinSettings WriteKavrinSettings(KavrinSettings s) {
    s.baseDirectory = WithTrailingSeparator(s.baseDirectory);
    if (s.scanFrequency == 0) s.scanFrequency = 60;
    if (auto config = sys::RegistryKey::Create(sys::RegistryRoot::kMachine,
                                               "Software\\Trenmoor\\Veltrane\\Config")) {
        (void)config->WriteString("ConfigDir", s.baseDirectory);
    }
    if (auto key = sys::RegistryKey::Create(sys::RegistryRoot::kMachine,
                                            "Software\\Trenmoor\\Veltrane\\Kavrin")) {
        (void)key->WriteString("KavrinAddress", s.address);
        (void)key->WriteString("KavrinPort", std::to_string(s.port));
        (void)key->WriteString("ScanFrequency", std::to_string(s.scanFrequency));
        (void)key->WriteString("MaxLogLines", std::to_string(s.maxLogLines));
        (void)key->WriteString("RolloverMethod", std::to_string(s.rollover));
    }
    return s;
}

OutboxCounts CountOutbox(const std::string& baseDirectory) {
    if (baseDirectory.empty()) return {"(no dir)", "(no dir)"};
    auto count = [&](common::Companion kind) {
        auto found = sys::FindFiles(
            sys::JoinPath(sys::JoinPath(baseDirectory, "outbox"), common::PatternOf(kind)));
        // A failed search counts as 0, so an outbox that can't be listed looks the same as an
        // empty one.
        return std::to_string(found ? found->size() : 0);
    };
    // The order matters: messages first, then requeue files.
    return {count(common::Companion::kMessage), count(common::Companion::kRequeue)};
}

}  // namespace veltrane::kavrin
