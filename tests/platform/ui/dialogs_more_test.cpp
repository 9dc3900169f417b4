// The layer's file dialogs driven by control id, the modal tabbed property
// sheet, and window styles: borderless full-screen frames, screen metrics,
// rounded regions dragged by their body, a menu bar on a dialog, resizable
// dialogs and top-most message boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/frame.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/layout_check.h"
#include "platform/ui/message_box.h"
#include "platform/ui/property_sheet_tabs.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_helpers.h"
#include "platform/ui/window_styles.h"
#include "tests/platform/ui/ui_test_app.h"

namespace veltrane::ui {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each object, removed with it. The file names are part of the
// expectations: two match *.txt in different case, two match only *.*, and Logs is there to be
// entered.
class TempFolder {
  public:
    TempFolder() {
        // The process id keeps test processes that run at the same time apart, and the counter
        // keeps folders within one process apart.
        path_ = fs::temp_directory_path() /
                ("veltrane_filedlg_" + std::to_string(::getpid()) + "_" + std::to_string(++count_));
        // Creates the folder and its subfolder in one go; the files written next need the outer
        // one to exist.
        fs::create_directories(path_ / "Logs");
        for (const char* name : {"b.txt", "A.TXT", "notes.log", "c.dat"})
            std::ofstream(path_ / name) << "x";
    }
    ~TempFolder() {
        // With an error code, remove_all reports a failure without throwing. An exception leaving
        // a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string Path(const std::string& name = {}) const {
        // An empty name is handled apart because appending an empty path adds a trailing
        // separator, and the result would no longer equal the plain folder path.
        return name.empty() ? path_.string() : (path_ / name).string();
    }

  private:
    fs::path path_;
    static inline int count_ = 0;
};

// Returns copies of the texts, so a result taken earlier stays as it was when the list is
// refilled.
std::vector<std::string> Items(const ListControl& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetText(i));
    return out;
}

// Runs a modal file dialog while steps drive it; returns its result.
int RunFileDialog(FileDialog& dialog, std::function<void(Dialog&)> steps) {
    // Posted ahead of DoModal so that it runs inside the dialog's own loop. The steps are copied
    // into the closure; the dialog is only referred to, as it outlives the call.
    Application::PostClosure([steps, &dialog] {
        Dialog* active = Dialog::ActiveModal();
        ASSERT_EQ(active, &dialog);
        // A failed ASSERT inside the steps leaves only the steps, not this closure, so the check
        // after them still gets its turn.
        steps(*active);
        // A failed step must not leave the loop running.
        if (dialog.GetPathName().empty()) active->EndDialog(kIdCancel);
    });
    return dialog.DoModal();
}

// Pairs of label and pattern divided by bars, with a double bar at the end. Index 0 of the type
// list is therefore the text files and index 1 all files.
const char* kTextFilter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";

