// A program's own control drawn outside its paint handler, as the grid
// redraws one cell or its sizing bar: pixels set and read through a client
// device context, a window origin, and what it drew kept until the next paint.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/dialog.h"
#include "platform/ui/recording_canvas.h"
#include "platform/ui/test_helpers.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

constexpr Colour kPaper = Rgb(255, 255, 224);
constexpr Colour kRed = Rgb(200, 0, 0);

class Cells : public Window {
  public:
    int paints = 0;
    void OnPaint(DeviceContext& dc) override {
        ++paints;
        dc.FillSolidRect(GetClientRect(), kPaper);
    }
};

DialogTemplate GridPage(unsigned border) {
    DialogTemplate t;
    t.size = Size{160, 100};
    t.controls = {
        {1000, ControlKind::Custom, "CVersaGridCtrl", border, DialogUnits{7, 7, 140, 80}}};
    return t;
}

class Page : public Dialog {
  public:
    explicit Page(unsigned border) : Dialog(GridPage(border)) {}
    Cells cells;
    bool OnInitDialog() override {
        SubclassDlgItem(1000, cells);
        return true;
    }
};

TEST(CustomHosting, ACellDrawnOutsidePaintShowsAndStaysUntilThePageIsPaintedAgain) {
    testing::TestApp();
    Page page(cs::kBorder);
    ASSERT_TRUE(page.Create(nullptr, false));
    page.ShowWindow(ShowCommand::Show);
    std::string png = ::testing::TempDir() + "veltrane_ui_cells.png";
    ASSERT_TRUE(page.RenderToPng(png));
    int paints = page.cells.paints;
    ASSERT_GE(paints, 1);
    {
        auto dc = page.cells.GetDC();
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(dc->GetPixel({3, 3}), kPaper);
        // A scrolled grid draws a cell at its logical place.
        dc->SetWindowOrg({100, 40});
        dc->FillSolidRect({110, 50, 130, 60}, kRed);
        dc->SetPixel({140, 45}, kRed);
        EXPECT_EQ(dc->GetPixel({110, 50}), kRed);
        EXPECT_EQ(dc->GetPixel({129, 59}), kRed);
        EXPECT_EQ(dc->GetPixel({130, 59}), kPaper);  // the right edge is not filled
        EXPECT_EQ(dc->GetClipBox().left, 100);
    }
    ASSERT_TRUE(page.RenderToPng(png));
    EXPECT_EQ(page.cells.paints, paints);  // shown as drawn, without OnPaint
    EXPECT_EQ(page.cells.GetDC()->GetPixel({10, 10}), kRed);
    EXPECT_EQ(page.cells.GetDC()->GetPixel({40, 5}), kRed);

    page.cells.Invalidate();
    ASSERT_TRUE(page.RenderToPng(png));
    std::remove(png.c_str());
    EXPECT_GT(page.cells.paints, paints);
    EXPECT_EQ(page.cells.GetDC()->GetPixel({10, 10}), kPaper);
}

