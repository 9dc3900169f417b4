/*
 * Follows connections through the socket manager, from creation through sends, receives and
 * watchdog passes to deregistration, and then covers outgoing calls and listening sockets. Most
 * tests run on a fixture whose fake clock decides what counts as idle and whose log recorder
 * supplies the lines checked by Logged. Socket pairs stand in for the network where only bytes
 * matter, while calls and listens use real loopback sockets. The host resolver and the fault
 * points are set through free functions, not through the fixture, so tests that change them put
 * them back.
 */
#include "server/engine/net/socket_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/sys/socket.h"
#include "tests/server/engine/fault_points.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/sys_listen_socket.h"

namespace veltrane::engine {
namespace {

using testing::EngineFixture;
using testing::LineRecorder;

// A connected pair of stream sockets. The destructor closes peer alone, because mine belongs to
// the connection it was handed to, and a second close could hit a number already in use for
// something else. Both stay -1 if the pair can't be made.
struct Pair {
    int mine = -1;  // handed to the connection
    int peer = -1;  // the test's end
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            mine = fds[0];
            peer = fds[1];
        }
    }
    ~Pair() {
        if (peer >= 0) ::close(peer);
    }
    void Send(std::string_view text) const {
        // A fatal assertion returns from Send only, not from the calling test, and it compiles
        // here because Send returns void.
        ASSERT_EQ(::send(peer, text.data(), text.size(), 0), (ssize_t)text.size());
    }
    // Everything the peer gets until the other end closes (bounded).
    std::string ReadToEnd() const {
        // Five seconds of silence make recv return -1, which ends the loop just as the 0 of a
        // close does. Either way the text that came so far is returned.
        timeval tv{5, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string all;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(peer, buffer, sizeof buffer, 0)) > 0)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }
};

class SocketManagerTest : public ::testing::Test, public EngineFixture {
  protected:
    // The manager gets a pointer to the fixture's time-outs, so a test can change them after this
    // member is built. The fixture is a base class and is therefore constructed first, clock and
    // state included.
    CSystemSocketManager manager{clock, &state.timeouts};
};

TEST_F(SocketManagerTest, WatchdogResetsOnlyAfterTheTimeOutHasPassedAndLeavesTheCloseToTheOwner) {
    Pair pair;
    ConnectionPtr connection =
        manager.CreateConnection(kSmtpClientKind, pair.mine, std::string("10.0.0.1"));
    ASSERT_TRUE(connection);
    // The limit itself is still allowed: at 600 idle seconds nothing happens, and the reset comes
    // at 601.
    clock.AdvanceSeconds(600);
    manager.WatchdogPassAll();
    EXPECT_FALSE(connection->reset());

    clock.AdvanceSeconds(1);
    manager.WatchdogPassAll();
    EXPECT_TRUE(connection->reset());
    EXPECT_TRUE(Logged("[" + ConnectionIdText(pair.mine) +
                       "] Watchdog detected timeout for SMTP Client, resetting"));
    EXPECT_EQ(connection->statusText(), "Connection timed out");
    // Shut down, not closed: the number stays the owner's until it deregisters.
    EXPECT_EQ(connection->socket(), pair.mine);
    // A shutdown ends the stream for the peer although the descriptor is still open, so this read
    // comes back empty without waiting out its bound.
    EXPECT_EQ(pair.ReadToEnd(), "");
    char buffer[8];
    // After the reset both directions fail with -1, so an owner busy with the connection finds out
    // at its next call.
    EXPECT_EQ(ReceiveBytes(*connection, buffer, 4, clock), -1);
    EXPECT_EQ(SendText(*connection, "x", clock), -1);

    manager.DeregisterConnection(connection);
    EXPECT_EQ(connection->socket(), -1);
    EXPECT_EQ(manager.Count(kSmtpClientKind), 0);
}

