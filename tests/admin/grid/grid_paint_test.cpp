// What the grid paints, pixel by pixel on a recording canvas: raised header
// cells, grid lines, tick boxes, password stars, selection and focus, the
// header band and the background beyond the cells.
#include <gtest/gtest.h>

#include <string>

#include "admin/grid/versa_grid.h"
#include "fake_grid_host.h"
#include "platform/ui/recording_canvas.h"

namespace veltrane::admin {
namespace {

using testing::FakeGridHost;

constexpr int kWidth = 300;
constexpr int kHeight = 200;
constexpr int kColumn = 60;

// Tick, name and password columns of 60 pixels under a header row.
struct PaintedGrid {
    // Declared before the grid, so it is destroyed after it: the grid holds a pointer to this host
    // from AttachHost on.
    FakeGridHost host{{0, 0, kWidth, kHeight}};
    CVersaGridCtrl grid;
    ui::RecordingCanvas canvas{kWidth, kHeight};

    PaintedGrid() {
        grid.AttachHost(&host);
        // Just the header row for now. Each InsertRow below then adds a body row under it, which
        // gives rows 1, 2 and 3 for "T", "t" and "F".
        grid.SetRowCount(1);
        grid.SetColumnCount(3);
        grid.SetFixedRowCount(1);
        grid.SetColumnType(0, kTickColumn);
        const char* headers[] = {"On", "Name", "Password"};
        for (int c = 0; c < 3; ++c) {
            grid.SetItemText(0, c, headers[c]);
            grid.SetColumnWidth(c, kColumn);
        }
        for (const char* tick : {"T", "t", "F"}) {
            int row = grid.InsertRow(tick);
            grid.SetItemText(row, 1, std::string("name ") + tick);
            grid.SetItemState(row, 2, gvis::kPassword);
        }
        grid.SetItemText(1, 2, "abc");
        // Longer than the 255 stars a password cell may show, so the cut can be seen. Row 3's
        // password stays empty.
        grid.SetItemText(2, 2, std::string(300, 'x'));
    }
    // The recorded operations are dropped first, so OpsNamed answers for this one paint and not
    // for an earlier one.
    void Paint() {
        canvas.ClearOps();
        grid.OnDraw(canvas);
    }
    ui::Rect Cell(int row, int col) {
        // A failed lookup is reported but does not end the test; the pixel checks that follow then
        // work on a meaningless rectangle.
        ui::Rect r;
        EXPECT_TRUE(grid.GetCellRect(row, col, r));
        return r;
    }
    // Cell rectangles include their right and bottom edges, hence <= in both loops: from left + 4
    // to left + 12 is 9 columns, not 8.
    int BlackPixelsIn(const ui::Rect& r) {
        int n = 0;
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x)
                if (canvas.Pixel(x, y) == ui::Rgb(0, 0, 0)) ++n;
        return n;
    }
};

TEST(GridPaint, HeaderCellsAreRaisedAndNormalCellsEndInGridLines) {
    PaintedGrid p;
    p.Paint();
    const ui::Colour light = ui::GetSysColour(ui::SysColour::ButtonHighlight);
    const ui::Colour dark = ui::GetSysColour(ui::SysColour::DarkShadow3D);
    const ui::Colour face = ui::GetSysColour(ui::SysColour::ButtonFace);
    ui::Rect h = p.Cell(0, 1);
    // The samples lie 5 pixels along each edge, away from the corners where a light and a dark
    // edge meet.
    EXPECT_EQ(p.canvas.Pixel(h.left + 5, h.top), light);
    EXPECT_EQ(p.canvas.Pixel(h.left, h.top + 5), light);
    EXPECT_EQ(p.canvas.Pixel(h.right, h.top + 5), dark);
    EXPECT_EQ(p.canvas.Pixel(h.left + 5, h.bottom), dark);
    EXPECT_EQ(p.canvas.Pixel(h.left + 5, h.top + 5), face);
    const ui::Colour line = p.grid.GetGridLineColor();
    for (int row = 1; row <= 3; ++row) {
        ui::Rect c = p.Cell(row, 1);
        // A cell owns the line on its right and bottom: the line's pixels are the last column and
        // row inside its own rectangle.
        EXPECT_EQ(p.canvas.Pixel(c.right, c.top + 3), line) << row;
        EXPECT_EQ(p.canvas.Pixel(c.left + 3, c.bottom), line) << row;
        EXPECT_EQ(p.canvas.Pixel(c.left + 3, c.top + 3), p.grid.GetCellBkColor()) << row;
    }
}

TEST(GridPaint, ATickShowsForTAloneAndPasswordsShowAtMost255Stars) {
    PaintedGrid p;
    p.Paint();
    struct Case {
        int row;
        // The mark compares by case, so "t" leaves the box as empty as "F" does.
        int pixels;
    } cases[] = {{1, 17}, {2, 0}, {3, 0}};  // "T", "t", "F"
    for (const Case& c : cases) {
        ui::Rect cell = p.Cell(c.row, 0);
        // The outer frame covers offsets 2 to 14 and the inner one 3 to 13, which leaves 4 to 12
        // for the mark. A wider area would count the black frames too.
        ui::Rect inside{cell.left + 4, cell.top + 4, cell.left + 12, cell.top + 12};
        EXPECT_EQ(p.BlackPixelsIn(inside), c.pixels) << "row " << c.row;
        // The box: two frames of 13 and 11 pixels.
        EXPECT_EQ(p.canvas.Pixel(cell.left + 2, cell.top + 2), ui::Rgb(0, 0, 0));
        EXPECT_EQ(p.canvas.Pixel(cell.left + 13, cell.top + 13), ui::Rgb(0, 0, 0));
        // Offset 15 is the first column past the outer frame, so the box has not grown over the
        // cell's background.
        EXPECT_EQ(p.canvas.Pixel(cell.left + 15, cell.top + 8), p.grid.GetCellBkColor());
    }
    std::vector<std::string> drawn;
    for (const auto& op : p.canvas.OpsNamed("DrawText")) drawn.push_back(op.text);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "***"), drawn.end());
    // The whole string is compared, so 300 stars would fail here just as 254 would.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::string(255, '*')), drawn.end());
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), "abc"), drawn.end());
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), "T"), drawn.end());  // ticks draw no text
}

