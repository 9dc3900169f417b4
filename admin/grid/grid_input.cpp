// The operator's side of the grid: selection by mouse and keys, header
// clicks, dividers, automatic scrolling while dragging outside the cells,
// starting and ending in-place edits, and tick cells.
#include <algorithm>

#include "admin/grid/versa_grid.h"

namespace veltrane::admin {

// ---- selection ----

void CVersaGridCtrl::ExtendSelection(CellId cell) {
    // mouseMode_ decides the shape of the selection, so callers set it first. In the sizing,
    // divider and idle modes the call does nothing, which lets OnTimer call it without looking at
    // the mode.
    switch (mouseMode_) {
        case gmm::kSelectAll:
            SelectAllCells();
            break;
        case gmm::kSelectColumns:
            SelectColumns(cell);
            break;
        case gmm::kSelectRows:
        // A drag that starts on a tick cell selects whole rows.
        case gmm::kPrepareTick:
            SelectRows(cell);
            break;
        case gmm::kSelectCells:
            SelectCells(cell);
            break;
        default:
            break;
    }
}

void CVersaGridCtrl::SelectAllCells() {
    SetSelectedRange(fixedRows_, fixedCols_, rowCount_ - 1, colCount_ - 1, false);
}

void CVersaGridCtrl::SelectColumns(CellId cell) {
    if (!IsValid(cell) || cell.col < fixedCols_) return;
    // The anchor may lie on either side of the cell: anchor column 5 and cell column 2 select 2 to
    // 5. Dragging back across the anchor therefore turns the range round.
    SetSelectedRange(fixedRows_, std::min(anchor_.col, cell.col), rowCount_ - 1,
                     std::max(anchor_.col, cell.col), false);
}

void CVersaGridCtrl::SelectRows(CellId cell) {
    if (!IsValid(cell) || cell.row < fixedRows_) return;
    SetSelectedRange(std::min(anchor_.row, cell.row), fixedCols_, std::max(anchor_.row, cell.row),
                     colCount_ - 1, false);
}

void CVersaGridCtrl::SelectCells(CellId cell) {
    if (!IsValid(cell) || cell.row < fixedRows_ || cell.col < fixedCols_) return;
    SetSelectedRange(std::min(anchor_.row, cell.row), std::min(anchor_.col, cell.col),
                     std::max(anchor_.row, cell.row), std::max(anchor_.col, cell.col), false);
}

void CVersaGridCtrl::OnEditSelectAll() {
    SelectAllCells();
}

void CVersaGridCtrl::OnFixedColumnClick(CellId cell) {
    if (!IsValid(cell)) return;
    // A cell in both the fixed rows and the fixed columns stands for the whole grid. OnLButtonDown
    // tests the row first, so its corner clicks go to OnFixedRowClick.
    mouseMode_ = cell.row < fixedRows_ ? gmm::kSelectAll : gmm::kSelectRows;
    ExtendSelection(cell);
}

void CVersaGridCtrl::OnFixedRowClick(CellId cell) {
    if (!IsValid(cell)) return;
    // In list mode a header click sorts and leaves both mouseMode_ and the selection alone.
    if (listMode_) {
        SortByHeader(cell);
        return;
    }
    mouseMode_ = cell.col < fixedCols_ ? gmm::kSelectAll : gmm::kSelectColumns;
    ExtendSelection(cell);
}

// ---- mouse ----

void CVersaGridCtrl::OnLButtonDown(ui::Point p, unsigned flags) {
    if (!host_) return;
    downPoint_ = p;
    downCell_ = GetCellFromPoint(p);
    if (!IsValid(downCell_)) {
        host_->SetFocus();
        SetFocusCell(-1, -1);
        // The loop walks a copy, so it does not depend on what the state changes do to selected_.
        SelectionMap current = selected_;
        for (const auto& [key, cell] : current) {
            SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) & ~gvis::kSelected);
            InvalidateCell(cell);
        }
        return;
    }
    // Taken before the focus moves below: with Shift the range must run from the old focus cell,
    // and afterwards focus_ would already be the cell pressed.
    anchor_ = (flags & ui::mk::kShift) ? focus_ : downCell_;
    host_->SetFocus();
    const unsigned kind = GetColumnType(downCell_.col);
    // The first press on a text cell gives it the focus and a second one prepares the edit, which
    // opens when the button is released.
    if (downCell_ == focus_ && kind == kTextColumn) {
        mouseMode_ = gmm::kPrepareEdit;
        return;
    }
    // The tick flips on release, and the focus is not moved here. Tick columns have headers too,
    // so a press in the fixed rows goes on as a header click.
    if (kind == kTickColumn && downCell_.row >= fixedRows_) {
        mouseMode_ = gmm::kPrepareTick;
        return;
    }
    if (mouseMode_ != gmm::kOverColumnDivider && mouseMode_ != gmm::kOverRowDivider) {
        SetFocusCell(-1, -1);
        // A header cannot hold the focus, so the nearest scrolled cell gets it: with one fixed
        // row, a press on row 0 in column 3 focuses row 1, column 3.
        SetFocusCell(std::max(downCell_.row, fixedRows_), std::max(downCell_.col, fixedCols_));
    }
    host_->SetCapture();
    // The hover code in OnMouseMove normally sets the divider mode; this covers a press with no
    // move before it.
    if (mouseMode_ == gmm::kNone) {
        if (IsOverColumnDivider(p)) {
            host_->SetCursor(ui::CursorShape::SizeWE);
            mouseMode_ = gmm::kOverColumnDivider;
        } else if (IsOverRowDivider(p)) {
            host_->SetCursor(ui::CursorShape::SizeNS);
            mouseMode_ = gmm::kOverRowDivider;
        }
    }
    const ui::Rect client = host_->GetClientRect();
    if (mouseMode_ == gmm::kOverColumnDivider) {
        mouseMode_ = gmm::kSizingColumn;
        int left = ColumnLeft(downCell_.col);
        if (left < 0) return;
        // A divider sizes the column on its left. With column 3 starting at 100, a press at 101
        // found column 3 but means column 2, so downCell_ is moved back for OnLButtonUp, which
        // sets the width from it.
        if (p.x - left <= kDividerRange && downCell_.col > 0) --downCell_.col;
        MoveSizingBar(ui::Rect{p.x, client.top, p.x + 2, client.bottom});
    } else if (mouseMode_ == gmm::kOverRowDivider) {
        mouseMode_ = gmm::kSizingRow;
        int top = RowTop(downCell_.row);
        if (top < 0) return;
        if (p.y - top <= kDividerRange && downCell_.row > 0) --downCell_.row;
        MoveSizingBar(ui::Rect{client.left, p.y, client.right, p.y + 2});
    } else {
        previous_.clear();
        // With Control the selection held so far is kept aside in previous_; without it previous_
        // stays empty.
        if (flags & ui::mk::kControl) previous_ = selected_;
        if (downCell_.row < fixedRows_) {
            OnFixedRowClick(downCell_);
        } else if (downCell_.col < fixedCols_) {
            OnFixedColumnClick(downCell_);
        } else {
            mouseMode_ = listMode_ ? gmm::kSelectRows : gmm::kSelectCells;
            ExtendSelection(downCell_);
        }
        // The timer keeps the selection moving while the pointer rests outside the cells and sends
        // no moves. OnLButtonUp or OnCaptureChanged stops it.
        host_->SetTimer(kAutoScrollTimer, kAutoScrollPeriodMs);
        timerId_ = kAutoScrollTimer;
    }
    lastPoint_ = p;
}