TEST(FileDialog, OpenListsTheChosenTypeAndReturnsThePathChosen) {
    testing::TestApp();
    EXPECT_EQ(
        ParseFileFilter(kTextFilter),
        (std::vector<FileFilter>{{"Text Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*.*"}}));
    TempFolder folder;
    FileDialog open(true, "txt", "", ofn::kFileMustExist | ofn::kHideReadOnly, kTextFilter);
    open.SetInitialFolder(folder.Path());
    std::vector<std::string> messages;
    // Answers message boxes in place of the user, so none waits for a click, and keeps their
    // texts. The hook refers to a local vector and so is taken out again before the test ends.
    MessageBoxHook old = SetMessageBoxHook([&](const MessageBoxRequest& r) {
        messages.push_back(r.text);
        return kIdOk;
    });
    int result = RunFileDialog(open, [&](Dialog& d) {
        auto* files = d.GetDlgItemAs<ListBox>(FileDialog::kIdFiles);
        // The pattern matches without regard to case, so A.TXT is listed too. The log and data
        // files are filtered out, while the folder list below does not depend on the type.
        EXPECT_EQ(Items(*files), (std::vector<std::string>{"A.TXT", "b.txt"}));
        EXPECT_EQ(Items(*d.GetDlgItemAs<ListBox>(FileDialog::kIdFolders)),
                  (std::vector<std::string>{"..", "Logs"}));
        SimulateChoose(*d.GetDlgItem(FileDialog::kIdFileType), 1);
        // All four files now; the subfolder is not counted among them.
        EXPECT_EQ(files->GetCount(), 4);
        // A pattern typed into the name field lists by it.
        d.SetDlgItemText(FileDialog::kIdFileName, "*.log");
        // With a pattern in the name field OK refreshes the list and leaves the dialog open.
        d.GetDlgItemAs<Button>(kIdOk)->Click();
        EXPECT_EQ(Items(*files), (std::vector<std::string>{"notes.log"}));
        // A missing file keeps the dialog open with a message.
        d.SetDlgItemText(FileDialog::kIdFileName, "missing");
        d.GetDlgItemAs<Button>(kIdOk)->Click();
        EXPECT_EQ(Dialog::ActiveModal(), &d);
        // The list is still narrowed to *.log, so row 0 is notes.log. Choosing it also replaces
        // the rejected name in the field.
        SimulateChoose(*files, 0);
        EXPECT_EQ(d.GetDlgItemText(FileDialog::kIdFileName), "notes.log");
        d.GetDlgItemAs<Button>(kIdOk)->Click();
    });
    SetMessageBoxHook(old);
    EXPECT_EQ(result, kIdOk);
    EXPECT_EQ(open.GetPathName(), folder.Path("notes.log"));
    EXPECT_EQ(open.GetFileName(), "notes.log");
    // One message for the one name that was not found; the pattern and the final choice raised
    // none. An ASSERT, since the first element is read next.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("missing.txt"), std::string::npos);  // the default extension
}

TEST(FileDialog, SaveAddsTheExtensionAsksBeforeReplacingAndEntersFolders) {
    testing::TestApp();
    TempFolder folder;
    FileDialog save(false, "txt", "Veltrane Upgrade Wizard Summary.txt",
                    ofn::kHideReadOnly | ofn::kOverwritePrompt, kTextFilter);
    save.SetInitialFolder(folder.Path());
    std::vector<std::string> questions;
    MessageBoxHook old = SetMessageBoxHook([&](const MessageBoxRequest& r) {
        questions.push_back(r.text);
        // No is the answer that has to keep the dialog open; with Yes, the first name would
        // already be accepted and the later steps would have no dialog.
        return kIdNo;
    });
    int result = RunFileDialog(save, [&](Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(FileDialog::kIdFileName), "Veltrane Upgrade Wizard Summary.txt");
        // Gets the default extension and becomes b.txt, which the folder already holds, so the
        // question is asked.
        d.SetDlgItemText(FileDialog::kIdFileName, "b");
        d.GetDlgItemAs<Button>(kIdOk)->Click();  // b.txt exists: No keeps the dialog
        EXPECT_EQ(Dialog::ActiveModal(), &d);
        // An existing folder's name is taken as that folder and gets no extension; otherwise this
        // would save a file called Logs.txt.
        d.SetDlgItemText(FileDialog::kIdFileName, "Logs");
        d.GetDlgItemAs<Button>(kIdOk)->Click();  // a folder is entered
        EXPECT_EQ(d.GetDlgItemText(FileDialog::kIdFolder), folder.Path("Logs"));
        // Resolved in the folder just entered. There is no summary.txt there, so no second
        // question comes and the dialog closes.
        d.SetDlgItemText(FileDialog::kIdFileName, "summary");
        d.GetDlgItemAs<Button>(kIdOk)->Click();
    });
    SetMessageBoxHook(old);
    EXPECT_EQ(result, kIdOk);
    EXPECT_EQ(save.GetPathName(), folder.Path("Logs/summary.txt"));
    EXPECT_EQ(questions,
              (std::vector<std::string>{"b.txt already exists.\nDo you want to replace it?"}));
}

