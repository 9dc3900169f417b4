// The status overview's texts: up time by its unit boundaries, counter texts
// from live registry counts and the configured maximums.
#include "server/norvik/status_overview.h"

#include <gtest/gtest.h>

#include "platform/sys/clock.h"
#include "server/engine/config/engine_state.h"
#include "server/engine/net/socket_manager.h"

namespace veltrane::engine {
namespace {

TEST(StatusOverview, UpTimeChangesUnitAtAnHourAndAWeek) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // Pairs sit on both sides of each unit change, and part units are dropped, not rounded: 604799
    // s is one second short of 168 hours and gives "167 hr", while 604800 s is exactly 7 * 86400
    // and gives "7 days". A negative time counts as zero minutes.
    const Case cases[] = {
        {0, "0 min"},         {59, "0 min"},  {60, "1 min"},      {3599, "59 min"},
        {3600, "1 hr"},       {7199, "1 hr"}, {604799, "167 hr"}, {604800, "7 days"},
        {1209599, "13 days"}, {-5, "0 min"},
    };
    for (const Case& c : cases) EXPECT_EQ(UpTimeText(c.seconds), c.text) << c.seconds;
}

TEST(StatusOverview, CounterTextsFollowConnectionsAndMaximums) {
    EngineState state;
    CSystemSocketManager sockets(sys::SystemClock());
    state.maxSMTPClients = 20;
    state.maximumSMTPSendThreads = 4;
    // Counts go straight into the registry, so no real connection is needed.
    sockets.AddRegistryCount(kSmtpClientKind, 3);
    sockets.AddRegistryCount(kSmtpSenderKind, 2);

    std::string text = "unchanged";
    // The call returns the overview row and writes the text through its last argument: counter 1
    // fills row 4 with 3 clients of 20.
    EXPECT_EQ(StatusCounterText(state, sockets, 1, text), 4);
    EXPECT_EQ(text, "3/20");
    EXPECT_EQ(StatusCounterText(state, sockets, 7, text), 10);
    EXPECT_EQ(text, "2/4");
    // Nothing was set for this counter, so 50 is the maximum a new EngineState starts with.
    EXPECT_EQ(StatusCounterText(state, sockets, 0, text), 3);
    EXPECT_EQ(text, "0/50");
    sockets.SubtractRegistryCount(kSmtpClientKind, 3);
    EXPECT_EQ(StatusCounterText(state, sockets, 1, text), 4);
    EXPECT_EQ(text, "0/20");

    // The marker shows that an id outside 0 to 7 returns -1 and leaves the caller's text alone.
    text = "unchanged";
    EXPECT_EQ(StatusCounterText(state, sockets, 8, text), -1);
    EXPECT_EQ(StatusCounterText(state, sockets, -1, text), -1);
    EXPECT_EQ(text, "unchanged");

    // Every counter row of the table names the counter that fills it.
    const auto& rows = OverviewRows();
    // Stops the test here on a wrong size, because the fixed indexes below reach up to 12.
    ASSERT_EQ(rows.size(), 13u);
    for (int id = 0; id < 8; ++id) {
        int row = StatusCounterText(state, sockets, id, text);
        EXPECT_EQ(rows[static_cast<size_t>(row)].statusCounterId, id);
    }
    EXPECT_STREQ(rows[9].label, "POP Collectors");
    EXPECT_STREQ(rows[12].label, "EXE Build");
}

}  // namespace
}  // namespace veltrane::engine
