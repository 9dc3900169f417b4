// What pages and dialogs rely on of the standard controls beyond filling and
// reading them: byte-exact text, the change notice and modified flag, edit
// styles set at run time, two- and three-state boxes, list label editing,
// header clicks and the focused row, trees that refuse to expand, the wait
// cursor, text measured outside painting, and the test helpers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/recording_canvas.h"
#include "platform/ui/test_helpers.h"
#include "platform/ui/wait_cursor.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

DialogTemplate Form() {
    DialogTemplate t;
    t.size = Size{240, 200};
    t.controls = {
        {1001, ControlKind::Edit, "", 0, DialogUnits{5, 5, 120, 12}},
        {1002, ControlKind::Edit, "", cs::kMultiLine | cs::kWantReturn,
         DialogUnits{5, 20, 120, 30}},
        {1003, ControlKind::CheckBox, "&Mixed", cs::kLeftText, DialogUnits{130, 5, 60, 10}},
        {1004, ControlKind::ListView, "", cs::kEditLabels | cs::kSingleSel,
         DialogUnits{5, 55, 230, 60}},
        {1005, ControlKind::TreeView, "", cs::kHasButtons, DialogUnits{5, 120, 230, 60}},
        {1006, ControlKind::PushButton, "Move &Up", 0, DialogUnits{130, 20, 50, 14}},
    };
    return t;
}

class Host : public Dialog {
  public:
    Host() : Dialog(Form()) {}
    std::vector<std::string> log;
    bool refuseExpanding = false;
    void OnNotify(Notification& n) override {
        if (n.code == nc::kSetFocus || n.code == nc::kKillFocus) return;
        std::string entry = std::to_string(n.id) + ":" + std::to_string(n.code);
        if (n.code == nc::kColumnClick) entry += ":" + std::to_string(n.column);
        if (n.code == nc::kEndLabelEdit) {
            // The item still holds its old label while the parent decides.
            entry += ":" + GetDlgItemAs<ListView>(n.id)->GetItemText(static_cast<int>(n.item), 0) +
                     ">" + *n.text;
            n.handled = *n.text != "bad";  // accepted unless "bad"
        }
        if (n.code == nc::kItemExpanding) n.handled = refuseExpanding;
        log.push_back(entry);
    }
};

// A dialog with the controls above, shown and active.
class Controls : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::TestApp();
        ASSERT_TRUE(dlg.Create(nullptr, false));
        ActivateTopLevel(dlg);
    }
    Host dlg;
};

TEST_F(Controls, TextAFilesBytesComeBackUnchangedAndAChangedTextAsTyped) {
    struct Case {
        int id;
        std::string filled, typed, expected;
    };
    const Case cases[] = {
        {1001, "M\xfcller", "", "M\xfcller"},                              // Latin-1, untouched
        {1001, "M\xc3\xbcller", "", "M\xc3\xbcller"},                      // UTF-8, untouched
        {1001, "M\xfcller", "s", "M\xfcllers"},                            // Latin-1, still fits
        {1001, "M\xfcller", "\xe2\x82\xac", "M\xc3\xbcller\xe2\x82\xac"},  // no longer fits: UTF-8
        {1002, "a\xe9\r\nb\r\n", "", "a\xe9\r\nb\r\n"},                    // multi-line, untouched
        {1002, "a\r\nb", "c", "a\r\nbc"},  // line ends kept as CR LF
    };
    for (const Case& c : cases) {
        auto* edit = dlg.GetDlgItemAs<Edit>(c.id);
        dlg.SetDlgItemText(c.id, c.filled);
        EXPECT_FALSE(edit->GetModify());
        if (!c.typed.empty()) {
            SimulateClick(*edit);
            edit->SetSel(-1, -1);
            SimulateKey(*edit, vk::kEnd);
            SimulateKey(*edit, vk::kNext);  // the end of a multi-line text too
            SimulateText(*edit, c.typed);
            EXPECT_TRUE(edit->GetModify()) << c.id;
        }
        EXPECT_EQ(dlg.GetDlgItemText(c.id), c.expected) << c.id << " " << c.filled;
    }
    // Every keystroke is a change notice; filling is none.
    dlg.log.clear();
    dlg.SetDlgItemText(1001, "x");
    SimulateClick(*dlg.GetDlgItem(1001));
    SimulateText(dlg, "ab");
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"1001:768", "1001:768"}));
    dlg.GetDlgItemAs<Edit>(1001)->SetModify(false);
    EXPECT_FALSE(dlg.GetDlgItemAs<Edit>(1001)->GetModify());
}