TEST(CustomHosting, WhatWasInvalidatedIsPaintedThoughACellWasDrawnAfterwards) {
    // A scroll invalidates the window, then the grid draws its focus cell at
    // once: the other cells must still be painted anew, and what the cell
    // drawing covered outside what was invalidated stays as drawn.
    testing::TestApp();
    class Tinted : public Cells {
      public:
        Colour paper = kPaper;
        void OnPaint(DeviceContext& dc) override {
            ++paints;
            dc.FillSolidRect(GetClientRect(), paper);
        }
    };
    class TintedPage : public Dialog {
      public:
        TintedPage() : Dialog(GridPage(cs::kBorder)) {}
        Tinted cells;
        bool OnInitDialog() override {
            SubclassDlgItem(1000, cells);
            return true;
        }
    } page;
    ASSERT_TRUE(page.Create(nullptr, false));
    page.ShowWindow(ShowCommand::Show);
    std::string png = ::testing::TempDir() + "veltrane_ui_tinted.png";
    ASSERT_TRUE(page.RenderToPng(png));
    constexpr Colour kBlue = Rgb(0, 0, 200);

    page.cells.paper = kBlue;
    page.cells.Invalidate();
    page.cells.GetDC()->FillSolidRect({0, 0, 10, 10}, kRed);
    ASSERT_TRUE(page.RenderToPng(png));
    EXPECT_EQ(page.cells.GetDC()->GetPixel({40, 40}), kBlue);
    EXPECT_EQ(page.cells.GetDC()->GetPixel({5, 5}), kBlue);

    // Only a part invalidated: a cell drawn elsewhere keeps its pixels.
    page.cells.paper = kPaper;
    page.cells.InvalidateRect({30, 30, 60, 60});
    page.cells.GetDC()->FillSolidRect({0, 0, 10, 10}, kRed);
    ASSERT_TRUE(page.RenderToPng(png));
    std::remove(png.c_str());
    EXPECT_EQ(page.cells.GetDC()->GetPixel({40, 40}), kPaper);
    EXPECT_EQ(page.cells.GetDC()->GetPixel({5, 5}), kRed);
    EXPECT_EQ(page.cells.GetDC()->GetPixel({80, 20}), kBlue);
}

TEST(CustomHosting, ThePlaceholdersBorderFramesTheClientArea) {
    testing::TestApp();
    for (auto [style, width] : {std::pair{0u, 0}, {cs::kBorder, 1}, {cs::kSunken, 2}}) {
        Page page(style);
        ASSERT_TRUE(page.Create(nullptr, false));
        Rect outer = page.cells.GetWindowRect();
        Rect client = page.cells.GetClientRect();
        EXPECT_EQ(client.Width(), outer.Width() - 2 * width) << style;
        EXPECT_EQ(client.Height(), outer.Height() - 2 * width) << style;
        Rect inPage = page.cells.MapRectTo(page, client);
        EXPECT_EQ(inPage.left, outer.left + width) << style;
    }
}

TEST(CustomHosting, AColourChangeOfTheDesktopIsToldAndRepainted) {
    testing::TestApp();
    class Themed : public Cells {
      public:
        int changes = 0;
        void OnSysColorChange() override { ++changes; }
    } themed;
    ASSERT_TRUE(themed.CreateEx(nullptr, {0, 0, 80, 40}, 0, "themed"));
    themed.ShowWindow(ShowCommand::Show);
    Colour before = GetSysColour(SysColour::Highlight);
    int paints = themed.paints;
    SimulateSysColorChange();
    EXPECT_EQ(themed.changes, 1);
    EXPECT_NE(GetSysColour(SysColour::Highlight), before);
    std::string png = ::testing::TempDir() + "veltrane_ui_themed.png";
    ASSERT_TRUE(themed.RenderToPng(png));
    std::remove(png.c_str());
    EXPECT_GT(themed.paints, paints);
    SimulateSysColorChange();  // back to the desktop's own colours
    EXPECT_EQ(themed.changes, 2);
    EXPECT_EQ(GetSysColour(SysColour::Highlight), before);
}

TEST(CustomHosting, TheRecordingCanvasKeepsTheOriginAndPixelsAsTheWindowDoes) {
    RecordingCanvas canvas(60, 40);
    canvas.SetWindowOrg({100, 40});
    canvas.FillSolidRect({110, 50, 130, 60}, kRed);
    canvas.SetPixel({100, 40}, kRed);
    EXPECT_EQ(canvas.Pixel(10, 10), kRed);
    EXPECT_EQ(canvas.Pixel(0, 0), kRed);
    EXPECT_EQ(canvas.GetPixel({129, 59}), kRed);
    EXPECT_EQ(canvas.GetPixel({130, 59}), Rgb(255, 255, 255));
    EXPECT_EQ(canvas.GetClipBox(), (Rect{100, 40, 160, 80}));
}

}  // namespace
}  // namespace veltrane::ui
