// Rows and text in bulk: inserting, finding and deleting rows, the header
// sort, and cut, copy and paste through the clipboard's plain text.
#include <algorithm>

#include "admin/grid/grid_index.h"
#include "admin/grid/versa_grid.h"
#include "platform/sys/ascii.h"

namespace veltrane::admin {

namespace {

using grid_internal::At;

// Text made up of blanks alone gives an empty string. The carriage return goes too, so lines
// ending in CR LF paste without it.
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string::npos) return {};
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

// A line's cells: tabs and commas separate them, a run of them counts once.
std::vector<std::string> SplitCells(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t i = 0;
    while (i < line.size()) {
        // Skips the whole run of separators: "a,,b" followed by a tab gives "a" and "b", with no
        // empty cell between or after them.
        i = line.find_first_not_of("\t,", i);
        if (i == std::string::npos) break;
        std::size_t end = line.find_first_of("\t,", i);
        if (end == std::string::npos) end = line.size();
        cells.push_back(line.substr(i, end - i));
        i = end;
    }
    return cells;
}

}  // namespace

// ---- rows ----

bool CVersaGridCtrl::LastRowIsEmpty(bool skipTicks) const {
    // Needs at least one row; both callers first check that there is a row below the fixed ones.
    const int last = rowCount_ - 1;
    // Fixed columns are left out, so a row with nothing but a heading there still counts as empty.
    for (int c = colCount_ - 1; c >= fixedCols_; --c) {
        if (skipTicks && GetColumnType(c) == kTickColumn) continue;
        if (!GetItemText(last, c).empty()) return false;
    }
    return true;
}

// Inserts a row above the given one, or at the end if before is negative, and returns its index.
// Returns -1 if it refuses.
int CVersaGridCtrl::InsertRow(const std::string& heading, int before) {
    if (before >= 0 && before >= rowCount_) return -1;
    // A grid never gets a second empty row at its end.
    if (rowCount_ > fixedRows_ && LastRowIsEmpty(false)) return -1;
    ResetSelectedRange();
    if (colCount_ == 0) SetColumnCount(1);
    if (before < 0) before = rowCount_;
    // The new row holds null cells at first; they are created further down, once the selection
    // maps have their new row numbers.
    rows_.insert(rows_.begin() + before, Row(At(colCount_)));
    rowHeights_.insert(rowHeights_.begin() + before, defaultRowHeight_);
    ++rowCount_;
    // The keys contain the row number, so each map is rebuilt instead of changed in place. With
    // before = 3, an entry for row 4 moves to row 5 and one for row 2 stays.
    for (SelectionMap* map : {&selected_, &previous_}) {
        SelectionMap moved;
        for (const auto& [key, cell] : *map) {
            CellId c = cell;
            if (c.row >= before) ++c.row;
            moved[{c.row, c.col}] = c;
        }
        *map = std::move(moved);
    }
    for (int c = 0; c < colCount_; ++c) rows_[At(before)][At(c)] = CreateCell(before, c);
    SetItemText(before, 0, heading);
    ui::Size size = MeasureText("A", true);
    // Without a window the measured height is 0, and the row keeps the default height it was
    // inserted with.
    if (size.cy > 0) rowHeights_[At(before)] = size.cy;
    ResetScrollBars();
    NotifyModified();
    return before;
}

// start counts from the first row below the fixed ones, while the result is a row number of the
// whole grid: with one fixed row, start = 2 begins at row 3. Returns -1 if no text matches,
// ignoring case.
int CVersaGridCtrl::FindRow(const std::string& text, int col, int start) const {
    for (int r = fixedRows_ + start; r < rowCount_; ++r)
        if (r >= 0 && sys::EqualsNoCase(GetItemText(r, col), text)) return r;
    return -1;
}

bool CVersaGridCtrl::DeleteRow(int row, bool notify, bool reset) {
    if (row < 0 || row >= rowCount_) return false;
    if (reset) ResetSelectedRange();
    // The cells are emptied before the erase, while row and c still name them.
    for (int c = 0; c < colCount_; ++c)
        if (CGridCell* cell = GetCell(row, c)) EmptyCell(*cell, row, c);
    rows_.erase(rows_.begin() + row);
    rowHeights_.erase(rowHeights_.begin() + row);
    --rowCount_;
    // Deleting a header row leaves one fixed row fewer; otherwise the first normal row would turn
    // into a header.
    if (row < fixedRows_) --fixedRows_;
    // The selection follows the rows that moved up.
    RowRemovedFromMaps(row);
    // Focus on the deleted row is dropped, and focus below it moves up: after deleting row 2,
    // focus on row 5 becomes row 4.
    if (focus_.row == row)
        focus_ = {};
    else if (row < focus_.row)
        --focus_.row;
    ResetScrollBars();
    modified_ = true;
    if (notify) NotifyModified();
    return true;
}

