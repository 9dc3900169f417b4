// The grid in a dialog, driven by control id as a user drives it: row,
// column and corner selection, editing in place with Tab and Escape, ticks,
// Ctrl+C and Ctrl+V between two grids, dividers, automatic scrolling, the
// owner's notices and modified callback, and a change builder reading the
// grid as its list page.
#include "admin/grid/grid_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "admin/model/change_builders.h"
#include "grid_test_app.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frame.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/message_box.h"
#include "platform/ui/test_helpers.h"
#include "tests/admin/model/builder_fixture.h"

namespace veltrane::admin {
namespace {

constexpr int kGridId = 1000;
constexpr int kOtherId = 1001;

// OK is a plain push button and not the default one. Enter therefore reaches the grid until a test
// calls SetDefID.
ui::DialogTemplate GridDialog() {
    ui::DialogTemplate t;
    t.size = ui::Size{280, 210};
    t.controls = {
        {kGridId, ui::ControlKind::Custom, "CVersaGridCtrl", ui::cs::kBorder,
         ui::DialogUnits{7, 7, 266, 90}},
        {kOtherId, ui::ControlKind::Custom, "CVersaGridCtrl", ui::cs::kBorder,
         ui::DialogUnits{7, 102, 266, 80}},
        {ui::kIdOk, ui::ControlKind::PushButton, "&OK", 0, ui::DialogUnits{223, 188, 50, 14}},
    };
    return t;
}

// Shapes a grid as a list page does, with its rows.
void Shape(CVersaGridCtrl& grid, const std::vector<std::string>& headers,
           const std::vector<int>& widths, const std::vector<std::vector<std::string>>& rows,
           int tickColumn = -1) {
    // Cut down to the header row first, so that the inserted rows start at 1 whatever the grid
    // held before.
    grid.SetRowCount(1);
    grid.SetColumnCount(static_cast<int>(headers.size()));
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(0);
    if (tickColumn >= 0) grid.SetColumnType(tickColumn, kTickColumn);
    for (std::size_t c = 0; c < headers.size(); ++c) {
        GridItem item;
        item.row = 0;
        item.col = static_cast<int>(c);
        item.mask = gvif::kText | gvif::kFormat;
        item.format = ui::dt::kWordBreak;
        item.text = headers[c];
        grid.SetItem(item);
        // Indexed by header, so widths needs at least as many entries as headers.
        grid.SetColumnWidth(item.col, widths[c]);
    }
    for (const auto& cells : rows) {
        // The first cell goes in with the row, at the end for -1, and the others follow from
        // column 1. Each entry of rows must therefore hold at least one text.
        int row = grid.InsertRow(cells[0], -1);
        for (std::size_t c = 1; c < cells.size(); ++c)
            grid.SetItemText(row, static_cast<int>(c), cells[c]);
    }
}

// The dialog under test and its record: it keeps the notices of both grids as text and counts the
// modified calls of the first one.
class GridPage : public ui::Dialog {
  public:
    GridPage() : Dialog(GridDialog()) {}
    CVersaGridCtrl grid;
    CVersaGridCtrl other;
    std::vector<std::string> notices;
    int modified = 0;
    // Read by OnInitDialog, so a test that wants other rows has to replace them before it calls
    // Create.
    std::vector<std::vector<std::string>> rows = {
        {"T", "pop.example.net", "joe", "secret"}, {"F", "mail.example.org", "ann", "pw"},
        {"T", "in.example.com", "bob", "x"},       {"F", "pop3.example.net", "eve", "y"},
        {"T", "mx.example.com", "sam", "z"},
    };