TEST_F(SocketManagerTest, WatchdogNamesKindsByTheirShortNames) {
    struct Case {
        int kind;
        const char* name;
    };
    // These names differ from the ones used at registration: the watchdog writes "SMTP Send" where
    // the registry lines say "SMTP Sender".
    for (Case c : {Case{kSmtpSenderKind, "SMTP Send"}, Case{kPopCollectorKind, "POP Collect"},
                   Case{kMxLookupKind, "MX Lookup"}}) {
        // A connection without a socket can still time out, and its log prefix is then [---]
        // instead of a number.
        ConnectionPtr connection = manager.CreateConnection(c.kind, -1, std::nullopt);
        clock.AdvanceSeconds(700);
        // This pass covers one kind, unlike WatchdogPassAll. 700 seconds is beyond the limit of
        // each of the three kinds.
        manager.WatchdogPass(c.kind);
        EXPECT_TRUE(
            Logged("[---] Watchdog detected timeout for " + std::string(c.name) + ", resetting"))
            << c.name;
        manager.DeregisterConnection(connection);
    }
}

TEST_F(SocketManagerTest, ConfiguredTimeOutsReplaceTheDefaults) {
    EXPECT_EQ(manager.IdleTimeout(kHttpClientKind), 30);
    EXPECT_EQ(manager.IdleTimeout(kKavrinClientKind), 600);
    // Changed after the manager was built, yet the next IdleTimeout call returns it, so the value
    // is read at the time of the call.
    state.timeouts.popClient = 900;
    EXPECT_EQ(manager.IdleTimeout(kPopClientKind), 900);
}

TEST_F(SocketManagerTest, RegistriesListsAndStatusPosts) {
    std::vector<int> posts;
    // The callback refers to posts, a local, while the manager is a fixture member that outlives
    // it. Connections must therefore be deregistered before the test body ends.
    manager.SetStatusPost([&posts](int id) { posts.push_back(id); });
    auto pop = manager.CreateConnection(kPopClientKind, -1, std::nullopt);
    auto sender = manager.CreateConnection(kSmtpSenderKind, -1, std::nullopt);
    auto upgrade = manager.CreateConnection(kAutoUpgradeKind, -1, std::nullopt);
    EXPECT_EQ(pop->kindName(), "POP Client");
    EXPECT_EQ(pop->addressText(), "unknown address");
    EXPECT_EQ(manager.Count(kAutoUpgradeKind), 1);  // counted, on no list
    EXPECT_TRUE(Logged("Registering SMTP Sender socket"));
    manager.DeregisterConnection(sender);
    EXPECT_TRUE(Logged("Deregistering SMTP Sender socket"));
    // Creating and deregistering both post the id of the kind: 0 for the POP client, 7 for the
    // sender, 10 for the upgrade, then 7 again when the sender goes. The check comes before the
    // remaining deregistrations, which would lengthen the list.
    EXPECT_EQ(posts, (std::vector<int>{0, 7, 10, 7}));
    // The count can also move without any connection object: 0 + 3 - 1 leaves 2.
    manager.AddRegistryCount(kPopCollectorKind, 3);
    manager.SubtractRegistryCount(kPopCollectorKind, 1);
    EXPECT_EQ(manager.Count(kPopCollectorKind), 2);
    manager.DeregisterConnection(pop);
    manager.DeregisterConnection(upgrade);
}

