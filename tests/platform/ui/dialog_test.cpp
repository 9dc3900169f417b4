// Dialogs from templates: controls by id, placement in dialog units and
// automatic layout, notifications in the order a user causes them and never
// while the program fills the controls, modal loops.
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/test_helpers.h"
#include "platform/ui/window_styles.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

// The tests address these controls by literal id, so an id, flag or position changed here must be
// changed in their expectations too. Tests lean on kNumber for 1003, kSort for 1005, kThreeState
// for 1008, and on kGroup at 1006, which joins the two radio buttons into one group.
DialogTemplate Sample() {
    DialogTemplate t;
    t.id = 200;
    t.caption = "Sample";
    t.size = Size{200, 120};
    t.controls = {
        {1000, ControlKind::Static, "&Name:", 0, DialogUnits{7, 9, 40, 8}},
        {1001, ControlKind::Edit, "", 0, DialogUnits{50, 7, 100, 12}},
        {1002, ControlKind::Static, "&Port:", 0, DialogUnits{7, 25, 40, 8}},
        {1003, ControlKind::Edit, "", cs::kNumber, DialogUnits{50, 23, 40, 12}},
        {1004, ControlKind::CheckBox, "&Enabled", 0, DialogUnits{7, 41, 80, 10}},
        {1005, ControlKind::ComboBox, "", cs::kSort, DialogUnits{50, 55, 100, 60}},
        {1006, ControlKind::RadioButton, "&One", cs::kGroup, DialogUnits{7, 72, 40, 10}},
        {1007, ControlKind::RadioButton, "&Two", 0, DialogUnits{50, 72, 40, 10}},
        {1008, ControlKind::CheckBox, "&Mixed", cs::kThreeState, DialogUnits{100, 72, 60, 10}},
        {kIdOk, ControlKind::DefPushButton, "OK", 0, DialogUnits{90, 100, 50, 14}},
        {kIdCancel, ControlKind::PushButton, "Cancel", 0, DialogUnits{145, 100, 50, 14}},
    };
    return t;
}

// A code without a name of its own becomes "other", so an unexpected notification still shows up
// in the log and fails an exact comparison instead of vanishing.
const char* CodeName(int code) {
    switch (code) {
        case nc::kClicked:
            return "clicked";
        case nc::kSelChange:
            return "selchange";
        case nc::kSetFocus:
            return "setfocus";
        case nc::kKillFocus:
            return "killfocus";
        case nc::kDoubleClick:
            return "dblclk";
        case nc::kChange:
            return "change";
        default:
            return "other";
    }
}

// Records every notification as "id:code".
class RecordingDialog : public Dialog {
  public:
    RecordingDialog() : Dialog(Sample()) {}
    std::vector<std::string> log;
    std::string nameOnOk;
    // Has to be set before Create or DoModal, because OnInitDialog reads it while the window is
    // being made.
    bool fillInInit = false;

    bool OnInitDialog() override {
        if (fillInInit) {
            SetDlgItemText(1001, "postmaster");
            SetDlgItemInt(1003, 110);
            CheckDlgButton(1004, 1);
            auto* combo = GetDlgItemAs<ComboBox>(1005);
            // Added out of order and in mixed case on purpose. By plain character codes
            // "diagnostic" would come last, as lower case follows upper case; without regard to
            // case it comes first.
            combo->AddString("Verbose");
            combo->AddString("diagnostic");
            combo->AddString("Limited");
            // Index 1 counts in the sorted list, so this selects "Limited" and not "diagnostic",
            // which was the second string added.
            combo->SetCurSel(1);
            CheckRadioButton(1006, 1007, 1007);
            // Gives the field the focus so that disabling it forces a loss. If focus changes made
            // by the program were reported, entries for 1001 would appear in the log.
            GetDlgItem(1001)->SetFocus();
            GetDlgItem(1001)->EnableWindow(false);  // takes the focus away again
            GetDlgItem(1001)->EnableWindow(true);
        }
        return true;
    }
    // Logs before handing on to the base class, so an entry stands ahead of whatever the base
    // handling may set off in turn.
    void OnNotify(Notification& n) override {
        log.push_back(std::to_string(n.id) + ":" + CodeName(n.code));
        Dialog::OnNotify(n);
    }
    // The text has to be copied before the base class ends the dialog: once DoModal has returned,
    // the controls are gone and the field can no longer be read.
    void OnOK() override {
        nameOnOk = GetDlgItemText(1001);
        Dialog::OnOK();
    }
};