    // Order matters: the grids are bound to their controls, then filled, and then their modified
    // flags are cleared. The callback comes after the filling, so modified counts what a test does
    // and not the set-up.
    bool OnInitDialog() override {
        DDX_GridControl(*this, kGridId, grid);
        DDX_GridControl(*this, kOtherId, other);
        Shape(grid, {"On", "POP Server", "Login", "Password"}, {40, 150, 90, 90}, rows, 0);
        // Starts below the header. The bit is added to the state a cell already has, so other
        // state bits survive.
        for (int r = 1; r < grid.GetRowCount(); ++r)
            grid.SetItemState(r, 3, grid.GetItemState(r, 3) | gvis::kPassword);
        Shape(other, {"Server", "Login"}, {150, 90}, {{"old.example", "x"}});
        grid.SetModified(false);
        grid.SetModifiedCallback([this] { ++modified; });
        other.SetModified(false);
        return true;
    }
    // Keeps the codes below -99 and the code 0, as "id code row,column": "1000 -101 1,1" is a
    // notice from the first grid about cell 1,1. Others are left out of the record, but each one
    // still goes on to the dialog.
    void OnNotify(ui::Notification& n) override {
        if ((n.id == kGridId || n.id == kOtherId) && (n.code < -99 || n.code == 0))
            notices.push_back(std::to_string(n.id) + " " + std::to_string(n.code) + " " +
                              std::to_string(n.row) + "," + std::to_string(n.column));
        Dialog::OnNotify(n);
    }

