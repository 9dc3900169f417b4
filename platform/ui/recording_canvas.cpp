// The recording canvas: a display-free DeviceContext for tests.
#include "platform/ui/recording_canvas.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/ui/internal/raster.h"
#include "platform/ui/internal/text_measure.h"

namespace veltrane::ui {

// Drawing calls first append an Op with the arguments as given, before any clipping, and those
// that paint then go through Fill or Plot into pixels_. Callers use logical coordinates: Plot
// tests them against the clip box, then subtracts the origin to find the pixel on the surface.
// Pen, brush, text settings, clip and origin live together in state_, so SaveDC and RestoreDC can
// copy them as one value. Text measuring takes either the fixed character size or the real font
// metrics, depending on realMetrics_.
std::string RecordingCanvas::Op::Describe() const {
    std::ostringstream out;
    out << name << ' ' << ToString(rect);
    char buf[16];
    std::snprintf(buf, sizeof buf, " #%02x%02x%02x", RedOf(colour), GreenOf(colour),
                  BlueOf(colour));
    out << buf;
    if (!text.empty()) out << " \"" << text << '"';
    if (format) out << " fmt=" << format;
    return out.str();
}

// Negative sizes become 0. pixels_ must stay declared after width_ and height_, because its size
// is computed from their clamped values.
RecordingCanvas::RecordingCanvas(int width, int height, int charWidth, int lineHeight)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      charWidth_(charWidth),
      lineHeight_(lineHeight),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), Rgb(255, 255, 255)) {
    state_.clip = {0, 0, width_, height_};
}

std::vector<RecordingCanvas::Op> RecordingCanvas::OpsNamed(const std::string& name) const {
    std::vector<Op> out;
    for (const Op& op : ops_)
        if (op.name == name) out.push_back(op);
    return out;
}

// Takes surface coordinates, with the origin already subtracted; GetPixel is the logical
// counterpart. Outside the surface it gives 0xFFFFFFFF, whose top byte no inverted pixel has.
Colour RecordingCanvas::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFF;
    return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void RecordingCanvas::Record(std::string name, Rect r, Colour c, std::string text,
                             unsigned format) {
    ops_.push_back(Op{std::move(name), r, c, std::move(text), format});
}

// The clip test must come before the subtraction, since the clip box is logical and pixels_ is
// not. With the origin at (10,0), logical x 12 lands in column 2.
void RecordingCanvas::Plot(int x, int y, Colour c) {
    if (!state_.clip.Contains({x, y})) return;
    x -= state_.origin.x;
    y -= state_.origin.y;
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = c;
}

// Intersecting first bounds the loops by the clip box, however large r is. Nothing is recorded
// here, so callers can paint without adding a second Op.
void RecordingCanvas::Fill(const Rect& r, Colour c) {
    Rect area = r.Intersect(state_.clip);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) Plot(x, y, c);
}

void RecordingCanvas::FillSolidRect(const Rect& r, Colour c) {
    Record("FillSolidRect", r, c);
    Fill(r, c);
}

void RecordingCanvas::FrameRect(const Rect& r, Colour c) {
    Record("FrameRect", r, c);
    internal::Bands b = internal::FrameBands(r);
    for (const Rect& band : {b.top, b.left, b.right, b.bottom}) Fill(band, c);
}

// An Op holds one colour, so only topLeft is recorded; bottomRight shows up in the pixels alone.
void RecordingCanvas::Draw3dRect(const Rect& r, Colour topLeft, Colour bottomRight) {
    Record("Draw3dRect", r, topLeft);
    internal::Bands b = internal::Edge3dBands(r);
    Fill(b.top, topLeft);
    Fill(b.left, topLeft);
    Fill(b.right, bottomRight);
    Fill(b.bottom, bottomRight);
}

// Pixel wants surface coordinates and Plot logical ones, hence the subtraction in one and not the
// other. The mask keeps the top byte clear, so inverting twice restores a 24-bit colour.
void RecordingCanvas::InvertRect(const Rect& r) {
    Record("InvertRect", r);
    Rect area = r.Intersect(state_.clip);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            Plot(x, y, (~Pixel(x - state_.origin.x, y - state_.origin.y)) & 0xFFFFFF);
}

// Leaves the pixels alone; tests can find a focus rectangle only among the Ops.
void RecordingCanvas::DrawFocusRect(const Rect& r) {
    Record("DrawFocusRect", r);
}

void RecordingCanvas::SetPen(PenStyle style, int width, Colour c) {
    state_.penStyle = style;
    state_.penWidth = std::max(1, width);
    state_.penColour = c;
}

void RecordingCanvas::MoveTo(Point p) {
    current_ = p;
}

// The Op's rect holds start and end, so left may exceed right. A null pen paints nothing, yet the
// call is still recorded and the current point still moves. The end pixel is left to whatever is
// drawn next.
void RecordingCanvas::LineTo(Point p) {
    Record("LineTo", {current_.x, current_.y, p.x, p.y}, state_.penColour);
    if (state_.penStyle != PenStyle::Null) {
        for (Point q : internal::LinePoints(current_, p)) Plot(q.x, q.y, state_.penColour);
    }
    current_ = p;
}

void RecordingCanvas::SetBrush(Colour c) {
    state_.nullBrush = false;
    state_.brush = c;
    // PatBlt prefers a non-null pattern to the colour, so the old pattern has to go for the new
    // colour to take effect.
    pattern_ = Bitmap();
}

void RecordingCanvas::SetNullBrush() {
    state_.nullBrush = true;
}

