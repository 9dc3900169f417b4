// A list page in the running console: "&Add" on the sheet's page opens the
// Enter Data dialog, and the frame's Save && Apply writes the new row.
#include "admin/res/res_admin.h"
#include "admin_shell_fixture.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"

namespace veltrane::admin::testing {
namespace {

class ListPagesShellTest : public AdminShellTest {};

TEST_F(ListPagesShellTest, ARowAddedOnTheSheetIsWrittenBySaveAndApply) {
    std::string base = CopySample();
    ASSERT_TRUE(Start({base}));
    auto* frame = app->GetMainFrame();
    Sheet().SetActivePage(5);
    GridPage* page = Sheet().Page(5);
    ASSERT_TRUE(page);
    EXPECT_EQ(Title(), "Veltrane Administrator - Parse to");
    ui::ModalChain chain({[](ui::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), "Add Parsing Rule");
        d.SetDlgItemText(1002, "X-Original-To:");
        d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
    }});
    ui::SimulateClick(*page->GetDlgItemAs<ui::Button>(kIdcAdd));
    EXPECT_EQ(chain.Answered(), 1);
    EXPECT_EQ(page->Grid()->GetItemText(page->Grid()->GetRowCount() - 1, 0), "X-Original-To:");
    ASSERT_TRUE(frame->QueryCommand(kIdSaveAndApply).enabled);
    ASSERT_TRUE(frame->ExecuteCommand(kIdSaveAndApply));
    EXPECT_TRUE(messages.empty()) << messages[0].text;
    auto path = sys::ResolvePath(base + "/config/parse.dat");
    ASSERT_TRUE(path);
    auto text = sys::ReadWholeFile(*path);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("To=X-Original-To:\r\n"), std::string::npos) << *text;

    // The spool redirection page leaves the frame's title as it was.
    Sheet().SetActivePage(74);
    EXPECT_EQ(Title(), "Veltrane Administrator - Parse to");
}

}  // namespace
}  // namespace veltrane::admin::testing