void CVersaGridCtrl::OnMouseMove(ui::Point p, unsigned flags) {
    if (!host_) return;
    const bool down = (flags & ui::mk::kLeftButton) != 0;
    // Without the button this is hovering. It also ends a drag whose release never arrived, since
    // the branches below replace any leftover mode with a divider mode or kNone.
    if (!down || mouseMode_ == gmm::kNone) {
        if (IsOverColumnDivider(p)) {
            // Comparing with the mode sets the cursor once on entering the divider and not on
            // every move along it.
            if (mouseMode_ != gmm::kOverColumnDivider) {
                host_->SetCursor(ui::CursorShape::SizeWE);
                mouseMode_ = gmm::kOverColumnDivider;
            }
        } else if (IsOverRowDivider(p)) {
            if (mouseMode_ != gmm::kOverRowDivider) {
                host_->SetCursor(ui::CursorShape::SizeNS);
                mouseMode_ = gmm::kOverRowDivider;
            }
        } else if (mouseMode_ != gmm::kNone) {
            host_->SetCursor(ui::CursorShape::Arrow);
            mouseMode_ = gmm::kNone;
        }
        lastPoint_ = p;
        return;
    }
    if (!IsValid(downCell_)) {
        lastPoint_ = p;
        return;
    }
    const ui::Rect client = host_->GetClientRect();
    switch (mouseMode_) {
        case gmm::kSelectColumns:
        case gmm::kSelectRows:
        case gmm::kSelectCells:
        case gmm::kPrepareTick: {
            CellId cell = GetCellFromPoint(p);
            // Outside the cells the selection stays as it is; OnTimer takes over there.
            if (!IsValid(cell)) return;
            // Moves within the focus cell change nothing. Header cells never become the focus, so
            // while columns are dragged along the header the selection is set again on each move.
            if (!(cell == focus_)) {
                ExtendSelection(cell);
                if (cell.row >= fixedRows_ && cell.col >= fixedCols_) SetFocusCell(cell);
            }
            break;
        }
        case gmm::kSizingRow:
            MoveSizingBar(ui::Rect{client.left, p.y, client.right, p.y + 2});
            break;
        case gmm::kSizingColumn:
            MoveSizingBar(ui::Rect{p.x, client.top, p.x + 2, client.bottom});
            break;
        default:
            break;
    }
    lastPoint_ = p;
}

