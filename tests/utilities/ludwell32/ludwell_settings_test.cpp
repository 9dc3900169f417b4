/*
 * Checks which start prompt and which settings LoadLudwellSettings yields from an empty registry,
 * from a settings file and from stored registry values. The steps run in one test and in this
 * order, because the registry write near the end would change what the earlier loads find.
 */
#include "utilities/ludwell32/ludwell_settings.h"

#include <gtest/gtest.h>

#include "platform/sys/registry.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::ludwell32 {
namespace {

class LudwellSettingsTest : public ::testing::Test {
  protected:
    // folder_ has to be declared before the two variables, since members are initialised in
    // declaration order and both take their value from folder_.Path.
    LudwellSettingsTest()
        : root_(sys::kRegistryRootVariable, folder_.Path("reg")),
          xdg_("XDG_CONFIG_HOME", folder_.Path("cfg")) {}
    test::TempFolder folder_;
    test::ScopedEnvironmentVariable root_;
    test::ScopedEnvironmentVariable xdg_;
};

TEST_F(LudwellSettingsTest, PromptByRegistryAndSettingsFile) {
    auto start = LoadLudwellSettings("", ProcessEnvironment());
    EXPECT_EQ(start.prompt, StartPrompt::FirstRun);
    EXPECT_EQ(start.settings.sender.smtpPort, "25");
    EXPECT_TRUE(start.settings.minimize);

    folder_.WriteFile("all.ini",
                      "Full Name=Ann\r\nEMail Address=ann@x.org\r\nSMTP Server=mail\r\n");
    EXPECT_EQ(LoadLudwellSettings(folder_.Path("all.ini"), ProcessEnvironment()).prompt,
              StartPrompt::None);
    folder_.WriteFile("one.ini", "Full Name=Ann\r\nMinimize=no\r\n");
    start = LoadLudwellSettings(folder_.Path("one.ini"), ProcessEnvironment());
    EXPECT_EQ(start.prompt, StartPrompt::Incomplete);
    EXPECT_FALSE(start.settings.minimize);

    LudwellSettings stored;
    stored.sender.smtpHost = "mail";
    stored.sender.fullName = "Ann";
    stored.sender.address = "ann@x.org";
    // An empty stored port still loads as "25", while the stored minimize=false replaces the
    // default of true.
    stored.sender.smtpPort = "";
    stored.minimize = false;
    ASSERT_TRUE(WriteLudwellRegistry(stored));
    start = LoadLudwellSettings("", ProcessEnvironment());
    EXPECT_EQ(start.prompt, StartPrompt::None);
    EXPECT_EQ(start.settings.sender.smtpPort, "25");
    EXPECT_FALSE(start.settings.minimize);
}

}  // namespace
}  // namespace veltrane::ludwell32
