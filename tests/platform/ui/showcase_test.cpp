// Windows of the layer rendered to PNG files for a look, each read back for
// what it is to show: a toolbar with the common pictures, an icon view,
// bitmap buttons, the rich-text view, the 2x2 splitter, a panel painted
// through a buffer and straight, the file dialog and the tabbed sheet.
// tests/integration/window_layer_xvfb.py runs them on Xvfb
// (VELTRANE_SHOWCASE_DIR names the folder); elsewhere they render off-screen
// into a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ui/application.h"
#include "platform/ui/dialog.h"
#include "platform/ui/extra_controls.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/frame.h"
#include "platform/ui/icon_view.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/layout_check.h"
#include "platform/ui/property_sheet_tabs.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/test_helpers.h"
#include "tests/platform/ui/ui_test_app.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::ui::testing {
// Defined in another source of the test program; ShowcaseFile registers these pictures once for
// all the tests here.
std::span<const PictureFile> TestPictures();
}

namespace veltrane::ui {
namespace {

// Where the pictures go: the folder the Xvfb run names (kept), or a
// temporary one removed when the test program ends.
struct ShowcaseFolder {
    std::filesystem::path path;
    // True for a folder named from outside, which is then left alone together with its pictures.
    bool keep = false;
    // Runs when the statics are torn down at the end of the program. The error code keeps a failed
    // removal from throwing, which in a destructor would end the program.
    ~ShowcaseFolder() {
        std::error_code ec;
        if (!keep) std::filesystem::remove_all(path, ec);
    }
};

// Gives the full path of a picture. The first call also makes the application and registers the
// pictures, so each test calls this before it creates a window or loads a bitmap. The static makes
// that happen once, whichever test runs first.
std::string ShowcaseFile(const std::string& name) {
    static ShowcaseFolder folder = [] {
        // With the variable set the windows open on the real display through an application made
        // here; without it the shared test application is used.
        if (const char* dir = std::getenv("VELTRANE_SHOWCASE_DIR")) {
            static char arg0[] = "showcase";
            // The arguments and the application are static because they must outlive this lambda:
            // Qt goes on using argv as long as the application lives.
            static char* argv[] = {arg0, nullptr};
            static Application app(1, argv);
            RegisterPictures(testing::TestPictures());
            return ShowcaseFolder{dir, true};
        }
        testing::TestApp();
        RegisterPictures(testing::TestPictures());
        auto tmp = std::filesystem::temp_directory_path() /
                   ("veltrane_showcase_" + std::to_string(::getpid()));
        std::filesystem::create_directories(tmp);
        // Returned as an unnamed value, which is built straight into the static. A named local
        // could be copied and then destroyed, and its destructor would remove the folder just
        // made.
        return ShowcaseFolder{tmp, false};
    }();
    return (folder.path / name).string();
}

TEST(Showcase, ToolbarWithTheCommonPictures) {
    std::string png = ShowcaseFile("toolbar.png");
    Resources res;
    res.menus[128].popups = {MenuItem::Popup("&File", {MenuItem::Command(kIdAppExit, "E&xit")})};
    Toolbar bar;
    // What the toolbar is expected to show, collected while it is filled: command id and picture
    // of each real button.
    std::vector<std::pair<int, StockImage>> buttons;  // separators left out
    int id = 40100;
    for (StockImage image :
         {StockImage::Open, StockImage::Save, StockImage::None, StockImage::Cut, StockImage::Copy,
          StockImage::Paste, StockImage::None, StockImage::Send, StockImage::Refresh,
          StockImage::Folder, StockImage::ArrowUp, StockImage::ArrowDown, StockImage::None,
          StockImage::Help}) {
        // A separator gets id 0 and uses up no number. Open is 40100, Save 40101, the separator 0
        // and Cut 40102. The id is read here and moved on only in the next line, so both lists get
        // the same one.
        bar.buttons.push_back({image == StockImage::None ? 0 : id, image});
        if (image != StockImage::None) buttons.push_back({id++, image});
    }
    res.toolbars[128] = bar;
    FrameWindow frame;
    // After the loop id is one past the last button, 40111, so this gives each of the eleven
    // buttons a command that does nothing.
    for (int c = 40100; c < id; ++c) frame.BindCommand(c, [] {});
    ASSERT_TRUE(frame.LoadFrame(res, 128, "Toolbar pictures"));
    frame.MoveWindow({0, 0, 420, 140});
    frame.ShowWindow(ShowCommand::Show);
    // Showing a window only queues part of its layout and painting; handling the events first
    // makes the picture show the finished window.
    Application::ProcessPendingEvents();
    ASSERT_TRUE(frame.RenderToPng(png));
    // The buttons in their order, each showing its own common picture.
    std::vector<int> ids;
    for (const auto& b : buttons) ids.push_back(b.first);
    // The separators must not turn up among the ids, and the order must be the one the buttons
    // were added in.
    EXPECT_EQ(frame.ToolbarCommandIds(), ids);
    for (const auto& [command, image] : buttons) {
        // Puts the command id into the message of a failure in this loop, as the check itself
        // names no button.
        SCOPED_TRACE(command);
        EXPECT_TRUE(ShowsPicture(ToolbarButtonPicture(frame, command), Bitmap::Stock(image, 16)));
    }
    frame.DestroyWindow();
}

// Shows a modeless dialog of the template, lets fill() fill it, lets check()
// read back from the controls what the picture is to show, renders it.
void RenderDialog(DialogTemplate t, const std::string& name,
                  const std::function<void(Dialog&)>& fill,
                  const std::function<void(Dialog&)>& check) {
    // Comes before the dialog is made, because the first call creates the application.
    std::string png = ShowcaseFile(name);
    Dialog dialog(std::move(t));
    // A fatal failure here leaves only this helper: fill and check are not called, and the test
    // that called it goes on.
    ASSERT_TRUE(dialog.Create(nullptr, false));
    // Filled while still hidden, so the first painting already has the contents.
    fill(dialog);
    dialog.ShowWindow(ShowCommand::Show);
    Application::ProcessPendingEvents();
    // Checked before rendering. A fatal check inside the callback only leaves the callback, so the
    // picture is still written and can be looked at.
    check(dialog);
    ASSERT_TRUE(dialog.RenderToPng(png));
    dialog.DestroyWindow();
}

TEST(Showcase, IconViewOfMailboxes) {
    DialogTemplate t;
    t.caption = "Veltrane Mailbox Manager";
    t.size = Size{260, 150};
    t.controls = {{1000, ControlKind::IconView, "", 0, DialogUnits{4, 4, 252, 142}}};
    const char* labels[] = {"adam",
                            "Zed (3)",
                            "postmaster (12)\n{example.com}",
                            "sales (40)",
                            "support (2)\n{example.org}",
                            "webmaster"};
    // The image list entry of each label above, by position: "sales (40)" has state 2 and so shows
    // picture 152.
    const int states[] = {0, 1, 1, 2, 3, 0};
    RenderDialog(
        t, "icon_view.png",
        [&](Dialog& d) {
            auto* list = d.GetDlgItemAs<IconView>(1000);
            ImageList images({48, 48});
            // The order of adding gives the entries their indexes: 150 becomes 0 and 153 becomes
            // 3, the range used in states.
            for (int id = 150; id <= 153; ++id) {
                Bitmap picture = Bitmap::Load(id);
                EXPECT_FALSE(picture.IsNull()) << "picture " << id;
                images.Add(picture, Rgb(255, 255, 255));
            }
            list->SetImageList(images);
            for (int i = 0; i < 6; ++i) list->InsertItem(i, labels[i], states[i]);
            list->SetItemSelected(2, true);
        },
        [&](Dialog& d) {
            // Every item with its label and picture, the third selected, each
            // in its own place inside the view.
            auto* list = d.GetDlgItemAs<IconView>(1000);
            // Fatal, because the loop below reads six items by index.
            ASSERT_EQ(list->GetItemCount(), 6);
            const Rect client = list->GetClientRect();
            for (int i = 0; i < 6; ++i) {
                SCOPED_TRACE(labels[i]);
                EXPECT_EQ(list->GetItemText(i), labels[i]);
                EXPECT_EQ(list->GetItemImage(i), states[i]);
                const Rect at = list->GetItemRect(i);
                EXPECT_FALSE(at.IsEmpty());
                // The common part of the item and the view equals the item only when the item lies
                // wholly inside.
                EXPECT_EQ(at.Intersect(client), at) << "cut off by the view";
                // Comparing each item with the ones before it covers every pair once.
                for (int j = 0; j < i; ++j)
                    EXPECT_TRUE(at.Intersect(list->GetItemRect(j)).IsEmpty()) << labels[j];
            }
            EXPECT_EQ(list->GetSelectedItems(), std::vector<int>{2});
        });
}

TEST(Showcase, BitmapButtonsInTheirFourStates) {
    DialogTemplate t;
    t.caption = "Bitmap buttons";
    t.size = Size{200, 40};
    // Four buttons with ids 1003 to 1006, 48 units apart and 30 wide, so they can't touch at their
    // template size.
    for (int i = 0; i < 4; ++i)
        t.controls.push_back(
            {1003 + i, ControlKind::BitmapButton, "", 0, DialogUnits{6 + 48 * i, 10, 30, 18}});
    RenderDialog(
        t, "bitmap_buttons.png",
        [](Dialog& d) {
            for (int i = 0; i < 4; ++i) {
                auto* b = d.GetDlgItemAs<BitmapButton>(1003 + i);
                EXPECT_TRUE(b->LoadBitmaps("IDB_LOCALU", "IDB_LOCALD", "IDB_LOCALF", "IDB_LOCALN"));
                // Takes the size from the loaded picture, so it has to follow LoadBitmaps; the
                // size is compared with the up picture below.
                b->SizeToContent();
            }
            // Each button is put into one state: 1003 is left up, 1004 is pushed, 1005 gets the
            // focus and 1006 is disabled. Only one control can have the focus, so the other three
            // can't show that face by accident.
            d.GetDlgItemAs<BitmapButton>(1004)->SetState(true);
            d.GetDlgItem(1006)->EnableWindow(false);
            d.GetDlgItem(1005)->SetFocus();
        },
        [](Dialog& d) {
            // The focus set above reaches the button only once the dialog is
            // the active window, which an X server confirms in its own time:
            // wait for that before reading the faces.
            ActivateTopLevel(d);
            // Left to right: up, pushed, focused and disabled, each showing
            // its own picture at the size of the up picture.
            const ButtonFace faces[] = {ButtonFace::Up, ButtonFace::Down, ButtonFace::Focus,
                                        ButtonFace::Disabled};
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(i);
                auto* b = d.GetDlgItemAs<BitmapButton>(1003 + i);
                EXPECT_EQ(b->GetFace(), faces[i]);
                // A missing picture would be replaced by the up picture, so the face must have one
                // of its own before the next check means anything.
                ASSERT_FALSE(b->GetBitmap(faces[i]).IsNull());
                // Compares addresses: the button must show the very bitmap kept for this face, not
                // just one that looks alike.
                EXPECT_EQ(&b->GetFaceBitmap(), &b->GetBitmap(faces[i]));
                const Rect at = b->GetWindowRect();
                EXPECT_EQ((Size{at.Width(), at.Height()}), b->GetBitmap(ButtonFace::Up).GetSize());
            }
        });
}

TEST(Showcase, RichTextWithColouredRuns) {
    DialogTemplate t;
    t.caption = "Viewer";
    t.size = Size{240, 90};
    t.controls = {{1040, ControlKind::RichText, "", 0, DialogUnits{4, 4, 232, 82}}};
    // These are compared with the runs read back, so filling and checking take them from the same
    // place.
    const Colour blue = Rgb(0, 30, 200), red = Rgb(224, 0, 0), black = Rgb(0, 0, 0);
    RenderDialog(
        t, "rich_text.png",
        [&](Dialog& d) {
            auto* viewer = d.GetDlgItemAs<RichTextView>(1040);
            viewer->SetInsertColour(blue);
            viewer->ReplaceSel("Could not retrieve group settings from server");
            viewer->SetInsertColour(red);
            // The break stands at the front of the red text but is counted with the line before
            // it, so the blue run ends in a line feed and the red one starts at 480.
            viewer->ReplaceSel("\r\n480 Authentication required");
            viewer->SetInsertColour(black);
            // Two lines in one insertion with one colour make a single run with a break inside it.
            viewer->ReplaceSel("\r\nPath: news.example.com\r\nSubject: Welcome");
        },
        [&](Dialog& d) {
            // Each line in the colour it was inserted in.
            EXPECT_EQ(d.GetDlgItemAs<RichTextView>(1040)->GetRuns(),
                      (std::vector<RichTextView::Run>{
                          {"Could not retrieve group settings from server\n", blue},
                          {"480 Authentication required\n", red},
                          {"Path: news.example.com\nSubject: Welcome", black}}));
        });
}

// A pane of the 2x2 showcase: one control filling the view.
template <class C>
class FillView : public View {
  public:
    // Public, so that the test can fill the control and read it back directly.
    C control;
    void OnInitialUpdate() override { control.Create(*this, GetClientRect(), 1000); }
    void OnSize(int cx, int cy) override {
        // A size can arrive before OnInitialUpdate has created the control; there is nothing to
        // move then, and the control takes the client area when it is made.
        if (control.Exists()) control.MoveWindow({0, 0, cx, cy});
    }
};

TEST(Showcase, SplitterOfTwoRowsAndTwoColumns) {
    std::string png = ShowcaseFile("splitter_2x2.png");
    Resources res;
    res.menus[128].popups = {MenuItem::Popup("&Group", {MenuItem::Command(40001, "&Add")})};
    FrameWindow frame;
    // The frame has to exist first, since it is the parent of the splitter, and the splitter in
    // turn takes the views.
    ASSERT_TRUE(frame.LoadFrame(res, 128, "News Administrator", {}));
    SplitterWindow splitter;
    ASSERT_TRUE(splitter.CreateStatic(&frame, 2, 2));
    FillView<ListView> groups, articles;
    FillView<RichTextView> viewer;
    DialogTemplate formTemplate;
    formTemplate.size = Size{200, 100};
    formTemplate.controls = {
        {1001, ControlKind::Static, "Newsgroup:", 0, DialogUnits{6, 8, 50, 10}},
        {1002, ControlKind::Edit, "comp.mail.servers", 0, DialogUnits{60, 6, 130, 13}},
        {1003, ControlKind::CheckBox, "Moderated", 0, DialogUnits{60, 26, 100, 10}},
        {1004, ControlKind::PushButton, "&Apply", 0, DialogUnits{140, 80, 50, 14}}};
    // The form's controls come from the template, while the other three panes each hold one
    // control that fills them.
    FormView form(formTemplate);
    // The first two numbers are row and column, followed by the size wanted for the pane.
    ASSERT_TRUE(splitter.CreateView(0, 0, groups, {350, 350}));
    ASSERT_TRUE(splitter.CreateView(0, 1, articles, {350, 350}));
    ASSERT_TRUE(splitter.CreateView(1, 0, form, {350, 350}));
    ASSERT_TRUE(splitter.CreateView(1, 1, viewer, {350, 350}));
    ASSERT_TRUE(frame.SetClient(splitter));
    // The controls are filled only now because a FillView creates its control in OnInitialUpdate,
    // after the view itself.
    ListView* list = &groups.control;
    list->InsertColumn(0, "Newsgroup name", 180);
    list->InsertColumn(1, "First", 60);
    list->InsertItem(0, "comp.mail.servers");
    // Column 0 is the text given to InsertItem; the further columns are set one by one for a row
    // that already exists.
    list->SetItemText(0, 1, "1");
    list->InsertItem(1, "local.announce");
    list->SetItemText(1, 1, "17");
    ListView* messages = &articles.control;
    messages->InsertColumn(0, "#", 40);
    messages->InsertColumn(1, "Subject", 180);
    messages->InsertItem(0, "1");
    messages->SetItemText(0, 1, "Welcome to the group");
    RichTextView* text = &viewer.control;
    text->SetInsertColour(Rgb(0, 30, 200));
    text->ReplaceSel("Could not login to group");
    text->SetInsertColour(Rgb(224, 0, 0));
    text->ReplaceSel("\r\n411 no such group");
    // Wide enough for two columns of 350 with the bar between them, so no pane is squeezed.
    frame.MoveWindow({0, 0, 760, 600});
    frame.ShowWindow(ShowCommand::Show);
    Application::ProcessPendingEvents();
    ASSERT_TRUE(frame.RenderToPng(png));
    // Each view in its own quarter: the first row above the second, the
    // first column left of the second.
    View* const panes[2][2] = {{&groups, &articles}, {&form, &viewer}};
    Rect at[2][2];
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(splitter.GetPaneView(r, c), panes[r][c]) << r << "," << c;
            // Each view measures from its own corner. Mapped to the frame, the four rectangles can
            // be compared with each other.
            at[r][c] = panes[r][c]->MapRectTo(frame, panes[r][c]->GetClientRect());
            // A collapsed pane would still pass the order checks below, so each must have a real
            // size as well.
            EXPECT_GT(at[r][c].Width(), 100) << r << "," << c;
            EXPECT_GT(at[r][c].Height(), 100) << r << "," << c;
        }
    }
    // Touching edges are allowed, overlapping is not: the right edge of the left pane may be at
    // most the left edge of its neighbour. The same index serves as row in the first check and as
    // column in the second.
    for (int i = 0; i < 2; ++i) {
        EXPECT_LE(at[i][0].right, at[i][1].left) << "row " << i;
        EXPECT_LE(at[0][i].bottom, at[1][i].top) << "column " << i;
    }
    // What each shows.
    EXPECT_EQ(list->GetItemText(1, 0), "local.announce");
    EXPECT_EQ(list->GetItemText(1, 1), "17");
    EXPECT_EQ(messages->GetItemText(0, 1), "Welcome to the group");
    EXPECT_EQ(form.GetDlgItemText(1002), "comp.mail.servers");
    EXPECT_EQ(form.IsDlgButtonChecked(1003), 0);
    EXPECT_EQ(text->GetRuns(),
              (std::vector<RichTextView::Run>{{"Could not login to group\n", Rgb(0, 30, 200)},
                                              {"411 no such group", Rgb(224, 0, 0)}}));
    // The viewer's lines reach the screen in their colours.
    const Bitmap shown = WindowPicture(*text);
    // Looks for one pixel in which the channel (0 red, 1 green, 2 blue) leads both others by more
    // than 100. Smoothed letters seldom hold the exact text colour, so a lead is asked for and not
    // equality.
    auto inked = [&shown](int channel) {
        for (int y = 0; y < shown.Height(); ++y) {
            for (int x = 0; x < shown.Width(); ++x) {
                const Colour c = shown.GetPixel(x, y);
                const int v[3] = {RedOf(c), GreenOf(c), BlueOf(c)};
                // The remainders name the two other channels: for blue, 2, they are 0 and 1. The
                // blue (0, 30, 200) leads by 170 and the red (224, 0, 0) by 224, while white, grey
                // and black lead by 0.
                if (v[channel] - std::max(v[(channel + 1) % 3], v[(channel + 2) % 3]) > 100)
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(inked(0)) << "no red line";
    EXPECT_TRUE(inked(2)) << "no blue line";
    // The views and the splitter are locals declared after the frame and so are destroyed before
    // it; taking the windows down here happens while all of those objects still live.
    frame.DestroyWindow();
}

// Text, then bands combined by XOR with the brush (the text turns the
// complementary colour), then picture 130 keyed on white in the corner:
// first in a memory buffer copied to the window, then straight on the window.
class BandedPanel : public View {
  public:
    void OnDraw(DeviceContext& dc) override {
        Rect client = GetClientRect();
        // The buffer takes the left half of the window, rounded down when the width is odd.
        OffscreenBuffer buffer(client.Width() / 2, client.Height());
        {
            // The block ends the buffer's context, and with it the drawing, before the buffer is
            // copied to the window.
            auto mem = buffer.CreateDC();
            Paint(*mem, {0, 0, buffer.Width(), buffer.Height()});
        }
        dc.DrawBuffer(buffer, {0, 0});
        // Starts where the buffer ends, so with an odd width this half is one pixel wider.
        Rect right{client.Width() / 2, 0, client.right, client.bottom};
        // XOR depends on what is underneath, so this half must start out white for its bands to
        // match those of the buffer.
        dc.FillSolidRect(right, Rgb(255, 255, 255));
        Paint(dc, right);
    }

  private:
    // Everything is placed relative to r, so the buffer, which starts at 0, and the right half of
    // the window get the same picture.
    static void Paint(DeviceContext& dc, const Rect& r) {
        // No background is painted behind the letters, so only their own pixels change before the
        // bands go over them.
        dc.SetBkMode(BkMode::Transparent);
        dc.SetTextColour(Rgb(0, 0, 0));
        dc.SelectFont({"Arial", -20, 0, 700});
        dc.TextOut(r.left + 10, r.top + 10, "Welcome");
        // Below 16 pixels of height the division gives 0, and the loop would then never end; hence
        // at least 1.
        int band = std::max(1, r.Height() / 16);
        for (int i = 0; i * band < r.Height(); ++i) {
            // XOR with white turns 255 - k into k. Band 1 has the brush (246, 251, 0) and so turns
            // white into (9, 4, 255).
            dc.SetBrush(Rgb(255 - (i * 8 + 1) % 256, 255 - (i * 4) % 256, 0));
            // The last band can reach below r and is cut off by the surface: a height of 180 gives
            // bands of 11, and the seventeenth ends at 187.
            dc.PatBlt({r.left, r.top + i * band, r.right, r.top + (i + 1) * band}, rop::kPatInvert);
        }
        Bitmap picture = Bitmap::Load(130, {32, 32});
        Bitmap mask = picture.CreateMask(Rgb(255, 255, 255));
        Point at{r.right - 32, r.bottom - 32};
        // The picture comes after the bands, which would otherwise change its colours too. The two
        // XORs cancel out where the mask is white, so the band stays there; where it is black the
        // AND clears the band and the picture's own colour remains.
        dc.BitBlt(at, picture, {0, 0, 32, 32}, rop::kSrcInvert);
        dc.BitBlt(at, mask, {0, 0, 32, 32}, rop::kSrcAnd);
        dc.BitBlt(at, picture, {0, 0, 32, 32}, rop::kSrcInvert);
    }
};

TEST(Showcase, PanelOfXorBandsAndAMaskedPicture) {
    std::string png = ShowcaseFile("panel.png");
    Resources res;
    FrameWindow frame;
    ASSERT_TRUE(frame.LoadFrame(res, 128, "Panel", {}));
    // Without the status bar the panel has the lower edge of the frame to itself.
    frame.ShowStatusBar(false);
    BandedPanel panel;
    ASSERT_TRUE(frame.SetClientView(panel));
    frame.MoveWindow({0, 0, 400, 200});
    frame.ShowWindow(ShowCommand::Show);
    Application::ProcessPendingEvents();
    ASSERT_TRUE(frame.RenderToPng(png));
    const Bitmap shown = WindowPicture(panel);
    const Rect client = panel.GetClientRect();
    // Fatal, because the loops below take the picture's coordinates to be those of the client
    // area.
    ASSERT_EQ(shown.GetSize(), (Size{client.Width(), client.Height()}));
    // The half drawn through the buffer and the half drawn straight agree.
    const int half = client.Width() / 2;
    // Counted instead of checked pixel by pixel, so two halves that disagree give one message with
    // the extent of the damage.
    int differ = 0;
    for (int y = 0; y < client.Height(); ++y)
        for (int x = 0; x < std::min(half, client.Width() - half); ++x)
            differ += shown.GetPixel(x, y) != shown.GetPixel(half + x, y);
    EXPECT_EQ(differ, 0);
    // Each band is white turned by its brush; where the picture is white or
    // has no paint the band shows through, and elsewhere the picture shows.
    const int band = std::max(1, client.Height() / 16);
    // The result of the brush in Paint on white, so the numbers here and there must change
    // together. Band 2 is (17, 8, 255).
    auto bandColour = [band](int y) {
        const int i = y / band;
        return Rgb((i * 8 + 1) % 256, (i * 4) % 256, 255);
    };
    // Reads the middle row of each band, away from its edges. The column is 8 pixels left of the
    // 32 pixel picture and well to the right of the text, so only the band is there.
    for (int y = band / 2; y < client.Height(); y += band)
        EXPECT_EQ(shown.GetPixel(client.Width() - 40, y), bandColour(y)) << "band at " << y;
    const Bitmap picture = Bitmap::Load(130, {32, 32});
    ASSERT_FALSE(picture.IsNull());
    // Both kinds are counted because a picture all of one kind would leave the other check without
    // a single pixel.
    int clear = 0, painted = 0;
    for (int py = 0; py < 32; ++py) {
        for (int px = 0; px < 32; ++px) {
            // Maps the picture's pixel to the lower right corner, where Paint puts it.
            const int x = client.Width() - 32 + px, y = client.Height() - 32 + py;
            const Colour p = picture.GetPixel(px, py);
            // White pixels leave the band as it was, just as pixels without paint do, so both are
            // compared with the band of their row.
            if (picture.IsClear(px, py) || p == Rgb(255, 255, 255)) {
                ++clear;
                EXPECT_EQ(shown.GetPixel(x, y), bandColour(y)) << px << "," << py;
            } else {
                ++painted;
                EXPECT_EQ(shown.GetPixel(x, y), p) << px << "," << py;
            }
        }
    }
    EXPECT_GT(clear, 0);
    EXPECT_GT(painted, 0);
    frame.DestroyWindow();
}

// Takes the common base, so the same helper reads the file and folder lists and the drop-down of
// types, in the order shown.
std::vector<std::string> Items(const ListControl& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetText(i));
    return out;
}

TEST(Showcase, FileDialogAndTabbedSheet) {
    // Both names are fetched first, since that also makes the application the dialogs need.
    std::string files = ShowcaseFile("file_dialog.png"), sheet = ShowcaseFile("tabbed_sheet.png");
    test::TempFolder folder;
    // mail.log is there to be left out: the first file type lets only .txt files through.
    for (const char* name : {"notes.txt", "readme.txt", "mail.log"}) folder.WriteFile(name, "x");
    folder.MakeFolder("Archive");
    // The filter is a row of pairs, the text shown and then its pattern, closed by an empty entry.
    FileDialog open(true, "txt", "notes.txt", ofn::kHideReadOnly,
                    "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||");
    open.SetInitialFolder(folder.path());
    // DoModal returns only when the dialog is closed, so the checks are posted beforehand and run
    // inside its loop. They must end with EndDialog, or DoModal would wait for ever; the checks
    // before it are therefore not fatal.
    Application::PostClosure([&] {
        Application::ProcessPendingEvents();
        EXPECT_TRUE(open.RenderToPng(files));
        // The name proposed, the text files of the folder, its folders and
        // the types to choose from.
        EXPECT_EQ(open.GetDlgItemText(FileDialog::kIdFileName), "notes.txt");
        EXPECT_EQ(Items(*open.GetDlgItemAs<ListBox>(FileDialog::kIdFiles)),
                  (std::vector<std::string>{"notes.txt", "readme.txt"}));
        // The way up comes first, then the one folder made above; the files stay in their own
        // list.
        EXPECT_EQ(Items(*open.GetDlgItemAs<ListBox>(FileDialog::kIdFolders)),
                  (std::vector<std::string>{"..", "Archive"}));
        auto* types = open.GetDlgItemAs<ComboBox>(FileDialog::kIdFileType);
        EXPECT_EQ(Items(*types),
                  (std::vector<std::string>{"Text Files (*.txt)", "All Files (*.*)"}));
        // The first type is chosen at the start, which is why the list of files holds only the two
        // .txt names.
        EXPECT_EQ(types->GetCurSel(), 0);
        EXPECT_EQ(LayoutFaults(open), std::vector<std::string>{});
        open.EndDialog(kIdCancel);
    });
    open.DoModal();

    DialogTemplate page;
    page.size = Size{210, 90};
    page.controls = {
        {1001, ControlKind::Static, "&Check for mail every", 0, DialogUnits{8, 10, 90, 10}},
        {1002, ControlKind::Edit, "5", cs::kNumber, DialogUnits{100, 8, 30, 13}},
        {1003, ControlKind::Static, "minutes", 0, DialogUnits{134, 10, 40, 10}},
        {1004, ControlKind::CheckBox, "&Play a sound when mail arrives", 0,
         DialogUnits{8, 30, 160, 10}}};
    // Declared before the sheet, which gets plain pointers, so the pages are destroyed after it.
    // Each page has its own allocation, so its address holds when the vector grows.
    std::vector<std::unique_ptr<PropertyPage>> pages;
    TabbedPropertySheet options("Pelloran Options");
    for (const char* caption : {"General", "Servers", "Mail program", "Tray icon"}) {
        // One template serves all four pages; only the caption changes, and it becomes the text of
        // the tab.
        page.caption = caption;
        pages.push_back(std::make_unique<PropertyPage>(page));
        options.AddPage(pages.back().get());
    }
    // Posted ahead of DoModal for the same reason as with the file dialog.
    Application::PostClosure([&] {
        Application::ProcessPendingEvents();
        EXPECT_TRUE(options.RenderToPng(sheet));
        // A tab for each page, the first page shown with its controls as
        // the template has them, nothing cut.
        ASSERT_EQ(options.GetPageCount(), 4);
        const char* captions[] = {"General", "Servers", "Mail program", "Tray icon"};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(options.GetTabText(i), captions[i]);
        EXPECT_EQ(options.GetActiveIndex(), 0);
        PropertyPage* general = options.GetPage(0);
        // The text read back still has its ampersand, the mark of the access key.
        EXPECT_EQ(general->GetDlgItemText(1001), "&Check for mail every");
        EXPECT_EQ(general->GetDlgItemText(1002), "5");
        EXPECT_EQ(general->GetDlgItemText(1004), "&Play a sound when mail arrives");
        EXPECT_TRUE(general->IsWindowVisible());
        EXPECT_EQ(LayoutFaults(options), std::vector<std::string>{});
        // Closes the sheet as a user would, by its Cancel button, which lets DoModal return.
        options.PressButton(kIdCancel);
    });
    options.DoModal();
}

}  // namespace
}  // namespace veltrane::ui
