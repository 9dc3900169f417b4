/*
 * Runs the IMAP and HTTP listeners on the loopback address against real client sockets and checks
 * what a client reads, what the log holds and how a listener ends. The fixture installs the
 * network services and gathers the log's lines in memory; a test then starts a listener through
 * its start callback and learns its port from the listening socket. The listener works on a thread
 * of its own, so what it does after the client has read its bytes is waited for, not checked once.
 * The jobs must all have ended before the global structures are freed.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>

#include "platform/sys/socket.h"
#include "server/engine/live/live_update.h"
#include "server/engine/net/network_services.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/sys_listen_socket.h"
#include "tests/support/sys_wait.h"

namespace veltrane::engine {
namespace {

using testing::EngineFixture;

// Listens on port 0 so that the system picks a free port, then reads that port back. Gives 0 when
// the listen fails. Nothing holds the port after the return, so use it soon.
std::uint16_t FreePort() {
    auto socket = test::ListenTcp("127.0.0.1", 0);
    return socket ? socket->LocalPort() : 0;
}

class ListenerTest : public ::testing::Test, public EngineFixture {
  protected:
    ListenerTest() {
        CreateGlobalStructures(state);
        network.Install(services);
        LogOutputs outputs;
        outputs.window = [this](const std::string& line) { lines.Add(line); };
        network.FillLogOutputs(outputs);
        log.SetOutputs(outputs);
        for (ListenerIndex i : {kImapListener, kHttpListener}) {
            state.bindSpecific[i] = true;
            state.bindAddress[i].Set("127.0.0.1");
            // With port 0 the system picks one, so the tests do not depend on a fixed port being
            // free; WaitForPort finds out which it was.
            state.listenPort[i] = 0;
            state.serviceEnabled[i] = true;
        }
    }
    // The flag goes up before the listeners are closed, so one woken by its close already finds
    // the shutdown under way. JoinAll has to come before the structures are freed, since running
    // jobs still use them.
    ~ListenerTest() override {
        runtime.shutDown = true;
        for (auto& close : services.closeListener)
            if (close) close();
        jobs.JoinAll();
        FreeGlobalStructures(state);
    }
    // A port equal to other does not end the wait. Passing the port in use before a restart
    // therefore waits for the new socket instead of returning the old one.
    static std::uint16_t WaitForPort(PlaceholderListener& listener, std::uint16_t other = 0) {
        return test::WaitUntilListening([&] { return listener.listenSocket(); }, other);
    }
    // Stops at the end of the stream, at an error and at a timeout alike, and returns what came
    // before it. An empty result means that no bytes arrived, not that the peer closed in good
    // order. The deadline holds for each Receive, not for the whole read.
    static std::string ReadAll(sys::Socket& socket) {
        std::string all;
        char buffer[256];
        for (;;) {
            auto got = socket.Receive(
                buffer, sizeof buffer,
                static_cast<int>(std::chrono::milliseconds(test::kEventDeadline).count()));
            if (!got || *got == 0) break;
            all.append(buffer, *got);
        }
        return all;
    }
    void WaitUntil(const std::function<bool()>& done) { EXPECT_TRUE(test::WaitUntil(done)); }

    // Built after the EngineFixture base and destroyed before it, so the context it is given
    // outlives it.
    NetworkServices network{context};
};

TEST_F(ListenerTest, ImapClientReadsOneRefusalLineAndTheEndOfTheStream) {
    services.startListener[kImapListener]();
    std::uint16_t port = WaitForPort(network.imap());
    ASSERT_NE(port, 0);
    auto client = sys::Socket::ConnectTcp("127.0.0.1", port, 2000);
    ASSERT_TRUE(client);
    EXPECT_EQ(ReadAll(*client), "* NO Feature not yet ported\r\n");
    // The client can have its line before the listener's thread has logged it, hence the wait.
    WaitUntil([this] { return Logged("* NO Feature not yet ported"); });
    EXPECT_TRUE(Logged("Starting IMAP4 server"));
    EXPECT_TRUE(Logged("* IMAP client connected from IP address 127.0.0.1"));
    EXPECT_TRUE(Logged("# Failed to start IMAP client thread"));
    EXPECT_EQ(network.manager().Count(kImapClientKind), 0);

    services.closeListener[kImapListener]();
    // The close callback does not wait for the thread to end. The shutdown line is checked
    // straight after this, so it has to be logged before the flag falls.
    WaitUntil([this] { return !runtime.listenerRunning[kImapListener].load(); });
    EXPECT_TRUE(Logged("Veltrane IMAP server shut down"));
}

TEST_F(ListenerTest, HttpClientGetsNoReply) {
    services.startListener[kHttpListener]();
    std::uint16_t port = WaitForPort(network.http());
    ASSERT_NE(port, 0);
    auto client = sys::Socket::ConnectTcp("127.0.0.1", port, 2000);
    ASSERT_TRUE(client);
    (void)client->SendAll("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(ReadAll(*client), "");
    WaitUntil([this] { return Logged("# Failed to start HTTP client thread"); });
    EXPECT_TRUE(Logged("* HTTP client connected from IP address 127.0.0.1"));
}

// A flood of refused connections from one address costs the log a line a
// second, and no connection line: the first refusal is logged, the next line
// a second later says how many were left out.
TEST_F(ListenerTest, FirewallRefusalsAreLoggedAtMostOnceASecondPerAddress) {
    const struct {
        ListenerIndex listener;
        int firewall;
        const char* line;
    } cases[] = {{kImapListener, 0, "IMAP client from 127.0.0.1 denied access by firewall"},
                 {kHttpListener, 2, "HTTP client from 127.0.0.1 denied access by firewall"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        state.otherServiceAccess[c.firewall]->SetMode(SecurityMode::Deny);
        state.otherServiceAccess[c.firewall]->AddIpSecurityAddress("127.0.0.1", "");
        services.startListener[c.listener]();
        std::uint16_t port =
            WaitForPort(c.listener == kImapListener ? network.imap() : network.http());
        ASSERT_NE(port, 0);
        // A failed ASSERT_TRUE returns from this lambda only; the test itself goes on.
        auto refused = [&] {
            auto client = sys::Socket::ConnectTcp("127.0.0.1", port, 2000);
            ASSERT_TRUE(client);
            EXPECT_EQ(ReadAll(*client), "");
        };
        for (int i = 0; i < 4; ++i) refused();
        clock.AdvanceMilliseconds(1000);
        refused();
        WaitUntil([&] { return Logged("(3 more refused, not logged)"); });
        int logged = 0;
        for (const std::string& line : lines.Lines())
            if (line.find(c.line) != std::string::npos) ++logged;
        // Five connections give two lines: the first refusal, and the fifth, which comes 1000 ms
        // later and reports the three between them.
        EXPECT_EQ(logged, 2);
        EXPECT_FALSE(Logged("client connected from IP address"));
        // Otherwise the IMAP case's "(3 more refused, not logged)" would satisfy the HTTP case's
        // wait at once.
        lines.Clear();
    }
}

// A listener closed once it listens but before it waits for clients ends as
// one closed while it waits does: it says it has shut down.
TEST_F(ListenerTest, AListenerClosedJustAfterItListensSaysItHasShutDown) {
    // These outputs replace the fixture's. Closing the socket from inside the log call hits the
    // gap between listen and wait every time, without relying on timing.
    LogOutputs outputs;
    outputs.window = [this](const std::string& line) {
        lines.Add(line);
        // Still on the listener's thread, between its listen and its wait.
        if (line.find("IMAP server started, listening") != std::string::npos)
            network.imap().CloseListenSocket();
    };
    network.FillLogOutputs(outputs);
    log.SetOutputs(outputs);
    services.startListener[kImapListener]();
    WaitUntil([this] { return jobs.Running() == 0; });
    EXPECT_TRUE(Logged("Veltrane IMAP server shut down"));
    EXPECT_FALSE(runtime.listenerRunning[kImapListener].load());
}

TEST_F(ListenerTest, ListenerSettingChangeClosesTheListenerAndItComesBackOnTheNewPort) {
    services.startListener[kImapListener]();
    std::uint16_t old_port = WaitForPort(network.imap());
    ASSERT_NE(old_port, 0);
    // Asked for while the listener still holds old_port, so the two ports differ; the wait below
    // tells the restarted listener by that.
    std::uint16_t new_port = FreePort();
    folder.WriteFile("00000001.dlt", "SRC,Veltrane Admin\r\nSET,IMAPServerListenPort," +
                                         std::to_string(new_port) + "\r\n");
    LiveUpdate(context).ScanUpdateRequests();
    EXPECT_FALSE(folder.Exists("00000001.dlt"));
    EXPECT_TRUE(Logged("IMAP server listen port set to " + std::to_string(new_port)));
    EXPECT_EQ(WaitForPort(network.imap(), old_port), new_port);
    WaitUntil([this] { return Logged("Veltrane IMAP server shut down"); });
    EXPECT_FALSE(sys::Socket::ConnectTcp("127.0.0.1", old_port, 500));
    auto client = sys::Socket::ConnectTcp("127.0.0.1", new_port, 2000);
    ASSERT_TRUE(client);
    EXPECT_EQ(ReadAll(*client), "* NO Feature not yet ported\r\n");

    // Switched off: closed and not started again.
    folder.WriteFile("00000002.dlt", "SRC,Veltrane Admin\r\nSET,EnableIMAPServer,0\r\n");
    LiveUpdate(context).ScanUpdateRequests();
    WaitUntil([this] { return !runtime.listenerRunning[kImapListener].load(); });
    // Every job has ended: nothing is left that could open it again.
    WaitUntil([this] { return jobs.Running() == 0; });
    // Checked again because the flag's first fall could also have been the gap within a restart.
    EXPECT_FALSE(runtime.listenerRunning[kImapListener].load());
    EXPECT_FALSE(sys::Socket::ConnectTcp("127.0.0.1", new_port, 500));
}

}  // namespace
}  // namespace veltrane::engine
