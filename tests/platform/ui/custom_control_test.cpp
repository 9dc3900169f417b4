// A program's own control in a template's custom placeholder, as the grid
// uses it: painting, mouse, keys, scroll bars, notifications of its own,
// tooltips asked of the owner; and the list and tree controls' notices.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input_simulation.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

// Checks how a program's own window behaves once it replaces a dialog template's custom
// placeholder, and how the stock list and tree controls report to their dialog. The fake grid
// writes each size, mouse, key, character and scroll call into one ordered list of strings, and
// the page writes the grid's own notifications into another, so a test compares whole sequences.
// Creating the page must come first, because its initialisation attaches the grid and turns
// tooltips on. Input is simulated, and painting is driven by rendering the page to a PNG that is
// then deleted.
class FakeGrid : public Window {
  public:
    std::vector<std::string> events;
    Rect paintedClip;
    int paints = 0;
    // Returned by WantsAllKeys. While true, Tab reaches the grid as a key; when a test sets it to
    // false, Tab moves the focus out instead.
    bool wantAll = true;

    void OnPaint(DeviceContext& dc) override {
        ++paints;
        // Keeps the clip box so a test can check that a full paint covers exactly the client area,
        // without the placeholder's border.
        paintedClip = dc.GetClipBox();
        dc.FillSolidRect(GetClientRect(), Rgb(255, 255, 224));
    }
    void OnSize(int cx, int cy) override {
        events.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy));
    }
    void OnMouseDown(MouseButton, Point p, unsigned) override {
        events.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y));
        Notification n;
        n.code = -101;  // the grid's own "focus enters a cell"
        n.row = 1;
        n.column = 2;
        // The grid fills in only code, row and column. The page still sees id 1000, so the
        // sender's id is added on the way to the parent.
        SendNotify(n);
    }
    bool OnKeyDown(int vkey, unsigned) override {
        events.push_back("key " + std::to_string(vkey));
        // Reporting the key as handled does not hold back its character: 'A' still arrives as "key
        // 65" followed by "char a".
        return true;
    }
    void OnChar(const std::string& text, unsigned) override { events.push_back("char " + text); }
    void OnScroll(ScrollBar, ScrollCode code, int pos) override {
        events.push_back("scroll " + std::to_string(static_cast<int>(code)) + " " +
                         std::to_string(pos));
    }
    bool WantsAllKeys() const override { return wantAll; }
};

DialogTemplate PageTemplate() {
    DialogTemplate t;
    t.id = 157;
    t.size = Size{220, 140};
    // Each entry gives id, kind, text, style and a position in dialog units. The tests look the
    // controls up by these ids, and the grid takes the place of 1000.
    t.controls = {
        {1000, ControlKind::Custom, "CVersaGridCtrl", cs::kBorder, DialogUnits{7, 7, 200, 80}},
        {1001, ControlKind::Static, "Port:", 0, DialogUnits{7, 95, 30, 8}},
        {1002, ControlKind::Edit, "", cs::kNumber, DialogUnits{40, 93, 40, 12}},
        {1059, ControlKind::PushButton, "&Add", 0, DialogUnits{7, 115, 50, 14}},
    };
    return t;
}

class Page : public Dialog {
  public:
    Page() : Dialog(PageTemplate()) {}
    FakeGrid grid;
    std::vector<std::string> notes;
    // Runs during Create, so a test finds the grid in place of control 1000 as soon as Create
    // returns.
    bool OnInitDialog() override {
        SubclassDlgItem(1000, grid);
        EnableToolTips(true);
        return true;
    }
    // Answers tooltip requests by writing into the text the notification points to. An id without
    // an answer, such as the button 1059, leaves that text alone and so shows no tip.
    void OnNotify(Notification& n) override {
        if (n.code == nc::kNeedText) {
            if (n.id == 1002) *n.text = "(range=1-65535  default=25)";
            // A custom control's tip may depend on the part under the pointer.
            if (n.id == 1000) *n.text = std::to_string(n.at.x) + "," + std::to_string(n.at.y);
            return;
        }
        // Only codes of -100 and below are noted, which takes in the grid's -101 and leaves out
        // notices such as -2. Noted ones still go on to the base class.
        if (n.code < -99)
            notes.push_back(std::to_string(n.id) + " " + std::to_string(n.code) + " " +
                            std::to_string(n.row) + "," + std::to_string(n.column));
        Dialog::OnNotify(n);
    }
};