// Each tick moves the focus one cell towards the pointer through OnKeyDown, which scrolls if
// needed, and then extends the selection to the border cell nearest to the pointer. A pointer
// beyond a corner moves both ways in one tick.
void CVersaGridCtrl::OnTimer(unsigned id) {
    if (id != kAutoScrollTimer || !host_) return;
    ui::Point pt = host_->GetCursorPos();
    const ui::Rect client = host_->GetClientRect();
    const int fh = GetFixedRowHeight();
    const int fw = GetFixedColumnWidth();
    auto clampX = [&](int x) {
        // std::clamp needs a lower bound not above the upper one; the inner maximum keeps that
        // true for an empty client area.
        return std::clamp(x, client.left, std::max(client.left, client.right - 1));
    };
    auto clampY = [&](int y) {
        return std::clamp(y, client.top, std::max(client.top, client.bottom - 1));
    };
    if (pt.y >= client.bottom) {
        OnKeyDown(ui::vk::kDown, 0);
        // The pointer itself is outside and would give no cell. With the bottom at 300 and the
        // pointer at 340, the cell at 299 is used.
        ExtendSelection(GetCellFromPoint({clampX(pt.x), client.bottom - 1}));
    } else if (pt.y < fh) {
        OnKeyDown(ui::vk::kUp, 0);
        // One pixel below the fixed rows lies the first scrolled row, normally the one just
        // brought into view.
        ExtendSelection(GetCellFromPoint({clampX(pt.x), fh + 1}));
    }
    pt = host_->GetCursorPos();
    if (pt.x >= client.right) {
        OnKeyDown(ui::vk::kRight, 0);
        ExtendSelection(GetCellFromPoint({client.right - 1, clampY(pt.y)}));
    } else if (pt.x < fw) {
        OnKeyDown(ui::vk::kLeft, 0);
        ExtendSelection(GetCellFromPoint({fw + 1, clampY(pt.y)}));
    }
}

