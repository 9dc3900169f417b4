/*
 * Exercises TCP and UDP sockets over the loopback interface, with both ends living in the test
 * process. Many TCP tests start from Connected(), which returns a listener, a client and the
 * accepted server end, then drive one end and check the result at the other. Sockets are opened on
 * port 0 so that the system picks a free port, which LocalPort() reads back. Blocking calls are
 * tested with a second thread or a blocking hook, and failures are told apart by errno values such
 * as ETIMEDOUT and ECANCELED.
 */
#include "platform/sys/socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/address.h"
#include "tests/support/sys_listen_socket.h"
#include "tests/support/sys_slow_reader.h"
#include "tests/support/sys_wait.h"

namespace veltrane::sys {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Only ends a wait that would otherwise hang.
constexpr int kTimeout = static_cast<int>(std::chrono::milliseconds(test::kEventDeadline).count());

struct Pair {
    Socket listener, client, server;
};

// One thread can make both ends because the system completes the connection in the listener's
// queue before Accept takes it. The listener travels with the pair, so a test can connect to it
// again.
Pair Connected() {
    Pair p;
    p.listener = test::ListenTcp("127.0.0.1", 0).value();
    p.client = Socket::ConnectTcp("127.0.0.1", p.listener.LocalPort(), kTimeout).value();
    p.server = test::Accept(p.listener).value();
    return p;
}

TEST(SocketTest, ConnectSendReceiveAndAddressTexts) {
    Pair p = Connected();
    ASSERT_NE(p.listener.LocalPort(), 0);
    EXPECT_EQ(p.server.PeerAddressText(), "127.0.0.1");
    EXPECT_EQ(p.server.LocalAddressText(), "127.0.0.1");
    EXPECT_EQ(p.server.PeerPort(), p.client.LocalPort());
    EXPECT_EQ(p.client.PeerAddress(), *ParseIpAddress("127.0.0.1"));
    Result<Socket> by_name = Socket::ConnectTcp("localhost", p.listener.LocalPort(), kTimeout);
    ASSERT_TRUE(by_name.ok()) << by_name.error().reason;
    EXPECT_EQ(test::Accept(p.listener).value().PeerPort(), by_name->LocalPort());

    std::string big(1 << 20, 'x');
    // A mebibyte can be more than the socket buffers hold, so the send has its own thread; on this
    // one it could wait for room while nobody reads.
    std::thread sender([&] { EXPECT_TRUE(p.client.SendAll(big).ok()); });
    std::string got;
    char buffer[8192];
    // TCP keeps no message borders, so each Receive may give any part of the text. Zero bytes
    // would mean the peer has closed, and the loop would then never fill up.
    while (got.size() < big.size()) {
        Result<std::size_t> n = p.server.Receive(buffer, sizeof buffer, kTimeout);
        ASSERT_TRUE(n.ok()) << n.error().reason;
        ASSERT_GT(*n, 0u);
        got.append(buffer, *n);
    }
    sender.join();
    EXPECT_EQ(got, big);

    Result<std::size_t> idle = p.server.Receive(buffer, sizeof buffer, 50);
    ASSERT_FALSE(idle.ok());
    EXPECT_EQ(idle.error().code, ETIMEDOUT);

    ASSERT_TRUE(p.client.Close().ok());
    // An orderly close is a success with zero bytes, unlike the silent but open connection above,
    // which is an error.
    Result<std::size_t> closed = p.server.Receive(buffer, sizeof buffer, kTimeout);
    ASSERT_TRUE(closed.ok());
    EXPECT_EQ(*closed, 0u);
}

TEST(SocketTest, ShutdownWakesAThreadBlockedInAccept) {
    Socket listener = test::ListenTcp("", 0).value();
    std::promise<bool> woke;
    std::atomic<pid_t> acceptorThread{0};
    std::thread acceptor([&] {
        acceptorThread = test::ThreadId();
        Result<Socket> s = test::Accept(listener);
        woke.set_value(s.ok());
        EXPECT_TRUE(listener.Close().ok());  // the listener's own thread closes it
    });
    // Shutdown has to find the thread already blocked in Accept; an earlier call would test a
    // different case.
    EXPECT_TRUE(test::WaitUntilAsleep(acceptorThread));
    // Shutdown only wakes the acceptor. Closing here could free the descriptor number for reuse
    // while the other thread is still inside its call.
    listener.Shutdown();
    std::future<bool> result = woke.get_future();
    ASSERT_EQ(result.wait_for(test::kEventDeadline), std::future_status::ready);
    EXPECT_FALSE(result.get());
    acceptor.join();
    EXPECT_FALSE(listener.valid());
}

TEST(SocketTest, ShutdownWakesABlockedReceive) {
    Pair p = Connected();
    std::atomic<pid_t> readerThread{0};
    std::thread reader([&] {
        readerThread = test::ThreadId();
        char buffer[16];
        Result<std::size_t> n = p.server.Receive(buffer, sizeof buffer);
        // Both an error and the zero bytes of an ended stream count as woken; only received data
        // would be wrong, as the client sent none.
        EXPECT_TRUE(!n.ok() || *n == 0);
    });
    EXPECT_TRUE(test::WaitUntilAsleep(readerThread));
    p.server.Shutdown();
    reader.join();
}

TEST(SocketTest, ConnectTimesOutWhenNoConnectionIsTaken) {
    // A listener that never accepts and has its queue full drops further
    // connection requests, so the next connect hangs until its time-out.
    Socket listener = test::ListenTcp("127.0.0.1", 0, 0).value();
    std::vector<Socket> queued;
    bool timed_out = false;
    // How many connections still fit depends on the system, so up to 16 are tried, and the first
    // that fails must be the time-out.
    for (int i = 0; i < 16 && !timed_out; ++i) {
        auto start = steady_clock::now();
        Result<Socket> s = Socket::ConnectTcp("127.0.0.1", listener.LocalPort(), 200);
        if (s) {
            queued.push_back(std::move(*s));
            continue;
        }
        EXPECT_EQ(s.error().code, ETIMEDOUT) << s.error().reason;
        // The 10 ms below the 200 asked for leave room for rounding in the timers.
        EXPECT_GE(steady_clock::now() - start, milliseconds(190));
        timed_out = true;
    }
    EXPECT_TRUE(timed_out);
}

TEST(SocketTest, ConnectionRefusedAndBadAddress) {
    std::uint16_t port;
    {
        // The listener lives just long enough to learn a free port number; after this block nobody
        // listens there, so the connect is refused.
        Socket listener = test::ListenTcp("127.0.0.1", 0).value();
        port = listener.LocalPort();
    }
    Result<Socket> refused = Socket::ConnectTcp("127.0.0.1", port, kTimeout);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ECONNREFUSED);
    // 300 is beyond the 255 that one part of an IPv4 address can hold.
    EXPECT_FALSE(Socket::OpenUdp("127.0.0.300", 0).ok());
}

