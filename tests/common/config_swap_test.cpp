// Finishing a swap from its record: only the steps it names whole, and only
// entries of its own folder.
#include "common/config_swap.h"

#include <gtest/gtest.h>

#include "tests/support/sys_temp_folder.h"

namespace veltrane::common {
namespace {

TEST(ConfigSwap, ARecordIsFinishedWithinItsFolderOnly) {
    test::TempFolder base;
    base.WriteFile("config/users.wz4", "converted");
    base.WriteFile("config/USERS.DAT", "old");
    base.WriteFile("config/torn.wz4", "converted");
    base.WriteFile("config/TORN.DAT", "old");
    base.WriteFile("outside.wz4", "converted");
    // The first line has all four fields: the old USERS.DAT is kept as USERS.bwz and users.wz4
    // takes its name. The old file has to move first, or the converted one would replace it. The
    // second line leads out of the folder by "../", and the third lacks its fourth field, so
    // neither is carried out.
    base.WriteFile("config/" + std::string(kSwapRecordName),
                   "users.wz4\tUSERS.DAT\tUSERS.DAT\tUSERS.bwz\r\n"
                   "../outside.wz4\t../OUTSIDE.DAT\t\t\r\n"
                   "torn.wz4\tTORN.DAT\tTORN.DAT\r\n");
    std::vector<std::string> failures;
    ASSERT_TRUE(FinishCutShortSwap(base.Path("config"), failures));
    // Lines that are passed over are not reported as failures.
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(base.ReadFile("config/USERS.DAT"), "converted");
    EXPECT_EQ(base.ReadFile("config/USERS.bwz"), "old");
    EXPECT_FALSE(base.Exists("config/users.wz4"));
    EXPECT_TRUE(base.Exists("outside.wz4"));
    EXPECT_FALSE(base.Exists("OUTSIDE.DAT"));
    EXPECT_EQ(base.ReadFile("config/TORN.DAT"), "old");
    EXPECT_TRUE(base.Exists("config/torn.wz4"));
    EXPECT_FALSE(base.Exists("config/" + std::string(kSwapRecordName)));
    // The record went with the first call, so a second one finds nothing to finish and returns
    // false.
    EXPECT_FALSE(FinishCutShortSwap(base.Path("config"), failures));
}

}  // namespace
}  // namespace veltrane::common