TEST(DialogTemplate, ControlsAreMadeByIdAtTheirDialogUnitPositions) {
    // Each test calls this before it makes its first window.
    testing::TestApp();
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(nullptr, false));
    // Only the presence of the variable counts, so even an empty value turns the picture on. The
    // picture is for looking at; no check depends on it.
    if (std::getenv("VELTRANE_KEEP_PNG"))
        dlg.RenderToPng(::testing::TempDir() + "veltrane_ui_sample.png");
    const DialogTemplate& t = dlg.Template();
    for (const ControlTemplate& c : t.controls) {
        Window* w = dlg.GetDlgItem(c.id);
        // An ASSERT and not an EXPECT, because the pointer is dereferenced further down; the id in
        // the message tells which round of the loop failed.
        ASSERT_NE(w, nullptr) << c.id;
        auto* control = dynamic_cast<Control*>(w);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->Kind(), c.kind);
        // The position is optional in a template. Dereferencing it is valid here because Sample()
        // gives one to each of its controls; a template that leaves the layout to the dialog could
        // not be checked this way.
        Rect expected = DialogUnitsToPixels(*c.position, t.font);
        Rect got = w->GetWindowRect();
        EXPECT_EQ(got.left, expected.left) << c.id;
        EXPECT_EQ(got.top, expected.top) << c.id;
        EXPECT_EQ(got.Width(), expected.Width()) << c.id;
        if (c.kind != ControlKind::ComboBox) {
            EXPECT_EQ(got.Height(), expected.Height()) << c.id;
        }
    }
    // A combo box's template height is that of its open list, not of the box.
    EXPECT_LT(dlg.GetDlgItem(1005)->GetWindowRect().Height(),
              DialogUnitsToPixels(DialogUnits{0, 0, 100, 60}, t.font).Height());
    // No control has this id, and a lookup that finds nothing gives null.
    EXPECT_EQ(dlg.GetDlgItem(4711), nullptr);
    EXPECT_EQ(dlg.GetDlgItemAs<Edit>(1004), nullptr);  // a check box is no edit
    Size base = DialogBaseUnits(t.font);
    // Lower bounds only, since the exact base units follow from the font and its metrics on the
    // machine that runs the test.
    EXPECT_GT(base.cx, 3);
    EXPECT_GT(base.cy, 8);
    Rect all = DialogUnitsToPixels(DialogUnits{0, 0, 200, 120}, t.font);
    // The template's size is that of the client area: 200 by 120 units, converted to pixels, with
    // nothing taken off for a caption or border.
    EXPECT_EQ(dlg.GetClientRect(), (Rect{0, 0, all.Width(), all.Height()}));
}

// Fills the controls from OnInitDialog, reads them back after Create, then changes some again from
// outside to see that both ways leave the same kind of state.
TEST(DialogTemplate, ControlsKeepWhatTheProgramPutsInThem) {
    testing::TestApp();
    RecordingDialog dlg;
    dlg.fillInInit = true;
    ASSERT_TRUE(dlg.Create(nullptr, false));
    EXPECT_EQ(dlg.GetDlgItemText(1001), "postmaster");
    EXPECT_EQ(dlg.GetDlgItemText(1003), "110");
    // The label comes back with its ampersand: the mark for the access key is part of the text and
    // is not stripped on reading.
    EXPECT_EQ(dlg.GetDlgItemText(1000), "&Name:");
    EXPECT_EQ(dlg.IsDlgButtonChecked(1004), 1);
    auto* combo = dlg.GetDlgItemAs<ComboBox>(1005);
    ASSERT_EQ(combo->GetCount(), 3);
    // Sorted without regard to case.
    EXPECT_EQ(combo->GetLBText(0), "diagnostic");
    EXPECT_EQ(combo->GetLBText(1), "Limited");
    EXPECT_EQ(combo->GetLBText(2), "Verbose");
    EXPECT_EQ(combo->GetCurSel(), 1);
    // The search starts from the beginning with -1 and ignores case, but the whole string has to
    // match. The result is the sorted position, 2, although "Verbose" was added first.
    EXPECT_EQ(combo->FindStringExact(-1, "VERBOSE"), 2);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1006), 0);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1007), 1);
    // 1007 was checked during initialisation, so this call has to clear one button and set the
    // other; both halves are checked below.
    dlg.CheckRadioButton(1006, 1007, 1006);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1006), 1);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1007), 0);
    // The range holds whichever of its ends comes first.
    dlg.CheckRadioButton(1007, 1006, 1007);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1006), 0);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1007), 1);
    // Text that is no valid UTF-8 is shown as Latin-1, not dropped, and comes
    // back byte for byte.
    dlg.SetDlgItemText(1001, std::string("M\xfcller"));
    // A lone 0xfc byte starts no valid UTF-8 sequence, which forces the fallback. The escape ends
    // before the l, as that is no hexadecimal digit; a letter from a to f there would become part
    // of the number.
    EXPECT_EQ(dlg.GetDlgItemText(1001), "M\xfcller");
}

