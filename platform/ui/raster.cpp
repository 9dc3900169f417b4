// Pixel rules shared by every device context.
#include "platform/ui/internal/raster.h"

#include <cstdlib>
#include <sstream>

namespace veltrane::ui {

// Breaks lines, frames and raised edges into bare points or one-pixel-wide rectangles in the
// caller's coordinates. It keeps no state and does no clipping or colouring, which is left to the
// context that paints the result.
std::string ToString(const Rect& r) {
    std::ostringstream out;
    out << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom;
    return out.str();
}

namespace internal {

// Bresenham's walk in all directions, with the end point b left out, so joined lines don't paint
// their shared point twice. From (0,0) to (3,1) it gives (0,0), (1,0) and (2,1); equal ends give
// no points.
std::vector<Point> LinePoints(Point a, Point b) {
    std::vector<Point> points;
    int dx = std::abs(b.x - a.x);
    int dy = -std::abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1;
    int sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    Point p = a;
    while (!(p.x == b.x && p.y == b.y)) {
        points.push_back(p);
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            p.x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            p.y += sy;
        }
    }
    return points;
}

// The bands overlap at the corners. A solid fill hides that, but an inverting one would undo
// itself there.
Bands FrameBands(const Rect& r) {
    if (r.IsEmpty()) return {};
    return {{r.left, r.top, r.right, r.top + 1},
            {r.left, r.top, r.left + 1, r.bottom},
            {r.right - 1, r.top, r.right, r.bottom},
            {r.left, r.bottom - 1, r.right, r.bottom}};
}

Bands Edge3dBands(const Rect& r) {
    if (r.IsEmpty()) return {};
    // The top-left colour stops one pixel short so the bottom-right colour
    // owns both far corners.
    return {{r.left, r.top, r.right - 1, r.top + 1},
            {r.left, r.top, r.left + 1, r.bottom - 1},
            {r.right - 1, r.top, r.right, r.bottom},
            {r.left, r.bottom - 1, r.right, r.bottom}};
}

}  // namespace internal
}  // namespace veltrane::ui