    // Works once the page has been created: the host is then a GridWindow, and the cast's result
    // is used without a check.
    GridWindow& Window(CVersaGridCtrl& g) { return *dynamic_cast<GridWindow*>(g.Host()); }
    // The middle of the cell, which keeps a click clear of the dividers at its edges.
    ui::Point At(CVersaGridCtrl& g, int row, int col) {
        ui::Rect r;
        EXPECT_TRUE(g.GetCellRect(row, col, r)) << row << "," << col;
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void Click(CVersaGridCtrl& g, int row, int col, unsigned flags = 0) {
        // The modifier flags travel with the click, so Shift and Ctrl need no key events of their
        // own.
        ui::SimulateClick(Window(g), At(g, row, col), flags);
        ui::PumpUntil([] { return false; }, 10);  // the posted release notice
    }
    // Row 0 is skipped, so index 0 of the result is row 1 of the grid.
    std::vector<std::string> Column(CVersaGridCtrl& g, int col) {
        std::vector<std::string> texts;
        for (int r = 1; r < g.GetRowCount(); ++r) texts.push_back(g.GetItemText(r, col));
        return texts;
    }
};

using Texts = std::vector<std::string>;

class GridWindowTest : public ::testing::Test {
  protected:
    // The page is a member and so is constructed before this runs; its windows are made in Create,
    // after the application exists. Showing and activating it lets the tests rely on the keyboard
    // focus.
    void SetUp() override {
        testing::GridTestApp();
        ASSERT_TRUE(page.Create(nullptr, false));
        page.ShowWindow(ui::ShowCommand::Show);
        ui::ActivateTopLevel(page);
    }
    GridPage page;
};

TEST_F(GridWindowTest, ClicksSelectRowsWithShiftAndCtrlAndTellTheOwner) {
    ASSERT_EQ(page.GetDlgItem(kGridId), &page.Window(page.grid));
    page.Click(page.grid, 1, 1);
    // A click in one cell takes its whole row, columns 0 to 3, while the focus stays on the cell
    // that was hit.
    EXPECT_EQ(page.grid.GetSelectedCellRange(), (CellRange{1, 0, 1, 3}));
    EXPECT_EQ(page.grid.GetFocusCell(), (CellId{1, 1}));
    // The press names its cell. The release notice is posted and carries -1,-1; it is here because
    // Click pumps events before it returns.
    EXPECT_EQ(page.notices, (Texts{"1000 -101 1,1", "1000 0 -1,-1"}));
    page.Click(page.grid, 3, 2, ui::mk::kShift);
    EXPECT_EQ(page.grid.GetSelectedCellRange(), (CellRange{1, 0, 3, 3}));
    page.Click(page.grid, 5, 1, ui::mk::kControl);
    // Ctrl adds row 5 to rows 1 to 3 and leaves row 4 out: 4 rows of 4 cells.
    EXPECT_EQ(page.grid.GetSelectedCount(), 16);
    EXPECT_EQ(page.modified, 0);
}

TEST_F(GridWindowTest, WithoutListModeHeadersSelectColumnsAndTheCornerAll) {
    // With one fixed column and four rows, the cells that can be selected are rows 1 to 3 from
    // column 1 on.
    page.other.SetFixedColumnCount(1);
    page.other.SetListMode(false);
    page.other.SetRowCount(4);
    page.Click(page.other, 0, 1);
    EXPECT_EQ(page.other.GetSelectedCellRange(), (CellRange{1, 1, 3, 1}));
    page.Click(page.other, 0, 0);
    EXPECT_EQ(page.other.GetSelectedCellRange(), (CellRange{1, 1, 3, 1}));
    EXPECT_EQ(page.other.GetSelectedCount(), 3);
    // With a single free column, the corner and the column header select the same three cells. A
    // second one tells them apart: 3 rows of 2 cells make 6.
    page.other.SetColumnCount(3);
    page.Click(page.other, 0, 0);
    EXPECT_EQ(page.other.GetSelectedCount(), 6);
    // A click on a header in list mode sorts instead.
    page.Click(page.grid, 0, 1);
    // Ascending, with the header row left in place. "pop.example.net" comes before
    // "pop3.example.net" because a full stop sorts before a digit.
    EXPECT_EQ(page.Column(page.grid, 1),
              (Texts{"in.example.com", "mail.example.org", "mx.example.com", "pop.example.net",
                     "pop3.example.net"}));
}

TEST_F(GridWindowTest, TheSecondClickEditsOnReleaseAndTabEditsThrough) {
    // The first click just moves the focus to the cell; a click on the cell that already has it
    // opens the editor.
    page.Click(page.grid, 2, 1);
    EXPECT_EQ(page.Window(page.grid).Editor(), nullptr);
    page.Click(page.grid, 2, 1);
    CGridCellEdit* edit = page.Window(page.grid).Editor();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->HasFocus());
    EXPECT_EQ(edit->GetWindowText(), "mail.example.org");
    ui::SimulateText(*edit, "x");            // the mouse put the caret at the end
    ui::SimulateKey(*edit, ui::vk::kRight);  // moves the caret: the mouse opened it
    EXPECT_EQ(page.Window(page.grid).Editor(), edit);
    // Tab stores the text and opens an editor on the next column, so the editor is fetched again
    // from the window rather than used through the old pointer.
    ui::SimulateKey(*edit, ui::vk::kTab);
    EXPECT_EQ(page.grid.GetItemText(2, 1), "mail.example.orgx");
    EXPECT_EQ(page.modified, 1);
    CGridCellEdit* next = page.Window(page.grid).Editor();
    ASSERT_NE(next, nullptr);
    // The same row, one column on: Tab moved from 2,1 to 2,2.
    EXPECT_EQ(next->Col(), 2);
    ui::SimulateText(*next, "carol");        // the whole text was selected
    ui::SimulateKey(*next, ui::vk::kRight);  // opened by Tab: the arrow edits the next cell
    EXPECT_EQ(page.grid.GetItemText(2, 2), "carol");
    CGridCellEdit* password = page.Window(page.grid).Editor();
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->Col(), 3);
    ui::SimulateKey(*password, ui::vk::kReturn);
    EXPECT_EQ(page.Window(page.grid).Editor(), nullptr);
    EXPECT_TRUE(page.Window(page.grid).HasFocus());
    EXPECT_EQ(page.grid.GetItemText(2, 3), "pw");
    // The password was opened and closed without a change, so the count stays at the two cells
    // that did change.
    EXPECT_EQ(page.modified, 2);
    EXPECT_TRUE(page.IsWindowVisible());  // Enter ended the edit, not the dialog
    Texts edits;
    // " -10" finds the codes -100 to -109; the selection notices -100 and -101 are then taken out.
    // What stays is a -105 and a -106 for each of the three cells, in pairs, so one edit ends
    // before the next begins.
    for (const auto& n : page.notices)
        if (n.find(" -10") != std::string::npos && n.find("-101") == std::string::npos &&
            n.find("-100") == std::string::npos)
            edits.push_back(n);
    EXPECT_EQ(edits, (Texts{"1000 -105 2,1", "1000 -106 2,1", "1000 -105 2,2", "1000 -106 2,2",
                            "1000 -105 2,3", "1000 -106 2,3"}));
}

TEST_F(GridWindowTest, EnterEditsTheFocusedCellUnlessTheDialogHasADefaultButton) {
    page.Click(page.grid, 2, 1);
    ASSERT_TRUE(page.Window(page.grid).HasFocus());
    // The editor opens on the stored text with the caret behind it, so the "x" below is appended.
    // Typing a character into the grid would replace the text instead.
    ui::SimulateKey(page.Window(page.grid), ui::vk::kReturn);
    CGridCellEdit* edit = page.Window(page.grid).Editor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetWindowText(), "mail.example.org");
    ui::SimulateText(*edit, "x");  // the caret stood at the end
    ui::SimulateKey(*edit, ui::vk::kReturn);
    EXPECT_EQ(page.grid.GetItemText(2, 1), "mail.example.orgx");
    ASSERT_TRUE(page.Window(page.grid).HasFocus());

