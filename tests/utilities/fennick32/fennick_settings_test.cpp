/*
 * Checks that settings written to a registry under a temporary folder read back unchanged, and
 * which start prompt they lead to. The registry is read once while still empty, which shows the
 * defaults: port 25, normal priority and a prompt for missing sender details.
 */
#include "utilities/fennick32/fennick_settings.h"

#include <gtest/gtest.h>

#include "platform/sys/registry.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::fennick32 {
namespace {

TEST(FennickSettings, RegistryRoundTripAndPrompts) {
    test::TempFolder folder;
    test::ScopedEnvironmentVariable root(sys::kRegistryRootVariable, folder.Path("reg"));
    test::ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", folder.Path("cfg"));
    FennickSettings fresh = ReadFennickRegistry();
    EXPECT_EQ(fresh.sender.smtpPort, "25");
    EXPECT_EQ(fresh.defaultPriority, Priority::Normal);
    EXPECT_EQ(FennickStartPrompt(fresh, false), ludwell32::StartPrompt::FirstRun);
    EXPECT_EQ(FennickStartPrompt(fresh, true), ludwell32::StartPrompt::Incomplete);

    FennickSettings s;
    s.sender.smtpHost = "mail";
    s.sender.fullName = "Desk";
    s.sender.address = "desk@x.org";
    // The empty port is deliberate: it reads back as "25", just as from an empty registry.
    s.sender.smtpPort = "";
    s.detailDefaults[kWillPhone] = true;
    s.sendAsHtml = true;
    s.defaultPriority = Priority::Low;
    ASSERT_TRUE(WriteFennickRegistry(s));
    // The reload flag has its own write call but comes back in the same struct, as reloadPad.
    ASSERT_TRUE(WriteReloadPad(true));
    const FennickSettings back = ReadFennickRegistry();
    EXPECT_EQ(back.sender.smtpPort, "25");
    EXPECT_TRUE(back.detailDefaults[kWillPhone]);
    EXPECT_FALSE(back.detailDefaults[kCalled]);
    EXPECT_TRUE(back.sendAsHtml);
    EXPECT_TRUE(back.reloadPad);
    EXPECT_EQ(back.defaultPriority, Priority::Low);
    EXPECT_EQ(FennickStartPrompt(back, false), ludwell32::StartPrompt::None);
    // Only an upper-case "Y" switches on.
    auto key = sys::RegistryKey::Open(sys::RegistryRoot::kUser, kFennickRegistryKey);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->WriteString("SendAsHTML", "yes"));
    // The flag read back as true above, so false here can only come from the new value.
    EXPECT_FALSE(ReadFennickRegistry().sendAsHtml);
}

}  // namespace
}  // namespace veltrane::fennick32