TEST_F(SocketManagerTest, SendAndReceiveCountBytesAndStampActivity) {
    Pair pair;
    ConnectionPtr c = manager.CreateConnection(kPopClientKind, pair.mine, std::nullopt);
    clock.AdvanceSeconds(5);
    // An empty send returns 0 and isn't activity: the stamp stays at kStart although the clock is
    // five seconds further. Otherwise sends of nothing could hold off the watchdog.
    EXPECT_EQ(SendText(*c, "", clock), 0);
    EXPECT_EQ(c->lastActivity(), EngineFixture::kStart);
    EXPECT_EQ(SendText(*c, "+OK\r\n", clock), 5);
    EXPECT_EQ(c->bytesSent(), 5u);
    EXPECT_EQ(c->lastActivity(), EngineFixture::kStart + 5);
    pair.Send("abc");
    char buffer[16];
    // The length leaves out the terminating null, so 15 is the most a 16-byte buffer can take.
    // ReceiveLine below is given the whole buffer size instead.
    EXPECT_EQ(ReceiveBytes(*c, buffer, 15, clock), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(c->bytesReceived(), 3u);
    manager.DeregisterConnection(c);
}

TEST_F(SocketManagerTest, ReceiveLineCases) {
    Pair pair;
    ConnectionPtr c = manager.CreateConnection(kSmtpClientKind, pair.mine, std::nullopt);
    char buffer[16];
    EXPECT_EQ(ReceiveLine(*c, buffer, 1, clock), -1);  // room for nothing: no read
    // "rest" arrives together with the first line but must not be lost: it's kept for the next
    // call, which starts with it.
    pair.Send("HELO abcdefgh\r\nrest");  // 15 characters fill a 16-byte buffer exactly
    EXPECT_EQ(ReceiveLine(*c, buffer, 16, clock), 15);
    EXPECT_STREQ(buffer, "HELO abcdefgh\r\n");
    pair.Send("uvwxyz");  // "restuvwxyz" and no line end
    // A size of 6 has room for five characters and the null. Five characters without a line end
    // give -1, yet they are left in the buffer and count as consumed, so the next call starts at
    // "v".
    EXPECT_EQ(ReceiveLine(*c, buffer, 6, clock), -1);
    EXPECT_STREQ(buffer, "restu");
    ::shutdown(pair.peer, SHUT_WR);
    EXPECT_EQ(ReceiveLine(*c, buffer, 16, clock), 5);  // the peer closed: what came so far
    EXPECT_STREQ(buffer, "vwxyz");
    manager.DeregisterConnection(c);
}

// An empty receive is the peer's end: the read returns 0 at once instead of
// asking again and again (every later receive of a closed stream is empty
// too). A packet socket shows it, as it can queue data behind an empty packet.
TEST(ReceiveSocketBytes, AnEmptyReceiveEndsTheReadAtOnce) {
    int fds[2];
    // SOCK_SEQPACKET keeps packet boundaries, so an empty send arrives as a receive of 0 bytes; on
    // a stream socket it would leave nothing to receive.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    timeval bound{2, 0};  // a read that waits fails instead of hanging
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ASSERT_EQ(::send(fds[1], "", 0, 0), 0);
    ASSERT_EQ(::send(fds[1], "late", 4, 0), 4);
    char buffer[16];
    EXPECT_EQ(ReceiveSocketBytes(fds[0], buffer, 15), 0);
    EXPECT_STREQ(buffer, "");
    // "late" is still queued, which proves that the first call stopped at the empty packet and
    // didn't read on.
    EXPECT_EQ(ReceiveSocketBytes(fds[0], buffer, 15), 4);
    EXPECT_STREQ(buffer, "late");
    ::close(fds[1]);
    EXPECT_EQ(ReceiveSocketBytes(fds[0], buffer, 15), 0);  // closed
    ::close(fds[0]);
    // A bad descriptor gives -1, so callers can tell an error from the 0 of a closed peer.
    EXPECT_EQ(ReceiveSocketBytes(-1, buffer, 15), -1);
}

TEST_F(SocketManagerTest, StatusTextsAreCutAndLinesKeptWhereAbsent) {
    auto c = manager.CreateConnection(kPopClientKind, -1, std::nullopt);
    SetStatusText(*c, {"a", "1", "b", "2", "c", "3", "d"});
    EXPECT_EQ(c->statusText(), "a1b2c3d");
    // An absent part adds nothing to the joined text, and 300 characters are cut to 255.
    SetStatusText(*c, {std::nullopt, std::string(300, 'x')});
    EXPECT_EQ(c->statusText().size(), 255u);
    SetStatusLines(*c, "one", std::string(70, 'y'), std::nullopt);
    SetStatusLines(*c, std::nullopt, std::nullopt, "three");
    auto lines = c->statusLines();
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1].size(), 59u);
    EXPECT_EQ(lines[2], "three");
    manager.DeregisterConnection(c);
}

// call_socket against a listener on loopback.
class CallSocketTest : public SocketManagerTest {
  protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, which LocalPort reads back, so the tests don't
        // depend on a fixed one. Nothing here accepts: a connect completes as soon as the kernel
        // has queued it. If the listen fails, the fatal assertion in SetUp keeps the test body
        // from running.
        auto listening = test::ListenTcp("127.0.0.1", 0);
        ASSERT_TRUE(listening);
        listener = std::move(*listening);
        port = listener.LocalPort();
    }
    sys::Socket listener;
    std::uint16_t port = 0;
};