// Covers two moments: the filling inside OnInitDialog, and later changes while the user's focus
// rests in one of the fields.
TEST(DialogNotifications, NothingIsReportedWhileTheProgramFillsControls) {
    testing::TestApp();
    RecordingDialog dlg;
    dlg.fillInInit = true;
    ASSERT_TRUE(dlg.Create(nullptr, false));
    // Showing may give the window's focus control the focus; that is no fill.
    for (const std::string& entry : dlg.log) EXPECT_EQ(entry, "1003:setfocus");
    ActivateTopLevel(dlg);

    // Filling later, with the focus in a field, reports nothing either.
    SimulateClick(*dlg.GetDlgItem(1001));
    // Drops what the activation and the click logged, so that anything found at the end can only
    // come from the calls that follow.
    dlg.log.clear();
    dlg.SetDlgItemText(1001, "abuse");
    dlg.CheckDlgButton(1004, 0);
    dlg.GetDlgItemAs<ComboBox>(1005)->SetCurSel(2);
    // Removes the entry selected just above along with the rest. Neither gaining nor losing a
    // selection this way may log a selchange.
    dlg.GetDlgItemAs<ComboBox>(1005)->ResetContent();
    // The field has the focus from the click, so disabling it takes the focus away. The program
    // caused that loss, hence no killfocus is expected.
    dlg.GetDlgItem(1001)->EnableWindow(false);
    // The message is evaluated only when the check fails, that is when the log has an entry, so
    // front() is not called on an empty log.
    EXPECT_TRUE(dlg.log.empty()) << dlg.log.front();
}

TEST(DialogNotifications, ArriveInTheOrderTheUserCausesThem) {
    testing::TestApp();
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(nullptr, false));
    ActivateTopLevel(dlg);
    // Starts with the focus in another field, so that the first recorded click has a loss to
    // report before its gain.
    SimulateClick(*dlg.GetDlgItem(1003));
    dlg.log.clear();

    SimulateClick(*dlg.GetDlgItem(1001));
    SimulateText(dlg, "mail");
    SimulateClick(*dlg.GetDlgItem(1004));  // the edit loses the focus before the click counts
    SimulateClick(*dlg.GetDlgItem(1004));  // the same control again: no focus change
    // The first of these clicks moves the focus; the second adds nothing to the log, because the
    // field already has the focus and an edit reports no click.
    SimulateClick(*dlg.GetDlgItem(1003));
    SimulateClick(*dlg.GetDlgItem(1003));
    // The combo box is empty here, since fillInInit stays false, so there is no row to pick. The
    // expected log has its selchange but no focus entries for this step.
    SimulateChoose(*dlg.GetDlgItem(1005), -1);
    // Thirteen entries: two for moving from 1003 to 1001, four changes for the four letters of
    // "mail", two for moving to the check box, two clicks on it, two for moving back to 1003, and
    // one from the combo box.
    std::vector<std::string> expected = {
        "1003:killfocus", "1001:setfocus",  "1001:change",    "1001:change",  "1001:change",
        "1001:change",    "1001:killfocus", "1004:setfocus",  "1004:clicked", "1004:clicked",
        "1004:killfocus", "1003:setfocus",  "1005:selchange",
    };
    EXPECT_EQ(dlg.log, expected);
    EXPECT_EQ(dlg.GetDlgItemText(1001), "mail");
    EXPECT_EQ(dlg.IsDlgButtonChecked(1004), 0);  // clicked twice
}

