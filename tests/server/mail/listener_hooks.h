// A mail service's listener driven as the engine drives it, through the hooks
// the listener installs: started by its start hook, closed and started again
// by a delta file that changes its port, closed by its close hook at
// shut-down.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/sys/socket.h"
#include "server/engine/live/live_update.h"
#include "server/engine/net/socket_manager.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/norvik_process.h"
#include "tests/support/sys_wait.h"

namespace veltrane::mail::testing {

struct ListenerCase {
    engine::ListenerIndex listener;
    int clientKind;
    std::string portKey;   // the setting a delta file changes
    std::string greeting;  // what a session's first line begins with
    std::string quit;      // the command that ends a session
    std::string bye;       // what its reply begins with
};

// Sets the listener on a port of the kernel's choice on loopback, switches
// its service on, installs the listener into the fixture's hooks and starts
// it through them.
template <class Listener>
void StartThroughHooks(engine::testing::EngineFixture& f, Listener& server,
                       engine::ListenerIndex listener) {
    (void)engine::CreateGlobalStructures(f.state);
    f.state.listenPort[listener] = 0;
    f.state.bindSpecific[listener] = true;
    f.state.bindAddress[listener].Set("127.0.0.1");
    f.state.serviceEnabled[listener] = true;
    server.Install(f.services);
    f.services.startListener[listener]();
}

// Shut-down as the engine begins it: the flag, then the listener's close
// hook; returns when every thread has ended.
inline void ShutDownThroughHook(engine::testing::EngineFixture& f, engine::ListenerIndex listener) {
    f.runtime.shutDown = true;
    f.services.closeListener[listener]();
    f.jobs.JoinAll();
}

// The first line the peer sends, or what came before it closed or the
// deadline passed.
inline std::string ReadLine(sys::Socket& socket) {
    std::string text;
    char c = 0;
    const int deadlineMs =
        static_cast<int>(std::chrono::milliseconds(test::kEventDeadline).count());
    while (text.find("\r\n") == std::string::npos) {
        auto got = socket.Receive(&c, 1, deadlineMs);
        if (!got || *got == 0) break;
        text += c;
    }
    return text;
}

// The listener, started through its hook and switched on: a delta file that
// changes its port ends the listener, not the sessions it started, and the
// service listens again on the new port. Shut-down then ends the listener
// and the sessions. socketOf reads the listener's socket.
template <class SocketOf>
void CheckListenerFollowsItsHooks(engine::testing::EngineFixture& f,
                                  engine::CSystemSocketManager& manager, const ListenerCase& c,
                                  SocketOf socketOf) {
    auto connect = [&](std::uint16_t port) {
        auto client = sys::Socket::ConnectTcp("127.0.0.1", port, 2000);
        EXPECT_TRUE(client) << "port " << port;
        if (client) {
            EXPECT_EQ(ReadLine(*client).substr(0, c.greeting.size()), c.greeting);
        }
        return client;
    };
    const std::uint16_t oldPort = test::WaitUntilListening(socketOf);
    ASSERT_NE(oldPort, 0);
    auto before = connect(oldPort);
    ASSERT_TRUE(before);

    const int newPort = test::FreeLoopbackPort();
    f.folder.WriteFile("00000001.dlt", "SRC,Veltrane Admin\r\nSET," + c.portKey + "," +
                                           std::to_string(newPort) + "\r\n");
    engine::LiveUpdate(f.context).ScanUpdateRequests();
    EXPECT_EQ(test::WaitUntilListening(socketOf, oldPort), newPort);
    EXPECT_FALSE(sys::Socket::ConnectTcp("127.0.0.1", oldPort, 500));
    ASSERT_TRUE(before->SendAll(c.quit + "\r\n").ok());
    EXPECT_EQ(ReadLine(*before).substr(0, c.bye.size()), c.bye);

    auto during = connect(static_cast<std::uint16_t>(newPort));
    ASSERT_TRUE(during);
    EXPECT_TRUE(test::WaitUntil([&] { return manager.Count(c.clientKind) == 1; }));
    ShutDownThroughHook(f, c.listener);
    EXPECT_FALSE(f.runtime.listenerRunning[c.listener].load());
    EXPECT_EQ(manager.Count(c.clientKind), 0);
    EXPECT_EQ(f.runtime.liveThreads.load(), 0);
}

}  // namespace veltrane::mail::testing