// Notes each name with its bypass flag and returns answer, which is empty until a test sets it, so
// by default every look-up fails.
struct RecordingResolver : HostResolver {
    std::vector<std::pair<std::string, bool>> calls;
    std::optional<std::string> answer;
    std::optional<std::string> Resolve(std::string_view name, bool bypass) override {
        calls.emplace_back(std::string(name), bypass);
        return answer;
    }
    bool CacheEnabled() const override { return true; }
};

TEST_F(CallSocketTest, DottedAddressWithPortConnectsWithoutALookUp) {
    RecordingResolver resolver;
    SetHostResolver(&resolver);
    // The port in the text wins over the default of 25, or the call would miss the listener.
    int socket = call_socket(state, runtime, "127.0.0.1:" + std::to_string(port), 25);
    // Taken out before the first ASSERT, because a failed one leaves the function and destroys the
    // resolver that the global setting points to.
    SetHostResolver(nullptr);
    ASSERT_GE(socket, 0);
    EXPECT_TRUE(resolver.calls.empty());
    EXPECT_TRUE(Logged("Attempting IP address connection"));
    EXPECT_TRUE(Logged("[" + ConnectionIdText(socket) + "] * Connected to host 127.0.0.1"));
    ::close(socket);
    // A port above 65535 is taken modulo 65536.
    socket = call_socket(state, runtime, "localhost:" + std::to_string(port + 65536), 25);
    ASSERT_GE(socket, 0);
    ::close(socket);
}

TEST_F(CallSocketTest, NamesGoThroughTheResolverAndLaterAttemptsBypassItsCache) {
    RecordingResolver resolver;
    SetHostResolver(&resolver);
    // Two tries mean two look-ups when the name isn't found: the first may use the cache, the
    // second asks for it to be bypassed.
    state.socketRetries = 2;
    EXPECT_EQ(call_socket(state, runtime, "mail.example:" + std::to_string(port), 25), -1);
    ASSERT_EQ(resolver.calls.size(), 2u);
    EXPECT_FALSE(resolver.calls[0].second);
    EXPECT_TRUE(resolver.calls[1].second);
    EXPECT_TRUE(Logged("Refreshing local DNS cache entry from DNS server"));
    resolver.calls.clear();
    EXPECT_EQ(call_socket(state, runtime, "1.2.3.4.5", 25), -1);  // four dots: a name
    EXPECT_EQ(resolver.calls.size(), 2u);
    // A look-up that succeeds with something other than an address still fails the call, and the
    // log quotes the answer.
    resolver.answer = "not-an-address";
    EXPECT_EQ(call_socket(state, runtime, "mail.example", 25), -1);
    EXPECT_TRUE(Logged("DNS lookup returned not-an-address - malformed address"));
    SetHostResolver(nullptr);
}

TEST_F(CallSocketTest, MissingHostIsRefused) {
    for (const char* text : {"", ":25"}) {
        // Both texts lead to the same line, so without clearing, the second case could pass on the
        // line of the first.
        lines.Clear();
        EXPECT_EQ(call_socket(state, runtime, text, 25), -1);
        EXPECT_TRUE(Logged("Destination host undefined, check config")) << text;
    }
}