TEST_F(Controls, AMultiLineEditsLimitHoldsForTypingAndPastingAlike) {
    // A line break counts two, as the CR LF the program reads back.
    struct Case {
        int limit;
        std::string filled;
        int selectFrom;  // -1: the caret at the end
        std::string typed, pasted, expected;
    };
    const std::string ten = "0123456789";
    const Case cases[] = {
        {12, ten, -1, "abc", "", ten + "ab"},             // typing stops at the limit
        {12, ten, -1, "", "abc", ten + "ab"},             // a paste keeps what fits
        {12, ten, -1, "", "x\r\ny", ten + "x"},          // the break would not fit
        {13, ten, -1, "", "x\r\ny", ten + "x\r\n"},      // now it does
        {12, ten, 8, "abcde", "", "01234567abcd"},       // a selection is replaced
        {12, ten, 8, "", "abcde", "01234567abcd"},        // and leaves its room
        {0, ten, -1, "abc", "def", ten + "abcdef"},       // no limit
        {5, ten, -1, "a", "b", ten},                      // the program's text is not cut
    };
    auto* edit = dlg.GetDlgItemAs<Edit>(1002);
    for (const Case& c : cases) {
        edit->SetLimitText(c.limit);
        EXPECT_EQ(edit->GetLimitText(), c.limit);
        dlg.SetDlgItemText(1002, c.filled);
        SimulateClick(*edit);
        edit->SetSel(c.selectFrom, -1);
        if (!c.typed.empty()) SimulateText(*edit, c.typed);
        if (!c.pasted.empty()) {
            ASSERT_TRUE(SetClipboardText(c.pasted));
            SimulateKey(*edit, 'V', mk::kControl);
        }
        EXPECT_EQ(dlg.GetDlgItemText(1002), c.expected) << c.limit << " " << c.typed << c.pasted;
    }
    // Enter is refused when the line break does not fit.
    edit->SetLimitText(11);
    dlg.SetDlgItemText(1002, ten);
    edit->SetSel(-1, -1);
    SimulateKey(*edit, vk::kReturn);
    EXPECT_EQ(dlg.GetDlgItemText(1002), ten);
    edit->SetLimitText(12);
    SimulateKey(*edit, vk::kReturn);
    EXPECT_EQ(dlg.GetDlgItemText(1002), ten + "\r\n");
}

TEST_F(Controls, StylesChangeAtRunTime) {
    auto* box = dlg.GetDlgItemAs<Button>(1003);
    EXPECT_FALSE(box->IsThreeState());
    box->SetThreeState(true);
    for (int expected : {1, 2, 0}) {
        box->Click();
        EXPECT_EQ(box->GetCheck(), expected);
    }
    box->SetCheck(2);
    box->SetThreeState(false);  // an indeterminate box becomes unchecked
    EXPECT_EQ(box->GetCheck(), 0);
    box->Click();
    box->Click();
    EXPECT_EQ(box->GetCheck(), 0);

    // A password field shows its text again without losing it.
    auto* edit = dlg.GetDlgItemAs<Edit>(1001);
    dlg.SetDlgItemText(1001, "secret");
    EXPECT_EQ(edit->GetPasswordChar(), 0);
    edit->SetPasswordChar('*');
    EXPECT_EQ(edit->GetPasswordChar(), '*');
    edit->SetAlignment(dt::kRight);
    edit->SetPasswordChar(0);
    EXPECT_EQ(edit->GetPasswordChar(), 0);
    EXPECT_EQ(edit->GetWindowText(), "secret");
    dlg.GetDlgItemAs<Button>(1006)->SetStockImage(StockImage::ArrowUp);
    if (const char* dir = std::getenv("VELTRANE_FORM_PNG_DIR"))
        dlg.RenderToPng(std::string(dir) + "/controls.png");

    // Text measured outside painting grows with the text.
    Size one = edit->GetTextExtent("W");
    Size three = edit->GetTextExtent("WWW");
    EXPECT_GT(one.cx, 0);
    EXPECT_EQ(three.cx, 3 * one.cx);
    EXPECT_EQ(three.cy, one.cy);
}

