// The form pages as the sheet shows them: every control inside the page, none
// overlapping another, and pictures of a few pages for a person to judge
// (VELTRANE_FORM_PNG_DIR, else the test's temporary folder).
#include <cstdlib>

#include "form_page_fixture.h"
#include "platform/ui/resources.h"

namespace veltrane::admin {
namespace {

class FormPicturesTest : public testing::FormPageFixture {};

bool Overlap(const ui::Rect& a, const ui::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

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
        ui::Rect client = p.GetClientRect();
        std::vector<std::pair<int, ui::Rect>> boxes;
        for (ui::Window* c : p.Controls()) {
            if (!c->IsWindowVisible()) continue;
            ui::Rect r = c->MapRectTo(p, c->GetClientRect());
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right &&
                        r.bottom <= client.bottom)
                << "page " << index << " control " << c->GetDlgCtrlID() << " outside the page";
            bool isGroup = dynamic_cast<ui::GroupBox*>(c) != nullptr;
            if (!isGroup) boxes.push_back({c->GetDlgCtrlID(), r});
        }
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(Overlap(boxes[i].second, boxes[j].second))
                    << "page " << index << ": " << boxes[i].first << " and " << boxes[j].first;
        if (index == 0 || index == 13 || index == 28 || index == 46)
            EXPECT_TRUE(p.RenderToPng(dir + "/form_page_" + std::to_string(index) + ".png"));
    }
}

}  // namespace
}  // namespace veltrane::admin