TEST(GridPaint, SelectionIsGreyWithABlackBorderAndTheFocusInTheHighlight) {
    PaintedGrid p;
    p.grid.SetSelectedRange(2, 0, 2, 2);
    // The focus cell is also inside the selected range, so this checks that its colour wins over
    // the selection's grey.
    p.grid.SetFocusCell(2, 2);
    p.Paint();
    ui::Rect selected = p.Cell(2, 1);
    EXPECT_EQ(p.canvas.Pixel(selected.left, selected.top + 5), ui::Rgb(0, 0, 0));
    EXPECT_EQ(p.canvas.Pixel(selected.left + 5, selected.top), ui::Rgb(0, 0, 0));
    EXPECT_EQ(p.canvas.Pixel(selected.left + 5, selected.top + 5), ui::Rgb(192, 192, 192));
    ui::Rect focus = p.Cell(2, 2);
    EXPECT_EQ(p.canvas.Pixel(focus.left + 5, focus.top + 5),
              ui::GetSysColour(ui::SysColour::Highlight));
    // The selected tick cell's box is filled grey.
    ui::Rect tick = p.Cell(2, 0);
    // Offset 8 is the middle of the box, which runs from 2 to 14. Row 2 holds "t", so no tick mark
    // covers the pixel.
    EXPECT_EQ(p.canvas.Pixel(tick.left + 8, tick.top + 8), ui::Rgb(192, 192, 192));
}

