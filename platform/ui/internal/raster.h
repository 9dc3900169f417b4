// Internal to platform/ui, free of Qt: pixel rules shared by the Qt painter
// and the recording canvas, so both draw exactly the same pixels.
#pragma once

#include <vector>

#include "platform/ui/types.h"

namespace veltrane::ui::internal {

// Bresenham points from a towards b, b itself excluded (the LineTo rule).
std::vector<Point> LinePoints(Point a, Point b);

// The four one-pixel bands of FrameRect, and of Draw3dRect (top-left first).
struct Bands {
    Rect top, left, right, bottom;
};
Bands FrameBands(const Rect& r);
Bands Edge3dBands(const Rect& r);

}  // namespace veltrane::ui::internal
