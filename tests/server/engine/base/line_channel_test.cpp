/*
 * Checks LineChannel's bounded queue from both ends. Push tells the writer whether to wake the
 * reader, whether the line merely joined a waiting batch, or whether it was dropped. Take and
 * WaitTake empty the queue and report the drops since the last take.
 */
#include "server/engine/base/line_channel.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/sys_wait.h"

namespace veltrane::engine {
namespace {

using Push = LineChannel::PushResult;

TEST(LineChannel, OneWakeUpPerBatchAndWhatDoesNotFitIsDroppedAndCounted) {
    LineChannel channel(3, 1000);
    EXPECT_EQ(channel.Push("a"), Push::kWake);
    EXPECT_EQ(channel.Push("b"), Push::kQueued);
    EXPECT_EQ(channel.Push("c"), Push::kQueued);
    EXPECT_EQ(channel.Push("d"), Push::kDropped);
    EXPECT_EQ(channel.Push("e"), Push::kDropped);
    std::uint64_t dropped = 0;
    EXPECT_EQ(channel.Take(dropped), (std::deque<std::string>{"a", "b", "c"}));
    EXPECT_EQ(dropped, 2u);
    // After a take the next line asks for a wake-up again; the count starts over.
    EXPECT_EQ(channel.Push("f"), Push::kWake);
    EXPECT_EQ(channel.Take(dropped), (std::deque<std::string>{"f"}));
    EXPECT_EQ(dropped, 0u);
}

TEST(LineChannel, BytesAreBoundedAsWellAsLines) {
    LineChannel channel(100, 10);
    EXPECT_EQ(channel.Push("123456"), Push::kWake);
    // The limit is inclusive and a dropped line uses no room: 6 + 5 = 11 bytes is over 10, while 6
    // + 4 = 10 still fits.
    EXPECT_EQ(channel.Push("12345"), Push::kDropped);
    EXPECT_EQ(channel.Push("1234"), Push::kQueued);
}

TEST(LineChannel, WaitTakeWakesOnALineOrOnClose) {
    LineChannel channel(10, 1000);
    std::uint64_t dropped = 0;
    std::thread writer([&] { channel.Push("late"); });
    std::deque<std::string> got;
    // A 50 ms wait may end before the writer has run, so empty batches are retried; the assignment
    // inside the condition keeps the batch that ends the loop.
    test::WaitUntil([&] { return !(got = channel.WaitTake(50, dropped)).empty(); });
    writer.join();
    EXPECT_EQ(got, (std::deque<std::string>{"late"}));
    std::thread closer([&] { channel.Close(); });
    EXPECT_TRUE(channel.WaitTake(10000, dropped).empty());
    closer.join();
    EXPECT_TRUE(channel.closed());
    EXPECT_EQ(channel.Push("after"), Push::kDropped);
}

}  // namespace
}  // namespace veltrane::engine
