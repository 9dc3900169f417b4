/*
 * Checks that timers, work posted from another thread and shutdown signals can all end a running
 * EventLoop through Quit, whose argument Run returns.
 */
#include "server/engine/base/main_loop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace veltrane::engine {
namespace {

TEST(EventLoop, RunsPostedWorkAndTimersUntilQuit) {
    EventLoop loop;
    std::atomic<int> ticks{0};
    int posted = 0;
    int timer = 0;
    std::thread poster;
    // The callback takes timer by reference because the id is known only once SetTimer has
    // returned.
    timer = loop.SetTimer(5, [&] {
        if (++ticks == 3) {
            loop.KillTimer(timer);
            // The third tick stops the timer, so the count stays at 3, and posts from a second
            // thread to exercise Post from outside the loop.
            poster = std::thread([&] {
                loop.Post([&] {
                    ++posted;
                    loop.Quit(7);
                });
            });
        }
    });
    EXPECT_EQ(loop.Run(), 7);
    poster.join();
    EXPECT_EQ(ticks.load(), 3);
    EXPECT_EQ(posted, 1);
}

TEST(ShutdownSignalsDeathTest, FirstSignalLeavesTheLoopASecondEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 3 comes only from the second-signal callback; 1 means Run returned something other
    // than 0.
    EXPECT_EXIT(
        {
            ShutdownSignals::BlockShutdownSignals();
            EventLoop loop;
            ShutdownSignals signals([&](int) { loop.Quit(0); }, [](int) { std::_Exit(3); });
            ::kill(::getpid(), SIGTERM);
            if (loop.Run() != 0) std::_Exit(1);
            ::kill(::getpid(), SIGINT);
            // Ended at once by the second signal; the wait only ends a child
            // whose second signal did nothing.
            std::this_thread::sleep_for(std::chrono::seconds(60));
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace veltrane::engine