TEST(GridPaint, TheHeaderBandRunsToTheEdgeAndTheRestIsTheBackground) {
    PaintedGrid p;
    p.Paint();
    const ui::Colour face = ui::GetSysColour(ui::SysColour::ButtonFace);
    ui::Rect header = p.Cell(0, 2);
    // Three columns of 60 end at x = 179, so this samples x = 199, in the filler between the last
    // column and the canvas edge.
    EXPECT_EQ(p.canvas.Pixel(header.right + 20, header.top + 5), face);
    EXPECT_EQ(p.canvas.Pixel(kWidth - 2, header.top + 5), face);
    for (const auto& op : p.canvas.OpsNamed("DrawText"))
        EXPECT_LE(op.rect.right, header.right) << op.text;  // the filler has no text
    ui::Rect last = p.Cell(3, 2);
    // Right of a body row there is no filler: the band belongs to the header row alone.
    EXPECT_EQ(p.canvas.Pixel(last.right + 20, last.top + 5), ui::Rgb(255, 255, 255));
    EXPECT_EQ(p.canvas.Pixel(10, last.bottom + 20), ui::Rgb(255, 255, 255));
    EXPECT_EQ(p.canvas.Pixel(kWidth - 1, kHeight - 1), ui::Rgb(255, 255, 255));
}

TEST(GridPaint, RedrawCellDrawsOneCellWithItsLinesAtOnce) {
    PaintedGrid p;
    p.Paint();
    p.canvas.ClearOps();
    // Row 1 was painted with a tick of 17 black pixels, so finding none after the redraw proves
    // that the old mark was wiped and not just painted over in part.
    p.grid.SetItemText(1, 0, "F");
    ASSERT_TRUE(p.grid.RedrawCell(1, 0, &p.canvas));
    ui::Rect cell = p.Cell(1, 0);
    EXPECT_EQ(p.BlackPixelsIn({cell.left + 4, cell.top + 4, cell.left + 12, cell.top + 12}), 0);
    EXPECT_EQ(p.canvas.Pixel(cell.right, cell.top + 3), p.grid.GetGridLineColor());
    // The cell's right edge is inclusive while a fill's is exclusive, which is why one more pixel
    // is allowed.
    for (const auto& op : p.canvas.OpsNamed("FillSolidRect"))
        EXPECT_LE(op.rect.right, cell.right + 1);  // nothing beyond the cell
    // A cell colour of "default" follows the grid's colour.
    p.grid.SetCellBkColor(ui::Rgb(10, 20, 30));
    p.grid.RedrawCell(1, 1, &p.canvas);
    ui::Rect name = p.Cell(1, 1);
    EXPECT_EQ(p.canvas.Pixel(name.left + 2, name.top + 2), ui::Rgb(10, 20, 30));
}

TEST(GridPaint, TheSizingBarIsInvertedByThePaint) {
    PaintedGrid p;
    p.Paint();
    // Read before the drag starts, as the expected colour is worked out from what lay under the
    // bar.
    ui::Colour under = p.canvas.Pixel(101, 50);
    // Column 1 covers x = 60 to 119, so this hovers over its divider before the press. The bar
    // then follows the mouse to 100, and the release makes the width 100 - 60 = 40.
    p.grid.OnMouseMove({kColumn * 2 - 1, 5}, 0);
    p.grid.OnLButtonDown({kColumn * 2 - 1, 5}, 0);
    p.grid.OnMouseMove({100, 5}, ui::mk::kLeftButton);
    p.Paint();
    // Inverting the same pixel twice would restore it, so a bar drawn both by the mouse move and
    // by the paint would not pass.
    EXPECT_EQ(p.canvas.Pixel(101, 50), (under ^ 0xFFFFFFu) & 0xFFFFFFu);
    p.grid.OnLButtonUp({100, 5}, 0);
    EXPECT_EQ(p.grid.GetColumnWidth(1), 100 - kColumn);
}

}  // namespace
}  // namespace veltrane::admin
