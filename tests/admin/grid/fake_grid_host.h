// A window for the grid without a display: a client area, scroll bars that
// keep their position in range as a window's do, a clipboard, and records of
// notices, editors asked for and messages shown.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin/grid/grid_host.h"
#include "platform/ui/recording_canvas.h"

namespace veltrane::admin::testing {

// Tests drive the grid and then read the public fields. They also set cursorPos and clipboard
// beforehand to play the part of the user's mouse and of other programs.
class FakeGridHost : public GridHost {
  public:
    explicit FakeGridHost(ui::Rect client = {0, 0, 300, 200}) : client_(client) {}

    ui::Rect GetClientRect() const override { return client_; }
    std::unique_ptr<ui::DeviceContext> GetDC() override {
        // Each call makes a new canvas of the client's size, so drawing on one is not seen on the
        // next.
        return std::make_unique<ui::RecordingCanvas>(client_.Width(), client_.Height());
    }
    // Both repaint calls raise the same counter: it shows that a repaint was asked for, not which
    // area.
    void Invalidate() override { ++invalidated; }
    void InvalidateRect(const ui::Rect&) override { ++invalidated; }
    void SetScrollRange(ui::ScrollBar bar, int maximum, int page) override {
        Bar& b = bars_[bar];
        b.max = maximum;
        b.page = page;
        // A smaller range pulls an existing position back inside it, so the order of range and
        // position calls matters.
        b.pos = std::clamp(b.pos, 0, Limit(b));
    }
    void SetScrollPos(ui::ScrollBar bar, int pos) override {
        Bar& b = bars_[bar];
        b.pos = std::clamp(pos, 0, Limit(b));
    }
    int GetScrollPos(ui::ScrollBar bar) const override {
        // Looks up without inserting, as the method is const. A bar not yet used reads as position
        // 0.
        auto it = bars_.find(bar);
        return it == bars_.end() ? 0 : it->second.pos;
    }
    // Indexing creates a zeroed bar when there is none, so a bar that never got a range answers 0.
    int ScrollMax(ui::ScrollBar bar) { return bars_[bar].max; }
    void SetFocus() override { focused = true; }
    bool HasFocus() const override { return focused; }
    void SetCapture() override { captured = true; }
    void ReleaseCapture() override { captured = false; }
    bool HasCapture() const override { return captured; }
    void SetCursor(ui::CursorShape shape) override { cursor = shape; }
    ui::Point GetCursorPos() const override { return cursorPos; }
    // Holds one timer id and drops the interval. Ticks come from tests calling OnTimer themselves,
    // and 0 means no timer.
    void SetTimer(unsigned id, unsigned) override { timer = id; }
    void KillTimer(unsigned) override { timer = 0; }
    bool SetClipboardText(const std::string& text) override {
        clipboard = text;
        return true;
    }
    std::optional<std::string> GetClipboardText() override { return clipboard; }
    void Notify(int code, int row, int col) override {
        // The form is "code row,col", for example "-101 1,0".
        notices.push_back(std::to_string(code) + " " + std::to_string(row) + "," +
                          std::to_string(col));
    }
    void PostReleaseNotice() override { ++releases; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool CreateInPlaceEdit(const EditRequest& request) override {
        // Reports success without opening an editor, so tests finish an edit by calling
        // OnEndInPlaceEdit.
        edits.push_back(request);
        return true;
    }

    void SetClient(ui::Rect r) { client_ = r; }

    bool focused = false;
    bool captured = false;
    ui::CursorShape cursor = ui::CursorShape::Arrow;
    ui::Point cursorPos;
    unsigned timer = 0;
    int invalidated = 0;
    int releases = 0;
    // Holds no value until text is set, which differs from holding an empty string.
    std::optional<std::string> clipboard;
    std::vector<std::string> notices;
    std::vector<std::string> messages;
    std::vector<EditRequest> edits;

  private:
    struct Bar {
        int max = 0;
        int page = 0;
        int pos = 0;
    };
    // The last position still showing a full page. With max 229 and page 120 it is 229 - 119 =
    // 110. A page of 0 leaves max itself, and a page larger than the range gives 0.
    static int Limit(const Bar& b) { return std::max(0, b.max - std::max(0, b.page - 1)); }
    ui::Rect client_;
    std::map<ui::ScrollBar, Bar> bars_;
};

}  // namespace veltrane::admin::testing
