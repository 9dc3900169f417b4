// The grid's data: shape, sizes, cells, the focus and the selection map.
#include <algorithm>

#include "admin/grid/grid_index.h"
#include "admin/grid/versa_grid.h"

namespace veltrane::admin {

namespace {
using grid_internal::At;
}  // namespace

// A grid starts no OLE and so has no start-up failure box: there is no OLE
// on Linux, and the grid's clipboard is the window layer's.
CVersaGridCtrl::CVersaGridCtrl(int rows, int cols, int fixedRows, int fixedCols) {
    // The font comes before the counts because CreateCell copies font_ into each new cell. With no
    // columns yet, SetRowCount makes empty rows, and SetColumnCount then fills them with cells.
    font_ = ui::GetMessageFont();
    sysWindowText_ = ui::GetSysColour(ui::SysColour::WindowText);
    sysWindow_ = ui::GetSysColour(ui::SysColour::Window);
    sysButtonFace_ = ui::GetSysColour(ui::SysColour::ButtonFace);
    sysButtonShadow_ = ui::GetSysColour(ui::SysColour::ButtonShadow);
    SetRowCount(rows);
    SetColumnCount(cols);
    SetFixedRowCount(fixedRows);
    SetFixedColumnCount(fixedCols);
    textColour_ = 0;
    textBkColour_ = ui::Rgb(255, 255, 224);
    bkColour_ = ui::Rgb(255, 255, 255);
    fixedTextColour_ = sysWindowText_;
    fixedBkColour_ = sysButtonFace_;
    selected_.clear();
    previous_.clear();
}

CVersaGridCtrl::~CVersaGridCtrl() {
    // The window goes first, while everything it may still call exists.
    host_ = nullptr;
    // With host_ already null, the focus and repaint calls made by DeleteAllItems reach no window.
    ownedHost_.reset();
    DeleteAllItems();
}

// Leaves ownership with the caller, who must keep the host alive while it is attached. Null
// detaches the grid, after which notices and repaints are dropped. The font and scroll bars are
// set here because the grid may have been filled before it had a window.
void CVersaGridCtrl::AttachHost(GridHost* host) {
    host_ = host;
    if (!host_) return;
    SetFont(font_);
    ResetScrollBars();
}

// Unlike AttachHost, this makes the grid the owner; host_ is then a plain pointer to what
// ownedHost_ holds.
void CVersaGridCtrl::AdoptHost(std::unique_ptr<GridHost> host) {
    ownedHost_ = std::move(host);
    AttachHost(ownedHost_.get());
}

void CVersaGridCtrl::SendNotice(int code, int row, int col) {
    if (host_) host_->Notify(code, row, col);
}

void CVersaGridCtrl::Repaint() {
    if (host_) host_->Invalidate();
}

// ---- shape and sizes ----

bool CVersaGridCtrl::SetRowCount(int n) {
    if (n < 0) return false;
    if (n == rowCount_) return true;
    if (n < fixedRows_) fixedRows_ = n;
    // Done while the old count still holds, so the cell losing focus is still valid and its leave
    // notice is sent.
    if (focus_.row >= n) SetFocusCell(-1, -1);
    int before = rowCount_;
    // Runs only when shrinking. The cells must be emptied before rowCount_ drops, because
    // SetItemState ignores cells outside the grid and their entries would stay in selected_.
    for (int r = n; r < rowCount_; ++r) {
        for (int c = 0; c < colCount_; ++c)
            if (CGridCell* cell = GetCell(r, c)) EmptyCell(*cell, r, c);
    }
    // Raised before the new cells are made, since CreateCell finds the row above through GetCell,
    // which checks against this count.
    rowCount_ = n;
    rows_.resize(At(n));
    rowHeights_.resize(At(n));
    if (n > before) {
        for (int r = before; r < n; ++r) {
            rowHeights_[At(r)] = defaultRowHeight_;
            rows_[At(r)].resize(At(colCount_));
            for (int c = 0; c < colCount_; ++c) rows_[At(r)][At(c)] = CreateCell(r, c);
        }
    } else {
        // Shrinking drops the focus and the current selection as a whole, including cells in rows
        // that remain.
        ResetSelectedRange();
    }
    if (host_) {
        ResetScrollBars();
        Repaint();
    }
    return true;
}

// Works as SetRowCount does, but when shrinking it deselects just the cells in the removed
// columns; the selection elsewhere stays.
bool CVersaGridCtrl::SetColumnCount(int n) {
    if (n < 0) return false;
    if (n == colCount_) return true;
    if (n < fixedCols_) fixedCols_ = n;
    if (focus_.col >= n) SetFocusCell(-1, -1);
    int before = colCount_;
    for (int r = 0; r < rowCount_; ++r) {
        for (int c = n; c < colCount_; ++c)
            if (CGridCell* cell = GetCell(r, c)) EmptyCell(*cell, r, c);
    }
    colCount_ = n;
    colWidths_.resize(At(n));
    colKinds_.resize(At(n));
    for (Row& row : rows_) row.resize(At(n));
    for (int c = before; c < n; ++c) {
        colWidths_[At(c)] = defaultColWidth_;
        colKinds_[At(c)] = defaultColKind_;
        // Filled from the top down so that each cell finds the one above it. The cell in row 0 has
        // none above and starts with the default format, which the rest of the new column then
        // inherits.
        for (int r = 0; r < rowCount_; ++r) rows_[At(r)][At(c)] = CreateCell(r, c);
    }
    if (host_) {
        ResetScrollBars();
        Repaint();
    }
    return true;
}

// Asking for more fixed rows than exist adds rows first, which keeps fixedRows_ at or below
// rowCount_. The height sums rely on that when they index rowHeights_.
bool CVersaGridCtrl::SetFixedRowCount(int n) {
    if (n < 0) return false;
    if (rowCount_ < n) SetRowCount(n);
    fixedRows_ = n;
    Repaint();
    return true;
}

bool CVersaGridCtrl::SetFixedColumnCount(int n) {
    if (n < 0) return false;
    if (colCount_ < n) SetColumnCount(n);
    // A focused cell that would fall inside the fixed columns loses the focus: with focus in
    // column 1, fixing 2 columns clears it.
    if (focus_.col >= 0 && focus_.col < n) SetFocusCell(-1, -1);
    fixedCols_ = n;
    Repaint();
    return true;
}

// Stores the width without repainting or adjusting the scroll bars, so a caller changing a visible
// grid does both itself. Width 0 is accepted. SetRowHeight follows the same rules.
bool CVersaGridCtrl::SetColumnWidth(int col, int width) {
    if (col < 0 || col >= colCount_ || width < 0) return false;
    colWidths_[At(col)] = width;
    return true;
}

bool CVersaGridCtrl::SetRowHeight(int row, int height) {
    if (row < 0 || row >= rowCount_ || height < 0) return false;
    rowHeights_[At(row)] = height;
    return true;
}

// Returns -1 for a column outside the grid, which cannot be confused with a stored width, since
// negative widths are refused.
int CVersaGridCtrl::GetColumnWidth(int col) const {
    return col < 0 || col >= colCount_ ? -1 : colWidths_[At(col)];
}

int CVersaGridCtrl::GetRowHeight(int row) const {
    return row < 0 || row >= rowCount_ ? -1 : rowHeights_[At(row)];
}

int CVersaGridCtrl::GetFixedRowHeight() const {
    int h = 0;
    for (int r = 0; r < fixedRows_; ++r) h += rowHeights_[At(r)];
    return h;
}

int CVersaGridCtrl::GetFixedColumnWidth() const {
    int w = 0;
    for (int c = 0; c < fixedCols_; ++c) w += colWidths_[At(c)];
    return w;
}

// Sums the fixed columns as well as the scrolling ones, whatever part is visible; GetVirtualHeight
// does the same for rows.
int CVersaGridCtrl::GetVirtualWidth() const {
    int w = 0;
    for (int width : colWidths_) w += width;
    return w;
}

int CVersaGridCtrl::GetVirtualHeight() const {
    int h = 0;
    for (int height : rowHeights_) h += height;
    return h;
}

// Fails on a grid without rows even if the column exists, so rows have to be added before column
// types are set.
bool CVersaGridCtrl::SetColumnType(int col, unsigned kind) {
    if (rowCount_ == 0 || col < 0 || col >= colCount_) return false;
    colKinds_[At(col)] = kind;
    return true;
}

unsigned CVersaGridCtrl::GetColumnType(int col) const {
    return col < 0 || col >= colCount_ ? kTextColumn : colKinds_[At(col)];
}

bool CVersaGridCtrl::DeleteAllItems() {
    // Comes first, while the counts still describe the grid: clearing selection and focus skips
    // cells that are no longer valid.
    ResetSelectedRange();
    colWidths_.clear();
    rowHeights_.clear();
    colKinds_.clear();
    for (int r = 0; r < rowCount_; ++r)
        for (int c = 0; c < colCount_; ++c)
            if (CGridCell* cell = GetCell(r, c)) EmptyCell(*cell, r, c);
    rows_.clear();
    focus_ = {};
    // The counts are zeroed after the cells are emptied, because GetCell needs them to find each
    // cell.
    rowCount_ = fixedRows_ = colCount_ = fixedCols_ = 0;
    ResetScrollBars();
    return true;
}

// ---- cells ----

CGridCell* CVersaGridCtrl::GetCell(int row, int col) const {
    if (!IsValid(row, col)) return nullptr;
    const Row& r = rows_[At(row)];
    return At(col) < r.size() ? r[At(col)].get() : nullptr;
}

bool CVersaGridCtrl::IsValid(int row, int col) const {
    return row >= 0 && row < rowCount_ && col >= 0 && col < colCount_;
}

// Requires the corners in order as well as inside the grid, so the range GetSelectedCellRange
// gives for an empty selection is not valid.
bool CVersaGridCtrl::IsValid(const CellRange& r) const {
    return r.minRow >= 0 && r.minCol >= 0 && r.maxRow >= 0 && r.maxCol >= 0 &&
           r.maxRow < rowCount_ && r.maxCol < colCount_ && r.minRow <= r.maxRow &&
           r.minCol <= r.maxCol;
}

// Changes just the fields named in the mask and does not repaint. False means there is no such
// cell.
bool CVersaGridCtrl::SetItem(const GridItem& item) {
    CGridCell* cell = GetCell(item.row, item.col);
    if (!cell) return false;
    if (item.mask & gvif::kText) cell->text = item.text;
    if (item.mask & gvif::kImage) cell->image = item.image;
    if (item.mask & gvif::kParam) cell->data = item.data;
    if (item.mask & gvif::kState) cell->state = item.state;  // the map is not kept here
    if (item.mask & gvif::kBkColour) cell->backColour = item.backColour;
    if (item.mask & gvif::kFgColour) cell->foreColour = item.foreColour;
    if (item.mask & gvif::kFormat) cell->format = item.format;
    if (item.mask & gvif::kFont) cell->font = item.font;
    return true;
}

// Row, column and mask are inputs; fields outside the mask keep what the caller had in them.
bool CVersaGridCtrl::GetItem(GridItem& item) const {
    const CGridCell* cell = GetCell(item.row, item.col);
    if (!cell) return false;
    if (item.mask & gvif::kText) item.text = GetItemText(item.row, item.col);
    if (item.mask & gvif::kImage) item.image = cell->image;
    if (item.mask & gvif::kParam) item.data = cell->data;
    if (item.mask & gvif::kState) item.state = cell->state;
    if (item.mask & gvif::kBkColour) item.backColour = cell->backColour;
    if (item.mask & gvif::kFgColour) item.foreColour = cell->foreColour;
    if (item.mask & gvif::kFormat) item.format = cell->format;
    if (item.mask & gvif::kFont) item.font = cell->font;
    return true;
}

std::string CVersaGridCtrl::GetItemText(int row, int col) const {
    const CGridCell* cell = GetCell(row, col);
    return cell ? cell->text : std::string();
}

bool CVersaGridCtrl::SetItemText(int row, int col, const std::string& text) {
    CGridCell* cell = GetCell(row, col);
    if (!cell) return false;
    cell->text = text;
    return true;
}

// Returns 0 both for a missing cell and for a stored 0, so use IsValid where the difference
// matters.
std::intptr_t CVersaGridCtrl::GetItemData(int row, int col) const {
    const CGridCell* cell = GetCell(row, col);
    return cell ? cell->data : 0;
}

bool CVersaGridCtrl::SetItemData(int row, int col, std::intptr_t data) {
    CGridCell* cell = GetCell(row, col);
    if (!cell) return false;
    cell->data = data;
    return true;
}

unsigned CVersaGridCtrl::GetItemState(int row, int col) const {
    const CGridCell* cell = GetCell(row, col);
    return cell ? cell->state : 0;
}

// Replaces the whole state, so to change one flag a caller combines it with GetItemState first.
// This is also where selected_ is kept in step with kSelected: an entry is added or removed only
// when that bit changes.
bool CVersaGridCtrl::SetItemState(int row, int col, unsigned state) {
    CGridCell* cell = GetCell(row, col);
    if (!cell) return false;
    // Keyed by the whole row and column, so rows past 65535 never collide.
    bool was = (cell->state & gvis::kSelected) != 0;
    bool now = (state & gvis::kSelected) != 0;
    if (was && !now) selected_.erase({row, col});
    if (!was && now) selected_[{row, col}] = CellId{row, col};
    cell->state = state;
    return true;
}

unsigned CVersaGridCtrl::GetItemFormat(int row, int col) const {
    const CGridCell* cell = GetCell(row, col);
    return cell ? cell->format : 0;
}

bool CVersaGridCtrl::SetItemFormat(int row, int col, unsigned format) {
    CGridCell* cell = GetCell(row, col);
    if (!cell) return false;
    cell->format = format;
    return true;
}

ui::FontDescription CVersaGridCtrl::GetItemFont(int row, int col) const {
    const CGridCell* cell = GetCell(row, col);
    return cell ? cell->font : font_;
}

// Builds a cell without storing it; the caller puts it in its slot. It inherits the format of the
// cell above but not its text, state or colours.
std::unique_ptr<CGridCell> CVersaGridCtrl::CreateCell(int row, int col) {
    auto cell = std::make_unique<CGridCell>();
    if (row > 0 && col >= 0 && col < colCount_) {
        if (const CGridCell* above = GetCell(row - 1, col)) cell->format = above->format;
    }
    cell->font = font_;
    return cell;
}

// Clears the state through SetItemState rather than directly, so that the cell also leaves
// selected_. Font, format and colours are kept.
void CVersaGridCtrl::EmptyCell(CGridCell& cell, int row, int col) {
    SetItemState(row, col, 0);
    cell.text.clear();
}

// ---- focus and selection ----

CellId CVersaGridCtrl::SetFocusCell(CellId cell) {
    if (cell == focus_) return focus_;
    CellId previous = focus_;
    focus_ = cell;
    if (IsValid(previous)) {
        SendNotice(gvn::kFocusLeaves, previous.row, previous.col);
        SetItemState(previous.row, previous.col,
                     GetItemState(previous.row, previous.col) & ~gvis::kFocused);
        RedrawCell(previous);
    }
    if (IsValid(focus_)) {
        SetItemState(focus_.row, focus_.col, GetItemState(focus_.row, focus_.col) | gvis::kFocused);
        RedrawCell(focus_);
        SendNotice(gvn::kFocusEnters, focus_.row, focus_.col);
    }
    return previous;
}

// Gives the smallest rectangle around the selection, which may include unselected cells: (2, 5)
// and (4, 1) give rows 2 to 4 and columns 1 to 5. With nothing selected the maxima stay -1.
CellRange CVersaGridCtrl::GetSelectedCellRange() const {
    CellRange r{rowCount_, colCount_, -1, -1};
    for (const auto& [key, cell] : selected_) {
        r.minRow = std::min(r.minRow, cell.row);
        r.minCol = std::min(r.minCol, cell.col);
        r.maxRow = std::max(r.maxRow, cell.row);
        r.maxCol = std::max(r.maxCol, cell.col);
    }
    return r;
}

void CVersaGridCtrl::RepaintCell(CellId cell, ui::DeviceContext* dc) {
    if (dc)
        RedrawCell(cell, dc);
    else
        InvalidateCell(cell);
}

// Replaces the selection with the cells in previous_ plus the given range. An invalid range, such
// as all -1, adds nothing. With redraw and a host, cells are drawn at once; otherwise they are
// invalidated.
void CVersaGridCtrl::SetSelectedRange(int r1, int c1, int r2, int c2, bool redraw) {
    std::unique_ptr<ui::DeviceContext> owned;
    if (redraw && host_) owned = host_->GetDC();
    ui::DeviceContext* dc = owned.get();
    // A copy, because SetItemState erases from selected_ while the loop runs.
    SelectionMap current = selected_;
    for (const auto& [key, cell] : current) {
        if (!IsValid(cell)) continue;
        SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) & ~gvis::kSelected);
        // Cells inside the new range are not repainted here, as they are selected again and
        // painted below. With (2, 1) and (2, 2) selected and column 1 of rows 2 to 3 asked for,
        // this loop repaints (2, 2) alone.
        if (cell.row < r1 || cell.row > r2 || cell.col < c1 || cell.col > c2) RepaintCell(cell, dc);
    }
    for (const auto& [key, cell] : previous_) {
        if (!IsValid(cell)) continue;
        SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) | gvis::kSelected);
        RepaintCell(cell, dc);
    }
    if (r1 >= 0 && c1 >= 0 && r2 >= 0 && c2 >= 0 && r2 < rowCount_ && c2 < colCount_ && r2 >= r1 &&
        c2 >= c1) {
        for (int r = r1; r <= r2; ++r) {
            for (int c = c1; c <= c2; ++c) {
                unsigned state = GetItemState(r, c);
                // Already selected, and painted, by the previous_ loop.
                if (state & gvis::kSelected) continue;
                SetItemState(r, c, state | gvis::kSelected);
                RepaintCell({r, c}, dc);
            }
        }
    }
}