TEST(CustomControl, TakesOverItsPlaceholderAndGetsPaintMouseAndKeys) {
    testing::TestApp();
    Page page;
    ASSERT_TRUE(page.Create(nullptr, false));
    ASSERT_EQ(page.GetDlgItem(1000), &page.grid);
    EXPECT_EQ(page.grid.GetDlgCtrlID(), 1000);
    EXPECT_EQ(page.grid.GetParent(), &page);
    Rect client = page.grid.GetClientRect();
    // The placeholder's border takes one pixel on each side.
    Rect full = DialogUnitsToPixels(DialogUnits{0, 0, 200, 80}, page.Template().font);
    // The border costs two pixels in each direction, one per side, while the window rectangle
    // keeps the placeholder's full size.
    EXPECT_EQ(client, (Rect{0, 0, full.Width() - 2, full.Height() - 2}));
    EXPECT_EQ(page.grid.GetWindowRect().Width(), full.Width());
    ASSERT_FALSE(page.grid.events.empty());
    // The first event must be the size, and it must already be the client size, so a grid can lay
    // itself out before any paint or input.
    EXPECT_EQ(page.grid.events.front(),
              "size " + std::to_string(client.Width()) + "x" + std::to_string(client.Height()));

    std::string png = ::testing::TempDir() + "veltrane_ui_page.png";
    ASSERT_TRUE(page.RenderToPng(png));
    std::remove(png.c_str());
    EXPECT_GE(page.grid.paints, 1);
    EXPECT_EQ(page.grid.paintedClip, client);

    // Drops the size events so that the comparison below sees only the simulated input.
    page.grid.events.clear();
    SimulateClick(page.grid, {10, 12});
    EXPECT_TRUE(page.grid.HasFocus());
    SimulateKey(page.grid, vk::kDown);
    SimulateKey(page.grid, 'A');
    SimulateKey(page.grid, vk::kDelete);  // a key down, no character
    SimulateKey(page.grid, vk::kTab);  // stays in the grid: it wants every key
    EXPECT_TRUE(page.grid.HasFocus());
    // Down (40) and Delete (46) give a key alone. 'A' (65) and Tab (9) give a key and then a
    // character, which is lower case for the plain letter.
    std::vector<std::string> expected = {"down 10,12", "key 40", "key 65", "char a",
                                         "key 46",     "key 9",  "char \t"};
    EXPECT_EQ(page.grid.events, expected);
    EXPECT_EQ(page.notes, (std::vector<std::string>{"1000 -101 1,2"}));

    // A control that leaves Tab to the dialog loses the focus on Tab.
    page.grid.wantAll = false;
    page.grid.events.clear();
    SimulateKey(page.grid, vk::kTab);
    EXPECT_FALSE(page.grid.HasFocus());
    // The grid must not see the Tab at all: neither a key nor a character is recorded before the
    // focus leaves.
    EXPECT_TRUE(page.grid.events.empty());
}

TEST(CustomControl, ScrollBarsNarrowTheClientAndKeepThePositionTheWindowSets) {
    testing::TestApp();
    Page page;
    ASSERT_TRUE(page.Create(nullptr, false));
    Rect before = page.grid.GetClientRect();
    page.grid.ShowScrollBar(ScrollBar::Vertical, true);
    Rect after = page.grid.GetClientRect();
    EXPECT_LT(after.Width(), before.Width());
    EXPECT_EQ(after.Height(), before.Height());
    page.grid.SetScrollRange(ScrollBar::Vertical, 0, 100, 10);
    page.grid.SetScrollPos(ScrollBar::Vertical, 40);
    EXPECT_EQ(page.grid.GetScrollPos(ScrollBar::Vertical), 40);
    // The furthest position leaves one full page in view: 100 - 10 + 1 = 91 for the range 0 to 100
    // and a page of 10.
    EXPECT_EQ(page.grid.GetScrollLimit(ScrollBar::Vertical), 91);
    // A position past the limit is clamped rather than refused, so 500 becomes 91.
    page.grid.SetScrollPos(ScrollBar::Vertical, 500);
    EXPECT_EQ(page.grid.GetScrollPos(ScrollBar::Vertical), 91);
    page.grid.ShowScrollBar(ScrollBar::Vertical, false);
    EXPECT_EQ(page.grid.GetClientRect(), before);
}

