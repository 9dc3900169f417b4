// The screen a top-level window opens on: its size, the area the desktop's
// panels and task bars leave free, and where a window goes so that it lies
// in that area whole, with the caption and border the window manager adds.
#pragma once

#include "platform/ui/types.h"

namespace veltrane::ui {

enum class SystemMetric {
    ScreenWidth,  // the primary screen, in pixels
    ScreenHeight,
    FullScreenWidth,   // a full-screen window's client area: the work area's width
    FullScreenHeight,  // the work area's height less a caption
    CaptionHeight,
};
int GetSystemMetrics(SystemMetric which);
// The primary screen less the desktop's panels and task bars.
Rect GetWorkArea();

// Where a top-level window asked for at `wanted` (its client area) opens:
// within `area` (the screen's available area) once `caption` pixels above it
// and `border` pixels around it are added, as small as needed and moved as
// little as needed.
Rect FramePlacement(const Rect& wanted, const Rect& area, int caption, int border);

}  // namespace veltrane::ui
