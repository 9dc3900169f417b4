// Plain value types of the window layer: points, sizes, rectangles in the
// Windows sense (right and bottom exclusive), colours as 0x00BBGGRR values,
// the virtual-key codes and the framework's well-known command ids.
#pragma once

#include <cstdint>
#include <string>

namespace veltrane::ui {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// left/top inclusive, right/bottom exclusive, as every Windows rectangle.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    Rect Intersect(const Rect& o) const;
    friend bool operator==(const Rect&, const Rect&) = default;
};

inline Rect Rect::Intersect(const Rect& o) const {
    Rect r{left > o.left ? left : o.left, top > o.top ? top : o.top,
           right < o.right ? right : o.right, bottom < o.bottom ? bottom : o.bottom};
    if (r.IsEmpty()) return {};
    return r;
}

std::string ToString(const Rect& r);

// A colour as Windows keeps it: red in the low byte, then green, then blue.
using Colour = std::uint32_t;
constexpr Colour Rgb(int r, int g, int b) {
    return static_cast<Colour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(Colour c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(Colour c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(Colour c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// Answers of dialogs and message boxes.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
constexpr int kIdHelp = 9;

// Commands the framework handles itself unless a window binds them first.
constexpr int kIdFileNew = 57600;
constexpr int kIdFilePrint = 57607;
constexpr int kIdFilePrintSetup = 57606;
constexpr int kIdWindowCascade = 57650;
constexpr int kIdWindowTileHorz = 57651;
constexpr int kIdWindowTileVert = 57652;
constexpr int kIdWindowSplit = 57653;
constexpr int kIdAppAbout = 57664;
constexpr int kIdAppExit = 57665;
constexpr int kIdEditCopy = 57634;
constexpr int kIdEditCut = 57635;
constexpr int kIdEditPaste = 57637;
constexpr int kIdEditSelectAll = 57642;
constexpr int kIdEditUndo = 57643;
constexpr int kIdNextPane = 57680;
constexpr int kIdPrevPane = 57681;
constexpr int kIdViewToolbar = 59392;
constexpr int kIdViewStatusBar = 59393;
// String shown in the status bar when no prompt is up.
constexpr int kIdsIdleMessage = 57345;

// Status-bar indicator panes.
constexpr int kIdIndicatorCaps = 59137;
constexpr int kIdIndicatorNum = 59138;
constexpr int kIdIndicatorScrl = 59139;

// Numbered messages start here for program-defined ones.
constexpr unsigned kWmUser = 0x0400;

// Virtual-key codes delivered to key handlers.
namespace vk {
constexpr int kBack = 0x08;
constexpr int kTab = 0x09;
constexpr int kReturn = 0x0D;
constexpr int kShift = 0x10;
constexpr int kControl = 0x11;
constexpr int kMenu = 0x12;
constexpr int kEscape = 0x1B;
constexpr int kSpace = 0x20;
constexpr int kPrior = 0x21;
constexpr int kNext = 0x22;
constexpr int kEnd = 0x23;
constexpr int kHome = 0x24;
constexpr int kLeft = 0x25;
constexpr int kUp = 0x26;
constexpr int kRight = 0x27;
constexpr int kDown = 0x28;
constexpr int kInsert = 0x2D;
constexpr int kDelete = 0x2E;
constexpr int kF1 = 0x70;
constexpr int kF2 = 0x71;
constexpr int kF6 = 0x75;
// Letters and digits are their upper-case ASCII codes ('A' .. 'Z', '0' .. '9').
}  // namespace vk

// Modifier keys held during a mouse or key event.
namespace mk {
constexpr unsigned kShift = 0x04;
constexpr unsigned kControl = 0x08;
constexpr unsigned kAlt = 0x20;
constexpr unsigned kLeftButton = 0x01;
constexpr unsigned kRightButton = 0x02;
}  // namespace mk

}  // namespace veltrane::ui