    // With a default button, Enter presses it.
    int pressed = 0;
    page.BindNotify(ui::kIdOk, ui::nc::kClicked, [&](ui::Notification&) { ++pressed; });
    // From here on the dialog has a default button, and the same key on the same focused cell
    // presses it and opens no editor.
    page.SetDefID(ui::kIdOk);
    ui::SimulateKey(page.Window(page.grid), ui::vk::kReturn);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(page.Window(page.grid).Editor(), nullptr);
}

TEST_F(GridWindowTest, TypingReplacesTheTextAndEscapeKeepsIt) {
    page.Click(page.grid, 1, 2);
    // Typed into the grid and not into an editor: the character opens one and becomes its whole
    // text in place of "joe".
    ui::SimulateText(page.Window(page.grid), "!");
    CGridCellEdit* edit = page.Window(page.grid).Editor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetWindowText(), "!");
    ui::SimulateKey(*edit, 'O', ui::mk::kAlt);  // swallowed: it presses no button
    EXPECT_EQ(page.Window(page.grid).Editor(), edit);
    EXPECT_EQ(edit->GetWindowText(), "!");
    EXPECT_TRUE(page.IsWindowVisible());
    ui::SimulateText(*edit, "x");
    // Drops the "!x" typed so far. The cell was not written to, so the modified callback does not
    // run either.
    ui::SimulateKey(*edit, ui::vk::kEscape);
    EXPECT_EQ(page.grid.GetItemText(1, 2), "joe");
    EXPECT_EQ(page.modified, 0);
    EXPECT_TRUE(page.IsWindowVisible());
    // The focus is back in the grid, whose arrows move it.
    ui::SimulateKey(page.Window(page.grid), ui::vk::kDown);
    EXPECT_EQ(page.grid.GetFocusCell(), (CellId{2, 2}));
}

TEST_F(GridWindowTest, TheEditorWidensWithItsTextUpToTheGridsEdge) {
    page.Click(page.grid, 1, 2);
    ui::SimulateText(page.Window(page.grid), "a");
    CGridCellEdit* edit = page.Window(page.grid).Editor();
    ASSERT_NE(edit, nullptr);
    ui::Rect cell;
    page.grid.GetCellRect(1, 2, cell);
    // The cell's right edge is inclusive, hence the + 1. A text that fits leaves the editor as
    // wide as its cell.
    EXPECT_EQ(edit->GetWindowRect().Width(), cell.right + 1 - cell.left);
    ui::SimulateText(*edit, "bcdefghijklmnop");
    // Kept for the last check, which shows that the editor went on growing after this point until
    // the edge stopped it.
    int wider = edit->GetWindowRect().Width();
    EXPECT_GT(wider, cell.right + 1 - cell.left);
    ui::SimulateText(*edit, std::string(80, 'w'));
    // The editor's own client rectangle starts at its own corner, so it is mapped into the grid
    // window before the two right edges are compared.
    ui::Rect inGrid = edit->MapRectTo(page.Window(page.grid), edit->GetClientRect());
    EXPECT_LE(inGrid.right, page.Window(page.grid).GetClientRect().right);
    EXPECT_GT(edit->GetWindowRect().Width(), wider);
}

TEST_F(GridWindowTest, ALargerFontMakesNewRowsTallerAndLeavesTheOthers) {
    // The height of an existing row, taken before the font changes. Row 1 must still have it
    // afterwards, as a new font counts for rows inserted later.
    int before = page.grid.GetRowHeight(1);
    ui::FontDescription big = page.grid.GetFont();
    big.pointSize *= 2;
    big.height = 0;
    page.grid.SetFont(big);
    int row = page.grid.InsertRow("T");
    EXPECT_GT(page.grid.GetRowHeight(row), before);
    EXPECT_EQ(page.grid.GetRowHeight(1), before);
}

