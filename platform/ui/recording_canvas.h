// A device context for tests: it records every drawing call in order and
// rasterises fills, frames, lines and inversions into its own pixel array by
// the same rules as the window painter, with no display and no fonts. Text is
// recorded, not drawn; it measures charWidth pixels per character, or with
// the layer's real font metrics after UseFontMetrics (an application must exist).
// Part of veltrane_ui_testing, which only tests link.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/picture.h"

namespace veltrane::ui {

class RecordingCanvas : public DeviceContext {
  public:
    struct Op {
        std::string name;  // "FillSolidRect", "LineTo", "TextOut", "DrawText", ...
        Rect rect;         // the rectangle given, or from/to of a line
        Colour colour = 0;
        std::string text;
        unsigned format = 0;
        std::string Describe() const;
    };

    RecordingCanvas(int width, int height, int charWidth = 7, int lineHeight = 13);

    // Text is measured as the window painter measures it, in the selected font.
    void UseFontMetrics() { realMetrics_ = true; }
    const std::vector<Op>& Ops() const { return ops_; }
    // Ops whose name equals the given one.
    std::vector<Op> OpsNamed(const std::string& name) const;
    void ClearOps() { ops_.clear(); }
    Colour Pixel(int x, int y) const;

    void FillSolidRect(const Rect& r, Colour c) override;
    void FrameRect(const Rect& r, Colour c) override;
    void Draw3dRect(const Rect& r, Colour topLeft, Colour bottomRight) override;
    void InvertRect(const Rect& r) override;
    void DrawFocusRect(const Rect& r) override;
    void SetPen(PenStyle style, int width, Colour c) override;
    void MoveTo(Point p) override;
    void LineTo(Point p) override;
    void SetBrush(Colour c) override;
    void SetNullBrush() override;
    void Rectangle(const Rect& r) override;
    void SetPatternBrush(const Bitmap& pattern) override;
    void PatBlt(const Rect& r, unsigned rop) override;
    void BitBlt(Point dest, const Bitmap& bitmap, const Rect& src, unsigned rop) override;
    void StretchBlt(const Rect& dest, const Bitmap& bitmap, unsigned rop) override;
    void TransparentBlt(const Rect& dest, const Bitmap& bitmap, Colour transparent) override;
    void DrawBitmap(Point p, const Bitmap& bitmap) override;
    void SetTextColour(Colour c) override;
    void SetBkColour(Colour c) override;
    void SetBkMode(BkMode mode) override;
    void SelectFont(const FontDescription& font) override;
    void TextOut(int x, int y, const std::string& text) override;
    int DrawText(const std::string& text, Rect& r, unsigned format) override;
    Size GetTextExtent(const std::string& text) override;
    TextMetrics GetTextMetrics() override;
    void IntersectClipRect(const Rect& r) override;
    Rect GetClipBox() override;
    int SaveDC() override;
    void RestoreDC(int level) override;
    void DrawBuffer(const OffscreenBuffer& buffer, Point dest) override;
    void SetPixel(Point p, Colour c) override;
    Colour GetPixel(Point p) override;
    Point SetWindowOrg(Point origin) override;

  private:
    struct State {
        PenStyle penStyle = PenStyle::Solid;
        int penWidth = 1;
        Colour penColour = 0;
        bool nullBrush = false;
        Colour brush = Rgb(255, 255, 255);
        Colour textColour = 0;
        Colour bkColour = Rgb(255, 255, 255);
        BkMode bkMode = BkMode::Opaque;
        FontDescription font;
        Rect clip;  // logical coordinates
        Point origin;
    };
    void Record(std::string name, Rect r, Colour c = 0, std::string text = {}, unsigned format = 0);
    void Fill(const Rect& r, Colour c);
    void Plot(int x, int y, Colour c);
    // Combines source pixel (sx, sy) of bitmap with (x, y) by rop.
    void Combine(int x, int y, const Bitmap& bitmap, int sx, int sy, unsigned rop);
    int TextWidth(const std::string& text) const;

    int width_;
    int height_;
    int charWidth_;
    int lineHeight_;
    bool realMetrics_ = false;
    std::vector<Colour> pixels_;
    std::vector<Op> ops_;
    State state_;
    std::vector<State> saved_;
    Point current_;
    Bitmap pattern_;  // the pattern brush, null when the brush is a colour
};

}  // namespace veltrane::ui