TEST(DialogNotifications, NumberFieldsTakeDigitsAndThreeStateBoxesCycleAsOnWindows) {
    testing::TestApp();
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(nullptr, false));
    SimulateClick(*dlg.GetDlgItem(1003));
    // Characters are judged one by one: a and b are dropped and the 3 after them still goes in, so
    // "12ab3" leaves "123".
    SimulateText(dlg, "12ab3");
    EXPECT_EQ(dlg.GetDlgItemText(1003), "123");

    auto* mixed = dlg.GetDlgItemAs<Button>(1008);
    std::vector<int> states;
    // Starting from 0, three clicks pass through checked (1) and indeterminate (2) and return to
    // unchecked (0). A plain check box would give 1, 0, 1.
    for (int i = 0; i < 3; ++i) {
        mixed->Click();
        states.push_back(mixed->GetCheck());
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 0}));
    // Radio buttons of one group exclude each other when clicked.
    SimulateClick(*dlg.GetDlgItem(1006));
    // Clicking 1007 has to clear 1006, which the click before had set. Here the controls do this
    // themselves, without a CheckRadioButton call from the program.
    SimulateClick(*dlg.GetDlgItem(1007));
    EXPECT_EQ(dlg.IsDlgButtonChecked(1006), 0);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1007), 1);
}

TEST(DialogModal, RunsANestedLoopUntilOkOrEscape) {
    testing::TestApp();
    RecordingDialog dlg;
    // Posted before DoModal, because that call does not return until the dialog ends. The closure
    // runs inside the nested loop, where ActiveModal() already gives the dialog.
    Application::PostClosure([] {
        Dialog* active = Dialog::ActiveModal();
        ASSERT_NE(active, nullptr);
        SimulateClick(*active->GetDlgItem(1001));
        SimulateText(*active, "root");
        SimulateClick(*active->GetDlgItem(kIdOk));
    });
    EXPECT_EQ(dlg.DoModal(), kIdOk);
    // Comes from the copy OnOK took; reading the control itself would be too late at this point.
    EXPECT_EQ(dlg.nameOnOk, "root");
    EXPECT_FALSE(dlg.Exists());
    EXPECT_EQ(dlg.GetDlgItem(1001), nullptr);  // the controls went with the window

    // The same dialog object runs again, and Escape cancels it.
    Application::PostClosure([] {
        Dialog* active = Dialog::ActiveModal();
        ASSERT_NE(active, nullptr);
        // The controls are made anew from the template on each run, so the "root" typed in the
        // first run has not survived.
        EXPECT_EQ(active->GetDlgItemText(1001), "");
        SimulateClick(*active->GetDlgItem(1001));
        // Sent to the dialog while the edit has the focus. The Cancel button is not clicked, yet
        // the result is that button's id.
        SimulateKey(*active, vk::kEscape);
    });
    EXPECT_EQ(dlg.DoModal(), kIdCancel);
    EXPECT_EQ(Dialog::ActiveModal(), nullptr);
}

// A main window made of a dialog, with a menu and no OK button (as a
// dialog-based program's window is): its OK comes from the menu's command 1
// and from Enter.
class MenuDialog : public Dialog {
  public:
    // The base class needs the finished template before this constructor's body runs, so a lambda
    // builds it and is called on the spot. Without the flag, the edit is the only control.
    explicit MenuDialog(bool withDefaultButton)
        : Dialog([withDefaultButton] {
              DialogTemplate t;
              t.size = Size{160, 60};
              t.controls = {{1001, ControlKind::Edit, "", 0, DialogUnits{5, 5, 100, 12}}};
              if (withDefaultButton)
                  t.controls.push_back(
                      {1002, ControlKind::DefPushButton, "&Go", 0, DialogUnits{5, 25, 50, 14}});
              return t;
          }()) {
        // Bound by id before any control exists. In a dialog made without the button nothing has
        // id 1002, so the handler does not run and goes stays 0.
        BindNotify(1002, nc::kClicked, [this](Notification&) { ++goes; });
    }
    int oks = 0, goes = 0;
    bool OnInitDialog() override {
        Menu menu;
        // The menu item carries the id of an OK button, which is how choosing it ends up in OnOK
        // without such a button in the template.
        menu.popups = {MenuItem::Popup("&File", {MenuItem::Command(kIdOk, "E&xit")})};
        SetDialogMenu(*this, menu);
        GotoDlgCtrl(1001);
        return false;
    }
    void OnOK() override {
        // Counted before the base class ends the dialog, so the test can tell a real OK from an
        // end it brought about itself.
        ++oks;
        Dialog::OnOK();
    }
};

