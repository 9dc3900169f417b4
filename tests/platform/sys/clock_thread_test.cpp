#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/sys/address.h"
#include "platform/sys/clock.h"
#include "platform/sys/thread.h"
#include "tests/support/sys_fake_clock.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/sys_thread_time.h"
#include "tests/support/sys_wait.h"

// Counts the processor's real yields for the whole test program; each still
// yields.
namespace {
std::atomic<long> realYields{0};
}
extern "C" int sched_yield() noexcept {
    ++realYields;
    return static_cast<int>(::syscall(SYS_sched_yield));
}

namespace veltrane::sys {
namespace {

TEST(ClockTest, FormatTimeTextUnderFakeClock) {
    test::FakeClock clock(1796491133);  // 2026-12-05 17:18:53 UTC
    char buffer[kTimeTextSize + 4];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(FormatTimeText(clock.Now(), buffer, clock), buffer);
    EXPECT_EQ(std::string(buffer, kTimeTextSize), std::string("Sat Dec 05 17:18:53 2026\n", 26));
    EXPECT_EQ(buffer[kTimeTextSize], '#');  // nothing written past the 26 bytes

    clock.SetUtcOffset(-10 * 3600);
    EXPECT_EQ(CalendarText(clock.Now(), clock), "Sat Dec 05 07:18:53 2026");
    clock.SetUtcOffset(9 * 3600);
    clock.AdvanceSeconds(3 * 86400);
    EXPECT_EQ(CalendarText(clock.Now(), clock), "Wed Dec 09 02:18:53 2026");
    EXPECT_EQ(clock.SteadyMilliseconds(), 3 * 86400 * 1000);
}

TEST(ClockTest, RealClockUsesTheZoneAndStaysEnglish) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // may be missing; the text must not depend on it
    {
        test::ScopedEnvironmentVariable tz("TZ", "EST5");
        ::tzset();
        EXPECT_EQ(CalendarText(0), "Wed Dec 31 19:00:00 1969");
        EXPECT_EQ(SystemClock().LocalTime(0).utc_offset_seconds, -5 * 3600);
    }
    {
        test::ScopedEnvironmentVariable tz("TZ", "UTC");
        ::tzset();
        char buffer[kTimeTextSize];
        EXPECT_STREQ(FormatTimeText(1796491133, buffer), "Sat Dec 05 17:18:53 2026\n");
    }
    ::tzset();
    std::setlocale(LC_ALL, "C");
    std::int64_t now = SystemClock().Now();
    EXPECT_LE(std::abs(now - static_cast<std::int64_t>(std::time(nullptr))), 1);
}

TEST(AddressTest, FormatsAndParsesDottedDecimal) {
    std::uint32_t loopback = *ParseIpAddress("127.0.0.1");
    char buffer[16];
    FormatIpAddress(buffer, loopback);
    EXPECT_STREQ(buffer, "127.0.0.1");
    EXPECT_EQ(FormatIpAddress(*ParseIpAddress("255.254.0.10")), "255.254.0.10");
    for (const char* bad : {"", "1.2.3", "1.2.3.256", "host.example", "1.2.3.4 "})
        EXPECT_FALSE(ParseIpAddress(bad).has_value()) << bad;
}

TEST(ThreadTest, NamedThreadCarriesItsName) {
    std::string seen;
    std::thread t = StartNamedThread("Outbox file exec", [&] { seen = CurrentThreadName(); });
    t.join();
    EXPECT_EQ(seen, "Outbox file exe");  // the kernel keeps 15 bytes
}

TEST(ThreadTest, WaitsEndOnTimeOrOnTheStopFlag) {
    const Clock& clock = SystemClock();
    std::int64_t start = clock.SteadyMilliseconds();
    EXPECT_GE(WaitMilliseconds(30), start + 30);

    std::atomic<int> idle{0};
    start = clock.SteadyMilliseconds();
    EXPECT_TRUE(WaitWatchingStop(30, idle));
    EXPECT_GE(clock.SteadyMilliseconds() - start, 30);

    // The flag ends a wait that would otherwise last two minutes.
    std::atomic<bool> stop{false};
    std::atomic<pid_t> waiter{0};
    auto waited = std::async(std::launch::async, [&] {
        waiter = test::ThreadId();
        return WaitWatchingStop(120000, stop);
    });
    EXPECT_TRUE(test::WaitUntilAsleep(waiter));
    stop = true;
    ASSERT_EQ(waited.wait_for(test::kEventDeadline), std::future_status::ready);
    EXPECT_FALSE(waited.get());
}

// The fair scheduler charges each real yield as the rest of a time slice: a
// thread yielding on every line of work is held back on a busy machine far
// beyond its share. It gives the processor up about once per slice it uses.
TEST(ThreadTest, AYieldOnEveryStepGivesTheProcessorUpAboutOncePerSlice) {
    // The slice the yields are spaced by.
    constexpr double kSlice = 0.003;
    std::thread worker([&] {
        const long before = realYields.load();
        const double start = test::ThreadSeconds();
        // Enough steps to use several slices of processor time.
        volatile unsigned sum = 0;
        int steps = 0;
        while (test::ThreadSeconds() - start < 8 * kSlice) {
            for (int i = 0; i < 1000; ++i) sum = sum + i;
            YieldThread();
            ++steps;
        }
        const long yields = realYields.load() - before;
        const double used = test::ThreadSeconds() - start;
        EXPECT_GT(steps, 100);
        EXPECT_GE(yields, 1) << "other threads must still get in";
        EXPECT_LE(yields, static_cast<long>(used / kSlice) + 1) << steps << " steps";
    });
    worker.join();
}

}  // namespace
}  // namespace veltrane::sys