// A name that holds wildcard characters names its file, however the user
// gives it: clicked in the list, typed, or double-clicked.
TEST(FileDialog, AnExistingFileIsThatFileWhateverItsNameHolds) {
    testing::TestApp();
    TempFolder folder;
    // Each name could be misread in its own way: question marks and asterisks as a pattern, a
    // backslash as a folder separator, a leading blank as something to trim.
    const std::string names[] = {"=?utf-8?q?x?=.txt", "a*b.txt", "a\\b.txt", " blank.txt"};
    for (const std::string& name : names) std::ofstream(folder.Path(name)) << "x";
    enum class How { Clicked, Typed, DoubleClicked };
    for (const std::string& name : names) {
        // Four names in three ways make twelve runs. They share one folder, because opening a file
        // only reads.
        for (How how : {How::Clicked, How::Typed, How::DoubleClicked}) {
            const std::string label = name + " " + std::to_string(static_cast<int>(how));
            // As the mailer's "Add" opens it: no filter of its own.
            FileDialog open(true, {}, {}, ofn::kHideReadOnly | ofn::kFileMustExist);
            open.SetInitialFolder(folder.Path());
            int result = RunFileDialog(open, [&](Dialog& d) {
                auto* files = d.GetDlgItemAs<ListBox>(FileDialog::kIdFiles);
                const std::vector<std::string> shown = Items(*files);
                const auto at = std::find(shown.begin(), shown.end(), name);
                // The row is looked up by name and not assumed. If the name is not listed, the
                // ASSERT leaves the steps and RunFileDialog cancels the dialog.
                ASSERT_NE(at, shown.end()) << label;
                const int row = static_cast<int>(at - shown.begin());
                switch (how) {
                    case How::Clicked:
                        SimulateChoose(*files, row);
                        d.GetDlgItemAs<Button>(kIdOk)->Click();
                        break;
                    case How::Typed:
                        d.SetDlgItemText(FileDialog::kIdFileName, name);
                        d.GetDlgItemAs<Button>(kIdOk)->Click();
                        break;
                    case How::DoubleClicked:
                        // The double click has to accept the file by itself, so no OK follows
                        // here.
                        SimulateDoubleClickItem(*files, row);
                        break;
                }
            });
            EXPECT_EQ(result, kIdOk) << label;
            // The path must hold the name exactly as it is on disk, with nothing trimmed, split or
            // appended.
            EXPECT_EQ(open.GetPathName(), folder.Path(name)) << label;
        }
    }
}

// A typed pattern that names no file lists by it, and the type list then
// shows that pattern, in another folder too, until a type is chosen again.
TEST(FileDialog, ATypedPatternIsTheFilterShown) {
    testing::TestApp();
    TempFolder folder;
    // One file for the pattern and one for the text type, so the list shows which of the two
    // filters is in force inside Logs.
    std::ofstream(folder.Path("Logs/old.log")) << "x";
    std::ofstream(folder.Path("Logs/old.txt")) << "x";
    FileDialog open(true, {}, {}, ofn::kHideReadOnly | ofn::kFileMustExist, kTextFilter);
    open.SetInitialFolder(folder.Path());
    std::vector<std::string> listed, shownType;
    RunFileDialog(open, [&](Dialog& d) {
        auto* files = d.GetDlgItemAs<ListBox>(FileDialog::kIdFiles);
        auto* types = d.GetDlgItemAs<ComboBox>(FileDialog::kIdFileType);
        // Adds whatever is listed to one flat list, together with the type shown at that moment. A
        // file too many at any step therefore shifts the final comparison.
        auto look = [&] {
            for (const std::string& item : Items(*files)) listed.push_back(item);
            shownType.push_back(types->GetLBText(types->GetCurSel()));
        };
        auto type = [&](const std::string& text) {
            d.SetDlgItemText(FileDialog::kIdFileName, text);
            d.GetDlgItemAs<Button>(kIdOk)->Click();
        };
        type("*.log");
        look();
        // Enters the folder, as the name is no pattern. The typed *.log stays in force there, so
        // only old.log is listed.
        type("Logs");
        look();
        // Index 0 is still the first type given, so the entry made for the typed pattern has not
        // pushed the others down.
        SimulateChoose(*types, 0);
        look();
        type("*.log");  // the same pattern again is one entry of the list
        // Two types from the filter string plus one typed pattern; a second entry for the repeated
        // pattern would make four.
        EXPECT_EQ(types->GetCount(), 3);
    });
    // One file per look: notes.log in the first folder, old.log after entering Logs, and old.txt
    // once the text type is chosen.
    EXPECT_EQ(listed, (std::vector<std::string>{"notes.log", "old.log", "old.txt"}));
    EXPECT_EQ(shownType, (std::vector<std::string>{"*.log", "*.log", "Text Files (*.txt)"}));
}

