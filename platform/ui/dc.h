// Painting through a device context with the Windows conventions: a fill
// covers its rectangle without the right column and bottom row, a line stops
// one pixel short of its end point, text is placed by the top of its cell.
// PaintContext draws on a window or an off-screen buffer; RecordingCanvas
// (recording_canvas.h) implements the same interface for tests.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/types.h"

namespace veltrane::ui {

// A font as a program describes it. height < 0 is the character height in
// pixels, height > 0 the cell height in pixels; when height is 0 pointSize
// (in points) is used.
struct FontDescription {
    std::string face = "MS Sans Serif";
    int height = 0;
    int pointSize = 8;
    int weight = 400;  // 400 normal, 700 bold
    bool italic = false;
    bool underline = false;
    friend bool operator==(const FontDescription&, const FontDescription&) = default;
};

// The font the desktop uses for message boxes and most controls.
FontDescription GetMessageFont();

struct TextMetrics {
    int height = 0;  // ascent + descent
    int ascent = 0;
    int descent = 0;
    int averageCharWidth = 0;
    int maxCharWidth = 0;
    int externalLeading = 0;
};

enum class SysColour {
    Window,
    WindowText,
    ButtonFace,
    ButtonShadow,
    ButtonHighlight,
    ButtonText,
    Highlight,
    HighlightText,
    GrayText,
    WindowFrame,
    InfoBackground,
    InfoText,
    DarkShadow3D,  // the outer dark edge of a raised look
};
Colour GetSysColour(SysColour which);

enum class PenStyle { Solid, Dash, Dot, Null };
enum class BkMode { Transparent, Opaque };

// Text layout flags of DrawText.
namespace dt {
constexpr unsigned kLeft = 0x0000;
constexpr unsigned kCenter = 0x0001;
constexpr unsigned kRight = 0x0002;
constexpr unsigned kVCenter = 0x0004;
constexpr unsigned kBottom = 0x0008;
constexpr unsigned kWordBreak = 0x0010;
constexpr unsigned kSingleLine = 0x0020;
constexpr unsigned kExpandTabs = 0x0040;
constexpr unsigned kNoClip = 0x0100;
constexpr unsigned kCalcRect = 0x0400;
constexpr unsigned kNoPrefix = 0x0800;
constexpr unsigned kEndEllipsis = 0x8000;
// A single line too long for its box keeps its start and its end, with
// "..." in the middle (a path keeps its file name).
constexpr unsigned kPathEllipsis = 0x4000;
}  // namespace dt

class OffscreenBuffer;
class Bitmap;

// Raster operations of the block transfers, with the Windows codes: how the
// brush (pattern), the source picture and the destination combine.
namespace rop {
constexpr unsigned kSrcCopy = 0x00CC0020;
constexpr unsigned kSrcPaint = 0x00EE0086;   // source OR destination
constexpr unsigned kSrcAnd = 0x008800C6;     // source AND destination
constexpr unsigned kSrcInvert = 0x00660046;  // source XOR destination
constexpr unsigned kNotSrcCopy = 0x00330008;
constexpr unsigned kPatCopy = 0x00F00021;
constexpr unsigned kPatInvert = 0x005A0049;  // brush XOR destination
constexpr unsigned kDstInvert = 0x00550009;
constexpr unsigned kBlackness = 0x00000042;
constexpr unsigned kWhiteness = 0x00FF0062;
}  // namespace rop

class DeviceContext {
  public:
    virtual ~DeviceContext() = default;

    // Fills left..right-1 by top..bottom-1.
    virtual void FillSolidRect(const Rect& r, Colour c) = 0;
    // One-pixel border inside the rectangle (its right and bottom edge excluded).
    virtual void FrameRect(const Rect& r, Colour c) = 0;
    // Top and left edge in one colour, right and bottom edge in the other.
    virtual void Draw3dRect(const Rect& r, Colour topLeft, Colour bottomRight) = 0;
    virtual void InvertRect(const Rect& r) = 0;
    virtual void DrawFocusRect(const Rect& r) = 0;

