#include "server/engine/runtime/housekeeper.h"

#include <gtest/gtest.h>

#include "tests/support/engine_fakes.h"

namespace veltrane::engine {
namespace {

class HousekeeperTest : public ::testing::Test, public testing::EngineFixture {};

TEST_F(HousekeeperTest, OperatorRunReschedulesToTomorrowAtTheHour) {
    state.houseKeeping = 22;
    state.removeSafeFiles = false;
    folder.WriteFile("Safe/old.msg", "x");
    // Now is Wednesday 10:00: today's 22:00 is skipped.
    Housekeeper(context);
    EXPECT_EQ(runtime.nextHousekeeping.load(), kStart - 10 * 3600 + 86400 + 22 * 3600);
    EXPECT_TRUE(Logged("Housekeeping complete, rescheduled for Thu Dec 17 22:00:00 2026"));
    EXPECT_FALSE(Logged("Scanning safe directory for outdated files"));
    EXPECT_TRUE(folder.Exists("Safe/old.msg"));
}

TEST_F(HousekeeperTest, SafeCopiesOlderThanTheirLifetimeAreRemoved) {
    state.removeSafeFiles = true;
    state.safeFileTTL = 14;
    struct Case {
        int days_later;
        bool removed;
    };
    for (Case c : {Case{13, false}, Case{15, true}}) {
        SCOPED_TRACE(c.days_later);
        folder.WriteFile("Safe/copy.MSG", "x");
        folder.WriteFile("Safe/copy.txt", "x");
        clock.SetNow(::time(nullptr) + c.days_later * 86400);
        Housekeeper(context);
        EXPECT_EQ(folder.Exists("Safe/copy.MSG"), !c.removed);
        EXPECT_TRUE(folder.Exists("Safe/copy.txt"));  // only message copies are touched
        EXPECT_EQ(Logged("Removed expired safe file " + state.folders[kSafeDir] + "copy.MSG"),
                  c.removed);
        EXPECT_TRUE(Logged("Completed safe directory cleanup"));
    }
}

TEST_F(HousekeeperTest, EmptySafeFolderSaysSo) {
    state.removeSafeFiles = true;
    Housekeeper(context);
    auto seen = lines.Lines();
    auto at = [&](const std::string& text) {
        return std::find_if(seen.begin(), seen.end(),
                            [&](const std::string& l) { return l == text; }) -
               seen.begin();
    };
    EXPECT_LT(at("Scanning safe directory for outdated files"),
              at("No files have expired in safe directory"));
    EXPECT_LT(at("No files have expired in safe directory"),
              at("Completed safe directory cleanup"));
    EXPECT_LT(at("Completed safe directory cleanup"), static_cast<long>(seen.size()));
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