class OptionsPage : public PropertyPage {
  public:
    // above: a field before the page's own in the tab order, at the top left.
    OptionsPage(std::string caption, int field, Size size = Size{200, 80},
                DialogUnits at = DialogUnits{10, 10, 100, 13}, int above = 0)
        : PropertyPage([&] {
              // Runs while the base class is being constructed, when field_ has no value yet. It
              // therefore uses the constructor's parameters and not the members.
              DialogTemplate t;
              t.caption = caption;
              t.size = size;
              // Zero means no extra field. Otherwise it is added ahead of the page's own, since
              // template order gives the tab order.
              if (above)
                  t.controls.push_back(ControlTemplate{above, ControlKind::Edit, "", 0,
                                                       DialogUnits{10, 10, 100, 13}});
              t.controls.push_back(ControlTemplate{field, ControlKind::Edit, "", 0, at});
              return t;
          }()),
          field_(field) {}
    // Asked when the page is about to be left and also on OK, so one flag can hold back both.
    bool OnKillActive() override { return !refuse; }
    // Copies the text out while the control still exists, so the test can read it after the sheet
    // has closed.
    void OnOK() override { saved = GetDlgItemText(field_); }
    void OnCancel() override { cancelled = true; }
    bool refuse = false;
    std::string saved;
    bool cancelled = false;

  private:
    int field_;
};

TEST(TabbedPropertySheet, OkSavesTheVisitedPagesAndCancelSavesNothing) {
    testing::TestApp();
    OptionsPage general("General", 1001), servers("Servers", 1002), mail("Mail program", 1003),
        icons("Tray icon", 1004);
    TabbedPropertySheet sheet("Pelloran Options");
    // The order of adding gives the indices used below: 0 for general up to 3 for icons.
    for (OptionsPage* p : {&general, &servers, &mail, &icons}) sheet.AddPage(p);
    Application::PostClosure([] {
        TabbedPropertySheet* s = TabbedPropertySheet::ActiveModal();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetTabText(3), "Tray icon");
        EXPECT_EQ(s->GetActiveIndex(), 0);
        EXPECT_FALSE(s->GetPage(1)->Exists());  // made when first shown
        s->GetPage(0)->SetDlgItemText(1001, "every 5 minutes");
        ASSERT_TRUE(s->SetActivePage(1));
        s->GetPage(1)->SetDlgItemText(1002, "pop.example.com");
        // The cast holds because only OptionsPage objects were added to this sheet.
        static_cast<OptionsPage*>(s->GetPage(1))->refuse = true;
        EXPECT_FALSE(s->SetActivePage(2));  // the page keeps the focus on a bad field
        s->PressButton(kIdOk);              // and so does OK
        EXPECT_EQ(TabbedPropertySheet::ActiveModal(), s);
        static_cast<OptionsPage*>(s->GetPage(1))->refuse = false;
        // With the refusal lifted, the same button now closes the sheet and calls OnOK on the
        // pages that were shown.
        s->PressButton(kIdOk);
    });
    EXPECT_EQ(sheet.DoModal(), kIdOk);
    EXPECT_EQ(general.saved, "every 5 minutes");
    EXPECT_EQ(servers.saved, "pop.example.com");
    EXPECT_EQ(mail.saved, "");  // never shown
    // The page's window went with the sheet, but the page object remains, which is what allows the
    // second run with the same pages.
    EXPECT_FALSE(general.Exists());

    Application::PostClosure([] { TabbedPropertySheet::ActiveModal()->PressButton(kIdCancel); });
    // Removes what the first run saved, or the check after the cancelled run would find the old
    // text.
    general.saved.clear();
    EXPECT_EQ(sheet.DoModal(), kIdCancel);
    EXPECT_TRUE(general.cancelled);
    EXPECT_EQ(general.saved, "");
}