TEST(SocketTest, SendToAClosedPeerFailsWithoutSigpipe) {
    auto old = std::signal(SIGPIPE, SIG_DFL);  // a raised SIGPIPE would end the test program
    Pair p = Connected();
    ASSERT_TRUE(p.server.Close().ok());
    Status sent;
    // The first sends after the close may succeed, as they only fill the local buffer; the failure
    // shows once the peer's reset has arrived.
    for (int i = 0; i < 100 && sent.ok(); ++i) sent = p.client.SendAll(std::string(65536, 'y'));
    ASSERT_FALSE(sent.ok());
    // Which of the two codes comes depends on whether the reset is reported by this send or was
    // already noted before it.
    EXPECT_TRUE(sent.error().code == EPIPE || sent.error().code == ECONNRESET)
        << sent.error().reason;
    std::signal(SIGPIPE, old);
}

TEST(SocketTest, ASendThePeerTakesNothingOfEndsAfterItsTimeOut) {
    Pair p = Connected();  // the server end never reads
    Status sent;
    // Sends succeed until the buffers of both ends are full, at most 64 MiB here; the one that
    // then finds no room for 200 ms fails.
    for (int i = 0; i < 1024 && sent.ok(); ++i)
        sent = p.client.SendAll(std::string(65536, 'y'), 200);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().code, ETIMEDOUT) << sent.error().reason;
}

TEST(SocketTest, ASendThePeerTakesSlowlyEndsAtItsWholeLimit) {
    // 32 MiB at the reader's pace would take twenty seconds.
    Pair p = Connected();
    Status sent;
    {
        test::SlowReader reader(p.server);
        // The slow reader keeps taking bytes, so the 60000 ms limit on a stall does not end the
        // send; the 300 ms limit on the entire call does.
        sent = p.client.SendAll(std::string(32 << 20, 'z'), 60000, 300);
    }
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().code, ETIMEDOUT) << sent.error().reason;
}