void CVersaGridCtrl::OnLButtonUp(ui::Point p, unsigned) {
    if (!host_) return;
    if (host_->HasCapture()) host_->ReleaseCapture();
    // If releasing the capture has already led to OnCaptureChanged, timerId_ is 0 here and the
    // timer is not killed twice.
    if (timerId_) {
        host_->KillTimer(timerId_);
        timerId_ = 0;
    }
    switch (mouseMode_) {
        case gmm::kPrepareEdit:
            // Reset before the editor opens, because OnChar ignores characters in any other mode.
            mouseMode_ = gmm::kNone;
            OnEditCell(focus_.row, focus_.col, kEditByMouse);
            break;
        case gmm::kPrepareTick:
            // Leaving the column cancels the tick. The row of the release does not matter: the
            // cell pressed is the one that flips.
            if (GetCellFromPoint(p).col == downCell_.col) FlipTick(downCell_.row, downCell_.col);
            break;
        case gmm::kSizingColumn:
            MoveSizingBar(std::nullopt);
            // A release at the point of the press is a plain click on the divider and keeps the
            // width. Otherwise the width is the distance from the column's left edge: left 100 and
            // release at 180 give 80. The scroll ranges depend on the new width, so they follow
            // it.
            if (!(p == downPoint_)) {
                // No cursor confinement here: a drag left of the column's
                // start makes it 0 wide.
                int left = ColumnLeft(downCell_.col);
                if (left >= 0) SetColumnWidth(downCell_.col, std::max(0, p.x - left));
                ResetScrollBars();
                Repaint();
            }
            break;
        case gmm::kSizingRow:
            MoveSizingBar(std::nullopt);
            if (!(p == downPoint_)) {
                int top = RowTop(downCell_.row);
                if (top >= 0) SetRowHeight(downCell_.row, std::max(0, p.y - top));
                ResetScrollBars();
                Repaint();
            }
            break;
        default:
            break;
    }
    mouseMode_ = gmm::kNone;
    host_->SetCursor(ui::CursorShape::Arrow);
    if (IsValid(downCell_)) host_->PostReleaseNotice();
}

// Stops the automatic scrolling but leaves mouseMode_; the next OnMouseMove without the button
// resets that.
void CVersaGridCtrl::OnCaptureChanged() {
    if (timerId_ && host_) host_->KillTimer(timerId_);
    timerId_ = 0;
}

// ---- keys ----

bool CVersaGridCtrl::OnKeyDown(int vkey, unsigned flags) {
    const CellId f = focus_;
    if (!IsValid(f)) return false;
    const bool shift = (flags & ui::mk::kShift) != 0;
    // A shortcut does not end the handling: its letter is no movement key, so KeyTarget gives
    // nothing and the shortcut's result is returned below.
    const bool shortcut = (flags & ui::mk::kControl) && RunEditShortcut(vkey);
    if (vkey == ui::vk::kDelete) {
        ClearCellByKey(f);
        return true;
    }
    const std::optional<KeyMove> move = KeyTarget(vkey, shift, f);
    if (!move) return shortcut;
    // An arrow at the grid's border counts as used although nothing moves, whereas Tab at the last
    // cell gives no move and is reported as unused.
    if (move->to == f) return true;
    // During a drag OnTimer sends keys through here; the selection then belongs to the mouse mode
    // and must not be restarted.
    if (mouseMode_ == gmm::kNone) SelectByKey(move->to, vkey, shift);
    SetFocusCell(move->to);
    if (IsCellVisible(move->to)) return true;
    EnsureVisible(move->to);
    ScrollAfterKey(vkey, shift, move->wrapped);
    // ScrollAfterKey sets the horizontal position directly after a wrap, which by itself repaints
    // nothing.
    Repaint();
    return true;
}

bool CVersaGridCtrl::RunEditShortcut(int vkey) {
    switch (vkey) {
        case 'A':
            OnEditSelectAll();
            return true;
        case 'C':
            OnEditCopy();
            return true;
        case 'V':
            OnEditPaste();
            return true;
        case 'X':
            OnEditCut();
            return true;
        default:
            return false;
    }
}

