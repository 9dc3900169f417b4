// The form pages as the sheet shows them: every control inside the page, none
// overlapping another, and pictures of a few pages for a person to judge
// (VELTRANE_FORM_PNG_DIR, else the test's temporary folder).
#include <cstdlib>

#include "form_page_fixture.h"
#include "platform/ui/resources.h"

namespace veltrane::admin {
namespace {

class FormPicturesTest : public testing::FormPageFixture {};

TEST_F(FormPicturesTest, EveryPageFitsTheSheetWithoutOverlapsAndSomeArePictured) {
    ui::Rect page = ui::DialogUnitsToPixels({0, 0, 339, 276}, ui::DialogTemplate{}.font);
    std::vector<int> indexes;
    for (const FormPageInfo& p : FormPages()) indexes.push_back(p.index);
    sheet_ = std::make_unique<ui::PropertySheet>("Veltrane Administrator");
    for (int index : indexes) {
        pages_[index] = MakeFormPage(index, model_, Host());
        sheet_->AddPage(pages_[index].get());
    }
    host_.MoveWindow({0, 0, page.Width(), page.Height()});
    ASSERT_TRUE(sheet_->Create(&host_, {0, 0, page.Width(), page.Height()}, 0));
    host_.ShowWindow(ui::ShowCommand::Show);
    const char* env = std::getenv("VELTRANE_FORM_PNG_DIR");
    std::string dir = env ? env : ::testing::TempDir();
    for (int index : indexes) {
        Show(index);
        FormPage& p = Page(index);
        ExpectControlsInsideWithoutOverlap(p, index);
        if (index == 0 || index == 13 || index == 28 || index == 46) {
            EXPECT_TRUE(p.RenderToPng(dir + "/form_page_" + std::to_string(index) + ".png"));
        }
    }
}

}  // namespace
}  // namespace veltrane::admin
