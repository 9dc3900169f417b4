// The screen's metrics on QScreen, and the placement of top-level windows
// inside its available area.
#include "platform/ui/screen.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "platform/ui/internal/placement.h"
#include "platform/ui/internal/qt_support.h"

namespace veltrane::ui {

namespace internal {

// Estimates the size of a window's frame and uses it to fit windows into the primary screen's
// available area. ClientRoom and PlaceOnScreen take the estimate from EstimatedFrame and the area
// from GetWorkArea; the fitting itself is plain arithmetic in FramePlacement. The rectangles
// placed are client areas, with caption and borders added around them. Nothing is cached, so each
// call sees the current style and screen, and the QApplication must already exist.
int TitleBarHeight() {
    // The window manager's title font is not known here: the application's
    // font in bold stands for it, with a little room above and below.
    QFont font = QApplication::font();
    font.setBold(true);
    return std::max(QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight),
                    QFontMetrics(font).height() + 8);
}

FrameAllowance EstimatedFrame(bool framed) {
    if (!framed) return {};
    return {TitleBarHeight(),
            QApplication::style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth)};
}

// The floor of 0 matters when there is no screen: the empty work area minus the frame would be
// negative.
Size ClientRoom(bool framed) {
    const FrameAllowance frame = EstimatedFrame(framed);
    const Rect area = GetWorkArea();
    return {std::max(0, area.Width() - 2 * frame.border),
            std::max(0, area.Height() - frame.caption - 2 * frame.border)};
}

Rect PlaceOnScreen(const Rect& wanted, bool framed) {
    const FrameAllowance frame = EstimatedFrame(framed);
    return FramePlacement(wanted, GetWorkArea(), frame.caption, frame.border);
}

// A vertical bar takes width, so it is added before the width is compared. Content of 100x300 in a
// room of 400x200 with a bar of 16 gives 116x200.
Size ScrolledViewSize(Size content, Size room, int bar) {
    const bool tall = content.cy > room.cy;
    const int width = content.cx + (tall ? bar : 0);
    const bool wide = width > room.cx;
    return {std::min(width, room.cx), std::min(content.cy + (wide ? bar : 0), room.cy)};
}

Size ShownPart(Size size, Point offset, Size content, Size area, int bar) {
    bool wide = content.cx > area.cx, tall = content.cy > area.cy;
    // One bar can make room short for the other direction.
    tall = tall || (wide && content.cy > area.cy - bar);
    // Uses the tall value just updated, so a bar forced by the other one counts too. For content
    // 120x90 in an area of 100x100 with a bar of 16, the horizontal bar leaves 84 of height, so
    // both bars appear and the view is 84x84.
    wide = wide || (tall && content.cx > area.cx - bar);
    const Size view{area.cx - (tall ? bar : 0), area.cy - (wide ? bar : 0)};
    // A control that starts beyond the view shows 0, and one wholly inside shows its full size.
    return {std::clamp(view.cx - offset.x, 0, size.cx), std::clamp(view.cy - offset.y, 0, size.cy)};
}

}  // namespace internal

int GetSystemMetrics(SystemMetric which) {
    Rect work = GetWorkArea();
    QScreen* screen = QApplication::primaryScreen();
    // This is the style's own value, without the bold-font minimum of TitleBarHeight, so it can be
    // smaller than the estimate used for placement.
    int caption = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    switch (which) {
        case SystemMetric::ScreenWidth:
            return screen ? screen->geometry().width() : 0;
        case SystemMetric::ScreenHeight:
            return screen ? screen->geometry().height() : 0;
        case SystemMetric::FullScreenWidth:
            return work.Width();
        case SystemMetric::FullScreenHeight:
            return std::max(0, work.Height() - caption);
        case SystemMetric::CaptionHeight:
            return caption;
    }
    return 0;
}

Rect GetWorkArea() {
    QScreen* screen = QApplication::primaryScreen();
    return screen ? internal::FromQRect(screen->availableGeometry()) : Rect{};
}

// Shrinks the area by the frame, limits the size to what is left, then moves the rectangle inside.
// For wanted 900,-10,1100,190 in 0,0,1000,800 with caption 30 and border 4, the room is
// 4,34,996,796 and the result 796,34,996,234.
Rect FramePlacement(const Rect& wanted, const Rect& area, int caption, int border) {
    const Rect room{area.left + border, area.top + caption + border, area.right - border,
                    area.bottom - border};
    // Without room, as when there is no screen, the wish is returned unchanged.
    if (room.Width() <= 0 || room.Height() <= 0) return wanted;
    // The size must be limited before the position: std::clamp needs its lower bound not above its
    // upper, which holds only if w and h fit the room.
    const int w = std::min(wanted.Width(), room.Width());
    const int h = std::min(wanted.Height(), room.Height());
    const int left = std::clamp(wanted.left, room.left, room.right - w);
    const int top = std::clamp(wanted.top, room.top, room.bottom - h);
    return {left, top, left + w, top + h};
}

}  // namespace veltrane::ui