// Works out where the key leads from f. Page Up, Page Down, Home and End also scroll at once, so
// this must be called once per key.
std::optional<CVersaGridCtrl::KeyMove> CVersaGridCtrl::KeyTarget(int vkey, bool shift, CellId f) {
    KeyMove move{f, false};
    CellId& n = move.to;
    switch (vkey) {
        case ui::vk::kTab:
            if (shift) {
                if (f.col > fixedCols_) {
                    n.col = f.col - 1;
                } else if (f.col == fixedCols_ && f.row > fixedRows_) {
                    // Stepping back from the first scrolled column goes to the end of the row
                    // above: with one fixed column and five in all, (3, 1) leads to (2, 4).
                    move = {{f.row - 1, colCount_ - 1}, true};
                } else {
                    return std::nullopt;
                }
            } else if (f.col < colCount_ - 1) {
                n.col = f.col + 1;
            } else if (f.row < rowCount_ - 1) {
                move = {{f.row + 1, fixedCols_}, true};
            } else {
                return std::nullopt;
            }
            return move;
        case ui::vk::kPrior: {
            CellId before = GetFirstVisibleCell();
            OnVScroll(ui::ScrollCode::PageUp);
            int d = GetFirstVisibleCell().row - before.row;
            // The focus moves by as many rows as the view really did: if the first row went from
            // 15 to 8, d is -7 and row 20 becomes 13. If the view could not move, the focus goes
            // to the first scrolled row.
            n.row = (d == 0 || f.row + d < fixedRows_) ? fixedRows_ : f.row + d;
            return move;
        }
        case ui::vk::kNext: {
            CellId before = GetFirstVisibleCell();
            OnVScroll(ui::ScrollCode::PageDown);
            int d = GetFirstVisibleCell().row - before.row;
            n.row = (d == 0 || f.row + d > rowCount_ - 1) ? rowCount_ - 1 : f.row + d;
            return move;
        }
        case ui::vk::kEnd:
            OnVScroll(ui::ScrollCode::Bottom);
            n.row = rowCount_ - 1;
            return move;
        case ui::vk::kHome:
            OnVScroll(ui::ScrollCode::Top);
            n.row = fixedRows_;
            return move;
        case ui::vk::kLeft:
            if (f.col > fixedCols_) --n.col;
            return move;
        case ui::vk::kUp:
            if (f.row > fixedRows_) --n.row;
            return move;
        case ui::vk::kRight:
            if (f.col < colCount_ - 1) ++n.col;
            return move;
        case ui::vk::kDown:
            if (f.row < rowCount_ - 1) ++n.row;
            return move;
        default:
            return std::nullopt;
    }
}

void CVersaGridCtrl::ClearCellByKey(CellId f) {
    // A tick cell holds only "T" or "F" and is changed by a click or a typed
    // character alone: Delete leaves it as it is.
    if (!IsCellEditable(f.row, f.col) || GetColumnType(f.col) == kTickColumn) return;
    // The owner gets the same pair of notices round the change as for an edit in place.
    SendNotice(gvn::kBeginEdit, f.row, f.col);
    SetItemText(f.row, f.col, "");
    SetCellModified(true, f.row, f.col);
    SendNotice(gvn::kEndEdit, f.row, f.col);
    RedrawCell(f);
}

// Borrows mouseMode_ to give ExtendSelection its shape and puts back kNone, the mode in which
// OnKeyDown calls it.
void CVersaGridCtrl::SelectByKey(CellId n, int vkey, bool shift) {
    previous_.clear();
    mouseMode_ = listMode_ ? gmm::kSelectRows : gmm::kSelectCells;
    // Without Shift the selection restarts at the new cell. For Tab, Shift means the direction and
    // does not extend.
    if (!shift || vkey == ui::vk::kTab) anchor_ = n;
    ExtendSelection(n);
    mouseMode_ = gmm::kNone;
}

// Goes one line further in the key's direction after EnsureVisible. A wrapped Tab changes the row,
// so it steps vertically and sends the horizontal bar to the opposite end.
void CVersaGridCtrl::ScrollAfterKey(int vkey, bool shift, bool wrapped) {
    switch (vkey) {
        case ui::vk::kTab:
            if (shift && wrapped) {
                OnVScroll(ui::ScrollCode::LineUp);
                host_->SetScrollPos(ui::ScrollBar::Horizontal, hScrollMax_);
            } else if (shift) {
                OnHScroll(ui::ScrollCode::LineUp);
            } else if (wrapped) {
                OnVScroll(ui::ScrollCode::LineDown);
                host_->SetScrollPos(ui::ScrollBar::Horizontal, 0);
            } else {
                OnHScroll(ui::ScrollCode::LineDown);
            }
            break;
        case ui::vk::kLeft:
            OnHScroll(ui::ScrollCode::LineUp);
            break;
        case ui::vk::kUp:
            OnVScroll(ui::ScrollCode::LineUp);
            break;
        case ui::vk::kRight:
            OnHScroll(ui::ScrollCode::LineDown);
            break;
        case ui::vk::kDown:
            OnVScroll(ui::ScrollCode::LineDown);
            break;
        default:
            break;
    }
}

