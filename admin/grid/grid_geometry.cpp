// Where the grid's cells lie in its window, which are shown, the scroll
// ranges and the two scroll bars. Scroll positions are pixel offsets into
// the normal cells; the first visible row and column follow from them, so
// the grid scrolls by whole rows and columns.
#include <algorithm>

#include "admin/grid/grid_index.h"
#include "admin/grid/versa_grid.h"

namespace veltrane::admin {

namespace {
using grid_internal::At;
bool g_inSize = false;  // shared by every grid, as the size handler's guard

// Adds the sizes from index first on to edge until the sum reaches limit:
// the index reached (count when the sizes end first) and the sum then.
struct Reach {
    int index;
    int extent;
};
// The item that reaches limit is the one returned, since the break skips the increment, and
// touching limit exactly counts as reaching it. With three sizes of 20, first 1 and edge 20, a
// limit of 60 gives sums 40 and 60, so index 2 and extent 60. A limit of 100 is not reached: the
// index is then 3, one past the last item, which is why the callers clamp it to count - 1.
Reach WalkTo(const std::vector<int>& sizes, int count, int first, int edge, int limit) {
    int i = first;
    for (; i < count; ++i) {
        edge += sizes[At(i)];
        if (edge >= limit) break;
    }
    return {i, edge};
}
}  // namespace

// Turns the pixel positions of the bars into cell indexes by adding sizes from the first scrolled
// cell until the position is covered. A position inside a column rounds up to the next one: with
// columns of 50 and a position of 60 the sum goes 50, 100, and the first visible column is
// fixedCols_ + 2. Without a host both positions are 0.
CellId CVersaGridCtrl::GetFirstVisibleCell() const {
    CellId cell{fixedRows_, fixedCols_};
    int hpos = GetScrollPosition(ui::ScrollBar::Horizontal);
    // Stopping at colCount_ - 1 keeps a position beyond the sizes, say after columns shrank, from
    // running past the last column.
    for (int x = 0; x < hpos && cell.col < colCount_ - 1; ++cell.col) x += colWidths_[At(cell.col)];
    int vpos = GetScrollPosition(ui::ScrollBar::Vertical);
    for (int y = 0; y < vpos && cell.row < rowCount_ - 1; ++cell.row)
        y += rowHeights_[At(cell.row)];
    return cell;
}

// The last row and column may be cut by the window's edge. The optional rect gets the area the
// cells cover, which ends at the last cell when they do not fill the client area.
CellRange CVersaGridCtrl::GetVisibleCellRange(ui::Rect* rect) const {
    ui::Rect client = host_ ? host_->GetClientRect() : ui::Rect{};
    CellId first = GetFirstVisibleCell();
    Reach rows = WalkTo(rowHeights_, rowCount_, first.row, GetFixedRowHeight(), client.bottom);
    Reach cols = WalkTo(colWidths_, colCount_, first.col, GetFixedColumnWidth(), client.right);
    if (rect)
        *rect = ui::Rect{0, 0, std::min(cols.extent, client.right),
                         std::min(rows.extent, client.bottom)};
    return CellRange{first.row, first.col, std::min(rows.index, rowCount_ - 1),
                     std::min(cols.index, colCount_ - 1)};
}

CellRange CVersaGridCtrl::GetFullyVisibleCellRange() const {
    ui::Rect client = host_ ? host_->GetClientRect() : ui::Rect{};
    CellId first = GetFirstVisibleCell();
    Reach rows = WalkTo(rowHeights_, rowCount_, first.row, GetFixedRowHeight(), client.bottom);
    Reach cols = WalkTo(colWidths_, colCount_, first.col, GetFixedColumnWidth(), client.right);
    // A row or column the edge cuts is left out, unless it is the only one.
    int lastRow = std::min(rows.index, rowCount_ - 1);
    // An extent equal to the edge still fits: rows ending at 200 in a height of 200 keep the last
    // one, rows ending at 210 lose it.
    if (lastRow > 0 && rows.extent > client.bottom) --lastRow;
    int lastCol = std::min(cols.index, colCount_ - 1);
    if (lastCol > 0 && cols.extent > client.right) --lastCol;
    return CellRange{first.row, first.col, lastRow, lastCol};
}

// Leaves p untouched when it returns false, which happens for an invalid cell and for one scrolled
// off to the left or the top. A cell beyond the right or bottom edge still gets an origin, so
// success does not mean that the cell can be seen; IsCellVisible answers that.
bool CVersaGridCtrl::GetCellOrigin(int row, int col, ui::Point& p) const {
    if (!IsValid(row, col)) return false;
    CellId first = GetFirstVisibleCell();
    if (col >= fixedCols_ && col < first.col) return false;
    if (row >= fixedRows_ && row < first.row) return false;
    int x = 0;
    if (col < fixedCols_) {
        for (int c = 0; c < col; ++c) x += colWidths_[At(c)];
    } else {
        x = GetFixedColumnWidth();
        // Scrolled columns start right after the fixed ones, whatever the exact scroll position,
        // because the first visible one is drawn whole.
        for (int c = first.col; c < col; ++c) x += colWidths_[At(c)];
    }
    int y = 0;
    if (row < fixedRows_) {
        for (int r = 0; r < row; ++r) y += rowHeights_[At(r)];
    } else {
        y = GetFixedRowHeight();
        for (int r = first.row; r < row; ++r) y += rowHeights_[At(r)];
    }
    p = {x, y};
    return true;
}

bool CVersaGridCtrl::GetCellRect(int row, int col, ui::Rect& r) const {
    ui::Point p;
    if (!GetCellOrigin(row, col, p)) return false;
    // Right and bottom are the last pixels inside the cell: a column 50 wide at 100 gives 100 to
    // 149. OnEditCell adds the 1 again for its exclusive rectangle.
    r = {p.x, p.y, p.x + colWidths_[At(col)] - 1, p.y + rowHeights_[At(row)] - 1};
    return true;
}

// True as soon as the cell starts inside the client area, even if the edge cuts it. Callers that
// need the whole cell must also compare its rectangle, as EnsureVisible does.
bool CVersaGridCtrl::IsCellVisible(int row, int col) const {
    if (!host_ || !IsValid(row, col)) return false;
    CellId first = GetFirstVisibleCell();
    if ((col >= fixedCols_ && col < first.col) || (row >= fixedRows_ && row < first.row))
        return false;
    ui::Rect client = host_->GetClientRect();
    int x = col < fixedCols_ ? 0 : GetFixedColumnWidth();
    for (int c = col < fixedCols_ ? 0 : first.col; c <= col; ++c) {
        // Tested before the size is added, so on the last round x is the left edge of col itself.
        if (x >= client.right) return false;
        x += colWidths_[At(c)];
    }
    int y = row < fixedRows_ ? 0 : GetFixedRowHeight();
    for (int r = row < fixedRows_ ? 0 : first.row; r <= row; ++r) {
        if (y >= client.bottom) return false;
        y += rowHeights_[At(r)];
    }
    return true;
}

namespace {

// The index of the row or column under pos along one axis: the fixed ones
// from 0, the scrolled ones from first after the fixed extent; -1 before the
// grid, and -1 past its last one.
int IndexAlong(int pos, const std::vector<int>& sizes, int fixedCount, int fixedExtent,
               int first, int count) {
    if (pos < 0) return -1;
    int from = pos < fixedExtent ? 0 : first;
    int to = pos < fixedExtent ? fixedCount : count;
    int edge = pos < fixedExtent ? 0 : fixedExtent;
    // With a fixed extent of 30, first 2 and sizes of 40, position 75 passes the edges 70 and 110
    // and gives index 3. As the edge itself belongs to the next item, an item of size 0 can never
    // be hit.
    for (int i = from; i < to; ++i) {
        edge += sizes[At(i)];
        if (pos < edge) return i;
    }
    return -1;
}

}  // namespace

// The axes are looked up apart, so one index can be -1 while the other is good; callers check the
// pair with IsValid.
CellId CVersaGridCtrl::GetCellFromPoint(ui::Point p) const {
    CellId first = GetFirstVisibleCell();
    CellId cell;
    cell.col = IndexAlong(p.x, colWidths_, fixedCols_, GetFixedColumnWidth(), first.col, colCount_);
    cell.row = IndexAlong(p.y, rowHeights_, fixedRows_, GetFixedRowHeight(), first.row, rowCount_);
    return cell;
}

void CVersaGridCtrl::ResetScrollBars() {
    if (!host_) return;
    // A bar that appears or goes narrows or widens the client area: the
    // ranges are taken again until they fit the area they were made for.
    for (int pass = 0; pass < 3; ++pass) {
        ui::Rect client = host_->GetClientRect();
        int fw = GetFixedColumnWidth();
        int fh = GetFixedRowHeight();
        // When the fixed cells fill the window nothing can scroll, and the ranges stay as they
        // were.
        if (fw >= client.right || fh >= client.bottom) return;
        if (!IsValid(GetFullyVisibleCellRange())) return;
        int visibleWidth = client.right - fw;
        int visibleHeight = client.bottom - fh;
        int virtualWidth = GetVirtualWidth() - fw;
        int virtualHeight = GetVirtualHeight() - fh;
        // The host keeps a position within maximum - page + 1. For 500 pixels of rows in a height
        // of 200 the maximum is 499 and the furthest position 300, where the last row ends at the
        // window's edge. Equal heights give 0, so the bar has nothing to move.
        vScrollMax_ = visibleHeight < virtualHeight ? virtualHeight - 1 : 0;
        hScrollMax_ = visibleWidth < virtualWidth ? virtualWidth - 1 : 0;
        host_->SetScrollRange(ui::ScrollBar::Vertical, vScrollMax_, visibleHeight);
        host_->SetScrollRange(ui::ScrollBar::Horizontal, hScrollMax_, visibleWidth);
        // An unchanged client area means the ranges fit. The limit on passes ends the loop even if
        // the bars keep changing the area.
        if (host_->GetClientRect() == client) return;
    }
}

int CVersaGridCtrl::GetScrollPosition(ui::ScrollBar bar) const {
    return host_ ? host_->GetScrollPos(bar) : 0;
}

void CVersaGridCtrl::OnHScroll(ui::ScrollCode code, int pos) {
    Scroll(ui::ScrollBar::Horizontal, code, pos);
}

void CVersaGridCtrl::OnVScroll(ui::ScrollCode code, int pos) {
    Scroll(ui::ScrollBar::Vertical, code, pos);
}

// Both bars share this code; the values below pick the rows or the columns. It changes the host's
// position and marks the area to repaint, and the first visible cell is worked out anew from that
// position whenever it is needed.
void CVersaGridCtrl::Scroll(ui::ScrollBar bar, ui::ScrollCode code, int pos) {
    if (!host_ || code == ui::ScrollCode::EndScroll) return;
    if (!host_->HasFocus()) host_->SetFocus();
    const bool vertical = bar == ui::ScrollBar::Vertical;
    const int p = host_->GetScrollPos(bar);
    const CellId first = GetFirstVisibleCell();
    const ui::Rect client = host_->GetClientRect();
    // Along the bar: the fixed part, the first shown index, the sizes, the maximum.
    const int fixed = vertical ? GetFixedRowHeight() : GetFixedColumnWidth();
    const int firstIndex = vertical ? first.row : first.col;
    const int fixedCount = vertical ? fixedRows_ : fixedCols_;
    const int count = vertical ? rowCount_ : colCount_;
    const std::vector<int>& sizes = vertical ? rowHeights_ : colWidths_;
    const int maximum = vertical ? vScrollMax_ : hScrollMax_;
    const int page = (vertical ? client.Height() : client.Width()) - fixed;
    // The headers along the bar stay where they are and are left out. Those across it move with
    // the cells, so the rectangle starts at 0 on that side.
    const ui::Rect cells = vertical ? ui::Rect{0, fixed, client.right, client.bottom}
                                    : ui::Rect{fixed, 0, client.right, client.bottom};
    switch (code) {
        case ui::ScrollCode::LineUp:
            if (p > 0 && firstIndex > fixedCount) {
                // The step is the size of the cell that comes into view. The position may lie
                // inside a cell after a thumb drag, hence the floor of 0.
                host_->SetScrollPos(bar, std::max(0, p - sizes[At(firstIndex - 1)]));
                host_->InvalidateRect(cells);
            }
            break;
        case ui::ScrollCode::LineDown:
            if (p < maximum && firstIndex < count) {
                host_->SetScrollPos(bar, p + sizes[At(firstIndex)]);
                // The host may cut the new position back to the one it had, at the end of the
                // range; then nothing moved and nothing is repainted.
                if (host_->GetScrollPos(bar) != p) host_->InvalidateRect(cells);
            }
            break;
        case ui::ScrollCode::PageUp:
            if (p > 0) {
                host_->SetScrollPos(bar, std::max(0, p - page));
                host_->InvalidateRect(cells);
            }
            break;
        case ui::ScrollCode::PageDown:
            if (p < maximum) {
                host_->SetScrollPos(bar, std::min(maximum, p + page));
                host_->InvalidateRect(cells);
            }
            break;
        case ui::ScrollCode::ThumbPosition:
        case ui::ScrollCode::ThumbTrack:
            host_->SetScrollPos(bar, pos);
            // The position follows the thumb pixel by pixel, but the picture changes only when
            // another cell becomes the first.
            if (!(GetFirstVisibleCell() == first)) host_->InvalidateRect(cells);
            break;
        case ui::ScrollCode::Top:
            if (p > 0) {
                host_->SetScrollPos(bar, 0);
                host_->Invalidate();
            }
            break;
        case ui::ScrollCode::Bottom:
            if (p < maximum) {
                // The host pulls this back to the start of the last page.
                host_->SetScrollPos(bar, maximum);
                host_->Invalidate();
            }
            break;
        case ui::ScrollCode::EndScroll:
            break;
    }
}

void CVersaGridCtrl::OnSize() {
    // Setting the scroll ranges can change the client area and bring a size message while this one
    // is still handled; the guard stops that recursion.
    if (g_inSize || !host_) return;
    g_inSize = true;
    host_->SetFocus();
    ResetScrollBars();
    g_inSize = false;
}

// Scrolls one line for each row or column between the cell and the range visible at the start:
// with columns up to 5 in view, column 8 takes three steps. The range is read once, so the loops
// end even when the bar can move no further.
void CVersaGridCtrl::EnsureVisible(int row, int col) {
    if (!host_) return;
    CellRange range = GetVisibleCellRange();
    for (int i = range.maxCol; i < col; ++i) OnHScroll(ui::ScrollCode::LineDown);
    for (int i = col; i < range.minCol; ++i) OnHScroll(ui::ScrollCode::LineUp);
    for (int i = range.maxRow; i < row; ++i) OnVScroll(ui::ScrollCode::LineDown);
    for (int i = row; i < range.minRow; ++i) OnVScroll(ui::ScrollCode::LineUp);
    ui::Rect client = host_->GetClientRect();
    ui::Rect r;
    if (GetCellRect(row, col, r)) {
        // The loops count a cut cell as visible, so one more step is made if the cell still
        // crosses the edge. As r.right is inclusive, equality already means a pixel is missing.
        if (r.right >= client.right) OnHScroll(ui::ScrollCode::LineDown);
        if (r.bottom >= client.bottom) OnVScroll(ui::ScrollCode::LineDown);
    }
}

bool CVersaGridCtrl::IsOverRowDivider(ui::Point p) const {
    if (p.x >= GetFixedColumnWidth()) return false;
    CellId cell = GetCellFromPoint(p);
    ui::Point origin;
    if (!IsValid(cell) || !GetCellOrigin(cell.row, cell.col, origin)) return false;
    // Near its top edge the cell found lies below the divider, so the row to be sized is the one
    // above; OnLButtonDown makes that correction. The top of row 0 divides nothing.
    if (p.y - origin.y <= kDividerRange && cell.row != 0) return true;
    return origin.y + rowHeights_[At(cell.row)] - p.y <= kDividerRange;
}

bool CVersaGridCtrl::IsOverColumnDivider(ui::Point p) const {
    if (p.y >= GetFixedRowHeight()) return false;
    CellId cell = GetCellFromPoint(p);
    ui::Point origin;
    if (!IsValid(cell) || !GetCellOrigin(cell.row, cell.col, origin)) return false;
    if (p.x - origin.x <= kDividerRange && cell.col != 0) return true;
    return origin.x + colWidths_[At(cell.col)] - p.x <= kDividerRange;
}

// A real left edge is never negative, so callers test for less than 0 to learn that the column has
// no place in the window.
int CVersaGridCtrl::ColumnLeft(int col) const {
    ui::Point p;
    return GetCellOrigin(0, col, p) ? p.x : -1;
}

int CVersaGridCtrl::RowTop(int row) const {
    ui::Point p;
    return GetCellOrigin(row, 0, p) ? p.y : -1;
}

}  // namespace veltrane::admin