TEST(DialogModal, OkComesFromTheMenusCommandOneAndFromEnterWithoutADefaultButton) {
    testing::TestApp();
    struct Case {
        bool defaultButton;
        bool byMenu;
        int oks, goes;
    };
    // Columns are default button, by menu, expected OKs, expected presses of Go. The menu gives an
    // OK in both dialogs. Enter gives one only without a default button; with one, the button
    // takes the key, so the last row has 0 and 1.
    for (const Case& c : {Case{false, true, 1, 0}, Case{false, false, 1, 0},
                          Case{true, true, 1, 0}, Case{true, false, 0, 1}}) {
        MenuDialog dlg(c.defaultButton);
        // The dialog is held by reference, which is enough because DoModal below runs the closure
        // while the dialog is still alive in the same round.
        Application::PostClosure([&dlg, c] {
            ASSERT_EQ(Dialog::ActiveModal(), &dlg);
            ActivateTopLevel(dlg);
            if (c.byMenu) {
                EXPECT_TRUE(ChooseDialogMenuCommand(dlg, kIdOk));
            } else {
                // Puts the focus in the edit, so Enter arrives at a control that is not a button
                // and the dialog has to find out what the key means.
                SimulateClick(*dlg.GetDlgItem(1001));
                SimulateKey(*dlg.GetDlgItem(1001), vk::kReturn);
            }
            // In the last case Enter only presses Go, which does not end the dialog. Without this
            // line DoModal would wait forever; kIdCancel then marks the end as the test's own.
            if (dlg.IsModal() && dlg.oks == 0) dlg.EndDialog(kIdCancel);
        });
        EXPECT_EQ(dlg.DoModal(), c.oks ? kIdOk : kIdCancel) << c.defaultButton << c.byMenu;
        EXPECT_EQ(dlg.oks, c.oks) << c.defaultButton << c.byMenu;
        EXPECT_EQ(dlg.goes, c.goes) << c.defaultButton << c.byMenu;
    }
}

TEST(DialogLayout, LabelsBesideFieldsGroupsAroundMembersButtonsBottomRight) {
    testing::TestApp();
    // Neither the dialog nor its controls get a size or position, so the dialog arranges them
    // itself. The checks compare edges with each other and not with fixed pixels, so they do not
    // hang on one font.
    DialogTemplate t;
    t.caption = "Add Firewall Item";
    t.controls = {
        {1010, ControlKind::Static, "&Address:"},
        {1011, ControlKind::Edit, ""},
        {1012, ControlKind::Static, "&Mask:"},
        {1013, ControlKind::Edit, ""},
        {1020, ControlKind::GroupBox, "Options"},
        {1021, ControlKind::CheckBox, "&Retain address", 0, std::nullopt, 1020},
        {1022, ControlKind::CheckBox, "Create &another entry", 0, std::nullopt, 1020},
        {kIdOk, ControlKind::DefPushButton, "OK"},
        {kIdCancel, ControlKind::PushButton, "Cancel"},
    };
    Dialog dlg(t);
    ASSERT_TRUE(dlg.Create(nullptr, false));
    dlg.ShowWindow(ShowCommand::Show);
    // Lets the events that showing the window queued up be handled before any rectangle is
    // measured.
    Application::ProcessPendingEvents();
    // Maps each rectangle into the dialog's coordinates, so that controls can be compared in one
    // system whatever their parent window is.
    auto rect = [&](int id) {
        Window* w = dlg.GetDlgItem(id);
        return w->MapRectTo(dlg, w->GetClientRect());
    };
    Rect client = dlg.GetClientRect();
    // Each label's field has the next id: 1010 goes with 1011, and 1012 with 1013.
    for (int id : {1010, 1012}) {
        Rect label = rect(id), field = rect(id + 1);
        // With whole pixels, less than left + 1 means at most left: the label may touch its field
        // but not overlap it.
        EXPECT_LT(label.right, field.left + 1) << id;
        EXPECT_LT(label.top, field.bottom) << id;  // same row
        EXPECT_GT(label.bottom, field.top) << id;
    }
    EXPECT_LT(rect(1011).bottom, rect(1013).top + 1);  // template order kept
    Rect box = rect(1020);
    for (int id : {1021, 1022}) {
        Rect member = rect(id);
        EXPECT_GE(member.left, box.left) << id;
        EXPECT_LE(member.right, box.right) << id;
        // Strict at the top, unlike the other three sides, as the box's title takes up room there.
        EXPECT_GT(member.top, box.top) << id;
        EXPECT_LE(member.bottom, box.bottom) << id;
    }
    if (std::getenv("VELTRANE_KEEP_PNG"))
        dlg.RenderToPng(::testing::TempDir() + "veltrane_ui_layout.png");
    Rect ok = rect(kIdOk), cancel = rect(kIdCancel);
    EXPECT_LT(ok.right, cancel.left + 1);
    EXPECT_GE(ok.top, box.bottom);
    // Allows a margin of less than 20 pixels: in a client area 300 wide, the button's right edge
    // has to lie beyond 280.
    EXPECT_GT(cancel.right, client.right - 20);
    EXPECT_GT(cancel.bottom, client.bottom - 20);
}

