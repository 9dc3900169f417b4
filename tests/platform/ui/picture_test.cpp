// Pictures by id, their transparent colour, and the raster operations: the Qt
// painter and the recording canvas must give the pixels the rules give.
#include "platform/ui/picture.h"

#include <gtest/gtest.h>

#include "platform/ui/recording_canvas.h"
#include "tests/platform/ui/ui_test_app.h"

namespace veltrane::ui::testing {
// Declared by hand in the namespace of its definition, which is in another source of the test
// program.
std::span<const PictureFile> TestPictures();
}

namespace veltrane::ui {
namespace {

constexpr Colour kWhite = Rgb(255, 255, 255);
constexpr Colour kRed = Rgb(255, 0, 0);
constexpr Colour kBlue = Rgb(0, 0, 255);
// The ground colour occurs nowhere in the panel, so a pixel of it can only be ground that was left
// alone.
constexpr Colour kGreen = Rgb(0, 128, 0);

class PictureTest : public ::testing::Test {
  protected:
    // Runs before each test, so when several run in one program the same pictures are registered
    // again and RegisterPictures has to accept that.
    void SetUp() override {
        testing::TestApp();
        RegisterPictures(testing::TestPictures());
    }
};

TEST_F(PictureTest, LoadsAnEmbeddedPictureById) {
    // The panel is white with a red square over 2 to 5 both ways and a blue bottom row. The pixels
    // read here lie on the edges of those areas, and ExpectPanelOnGround relies on the same
    // layout.
    Bitmap panel = Bitmap::Load(130);
    ASSERT_FALSE(panel.IsNull());
    EXPECT_EQ(panel.GetSize(), (Size{8, 8}));
    EXPECT_EQ(panel.GetPixel(0, 0), kWhite);
    EXPECT_EQ(panel.GetPixel(2, 2), kRed);
    EXPECT_EQ(panel.GetPixel(5, 5), kRed);
    EXPECT_EQ(panel.GetPixel(6, 6), kWhite);
    EXPECT_EQ(panel.GetPixel(3, 7), kBlue);
    // Asked for at 16x16 the picture is scaled: pixel (4, 4) comes from (2, 2), the first red one.
    EXPECT_EQ(Bitmap::Load(130, {16, 16}).GetPixel(4, 4), kRed);
    EXPECT_EQ(Bitmap::Load(130, {16, 16}).GetSize(), (Size{16, 16}));
    // An id that is not registered gives a null bitmap, which the caller has to test for.
    EXPECT_TRUE(Bitmap::Load(999).IsNull());
    EXPECT_FALSE(Bitmap::LoadNamed("141_frame_b").IsNull());
}

// The panel on a green ground: white leaves the ground, red and blue cover it.
void ExpectPanelOnGround(const std::function<Colour(int, int)>& pixel, Point at, int scale) {
    // The pixels are read through a callable, so one check serves both canvases. Integer division
    // leads a scaled pixel back to its source: at scale 2, x = 5 belongs to panel column 2, the
    // first red one.
    for (int y = 0; y < 8 * scale; ++y) {
        for (int x = 0; x < 8 * scale; ++x) {
            int px = x / scale, py = y / scale;
            Colour want = py == 7                                    ? kBlue
                          : (px >= 2 && px < 6 && py >= 2 && py < 6) ? kRed
                                                                     : kGreen;
            // A fatal check ends this helper at the first wrong pixel, so a bad picture gives one
            // message and not hundreds; the calling test goes on.
            ASSERT_EQ(pixel(at.x + x, at.y + y), want) << x << "," << y;
        }
    }
}

TEST_F(PictureTest, TransparentColourLeavesTheGroundOnEveryCanvas) {
    Bitmap panel = Bitmap::Load(130);
    OffscreenBuffer buffer(40, 40, kGreen);
    RecordingCanvas canvas(40, 40);
    canvas.FillSolidRect({0, 0, 40, 40}, kGreen);
    {
        // The inner block ends the buffer's context before any pixel is read back, so the drawing
        // is finished by then.
        auto dc = buffer.CreateDC();
        for (DeviceContext* d :
             {static_cast<DeviceContext*>(dc.get()), static_cast<DeviceContext*>(&canvas)}) {
            // The key is set on a copy, so that TransparentBlt below gets the plain panel and
            // works from the colour passed to it.
            Bitmap keyed = panel;
            keyed.SetTransparentColour(kWhite);
            d->DrawBitmap({1, 1}, keyed);
            // The target is 16x16 for an 8x8 panel, so this also checks keying together with
            // scaling by 2. It starts at 12, clear of the first picture, which ends at 8.
            d->TransparentBlt({12, 12, 28, 28}, panel, kWhite);
        }
    }
    auto fromBuffer = [&](int x, int y) { return buffer.GetPixel(x, y); };
    auto fromCanvas = [&](int x, int y) { return canvas.Pixel(x, y); };
    ExpectPanelOnGround(fromBuffer, {1, 1}, 1);
    ExpectPanelOnGround(fromBuffer, {12, 12}, 2);
    ExpectPanelOnGround(fromCanvas, {1, 1}, 1);
    ExpectPanelOnGround(fromCanvas, {12, 12}, 2);
    EXPECT_EQ(buffer.GetPixel(0, 0), kGreen);
    // The right and bottom edges of a rectangle are not part of it, so (28, 28) is the first pixel
    // outside the scaled picture.
    EXPECT_EQ(buffer.GetPixel(28, 28), kGreen);
}

TEST_F(PictureTest, MaskTechniqueDrawsWhatTheTransparentColourDraws) {
    Bitmap panel = Bitmap::Load(130);
    Bitmap mask = panel.CreateMask(kWhite);
    // The mask is white where the panel has the key colour and black elsewhere.
    EXPECT_EQ(mask.GetPixel(0, 0), kWhite);
    EXPECT_EQ(mask.GetPixel(3, 3), Rgb(0, 0, 0));
    OffscreenBuffer buffer(10, 10, kGreen);
    RecordingCanvas canvas(10, 10);
    canvas.FillSolidRect({0, 0, 10, 10}, kGreen);
    {
        auto dc = buffer.CreateDC();
        for (DeviceContext* d :
             {static_cast<DeviceContext*>(dc.get()), static_cast<DeviceContext*>(&canvas)}) {
            // XOR, AND with the mask, XOR again; the order matters. Under a white pixel the ground
            // (0, 128, 0) turns to (255, 127, 255), the white mask keeps it, and the second XOR
            // gives (0, 128, 0) back. Under a red pixel the black mask clears everything to 0, and
            // the last XOR puts in plain (255, 0, 0).
            d->BitBlt({1, 1}, panel, {0, 0, 8, 8}, rop::kSrcInvert);
            d->BitBlt({1, 1}, mask, {0, 0, 8, 8}, rop::kSrcAnd);
            d->BitBlt({1, 1}, panel, {0, 0, 8, 8}, rop::kSrcInvert);
        }
    }
    ExpectPanelOnGround([&](int x, int y) { return buffer.GetPixel(x, y); }, {1, 1}, 1);
    ExpectPanelOnGround([&](int x, int y) { return canvas.Pixel(x, y); }, {1, 1}, 1);
}

// Every raster operation, on both canvases, against the rule of its code.
TEST_F(PictureTest, RasterOperationsGiveTheRulesPixels) {
    // With these mixed bits the ten operations give ten different colours, so one taken for
    // another shows. Source AND ground is (0x01, 0x20, 0x60), source XOR ground (0xB4, 0x9C,
    // 0x96).
    const Colour ground = Rgb(0x35, 0xA0, 0xF0);
    const Colour brush = Rgb(0x0F, 0x55, 0xC3);
    Bitmap source(4, 4, Rgb(0x81, 0x3C, 0x66));
    struct Case {
        unsigned code;
        // Tells which call to use: BitBlt for a code that reads a source, PatBlt for one that
        // works from the brush or the ground alone.
        bool usesSource;
    };
    for (auto [code, usesSource] :
         {Case{rop::kSrcCopy, true}, Case{rop::kSrcPaint, true}, Case{rop::kSrcAnd, true},
          Case{rop::kSrcInvert, true}, Case{rop::kNotSrcCopy, true}, Case{rop::kPatCopy, false},
          Case{rop::kPatInvert, false}, Case{rop::kDstInvert, false}, Case{rop::kBlackness, false},
          Case{rop::kWhiteness, false}}) {
        // New surfaces for each code, since most results depend on the ground and must not build
        // on the operation before.
        OffscreenBuffer buffer(8, 8, ground);
        RecordingCanvas canvas(8, 8);
        canvas.FillSolidRect({0, 0, 8, 8}, ground);
        {
            auto dc = buffer.CreateDC();
            for (DeviceContext* d :
                 {static_cast<DeviceContext*>(dc.get()), static_cast<DeviceContext*>(&canvas)}) {
                d->SetBrush(brush);
                if (usesSource)
                    d->BitBlt({2, 2}, source, {0, 0, 4, 4}, code);
                else
                    d->PatBlt({2, 2, 6, 6}, code);
            }
        }
        // ApplyRop computes the rule for a single pixel. Source, brush and ground are each of one
        // colour, so one pixel inside the target speaks for all of it.
        Colour want = ApplyRop(code, brush, source.GetPixel(0, 0), ground);
        EXPECT_EQ(buffer.GetPixel(3, 3), want) << std::hex << code;
        EXPECT_EQ(canvas.Pixel(3, 3), want) << std::hex << code;
        // The target covers 2 to 5, so (6, 6) must be untouched, even by the codes that ignore the
        // ground.
        EXPECT_EQ(buffer.GetPixel(6, 6), ground) << std::hex << code;
    }
    // White XOR a brush of (254 - i, 255 - i / 2, 0) is (i + 1, i / 2, 255)-like blue.
    EXPECT_EQ(ApplyRop(rop::kPatInvert, Rgb(254, 250, 0), 0, kWhite), Rgb(1, 5, 255));
}

TEST_F(PictureTest, PatternBrushRepeatsAndSetPixelSetsOnePixel) {
    Bitmap pattern(2, 2, kWhite);
    {
        // Black on the diagonal makes a 2x2 checkerboard; again the context ends before the
        // pattern is read or used as a brush.
        auto dc = pattern.CreateDC();
        dc->SetPixel({0, 0}, Rgb(0, 0, 0));
        dc->SetPixel({1, 1}, Rgb(0, 0, 0));
    }
    EXPECT_EQ(pattern.GetPixel(1, 0), kWhite);
    EXPECT_EQ(pattern.GetPixel(1, 1), Rgb(0, 0, 0));
    OffscreenBuffer buffer(6, 6, kWhite);
    RecordingCanvas canvas(6, 6);
    canvas.FillSolidRect({0, 0, 6, 6}, kWhite);
    {
        auto dc = buffer.CreateDC();
        for (DeviceContext* d :
             {static_cast<DeviceContext*>(dc.get()), static_cast<DeviceContext*>(&canvas)}) {
            d->SetPatternBrush(pattern);
            d->PatBlt({0, 0, 6, 6}, rop::kPatInvert);
        }
    }
    // Black pattern pixels XOR white stay white; white ones turn black.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            // The pattern repeats every two pixels from the corner of the canvas: (2, 4) falls on
            // the black (0, 0) and stays white, (3, 4) falls on the white (1, 0) and turns black.
            Colour want = x % 2 == y % 2 ? kWhite : Rgb(0, 0, 0);
            EXPECT_EQ(buffer.GetPixel(x, y), want) << x << "," << y;
            EXPECT_EQ(canvas.Pixel(x, y), want) << x << "," << y;
        }
    }
}

TEST_F(PictureTest, CommonPicturesHaveOurOwnFallback) {
    for (StockImage image :
         {StockImage::Open, StockImage::Save, StockImage::Cut, StockImage::Copy, StockImage::Paste,
          StockImage::Help, StockImage::Send, StockImage::Refresh, StockImage::Folder,
          StockImage::ArrowUp, StockImage::ArrowDown}) {
        // With false the picture must exist for each image listed. Without it only the size is
        // checked, since the look may depend on the desktop.
        Bitmap own = Bitmap::Stock(image, 16, false);
        ASSERT_FALSE(own.IsNull()) << static_cast<int>(image);
        EXPECT_EQ(own.GetSize(), (Size{16, 16}));
        Bitmap themed = Bitmap::Stock(image, 24);
        EXPECT_EQ(themed.GetSize(), (Size{24, 24}));
    }
    // None has no picture at all; toolbars use it for a separator.
    EXPECT_TRUE(Bitmap::Stock(StockImage::None).IsNull());
}

}  // namespace
}  // namespace veltrane::ui
