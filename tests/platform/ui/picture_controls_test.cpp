// The icon view with its image list, progress bars, bitmap buttons in their
// four states, the rich-text view's coloured runs and control colours, all
// by control id from a dialog template.
#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "platform/ui/extra_controls.h"
#include "platform/ui/icon_view.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/rich_text.h"
#include "tests/platform/ui/ui_test_app.h"

namespace veltrane::ui::testing {
// Only declared here; the definition is in another source of the test program, so the name and
// namespace must match it or the link fails.
std::span<const PictureFile> TestPictures();
}

namespace veltrane::ui {
namespace {

// The template in Sample() and the lookups in the tests share these ids, and GetDlgItemAs finds a
// control by nothing else.
constexpr int kList = 1000, kBar = 1020, kLocal = 1003, kViewer = 1040, kLabel = 1065;

DialogTemplate Sample() {
    DialogTemplate t;
    t.caption = "Controls";
    t.size = Size{300, 200};
    t.controls = {{kList, ControlKind::IconView, "", 0, DialogUnits{0, 0, 200, 100}},
                  {kBar, ControlKind::Progress, "", 0, DialogUnits{0, 105, 200, 10}},
                  {kLocal, ControlKind::BitmapButton, "Local", 0, DialogUnits{210, 0, 40, 20}},
                  {kViewer, ControlKind::RichText, "", 0, DialogUnits{0, 120, 200, 70}},
                  {kLabel, ControlKind::Static, "Help", 0, DialogUnits{210, 30, 80, 10}},
                  {1, ControlKind::DefPushButton, "OK", 0, DialogUnits{250, 180, 40, 14}}};
    return t;
}

// Each test gets a new fixture and so a new dialog; colours, items or positions set by one test
// never reach the next.
class PictureControlsTest : public ::testing::Test {
  protected:
    // The application comes first, then the pictures, then the window. A failed Create ends the
    // test before its body runs, but TearDown still runs and calls DestroyWindow.
    void SetUp() override {
        testing::TestApp();
        RegisterPictures(testing::TestPictures());
        ASSERT_TRUE(dialog_.Create(nullptr, false));
        dialog_.ShowWindow(ShowCommand::Show);
    }
    void TearDown() override { dialog_.DestroyWindow(); }
    // Built with the fixture, which is before SetUp has made the application; the window itself is
    // made only by Create.
    Dialog dialog_{Sample()};
};

TEST_F(PictureControlsTest, IconViewShowsItsItemsWithPicturesAndLabels) {
    auto* list = dialog_.GetDlgItemAs<IconView>(kList);
    ASSERT_NE(list, nullptr);
    ImageList images({48, 48});
    // Add returns the index of the new entry: pictures 150 to 153 become entries 0 to 3.
    for (int id = 150; id <= 153; ++id)
        EXPECT_EQ(images.Add(Bitmap::Load(id), Rgb(255, 255, 255)), id - 150);
    // A mask leaves its white pixels out just as a transparent colour does.
    Bitmap picture = Bitmap::Load(150);
    // The same picture as entry 0, now with a mask in place of a key colour; it is the fifth entry
    // and so gets index 4.
    EXPECT_EQ(images.Add(picture, picture.CreateMask(Rgb(255, 255, 255))), 4);
    EXPECT_TRUE(images.GetImage(0).IsClear(0, 0));
    EXPECT_TRUE(images.GetImage(4).IsClear(0, 0));
    // A mask turned the wrong way round would clear this pixel and keep the corner, so a painted
    // pixel is checked beside the clear one.
    EXPECT_FALSE(images.GetImage(4).IsClear(24, 30));
    EXPECT_EQ(images.GetImage(4).GetPixel(24, 30), images.GetImage(0).GetPixel(24, 30));
    list->SetImageList(images);

    // One entry is added for each notice. Only empty or not empty is checked, so one choice may
    // send several.
    std::vector<int> changes;
    dialog_.BindNotify(kList, nc::kSelChange, [&](Notification&) { changes.push_back(1); });
    // Index -1 appends, any other index inserts before the item there. The list grows as Zed, then
    // Zed and adam, then Zed, mike and adam, so mike ends at 1 and adam at 2. The last two
    // arguments are the picture index and the item's own data.
    list->InsertItem(0, "Zed (3)", 1, 11);
    list->InsertItem(-1, "adam\n{example.com}", 0, 12);
    list->InsertItem(1, "mike (20)", 2, 13);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(1), "mike (20)");
    EXPECT_EQ(list->GetItemText(2), "adam\n{example.com}");
    EXPECT_EQ(list->GetItemImage(2), 0);
    EXPECT_EQ(list->GetItemData(1), 13);
    EXPECT_TRUE(list->SetItemImage(1, 3));
    EXPECT_EQ(list->GetItemImage(1), 3);
    // There are three items, so index 9 is refused with false instead of changing anything.
    EXPECT_FALSE(list->SetItemImage(9, 0));