// Also clears the focus. Cells in previous_ that are still in the grid come back selected, as in
// any call of SetSelectedRange.
void CVersaGridCtrl::ResetSelectedRange() {
    SetSelectedRange(-1, -1, -1, -1, false);
    SetFocusCell(-1, -1);
}

// Renumbers both maps after a row is gone: with row 3 removed, its entries are dropped and row 5
// becomes row 4. The maps are rebuilt because the row is part of the key. Cell states are not
// touched.
void CVersaGridCtrl::RowRemovedFromMaps(int row) {
    for (SelectionMap* map : {&selected_, &previous_}) {
        SelectionMap moved;
        for (const auto& [key, cell] : *map) {
            if (cell.row == row) continue;
            CellId c = cell;
            if (c.row > row) --c.row;
            moved[{c.row, c.col}] = c;
        }
        *map = std::move(moved);
    }
}

// Exchanges the rows' entries so the selection follows the rows' contents. The else keeps an entry
// moved from a to b from being moved straight back.
void CVersaGridCtrl::RowsSwappedInMaps(int a, int b) {
    for (SelectionMap* map : {&selected_, &previous_}) {
        SelectionMap moved;
        for (const auto& [key, cell] : *map) {
            CellId c = cell;
            if (c.row == a)
                c.row = b;
            else if (c.row == b)
                c.row = a;
            moved[{c.row, c.col}] = c;
        }
        *map = std::move(moved);
    }
}

