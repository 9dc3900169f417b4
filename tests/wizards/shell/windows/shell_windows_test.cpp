// The wizards' shell windows, off the screen: the panel's pixels, the welcome
// page's placement, the assistant window's remembered place, the folder
// browser's typed folders, and the base-directory page.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/message_box.h"
#include "platform/ui/recording_canvas.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_helpers.h"
#include "platform/ui/window_styles.h"
#include "tests/platform/ui/ui_test_app.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/wizards_windows_helpers.h"
#include "wizards/shell/windows/folder_browser.h"
#include "wizards/shell/windows/pages.h"
#include "wizards/shell/windows/panel.h"

namespace veltrane::wizards {
namespace {

using ui::Rgb;

// Message boxes answered in turn; every request is kept.
using Boxes = test::MessageBoxAnswers;

PanelLines Lines(int count) {
    PanelLines lines;
    lines.fill("");
    lines[0] = "Primary Server Function";
    for (int i = 1; i <= count && i < 15; ++i) lines[i] = "WWWWWWWWWWWWWWWWWWWW";
    if (count + 1 < 15) lines[count + 1] = "STOP";
    return lines;
}

// Whether any pixel of the row range differs from the band colour there.
bool HasText(ui::RecordingCanvas& canvas, int top, int bottom) {
    // Column 2 lies left of the text and serves as the background sample for its own row. One
    // fixed colour would not do, since the bands change down the panel. The caller must keep the
    // rows clear of the picture where it could reach columns 10 to 199.
    for (int y = top; y < bottom; ++y)
        for (int x = 10; x < 200; ++x)
            if (canvas.Pixel(x, y) != canvas.Pixel(2, y)) return true;
    return false;
}

TEST(WizardPanel, BandsTitleLinesAndPictureForAHeightOf1000) {
    ui::testing::TestApp();
    const int w = 640, h = 1000;
    ui::Bitmap picture(20, 10, Rgb(200, 0, 0));
    {
        // The inner block ends the drawing context's life before the picture is painted onto the
        // panel.
        auto pdc = picture.CreateDC();
        pdc->SetPixel({0, 0}, Rgb(255, 255, 255));  // the transparent colour
    }
    ui::RecordingCanvas canvas(w, h);
    PaintWizardPanel(canvas, {w, h}, Lines(12), 180, picture);

    // With bands of 7 rows, 1000 rows need 143 of them: the last begins at row 994 and has 6 rows
    // left. Its index is 142, which gives red 143 and green 71, the colour expected at row 999.
    EXPECT_EQ(PanelBandHeight(h), 7);
    // White turned blue by band i: red i + 1, green (i + 1) / 2, blue 255;
    // 143 bands, the last one cut off at the bottom.
    for (int i = 0; i < 143; ++i)
        ASSERT_EQ(canvas.Pixel(2, i * 7), Rgb(i + 1, (i + 1) / 2, 255)) << "band " << i;
    EXPECT_EQ(canvas.Pixel(2, 999), Rgb(143, 71, 255));

    // The title in yellow-orange (black text through the XOR) near the top.
    bool titleSeen = false;
    for (int y = 10; y < 34 && !titleSeen; ++y)
        for (int x = 10; x < 200 && !titleSeen; ++x) {
            ui::Colour c = canvas.Pixel(x, y);
            // The bands have a blue value of 255, so a pixel with strong red and almost no blue
            // can come only from the title.
            titleSeen = ui::RedOf(c) > 240 && ui::BlueOf(c) < 20;
        }
    EXPECT_TRUE(titleSeen);
    // Ten lines, the last at y = 180; the eleventh is not drawn.
    EXPECT_TRUE(HasText(canvas, 180, 193));
    // Lines(12) supplies more lines than fit above the limit of 180, so empty rows here show that
    // the limit stopped the drawing and not a lack of text.
    EXPECT_FALSE(HasText(canvas, 195, 240));

    // The picture's lower right corner on the client's; its white pixel
    // shows the band below.
    EXPECT_EQ(canvas.Pixel(w - 1, h - 1), Rgb(200, 0, 0));
    // This is pixel (5, 5) of the 20 by 10 picture. The next two checks look at its transparent
    // corner and at the column just left of it, which together fix its size and position.
    EXPECT_EQ(canvas.Pixel(w - 20 + 5, h - 10 + 5), Rgb(200, 0, 0));
    EXPECT_EQ(canvas.Pixel(w - 20, h - 10), canvas.Pixel(2, h - 10));
    EXPECT_EQ(canvas.Pixel(w - 21, h - 1), canvas.Pixel(2, h - 1));
}

TEST(WizardPanel, TitleAloneAndTinyHeights) {
    ui::testing::TestApp();
    ui::RecordingCanvas canvas(300, 100);
    // "STOP" stands directly after the title, so the rows where the first line would be must stay
    // empty.
    PanelLines lines = Lines(0);
    PaintWizardPanel(canvas, {300, 100}, lines, 180, ui::Bitmap());
    EXPECT_EQ(PanelBandHeight(100), 1);
    // At a height of 100 each band is a single row, so row 99 is band 99, with red 100 and green
    // 50.
    EXPECT_EQ(canvas.Pixel(2, 99), Rgb(100, 50, 255));
    EXPECT_FALSE(HasText(canvas, 45, 60));
}

// A title naming a long folder (the backup's) fits the screen's width.
TEST(WizardPanel, ALongTitleIsDrawnWithinTheWidth) {
    ui::testing::TestApp();
    const int w = 1024;
    PanelLines lines = Lines(1);
    lines[0] =
        "Backing up existing Veltrane configuration to /work/mail/build/tmpww3qa48d/inst/"
        "config/00000000";
    ui::RecordingCanvas canvas(w, 100);
    PaintWizardPanel(canvas, {w, 100}, lines, 180, ui::Bitmap());
    // Looks for any title pixel in the last ten columns; text that was too wide would run through
    // them to the edge.
    bool right = false;
    for (int y = 10; y < 40; ++y)
        for (int x = w - 10; x < w; ++x) right = right || canvas.Pixel(x, y) != canvas.Pixel(2, y);
    EXPECT_FALSE(right);
    // Needed beside the check above, which a title that was not drawn at all would pass too.
    EXPECT_TRUE(HasText(canvas, 10, 40));
    EXPECT_TRUE(HasText(canvas, 45, 60));  // the line under it stays
}

TEST(WizardPanel, ThePanelPictureIsRegistered) {
    ui::testing::TestApp();
    // The picture is loaded by name, so it has to be registered first.
    RegisterShellPictures();
    ui::Bitmap picture = ui::Bitmap::Load(kPanelPicture);
    ASSERT_FALSE(picture.IsNull());
    EXPECT_GT(picture.Width(), 50);
}

TEST(WizardFrame, BorderlessFullScreenAndTheDriverStartsOnceAfterTheFirstPaint) {
    ui::testing::TestApp();
    WizardView view(kIdWizardStart, 180, {"Welcome", "line", "STOP"});
    WizardFrame frame;
    int runs = 0;
    bool paintedFirst = false;
    // The driver must be in place before the frame is created, because the first paint sets it
    // off. It notes whether that paint was done by the time it ran.
    view.driver = [&] {
        ++runs;
        paintedFirst = view.FirstPaintDone();
    };
    ASSERT_TRUE(frame.CreateWizardFrame("Veltrane Configuration Guide", view));
    EXPECT_TRUE(ui::IsBorderless(frame));
    EXPECT_EQ(frame.GetWindowRect(),
              (ui::Rect{0, 0, ui::GetSystemMetrics(ui::SystemMetric::FullScreenWidth),
                        ui::GetSystemMetrics(ui::SystemMetric::FullScreenHeight)}));
    EXPECT_TRUE(ui::PumpUntil([&] { return runs > 0; }));
    // Forces another paint and then handles the pending events. If every paint started the driver,
    // runs would now be 2.
    view.Invalidate();
    view.UpdateWindow();
    ui::Application::ProcessPendingEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(paintedFirst);
    EXPECT_EQ(view.Lines()[0], "Welcome");
    // The frame is a local of this test, so the application must stop pointing at it before it is
    // destroyed.
    ui::Application::Instance()->SetMainWindow(nullptr);
    frame.DestroyWindow();
}

// A width of 1000 gives no placement, and 999 is the widest that does. The page keeps its size,
// ends 148 pixels from the right edge and sits on the bottom: left 451, top 560, right 851, bottom
// 740.
TEST(WelcomePage, PlacementAtWidths999And1000) {
    ui::Rect made{0, 0, 400, 180};
    EXPECT_FALSE(WelcomePlacement(1000, 740, made));
    auto placed = WelcomePlacement(999, 740, made);
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, (ui::Rect{999 - 400 - 148, 740 - 180, 999 - 148, 740}));
}

TEST(AssistantWindow, PlaceKeptAfterCloseNotAfterEscape) {
    ui::testing::TestApp();
    // The remembered place is shared by all assistant windows and outlives each of them, so it is
    // cleared here to keep earlier tests from influencing this one.
    AssistantWindow::RememberedRect().reset();
    AssistantWindow::OpenedBefore() = false;
    ui::Rect closedAt, reopenedAt;
    ui::ModalChain chain({
        [&](ui::Dialog& d) {
            EXPECT_EQ(d.GetDlgItemText(AssistantWindow::kIdTitle), "Summary");
            // The corner point lies outside the window's region, so the window is not a plain
            // rectangle.
            EXPECT_FALSE(ui::PtInWindowRgn(d, {0, 0}));
            ui::Rect r = d.GetWindowRect();
            // Offset shifts by a distance, so subtracting the current corner moves the window to
            // (40, 50) wherever it opened.
            d.MoveWindow(r.Offset(40 - r.left, 50 - r.top));
            closedAt = d.GetWindowRect();
            d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
        },
        [&](ui::Dialog& d) {
            EXPECT_EQ(d.GetWindowRect(), closedAt);
            ui::Rect r = d.GetWindowRect();
            // Moves the window and then leaves with Escape. The third window must open at the
            // place from the first close, not at this one.
            d.MoveWindow(r.Offset(100, 100));
            ui::SimulateKey(d, ui::vk::kEscape);
        },
        [&](ui::Dialog& d) {
            reopenedAt = d.GetWindowRect();
            d.EndDialog(ui::kIdOk);
        },
    });
    // Three windows alive at once, so none reuses another's address.
    std::vector<std::unique_ptr<AssistantWindow>> windows;
    for (int i = 0; i < 3; ++i)
        windows.push_back(std::make_unique<AssistantWindow>(
            "Summary",
            "Verify that the configuration summary shown is correct, then press 'Create'!"));
    for (auto& assistant : windows) assistant->DoModal();
    EXPECT_EQ(chain.Answered(), 3);
    EXPECT_EQ(reopenedAt, closedAt);
    EXPECT_EQ(*AssistantWindow::RememberedRect(), closedAt);
}

TEST(FolderBrowser, TypedFoldersAreCheckedBeforeTheyAreAccepted) {
    ui::testing::TestApp();
    test::TempFolder temp;
    temp.MakeFolder("Mail");
    Boxes boxes;
    std::vector<std::string> shown;
    ui::ModalChain chain({[&](ui::Dialog& d) {
        // The start folder is selected in the tree and shown in the field.
        EXPECT_EQ(d.GetDlgItemText(FolderBrowser::kIdTypedPath), temp.path());
        auto* tree = d.GetDlgItemAs<ui::TreeView>(FolderBrowser::kIdTree);
        ASSERT_NE(tree->GetSelectedItem(), 0);
        EXPECT_EQ(tree->GetItemText(tree->GetSelectedItem()),
                  std::filesystem::path(temp.path()).filename().string());
        EXPECT_FALSE(d.GetDlgItem(FolderBrowser::kIdStatus)->IsWindowVisible());
        auto* edit = d.GetDlgItem(FolderBrowser::kIdTypedPath);
        // Empties the field and then types key by key, so the dialog sees the same edits a user
        // would cause.
        auto type = [&](const std::string& text) {
            d.SetDlgItemText(FolderBrowser::kIdTypedPath, "");
            ui::SimulateText(*edit, text);
        };
        // Typing no characters may cause no edit at all, so an x is typed and removed again. The
        // field is then empty after a real change, and OK must be disabled.
        type("");
        ui::SimulateText(*edit, "x");
        ui::SimulateKey(*edit, ui::vk::kBack);
        EXPECT_FALSE(d.GetDlgItem(ui::kIdOk)->IsWindowEnabled());
        const std::vector<std::string> invalid = {temp.Path("Mail") + "/", temp.Path("Ma?il"),
                                                  temp.Path(" Mail"), "//server/share", "C:\\Mail"};
        for (const std::string& bad : invalid) {
            type(bad);
            EXPECT_TRUE(d.GetDlgItem(ui::kIdOk)->IsWindowEnabled());
            d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
            // A refused path must leave the browser open. If it had closed, the rest of this step
            // would act on a dismissed dialog, so the step ends here.
            ASSERT_EQ(ui::Dialog::ActiveModal(), &d) << bad;
            EXPECT_NE(boxes.seen.back().text.find("is invalid"), std::string::npos) << bad;
        }
        // Answering No to the creation question returns to the browser with the focus in the field
        // and nothing created.
        boxes.answers = {ui::kIdNo};
        type(temp.Path("New/veltrane"));
        d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
        EXPECT_EQ(ui::Dialog::ActiveModal(), &d);
        EXPECT_TRUE(edit->HasFocus());
        EXPECT_FALSE(temp.Exists("New"));
        // The path is still in the field from the attempt before, so another click with Yes is
        // enough to create both levels and close the browser.
        boxes.answers = {ui::kIdYes};
        d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
    }});
    FolderBrowser browser("Browse Directories", "Select the Veltrane base directory", temp.path(),
                          nullptr);
    // The scripted steps run inside this call. It returns 1 for an accepted folder, and Path()
    // then gives the typed text.
    EXPECT_EQ(browser.BrowseForFolder(), 1);
    EXPECT_EQ(browser.Path(), temp.Path("New/veltrane"));
    EXPECT_TRUE(temp.Exists("New/veltrane"));
    EXPECT_EQ(boxes.seen.back().caption, ui::Application::Instance()->GetAppTitle());

    // Cancel gives -1.
    ui::ModalChain cancel({[](ui::Dialog& d) { d.EndDialog(ui::kIdCancel); }});
    FolderBrowser again("Browse Directories", "", temp.path(), nullptr);
    EXPECT_EQ(again.BrowseForFolder(), -1);
}

TEST(BaseDirectoryPage, CancelQuestionBrowseAndNext) {
    ui::testing::TestApp();
    test::TempFolder temp;
    Boxes boxes;
    BaseDirectoryPage page;
    page.field = temp.Path("base");
    PagePlace place;
    place.rect = ui::Rect{30, 40, 500, 300};
    ui::ModalChain chain({
        [&](ui::Dialog& d) {
            // "&Browse" stands by its field, clear of "&?" at the bottom left.
            test::ExpectHelpCoversNothing(d);
            // The expected position is converted with the dialog's own font, so it holds whatever
            // size that font has.
            EXPECT_EQ(d.GetDlgItem(kIdHelp)->GetWindowRect().left,
                      ui::DialogUnitsToPixels({7, 0, 0, 0}, d.Template().font).left);
            const ui::Rect browse = d.GetDlgItem(kIdBrowse)->GetWindowRect();
            const ui::Rect field = d.GetDlgItem(kIdBaseDirectoryField)->GetWindowRect();
            // The button and the field must overlap in height, which puts them in the same row.
            EXPECT_TRUE(browse.top < field.bottom && field.top < browse.bottom);
            EXPECT_GT(browse.left, field.left);
            EXPECT_EQ(d.GetWindowRect().left, 30);
            EXPECT_EQ(d.GetWindowRect().top, 40);
            EXPECT_EQ(d.GetDlgItemText(kIdBaseDirectoryField), temp.Path("base"));
            EXPECT_EQ(d.GetDlgItem(kIdPrevious), nullptr);
            d.SetDlgItemText(kIdBaseDirectoryField, temp.Path("typed"));
            // Escape asks before giving up. With No the page must stay open and keep what was
            // typed, not fall back to the path it was opened with.
            boxes.answers = {ui::kIdNo};
            ui::SimulateKey(d, ui::vk::kEscape);
            EXPECT_EQ(boxes.seen.back().caption, "But we haven't finished yet");
            EXPECT_EQ(ui::Dialog::ActiveModal(), &d);
            EXPECT_EQ(d.GetDlgItemText(kIdBaseDirectoryField), temp.Path("typed"));
            // The second step of the chain runs inside this click. The browsed folder then
            // replaces the typed text unchanged, whereas Setup's directory page adds a folder name
            // to it.
            d.GetDlgItemAs<ui::Button>(kIdBrowse)->Click();
            EXPECT_EQ(d.GetDlgItemText(kIdBaseDirectoryField), temp.path());
            // The chosen folder exists, so Next raises a question first, and Yes is what lets the
            // page close.
            boxes.answers = {ui::kIdYes};
            d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
            EXPECT_EQ(boxes.seen.back().caption, "Path Already Exists");
        },
        [&](ui::Dialog& browser) {
            EXPECT_EQ(browser.GetWindowText(), "Browse Directories");
            browser.SetDlgItemText(FolderBrowser::kIdTypedPath, temp.path());
            browser.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
        },
    });
    EXPECT_EQ(page.Show(nullptr, place), ui::kIdOk);
    EXPECT_FALSE(page.Back());
    // The page hands its result back through the same field that supplied the starting text.
    EXPECT_EQ(page.field, temp.path());
    EXPECT_EQ(chain.Answered(), 2);
}

}  // namespace
}  // namespace veltrane::wizards