    // Arranged in item order, left to right, each below its picture.
    list->Arrange();
    Rect first = list->GetItemRect(0), second = list->GetItemRect(1);
    // The item's rectangle takes in its 48 pixel picture, so it can't be lower than that.
    EXPECT_GE(first.Height(), 48);
    EXPECT_EQ(first.top, second.top);
    EXPECT_LE(first.right, second.left);

    list->SetItemSelected(0, true);
    // Selecting a second item adds to the selection; item 0 stays selected.
    list->SetItemSelected(2, true);
    EXPECT_EQ(list->GetSelectedItems(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(changes.empty());  // the program's own changes notify nobody
    // The simulated choice goes the way of a user's, so the handler hears of this one.
    SimulateChoose(*list, 1);
    EXPECT_FALSE(changes.empty());
    // The items after a deleted one move down: mike goes from index 1 to 0.
    EXPECT_TRUE(list->DeleteItem(0));
    EXPECT_EQ(list->GetItemText(0), "mike (20)");
    list->DeleteAllItems();
    EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(PictureControlsTest, ProgressBarKeepsItsPositionInsideTheRange) {
    auto* bar = dialog_.GetDlgItemAs<ProgressBar>(kBar);
    ASSERT_NE(bar, nullptr);
    bar->SetRange(0, 1000);
    // SetPos returns the position it replaces, here the starting 0, not the new one.
    EXPECT_EQ(bar->SetPos(250), 0);
    EXPECT_EQ(bar->GetPos(), 250);
    bar->SetStep(1);
    // StepIt also returns the old position: it gives 250 and leaves the bar at 251.
    EXPECT_EQ(bar->StepIt(), 250);
    EXPECT_EQ(bar->GetPos(), 251);
    // A position past the end is cut to the range, so 5000 becomes 1000, and the offset of -100
    // then counts from 1000 and gives 900.
    bar->SetPos(5000);
    EXPECT_EQ(bar->GetPos(), 1000);
    bar->OffsetPos(-100);
    EXPECT_EQ(bar->GetPos(), 900);
}

TEST_F(PictureControlsTest, BitmapButtonShowsThePictureOfEachState) {
    // The arguments are enabled, pushed and focused. Disabled outranks pushed, pushed outranks
    // focused, and up is what remains.
    EXPECT_EQ(ChooseButtonFace(false, true, true), ButtonFace::Disabled);
    EXPECT_EQ(ChooseButtonFace(true, true, true), ButtonFace::Down);
    EXPECT_EQ(ChooseButtonFace(true, false, true), ButtonFace::Focus);
    EXPECT_EQ(ChooseButtonFace(true, false, false), ButtonFace::Up);

    auto* button = dialog_.GetDlgItemAs<BitmapButton>(kLocal);
    ASSERT_NE(button, nullptr);
    // The names go in the order up, down, focus, disabled.
    ASSERT_TRUE(button->LoadBitmaps("IDB_LOCALU", "IDB_LOCALD", "IDB_LOCALF", "IDB_LOCALN"));
    // The four pictures differ in colour at (0, 0), so this one pixel tells which of them is
    // shown.
    auto corner = [&] { return button->GetFaceBitmap().GetPixel(0, 0); };
    EXPECT_EQ(button->GetFace(), ButtonFace::Up);
    EXPECT_EQ(corner(), Rgb(0x2e, 0x7d, 0x32));
    button->SetState(true);
    EXPECT_EQ(button->GetFace(), ButtonFace::Down);
    EXPECT_EQ(corner(), Rgb(0x1b, 0x5e, 0x20));
    // Released first, since a pushed button would show its down picture even with the focus.
    button->SetState(false);
    ActivateTopLevel(dialog_);
    button->SetFocus();
    EXPECT_EQ(button->GetFace(), ButtonFace::Focus);
    EXPECT_EQ(corner(), Rgb(0x66, 0xbb, 0x6a));
    button->EnableWindow(false);
    EXPECT_EQ(button->GetFace(), ButtonFace::Disabled);
    EXPECT_EQ(corner(), Rgb(0x9e, 0x9e, 0x9e));
    // A button without a disabled picture shows its up picture then.
    button->LoadBitmaps("IDB_LOCALU", "IDB_LOCALD", "IDB_LOCALF");
    // The button is still disabled here. The second load must drop the disabled picture of the
    // first, or the grey would still show.
    EXPECT_EQ(corner(), Rgb(0x2e, 0x7d, 0x32));
    button->EnableWindow(true);

    int clicks = 0;
    dialog_.BindNotify(kLocal, nc::kClicked, [&](Notification&) { ++clicks; });
    SimulateClick(*button);
    EXPECT_EQ(clicks, 1);
    dialog_.EnableToolTips(true);
    // The tip's text is asked for when the tip is needed: the handler writes it through n.text and
    // marks the notice as handled.
    dialog_.BindNotify(kLocal, nc::kNeedText, [](Notification& n) {
        *n.text = "Process local mail";
        n.handled = true;
    });
    EXPECT_EQ(SimulateToolTip(*button), "Process local mail");
}

TEST_F(PictureControlsTest, RichTextKeepsItsColouredRuns) {
    auto* viewer = dialog_.GetDlgItemAs<RichTextView>(kViewer);
    ASSERT_NE(viewer, nullptr);
    const Colour blue = Rgb(0, 30, 200), red = Rgb(224, 0, 0);
    viewer->SetInsertColour(blue);
    viewer->ReplaceSel("Could not connect");
    viewer->SetInsertColour(red);
    // The break goes in as CR LF and is kept as a single LF. It also counts with the line it ends:
    // put in while red is set, it still closes the blue run.
    viewer->ReplaceSel("\r\n");
    viewer->ReplaceSel("503 no access");
    EXPECT_EQ(viewer->GetText(), "Could not connect\n503 no access");
    EXPECT_EQ(viewer->GetLineCount(), 2);
    EXPECT_EQ(viewer->GetRuns(), (std::vector<RichTextView::Run>{{"Could not connect\n", blue},
                                                                 {"503 no access", red}}));
    // Inserted at the caret, in the colour the caret has.
    viewer->SetSel(0, 0);
    viewer->ReplaceSel(">> ");
    EXPECT_EQ(viewer->GetText(), ">> Could not connect\n503 no access");
    // Puts the caret behind the last character, so the text that follows is appended.
    viewer->SetSel(-1, -1);
    viewer->SetInsertColour(blue);
    viewer->ReplaceSel("!");
    // The text before it is red, so the blue mark starts a run of its own instead of joining that
    // one.
    EXPECT_EQ(viewer->GetRuns().back(), (RichTextView::Run{"!", blue}));
    viewer->Clear();
    EXPECT_EQ(viewer->GetText(), "");
    EXPECT_TRUE(viewer->GetRuns().empty());
}

TEST_F(PictureControlsTest, ControlColoursStayUntilChanged) {
    Window* label = dialog_.GetDlgItem(kLabel);
    SetControlColours(*label, Rgb(0, 0, 0), Rgb(250, 250, 40));
    EXPECT_EQ(GetControlBkColour(*label), Rgb(250, 250, 40));
    EXPECT_EQ(GetControlTextColour(*label), Rgb(0, 0, 0));
    // An empty colour leaves that part as it was: the text turns red and the yellow background of
    // the first call stays.
    SetControlColours(*label, Rgb(200, 0, 0), std::nullopt);
    EXPECT_EQ(GetControlTextColour(*label), Rgb(200, 0, 0));
    EXPECT_EQ(GetControlBkColour(*label), Rgb(250, 250, 40));
}

}  // namespace
}  // namespace veltrane::ui
