#include "server/engine/runtime/housekeeper.h"

#include <gtest/gtest.h>

#include "tests/support/engine_fakes.h"

namespace veltrane::engine {
namespace {

class HousekeeperTest : public ::testing::Test, public testing::EngineFixture {};

// The expired safe copies are the store's to remove: the housekeeper asks
// for it only while RemoveSafeFiles is on.
TEST_F(HousekeeperTest, OperatorRunReschedulesToTomorrowAtTheHour) {
    state.houseKeeping = 22;
    int cleanings = 0;
    services.cleanSafeFolder = [&cleanings] { ++cleanings; };
    for (const bool removeSafeFiles : {false, true}) {
        SCOPED_TRACE(removeSafeFiles);
        state.removeSafeFiles = removeSafeFiles;
        cleanings = 0;
        // Now is Wednesday 10:00: today's 22:00 is skipped.
        Housekeeper(context);
        EXPECT_EQ(runtime.nextHousekeeping.load(), kStart - 10 * 3600 + 86400 + 22 * 3600);
        EXPECT_TRUE(Logged("Housekeeping complete, rescheduled for Thu Dec 17 22:00:00 2026"));
        EXPECT_EQ(cleanings, removeSafeFiles ? 1 : 0);
    }
}

TEST_F(HousekeeperTest, SecondStartWhileRunningDoesNothing) {
    runtime.housekeeperRunning = true;
    EXPECT_FALSE(StartHousekeeper(context));
    runtime.housekeeperRunning = false;
    EXPECT_TRUE(StartHousekeeper(context));
    jobs.JoinAll();
    EXPECT_FALSE(runtime.housekeeperRunning.load());
}

}  // namespace
}  // namespace veltrane::engine
