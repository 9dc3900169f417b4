// A list page in the running console: "&Add" on the sheet's page opens the
// Enter Data dialog, and the frame's Save && Apply writes the new row.
#include <cstdlib>
#include <fstream>

#include "admin/res/res_admin.h"
#include "admin_shell_fixture.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_box_picture.h"

namespace veltrane::admin::testing {
namespace {

// The class adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ListPagesShellTest : public AdminShellTest {};

TEST_F(ListPagesShellTest, ARowAddedOnTheSheetIsWrittenBySaveAndApply) {
    std::string base = CopySample();
    ASSERT_TRUE(Start({base}));
    auto* frame = app->GetMainFrame();
    Sheet().SetActivePage(5);
    GridPage* page = Sheet().Page(5);
    ASSERT_TRUE(page);
    EXPECT_EQ(Title(), "Veltrane Administrator - Parse to");
    // The chain must be in place before the click, because the dialog is modal: the handler runs
    // while the click is still being handled, so Answered() can be checked right after it.
    ui::ModalChain chain({[](ui::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), "Add Parsing Rule");
        d.SetDlgItemText(1002, "X-Original-To:");
        d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
    }});
    ui::SimulateClick(*page->GetDlgItemAs<ui::Button>(kIdcAdd));
    EXPECT_EQ(chain.Answered(), 1);
    // A new entry goes to the end of the grid, so it is found at the row count less one.
    EXPECT_EQ(page->Grid()->GetItemText(page->Grid()->GetRowCount() - 1, 0), "X-Original-To:");
    ASSERT_TRUE(frame->QueryCommand(kIdSaveAndApply).enabled);
    ASSERT_TRUE(frame->ExecuteCommand(kIdSaveAndApply));
    // The streamed text is evaluated just when the check fails, and then messages has an element 0
    // to show.
    EXPECT_TRUE(messages.empty()) << messages[0].text;
    auto path = sys::ResolvePath(base + "/config/parse.dat");
    ASSERT_TRUE(path);
    auto text = sys::ReadWholeFile(*path);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("To=X-Original-To:\r\n"), std::string::npos) << *text;

    // The spool redirection page leaves the frame's title as it was.
    Sheet().SetActivePage(74);
    // The title is still that of page 5, the last page that set it.
    EXPECT_EQ(Title(), "Veltrane Administrator - Parse to");
}

// The SMTP firewall on Deny loses its only entry: Save && Apply asks first,
// in a warning box whose default is No, and No saves nothing.
TEST_F(ListPagesShellTest, ADenyListLeftEmptyIsSavedOnlyAfterTheWarning) {
    // The sample is changed on disk before Start, so the console loads Deny and one entry as if
    // they had been saved earlier.
    std::string base = CopySample();
    auto path = sys::ResolvePath(base + "/config/Veltrane.dat");
    ASSERT_TRUE(path);
    std::string text = *sys::ReadWholeFile(*path);
    const std::string allow = "SMTPSecurityMode=Allow";
    // Without this check a missing setting would make find return npos, and replace would throw
    // instead of failing the test clearly.
    ASSERT_NE(text.find(allow), std::string::npos);
    text.replace(text.find(allow), allow.size(), "SMTPSecurityMode=Deny");
    text += "\r\n[SMTP Firewall]\r\nSMTPAddressSecurity=10.9.9.9,\r\n";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the console reads it. text stays an exact copy of it for the comparison after the No answer.
    std::ofstream(*path, std::ios::binary) << text;
    ASSERT_TRUE(Start({base}));
    auto* frame = app->GetMainFrame();
    Sheet().SetActivePage(20);
    GridPage* page = Sheet().Page(20);
    ASSERT_TRUE(page);
    // Two rows mean the fixed row 0 and one entry at row 1, so a count of 1 after the removal is
    // an empty list.
    ASSERT_EQ(page->Grid()->GetRowCount(), 2);
    // The selected bit is added to the state the cell already has, so its other bits survive.
    // Remove then acts on this row.
    page->Grid()->SetItemState(1, 0, page->Grid()->GetItemState(1, 0) | gvis::kSelected);
    ui::SimulateClick(*page->GetDlgItemAs<ui::Button>(kIdcRemove));
    ASSERT_EQ(page->Grid()->GetRowCount(), 1);

    answers = {ui::kIdNo};
    ASSERT_TRUE(frame->ExecuteCommand(kIdSaveAndApply));
    ASSERT_EQ(messages.size(), 1u);
    const ui::MessageBoxRequest asked = messages[0];
    EXPECT_EQ(asked.text,
              "The SMTP Service Firewall is set to Deny access and lists no entry: every SMTP "
              "client will be refused, so no mail can be received.\n\nSave anyway?");
    // The low four bits of the type hold the button set; the mask drops the icon and other flags
    // before comparing.
    EXPECT_EQ(asked.type & 0xF, ui::mb::kYesNo);
    EXPECT_EQ(asked.defaultAnswer, ui::kIdNo);
    // The whole file is compared, so even a rewrite that left the setting alone but changed other
    // bytes would fail.
    EXPECT_EQ(*sys::ReadWholeFile(*path), text) << "nothing is saved";
    EXPECT_TRUE(frame->QueryCommand(kIdSaveAndApply).enabled) << "the edit waits";
    const char* pictures = std::getenv("VELTRANE_GRID_PNG_DIR");
    // The picture goes to the directory named by the variable, or to the test's own folder when it
    // is unset, since a null pointer must not reach std::string.
    ui::RenderedMessageBox box = ui::RenderMessageBox(
        asked.text, asked.caption, asked.type,
        (pictures ? std::string(pictures) : folder.Path("")) + "/deny_warning.png");
    EXPECT_TRUE(box.saved && box.textFits);

    answers = {ui::kIdYes};
    ASSERT_TRUE(frame->ExecuteCommand(kIdSaveAndApply));
    // messages is not cleared between the two saves, so 2 means that the second one asked once
    // more.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(sys::ReadWholeFile(*path)->find("SMTPAddressSecurity="), std::string::npos);
    EXPECT_FALSE(frame->QueryCommand(kIdSaveAndApply).enabled);
}

}  // namespace
}  // namespace veltrane::admin::testing