// A page that counts its initialisations and may refuse to be left.
class CountingPage : public PropertyPage {
  public:
    explicit CountingPage(int id) : PropertyPage(MakeTemplate(id)) {}
    int inits = 0;
    int activations = 0;
    // Returned from OnKillActive. While it is false, a switch to another page fails and this page
    // stays active.
    bool mayLeave = true;
    bool OnInitDialog() override {
        ++inits;
        return true;
    }
    bool OnSetActive() override {
        ++activations;
        return true;
    }
    bool OnKillActive() override { return mayLeave; }

  private:
    // Static, because it runs to build the base class's argument, before the object itself exists.
    // The edit gets the page's id plus one, so page 300 has field 301.
    static DialogTemplate MakeTemplate(int id) {
        DialogTemplate t;
        t.id = id;
        t.size = Size{120, 60};
        t.controls = {{id + 1, ControlKind::Edit, "", 0, DialogUnits{5, 5, 60, 12}}};
        return t;
    }
};

TEST(PropertySheet, ShowsOnePageAtATimeAndMakesEachPageOnFirstUse) {
    testing::TestApp();
    Window host;
    ASSERT_TRUE(host.CreateEx(nullptr, {0, 0, 400, 300}, 0, "host"));
    // The sheet is given pointers to the pages. Declared ahead of it, they are destroyed after it,
    // and the host after them all.
    CountingPage a(300), b(310), c(320);
    PropertySheet sheet("Admin");
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    sheet.AddPage(&c);
    sheet.SetWizardMode();
    ASSERT_TRUE(sheet.Create(&host, {0, 0, 400, 300}, 0));
    sheet.SetWizardButtons(psw::kDisabledFinish);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_TRUE(a.Exists());
    EXPECT_FALSE(b.Exists());
    EXPECT_FALSE(c.Exists());

    // Jumps over the middle page, which must stay unmade: being added to the sheet is not enough
    // to create a page's window.
    EXPECT_TRUE(sheet.SetActivePage(2));
    EXPECT_TRUE(c.Exists());
    EXPECT_FALSE(b.Exists());
    EXPECT_TRUE(sheet.SetActivePage(0));
    EXPECT_TRUE(sheet.SetActivePage(2));
    // Page c was entered twice, but only the first visit made it. Initialisation therefore runs
    // once, while activation counts each visit.
    EXPECT_EQ(c.inits, 1);
    EXPECT_EQ(c.activations, 2);
    // A child cannot be visible inside a hidden parent, so the check accepts a hidden host and
    // demands a visible page only otherwise.
    EXPECT_TRUE(c.IsWindowVisible() || !host.IsWindowVisible());

    c.mayLeave = false;
    // The refusal comes from the page being left, not from the one asked for, and the active index
    // stays at 2.
    EXPECT_FALSE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    EXPECT_EQ(sheet.GetPage(1), &b);
    EXPECT_EQ(sheet.GetPage(3), nullptr);
    EXPECT_FALSE(sheet.SetActivePage(7));
    // Pages reach each other's controls through the sheet.
    sheet.GetPage(0)->SetDlgItemText(301, "from page 2");
    // Page a was made at the start and is kept while hidden, so its field 301 takes text although
    // page c is the active one.
    EXPECT_EQ(a.GetDlgItemText(301), "from page 2");
}

}  // namespace
}  // namespace veltrane::ui

