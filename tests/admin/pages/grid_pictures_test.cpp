// The list pages as the sheet shows them: every control inside the page and
// none overlapping another, and pictures of pages 19 and 55 for a person to
// judge (VELTRANE_GRID_PNG_DIR, else the test's temporary folder).
#include <cstdlib>

#include "grid_page_fixture.h"
#include "platform/ui/resources.h"

namespace veltrane::admin {
namespace {

class GridPicturesTest : public testing::GridPageFixture {
  public:
    void PrepareBase() override {
        std::string path = ConfigPath("Veltrane.dat");
        std::string content = dir_.ReadFile(path);
        content +=
            "\r\n[POP Firewall]\r\nPOPAddressSecurity=192.168.1.0,255.255.255.0\r\n"
            "POPAddressSecurity=10.0.0.0,255.0.0.0\r\nPOPAddressSecurity=127.0.0.1,\r\n"
            "POPAddressSecurity=10.1.1.300,\r\nPOPAddressSecurity=host.example,\r\n";
        dir_.WriteFile(path, content);
        dir_.WriteFile(ConfigPath("replace.dat"),
                       "[Replace]\r\nReplaceRule=*@old.example.com,*@example.com\r\n"
                       "ReplaceRule=sales@*,orders@example.com\r\n"
                       "ReplaceRule=info@example.com,postmaster@example.com\r\n");
    }
};

TEST_F(GridPicturesTest, EveryListPageFitsTheSheetWithoutOverlapsAndTwoArePictured) {
    ui::Rect page = ui::DialogUnitsToPixels({0, 0, 339, 276}, ui::DialogTemplate{}.font);
    sheet_ = std::make_unique<ui::PropertySheet>("Veltrane Administrator");
    std::vector<int> indexes;
    for (const GridPageRow& row : ListTable()) {
        indexes.push_back(row.index);
        pages_[row.index] = MakeGridPage(row.index, model_, Host());
        sheet_->AddPage(pages_[row.index].get());
    }
    host_.MoveWindow({0, 0, page.Width(), page.Height()});
    ASSERT_TRUE(sheet_->Create(&host_, {0, 0, page.Width(), page.Height()}, 0));
    host_.ShowWindow(ui::ShowCommand::Show);
    const char* env = std::getenv("VELTRANE_GRID_PNG_DIR");
    std::string dir = env ? env : ::testing::TempDir();
    for (int index : indexes) {
        Show(index);
        FormPage& p = Page(index);
        ExpectControlsInsideWithoutOverlap(p, index);
        // Two pages always; every page when the pictures are asked for.
        if (env || index == 19 || index == 55) {
            if (index == 55) Grid(55).SetSelectedRange(2, 0, 2, 1);
            EXPECT_TRUE(p.RenderToPng(dir + "/list_page_" + std::to_string(index) + ".png"));
        }
    }
}

}  // namespace
}  // namespace veltrane::admin
