#include "server/engine/base/log_on_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "tests/support/sys_fake_clock.h"
#include "tests/support/sys_wait.h"

namespace veltrane::engine {
namespace {

using Turn = LogOnThrottle::Turn;

class LogOnThrottleTest : public ::testing::Test {
  protected:
    test::FakeClock clock{1000};
    LogOnThrottle throttle{clock};
    std::atomic<bool> stop{false};
};

TEST_F(LogOnThrottleTest, AFailureHoldsOnlyItsOwnAddressAndSpacesItsChecks) {
    EXPECT_EQ(throttle.Reserve("10.0.0.1").kind, Turn::kNow);
    EXPECT_EQ(throttle.addressCount(), 0u);  // a check alone leaves nothing behind

    throttle.RecordFailure("10.0.0.1");
    clock.AdvanceMilliseconds(500);
    // Each check from the address gets its own turn: 2 s after the failure,
    // then a quarter second apart, whatever connection it comes on.
    const std::int64_t failedAt = clock.SteadyMilliseconds() - 500;
    for (int i = 0; i < 4; ++i) {
        Turn turn = throttle.Reserve("10.0.0.1");
        EXPECT_EQ(turn.kind, Turn::kHeld) << i;
        EXPECT_EQ(turn.at, failedAt + 2000 + 250 * i) << i;
        EXPECT_EQ(turn.holdMs, 1500 + 250 * i) << i;
    }
    EXPECT_EQ(throttle.Reserve("10.0.0.2").kind, Turn::kNow);
    EXPECT_EQ(throttle.Reserve("10.0.0.10").kind, Turn::kNow);

    // Once every turn handed out has passed and the hold is over, a check goes at once.
    clock.AdvanceMilliseconds(3000);
    EXPECT_EQ(throttle.Reserve("10.0.0.1").kind, Turn::kNow);
}

TEST_F(LogOnThrottleTest, ACheckThatCannotWaitIsRefusedWithoutTakingATurn) {
    EXPECT_TRUE(throttle.TakeTurnNow("alice"));
    throttle.RecordFailure("alice");
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(throttle.TakeTurnNow("alice")) << i;
    // The refusals reserved nothing: the next turn is still the hold's end.
    EXPECT_EQ(throttle.Reserve("alice").holdMs, 2000);
    clock.AdvanceMilliseconds(2250);
    EXPECT_TRUE(throttle.TakeTurnNow("alice"));
    EXPECT_FALSE(throttle.TakeTurnNow("alice"));  // spaced as held checks are
}

TEST_F(LogOnThrottleTest, TheHoldGrowsWithEachFailureUpToItsCap) {
    const std::int64_t expected[] = {2000, 4000, 8000, 15000, 15000, 15000};
    for (std::int64_t hold : expected) {
        throttle.RecordFailure("10.0.0.1");
        Turn turn = throttle.Reserve("10.0.0.1");
        EXPECT_EQ(turn.kind, Turn::kHeld);
        EXPECT_EQ(turn.holdMs, hold);
        clock.AdvanceMilliseconds(turn.holdMs);  // the check runs, and fails again
    }
    EXPECT_EQ(throttle.failures("10.0.0.1"), 6);
}

TEST_F(LogOnThrottleTest, AQuietAddressIsForgottenButNotWhileATurnIsPending) {
    throttle.RecordFailure("10.0.0.1");
    throttle.RecordFailure("10.0.0.1");
    clock.AdvanceMilliseconds(5 * 60 * 1000 - 1);
    EXPECT_EQ(throttle.failures("10.0.0.1"), 2);
    clock.AdvanceMilliseconds(1);
    EXPECT_EQ(throttle.Reserve("10.0.0.1").kind, Turn::kNow);
    EXPECT_EQ(throttle.addressCount(), 0u);

    // A reservation running past the quiet time keeps the entry until it has passed.
    LogOnThrottle::Timings timings;
    timings.forgetAfterMs = 1000;
    throttle.SetTimings(timings);
    throttle.RecordFailure("10.0.0.1");
    EXPECT_EQ(throttle.Reserve("10.0.0.1").holdMs, 2000);
    clock.AdvanceMilliseconds(1500);
    EXPECT_EQ(throttle.Reserve("10.0.0.1").kind, Turn::kHeld);
    EXPECT_EQ(throttle.addressCount(), 1u);
}

TEST_F(LogOnThrottleTest, ChecksBeyondTheQueueAreRefusedUnchecked) {
    throttle.RecordFailure("10.0.0.1");
    int held = 0;
    int refused = 0;
    for (int i = 0; i < 500; ++i) {
        Turn turn = throttle.Reserve("10.0.0.1");
        if (turn.kind == Turn::kHeld) ++held;
        if (turn.kind == Turn::kRefused) ++refused;
    }
    // 2 s hold, then one turn every 250 ms up to 30 s ahead.
    EXPECT_EQ(held, 1 + (30000 - 2000) / 250);
    EXPECT_EQ(refused, 500 - held);
    EXPECT_EQ(throttle.Reserve("10.0.0.2").kind, Turn::kNow);
}

TEST_F(LogOnThrottleTest, TheTableIsBoundedAndDropsTheAddressQuietLongest) {
    LogOnThrottle::Timings timings;
    timings.maxAddresses = 3;
    throttle.SetTimings(timings);
    for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) {
        throttle.RecordFailure(address);
        clock.AdvanceMilliseconds(10);
    }
    EXPECT_EQ(throttle.addressCount(), 3u);
    EXPECT_EQ(throttle.failures("10.0.0.1"), 0);
    EXPECT_EQ(throttle.failures("10.0.0.4"), 1);
    // Failures of a known address do not push anyone out.
    throttle.RecordFailure("10.0.0.2");
    EXPECT_EQ(throttle.failures("10.0.0.3"), 1);
}

TEST_F(LogOnThrottleTest, AWaitEndsWhenItsTurnComesOrOnTheStopFlag) {
    throttle.RecordFailure("10.0.0.1");
    Turn turn = throttle.Reserve("10.0.0.1");
    ASSERT_EQ(turn.kind, Turn::kHeld);
    auto waited = std::async(std::launch::async, [&] { return throttle.Wait(turn, stop); });
    // The clock stands still: nothing may end the wait meanwhile.
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
    clock.AdvanceMilliseconds(turn.holdMs);
    ASSERT_EQ(waited.wait_for(test::kEventDeadline), std::future_status::ready);
    EXPECT_TRUE(waited.get());
    EXPECT_TRUE(throttle.Wait(Turn{}, stop));  // nothing to wait for

    // The server's stop flag ends a wait at its next look.
    Turn later = throttle.Reserve("10.0.0.1");
    ASSERT_EQ(later.kind, Turn::kHeld);
    auto flagged = std::async(std::launch::async, [&] { return throttle.Wait(later, stop); });
    stop = true;
    ASSERT_EQ(flagged.wait_for(test::kEventDeadline), std::future_status::ready);
    EXPECT_FALSE(flagged.get());
}

// Stop wakes a wait at once: this one would look at the clock and the flag
// only after ten minutes. What the wait uses is shared with its thread, so a
// wait that Stop failed to end is left behind safely when the test fails.
TEST(LogOnThrottleStop, WakesAWaitAtOnceAndEndsEveryLaterOne) {
    struct Shared {
        test::FakeClock clock{1000};
        LogOnThrottle throttle{clock};
        std::atomic<bool> stop{false};
        std::atomic<pid_t> waiter{0};
    };
    auto shared = std::make_shared<Shared>();
    LogOnThrottle::Timings timings;
    timings.firstHoldMs = timings.maxHoldMs = 10 * 60 * 1000;
    timings.maxQueueMs = timings.waitSliceMs = 10 * 60 * 1000;
    shared->throttle.SetTimings(timings);
    shared->throttle.RecordFailure("10.0.0.1");
    const Turn turn = shared->throttle.Reserve("10.0.0.1");
    ASSERT_EQ(turn.kind, Turn::kHeld);

    std::promise<bool> result;
    std::future<bool> ended = result.get_future();
    std::thread([shared, turn, result = std::move(result)]() mutable {
        shared->waiter = test::ThreadId();
        result.set_value(shared->throttle.Wait(turn, shared->stop));
    }).detach();
    ASSERT_TRUE(test::WaitUntilAsleep(shared->waiter));
    shared->throttle.Stop();
    ASSERT_EQ(ended.wait_for(test::kEventDeadline), std::future_status::ready);
    EXPECT_FALSE(ended.get());
    EXPECT_FALSE(shared->throttle.Wait(turn, shared->stop));
}

}  // namespace
}  // namespace veltrane::engine