void CVersaGridCtrl::DeleteSelectedRows() {
    int deleted = 0;
    // Works from the bottom up, so a deletion does not shift the rows still to be tested.
    for (int r = rowCount_ - 1; r >= fixedRows_; --r) {
        // The state of column 0 decides for the whole row.
        if (GetItemState(r, 0) & gvis::kSelected) {
            // No notice for each row, as the owner gets one at the end, and no reset of the
            // selection, which is still needed to find the rows above.
            DeleteRow(r, false, false);
            ++deleted;
        }
    }
    Repaint();
    if (deleted > 0) NotifyModified();
}

// ---- sorting ----

void CVersaGridCtrl::SwapRows(int a, int b) {
    std::swap(rows_[At(a)], rows_[At(b)]);
    // Heights and selection entries travel with their rows.
    std::swap(rowHeights_[At(a)], rowHeights_[At(b)]);
    RowsSwappedInMaps(a, b);
}

// A quicksort on row numbers; equal rows may change their order. Take "b", "c", "a" in ascending
// order: the pivot is "c", the scans stop at rows 1 and 2, and the swap gives "b", "a", "c". The
// call for rows 0 to 1 then swaps "b" and "a".
bool CVersaGridCtrl::SortRange(const std::function<int(int, int)>& compareRows, int low, int high,
                               bool ascending) {
    // The pivot row's content is taken once: keep a copy of the row to
    // compare with, since swaps move the row itself.
    const int mid = (low + high) / 2;
    Row pivot;
    for (const auto& cell : rows_[At(mid)])
        pivot.push_back(cell ? std::make_unique<CGridCell>(*cell) : nullptr);
    rows_.push_back(std::move(pivot));
    // The pivot copy stands past the grid's last row and rowCount_ does not include it, so
    // compareRows has to read rows_ directly and must not check against rowCount_.
    const int p = static_cast<int>(rows_.size()) - 1;
    // Both tests are strict, so a row equal to the pivot stops either scan.
    auto before = [&](int row) {
        return ascending ? compareRows(row, p) < 0 : compareRows(row, p) > 0;
    };
    auto after = [&](int row) {
        return ascending ? compareRows(row, p) > 0 : compareRows(row, p) < 0;
    };
    int i = low;
    int j = high;
    while (i <= j) {
        while (i < high && before(i)) ++i;
        while (j > low && after(j)) --j;
        if (i <= j) {
            if (compareRows(i, j) != 0) SwapRows(i, j);
            ++i;
            --j;
        }
    }
    // The copy must go before the recursion, as each call appends its own and takes the last row
    // for it.
    rows_.pop_back();
    if (low < j) SortRange(compareRows, low, j, ascending);
    if (i < high) SortRange(compareRows, i, high, ascending);
    return true;
}

// Fills in the range: a negative low means all rows below the fixed ones, and a high of -1 means
// up to the last row. Returns false for an invalid column or for fewer than two rows, where there
// is nothing to sort.
bool CVersaGridCtrl::SortBounds(int col, int& low, int& high) {
    if (col < 0 || col >= colCount_) return false;
    if (low < 0) {
        ResetSelectedRange();
        low = fixedRows_;
        high = -1;
    }
    if (high == -1) high = rowCount_ - 1;
    return high > low;
}

bool CVersaGridCtrl::SortTextItems(int col, bool ascending, int low, int high) {
    if (!SortBounds(col, low, high)) return false;
    // A missing cell compares as empty text. The shared empty string lets the function return a
    // reference and copy no text.
    auto text = [&](int row) -> const std::string& {
        static const std::string empty;
        const CGridCell* cell = rows_[At(row)][At(col)].get();
        return cell ? cell->text : empty;
    };
    // Plain byte comparison: "B" sorts before "a".
    return SortRange([&](int a, int b) { return text(a).compare(text(b)); }, low, high, ascending);
}

// A second click on the same header turns the order round; another column starts ascending. An
// empty last row is deleted before the sort, since its empty text would otherwise move to the top
// in ascending order.
void CVersaGridCtrl::SortByHeader(CellId cell) {
    if (!IsValid(cell)) return;
    if (host_) host_->BeginWaitCursor();
    if (cell.col == sortColumn_) {
        ascending_ = !ascending_;
    } else {
        ascending_ = true;
        sortColumn_ = cell.col;
    }
    // Tick columns always hold "T" or "F", so they do not count here.
    if (rowCount_ > fixedRows_ && LastRowIsEmpty(true)) DeleteRow(rowCount_ - 1, true, true);
    SortTextItems(sortColumn_, ascending_);
    Repaint();
    if (notifyAfterSort_) NotifyModified();
    if (host_) host_->EndWaitCursor();
}

