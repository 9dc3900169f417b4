// Internal to platform/ui: what the window manager adds around a top-level
// window, as far as the layer can know it before the window shows, and where
// such a window goes so that all of it lies in the screen's work area.
#pragma once

#include "platform/ui/types.h"

namespace veltrane::ui::internal {

// The height of a title bar: the application's font in bold with a little
// room above and below, and never less than the style's.
int TitleBarHeight();

struct FrameAllowance {
    int caption = 0;  // above the client area
    int border = 0;   // on every side
};
// A window without a frame (framed false) has none.
FrameAllowance EstimatedFrame(bool framed = true);

// The largest client area a top-level window can have on the work area.
Size ClientRoom(bool framed = true);
// The client rectangle a top-level window asked for at `wanted` opens at:
// made smaller and moved where needed so that it lies in the work area with
// its frame (screen.h's FramePlacement).
Rect PlaceOnScreen(const Rect& wanted, bool framed = true);
// The size of a scroll area that shows content in room: the content's own
// size where it fits, else the room's, with a scroll bar (bar wide) added
// on each side that needs one.
Size ScrolledViewSize(Size content, Size room, int bar);
// The part of a window of `size`, standing at `offset` in the content (at
// least `content` big) of a scroll area of `area`, that the area shows
// without scrolling: the area less the scroll bars (bar wide) the content
// needs, less the offset. A window the area shows whole keeps its size.
Size ShownPart(Size size, Point offset, Size content, Size area, int bar);

}  // namespace veltrane::ui::internal