TEST_F(SocketManagerTest, ListenOnPortReportsWhatItDid) {
    // This setting isn't part of the fixture, so the last line of the test turns it off again for
    // the tests that follow.
    testing::FailAtFaultPoint(FaultPoint::kListenRetryPause);
    ListenSocketSlot slot;
    int socket = -1;
    ASSERT_EQ(ListenOnPort(runtime, "IMAP", slot, 0, true, "127.0.0.1", 5, &socket), 1);
    EXPECT_EQ(slot.socket(), socket);
    EXPECT_TRUE(Logged("IMAP server started, listening on port 0, address 127.0.0.1"));
    // The log repeats the requested port 0; the port actually bound has to be asked of the system,
    // and the clashes below need it.
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::uint16_t port = ntohs(address.sin_port);

    ListenSocketSlot second;
    // The first slot still listens on this port, so the bind is retried, then given up with 0, and
    // the slot stays at -1. That is why second can be used again for the next two tries.
    EXPECT_EQ(ListenOnPort(runtime, "HTTP", second, port, true, "127.0.0.1", 5), 0);
    EXPECT_TRUE(Logged("Retrying bind for HTTP server on port " + std::to_string(port) +
                       ", address 127.0.0.1"));
    EXPECT_TRUE(Logged("Failed to bind to HTTP server socket"));
    EXPECT_TRUE(Logged("HTTP server port " + std::to_string(port) +
                       ", address 127.0.0.1: Address already in use"));
    EXPECT_EQ(second.socket(), -1);
    // An address that is not this machine's.
    EXPECT_EQ(ListenOnPort(runtime, "SMTP", second, port, true, "192.0.2.7", 5), 0);
    EXPECT_TRUE(Logged("Failed to bind to SMTP server socket"));
    EXPECT_TRUE(Logged("SMTP server port " + std::to_string(port) +
                       ", address 192.0.2.7: Cannot assign requested address"));
    EXPECT_EQ(ListenOnPort(runtime, "POP", second, port, false, "", 5), 0);
    EXPECT_TRUE(Logged("POP server port " + std::to_string(port) +
                       ", all addresses: Address already in use"));

    // RequestClose empties the slot at once, so the owner has to pass CloseByOwner the number it
    // kept itself.
    slot.RequestClose();
    EXPECT_EQ(slot.socket(), -1);
    slot.CloseByOwner(socket);
    testing::FailAtFaultPoint(FaultPoint::kListenRetryPause, false);
}

// A bind address that is no address keeps its line at level 2, and a line
// at the level of a failed bind names the service, the port and the address,
// so that an operator at the default log level learns why nothing listens.
TEST_F(SocketManagerTest, AMalformedBindAddressIsNamedAtTheLevelOfAFailedBind) {
    LogSettings settings;
    settings.level = kLogNone;  // the window then shows levels 0 and 1 alone
    log.Configure(settings);
    LineRecorder window;
    LogOutputs outputs;
    // A recorder of its own sees just what the window is shown, unlike the fixture's recorder.
    outputs.window = [&window](const std::string& line) { window.Add(line); };
    log.SetOutputs(outputs);
    ListenSocketSlot slot;
    // A name, a part above 255 and an address with only three parts are all rejected before
    // anything listens.
    for (const char* address : {"mail.example", "300.1.1.1", "10.0.0"}) {
        SCOPED_TRACE(address);
        window.Clear();
        EXPECT_EQ(ListenOnPort(runtime, "POP", slot, 1110, true, address, 5), 0);
        EXPECT_EQ(slot.socket(), -1);
        EXPECT_TRUE(window.Contains("POP server port 1110, address " + std::string(address) +
                                    ": not a dotted IPv4 address, nothing listens"));
        // The window leaves out the line at level 2, but the log still keeps it among its offline
        // lines, where the search below finds it.
        EXPECT_FALSE(window.Contains("local IP address is malformed"));
        const auto offline = log.OfflineLines();
        EXPECT_NE(
            std::find(offline.begin(), offline.end(), "POP server local IP address is malformed"),
            offline.end());
    }
}

// Only a refused low port gets the hint: elsewhere the system's words say it.
TEST(ListenFailureReason, NamesTheServicePortAddressAndSystemReason) {
    // Both conditions count: port 2525 with the same EACCES gets no hint, and neither does port
    // 110 with another error. An empty address reads as "all addresses".
    EXPECT_EQ(ListenFailureReason("SMTP", 25, "", EACCES),
              "SMTP server port 25, all addresses: Permission denied (a port below 1024 needs "
              "root or the CAP_NET_BIND_SERVICE capability)");
    EXPECT_EQ(ListenFailureReason("SMTP", 2525, "", EACCES),
              "SMTP server port 2525, all addresses: Permission denied");
    EXPECT_EQ(ListenFailureReason("POP", 110, "10.9.9.9", EADDRNOTAVAIL),
              "POP server port 110, address 10.9.9.9: Cannot assign requested address");
}

}  // namespace
}  // namespace veltrane::engine