TEST_F(Controls, ListViewLabelEditingHeaderClicksAndTheFocusedRow) {
    auto* list = dlg.GetDlgItemAs<ListView>(1004);
    list->InsertColumn(0, "Rule", 120);
    list->InsertColumn(1, "Action", 120);
    for (const char* rule : {"first", "second", "third"}) list->InsertItem(-1, rule);
    dlg.log.clear();

    struct Case {
        std::string typed, kept;
    };
    for (const Case& c : {Case{"renamed", "renamed"}, Case{"bad", "renamed"}}) {
        ASSERT_TRUE(list->EditLabel(1));
        Application::ProcessPendingEvents();
        SimulateKey(*list, 'A', mk::kControl);
        SimulateText(*list, c.typed);
        SimulateKey(*list, vk::kReturn);
        EXPECT_EQ(list->GetItemText(1, 0), c.kept) << c.typed;
    }
    EXPECT_EQ(dlg.log,
              (std::vector<std::string>{"1004:-106:second>renamed", "1004:-106:renamed>bad"}));

    dlg.log.clear();
    SimulateClick(*list, {150, 5});  // the second heading
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"1004:-108:1"}));

    list->SetFocusedItem(2);
    EXPECT_EQ(list->GetFocusedItem(), 2);
    EXPECT_TRUE(list->GetSelectedItems().empty());  // the focus rectangle selects nothing

    // The first row in view follows the scrolling.
    for (int i = 0; i < 60; ++i) list->InsertItem(-1, "row " + std::to_string(i));
    Application::ProcessPendingEvents();
    EXPECT_EQ(list->GetTopIndex(), 0);
    list->SetTopIndex(20);
    Application::ProcessPendingEvents();
    EXPECT_EQ(list->GetTopIndex(), 20);
}

TEST_F(Controls, TreeViewParentMayRefuseExpandingAndItemsAreChosenAtAnyDepth) {
    auto* tree = dlg.GetDlgItemAs<TreeView>(1005);
    TreeItem server = tree->InsertItem("Server");
    TreeItem tcp = tree->InsertItem("TCP", server);
    TreeItem ports = tree->InsertItem("Ports", tcp);
    dlg.log.clear();

    dlg.refuseExpanding = true;
    EXPECT_FALSE(SimulateExpand(*tree, server));
    EXPECT_FALSE(tree->IsExpanded(server));
    EXPECT_TRUE(tree->GetItemRect(tcp, false).IsEmpty());  // not shown
    dlg.refuseExpanding = false;
    EXPECT_TRUE(SimulateChooseTreeItem(*tree, ports));
    EXPECT_TRUE(tree->IsExpanded(tcp));
    Rect row = tree->GetItemRect(ports, false), text = tree->GetItemRect(ports, true);
    EXPECT_FALSE(text.IsEmpty());
    EXPECT_LE(row.left, text.left);
    EXPECT_GE(row.right, text.right);
    EXPECT_EQ(tree->HitTest({text.left + 2, (text.top + text.bottom) / 2}), ports);
    ASSERT_GE(dlg.log.size(), 3u);
    EXPECT_EQ(dlg.log[0], "1005:-405");  // refused
    EXPECT_EQ(dlg.log[1], "1005:-405");  // server, then tcp
    EXPECT_EQ(dlg.log[2], "1005:-405");
}

TEST(WaitCursor, NestsOverTheWholeProgram) {
    testing::TestApp();
    EXPECT_FALSE(IsWaitCursorShown());
    {
        WaitCursor outer;
        {
            WaitCursor inner;
            EXPECT_TRUE(IsWaitCursorShown());
        }
        EXPECT_TRUE(IsWaitCursorShown());
    }
    EXPECT_FALSE(IsWaitCursorShown());
}