TEST_F(GridWindowTest, TheFocusCellTakesTheDesktopsNewHighlight) {
    page.Click(page.grid, 2, 1);
    std::string png = ::testing::TempDir() + "veltrane_grid_colours.png";
    ui::Rect cell;
    ASSERT_TRUE(page.grid.GetCellRect(2, 1, cell));
    ui::Point inside{cell.right - 3, cell.bottom - 2};  // clear of the text
    // Rendering comes first so that the pixel is read from a fresh picture; the file itself is a
    // by-product and is removed at the end.
    auto pixel = [&] {
        EXPECT_TRUE(page.RenderToPng(png));
        return page.Window(page.grid).GetDC()->GetPixel(inside);
    };
    ui::Colour before = ui::GetSysColour(ui::SysColour::Highlight);
    EXPECT_EQ(pixel(), before);
    ui::SimulateSysColorChange();
    ui::Colour changed = ui::GetSysColour(ui::SysColour::Highlight);
    // Without a real change of colour, the check below would pass even if the grid had kept the
    // old highlight.
    EXPECT_NE(changed, before);
    EXPECT_EQ(pixel(), changed);
    ui::SimulateSysColorChange();  // back to the desktop's own colours
    std::remove(png.c_str());
}

TEST_F(GridWindowTest, ATickFlipsOnlyWhenReleasedInItsColumn) {
    page.Click(page.grid, 2, 0);
    // Row 2 starts as "F". One click is enough to flip a tick; it needs no earlier click to take
    // the focus.
    EXPECT_EQ(page.grid.GetItemText(2, 0), "T");
    EXPECT_EQ(page.modified, 1);
    // Pressed on the tick but released in column 1, so neither the text nor the count moves.
    ui::SimulateDrag(page.Window(page.grid), page.At(page.grid, 2, 0), page.At(page.grid, 2, 1));
    EXPECT_EQ(page.grid.GetItemText(2, 0), "T");
    EXPECT_EQ(page.modified, 1);
    // Released two rows lower but still in the tick column: the cell where the press began flips
    // back to "F", and the drag selects rows 2 to 4.
    ui::SimulateDrag(page.Window(page.grid), page.At(page.grid, 2, 0), page.At(page.grid, 4, 0));
    EXPECT_EQ(page.grid.GetItemText(2, 0), "F");
    EXPECT_EQ(page.grid.GetSelectedCellRange(), (CellRange{2, 0, 4, 3}));
}

TEST_F(GridWindowTest, CtrlCCopiesRowsThatCtrlVPastesIntoTheOtherGrid) {
    page.Click(page.grid, 1, 1);
    page.Click(page.grid, 2, 1, ui::mk::kShift);
    // Whole rows are copied although the clicks were in column 1: tabs separate the cells, a line
    // feed separates the rows, and none follows the last.
    ui::SimulateKey(page.Window(page.grid), 'C', ui::mk::kControl);
    EXPECT_EQ(ui::GetClipboardText(),
              "T\tpop.example.net\tjoe\tsecret\nF\tmail.example.org\tann\tpw");
    // The other grid's columns: what does not fit is dropped.
    page.other.InsertRow("second");
    page.other.SetItemText(2, 1, "y");
    // The paste starts at this focus cell. Two lines of four fields meet a grid of two rows and
    // two columns, so the last two fields of each line are lost.
    page.Click(page.other, 1, 0);
    ui::SimulateText(page.Window(page.other), "");
    ui::SimulateKey(page.Window(page.other), 'V', ui::mk::kControl);
    EXPECT_EQ(page.Column(page.other, 0), (Texts{"T", "F"}));
    EXPECT_EQ(page.Column(page.other, 1), (Texts{"pop.example.net", "mail.example.org"}));
    EXPECT_TRUE(page.other.GetModified());
    // Commands reach the focused grid too.
    page.Click(page.grid, 3, 1);
    // The command goes straight to the grid window, as a menu would send it, and the return value
    // says that it was handled.
    EXPECT_TRUE(page.Window(page.grid).OnCmdMsg(ui::kIdEditCut));
    EXPECT_EQ(ui::GetClipboardText(), "T\tin.example.com\tbob\tx");
    EXPECT_EQ(page.grid.GetItemText(3, 1), "");
    // Cutting a tick cell leaves it "F" and not empty, unlike the text cells of the same row.
    EXPECT_EQ(page.grid.GetItemText(3, 0), "F");
}