// Brings results of different types down to one int, so that receives, sends and connects fit the
// same table of cases.
template <class R>
int Code(const R& result) {
    return result.ok() ? 0 : result.error().code;
}

// A thread's blocking hook runs while its socket calls wait, and ends a
// call when it says so: a receive with or without a time-out, a send the
// peer takes nothing of, and a connect nobody takes.
TEST(SocketTest, TheBlockingHookRunsWhileACallWaitsAndCanEndIt) {
    Pair p = Connected();
    char buffer[8];
    int runs = 0;
    {
        // The peer answers from inside the hook; its own send waits on no hook.
        ScopedBlockingHook hook([&] {
            // Returning true keeps the receive waiting. The first two runs find nothing to read
            // and the third supplies the data, so the count of 3 also shows that the hook is not
            // run again afterwards.
            if (++runs == 3) EXPECT_TRUE(p.server.SendAll("hi", 0).ok());
            return true;
        });
        Result<std::size_t> n = p.client.Receive(buffer, sizeof buffer);
        ASSERT_TRUE(n.ok()) << n.error().reason;
        EXPECT_EQ(std::string(buffer, *n), "hi");
    }
    EXPECT_EQ(runs, 3);

    // A listener whose queue is full takes no further connection.
    Socket full = test::ListenTcp("127.0.0.1", 0, 0).value();
    std::vector<Socket> queued;
    for (int i = 0; i < 16; ++i) {
        Result<Socket> s = Socket::ConnectTcp("127.0.0.1", full.LocalPort(), 200);
        // The failed connect is the sign that the queue is full, which the connect case below
        // needs in order to wait.
        if (!s) break;
        queued.push_back(std::move(*s));
    }
    // 64 MiB is meant to exceed what the buffers take while the server end reads nothing, so the
    // send has to wait.
    const std::string lots(64 << 20, 'y');
    const struct {
        const char* what;
        std::function<int()> call;  // the error code, 0 for none
    } cases[] = {
        {"receive", [&] { return Code(p.client.Receive(buffer, sizeof buffer)); }},
        {"receive with a time-out",
         [&] { return Code(p.client.Receive(buffer, sizeof buffer, kTimeout)); }},
        {"send", [&] { return Code(p.client.SendAll(lots)); }},
        {"connect",
         [&] { return Code(Socket::ConnectTcp("127.0.0.1", full.LocalPort(), kTimeout)); }},
    };
    for (const auto& c : cases) {
        runs = 0;
        // Gives true, true, then false: the third run ends the call, which must report ECANCELED
        // and not run the hook again.
        ScopedBlockingHook hook([&] { return ++runs < 3; });
        EXPECT_EQ(c.call(), ECANCELED) << c.what;
        EXPECT_EQ(runs, 3) << c.what;
    }
    // Without a hook a call waits as it did.
    runs = 0;
    Result<std::size_t> idle = p.client.Receive(buffer, sizeof buffer, 50);
    ASSERT_FALSE(idle.ok());
    EXPECT_EQ(idle.error().code, ETIMEDOUT);
    EXPECT_EQ(runs, 0);
}

TEST(SocketTest, UdpRoundTripAndTimeOut) {
    Socket server = Socket::OpenUdp("127.0.0.1", 0).value();
    Socket client = Socket::OpenUdp("127.0.0.1", 0).value();
    const std::uint32_t loopback = *ParseIpAddress("127.0.0.1");

    // The explicit length of 7 keeps the zero byte and the x after it; taken as a C string the
    // text would end after 5 characters.
    ASSERT_TRUE(client.SendTo(loopback, server.LocalPort(), std::string("query\0x", 7)).ok());
    char buffer[512];
    Result<Datagram> query = server.ReceiveFrom(buffer, sizeof buffer, kTimeout);
    ASSERT_TRUE(query.ok()) << query.error().reason;
    EXPECT_EQ(std::string(buffer, query->size), std::string("query\0x", 7));
    EXPECT_EQ(query->address, loopback);
    EXPECT_EQ(query->port, client.LocalPort());

    // UDP has no connection, so the answer goes to the address and port that came with the query.
    ASSERT_TRUE(server.SendTo(query->address, query->port, "answer").ok());
    Result<Datagram> answer = client.ReceiveFrom(buffer, sizeof buffer, kTimeout);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(std::string(buffer, answer->size), "answer");

    Result<Datagram> none = client.ReceiveFrom(buffer, sizeof buffer, 50);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code, ETIMEDOUT);
}

}  // namespace
}  // namespace veltrane::sys