    virtual void SetPen(PenStyle style, int width, Colour c) = 0;
    virtual void MoveTo(Point p) = 0;
    // Draws from the current position to p, without p itself; p becomes current.
    virtual void LineTo(Point p) = 0;
    // Outline with the pen, interior with the brush (none when brush is null).
    virtual void SetBrush(Colour c) = 0;
    virtual void SetNullBrush() = 0;
    virtual void Rectangle(const Rect& r) = 0;

    // Pictures and raster operations (picture.h). The brush of PatBlt is the
    // one SetBrush or SetPatternBrush chose; a mono mask made by
    // Bitmap::CreateMask combines as its black and white pixels.
    virtual void SetPatternBrush(const Bitmap& pattern) = 0;
    virtual void PatBlt(const Rect& r, unsigned rop) = 0;
    // The source rectangle src of the picture, at dest; rop:: codes above.
    virtual void BitBlt(Point dest, const Bitmap& bitmap, const Rect& src, unsigned rop) = 0;
    // The whole picture stretched (nearest pixel) over dest.
    virtual void StretchBlt(const Rect& dest, const Bitmap& bitmap, unsigned rop) = 0;
    // The whole picture stretched over dest, leaving out its pixels of the
    // colour given.
    virtual void TransparentBlt(const Rect& dest, const Bitmap& bitmap, Colour transparent) = 0;
    // The picture at its size with its top left at p, leaving out the
    // pixels without paint and those of its transparent colour.
    virtual void DrawBitmap(Point p, const Bitmap& bitmap) = 0;

    virtual void SetTextColour(Colour c) = 0;
    virtual void SetBkColour(Colour c) = 0;
    virtual void SetBkMode(BkMode mode) = 0;
    virtual void SelectFont(const FontDescription& font) = 0;
    // (x, y) is the top left corner of the text cell.
    virtual void TextOut(int x, int y, const std::string& text) = 0;
    // Returns the height of the text drawn; with dt::kCalcRect draws nothing
    // and widens or heightens r to fit the text.
    virtual int DrawText(const std::string& text, Rect& r, unsigned format) = 0;
    virtual Size GetTextExtent(const std::string& text) = 0;
    virtual TextMetrics GetTextMetrics() = 0;

    virtual void IntersectClipRect(const Rect& r) = 0;
    virtual Rect GetClipBox() = 0;
    // SaveDC returns a level; RestoreDC(level) returns to it (-1: the last).
    virtual int SaveDC() = 0;
    virtual void RestoreDC(int level) = 0;

    // Copies the whole buffer with its top left at dest.
    virtual void DrawBuffer(const OffscreenBuffer& buffer, Point dest) = 0;

    // One pixel, in logical coordinates; GetPixel gives 0xFFFFFFFF outside
    // the surface.
    virtual void SetPixel(Point p, Colour c) = 0;
    virtual Colour GetPixel(Point p) = 0;
    // The logical point drawn at the surface's top left corner; returns the
    // previous one. Clip boxes are given and returned in logical coordinates.
    virtual Point SetWindowOrg(Point origin) = 0;
};

// What a raster operation makes of one pixel: each bit of the result is bit
// (pattern << 2 | source << 1 | destination) of the operation's index byte.
Colour ApplyRop(unsigned rop, Colour pattern, Colour source, Colour destination);

// An image to paint into off the screen, then copy onto a window (or read
// back pixel by pixel in tests).
class OffscreenBuffer {
  public:
    OffscreenBuffer(int width, int height, Colour fill = Rgb(255, 255, 255));
    ~OffscreenBuffer();
    OffscreenBuffer(const OffscreenBuffer&) = delete;
    OffscreenBuffer& operator=(const OffscreenBuffer&) = delete;

    int Width() const;
    int Height() const;
    // A device context on the buffer; pixels are final once it is destroyed.
    std::unique_ptr<DeviceContext> CreateDC();
    Colour GetPixel(int x, int y) const;
    bool SavePng(const std::string& path) const;

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace veltrane::ui
