// The painting conventions: the window painter and the recording canvas draw
// the same pixels, and both follow the Windows rules for fills and lines.
#include "platform/ui/dc.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/recording_canvas.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

// Checks the drawing rules on a recording canvas with fixed character sizes, then holds the real
// window painter to the same result by drawing one sample picture on both and comparing every
// pixel. The canvas tests use exact numbers, for pixels as well as for the recorded operations.
// Text in a real font varies with the fonts at hand, so those tests check relations and bounds
// instead. A last test checks that certain system colours differ from each other.
constexpr Colour kWhite = Rgb(255, 255, 255);
constexpr Colour kRed = Rgb(255, 0, 0);
constexpr Colour kBlue = Rgb(0, 0, 255);

TEST(RecordingCanvas, FillExcludesRightAndBottomEdge) {
    RecordingCanvas canvas(20, 20);
    canvas.FillSolidRect({2, 3, 10, 12}, kRed);
    EXPECT_EQ(canvas.Pixel(2, 3), kRed);
    EXPECT_EQ(canvas.Pixel(9, 11), kRed);
    // A fill from 2 to 10 covers columns 2 to 9, and one from 3 to 12 covers rows 3 to 11.
    // Untouched pixels are white, the canvas's starting colour.
    EXPECT_EQ(canvas.Pixel(10, 11), kWhite);
    EXPECT_EQ(canvas.Pixel(9, 12), kWhite);
    EXPECT_EQ(canvas.Pixel(1, 3), kWhite);
    ASSERT_EQ(canvas.Ops().size(), 1u);
    EXPECT_EQ(canvas.Ops()[0].Describe(), "FillSolidRect 2,3,10,12 #ff0000");
}

TEST(RecordingCanvas, LineExcludesItsEndPoint) {
    struct Case {
        Point from, to;
        Point firstDrawn, lastDrawn, notDrawn;
    };
    // Each case lists from, to, first drawn, last drawn and not drawn. Going left from 8 to 2
    // paints 8 down to 3, so the pixel left out depends on the direction.
    const Case cases[] = {
        {{2, 5}, {8, 5}, {2, 5}, {7, 5}, {8, 5}},  // right
        {{8, 5}, {2, 5}, {8, 5}, {3, 5}, {2, 5}},  // left
        {{4, 1}, {4, 9}, {4, 1}, {4, 8}, {4, 9}},  // down
        {{1, 1}, {6, 6}, {1, 1}, {5, 5}, {6, 6}},  // diagonal
    };
    for (const Case& c : cases) {
        RecordingCanvas canvas(12, 12);
        canvas.SetPen(PenStyle::Solid, 1, kBlue);
        canvas.MoveTo(c.from);
        canvas.LineTo(c.to);
        EXPECT_EQ(canvas.Pixel(c.firstDrawn.x, c.firstDrawn.y), kBlue);
        EXPECT_EQ(canvas.Pixel(c.lastDrawn.x, c.lastDrawn.y), kBlue);
        EXPECT_EQ(canvas.Pixel(c.notDrawn.x, c.notDrawn.y), kWhite)
            << "line " << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y;
    }
}

TEST(RecordingCanvas, ClipAndSavedStatesAndText) {
    // The last two arguments are the width and height of every character, which makes the text
    // sizes below exact: "abc" is 3 x 7 = 21 wide and 13 high.
    RecordingCanvas canvas(30, 30, 7, 13);
    int level = canvas.SaveDC();
    canvas.IntersectClipRect({5, 5, 10, 10});
    canvas.FillSolidRect({0, 0, 30, 30}, kRed);
    // Restoring the saved level also brings back the full clip. The fill therefore touched only
    // pixels 5 to 9 each way, yet the clip box is the whole canvas again.
    canvas.RestoreDC(level);
    EXPECT_EQ(canvas.Pixel(4, 4), kWhite);
    EXPECT_EQ(canvas.Pixel(5, 5), kRed);
    EXPECT_EQ(canvas.Pixel(10, 10), kWhite);
    EXPECT_EQ(canvas.GetClipBox(), (Rect{0, 0, 30, 30}));

    EXPECT_EQ(canvas.GetTextExtent("abc"), (Size{21, 13}));
    EXPECT_EQ(canvas.GetTextExtent("\xc3\xa9t\xc3\xa9"), (Size{21, 13}));  // code points, not bytes
    Rect r{0, 0, 14, 0};
    // A width of 14 holds two characters of 7, so the unbroken word splits into "ab", "cd", "ef"
    // and "g": four lines of 13 make 52. kCalcRect writes that height into the rectangle.
    EXPECT_EQ(canvas.DrawText("abcdefg", r, dt::kWordBreak | dt::kCalcRect), 52);
    EXPECT_EQ(r, (Rect{0, 0, 14, 52}));
    canvas.SetTextColour(kBlue);
    canvas.TextOut(3, 4, "hi");
    // The recorded box is the text cell: 3 + 2 x 7 = 17 across and 4 + 13 = 17 down.
    EXPECT_EQ(canvas.OpsNamed("TextOut").back().Describe(), "TextOut 3,4,17,17 #0000ff \"hi\"");
}