namespace veltrane::ui {
namespace {

TEST(DialogNotifications, KillFocusComesOncePerRealLossNotForBorrowedFocus) {
    testing::TestApp();
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(nullptr, false));
    // fillInInit is off and the combo box starts empty; this gives the drop-down list a row to
    // show.
    dlg.GetDlgItemAs<ComboBox>(1005)->AddString("Limited");
    // A second top-level window, needed to take the activation away from the dialog for real.
    Window other;
    ASSERT_TRUE(other.CreateEx(nullptr, {300, 300, 400, 400}, 0, "other"));
    SimulateClick(*dlg.GetDlgItem(1001));
    dlg.log.clear();

    // Another window takes over: the field loses the focus once, however
    // often the other window is activated, and gets it back once.
    ActivateTopLevel(other);
    ActivateTopLevel(other);
    ActivateTopLevel(dlg);
    ActivateTopLevel(dlg);
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"1001:killfocus", "1001:setfocus"}));

    // A drop-down list only borrows the focus for its list: no loss reported.
    dlg.log.clear();
    SimulateClick(*dlg.GetDlgItem(1005));             // opens the list
    SimulateKey(*dlg.GetDlgItem(1005), vk::kEscape);  // closes it
    // The single killfocus belongs to the move from 1001 to the combo box. Opening and closing the
    // list adds none for 1005, and Escape picks nothing, so there is no selchange either.
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"1001:killfocus", "1005:setfocus"}));
    EXPECT_TRUE(dlg.IsWindowVisible());  // Escape closed the list, not the dialog
}

TEST(DialogNotifications, TreeReportsTheUsersExpandingButNotTheProgramsOwn) {
    testing::TestApp();
    DialogTemplate t;
    t.size = Size{120, 100};
    t.controls = {{1002, ControlKind::TreeView, "", cs::kHasButtons, DialogUnits{0, 0, 120, 100}}};
    // Keeps only the items of expanding notifications, so focus or selection reports from the same
    // tree cannot disturb the comparison.
    struct Host : Dialog {
        using Dialog::Dialog;
        std::vector<std::intptr_t> expanding;
        void OnNotify(Notification& n) override {
            if (n.code == nc::kItemExpanding) expanding.push_back(n.item);
        }
    } dlg(t);
    ASSERT_TRUE(dlg.Create(nullptr, false));
    auto* tree = dlg.GetDlgItemAs<TreeView>(1002);
    TreeItem shown = tree->InsertItem("Server");
    tree->InsertItem("General", shown);
    // An expansion by the program of an item that does have a child, so a report would be possible
    // if the source of the change were not taken into account.
    tree->Expand(shown, true);
    TreeItem lazy = tree->InsertItem("Security");
    tree->SetItemHasChildren(lazy, true);  // its pages come when it opens
    tree->SelectItem(lazy);
    EXPECT_TRUE(dlg.expanding.empty());
    SimulateClick(*tree, {-1, -1});
    // The click may have moved the selection. The key acts on the selected item, so the selection
    // is put back first.
    tree->SelectItem(lazy);
    SimulateKey(*tree, vk::kRight);
    EXPECT_EQ(dlg.expanding, (std::vector<std::intptr_t>{lazy}));
    // The item opens on the strength of SetItemHasChildren alone; nothing was ever inserted
    // beneath it.
    EXPECT_TRUE(tree->IsExpanded(lazy));
}

}  // namespace
}  // namespace veltrane::ui