void CVersaGridCtrl::OnMouseWheel(int delta) {
    // One notch (120) scrolls three rows, as the window system's default;
    // a finer wheel's parts add up to whole rows.
    wheelRest_ += delta;
    // A row takes 40 units. Two moves of 30 give 0 rows with a rest of 30, then 60 * 3 / 120 = 1
    // row with a rest of 20. Division rounds towards zero, so turning the other way works alike
    // with negative numbers.
    const int lines = wheelRest_ * kWheelLines / kWheelNotch;
    wheelRest_ -= lines * kWheelNotch / kWheelLines;
    for (int i = 0; i < lines; ++i) OnVScroll(ui::ScrollCode::LineUp);
    for (int i = 0; i > lines; --i) OnVScroll(ui::ScrollCode::LineDown);
}

void CVersaGridCtrl::OnChar(int ch, unsigned flags) {
    if ((flags & ui::mk::kControl) || mouseMode_ != gmm::kNone) return;
    OnEditCell(focus_.row, focus_.col, ch);
}

// ---- editing ----

void CVersaGridCtrl::OnEditCell(int row, int col, int ch, bool editThrough) {
    // Scrolling comes first, since the visibility test and the rectangle below depend on the
    // scroll position.
    EnsureVisible(row, col);
    ui::Rect r;
    if (!IsValid(row, col) || !IsCellEditable(row, col) || !IsCellVisible(row, col) ||
        !GetCellRect(row, col, r))
        return;
    if (GetColumnType(col) == kTickColumn) {
        // Edit-through only moves onto a tick cell; typing flips it.
        if (row >= fixedRows_ && !editThrough) FlipTick(row, col);
        return;
    }
    // Sent before the text is read, so a change the owner makes while handling the notice reaches
    // the editor.
    SendNotice(gvn::kBeginEdit, row, col);
    const unsigned format = GetItemFormat(row, col);
    EditRequest request;
    request.rect = {r.left, r.top, r.right + 1, r.bottom + 1};
    request.alignment = (format & ui::dt::kRight)    ? ui::dt::kRight
                        : (format & ui::dt::kCenter) ? ui::dt::kCenter
                                                     : ui::dt::kLeft;
    request.password = (GetItemState(row, col) & gvis::kPassword) != 0;
    request.row = row;
    request.col = col;
    request.text = GetItemText(row, col);
    request.ch = ch;
    request.editThrough = editThrough;
    CreateInPlaceEdit(request);
}

bool CVersaGridCtrl::CreateInPlaceEdit(const EditRequest& request) {
    return host_ && host_->CreateInPlaceEdit(request);
}

void CVersaGridCtrl::OnEndEditCell(int row, int col, const std::string& text) {
    // Unchanged text must not mark the cell as modified. Refused text leaves the old one in place.
    if (GetItemText(row, col) == text) return;
    if (!AcceptText(row, col, text)) return;
    SetCellModified(true, row, col);
    SetItemText(row, col, text);
}

void CVersaGridCtrl::OnEndInPlaceEdit(int row, int col, const std::string& text, int lastKey,
                                      unsigned keyFlags) {
    if (!host_) return;
    OnEndEditCell(row, col, text);
    InvalidateCell({row, col});
    // Sent even when the text was unchanged or refused, so the owner can pair it with the notice
    // that began the edit.
    SendNotice(gvn::kEndEdit, row, col);
    // A key that moves between cells carries the editing along: OnKeyDown moves the focus, with
    // keyFlags keeping Shift+Tab going backwards, and the editor opens on the new focus cell. The
    // range test relies on the paging, Home, End and arrow codes lying in one run.
    if (lastKey == ui::vk::kTab || (lastKey >= ui::vk::kPrior && lastKey <= ui::vk::kDown)) {
        OnKeyDown(lastKey, keyFlags);
        OnEditCell(focus_.row, focus_.col, lastKey, true);
    }
}

void CVersaGridCtrl::FlipTick(int row, int col) {
    // Any text other than "T" counts as not ticked, so an empty cell becomes "T" at the first
    // flip.
    SetItemText(row, col, GetItemText(row, col) == "T" ? "F" : "T");
    RedrawCell(row, col);
    NotifyModified();
}

}  // namespace veltrane::admin