// A window manager draws a resize handle below a window it may resize; a
// sheet, like every modal dialog, has a size of its own that no page cuts.
TEST(TabbedPropertySheet, KeepsItsSizeAndEveryPageWhole) {
    testing::TestApp();
    // The second page is both wider and taller than the first. The sheet has to allow for it from
    // the start, although the small page is the one shown on opening.
    OptionsPage small("Small", 1001), tall("Tall", 1002, Size{240, 160});
    TabbedPropertySheet sheet("Options");
    sheet.AddPage(&small);
    sheet.AddPage(&tall);
    // Collected inside the closure and checked after DoModal, so a fault found does not keep the
    // sheet from being closed.
    std::vector<std::string> faults;
    Application::PostClosure([&faults] {
        TabbedPropertySheet* s = TabbedPropertySheet::ActiveModal();
        ASSERT_NE(s, nullptr);
        faults = LayoutFaults(*s);
        ASSERT_TRUE(s->SetActivePage(1));
        // The new page has to be laid out before it is measured.
        Application::ProcessPendingEvents();
        for (auto& f : LayoutFaults(*s)) faults.push_back(f);
        s->PressButton(kIdCancel);
    });
    sheet.DoModal();
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// A page taller and wider than the work area: the sheet opens inside it with
// OK and Cancel in sight, and the page scrolls to a field Tab reaches.
TEST(TabbedPropertySheet, APageLargerThanTheWorkAreaScrollsInsideIt) {
    testing::TestApp();
    // Converts 100 units each way, as the scale depends on the font and differs between width and
    // height.
    const Rect unit = DialogUnitsToPixels({0, 0, 100, 100}, FontDescription{});
    // Twice the work area's width, turned into dialog units. If the area is 1920 pixels wide and
    // 100 units are 200 pixels, this gives 2 * 1920 * 100 / 200 = 1920 units, or 3840 pixels.
    const int w = 2 * GetWorkArea().Width() * 100 / unit.Width();
    const int h = 2 * GetWorkArea().Height() * 100 / unit.Height();
    // Field 1002 ends 10 units from the right edge and 7 from the bottom, far outside the first
    // view. Field 1003 sits at the top left and comes before it in the tab order.
    OptionsPage small("Small", 1001),
        large("Large", 1002, Size{w, h}, {w - 110, h - 20, 100, 13}, 1003);
    TabbedPropertySheet sheet("Options");
    sheet.AddPage(&small);
    sheet.AddPage(&large);
    std::vector<std::string> faults;
    bool hidden = false, scrolled = false;
    Rect placed;
    Application::PostClosure([&] {
        TabbedPropertySheet* s = TabbedPropertySheet::ActiveModal();
        ASSERT_NE(s, nullptr);
        // Taken before the page is switched, so it is the place the sheet chose when it opened.
        placed = s->GetWindowRect();
        faults = LayoutFaults(*s);
        ASSERT_TRUE(s->SetActivePage(1));
        Application::ProcessPendingEvents();
        for (auto& f : LayoutFaults(*s)) faults.push_back(f);
        Window& top = *s->GetPage(1)->GetDlgItem(1003);
        Window& field = *s->GetPage(1)->GetDlgItem(1002);
        top.SetFocus();
        Application::ProcessPendingEvents();
        // Shows that the field really starts out of sight; without this, finding it in view after
        // Tab would prove nothing.
        hidden = !IsWhollyShown(field);
        SimulateKey(top, vk::kTab);
        // Focus and scrolling may arrive with later events, so the loop is pumped until both hold.
        // The result tells whether that happened.
        scrolled = PumpUntil([&] { return field.HasFocus() && IsWhollyShown(field); });
        s->PressButton(kIdCancel);
    });
    sheet.DoModal();
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    // Intersecting with the work area leaves a rectangle unchanged only if it lies wholly inside.
    EXPECT_EQ(placed.Intersect(GetWorkArea()), placed) << ToString(placed);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(scrolled);
}

TEST(WindowStyles, BorderlessFullScreenFrameAndScreenMetrics) {
    testing::TestApp();
    Rect work = GetWorkArea();
    EXPECT_FALSE(work.IsEmpty());
    // The full-screen size is that of the work area, with a caption's height taken off the height
    // alone. The frame below is given exactly this size.
    EXPECT_EQ(GetSystemMetrics(SystemMetric::FullScreenWidth), work.Width());
    EXPECT_EQ(GetSystemMetrics(SystemMetric::FullScreenHeight),
              work.Height() - GetSystemMetrics(SystemMetric::CaptionHeight));
    EXPECT_GE(GetSystemMetrics(SystemMetric::ScreenWidth), work.Width());

    Resources res;  // no menu, no toolbar
    FrameWindow frame;
    ASSERT_TRUE(frame.LoadFrame(res, 128, "Veltrane Configuration Guide", {}));
    frame.ShowStatusBar(false);
    SetBorderless(frame, true);
    Rect full{0, 0, GetSystemMetrics(SystemMetric::FullScreenWidth),
              GetSystemMetrics(SystemMetric::FullScreenHeight)};
    frame.MoveWindow(full);
    frame.ShowWindow(ShowCommand::Show);
    Application::ProcessPendingEvents();
    EXPECT_TRUE(IsBorderless(frame));
    EXPECT_TRUE(frame.IsWindowVisible());
    // The window has exactly the rectangle asked for, with nothing added around it for a border or
    // caption.
    EXPECT_EQ(frame.GetWindowRect(), full);
    frame.DestroyWindow();
}

TEST(WindowStyles, RoundedWindowIsDraggedByItsBody) {
    testing::TestApp();
    DialogTemplate t;
    t.size = Size{236, 219};
    t.controls = {{1065, ControlKind::Static, "Help", 0, DialogUnits{10, 10, 100, 10}},
                  {1, ControlKind::DefPushButton, "&Close", 0, DialogUnits{90, 195, 50, 14}}};
    Dialog assistant(t);
    ASSERT_TRUE(assistant.Create(nullptr, false));
    SetBorderless(assistant, true);
    Rect client = assistant.GetClientRect();
    // The region lies one pixel inside the client area on each side. The last argument is the
    // width and height of the corner ellipse, so the corner radius is 8.
    SetWindowRgnRoundRect(assistant, {1, 1, client.right - 1, client.bottom - 1}, {16, 16});
    EXPECT_TRUE(PtInWindowRgn(assistant, {client.Width() / 2, client.Height() / 2}));
    EXPECT_FALSE(PtInWindowRgn(assistant, {0, 0}));
    // The top left corner curves around (9, 9). The point (2, 2) is 7 away in both directions,
    // about 9.9 in all and so beyond the radius of 8; (9, 2) is only 7 away and lies inside.
    EXPECT_FALSE(PtInWindowRgn(assistant, {2, 2}));  // cut by the corner ellipse
    EXPECT_TRUE(PtInWindowRgn(assistant, {9, 2}));
    ClearWindowRgn(assistant);
    EXPECT_TRUE(PtInWindowRgn(assistant, {0, 0}));

    EnableDragByBody(assistant);
    // Puts the window at a known place, so that the drag starts from a point within its body.
    // Width and height stay as they were.
    assistant.MoveWindow({100, 100, 100 + client.Width(), 100 + client.Height()});
    Rect before = assistant.GetWindowRect();
    SimulateWindowDrag(assistant, {150, 120}, {190, 150});
    Rect after = assistant.GetWindowRect();
    // The window follows the pointer's movement one to one: 190 - 150 = 40 across and 150 - 120 =
    // 30 down.
    EXPECT_EQ(after.left - before.left, 40);
    EXPECT_EQ(after.top - before.top, 30);
    assistant.DestroyWindow();
}

TEST(WindowStyles, DialogMenuResizingAndTopMostBoxes) {
    testing::TestApp();
    DialogTemplate t;
    t.caption = "Veltrane Mailbox Manager";
    t.size = Size{200, 100};
    t.controls = {{1000, ControlKind::ListBox, "", 0, DialogUnits{0, 0, 200, 80}}};
    Dialog main(t);
    ASSERT_TRUE(main.Create(nullptr, false));
    // Measured before the menu goes in, since both the list's shift and the window's growth are
    // taken against these values.
    Rect listBefore = main.GetDlgItem(1000)->GetWindowRect();
    int heightBefore = main.GetWindowRect().Height();
    Menu menu;
    menu.popups = {
        MenuItem::Popup("&Edit", {MenuItem::Command(32771, "&Sort"), MenuItem::Separator(),
                                  MenuItem::Command(32772, "&Refresh")})};
    ASSERT_TRUE(SetDialogMenu(main, menu));
    EXPECT_FALSE(SetDialogMenu(main, menu));  // one menu bar
    // Commands come in menu order, and the separator between them is left out.
    EXPECT_EQ(DialogMenuCommands(main), (std::vector<int>{32771, 32772}));
    Rect listAfter = main.GetDlgItem(1000)->GetWindowRect();
    int grown = main.GetWindowRect().Height() - heightBefore;
    EXPECT_GT(grown, 0);
    EXPECT_EQ(listAfter.top - listBefore.top, grown);  // the controls moved down, not under it
    int sorted = 0;
    main.BindCommand(32771, [&] { ++sorted; });
    EXPECT_TRUE(ChooseDialogMenuCommand(main, 32771));
    EXPECT_EQ(sorted, 1);
    EXPECT_FALSE(IsDialogMenuItemChecked(main, 32771));
    EXPECT_TRUE(CheckDialogMenuItem(main, 32771, true));
    EXPECT_TRUE(IsDialogMenuItemChecked(main, 32771));
    EXPECT_TRUE(CheckDialogMenuItem(main, 32771, false));
    EXPECT_FALSE(IsDialogMenuItemChecked(main, 32771));
    // No menu item has this id, so there is nothing to mark and the call says so.
    EXPECT_FALSE(CheckDialogMenuItem(main, 4242, true));

    std::vector<Size> sizes;
    struct Sized : Dialog {
        using Dialog::Dialog;
        // Stays null until after Create, so sizes reported while the window is being made are not
        // recorded. The vector it points to is declared earlier and outlives the dialog.
        std::vector<Size>* out = nullptr;
        void OnSize(int cx, int cy) override {
            if (out) out->push_back({cx, cy});
        }
    } sizable(t);
    ASSERT_TRUE(sizable.Create(nullptr, false));
    sizable.out = &sizes;
    Rect r = sizable.GetWindowRect();
    // The arguments are edges, not a width and height, so this asks for 100 more across and 50
    // more down.
    sizable.MoveWindow({r.left, r.top, r.right + 100, r.bottom + 50});
    EXPECT_EQ(sizable.GetWindowRect().Width(), r.Width());  // a template's size is fixed
    SetResizable(sizable, true);
    sizable.MoveWindow({r.left, r.top, r.right + 100, r.bottom + 50});
    // Gives OnSize the chance to arrive before the recorded sizes are looked at.
    Application::ProcessPendingEvents();
    EXPECT_EQ(sizable.GetWindowRect().Width(), r.Width() + 100);
    ASSERT_FALSE(sizes.empty());
    // Only the last entry is checked, since a resize may pass through sizes on the way.
    EXPECT_EQ(sizes.back().cx, r.Width() + 100);
    // Asks for 10 by 10 and gets the template's width, which remains the lower limit after
    // resizing is allowed.
    sizable.MoveWindow({r.left, r.top, r.left + 10, r.top + 10});
    EXPECT_EQ(sizable.GetWindowRect().Width(), r.Width());  // never below the template

    unsigned seen = 0;
    MessageBoxHook old = SetMessageBoxHook([&](const MessageBoxRequest& req) {
        seen = req.type;
        // Gives back the answer the request names as its default, which for a box with only an OK
        // button is kIdOk.
        return req.defaultAnswer;
    });
    EXPECT_EQ(MessageBox(nullptr, "You have new mail", "Pelloran",
                         mb::kOk | mb::kIconInformation | mb::kTopMost),
              kIdOk);
    SetMessageBoxHook(old);
    // The flag has to reach the request together with the button and icon bits, hence the test of
    // a single bit and not of the whole value.
    EXPECT_TRUE(seen & mb::kTopMost);
    SetTopMost(main, true);
    EXPECT_TRUE(IsTopMost(main));
    main.DestroyWindow();
    sizable.DestroyWindow();
}

}  // namespace
}  // namespace veltrane::ui