// ---- clipboard ----

std::optional<std::string> CVersaGridCtrl::CopyTextFromGrid() const {
    CellRange range = GetSelectedCellRange();
    if (!IsValid(range)) return std::nullopt;
    std::string text;
    for (int r = range.minRow; r <= range.maxRow; ++r) {
        if (r > range.minRow) text += '\n';
        for (int c = range.minCol; c <= range.maxCol; ++c) {
            if (c > range.minCol) text += '\t';
            // The range is the rectangle around the selection; an unselected cell inside it adds
            // its separator but no text.
            if (!(GetItemState(r, c) & gvis::kSelected)) continue;
            std::string cell = GetItemText(r, c);
            // Pasting treats a run of tabs as one, so an empty cell is written as a space to hold
            // its column; Trim takes the space away again on paste.
            text += cell.empty() ? std::string(" ") : cell;
        }
    }
    return text;
}

void CVersaGridCtrl::OnEditCopy() {
    if (auto text = CopyTextFromGrid(); text && host_) host_->SetClipboardText(*text);
}

void CVersaGridCtrl::OnEditCut() {
    auto text = CopyTextFromGrid();
    if (!text) return;
    if (host_) host_->SetClipboardText(*text);
    CutSelectedText();
}

void CVersaGridCtrl::CutSelectedText() {
    // A copy, so changes to selected_ while the cells are emptied cannot upset the loop.
    SelectionMap current = selected_;
    for (const auto& [key, id] : current) {
        if (!GetCell(id.row, id.col) || !IsCellEditable(id.row, id.col)) continue;
        SendNotice(gvn::kBeginEdit, id.row, id.col);
        // Emptied, not reset: the cell stays a password or framed cell.
        SetItemState(id.row, id.col,
                     GetItemState(id.row, id.col) & (gvis::kPassword | gvis::kFramed));
        SetItemText(id.row, id.col, GetColumnType(id.col) == kTickColumn ? "F" : "");
        SetCellModified(true, id.row, id.col);
        SendNotice(gvn::kEndEdit, id.row, id.col);
    }
    Repaint();
}

// Needs a valid, editable focus cell, while OnEditPaste falls back to the first visible cell if
// there is no focus.
bool CVersaGridCtrl::CanPaste() const {
    return IsValid(focus_) && IsCellEditable(focus_.row, focus_.col) && host_ &&
           host_->GetClipboardText().has_value();
}

void CVersaGridCtrl::OnEditPaste() {
    CellId target = IsValid(focus_) ? focus_ : GetFirstVisibleCell();
    if (!IsValid(target) || !host_) return;
    if (auto text = host_->GetClipboardText()) PasteTextToGrid(target, *text);
}

// Lines go to rows and their parts to columns, counted from start. Pasting a line "a,b" and a line
// "c" at row 2, column 1 fills (2, 1), (2, 2) and (3, 1). Cells outside the grid or not editable
// are passed over, and the rest still goes in.
bool CVersaGridCtrl::PasteTextToGrid(CellId start, const std::string& clipboard) {
    if (!IsValid(start) || !IsCellEditable(start.row, start.col)) return false;
    // Stops at the first null character; if there is none, find returns npos and the whole text is
    // taken.
    std::string text = clipboard.substr(0, clipboard.find('\0'));
    std::vector<std::string> lines;
    for (std::size_t pos = 0;;) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            // A line break at the very end adds no further line, so it does not empty the cell
            // below.
            if (pos < text.size()) lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    std::optional<std::string> refused;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::vector<std::string> cells = SplitCells(lines[k]);
        if (cells.empty()) cells.emplace_back();  // an empty line empties its first cell
        for (std::size_t m = 0; m < cells.size(); ++m) {
            int row = start.row + static_cast<int>(k);
            int col = start.col + static_cast<int>(m);
            if (!IsValid(row, col) || !IsCellEditable(row, col)) continue;
            std::string value = Trim(cells[m]);
            // A tick cell takes nothing but "T" or "F"; other values are skipped without a
            // message.
            if (GetColumnType(col) == kTickColumn && value != "T" && value != "F") continue;
            if (auto message = RefusalOf(col, value)) {
                // Keeps the first refusal, so the user sees one message after the paste and not
                // one for each cell.
                if (!refused) refused = message;
                continue;
            }
            SendNotice(gvn::kBeginEdit, row, col);
            SetItemText(row, col, value);
            SetCellModified(true, row, col);
            SendNotice(gvn::kEndEdit, row, col);
            SetItemState(row, col, GetItemState(row, col) & ~gvis::kSelected);
        }
    }
    Repaint();
    if (refused && host_) host_->ShowMessage(*refused);
    return true;
}

}  // namespace veltrane::admin