// Another program of the desktop, run beside the event loop (it may ask this
// program for the clipboard); what it printed.
std::string RunBeside(const std::string& command) {
    // The command runs on its own thread while this one pumps events. Waiting for it here could
    // hang: a program that asks for the clipboard needs an answer from this event loop.
    std::string out;
    std::atomic<bool> done{false};
    std::thread runner([&] {
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buffer[256];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
            ::pclose(p);
        }
        // Set after the branch, so a command that cannot be started also ends the wait, with an
        // empty result.
        done = true;
    });
    ui::PumpUntil([&] { return done.load(); });
    // The thread writes to out, so it must have ended before out is read and before the locals it
    // refers to go away.
    runner.join();
    return out;
}

TEST_F(GridWindowTest, CopyAndPasteGoThroughTheDesktopsClipboard) {
    if (!std::getenv("VELTRANE_GRID_X_CLIPBOARD")) GTEST_SKIP() << "needs an X server and xclip";
    page.Click(page.grid, 4, 1);
    ui::SimulateKey(page.Window(page.grid), 'C', ui::mk::kControl);
    EXPECT_EQ(RunBeside("xclip -o -selection clipboard"), "F\tpop3.example.net\teve\ty");
    // The shell's printf turns the escapes into a tab and a line feed. xclip stays in the
    // background to serve the selection, so its output is sent away: otherwise it would hold the
    // pipe open and the reading would not end.
    RunBeside("printf 'new.example\\tnobody\\n' | xclip -i -selection clipboard >/dev/null 2>&1");
    // The new owner of the clipboard is seen with some delay, so the test waits for its text
    // before it pastes.
    EXPECT_TRUE(ui::PumpUntil([] { return ui::GetClipboardText() == "new.example\tnobody\n"; }));
    page.Click(page.other, 1, 0);
    ui::SimulateKey(page.Window(page.other), 'V', ui::mk::kControl);
    EXPECT_EQ(page.other.GetItemText(1, 0), "new.example");
    EXPECT_EQ(page.other.GetItemText(1, 1), "nobody");
}

TEST_F(GridWindowTest, DraggingAHeaderDividerSizesTheColumn) {
    ui::Rect login;
    ASSERT_TRUE(page.grid.GetCellRect(0, 2, login));
    // The column is 90 wide, so its inclusive right edge is left + 89. The release at left + 120
    // makes the width 120.
    ui::SimulateDrag(page.Window(page.grid), {login.right, 5}, {login.right + 31, 5});
    EXPECT_EQ(page.grid.GetColumnWidth(2), 120);  // from its left edge to the release
    EXPECT_FALSE(page.grid.SizingBar().has_value());
    // Just right of the boundary still takes the divider of column 1. That column starts 150
    // pixels left of login.left and the release is 200 left of it, so the width would be -50 and
    // becomes 0.
    ui::SimulateDrag(page.Window(page.grid), {login.left + 1, 5}, {login.left - 200, 5});
    EXPECT_EQ(page.grid.GetColumnWidth(1), 0);  // clamped, with no cursor confinement
}