// The interior is inset by one pixel to leave room for the frame, so with a null pen the outer
// ring keeps its old pixels. The Op carries the pen's colour, not the brush's.
void RecordingCanvas::Rectangle(const Rect& r) {
    Record("Rectangle", r, state_.penColour);
    if (r.IsEmpty()) return;
    if (!state_.nullBrush) Fill({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, state_.brush);
    if (state_.penStyle != PenStyle::Null) {
        internal::Bands b = internal::FrameBands(r);
        for (const Rect& band : {b.top, b.left, b.right, b.bottom}) Fill(band, state_.penColour);
    }
}

void RecordingCanvas::SetTextColour(Colour c) {
    state_.textColour = c;
}
void RecordingCanvas::SetBkColour(Colour c) {
    state_.bkColour = c;
}
void RecordingCanvas::SetBkMode(BkMode mode) {
    state_.bkMode = mode;
}

// The Op has an empty rect and carries the face name as its text.
void RecordingCanvas::SelectFont(const FontDescription& font) {
    state_.font = font;
    Record("SelectFont", {}, 0, font.face);
}

int RecordingCanvas::TextWidth(const std::string& text) const {
    if (realMetrics_) return internal::MeasureText(state_.font, text).cx;
    int chars = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "é" is two bytes but
    // measures one charWidth_.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++chars;  // count code points, not bytes
    return chars * charWidth_;
}

void RecordingCanvas::TextOut(int x, int y, const std::string& text) {
    Rect r{x, y, x + TextWidth(text), y + lineHeight_};
    // Opaque mode paints the whole text cell, even though the glyphs themselves are never drawn.
    if (state_.bkMode == BkMode::Opaque) Fill(r, state_.bkColour);
    Record("TextOut", r, state_.textColour, text);
}

// The line count is the larger of the explicit lines and, with word break, the text width divided
// by the rectangle's width, rounded up. Ten characters of 7 pixels in a width of 30 give (70 + 29)
// / 30 = 3 lines, or 39 pixels at a line height of 13. With kCalcRect only r is changed and
// nothing is recorded.
int RecordingCanvas::DrawText(const std::string& text, Rect& r, unsigned format) {
    int lines = 1;
    if (!(format & dt::kSingleLine)) {
        lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        if ((format & dt::kWordBreak) && r.Width() > 0) {
            lines = std::max(lines, (TextWidth(text) + r.Width() - 1) / r.Width());
        }
    }
    int height = lines * lineHeight_;
    if (format & dt::kCalcRect) {
        int w = TextWidth(text);
        if ((format & dt::kWordBreak) && r.Width() > 0) w = std::min(w, r.Width());
        r.right = r.left + w;
        r.bottom = r.top + height;
        return height;
    }
    Record("DrawText", r, state_.textColour, text, format);
    return height;
}

Size RecordingCanvas::GetTextExtent(const std::string& text) {
    if (realMetrics_) return internal::MeasureText(state_.font, text);
    return {TextWidth(text), lineHeight_};
}

TextMetrics RecordingCanvas::GetTextMetrics() {
    if (realMetrics_) return internal::FontTextMetrics(state_.font);
    TextMetrics m;
    m.height = lineHeight_;
    // Ascent is the remainder after the descent, so the two add up to the height despite integer
    // division: 13 splits into 10 and 3.
    m.ascent = lineHeight_ - lineHeight_ / 4;
    m.descent = lineHeight_ / 4;
    m.averageCharWidth = charWidth_;
    m.maxCharWidth = charWidth_;
    return m;
}

// The clip box can only shrink here; going back to a larger one takes SaveDC before and RestoreDC
// after.
void RecordingCanvas::IntersectClipRect(const Rect& r) {
    state_.clip = state_.clip.Intersect(r);
    Record("IntersectClipRect", r);
}

Rect RecordingCanvas::GetClipBox() {
    return state_.clip;
}

// Returns the new depth, counted from 1, which RestoreDC accepts as its level.
int RecordingCanvas::SaveDC() {
    saved_.push_back(state_);
    return static_cast<int>(saved_.size());
}

// A negative level undoes the latest save; a positive one returns to the state of that save and
// drops it with all later ones. With three saves, RestoreDC(2) restores saved_[1] and leaves one.
// Level 0 counts as 1, and a level above the depth is ignored.
void RecordingCanvas::RestoreDC(int level) {
    if (saved_.empty()) return;
    size_t keep = level < 0 ? saved_.size() - 1 : static_cast<size_t>(std::max(1, level) - 1);
    if (keep >= saved_.size()) return;
    state_ = saved_[keep];
    saved_.resize(keep);
}

void RecordingCanvas::DrawBuffer(const OffscreenBuffer& buffer, Point dest) {
    Record("DrawBuffer", {dest.x, dest.y, dest.x + buffer.Width(), dest.y + buffer.Height()});
    for (int y = 0; y < buffer.Height(); ++y)
        for (int x = 0; x < buffer.Width(); ++x)
            Plot(dest.x + x, dest.y + y, buffer.GetPixel(x, y));
}

void RecordingCanvas::SetPixel(Point p, Colour c) {
    Record("SetPixel", {p.x, p.y, p.x + 1, p.y + 1}, c);
    Plot(p.x, p.y, c);
}

Colour RecordingCanvas::GetPixel(Point p) {
    return Pixel(p.x - state_.origin.x, p.y - state_.origin.y);
}

// Moving the clip box by the same amount as the origin makes Plot reach the same surface pixels as
// before. Going from origin 0 to 10 turns a logical clip of 0 to 100 into 10 to 110. The returned
// origin lets the caller put the old one back.
Point RecordingCanvas::SetWindowOrg(Point origin) {
    Point previous = state_.origin;
    // The clip box stays where it is on the surface.
    state_.clip = state_.clip.Offset(origin.x - previous.x, origin.y - previous.y);
    state_.origin = origin;
    return previous;
}

}  // namespace veltrane::ui
