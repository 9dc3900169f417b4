// The console against a running server: a copy of the sample base with
// norvik on free loopback ports; the postmaster alias changed in place on
// the aliasing page; Save && Apply edits ALIAS.DAT and writes the delta
// file, which the server applies, logs and deletes.
#include <gtest/gtest.h>

#include "admin/res/res_admin.h"
#include "norvik_console_fixture.h"

namespace veltrane::admin::testing {
namespace {

TEST_F(EndToEndTest, AnAliasChangedInTheGridReachesTheRunningServer) {
    std::string base = CopySample();
    StartNorvik(base);
    ASSERT_TRUE(Start({base}));
    ASSERT_EQ(app->InitialisedFlag, 1);

    CVersaGridCtrl* aliases = Sheet().Page(8)->Grid();
    ASSERT_EQ(aliases->GetItemText(1, 1), "alice");
    aliases->SetItemText(1, 1, "bob");
    aliases->SetCellModified(true, 1, 1);
    aliases->NotifyModified();
    ASSERT_TRUE(app->GetMainFrame()->QueryCommand(kIdSaveAndApply).enabled);
    ASSERT_TRUE(app->GetMainFrame()->ExecuteCommand(kIdSaveAndApply));
    EXPECT_TRUE(messages.empty()) << messages[0].text;
    EXPECT_EQ(app->model.ModifiedFlag, 0);
    EXPECT_NE(ReadResolved(base + "/config/ALIAS.DAT").find("AliasAccount=postmaster,bob"),
              std::string::npos);

    EXPECT_TRUE(ui::PumpUntil(
        [&] { return Log(base).find("Modified alias postmaster -> bob") != std::string::npos; },
        30000))
        << Log(base);
    EXPECT_TRUE(ui::PumpUntil(
        [&] {
            auto left = sys::FindFiles(base + "/*.dlt");
            return left && left->empty();
        },
        30000));
}

}  // namespace
}  // namespace veltrane::admin::testing