namespace veltrane::ui {
namespace {

// The end comes before the modal loop has started waiting, and DoModal must still notice it.
// kIdAbort differs from what OK or Escape would give, so the result can only stem from this
// EndDialog call.
TEST(DialogModal, EndingInOnInitDialogReturnsAtOnce) {
    testing::TestApp();
    struct Quick : Dialog {
        Quick() : Dialog(Sample()) {}
        bool OnInitDialog() override {
            EndDialog(kIdAbort);
            return true;
        }
    } dlg;
    EXPECT_EQ(dlg.DoModal(), kIdAbort);
    EXPECT_FALSE(dlg.Exists());
}

}  // namespace
}  // namespace veltrane::ui

namespace veltrane::ui {
namespace {

TEST(DialogTemplate, EditStylesBehaveAsTheirNamesSay) {
    testing::TestApp();
    DialogTemplate t;
    t.size = Size{160, 100};
    t.controls = {
        {1001, ControlKind::Edit, "", cs::kPassword, DialogUnits{5, 5, 100, 12}},
        {1002, ControlKind::Edit, "fixed", cs::kReadOnly, DialogUnits{5, 20, 100, 12}},
        {1006, ControlKind::Edit, "", cs::kMultiLine | cs::kReadOnly | cs::kVScroll,
         DialogUnits{5, 35, 150, 40}},
    };
    Dialog dlg(t);
    ASSERT_TRUE(dlg.Create(nullptr, false));
    SimulateClick(*dlg.GetDlgItem(1001));
    // The text is sent to the dialog and lands in the field with the focus, which is why a click
    // comes before each typing.
    SimulateText(dlg, "s3cret");
    EXPECT_EQ(dlg.GetDlgItemText(1001), "s3cret");  // shown masked, read in the clear
    SimulateClick(*dlg.GetDlgItem(1002));
    SimulateText(dlg, "x");
    EXPECT_EQ(dlg.GetDlgItemText(1002), "fixed");
    const std::string info = "Internal program build: 3454\r\nBase directory: /srv/mail";
    // Read-only stops the user's typing, not the program: this field has the style too and still
    // takes the text. The carriage return and line feed come back unchanged.
    dlg.SetDlgItemText(1006, info);
    EXPECT_EQ(dlg.GetDlgItemText(1006), info);
    EXPECT_EQ(dlg.GetDlgItemAs<Edit>(1006)->GetLineCount(), 2);
}

// A program that shrinks its fixed-size dialog while it starts gets the new
// size; one dialog object shown twice is answered twice by a modal chain.
TEST(DialogTest, ShrinkingAFixedDialogAndShowingItAgain) {
    testing::TestApp();
    class Shrinking : public Dialog {
      public:
        Shrinking() : Dialog(Sample()) {}
        Size seen;
        bool OnInitDialog() override {
            Rect r = GetWindowRect();
            // Each run starts from a window freshly made from the template, so 30 pixels come off
            // once per showing and do not add up.
            SetFixedDialogSize(*this, {r.Width(), r.Height() - 30});
            seen = {GetWindowRect().Width(), GetWindowRect().Height()};
            return true;
        }
    } dlg;
    Size full;
    int shows = 0;
    // Has to exist before the first DoModal, which would otherwise find nobody to end it. The
    // steps are used in order, one for each modal run.
    ModalChain chain({[&](Dialog& d) {
                          full = {d.GetClientRect().Width(), d.GetClientRect().Height()};
                          d.EndDialog(kIdOk);
                      },
                      [&](Dialog& d) { d.EndDialog(kIdCancel); }});
    // Each comparison adds 1 when it holds, so 2 means that both runs returned their own result,
    // in this order.
    shows += dlg.DoModal() == kIdOk;
    shows += dlg.DoModal() == kIdCancel;
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(chain.Answered(), 2);
    // The default font fits because Sample() sets none of its own.
    int templateHeight = DialogUnitsToPixels(DialogUnits{0, 0, 200, 120}, FontDescription{}).Height();
    EXPECT_EQ(full.cy, templateHeight - 30);
    // This value is from the second run. It equals the template's height less 30, not less 60,
    // which shows that the first shrinking did not stick to the dialog object.
    EXPECT_EQ(dlg.seen.cy, templateHeight - 30);
}

}  // namespace
}  // namespace veltrane::ui