// ---- modification ----

void CVersaGridCtrl::NotifyModified() {
    // The callback runs first, so if it reads modified_ it sees the value from before this change.
    if (callback_) callback_();
    modified_ = true;
}

// For a fixed row or column the call concerns the whole grid: it sets anyCellChanged_, and false
// then clears the modified flag of all cells. For another cell, true marks the cell and the grid
// and notifies, while false unmarks that cell and leaves the grid's flag alone.
void CVersaGridCtrl::SetCellModified(bool modified, int row, int col) {
    if (row < fixedRows_ || col < fixedCols_) {
        anyCellChanged_ = modified;
    } else if (modified) {
        SetItemState(row, col, GetItemState(row, col) | gvis::kModified);
        anyCellChanged_ = true;
        NotifyModified();
    } else {
        SetItemState(row, col, GetItemState(row, col) & ~gvis::kModified);
    }
    if (!anyCellChanged_) {
        for (int r = 0; r < rowCount_; ++r)
            for (int c = 0; c < colCount_; ++c)
                if (CGridCell* cell = GetCell(r, c)) cell->state &= ~gvis::kModified;
    }
}

// Row 0, column 0 or a negative index asks whether anything in the grid has changed.
bool CVersaGridCtrl::IsCellModified(int row, int col) const {
    if (row <= 0 || col <= 0) return anyCellChanged_;
    return (GetItemState(row, col) & gvis::kModified) != 0;
}

