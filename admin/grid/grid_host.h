// What the grid needs of the window it lives in: its client size, a device
// context for drawing a cell at once, scroll bars, focus, capture, a timer,
// the clipboard, notices to its owner and the in-place editor. The window
// wrapper implements it; tests hand the grid a fake.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/dc.h"
#include "platform/ui/types.h"
#include "platform/ui/window.h"

namespace veltrane::admin {

// Where a new in-place editor goes and how it starts.
struct EditRequest {
    ui::Rect rect;       // the cell, right and bottom exclusive
    unsigned alignment;  // ui::dt::kLeft, kCenter or kRight
    bool password = false;
    int row = -1;
    int col = -1;
    std::string text;
    int ch = 0;                // the character that started it; 1: the mouse
    bool editThrough = false;  // ch is the key that ended the previous edit
};

class GridHost {
  public:
    virtual ~GridHost() = default;

    virtual ui::Rect GetClientRect() const = 0;
    // Null when nothing can be drawn now.
    virtual std::unique_ptr<ui::DeviceContext> GetDC() = 0;
    virtual void Invalidate() = 0;
    virtual void InvalidateRect(const ui::Rect& r) = 0;

    // Range 0..maximum with a page; the position is kept within
    // maximum - page + 1, and the bar shows only while it can move.
    virtual void SetScrollRange(ui::ScrollBar bar, int maximum, int page) = 0;
    virtual void SetScrollPos(ui::ScrollBar bar, int pos) = 0;
    virtual int GetScrollPos(ui::ScrollBar bar) const = 0;

    virtual void SetFocus() = 0;
    virtual bool HasFocus() const = 0;
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
    virtual bool HasCapture() const = 0;
    virtual void SetCursor(ui::CursorShape shape) = 0;
    virtual ui::Point GetCursorPos() const = 0;
    virtual void SetTimer(unsigned id, unsigned periodMs) = 0;
    virtual void KillTimer(unsigned id) = 0;

    virtual bool SetClipboardText(const std::string& text) = 0;
    // Nothing when the clipboard holds no text.
    virtual std::optional<std::string> GetClipboardText() = 0;

    // A notice (gvn:: code) to the owner, now.
    virtual void Notify(int code, int row, int col) = 0;
    // The owner hears the release of the mouse button (code 0) once the
    // mouse handling is over.
    virtual void PostReleaseNotice() = 0;
    // A text the grid refused, with its reason.
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}

    // Opens the in-place editor; it reports its end through
    // CVersaGridCtrl::OnEndInPlaceEdit. False when none could be made.
    virtual bool CreateInPlaceEdit(const EditRequest& request) = 0;
};

}  // namespace veltrane::admin
