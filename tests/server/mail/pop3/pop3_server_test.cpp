// The POP3 listener on a loopback port, started and closed through the hooks
// it installs, as the engine does: sessions are started for admitted
// clients, the access list refuses before any greeting, a live change of its
// port moves it, and a shut-down ends the listener and resets the open
// sessions.
#include "server/mail/pop3/pop3_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "platform/sys/thread.h"
#include "tests/server/mail/listener_hooks.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/sys_wait.h"

namespace veltrane::mail {
namespace {

class Pop3ServerTest : public ::testing::Test {
  protected:
    Pop3ServerTest() {
        testing::StartThroughHooks(f, server, engine::kPopListener);
        port = test::WaitUntilListening([this] { return server.listenSocket(); });
        EXPECT_NE(port, 0);
    }
    ~Pop3ServerTest() override { testing::ShutDownThroughHook(f, engine::kPopListener); }
    int Connect() const {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    // What arrives until the peer closes (or, with untilClosed false, until a
    // line end), or the deadline passes without data.
    static std::string Read(int fd, bool untilClosed) {
        std::string text;
        char buffer[512];
        const auto deadline = std::chrono::milliseconds(test::kEventDeadline);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(deadline.count())) <= 0) break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            if (!untilClosed && text.find("\r\n") != std::string::npos) break;
        }
        return text;
    }

    engine::testing::EngineFixture f;
    engine::CSystemSocketManager manager{f.clock};
    MailContext mail{f.context.state, f.context.runtime, f.context.clock, {}};
    Pop3Server server{f.context, manager, mail};
    std::uint16_t port = 0;
};

TEST_F(Pop3ServerTest, AdmittedClientIsGreetedAndServed) {
    int fd = Connect();
    EXPECT_EQ(Read(fd, false).substr(0, 20), "+OK Veltrane POP ser");
    const char quit[] = "QUIT\r\n";
    ASSERT_EQ(::send(fd, quit, sizeof quit - 1, MSG_NOSIGNAL), 6);
    EXPECT_EQ(Read(fd, true).substr(0, 3), "+OK");
    ::close(fd);
    EXPECT_TRUE(f.Logged("* POP client connected from IP address 127.0.0.1"));
}

TEST_F(Pop3ServerTest, AccessListRefusesBeforeTheGreeting) {
    f.state.popAccess->SetMode(engine::SecurityMode::Deny);
    f.state.popAccess->AddIpSecurityAddress("127.0.0.1", "");
    int fd = Connect();
    EXPECT_EQ(Read(fd, true), "-ERR Access Denied\r\n");
    ::close(fd);
    EXPECT_TRUE(f.Logged("POP client from 127.0.0.1 denied access by firewall"));
    EXPECT_EQ(manager.Count(engine::kPopClientKind), 0);
}

// A flood of refused connections from one address costs the log a line a
// second, and no connection line: the first refusal is logged, the next line
// a second later says how many were left out. So for the firewall and for
// the service's total of clients alike.
TEST_F(Pop3ServerTest, RefusalsAreLoggedAtMostOnceASecondPerAddress) {
    int holder = -1;
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* reply;
        const char* line;
    } cases[] = {
        {"firewall",
         [&] {
             f.state.popAccess->SetMode(engine::SecurityMode::Deny);
             f.state.popAccess->AddIpSecurityAddress("127.0.0.1", "");
         },
         "-ERR Access Denied\r\n", "POP client from 127.0.0.1 denied access by firewall"},
        {"total",
         [&] {
             f.state.popAccess->SetMode(engine::SecurityMode::Allow);
             f.state.maxPOPClients = 1;
             holder = Connect();
             (void)Read(holder, false);
             f.lines.Clear();
         },
         "-ERR Too many users, try later\r\n", "-ERR Too many users, try later"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto refused = [&] {
            int fd = Connect();
            EXPECT_EQ(Read(fd, true), c.reply);
            ::close(fd);
        };
        for (int i = 0; i < 4; ++i) refused();
        f.clock.AdvanceMilliseconds(1000);
        refused();
        int logged = 0;
        std::string last;
        for (const std::string& line : f.lines.Lines())
            if (line.find(c.line) != std::string::npos) {
                ++logged;
                last = line;
            }
        EXPECT_EQ(logged, 2);
        EXPECT_NE(last.find("(3 more refused, not logged)"), std::string::npos) << last;
        // The firewall refuses before a connection is taken.
        if (holder < 0) {
            EXPECT_FALSE(f.Logged("connected from IP address"));
        }
        f.lines.Clear();
        f.clock.AdvanceMilliseconds(1000);  // the listener's refusals share their spacing
    }
    ::close(holder);
}

TEST_F(Pop3ServerTest, ShutDownEndsTheListenerAndOpenSessions) {
    int fd = Connect();
    Read(fd, false);
    EXPECT_TRUE(test::WaitUntil([&] { return manager.Count(engine::kPopClientKind) != 0; }));
    testing::ShutDownThroughHook(f, engine::kPopListener);  // the listener and the session end
    EXPECT_FALSE(f.runtime.listenerRunning[engine::kPopListener].load());
    EXPECT_EQ(manager.Count(engine::kPopClientKind), 0);
    EXPECT_EQ(f.runtime.liveThreads.load(), 0);
    ::close(fd);
}

TEST_F(Pop3ServerTest, ALiveChangeMovesTheListenerAndShutDownEndsIt) {
    testing::CheckListenerFollowsItsHooks(f, manager,
                                          {engine::kPopListener, engine::kPopClientKind,
                                           "POPServerListenPort", "+OK ", "QUIT", "+OK"},
                                          [this] { return server.listenSocket(); });
}

}  // namespace
}  // namespace veltrane::mail
