// The grid's decisions without a display: shape, cells, focus, selection,
// rows, sorting, clipboard text, geometry and scrolling, mouse modes, keys
// and the start and end of in-place edits, against a fake window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/grid/versa_grid.h"
#include "fake_grid_host.h"

namespace veltrane::admin {
namespace {

using testing::FakeGridHost;

// A list page's grid as the pages shape it: one header row, then rows.
struct ListGrid {
    // Declared before the grid, so it is destroyed after the grid that points to it.
    FakeGridHost host;
    CVersaGridCtrl grid;
    int callbacks = 0;

    explicit ListGrid(std::vector<std::string> headers,
                      std::vector<std::vector<std::string>> rows = {}, int tickColumn = -1) {
        grid.AttachHost(&host);
        // The header row has to exist before SetColumnType below, which refuses while the grid has
        // no rows.
        grid.SetRowCount(1);
        grid.SetColumnCount(static_cast<int>(headers.size()));
        grid.SetFixedRowCount(1);
        grid.SetFixedColumnCount(0);
        if (tickColumn >= 0) grid.SetColumnType(tickColumn, kTickColumn);
        for (int c = 0; c < static_cast<int>(headers.size()); ++c) {
            GridItem item;
            item.row = 0;
            item.col = c;
            // The mask says which members of the item count, so only text and format are taken
            // from it here.
            item.mask = gvif::kText | gvif::kFormat;
            // Rows added later inherit this format from the row above, so the header's setting
            // reaches the whole column.
            item.format = ui::dt::kWordBreak;
            item.text = headers[static_cast<std::size_t>(c)];
            grid.SetItem(item);
            // Equal widths make positions easy to work out: column c starts at c * 60, and the
            // divider of column 0 lies at its right end near 59.
            grid.SetColumnWidth(c, 60);
        }
        for (const auto& cells : rows) Add(cells);
        // The flag is cleared, the callback attached and the notices emptied after the filling, so
        // a test counts only the changes it makes itself.
        grid.SetModified(false);
        grid.SetModifiedCallback([this] { ++callbacks; });
        host.notices.clear();
    }
    // Appends one row and returns its index. The first cell goes in through InsertRow and the
    // others through SetItemText; at(0) throws if the list is empty.
    int Add(const std::vector<std::string>& cells) {
        int row = grid.InsertRow(cells.at(0), -1);
        for (int c = 1; c < static_cast<int>(cells.size()); ++c)
            grid.SetItemText(row, c, cells[static_cast<std::size_t>(c)]);
        return row;
    }
    // Starts below the fixed rows, so the header text is left out and element 0 belongs to the
    // first data row.
    std::vector<std::string> Column(int col) const {
        std::vector<std::string> texts;
        for (int r = grid.GetFixedRowCount(); r < grid.GetRowCount(); ++r)
            texts.push_back(grid.GetItemText(r, col));
        return texts;
    }
    // The centre of a cell in the window.
    ui::Point At(int row, int col) const {
        ui::Rect r;
        EXPECT_TRUE(grid.GetCellRect(row, col, r));
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
};

using Texts = std::vector<std::string>;

// Setters answer false, sizes -1, texts an empty string, states 0 and cells a null pointer, so
// callers can probe an index without checking it first.
TEST(GridShape, IndexesOutsideTheGridChangeNothingAndAnswerEmpty) {
    CVersaGridCtrl grid;
    grid.SetColumnCount(3);
    EXPECT_FALSE(grid.SetColumnType(1, kTickColumn));  // no rows yet
    grid.SetRowCount(1);
    EXPECT_TRUE(grid.SetColumnType(1, kTickColumn));
    EXPECT_EQ(grid.GetColumnType(1), kTickColumn);
    EXPECT_FALSE(grid.SetColumnType(3, kTickColumn));
    EXPECT_FALSE(grid.SetColumnWidth(3, 10));
    EXPECT_FALSE(grid.SetColumnWidth(0, -1));
    EXPECT_EQ(grid.GetColumnWidth(-1), -1);
    // The row count is one past the last valid index, the nearest value that must fail.
    EXPECT_EQ(grid.GetRowHeight(grid.GetRowCount()), -1);
    EXPECT_EQ(grid.GetItemText(5, 0), "");
    EXPECT_EQ(grid.GetItemState(0, 7), 0u);
    EXPECT_FALSE(grid.SetItemText(1, 0, "x"));
    EXPECT_EQ(grid.GetCell(0, 3), nullptr);
}

// The selected bit in a cell and the grid's record of selected cells are separate. SetItem writes
// only the bit, so the count stays 0, while SetItemState keeps both in step.
TEST(GridShape, SetItemStoresTheStateButOnlySetItemStateKeepsTheSelection) {
    ListGrid g({"Name"}, {{"a"}, {"b"}});
    GridItem item;
    item.row = 1;
    item.col = 0;
    item.mask = gvif::kState;
    item.state = gvis::kSelected;
    ASSERT_TRUE(g.grid.SetItem(item));
    EXPECT_EQ(g.grid.GetItemState(1, 0), gvis::kSelected);
    EXPECT_EQ(g.grid.GetSelectedCount(), 0);
    g.grid.SetItemState(2, 0, gvis::kSelected);
    EXPECT_EQ(g.grid.GetSelectedCount(), 1);
    g.grid.SetItemState(2, 0, 0);
    EXPECT_EQ(g.grid.GetSelectedCount(), 0);
}

// Row 1 comes from InsertRow and takes the header's format. Row 2 comes from raising the row count
// and takes it from row 1, so both ways of growing are covered.
TEST(GridShape, NewRowsInheritTheFormatOfTheRowAbove) {
    ListGrid g({"Server", "Login"}, {{"pop.example.net", "joe"}});
    EXPECT_EQ(g.grid.GetItemFormat(1, 0), ui::dt::kWordBreak);
    EXPECT_EQ(g.grid.GetItemFormat(1, 1), ui::dt::kWordBreak);
    g.grid.SetRowCount(3);
    EXPECT_EQ(g.grid.GetItemFormat(2, 1), ui::dt::kWordBreak);
}

// Two rows of three cells are selected. Dropping column C leaves 2 * 2 = 4 selected cells and the
// focus. Dropping row 2 clears everything, even though the focus cell in row 1 still exists.
TEST(GridShape, ShrinkingRowsClearsSelectionAndFocusShrinkingColumnsKeepsTheRest) {
    ListGrid g({"A", "B", "C"}, {{"1", "2", "3"}, {"4", "5", "6"}});
    g.grid.SetFocusCell(1, 0);
    g.grid.SetSelectedRange(1, 0, 2, 2);
    g.grid.SetColumnCount(2);
    EXPECT_EQ(g.grid.GetSelectedCount(), 4);
    EXPECT_EQ(g.grid.GetFocusCell(), (CellId{1, 0}));
    g.grid.SetRowCount(2);
    EXPECT_EQ(g.grid.GetSelectedCount(), 0);
    EXPECT_EQ(g.grid.GetFocusCell(), (CellId{-1, -1}));
}

TEST(GridShape, FixingTheFocusColumnClearsTheFocusFixingItsRowDoesNot) {
    // The arguments are rows, columns, fixed rows and fixed columns.
    CVersaGridCtrl grid(3, 3, 0, 0);
    grid.SetFocusCell(0, 0);
    grid.SetFixedRowCount(1);
    EXPECT_EQ(grid.GetFocusCell(), (CellId{0, 0}));
    grid.SetFixedColumnCount(1);
    EXPECT_EQ(grid.GetFocusCell(), (CellId{-1, -1}));
}

// Code -101 reports the cell entered and -100 the cell left. The first move has no cell to leave,
// so it sends one notice, and the repeated call sends none.
TEST(GridFocus, MovingTheFocusTellsTheOwnerLeaveThenEnterAndNothingForTheSameCell) {
    ListGrid g({"A", "B"}, {{"1", "2"}});
    g.grid.SetFocusCell(1, 0);
    g.grid.SetFocusCell(1, 1);
    g.grid.SetFocusCell(1, 1);
    EXPECT_EQ(g.host.notices, (Texts{"-101 1,0", "-100 1,0", "-101 1,1"}));
    EXPECT_EQ(g.grid.GetItemState(1, 0) & gvis::kFocused, 0u);
    EXPECT_EQ(g.grid.GetItemState(1, 1) & gvis::kFocused, gvis::kFocused);
}

TEST(GridRows, FindRowIgnoresCaseAndStartsAfterTheHeaderPlusTheOffset) {
    ListGrid g({"Domain"}, {{"a.example"}, {"B.example"}, {"c.example"}, {"b.EXAMPLE"}});
    // The start value counts rows after the header. Start 2 begins at row 1 + 2 = 3 and so passes
    // over "B.example" in row 2 and finds row 4. Start 1 begins at row 2, past the only
    // "a.example".
    struct Case {
        std::string text;
        int start;
        int row;
    } cases[] = {{"b.example", 0, 2},
                 {"b.example", 2, 4},
                 {"A.EXAMPLE", 0, 1},
                 {"a.example", 1, -1},
                 {"none", 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(g.grid.FindRow(c.text, 0, c.start), c.row) << c.text << " from " << c.start;
}

TEST(GridRows, InsertRowRefusesBeyondTheRowsAndASecondEmptyRow) {
    ListGrid g({"Enabled", "Domain"}, {}, 0);
    // Only the header row exists, so position 5 lies beyond the rows and the insertion is refused.
    EXPECT_EQ(g.grid.InsertRow("x", 5), -1);
    // Position -1 appends. An empty text is accepted here because the row above is the header, not
    // an empty data row.
    int row = g.grid.InsertRow("", -1);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(g.callbacks, 1);                // the operator's Add raises the notice
    EXPECT_EQ(g.grid.InsertRow("", -1), -1);  // the last row is still empty
    // A tick cell always holds "T" or "F": such a row is not empty.
    g.grid.SetItemText(1, 0, "F");
    EXPECT_EQ(g.grid.InsertRow("T", -1), 2);
    // A new row gets the height of a measured "A", not the height of its own text.
    EXPECT_EQ(g.grid.GetRowHeight(2), g.grid.MeasureText("A", true).cy);
    EXPECT_EQ(g.grid.InsertRow("T", 1), 1);  // before row 1
    EXPECT_EQ(g.Column(0), (Texts{"T", "F", "T"}));
}

// Rows 2 and 4 go. Taking row 4 first keeps index 2 valid; the other way round, "d" would have
// moved to row 3 before its turn. Two deletions still make one callback.
TEST(GridRows, DeleteSelectedRowsGoesBottomUpAndNotifiesOnceOrNotAtAll) {
    ListGrid g({"Name"}, {{"a"}, {"b"}, {"c"}, {"d"}});
    int repaints = g.host.invalidated;
    g.grid.DeleteSelectedRows();
    EXPECT_EQ(g.callbacks, 0);
    // With nothing selected the call still repaints, but it reports no change.
    EXPECT_GT(g.host.invalidated, repaints);
    g.grid.SetItemState(2, 0, gvis::kSelected);
    g.grid.SetItemState(4, 0, gvis::kSelected);
    g.grid.DeleteSelectedRows();
    EXPECT_EQ(g.Column(0), (Texts{"a", "c"}));
    EXPECT_EQ(g.callbacks, 1);
    EXPECT_TRUE(g.grid.GetModified());
}

TEST(GridRows, TheSelectionFollowsTheRowsADeletionMovesUp) {
    ListGrid g({"Name"}, {{"a"}, {"b"}, {"c"}});
    g.grid.SetFocusCell(3, 0);
    // The present bits are kept and the selected bit added, because SetItemState replaces the
    // whole state and would otherwise drop the focus bit.
    g.grid.SetItemState(3, 0, g.grid.GetItemState(3, 0) | gvis::kSelected);
    // Removing row 1 moves "c" from row 3 to row 2, and both the selection record and the focus
    // have to move with it.
    g.grid.DeleteRow(1, false, false);
    EXPECT_EQ(g.grid.GetSelectedCellRange(), (CellRange{2, 0, 2, 0}));
    EXPECT_EQ(g.grid.GetFocusCell(), (CellId{2, 0}));
    EXPECT_EQ(g.grid.CopyTextFromGrid(), "c");
    // Clearing the moved cell takes it out of the selection.
    g.grid.ResetSelectedRange();
    EXPECT_EQ(g.grid.GetSelectedCount(), 0);
    EXPECT_EQ(g.grid.GetItemState(2, 0) & gvis::kSelected, 0u);
}

// 65537 is 65536 + 1, so rows 1 and 65537 share their low 16 bits. A selection key that kept only
// those bits would merge the two cells, and clearing one would clear the other.
TEST(GridRows, SelectionKeysTellRowsApartPastSixtyFiveThousand) {
    CVersaGridCtrl grid(65540, 1, 1, 0);
    grid.SetItemState(1, 0, gvis::kSelected);
    grid.SetItemState(65537, 0, gvis::kSelected);
    EXPECT_EQ(grid.GetSelectedCount(), 2);
    grid.SetItemState(65537, 0, 0);
    EXPECT_EQ(grid.GetSelectedCount(), 1);
    EXPECT_EQ(grid.GetSelectedCellRange(), (CellRange{1, 0, 1, 0}));
}

// In byte order "A" (65) comes before "a" (97) and "b" (98). A second click on the same column
// reverses it, and a click on another column starts ascending again, as the return to column 0 in
// the last step shows.
TEST(GridSort, HeaderClicksSortByBytesAndToggleTheDirection) {
    ListGrid g({"Name", "Host"}, {{"b", "2"}, {"A", "3"}, {"a", "1"}});
    g.grid.SetItemData(1, 0, 11);  // records stay with their rows
    struct Step {
        int column;
        Texts names;
    } steps[] = {
        {0, {"A", "a", "b"}}, {0, {"b", "a", "A"}}, {1, {"a", "b", "A"}}, {0, {"A", "a", "b"}}};
    for (const Step& s : steps) {
        g.grid.OnFixedRowClick({0, s.column});
        EXPECT_EQ(g.Column(0), s.names) << "column " << s.column;
    }
    // The number was set on the row holding "b", which has moved several times, so the row is
    // looked up by its text.
    EXPECT_EQ(g.grid.GetItemData(g.grid.FindRow("b"), 0), 11);
    EXPECT_EQ(g.callbacks, 0);  // sorting alone changes no list
    g.grid.SetNotifyOnSort(true);
    // The same header click that raised no callback above now raises one, because notices on
    // sorting were switched on.
    g.grid.OnFixedRowClick({0, 0});
    EXPECT_EQ(g.callbacks, 1);
}

TEST(GridSort, AHeaderClickDropsATrailingRowEmptyButForItsTick) {
    ListGrid g({"On", "Domain"}, {{"T", "b.example"}, {"F", "a.example"}}, 0);
    // Adds row 3 below the two data rows. Its domain is empty and only the tick gets a value.
    g.grid.SetRowCount(4);
    g.grid.SetItemText(3, 0, "F");
    g.grid.OnFixedRowClick({0, 1});
    // If the empty row had been kept, its empty domain would have sorted to the top. It is dropped
    // before the result is seen.
    EXPECT_EQ(g.Column(1), (Texts{"a.example", "b.example"}));
    EXPECT_EQ(g.Column(0), (Texts{"F", "T"}));
    EXPECT_EQ(g.callbacks, 1);  // the row that went is a change
}

// Cells are joined by tabs and rows by line feeds, with no line feed after the last row. A
// selected empty cell is copied as one space, while an unselected cell inside the range leaves
// nothing between its tabs.
TEST(GridClipboard, CopiesTheSelectionAsTabsAndLineFeeds) {
    ListGrid g({"A", "B", "C"}, {{"a", "", "c"}, {"d", "e", "f"}});
    g.grid.SetSelectedRange(1, 0, 2, 2);
    EXPECT_EQ(g.grid.CopyTextFromGrid(), std::string("a\t \tc\nd\te\tf"));
    g.grid.SetSelectedRange(1, 1, 1, 1);
    EXPECT_EQ(g.grid.CopyTextFromGrid(), " ");  // one selected empty cell
    g.grid.ResetSelectedRange();
    // No selection gives no text at all, which callers can tell apart from a copied empty cell.
    EXPECT_EQ(g.grid.CopyTextFromGrid(), std::nullopt);
    // Around an unselected cell the tabs stay.
    g.grid.SetItemState(1, 0, gvis::kSelected);
    g.grid.SetItemState(1, 2, gvis::kSelected);
    EXPECT_EQ(g.grid.CopyTextFromGrid(), "a\t\tc");
}

// Each case starts from a fresh grid with the focus at (1, 0). A run of tabs counts as one
// separator, a final line end starts no further row, blanks around items are trimmed, and items
// past the last column are dropped.
TEST(GridClipboard, PasteSplitsAtSeparatorRunsAndLineEnds) {
    struct Case {
        std::string text;
        Texts row1;
        Texts row2;
    } cases[] = {
        {"x,y", {"x", "y", "3"}, {"4", "5", "6"}},
        {"x\t\ty", {"x", "y", "3"}, {"4", "5", "6"}},
        {"x\r\ny\r\n", {"x", "2", "3"}, {"y", "5", "6"}},
        {" x , y ,z,w\n", {"x", "y", "z"}, {"4", "5", "6"}},
        {"\nq", {"", "2", "3"}, {"q", "5", "6"}},
        {std::string("p\0q", 3), {"p", "2", "3"}, {"4", "5", "6"}},
    };
    for (const Case& c : cases) {
        ListGrid g({"A", "B", "C"}, {{"1", "2", "3"}, {"4", "5", "6"}});
        g.host.clipboard = c.text;
        g.grid.SetFocusCell(1, 0);
        // The paste starts at the focus cell, so without one set here there would be no place for
        // the text.
        g.grid.OnEditPaste();
        Texts row1{g.grid.GetItemText(1, 0), g.grid.GetItemText(1, 1), g.grid.GetItemText(1, 2)};
        Texts row2{g.grid.GetItemText(2, 0), g.grid.GetItemText(2, 1), g.grid.GetItemText(2, 2)};
        EXPECT_EQ(row1, c.row1) << c.text;
        EXPECT_EQ(row2, c.row2) << c.text;
        // Only a lower bound is checked, so a paste may raise more than one callback.
        EXPECT_GE(g.callbacks, 1) << c.text;
    }
}

// A refused cell still uses up its item: "yes" and "Two" are skipped, yet "y" lands in the third
// column rather than sliding left.
TEST(GridClipboard, PasteSkipsReadOnlyCellsAndTicksThatAreNotTOrF) {
    ListGrid g({"On", "Event", "Note"}, {{"T", "Start", "n"}, {"T", "Stop", "m"}}, 0);
    g.grid.SetItemState(2, 1, gvis::kReadOnly);
    g.host.clipboard = "F,One,x\nyes,Two,y";
    g.grid.SetFocusCell(1, 0);
    g.grid.OnEditPaste();
    EXPECT_EQ(g.Column(0), (Texts{"F", "T"}));
    EXPECT_EQ(g.Column(1), (Texts{"One", "Stop"}));
    EXPECT_EQ(g.Column(2), (Texts{"x", "y"}));
    // A read-only start cell takes nothing.
    g.grid.SetFocusCell(2, 1);
    // The focus is now on the read-only cell, so the single item has nowhere to go and "Stop"
    // remains.
    g.host.clipboard = "z";
    g.grid.OnEditPaste();
    EXPECT_EQ(g.grid.GetItemText(2, 1), "Stop");
}

// What the password cell keeps is its state bits; its text is emptied like that of other editable
// cells. A tick cannot be empty, so it becomes "F", and the read-only cell keeps its text.
TEST(GridClipboard, CutEmptiesEditableCellsKeepsPasswordsAndTurnsTicksOff) {
    ListGrid g({"On", "Server", "Password"}, {{"T", "mail", "secret"}}, 0);
    g.grid.SetItemState(1, 2, gvis::kPassword | gvis::kFramed);
    g.grid.SetItemState(1, 1, gvis::kReadOnly);
    g.grid.SetSelectedRange(1, 0, 1, 2);
    g.grid.SetFocusCell(1, 0);
    g.grid.OnEditCut();
    EXPECT_EQ(g.host.clipboard, "T\tmail\tsecret");
    EXPECT_EQ(g.grid.GetItemText(1, 0), "F");
    EXPECT_EQ(g.grid.GetItemText(1, 1), "mail");
    EXPECT_EQ(g.grid.GetItemText(1, 2), "");
    // An exact comparison: the modified bit is added and the selected bit is gone, while the
    // password and frame bits are unchanged.
    EXPECT_EQ(g.grid.GetItemState(1, 2), gvis::kPassword | gvis::kFramed | gvis::kModified);
    EXPECT_EQ(g.grid.GetSelectedCount(), 1);  // the read-only cell stays selected
    EXPECT_TRUE(g.grid.GetModified());
}

// The columns start at 0, 100 and 150. After the scroll column 1 begins left of the position, so
// column 2 leads and is shown from x 0. Point 50 falls inside its 80 pixels and point 90 lies past
// them.
TEST(GridGeometry, TheFirstVisibleColumnIsTheFirstNotLeftOfThePosition) {
    FakeGridHost host({0, 0, 120, 100});
    CVersaGridCtrl grid(5, 3, 0, 0);
    grid.AttachHost(&host);
    for (int c = 0; c < 3; ++c) grid.SetColumnWidth(c, std::vector<int>{100, 50, 80}[c]);
    for (int r = 0; r < 5; ++r) grid.SetRowHeight(r, 20);
    grid.ResetScrollBars();
    // The widths add up to 100 + 50 + 80 = 230, and the range is counted from 0, so its maximum is
    // 229.
    EXPECT_EQ(host.ScrollMax(ui::ScrollBar::Horizontal), 229);
    grid.OnHScroll(ui::ScrollCode::ThumbTrack, 120);
    EXPECT_EQ(grid.GetFirstVisibleCell(), (CellId{0, 2}));
    EXPECT_EQ(grid.GetCellFromPoint({50, 10}), (CellId{0, 2}));
    EXPECT_EQ(grid.GetCellFromPoint({90, 10}).col, -1);  // right of the last column
    ui::Point origin;
    EXPECT_FALSE(grid.GetCellOrigin(0, 1, origin));  // scrolled out
}

// The header stays in place and the position moves by the height of one row. At either end a
// further line step leaves the position alone.
TEST(GridGeometry, ScrollingMovesByWholeRowsAndStopsAtTheEnds) {
    ListGrid g({"A", "B"});
    g.host.SetClient({0, 0, 100, 100});
    for (int i = 0; i < 10; ++i) g.Add({"r" + std::to_string(i), "x"});
    // Rows are measured rather than given a fixed height, so the step is read from the grid.
    const int h = g.grid.GetRowHeight(1);
    EXPECT_EQ(g.grid.GetFirstVisibleCell(), (CellId{1, 0}));
    g.grid.OnVScroll(ui::ScrollCode::LineUp);  // already at the first row
    EXPECT_EQ(g.host.GetScrollPos(ui::ScrollBar::Vertical), 0);
    g.grid.OnVScroll(ui::ScrollCode::LineDown);
    EXPECT_EQ(g.host.GetScrollPos(ui::ScrollBar::Vertical), h);
    EXPECT_EQ(g.grid.GetFirstVisibleCell().row, 2);
    g.grid.OnVScroll(ui::ScrollCode::Bottom);
    int bottom = g.host.GetScrollPos(ui::ScrollBar::Vertical);
    g.grid.OnVScroll(ui::ScrollCode::LineDown);  // at the end: nothing moves
    EXPECT_EQ(g.host.GetScrollPos(ui::ScrollBar::Vertical), bottom);
    EXPECT_TRUE(g.grid.IsCellVisible(10, 0));
    // A partly shown last row is visible, but not for the ranges.
    CellRange all = g.grid.GetVisibleCellRange();
    CellRange full = g.grid.GetFullyVisibleCellRange();
    // The fully visible range can end a row earlier than the visible one or at the same row,
    // depending on the row height, hence the weak comparison.
    EXPECT_LE(full.maxRow, all.maxRow);

    // Ranges stay when no normal row is left, or the window is narrower than the fixed part.
    int max = g.host.ScrollMax(ui::ScrollBar::Vertical);
    // Leaves only the header, and the vertical range set before must still stand.
    g.grid.SetRowCount(1);
    EXPECT_EQ(g.host.ScrollMax(ui::ScrollBar::Vertical), max);
    CVersaGridCtrl narrow(3, 3, 1, 1);
    FakeGridHost small({0, 0, 20, 100});
    // The fixed column is 30 wide in a window of 20, so no room is left for scrolling cells.
    narrow.SetColumnWidth(0, 30);
    narrow.AttachHost(&small);
    narrow.SetColumnWidth(0, 30);
    narrow.ResetScrollBars();
    EXPECT_EQ(small.ScrollMax(ui::ScrollBar::Horizontal), 0);
}

// In list mode a click on one cell selects its whole row, so a range starts at column 0 although
// the clicks land in column 1.
TEST(GridMouse, ListModeClicksSelectRowsWithShiftAndCtrl) {
    ListGrid g({"A", "B"}, {{"1", "x"}, {"2", "x"}, {"3", "x"}, {"4", "x"}});
    auto click = [&](int row, unsigned flags) {
        g.grid.OnLButtonDown(g.At(row, 1), flags);
        g.grid.OnLButtonUp(g.At(row, 1), flags);
    };
    click(1, 0);
    EXPECT_EQ(g.grid.GetSelectedCellRange(), (CellRange{1, 0, 1, 1}));
    EXPECT_EQ(g.grid.GetFocusCell(), (CellId{1, 1}));
    EXPECT_EQ(g.host.releases, 1);
    // Shift extends from the row clicked before, so rows 1 to 3 are selected.
    click(3, ui::mk::kShift);
    EXPECT_EQ(g.grid.GetSelectedCellRange(), (CellRange{1, 0, 3, 1}));
    // A plain click brings the selection back to row 1, so that the Ctrl click adds row 4 to a
    // known start: 2 rows * 2 columns = 4 cells.
    click(1, 0);
    click(4, ui::mk::kControl);
    EXPECT_EQ(g.grid.GetSelectedCount(), 4);  // rows 1 and 4
    EXPECT_EQ(g.grid.GetItemState(2, 0) & gvis::kSelected, 0u);
    // A press outside the cells clears focus and selection.
    g.grid.OnLButtonDown({250, 190}, 0);
    EXPECT_EQ(g.grid.GetSelectedCount(), 0);
    EXPECT_EQ(g.grid.GetFocusCell(), (CellId{-1, -1}));
}

// With one fixed row and column the normal cells are rows 1 to 3 and columns 1 to 2. A column
// header selects 3 cells, the corner all 6 and a row header 2; the fixed cells are left out.
TEST(GridMouse, WithoutListModeHeadersSelectColumnsAndTheCornerEverything) {
    FakeGridHost host;
    CVersaGridCtrl grid(4, 3, 1, 1);
    grid.AttachHost(&host);
    grid.SetListMode(false);
    // Five pixels past the fixed column falls in the header of column 1.
    ui::Point header{grid.GetColumnWidth(0) + 5, 5};
    grid.OnLButtonDown(header, 0);
    grid.OnLButtonUp(header, 0);
    EXPECT_EQ(grid.GetSelectedCellRange(), (CellRange{1, 1, 3, 1}));
    grid.OnLButtonDown({5, 5}, 0);
    grid.OnLButtonUp({5, 5}, 0);
    EXPECT_EQ(grid.GetSelectedCellRange(), (CellRange{1, 1, 3, 2}));
    EXPECT_EQ(grid.GetSelectedCount(), 6);
    ui::Point rowHeader{5, grid.GetRowHeight(0) + 5};
    grid.OnLButtonDown(rowHeader, 0);
    grid.OnLButtonUp(rowHeader, 0);
    EXPECT_EQ(grid.GetSelectedCellRange(), (CellRange{1, 1, 1, 2}));
}

// The first click only moves the focus. The second press enters kPrepareEdit, and the editor is
// asked for on release, which leaves time for the press to turn into something else.
TEST(GridMouse, ASecondClickOnTheFocusCellEditsOnReleaseATickFlipsInItsColumnOnly) {
    ListGrid g({"On", "Domain"}, {{"T", "a.example"}, {"F", "b.example"}}, 0);
    g.grid.OnLButtonDown(g.At(1, 1), 0);
    g.grid.OnLButtonUp(g.At(1, 1), 0);
    EXPECT_TRUE(g.host.edits.empty());
    g.grid.OnLButtonDown(g.At(1, 1), 0);
    EXPECT_EQ(g.grid.GetMouseMode(), gmm::kPrepareEdit);
    EXPECT_TRUE(g.host.edits.empty());
    g.grid.OnLButtonUp(g.At(1, 1), 0);
    ASSERT_EQ(g.host.edits.size(), 1u);
    EXPECT_EQ(g.host.edits[0].ch, kEditByMouse);
    EXPECT_EQ(g.host.edits[0].text, "a.example");

    g.grid.OnLButtonDown(g.At(2, 0), 0);
    // Press and release are in different columns, so the tick stays "F". The next pair stays in
    // column 0 and flips it to "T".
    g.grid.OnLButtonUp(g.At(2, 1), 0);  // released in another column
    EXPECT_EQ(g.grid.GetItemText(2, 0), "F");
    EXPECT_EQ(g.callbacks, 0);
    g.grid.OnLButtonDown(g.At(2, 0), 0);
    g.grid.OnLButtonUp(g.At(2, 0), 0);
    EXPECT_EQ(g.grid.GetItemText(2, 0), "T");
    EXPECT_EQ(g.callbacks, 1);
    // The call to rfind with position 0 tests for a prefix. The last notice, if there is one, must
    // carry a code that begins with -10.
    EXPECT_TRUE(g.host.notices.empty() || g.host.notices.back().rfind("-10", 0) == 0);
}

// Moving over a divider only changes the mode and the cursor. The press starts the sizing, moves
// carry the bar along, and the width changes on release.
TEST(GridMouse, DraggingAHeaderDividerSizesTheColumnAndNeverBelowZero) {
    ListGrid g({"A", "B"}, {{"1", "2"}});
    ui::Point divider{59, 5};  // the right end of column 0
    g.grid.OnMouseMove(divider, 0);
    EXPECT_EQ(g.grid.GetMouseMode(), gmm::kOverColumnDivider);
    EXPECT_EQ(g.host.cursor, ui::CursorShape::SizeWE);
    g.grid.OnLButtonDown(divider, 0);
    EXPECT_EQ(g.grid.GetMouseMode(), gmm::kSizingColumn);
    ASSERT_TRUE(g.grid.SizingBar().has_value());
    g.grid.OnMouseMove({90, 5}, ui::mk::kLeftButton);
    EXPECT_EQ(g.grid.SizingBar()->left, 90);
    g.grid.OnLButtonUp({90, 5}, 0);
    // Column 0 starts at x 0, so a release at 90 gives a width of 90.
    EXPECT_EQ(g.grid.GetColumnWidth(0), 90);
    EXPECT_FALSE(g.grid.SizingBar().has_value());
    // Just right of column 1's left edge the divider is column 0's.
    g.grid.OnMouseMove({92, 5}, 0);
    g.grid.OnLButtonDown({92, 5}, 0);
    // A release at -40 would give a negative width, so it is held at 0.
    g.grid.OnLButtonUp({-40, 5}, 0);
    EXPECT_EQ(g.grid.GetColumnWidth(0), 0);
}

// Ticks are sent by hand. On each one the grid asks the host for the cursor position, since no
// mouse moves arrive while the button is held still.
TEST(GridMouse, HoldingTheButtonBelowTheCellsScrollsAndExtendsTheSelection) {
    ListGrid g({"A"});
    g.host.SetClient({0, 0, 100, 100});
    for (int i = 0; i < 12; ++i) g.Add({"r" + std::to_string(i)});
    g.grid.OnLButtonDown(g.At(1, 0), 0);
    EXPECT_EQ(g.host.timer, kAutoScrollTimer);
    g.host.cursorPos = {20, 130};  // below the window
    for (int tick = 0; tick < 8; ++tick) g.grid.OnTimer(kAutoScrollTimer);
    // Eight ticks from row 1 reach row 9.
    EXPECT_EQ(g.grid.GetFocusCell().row, 9);  // one row a tick
    EXPECT_GT(g.grid.GetFirstVisibleCell().row, 1);
    EXPECT_TRUE(g.grid.IsCellVisible(9, 0));
    EXPECT_EQ(g.grid.GetSelectedCellRange().minRow, 1);
    // A lower bound, as the selection may end one row short of the focus.
    EXPECT_GE(g.grid.GetSelectedCellRange().maxRow, 8);
    // Losing the capture ends the drag, so the timer must stop or the grid would go on scrolling.
    g.grid.OnCaptureChanged();
    EXPECT_EQ(g.host.timer, 0u);
}

// The steps build on one another: each starts from the focus the one before left. Shift extends
// from row 2 to row 3, and the other keys replace the selection with the focus row. Home and End
// change the row and keep the column.
TEST(GridKeys, ArrowsMoveTheFocusAndTheSelectionShiftExtendsAndPagingEnds) {
    ListGrid g({"A", "B"});
    g.host.SetClient({0, 0, 130, 100});
    for (int i = 0; i < 12; ++i) g.Add({"r" + std::to_string(i), "x"});
    // The key is reported as not handled, so the caller can pass it on.
    EXPECT_FALSE(g.grid.OnKeyDown(ui::vk::kDown, 0));  // no focus cell yet
    g.grid.SetFocusCell(1, 0);
    struct Step {
        int key;
        unsigned flags;
        CellId focus;
        CellRange selection;
    } steps[] = {
        {ui::vk::kDown, 0, {2, 0}, {2, 0, 2, 1}},
        {ui::vk::kDown, ui::mk::kShift, {3, 0}, {2, 0, 3, 1}},
        {ui::vk::kRight, ui::mk::kControl, {3, 1}, {3, 0, 3, 1}},
        {ui::vk::kUp, 0, {2, 1}, {2, 0, 2, 1}},
        {ui::vk::kNext, 0, {5, 1}, {5, 0, 5, 1}},  // by the rows the page moved
        {ui::vk::kHome, 0, {1, 1}, {1, 0, 1, 1}},
        {ui::vk::kEnd, 0, {12, 1}, {12, 0, 12, 1}},
    };
    for (const Step& s : steps) {
        g.grid.OnKeyDown(s.key, s.flags);
        EXPECT_EQ(g.grid.GetFocusCell(), s.focus) << s.key;
        EXPECT_EQ(g.grid.GetSelectedCellRange(), s.selection) << s.key;
    }
    EXPECT_TRUE(g.grid.IsCellVisible(12, 1));
    // Page Down on the last page lands on the last row.
    g.grid.OnKeyDown(ui::vk::kNext, 0);
    EXPECT_EQ(g.grid.GetFocusCell().row, 12);
}

// All three cells get the key, but only the plain text cell changes, so there is one callback. The
// edit goes straight into the cell and asks for no editor.
TEST(GridKeys, DeleteEmptiesAnEditableTextCellAndLeavesTicksAndReadOnlyCells) {
    ListGrid g({"On", "Name", "Event"}, {{"T", "a", "Start"}}, 0);
    g.grid.SetItemState(1, 2, gvis::kReadOnly);
    for (int col : {0, 1, 2}) {
        g.grid.SetFocusCell(1, col);
        g.host.notices.clear();
        g.grid.OnKeyDown(ui::vk::kDelete, 0);
    }
    EXPECT_EQ(g.grid.GetItemText(1, 0), "T");
    EXPECT_EQ(g.grid.GetItemText(1, 1), "");
    EXPECT_EQ(g.grid.GetItemText(1, 2), "Start");
    EXPECT_EQ(g.callbacks, 1);
    EXPECT_TRUE(g.grid.IsCellModified(1, 1));
    EXPECT_TRUE(g.host.edits.empty());
}

// One notch is 120 and negative values scroll down. The first takes the top row from 1 to 4, four
// steps of 30 add up to another notch and reach 7, and 240 goes back six rows to 1.
TEST(GridKeys, TheWheelScrollsThreeRowsANotchAndAddsUpFinerSteps) {
    ListGrid g({"A"});
    g.host.SetClient({0, 0, 130, 100});
    for (int i = 0; i < 40; ++i) g.Add({"r" + std::to_string(i)});
    g.grid.OnMouseWheel(-120);
    EXPECT_EQ(g.grid.GetFirstVisibleCell().row, 4);
    for (int i = 0; i < 4; ++i) g.grid.OnMouseWheel(-30);
    EXPECT_EQ(g.grid.GetFirstVisibleCell().row, 7);
    g.grid.OnMouseWheel(240);
    EXPECT_EQ(g.grid.GetFirstVisibleCell().row, 1);
    EXPECT_GT(g.host.invalidated, 0);
}

// Without a focus cell Ctrl+A selects nothing. With one it selects both data rows, and Ctrl+C
// copies them without the header.
TEST(GridKeys, CtrlShortcutsNeedAFocusCell) {
    ListGrid g({"A"}, {{"a"}, {"b"}});
    g.grid.OnKeyDown('A', ui::mk::kControl);
    EXPECT_EQ(g.grid.GetSelectedCount(), 0);
    g.grid.SetFocusCell(1, 0);
    g.grid.OnKeyDown('A', ui::mk::kControl);
    EXPECT_EQ(g.grid.GetSelectedCount(), 2);
    g.grid.OnKeyDown('C', ui::mk::kControl);
    EXPECT_EQ(g.host.clipboard, "a\nb");
}

TEST(GridEdit, TypedCharactersOpenTheEditorAndTicksFlip) {
    ListGrid g({"On", "Name"}, {{"T", "old"}}, 0);
    g.grid.SetFocusCell(1, 1);
    g.host.notices.clear();
    // Codes 8 and 13 are backspace and carriage return. The fake opens no real editor, so each
    // character makes a request of its own and six are counted.
    for (int ch : {int{'x'}, int{'!'}, int{' '}, int{'('}, 8, 13}) g.grid.OnChar(ch, 0);
    ASSERT_EQ(g.host.edits.size(), 6u);
    for (const EditRequest& e : g.host.edits) {
        EXPECT_FALSE(e.editThrough);  // a typed "!" replaces the text as "x" does
        // The request carries the cell's present text, not the typed character, which travels
        // separately.
        EXPECT_EQ(e.text, "old");
    }
    // Code -105 reports that an edit begins, and it names the cell.
    EXPECT_EQ(g.host.notices.front(), "-105 1,1");
    g.grid.OnChar('x', ui::mk::kControl);  // Ctrl+X is no character to type
    EXPECT_EQ(g.host.edits.size(), 6u);
    g.grid.SetFocusCell(1, 0);
    // On a tick cell the space bar flips the value at once instead of asking for an editor.
    g.grid.OnChar(' ', 0);
    EXPECT_EQ(g.grid.GetItemText(1, 0), "F");
    EXPECT_EQ(g.host.edits.size(), 6u);
}

TEST(GridEdit, TheEditorFollowsTheCellsFormatAndPasswordBit) {
    ListGrid g({"Server", "Password"}, {{"mail", "secret"}});
    g.grid.SetItemState(1, 1, gvis::kPassword);
    // Replaces the word-break format with right alignment. The other cell keeps a format that
    // names no side, and its editor is aligned left.
    g.grid.SetItemFormat(1, 0, ui::dt::kRight);
    g.grid.OnEditCell(1, 0, 'a');
    g.grid.OnEditCell(1, 1, 'a');
    g.grid.SetItemState(1, 0, gvis::kReadOnly);
    g.grid.OnEditCell(1, 0, 'a');  // read-only: no editor
    ASSERT_EQ(g.host.edits.size(), 2u);
    EXPECT_EQ(g.host.edits[0].alignment, ui::dt::kRight);
    EXPECT_FALSE(g.host.edits[0].password);
    EXPECT_EQ(g.host.edits[1].alignment, ui::dt::kLeft);
    EXPECT_TRUE(g.host.edits[1].password);
    ui::Rect cell;
    g.grid.GetCellRect(1, 1, cell);
    // The editor reaches one pixel beyond the cell on the right and at the bottom.
    EXPECT_EQ(g.host.edits[1].rect,
              (ui::Rect{cell.left, cell.top, cell.right + 1, cell.bottom + 1}));
}

TEST(GridEdit, EndingAnEditStoresChangedTextAndTabEditsThrough) {
    ListGrid g({"Name", "On", "Note"}, {{"a", "T", "n"}, {"b", "F", "m"}}, 1);
    g.grid.SetFocusCell(1, 0);
    // Closing without a change still sends the end notice -106, but stores nothing and raises no
    // callback.
    g.grid.OnEndInPlaceEdit(1, 0, "a", 0);  // unchanged
    EXPECT_EQ(g.callbacks, 0);
    EXPECT_EQ(g.host.notices.back(), "-106 1,0");
    // The new text is stored first, then Tab moves on to the next column.
    g.grid.OnEndInPlaceEdit(1, 0, "z", ui::vk::kTab);
    EXPECT_EQ(g.grid.GetItemText(1, 0), "z");
    EXPECT_EQ(g.callbacks, 1);
    EXPECT_TRUE(g.grid.IsCellModified(1, 0));
    // Onto the tick cell: the focus moves there, the tick stays.
    EXPECT_EQ(g.grid.GetFocusCell(), (CellId{1, 1}));
    EXPECT_EQ(g.grid.GetItemText(1, 1), "T");
    EXPECT_TRUE(g.host.edits.empty());
    // Moves from the tick column to column 2, the last one, so that the next Tab has to wrap.
    g.grid.OnKeyDown(ui::vk::kRight, 0);
    g.grid.OnEndInPlaceEdit(1, 2, "n", ui::vk::kTab);  // wraps to the next row
    ASSERT_EQ(g.host.edits.size(), 1u);
    EXPECT_EQ(g.host.edits[0].row, 2);
    EXPECT_EQ(g.host.edits[0].col, 0);
    // An editor reached by Tab is marked editThrough, unlike one opened by typing.
    EXPECT_TRUE(g.host.edits[0].editThrough);
    // From the first column of row 2 the step back goes to the last column of row 1.
    g.grid.OnEndInPlaceEdit(2, 0, "b", ui::vk::kTab, ui::mk::kShift);  // Shift+Tab goes back
    EXPECT_EQ(g.grid.GetFocusCell(), (CellId{1, 2}));
    // Tab on the last cell of the last row opens that cell again.
    g.grid.SetFocusCell(2, 2);
    g.grid.OnEndInPlaceEdit(2, 2, "m", ui::vk::kTab);
    EXPECT_EQ(g.host.edits.back().row, 2);
    EXPECT_EQ(g.host.edits.back().col, 2);
}

// A column's further check (a page's own rule) refuses after its line rule.
TEST(GridEdit, AColumnsFurtherCheckRefusesEditsAndPastes) {
    ListGrid g({"Alias", "Account"}, {{"sales", "joe"}});
    // The check returns no value to accept the text, or the message to show. "marketing" and
    // "personnel" have 9 characters and are refused, while "team" has 4 and passes.
    g.grid.SetColumnExtraCheck(0, [](const std::string& text) -> std::optional<std::string> {
        if (text.size() <= 8) return std::nullopt;
        return "too long: " + text;
    });
    g.grid.SetColumnCheck(0, FieldRule::kKey, "Aliasing", "alias");
    g.grid.OnEndInPlaceEdit(1, 0, "marketing", 0);
    EXPECT_EQ(g.grid.GetItemText(1, 0), "sales");
    // Three characters satisfy the length limit, so the message must come from the line rule.
    g.grid.OnEndInPlaceEdit(1, 0, "a|b", 0);  // the line rule speaks first
    g.host.clipboard = "personnel";
    g.grid.SetFocusCell(1, 0);
    g.grid.OnEditPaste();
    EXPECT_EQ(g.grid.GetItemText(1, 0), "sales");
    ASSERT_EQ(g.host.messages.size(), 3u);
    EXPECT_EQ(g.host.messages[0], "too long: marketing");
    EXPECT_NE(g.host.messages[1].find("holds a \"|\""), std::string::npos);
    EXPECT_EQ(g.host.messages[2], "too long: personnel");
    g.grid.OnEndInPlaceEdit(1, 0, "team", 0);
    EXPECT_EQ(g.grid.GetItemText(1, 0), "team");
}

TEST(GridEdit, AColumnCheckRefusesTextTheConfigurationLineCannotHold) {
    ListGrid g({"Alias", "Account"}, {{"sales", "joe"}});
    // The last two arguments become the section and the item name in the message checked below.
    g.grid.SetColumnCheck(0, FieldRule::kKey, "Aliasing", "alias");
    g.grid.OnEndInPlaceEdit(1, 0, "sales|team", 0);
    EXPECT_EQ(g.grid.GetItemText(1, 0), "sales");
    ASSERT_EQ(g.host.messages.size(), 1u);
    EXPECT_EQ(
        g.host.messages[0],
        "Aliasing: the alias \"sales|team\" holds a \"|\", which separates the items of its line.");
    EXPECT_EQ(g.callbacks, 0);
    g.host.clipboard = "a|b\nc\xE9";
    g.grid.SetFocusCell(1, 0);
    g.grid.OnEditPaste();
    EXPECT_EQ(g.grid.GetItemText(1, 0), "sales");
    // The first message came from the edit, so the refused paste adds exactly one.
    EXPECT_EQ(g.host.messages.size(), 2u);  // one message for the paste
    // The column still accepts a valid text after the refusals.
    g.grid.OnEndInPlaceEdit(1, 0, "team", 0);
    EXPECT_EQ(g.grid.GetItemText(1, 0), "team");
}

// SetItemText is the owner's way of filling the grid and stays silent. The Delete key changes a
// cell as the user would, so it raises the callback and sets the modified flag.
TEST(GridModified, TheCallbackRunsOnUserChangesNotWhileTheOwnerFills) {
    ListGrid g({"Name"}, {{"a"}, {"b"}});
    EXPECT_FALSE(g.grid.GetModified());
    EXPECT_EQ(g.callbacks, 0);
    g.grid.SetItemText(1, 0, "c");  // the owner's own change
    EXPECT_EQ(g.callbacks, 0);
    g.grid.SetFocusCell(1, 0);
    g.grid.OnKeyDown(ui::vk::kDelete, 0);
    EXPECT_EQ(g.callbacks, 1);
    EXPECT_TRUE(g.grid.GetModified());
}

}  // namespace
}  // namespace veltrane::admin