// Draws the same picture on both device contexts.
void DrawSample(DeviceContext& dc) {
    // Covers the whole 40 by 30 surface first, so the comparison does not depend on the colour
    // each surface starts with.
    dc.FillSolidRect({0, 0, 40, 30}, Rgb(255, 255, 224));
    dc.FillSolidRect({3, 3, 13, 9}, kRed);
    dc.FrameRect({15, 2, 25, 12}, kBlue);
    dc.Draw3dRect({2, 14, 14, 26}, Rgb(255, 255, 255), Rgb(128, 128, 128));
    dc.SetPen(PenStyle::Solid, 1, Rgb(0, 128, 0));
    dc.MoveTo({27, 1});
    dc.LineTo({38, 7});
    // Continues from 38,7, where the previous line ended, so the joint between two lines is
    // compared as well.
    dc.LineTo({30, 20});
    dc.MoveTo({20, 28});
    dc.LineTo({20, 14});
    dc.SetBrush(Rgb(0, 200, 200));
    dc.Rectangle({24, 20, 34, 27});
    // Overlaps both the background and the corner of the red box at 3,3, so two different colours
    // are inverted.
    dc.InvertRect({0, 0, 5, 5});
    dc.SaveDC();
    dc.IntersectClipRect({35, 22, 38, 25});
    dc.FillSolidRect({30, 20, 40, 30}, kBlue);
    // -1 restores the most recently saved state, so the level SaveDC returned is not needed.
    // Within the clip, the blue fill reached only columns 35 to 37 and rows 22 to 24.
    dc.RestoreDC(-1);
}

TEST(PaintContext, DrawsTheSamePixelsAsTheRecordingCanvas) {
    testing::TestApp();
    OffscreenBuffer buffer(40, 30);
    {
        // The inner scope ends the device context before the buffer's pixels are read.
        auto dc = buffer.CreateDC();
        DrawSample(*dc);
    }
    RecordingCanvas canvas(40, 30);
    DrawSample(canvas);
    int differences = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (buffer.GetPixel(x, y) != canvas.Pixel(x, y)) {
                // Reports the first nine differing pixels in detail but counts them all, so a
                // broad mismatch does not flood the output.
                if (++differences < 10)
                    ADD_FAILURE() << "pixel " << x << "," << y << " window " << std::hex
                                  << buffer.GetPixel(x, y) << " canvas " << canvas.Pixel(x, y);
            }
    EXPECT_EQ(differences, 0);
}

TEST(PaintContext, TextMetricsAndExtentsComeFromTheFont) {
    testing::TestApp();
    OffscreenBuffer buffer(200, 50);
    auto dc = buffer.CreateDC();
    dc->SelectFont(FontDescription{"MS Sans Serif", -11, 8, 400, false, false});
    TextMetrics m = dc->GetTextMetrics();
    EXPECT_GT(m.height, 8);
    EXPECT_EQ(m.height, m.ascent + m.descent);
    EXPECT_GT(m.averageCharWidth, 2);
    Size one = dc->GetTextExtent("W");
    Size two = dc->GetTextExtent("WW");
    // Two equal letters must measure exactly twice one, with no extra space added per string.
    EXPECT_EQ(two.cx, 2 * one.cx);
    EXPECT_EQ(one.cy, m.height);
    FontDescription bold{"MS Sans Serif", -11, 8, 700, false, false};
    dc->SelectFont(bold);
    // Allows equality, since a bold face need not be wider than the regular one.
    EXPECT_GE(dc->GetTextExtent("WWWW").cx, 4 * one.cx);

    Rect r{0, 0, 60, 0};
    int h = dc->DrawText("several words that need more than one line", r,
                         dt::kWordBreak | dt::kCalcRect);
    EXPECT_GT(h, m.height);
    EXPECT_LE(r.Width(), 60);
}

TEST(PaintContext, TextIsDrawnInsideItsCell) {
    testing::TestApp();
    OffscreenBuffer buffer(100, 40, kWhite);
    {
        auto dc = buffer.CreateDC();
        dc->SetTextColour(Rgb(0, 0, 0));
        // With a transparent background only the glyphs change pixels, so whatever is not white
        // counts as ink.
        dc->SetBkMode(BkMode::Transparent);
        dc->TextOut(10, 10, "Mail");
    }
    bool inked = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) {
            if (buffer.GetPixel(x, y) == kWhite) continue;
            inked = true;
            EXPECT_GE(y, 10) << "ink above the text cell at " << x << "," << y;
            EXPECT_GE(x, 10);
        }
    EXPECT_TRUE(inked);
}

// A line too long for its box: the path ellipsis keeps the line's end (the
// heavy "W"s at the right), the end ellipsis cuts it (only dots remain).
TEST(PaintContext, APathEllipsisKeepsTheEndOfTheLine) {
    testing::TestApp();
    // Draws the overlong line with the given ellipsis style and returns the number of inked pixels
    // in the right quarter of the box, columns 90 to 119.
    auto inkAtRight = [](unsigned ellipsis) {
        OffscreenBuffer buffer(120, 30, kWhite);
        {
            auto dc = buffer.CreateDC();
            dc->SetTextColour(Rgb(0, 0, 0));
            dc->SetBkMode(BkMode::Transparent);
            Rect r{0, 0, 120, 30};
            dc->DrawText(std::string(200, '.') + "WWWW", r, dt::kSingleLine | ellipsis);
        }
        int ink = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 90; x < 120; ++x) ink += buffer.GetPixel(x, y) != kWhite;
        return ink;
    };
    const int path = inkAtRight(dt::kPathEllipsis);
    const int end = inkAtRight(dt::kEndEllipsis);
    // Four "W"s leave far more ink than dots do. The factor of two keeps small differences between
    // fonts from deciding the result.
    EXPECT_GT(path, 2 * end) << path << " " << end;
}

TEST(SystemColours, AreDistinctWhereWindowsHasThemDistinct) {
    testing::TestApp();
    EXPECT_NE(GetSysColour(SysColour::Window), GetSysColour(SysColour::WindowText));
    EXPECT_NE(GetSysColour(SysColour::Highlight), GetSysColour(SysColour::HighlightText));
    EXPECT_NE(GetSysColour(SysColour::ButtonFace), GetSysColour(SysColour::ButtonShadow));
}

}  // namespace
}  // namespace veltrane::ui
