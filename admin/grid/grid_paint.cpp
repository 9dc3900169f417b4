// How the grid draws itself: the background, the raised header cells, the
// normal cells with focus, selection, frame, password and tick box, the grid
// lines, and one cell at once. Cell rectangles here are inclusive (right =
// left + width - 1); a fill leaves their last column and row to the lines.
#include <algorithm>

#include "admin/grid/grid_index.h"
#include "admin/grid/versa_grid.h"

namespace veltrane::admin {

namespace {

constexpr ui::Colour kBlack = ui::Rgb(0, 0, 0);
constexpr ui::Colour kWhite = ui::Rgb(255, 255, 255);
constexpr ui::Colour kLightGrey = ui::Rgb(192, 192, 192);
// A password of more characters than this draws as 255 asterisks, whatever its length.
constexpr std::size_t kMaxAsterisks = 255;

using grid_internal::At;

// Characters of a text: UTF-8 continuation bytes do not count.
std::size_t CharacterCount(const std::string& text) {
    std::size_t n = 0;
    // For "é", stored as C3 A9, the first byte counts (C3 & C0 = C0) and the second does not (A9 &
    // C0 = 80), which gives one character.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The tick, as offsets from the inner box's top left corner.
constexpr ui::Point kTick[] = {{2, 6}, {3, 5}, {3, 6}, {3, 7}, {4, 6}, {4, 7},
                               {4, 8}, {5, 5}, {5, 6}, {5, 7}, {6, 4}, {6, 5},
                               {6, 6}, {7, 3}, {7, 4}, {7, 5}, {8, 4}};

}  // namespace

// Paints in layers, and the order matters: DrawCell fills its cell up to and including the pixels
// where the grid lines run, so the lines come after the cells, and the sizing bar is inverted
// last, over the finished picture.
void CVersaGridCtrl::OnDraw(ui::DeviceContext& dc) {
    ui::Rect clip = dc.GetClipBox();
    if (clip.IsEmpty()) return;
    EraseBackground(dc);
    const int fh = GetFixedRowHeight();
    const int fw = GetFixedColumnWidth();
    const CellId first = GetFirstVisibleCell();
    ui::Rect v;
    // The call yields both the last visible row and column and the pixel area v; the grid lines
    // further down end at v's right and bottom edges.
    const CellRange visible = GetVisibleCellRange(&v);
    const int lastRow = visible.maxRow;
    const int lastCol = visible.maxCol;

    // The corner, without a clip test.
    for (int r = 0, y = 0; r < fixedRows_; y += rowHeights_[At(r)], ++r) {
        for (int c = 0, x = 0; c < fixedCols_; x += colWidths_[At(c)], ++c) {
            // The right and bottom are inclusive: a column 60 wide at x = 0 covers 0 to 59, and
            // the next one starts at 60.
            DrawFixedCell(dc, r, c, {x, y, x + colWidths_[At(c)] - 1, y + rowHeights_[At(r)] - 1},
                          true, true);
        }
    }
    // Fixed columns beside the visible rows.
    for (int r = first.row, y = fh; r <= lastRow; y += rowHeights_[At(r)], ++r) {
        int bottom = y + rowHeights_[At(r)] - 1;
        if (y > clip.bottom) break;
        // A row above the clip is not drawn, but continue still runs the loop's step, so y moves
        // past it. The break above may end the loop because later rows lie lower still.
        if (bottom < clip.top) continue;
        for (int c = 0, x = 0; c < fixedCols_; x += colWidths_[At(c)], ++c) {
            int right = x + colWidths_[At(c)] - 1;
            if (x > clip.right) break;
            if (right < clip.left) continue;
            DrawFixedCell(dc, r, c, {x, y, right, bottom}, true, true);
        }
    }
    // Fixed rows above the visible columns; the band runs on to the edge.
    for (int r = 0, y = 0; r < fixedRows_; y += rowHeights_[At(r)], ++r) {
        int bottom = y + rowHeights_[At(r)] - 1;
        if (y > clip.bottom) break;
        if (bottom < clip.top) continue;
        int x = fw;
        // Stays -1 when no column is visible, which also suppresses the filler cell after the
        // loop.
        int lastLeft = -1;
        int lastRight = fw - 1;
        for (int c = first.col; c <= lastCol; x += colWidths_[At(c)], ++c) {
            int right = x + colWidths_[At(c)] - 1;
            lastLeft = x;
            lastRight = right;
            if (x > clip.right) break;
            if (right < clip.left) continue;
            DrawFixedCell(dc, r, c, {x, y, right, bottom}, true, true);
        }
        // Where the columns end short of the clip's right edge, one blank raised cell fills the
        // rest of the band. With fw = 40 and two columns of 60, lastRight is 159, so for a clip
        // ending at 300 the filler runs from 160. If the loop broke off, lastLeft lies beyond the
        // clip and nothing is added.
        if (lastLeft >= 0 && lastLeft < clip.right && lastRight + 1 < clip.right)
            DrawFixedCell(dc, r, lastCol + 1, {lastRight + 1, y, clip.right, bottom}, false, false);
    }
    // Normal cells.
    for (int r = first.row, y = fh; r <= lastRow; y += rowHeights_[At(r)], ++r) {
        int bottom = y + rowHeights_[At(r)] - 1;
        if (y > clip.bottom) break;
        if (bottom < clip.top) continue;
        for (int c = first.col, x = fw; c <= lastCol; x += colWidths_[At(c)], ++c) {
            int right = x + colWidths_[At(c)] - 1;
            if (x > clip.right) break;
            if (right < clip.left) continue;
            DrawCell(dc, r, c, {x, y, right, bottom}, true);
        }
    }
    // Grid lines over the normal cells only: headers show their own edges.
    dc.SetPen(ui::PenStyle::Solid, 0, gridLineColour_);
    for (int c = first.col, x = fw; c <= lastCol; ++c) {
        // x moves on first, so x - 1 is the last pixel column of the cell just passed: with fw =
        // 40 and a width of 60 the line stands at 99.
        x += colWidths_[At(c)];
        dc.MoveTo({x - 1, fh});
        dc.LineTo({x - 1, v.bottom});
    }
    for (int r = first.row, y = fh; r <= lastRow; ++r) {
        y += rowHeights_[At(r)];
        dc.MoveTo({fw, y - 1});
        dc.LineTo({v.right, y - 1});
    }
    dc.SetPen(ui::PenStyle::Null, 0, 0);
    // The sizing bar is inverted over whatever lies under it.
    if (sizingBar_) dc.InvertRect(*sizingBar_);
}

// Splits the clip into the left header band, the top header band, the body, the strip right of the
// cells and the strip below them. Each test drops a part that the clip does not touch.
void CVersaGridCtrl::EraseBackground(ui::DeviceContext& dc) {
    ui::Rect c = dc.GetClipBox();
    ui::Rect v;
    GetVisibleCellRange(&v);
    const int fw = GetFixedColumnWidth();
    const int fh = GetFixedRowHeight();
    if (c.left < fw && c.top < v.bottom)
        dc.FillSolidRect({c.left, c.top, fw, v.bottom}, fixedBkColour_);
    if (c.top < fh && c.right > fw && c.left < v.right)
        dc.FillSolidRect({fw - 1, c.top, v.right, fh}, fixedBkColour_);
    ui::Rect i = v.Intersect(c);
    if (!i.IsEmpty())
        dc.FillSolidRect({std::max(i.left, fw), std::max(i.top, fh), i.right, i.bottom},
                         textBkColour_);
    // This strip takes the clip's full height, so the lower strip can stop at v.right without
    // leaving the corner unpainted.
    if (v.right < c.right) dc.FillSolidRect({v.right, c.top, c.right, c.bottom}, bkColour_);
    if (v.bottom < c.bottom && c.left < v.right)
        dc.FillSolidRect({c.left, v.bottom, v.right, c.bottom}, bkColour_);
}

// Draws a header cell, or with text false the blank filler to the right of the last column. The
// filler passes a column one too high and borrows the colours of the column before it. Returns
// false, with nothing drawn, if there is no such cell.
bool CVersaGridCtrl::DrawFixedCell(ui::DeviceContext& dc, int row, int col, ui::Rect rect, bool,
                                   bool text) {
    GridItem item;
    item.row = row;
    item.col = text ? col : col - 1;
    if (item.col == -1) return false;
    item.mask = gvif::kText | gvif::kImage | gvif::kBkColour | gvif::kFgColour | gvif::kFormat;
    if (!GetItem(item)) return false;
    dc.FillSolidRect(rect, item.backColour == kDefaultColour ? fixedBkColour_ : item.backColour);
    dc.SetTextColour(item.foreColour == kDefaultColour ? fixedTextColour_ : item.foreColour);
    int saved = dc.SaveDC();
    if (text) dc.SelectFont(GetItemFont(row, col));
    dc.SetPen(ui::PenStyle::Solid, 1, ui::GetSysColour(ui::SysColour::ButtonHighlight));
    dc.MoveTo({rect.right, rect.top});
    dc.LineTo({rect.left, rect.top});
    dc.LineTo({rect.left, rect.bottom});
    // The light pen has drawn the top and left edges; the dark one now takes the right and bottom,
    // which makes the cell look raised. It starts again at the top right corner, so the dark
    // colour wins there.
    dc.SetPen(ui::PenStyle::Solid, 1, ui::GetSysColour(ui::SysColour::DarkShadow3D));
    dc.MoveTo({rect.right, rect.top});
    dc.LineTo({rect.right, rect.bottom});
    dc.LineTo({rect.left, rect.bottom});
    // One pixel on each side is kept for the edges, and margin_ more on the left and right.
    ui::Rect inner{rect.left + 1 + margin_, rect.top + 1, rect.right - 1 - margin_,
                   rect.bottom - 1};
    dc.SetBkMode(ui::BkMode::Transparent);
    if (text) dc.DrawText(item.text, inner, item.format);
    dc.RestoreDC(saved);
    return true;
}

// Focus goes before selection: a cell with both bits is painted in the highlight colours, without
// the grey selected look. The pen, brush, font and colours set here are undone by RestoreDC.
bool CVersaGridCtrl::DrawCell(ui::DeviceContext& dc, int row, int col, ui::Rect rect, bool) {
    // rect shrinks below for the selection border and the margins, while the tick box is placed
    // from the cell's full rectangle, so that is kept here.
    const ui::Rect box = rect;
    GridItem item;
    item.row = row;
    item.col = col;
    item.mask = gvif::kText | gvif::kImage | gvif::kState | gvif::kBkColour | gvif::kFgColour |
                gvif::kFormat;
    if (!GetItem(item)) return false;
    ui::Colour back = item.backColour == kDefaultColour ? textBkColour_ : item.backColour;
    ui::Colour fore = item.foreColour == kDefaultColour ? textColour_ : item.foreColour;
    int saved = dc.SaveDC();
    dc.SetBkMode(ui::BkMode::Transparent);
    // Turns the inclusive rectangle into an exclusive one, so the fill reaches the cell's last
    // column and row. Those pixels belong to the grid lines, which the caller has to draw
    // afterwards.
    const ui::Rect enlarged{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
    // The context's own pen and brush, which the tick box of a plain cell uses.
    dc.SetPen(ui::PenStyle::Solid, 1, kBlack);
    dc.SetBrush(kWhite);
    if (item.state & gvis::kFocused) {
        dc.FillSolidRect(enlarged, ui::GetSysColour(ui::SysColour::Highlight));
        dc.SetTextColour(ui::GetSysColour(ui::SysColour::HighlightText));
    } else if (item.state & gvis::kSelected) {
        dc.FillSolidRect(enlarged, back);
        dc.SetPen(ui::PenStyle::Solid, 1, kBlack);
        dc.SetBrush(kLightGrey);
        dc.Rectangle(rect);
        dc.SetTextColour(fore);
        // Moves inside the black border just drawn, so a frame and the text do not cover it.
        rect = {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    } else {
        dc.FillSolidRect(enlarged, back);
        dc.SetTextColour(fore);
    }
    if (item.state & gvis::kFramed) {
        dc.SetPen(ui::PenStyle::Solid, 1, kBlack);
        // Without a brush the rectangle is an outline and the cell's background stays.
        dc.SetNullBrush();
        dc.Rectangle(rect);
    }
    dc.SelectFont(GetItemFont(row, col));
    rect.left += margin_;
    rect.right -= margin_;
    if (GetColumnType(col) == kTickColumn) {
        // Uses the pen and brush left by the steps above: the box is white in a plain cell, light
        // grey in a selected one and unfilled in a framed one.
        DrawTickBox(dc, box, item.text);
    } else if (item.state & gvis::kPassword) {
        // Counts characters, not bytes, so the asterisks match what was typed even for non-ASCII
        // text.
        std::string stars(std::min(CharacterCount(item.text), kMaxAsterisks), '*');
        dc.DrawText(stars, rect, item.format);
    } else {
        dc.DrawText(item.text, rect, item.format);
    }
    dc.RestoreDC(saved);
    return true;
}

// The box has a fixed size and place whatever the cell's size. In a cell at (100, 50) the inner
// rectangle starts at (103, 53), so the first tick pixel {2, 6} lands on (105, 59). Any text other
// than exactly "T" leaves the box unticked.
void CVersaGridCtrl::DrawTickBox(ui::DeviceContext& dc, const ui::Rect& cell,
                                 const std::string& text) {
    const int l = cell.left;
    const int t = cell.top;
    dc.Rectangle({l + 2, t + 2, l + 15, t + 15});
    dc.Rectangle({l + 3, t + 3, l + 14, t + 14});
    if (text != "T") return;
    for (ui::Point p : kTick) dc.SetPixel({l + 3 + p.x, t + 3 + p.y}, kBlack);
}

// Puts the lines on the cell's last row and column, the same pixels that OnDraw uses for the whole
// grid.
void CVersaGridCtrl::DrawGridLinesOfCell(ui::DeviceContext& dc, const ui::Rect& r) {
    dc.SetPen(ui::PenStyle::Solid, 0, gridLineColour_);
    dc.MoveTo({r.left, r.bottom});
    dc.LineTo({r.right + 1, r.bottom});
    dc.MoveTo({r.right, r.top});
    dc.LineTo({r.right, r.bottom + 1});
}

// Draws one cell at once, in the caller's context or in one borrowed from the host. If the host
// gives none, the cell is invalidated and painted later. Returns false for a cell that is out of
// view.
bool CVersaGridCtrl::RedrawCell(int row, int col, ui::DeviceContext* dc) {
    ui::Rect rect;
    if (!IsCellVisible(row, col) || !GetCellRect(row, col, rect)) return false;
    // Keeps a borrowed context alive until the return; dc merely points to it.
    std::unique_ptr<ui::DeviceContext> owned;
    if (!dc && host_) {
        owned = host_->GetDC();
        dc = owned.get();
    }
    if (!dc) {
        if (host_) host_->InvalidateRect({rect.left, rect.top, rect.right + 1, rect.bottom + 1});
        return true;
    }
    if (row < fixedRows_ || col < fixedCols_) return DrawFixedCell(*dc, row, col, rect, true, true);
    bool drawn = DrawCell(*dc, row, col, rect, true);
    // DrawCell's fill has just covered this cell's lines. Header cells returned earlier, as they
    // draw their own edges.
    DrawGridLinesOfCell(*dc, rect);
    return drawn;
}

bool CVersaGridCtrl::InvalidateCell(CellId cell) {
    ui::Rect r;
    if (!host_ || !IsCellVisible(cell) || !GetCellRect(cell.row, cell.col, r)) return false;
    host_->InvalidateRect({r.left, r.top, r.right + 2, r.bottom + 2});
    return true;
}

// Invalidates the old place and then the new one: the repaint removes the old inversion and OnDraw
// inverts the new rectangle. An empty bar just removes it.
void CVersaGridCtrl::MoveSizingBar(std::optional<ui::Rect> bar) {
    if (host_ && sizingBar_) host_->InvalidateRect(*sizingBar_);
    sizingBar_ = bar;
    if (host_ && sizingBar_) host_->InvalidateRect(*sizingBar_);
}

// ---- font and colours ----

void CVersaGridCtrl::SetFont(const ui::FontDescription& font) {
    font_ = font;
    // Every existing cell takes the new font, so fonts set on single cells are lost.
    for (Row& row : rows_)
        for (auto& cell : row)
            if (cell) cell->font = font;
    // Measuring needs a window; without one the margin and the default sizes keep their values.
    if (!host_) return;
    if (auto dc = host_->GetDC()) {
        dc->SelectFont(font_);
        // The margin is the width of a space. With a margin of 4, a text height of 16 and an
        // average width of 7, the defaults become 16 + 8 = 24 high and 84 + 8 = 92 wide. Rows and
        // columns that exist keep their sizes.
        margin_ = dc->GetTextExtent(" ").cx;
        ui::TextMetrics tm = dc->GetTextMetrics();
        defaultRowHeight_ = tm.height + 2 * margin_;
        defaultColWidth_ = 12 * tm.averageCharWidth + 2 * margin_;
    }
    host_->Invalidate();
}

// Returns a zero size when there is no window or context, so callers must test it before use, as
// InsertRow does.
ui::Size CVersaGridCtrl::MeasureText(const std::string& text, bool semibold) const {
    if (!host_) return {};
    auto dc = host_->GetDC();
    if (!dc) return {};
    ui::FontDescription font = font_;
    if (semibold) font.weight = 600;
    dc->SelectFont(font);
    ui::Size size = dc->GetTextExtent(text);
    return {size.cx + 2 * margin_, size.cy + 2 * margin_};
}

// A grid colour that still equals the remembered system colour is taken to follow the system and
// is replaced; one that differs was set on purpose and stays.
void CVersaGridCtrl::OnSysColorChange() {
    ui::Colour windowText = ui::GetSysColour(ui::SysColour::WindowText);
    ui::Colour window = ui::GetSysColour(ui::SysColour::Window);
    ui::Colour buttonFace = ui::GetSysColour(ui::SysColour::ButtonFace);
    ui::Colour buttonShadow = ui::GetSysColour(ui::SysColour::ButtonShadow);
    if (textColour_ == sysWindowText_) textColour_ = windowText;
    if (textBkColour_ == sysWindow_) textBkColour_ = window;
    if (bkColour_ == sysButtonShadow_) bkColour_ = buttonShadow;
    if (fixedTextColour_ == sysWindowText_) fixedTextColour_ = windowText;
    if (fixedBkColour_ == sysButtonFace_) fixedBkColour_ = buttonFace;
    // Stored after the comparisons, which need the old values to tell which colours follow the
    // system.
    sysWindowText_ = windowText;
    sysWindow_ = window;
    sysButtonFace_ = buttonFace;
    sysButtonShadow_ = buttonShadow;
}

}  // namespace veltrane::admin
