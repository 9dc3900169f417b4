// The recording canvas's pictures and raster operations, pixel by pixel with
// the raster-operation rule itself, so tests can check what the Qt painter
// draws against the rule.
#include "platform/ui/recording_canvas.h"

namespace veltrane::ui {

// Paints bitmaps and patterns by computing each destination pixel separately. The operations that
// take a rop feed brush, source and current destination colour to ApplyRop, while TransparentBlt
// and DrawBitmap copy source pixels or skip them. Results go through Plot, so the clip box and
// origin apply as they do to fills. Calls that paint record their Op first, with the rop, if there
// is one, in its format field.
void RecordingCanvas::SetPatternBrush(const Bitmap& pattern) {
    state_.nullBrush = false;
    pattern_ = pattern;
}

void RecordingCanvas::PatBlt(const Rect& r, unsigned rop) {
    Record("PatBlt", r, state_.brush, {}, rop);
    Rect area = r.Intersect(state_.clip);
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            Colour brush = state_.brush;
            // A pattern repeats from the canvas's origin, as brushes do.
            if (!pattern_.IsNull())
                brush = pattern_.GetPixel(x % pattern_.Width(), y % pattern_.Height());
            // There is no source bitmap here, so 0 stands in for the source colour.
            Plot(x, y, ApplyRop(rop, brush, 0, GetPixel({x, y})));
        }
    }
}

// A clear source pixel counts as white instead of being skipped, so the rop still changes the
// destination there.
void RecordingCanvas::Combine(int x, int y, const Bitmap& bitmap, int sx, int sy, unsigned rop) {
    Colour source = bitmap.IsClear(sx, sy) ? Rgb(255, 255, 255) : bitmap.GetPixel(sx, sy);
    Plot(x, y, ApplyRop(rop, state_.brush, source, GetPixel({x, y})));
}

void RecordingCanvas::BitBlt(Point dest, const Bitmap& bitmap, const Rect& src, unsigned rop) {
    Record("BitBlt", {dest.x, dest.y, dest.x + src.Width(), dest.y + src.Height()}, 0, {}, rop);
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x)
            Combine(dest.x + x, dest.y + y, bitmap, src.left + x, src.top + y, rop);
}

// Each destination pixel takes one source pixel by integer scaling, without blending: a bitmap 2
// wide stretched to 5 uses columns 0, 0, 0, 1, 1. The divisions can't meet a zero size, because
// the loops don't run then. A null bitmap is recorded but paints nothing.
void RecordingCanvas::StretchBlt(const Rect& dest, const Bitmap& bitmap, unsigned rop) {
    Record("StretchBlt", dest, 0, {}, rop);
    if (bitmap.IsNull()) return;
    for (int y = 0; y < dest.Height(); ++y)
        for (int x = 0; x < dest.Width(); ++x)
            Combine(dest.left + x, dest.top + y, bitmap, x * bitmap.Width() / dest.Width(),
                    y * bitmap.Height() / dest.Height(), rop);
}

void RecordingCanvas::TransparentBlt(const Rect& dest, const Bitmap& bitmap, Colour transparent) {
    Record("TransparentBlt", dest, transparent);
    if (bitmap.IsNull()) return;
    for (int y = 0; y < dest.Height(); ++y) {
        for (int x = 0; x < dest.Width(); ++x) {
            int sx = x * bitmap.Width() / dest.Width(), sy = y * bitmap.Height() / dest.Height();
            // The colour must match exactly. It is tested on the source pixel, so scaling creates
            // no in-between colours that would miss it.
            if (bitmap.IsClear(sx, sy) || bitmap.GetPixel(sx, sy) == transparent) continue;
            Plot(dest.left + x, dest.top + y, bitmap.GetPixel(sx, sy));
        }
    }
}

void RecordingCanvas::DrawBitmap(Point p, const Bitmap& bitmap) {
    Record("DrawBitmap", {p.x, p.y, p.x + bitmap.Width(), p.y + bitmap.Height()});
    // The key is optional; without one, only clear pixels are left out.
    auto key = bitmap.GetTransparentColour();
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            if (bitmap.IsClear(x, y) || (key && bitmap.GetPixel(x, y) == *key)) continue;
            Plot(p.x + x, p.y + y, bitmap.GetPixel(x, y));
        }
    }
}

}  // namespace veltrane::ui