TEST_F(GridWindowTest, HoldingTheButtonBelowTheGridScrollsAndSelects) {
    // Twenty more rows make 25, more than the grid can show, so there is something to scroll to.
    // The && writes the host name only if the row was inserted.
    for (int i = 0; i < 20; ++i)
        page.grid.InsertRow("T") >= 0 &&
            page.grid.SetItemText(page.grid.GetRowCount() - 1, 1, "host" + std::to_string(i));
    GridWindow& w = page.Window(page.grid);
    ui::Rect client = w.GetClientRect();
    ui::SimulateButtonDown(w, page.At(page.grid, 1, 1));
    // One move and no more: the scrolling that follows has to go on by itself while events are
    // pumped.
    ui::SimulateHeldMove(w, {40, client.bottom + 30});
    EXPECT_TRUE(ui::PumpUntil([&] { return page.grid.GetFirstVisibleCell().row > 4; }));
    ui::SimulateButtonUp(w, {40, client.bottom + 30});
    CellRange selected = page.grid.GetSelectedCellRange();
    // The selection still starts at the row of the press, although that row has scrolled out of
    // view.
    EXPECT_EQ(selected.minRow, 1);
    EXPECT_GT(selected.maxRow, 4);
    int row = page.grid.GetFirstVisibleCell().row;
    // The condition is never met, so this just lets 60 milliseconds pass in which a scroll that
    // had not stopped would show.
    ui::PumpUntil([] { return false; }, 60);
    EXPECT_EQ(page.grid.GetFirstVisibleCell().row, row);  // released: the scrolling stops
}

TEST_F(GridWindowTest, AColumnCheckRefusesAnEditWithItsMessage) {
    page.grid.SetColumnCheck(2, FieldRule::kField, "POP Collectors", "login name");
    std::vector<std::string> shown;
    // A real message box would wait for a user. The hook keeps its text and answers OK; it refers
    // to a local list, so the previous hook is put back once the edit has ended.
    auto previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& r) {
        shown.push_back(r.text);
        return ui::kIdOk;
    });
    page.Click(page.grid, 1, 2);
    ui::SimulateText(page.Window(page.grid), "a");
    CGridCellEdit* edit = page.Window(page.grid).Editor();
    ASSERT_NE(edit, nullptr);
    ui::SimulateText(*edit, ",b");
    // Enter tries to store "a,b". The column's check refuses it, and the cell keeps "joe".
    ui::SimulateKey(*edit, ui::vk::kReturn);
    ui::SetMessageBoxHook(previous);
    EXPECT_EQ(page.grid.GetItemText(1, 2), "joe");
    EXPECT_EQ(shown, (Texts{"POP Collectors: the login name \"a,b\" holds a comma, which "
                            "separates the fields of its line."}));
}

TEST_F(GridWindowTest, APictureOfAFilledGrid) {
    page.Click(page.grid, 2, 1);
    page.Click(page.grid, 3, 1, ui::mk::kShift);
    std::string dir = std::getenv("VELTRANE_GRID_PNG_DIR") ? std::getenv("VELTRANE_GRID_PNG_DIR")
                                                           : ::testing::TempDir();
    std::string png = dir + "/veltrane_grid.png";
    ASSERT_TRUE(page.RenderToPng(png));
    // The picture is kept when a directory was named for it and removed when it went to the
    // temporary one.
    if (!std::getenv("VELTRANE_GRID_PNG_DIR")) std::remove(png.c_str());
}