TEST(CustomControl, AScrollBarShownWhileItsWindowIsHiddenNarrowsTheClientAtOnce) {
    // A grid fills its rows before its page is first shown.
    testing::TestApp();
    Page page;
    ASSERT_TRUE(page.Create(nullptr, false));
    page.ShowWindow(ShowCommand::Hide);
    Rect before = page.grid.GetClientRect();
    page.grid.ShowScrollBar(ScrollBar::Vertical, true);
    EXPECT_LT(page.grid.GetClientRect().Width(), before.Width());
    page.ShowWindow(ShowCommand::Show);
    // Showing the page must not undo the narrowing, or rows laid out while it was hidden would no
    // longer fit.
    EXPECT_LT(page.grid.GetClientRect().Width(), before.Width());
}

TEST(CustomControl, TooltipTextComesFromTheOwnerOnlyForControlsItAnswers) {
    testing::TestApp();
    Page page;
    ASSERT_TRUE(page.Create(nullptr, false));
    page.ShowWindow(ShowCommand::Show);
    EXPECT_EQ(SimulateToolTip(*page.GetDlgItem(1002)), "(range=1-65535  default=25)");
    EXPECT_EQ(SimulateToolTip(*page.GetDlgItem(1059)), "");
    // The pointer's place in the client area (the tip is asked at the centre).
    Rect client = page.grid.GetClientRect();
    // The expected text uses whole-number halves of the client size, the point OnNotify receives
    // in n.at.
    EXPECT_EQ(SimulateToolTip(page.grid), std::to_string(client.Width() / 2) + "," +
                                              std::to_string(client.Height() / 2));
    page.EnableToolTips(false);
    // With tooltips off, even a control the page would answer for gives no text.
    EXPECT_EQ(SimulateToolTip(*page.GetDlgItem(1002)), "");
}

