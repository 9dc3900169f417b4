// Page 27 as the sheet shows it, with a few accounts and one selected, its
// Add dialog and its Details on two accounts, as pictures for a person to judge
// (VELTRANE_RECORD_PNG_DIR, else the test's temporary folder).
#include <cstdlib>

#include "grid_page_fixture.h"
#include "platform/ui/resources.h"

namespace veltrane::admin {
namespace {

// Appends two accounts to the users file, shows page 27 by itself in a property sheet on a host
// window, and writes one picture each of the page, its Add dialog and its Details dialog. Account
// names, control layout and dialog captions are checked by the test itself.
class RecordPicturesTest : public testing::GridPageFixture {
  public:
    void PrepareBase() override {
        std::string path = ConfigPath("users.dat");
        std::string content = dir_.ReadFile(path);
        // The two records differ in their Enabled and Disabled fields, so the page shows unlike
        // rows. Each gets the line end CR LF.
        for (const char* line :
             {"UserAccount=carol,Carol Jones-Whitfield,carol,,Disabled,Enabled,Enabled,,No,No,Yes,"
              "No,,,No,0,",
              "UserAccount=sales,Sales Department (shared mailbox),sales,,Enabled,Disabled,"
              "Disabled,,No,No,Yes,No,,,No,0,"})
            content += std::string(line) + "\r\n";
        dir_.WriteFile(path, content);
    }
};

TEST_F(RecordPicturesTest, TheUserAccountsPageAndItsAddDialog) {
    // The page size is given in dialog units, which scale with the font, so host and sheet take
    // the pixel size worked out here.
    ui::Rect page = ui::DialogUnitsToPixels({0, 0, 339, 276}, ui::DialogTemplate{}.font);
    host_.MoveWindow({0, 0, page.Width(), page.Height()});
    sheet_ = std::make_unique<ui::PropertySheet>("Veltrane Administrator");
    pages_[27] = MakeGridPage(27, model_, Host());
    sheet_->AddPage(pages_[27].get());
    ASSERT_TRUE(sheet_->Create(&host_, {0, 0, page.Width(), page.Height()}, 0));
    host_.ShowWindow(ui::ShowCommand::Show);
    Show(27);
    ASSERT_EQ(ColumnTexts(27, 1), (std::vector<std::string>{"alice", "bob", "carol", "sales"}));
    ExpectControlsInsideWithoutOverlap(Page(27), 27);
    Grid(27).SetSelectedRange(3, 0, 3, 2);

    const char* env = std::getenv("VELTRANE_RECORD_PNG_DIR");
    std::string dir = env ? env : ::testing::TempDir();
    EXPECT_TRUE(Page(27).RenderToPng(dir + "/record_page_27.png"));
    // Cancel closes the dialog after its picture, so that Details below still works on the four
    // accounts listed above.
    EXPECT_EQ(AddRows(27, {[&](ui::Dialog& d) {
                          EXPECT_EQ(d.GetWindowText(), "Add User Account");
                          EXPECT_TRUE(d.RenderToPng(dir + "/record_page_27_add.png"));
                          d.GetDlgItemAs<ui::Button>(ui::kIdCancel)->Click();
                      }}),
              1);
    // Two rows are selected because the caption checked below is the one for several accounts.
    SelectRows(27, {2, 3});
    EXPECT_EQ(ClickWith(27, kIdcDetails, {[&](ui::Dialog& d) {
                            EXPECT_EQ(d.GetWindowText(), "Editing Multiple User Accounts");
                            EXPECT_TRUE(d.RenderToPng(dir + "/record_page_27_details.png"));
                            d.GetDlgItemAs<ui::Button>(ui::kIdCancel)->Click();
                        }}),
              1);
}

}  // namespace
}  // namespace veltrane::admin