TEST(GridInAFrame, EditKeysReachTheFocusedGridBeforeTheFramesAccelerators) {
    testing::GridTestApp();
    ui::Resources res;
    res.menus[128].popups = {
        ui::MenuItem::Popup("&Edit", {ui::MenuItem::Command(ui::kIdEditCopy, "&Copy"),
                                      ui::MenuItem::Command(ui::kIdEditCut, "Cu&t"),
                                      ui::MenuItem::Command(ui::kIdFilePrint, "&Print")})};
    // The frame claims Ctrl+C and Ctrl+X as well, so the test can tell which of the two gets the
    // key.
    res.accelerators[128] = {{'C', ui::mk::kControl, ui::kIdEditCopy},
                             {'X', ui::mk::kControl, ui::kIdEditCut},
                             {'P', ui::mk::kControl, ui::kIdFilePrint}};
    ui::FrameWindow frame;
    ASSERT_TRUE(frame.LoadFrame(res, 128, "Admin", {}));
    CVersaGridCtrl grid;
    class GridView : public ui::View {
      public:
        CVersaGridCtrl* grid = nullptr;
        void OnInitialUpdate() override {
            grid->CreateGridWindow({10, 10, 300, 150}, *this, kGridId);
        }
    } view;
    // Set before SetClientView, because OnInitialUpdate uses the pointer to create the grid's
    // window.
    view.grid = &grid;
    ASSERT_TRUE(frame.SetClientView(view));
    frame.MoveWindow({20, 20, 420, 320});
    frame.ShowWindow(ui::ShowCommand::Show);
    ui::ActivateTopLevel(frame);
    int frameCopies = 0, prints = 0;
    frame.BindCommand(ui::kIdEditCopy, [&] { ++frameCopies; });
    frame.BindCommand(ui::kIdFilePrint, [&] { ++prints; });
    Shape(grid, {"Name", "Value"}, {80, 80}, {{"a", "1"}, {"b", "2"}});
    auto& window = *dynamic_cast<GridWindow*>(grid.Host());
    // Five pixels below the header and 20 from the left lies in the first cell of row 1, as the
    // column is 80 wide.
    ui::SimulateClick(window, {20, grid.GetRowHeight(0) + 5});
    ASSERT_EQ(grid.GetFocusCell(), (CellId{1, 0}));
    ui::SimulateKey(window, 'A', ui::mk::kControl);
    // Two rows of two cells: the header is not part of the selection.
    EXPECT_EQ(grid.GetSelectedCount(), 4);
    ui::SimulateKey(window, 'C', ui::mk::kControl);
    EXPECT_EQ(ui::GetClipboardText(), "a\t1\nb\t2");
    EXPECT_EQ(frameCopies, 0);
    ui::SimulateKey(window, 'X', ui::mk::kControl);
    // The selection still covers the four cells, so the cut empties the last one too.
    EXPECT_EQ(grid.GetItemText(2, 1), "");
    ui::SimulateKey(window, 'P', ui::mk::kControl);  // not the grid's: the frame prints
    EXPECT_EQ(prints, 1);
}

// Save && Apply's builder reads the grid as the aliasing page's list.
class GridAsListPage : public BuilderFixture {
  protected:
    struct Console : MemoryConsole {
        ListPage* page = nullptr;
        // Hands out the grid for the aliasing index and leaves other indexes to the base class.
        ListPage* GetListPage(int index) override {
            return index == pages::kAliasing ? page : MemoryConsole::GetListPage(index);
        }
    };
};

TEST_F(GridAsListPage, TheAliasBuilderReadsWhatWasTypedIntoTheGrid) {
    testing::GridTestApp();
    // The model starts with the same two rows as the grid, so the typed text is the one difference
    // the builder can find.
    model_.AliasTable->AddRow({"bob", "robert"});
    model_.AliasTable->AddRow({"sue", "susan"});
    GridPage page;
    page.rows = {{"bob", "robert"}, {"sue", "susan"}};
    ASSERT_TRUE(page.Create(nullptr, false));
    page.ShowWindow(ui::ShowCommand::Show);
    // The page shapes its grid with four columns; the builder's list has two. The flag is cleared
    // afterwards, so that being set later is due to the edit.
    page.grid.SetColumnCount(2);
    page.grid.SetModified(false);
    page.Click(page.grid, 2, 1);
    ui::SimulateText(page.Window(page.grid), "s");
    // The first letter opened the editor and replaced "susan", so the rest goes to the editor and
    // completes "susanne".
    ui::SimulateText(*page.Window(page.grid).Editor(), "usanne");
    ui::SimulateKey(*page.Window(page.grid).Editor(), ui::vk::kReturn);
    ASSERT_TRUE(page.grid.GetModified());
    Console console;
    console.page = &page.grid;
    BuildContext context{model_, console, false, {}, {}};
    BuildAliasChanges(context);
    // One change for the edited row and none for "bob", which is the same in grid and model.
    EXPECT_EQ(ShowAll(model_.PendingChanges),
              (Lines{"MOD AliasEntry sue,susanne | MOD,ModifyOnFirstSetting,AliasAccount,"
                     "config\\alias.dat,[Aliasing],sue|sue,susanne"}));
    // Building the changes also clears the grid's flag and brings the model's table up to date.
    EXPECT_FALSE(page.grid.GetModified());
    EXPECT_EQ(RowsOf(*model_.AliasTable), (Rows{{"bob", "robert"}, {"sue", "susanne"}}));
}

}  // namespace
}  // namespace veltrane::admin