TEST(ListAndTreeControls, ReportUserChoicesButNotTheProgramsFilling) {
    testing::TestApp();
    DialogTemplate t;
    t.size = Size{200, 160};
    t.controls = {
        {1001, ControlKind::ListView, "", cs::kNoHeader, DialogUnits{0, 0, 200, 60}},
        {1002, ControlKind::TreeView, "", cs::kHasButtons, DialogUnits{0, 60, 200, 60}},
        {1003, ControlKind::ListBox, "", cs::kSort, DialogUnits{0, 120, 200, 40}},
    };
    struct Host : Dialog {
        using Dialog::Dialog;
        std::vector<std::string> log;
        void OnNotify(Notification& n) override {
            // Focus notices are left out because they come from focus moves, not from a choice.
            // The rest are logged as id:code:item.
            if (n.code == nc::kSetFocus || n.code == nc::kKillFocus) return;
            log.push_back(std::to_string(n.id) + ":" + std::to_string(n.code) + ":" +
                          std::to_string(n.item));
        }
    } dlg(t);
    ASSERT_TRUE(dlg.Create(nullptr, false));
    auto* list = dlg.GetDlgItemAs<ListView>(1001);
    list->InsertColumn(0, "Label", 180);
    list->InsertColumn(1, "Value", 150);
    for (const char* label : {"Local Time", "Up Time", "POP Clients"}) list->InsertItem(-1, label);
    EXPECT_TRUE(list->SetItemText(2, 1, "3/10"));
    // Three rows and two columns exist, so row 3 and column 2 are each one past the end. Both
    // calls must report failure.
    EXPECT_FALSE(list->SetItemText(3, 1, "x"));
    EXPECT_FALSE(list->SetItemText(0, 2, "x"));
    list->SetItemSelected(1, true);
    EXPECT_EQ(list->GetItemText(2, 1), "3/10");
    EXPECT_EQ(list->GetSelectedItems(), (std::vector<int>{1}));

    auto* tree = dlg.GetDlgItemAs<TreeView>(1002);
    // The last argument is the item's own data, read back below as 12 for "TCP Ports". kTreeLast
    // adds after existing siblings, so "General" stays the first child.
    TreeItem server = tree->InsertItem("Server", kTreeRoot, kTreeLast, 100);
    TreeItem general = tree->InsertItem("General", server, kTreeLast, 0);
    TreeItem tcp = tree->InsertItem("TCP Ports", server, kTreeLast, 12);
    tree->Expand(server, true);
    tree->SelectItem(tcp);
    EXPECT_EQ(tree->GetChildItem(server), general);
    EXPECT_EQ(tree->GetNextSiblingItem(general), tcp);
    EXPECT_EQ(tree->GetParentItem(tcp), server);
    EXPECT_EQ(tree->GetItemData(tcp), 12);
    EXPECT_EQ(tree->GetSelectedItem(), tcp);
    EXPECT_TRUE(tree->IsExpanded(server));

    auto* box = dlg.GetDlgItemAs<ListBox>(1003);
    box->AddString("b");
    box->AddString("A");
    // The sorted box holds "A" at 0 and "b" at 1, whatever the order of adding. Selecting 1 here
    // makes the later choice of 0 a real change.
    box->SetCurSel(1);
    EXPECT_EQ(box->GetText(0), "A");
    // Filling, selecting and expanding from code must have stayed silent. The front of the log is
    // read only if the check fails, when it is not empty.
    EXPECT_TRUE(dlg.log.empty()) << dlg.log.front();

    SimulateChoose(*list, 2);
    SimulateChoose(*box, 0);
    // One choice in the list gives two notices for row 2, codes 1 and -2 in that order, while the
    // list box gives a single one.
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"1001:1:2", "1001:-2:2", "1003:1:0"}));
    // Deleting the parent removes its children too, so the count falls from three to zero.
    EXPECT_TRUE(tree->DeleteItem(server));
    EXPECT_EQ(tree->GetCount(), 0);
    EXPECT_EQ(tree->GetItemText(tcp), "");  // a deleted item is no longer known
}

}  // namespace
}  // namespace veltrane::ui

namespace veltrane::ui {
namespace {

// The grid's in-place editor: an edit that ends editing on Enter and Escape
// itself instead of leaving them to the dialog.
class InPlaceEdit : public Edit {
  public:
    std::vector<int> keys;
    // Returning true claims the key, so neither the edit nor the dialog acts on it. False lets
    // every other key take its usual course.
    bool PreTranslateKey(int vkey, const std::string&, unsigned) override {
        if (vkey != vk::kReturn && vkey != vk::kEscape && vkey != vk::kTab) return false;
        keys.push_back(vkey);
        return true;
    }
};

TEST(CustomControl, AProgramsOwnEditSubclassSeesKeysBeforeTheEditAndTheDialog) {
    testing::TestApp();
    Page page;
    ASSERT_TRUE(page.Create(nullptr, false));
    // Declared after the page, so it is destroyed before the grid that is its parent.
    InPlaceEdit edit;
    ASSERT_TRUE(edit.Create(page.grid, {5, 5, 80, 25}, 1, "cell"));
    EXPECT_EQ(edit.GetParent(), &page.grid);
    EXPECT_EQ(edit.GetWindowText(), "cell");
    SimulateClick(edit);
    SimulateText(edit, "s");
    SimulateKey(edit, vk::kTab);
    SimulateKey(edit, vk::kReturn);
    SimulateKey(edit, vk::kEscape);
    EXPECT_TRUE(edit.HasFocus());  // neither Tab nor Escape left the edit or closed the page
    EXPECT_TRUE(page.IsWindowVisible());
    EXPECT_EQ(edit.keys, (std::vector<int>{vk::kTab, vk::kReturn, vk::kEscape}));
    // The typed "s" reached the edit and was added at the end, while the three claimed keys left
    // the text unchanged.
    EXPECT_EQ(edit.GetWindowText(), "cells");
}

}  // namespace
}  // namespace veltrane::ui