TEST(TestHelpers, DragWheelRightClickAndAChainOfModalDialogs) {
    testing::TestApp();
    class Canvas : public Window {
      public:
        std::vector<std::string> events;
        void OnMouseDown(MouseButton b, Point p, unsigned) override {
            events.push_back((b == MouseButton::Right ? "rdown " : "down ") + Where(p));
            if (b == MouseButton::Left) SetCapture();
        }
        void OnMouseUp(MouseButton, Point p, unsigned) override {
            events.push_back("up " + Where(p));
            ReleaseCapture();
        }
        void OnMouseWheel(int delta, Point, unsigned) override {
            events.push_back("wheel " + std::to_string(delta));
        }
        std::string Where(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
    } canvas;
    ASSERT_TRUE(canvas.CreateEx(nullptr, {10, 10, 210, 110}, 0, "canvas"));
    canvas.ShowWindow(ShowCommand::Show);
    SimulateDrag(canvas, {10, 10}, {50, 30});
    SimulateWheel(canvas, -120);
    SimulateRightClick(canvas, {5, 6});
    EXPECT_EQ(canvas.events, (std::vector<std::string>{"down 10,10", "up 50,30", "wheel -120",
                                                       "rdown 5,6", "up 5,6"}));
    EXPECT_FALSE(canvas.HasCapture());

    // A dialog whose OK opens a second one: both answered in turn.
    DialogTemplate t;
    t.size = Size{100, 40};
    t.controls = {{1001, ControlKind::Edit, "", 0, DialogUnits{5, 5, 60, 12}}};
    int inner = -1;
    std::string typed;
    ModalChain chain({[&](Dialog& first) {
                          Dialog second(t);
                          inner = second.DoModal(&first);
                          first.EndDialog(kIdOk);
                      },
                      [&](Dialog& second) {
                          second.SetDlgItemText(1001, "answered");
                          typed = second.GetDlgItemText(1001);
                          second.EndDialog(kIdYes);
                      }});
    Dialog first(t);
    EXPECT_EQ(first.DoModal(), kIdOk);
    EXPECT_EQ(inner, kIdYes);
    EXPECT_EQ(typed, "answered");
    EXPECT_EQ(chain.Answered(), 2);

    // A loop that shows one dialog after another, each made at the same
    // address: every showing is answered.
    std::vector<std::string> names;
    ModalChain loop({[](Dialog& d) { d.EndDialog(kIdOk); }, [](Dialog& d) { d.EndDialog(kIdOk); },
                     [](Dialog& d) { d.EndDialog(kIdCancel); }});
    for (;;) {
        Dialog again(t);
        if (again.DoModal() != kIdOk) break;
        names.push_back("ok");
    }
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(loop.Answered(), 3);

    int ticks = 0;
    Application::PostClosure([&] { ++ticks; });
    EXPECT_TRUE(PumpUntil([&] { return ticks == 1; }, 2000));
    EXPECT_FALSE(PumpUntil([] { return false; }, 20));
}

// A dialog that takes longer to start than the chain waits between looks (a
// busy machine) is answered only once it is the active window: keys typed
// into it at once reach it, not the control of its owner that had the focus.
TEST(TestHelpers, AModalChainTypesIntoASlowDialogNotItsOwner) {
    testing::TestApp();
    DialogTemplate t;
    t.size = Size{100, 40};
    t.controls = {{1001, ControlKind::Edit, "", 0, DialogUnits{5, 5, 60, 12}}};
    Dialog owner(t);
    ASSERT_TRUE(owner.Create(nullptr, false));
    ActivateTopLevel(owner);
    owner.GotoDlgCtrl(1001);
    ASSERT_TRUE(owner.GetDlgItem(1001)->HasFocus());

    class Slow : public Dialog {
      public:
        using Dialog::Dialog;
        bool OnInitDialog() override {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return true;
        }
    } slow(t);
    std::string typed;
    ModalChain chain({[&](Dialog& d) {
        d.GotoDlgCtrl(1001);
        SimulateText(*d.GetDlgItem(1001), "typed");
        typed = d.GetDlgItemText(1001);
        d.EndDialog(kIdOk);
    }});
    EXPECT_EQ(slow.DoModal(&owner), kIdOk);
    EXPECT_EQ(typed, "typed");
    EXPECT_EQ(owner.GetDlgItemText(1001), "");
    owner.DestroyWindow();
}

TEST(RecordingCanvasMetrics, MeasureTextAsTheWindowPainterDoes) {
    testing::TestApp();
    RecordingCanvas canvas(100, 40);
    canvas.UseFontMetrics();
    FontDescription font;
    canvas.SelectFont(font);
    Window probe;
    ASSERT_TRUE(probe.CreateEx(nullptr, {0, 0, 50, 20}, 0, "probe"));
    probe.SetFont(font);
    EXPECT_EQ(canvas.GetTextExtent("Veltrane"), probe.GetTextExtent("Veltrane"));
    EXPECT_EQ(canvas.GetTextMetrics().height, probe.GetTextExtent("x").cy);
}

}  // namespace
}  // namespace veltrane::ui