// A position outside the grid reads as state 0, so true does not prove that the cell exists.
bool CVersaGridCtrl::IsCellEditable(int row, int col) const {
    return (GetItemState(row, col) & gvis::kReadOnly) == 0;
}

void CVersaGridCtrl::SetColumnCheck(int col, FieldRule rule, std::string listTitle,
                                    std::string what, std::optional<common::ServerName> name) {
    // Taken out before the entry is overwritten, so an extra check set earlier survives a new rule
    // for the column.
    TextCheck extra = checks_.count(col) ? checks_[col].extra : TextCheck{};
    checks_[col] =
        ColumnCheck{rule, std::move(listTitle), std::move(what), std::move(extra), name};
}

void CVersaGridCtrl::SetColumnExtraCheck(int col, TextCheck check) {
    // Creates the entry if the column has none; it then has no rule or name, and RefusalOf applies
    // just this check.
    checks_[col].extra = std::move(check);
}

// Returns the message of the first check that refuses, in the order rule, name, extra, so the
// extra check sees only text the others accepted. No value means the text is accepted, as it is
// for a column without checks.
std::optional<std::string> CVersaGridCtrl::RefusalOf(int col, const std::string& text) const {
    auto it = checks_.find(col);
    if (it == checks_.end()) return std::nullopt;
    if (it->second.rule) {
        if (auto refused =
                CheckFieldText(text, *it->second.rule, it->second.title, it->second.what))
            return refused;
    }
    if (it->second.name) {
        if (auto refused =
                CheckTypedName(text, *it->second.name, it->second.title, it->second.what))
            return refused;
    }
    return it->second.extra ? it->second.extra(text) : std::nullopt;
}

bool CVersaGridCtrl::AcceptText(int row, int col, const std::string& text) {
    (void)row;
    auto refused = RefusalOf(col, text);
    if (!refused) return true;
    // Without a host no message is shown, but the text is still refused.
    if (host_) host_->ShowMessage(*refused);
    return false;
}

}  // namespace veltrane::admin
