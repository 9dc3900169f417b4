// The grid's window: it takes over a dialog template's custom placeholder,
// hands painting, mouse, keys, scroll bars and timers to the grid, and
// carries the in-place editor, an edit laid over the cell being edited.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "admin/grid/versa_grid.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace veltrane::admin {

class GridWindow;

// The in-place editor. It ends exactly once, when it loses the focus; the
// key that made it leave (Tab, Enter, Escape, paging, arrows) tells the grid
// where to go next.
class CGridCellEdit : public ui::Edit {
  public:
    CGridCellEdit(GridWindow& grid, const EditRequest& request);
    bool Start();
    void EndEdit();
    // The grid goes away: no end is reported any more.
    void Abandon() { ended_ = true; }
    bool Ended() const { return ended_; }
    // Still open, with another text than the cell's.
    bool Changed() const { return !ended_ && GetWindowText() != initial_; }
    int Row() const { return row_; }
    int Col() const { return col_; }
    // Widens the editor to the typed text, never past the grid's right edge.
    void FitText();

    bool PreTranslateKey(int vkey, const std::string& text, unsigned flags) override;
    void OnKillFocus() override;
    bool WantsAllKeys() const override { return true; }

  private:
    void Leave(int key, unsigned flags);

    GridWindow& grid_;
    std::string initial_;
    int row_;
    int col_;
    int lastKey_ = 0;
    unsigned lastFlags_ = 0;
    bool exitOnArrows_;
    bool ended_ = false;
    ui::Rect rect_;
    EditRequest request_;
};

class GridWindow : public ui::Window, public GridHost {
  public:
    explicit GridWindow(CVersaGridCtrl& grid);
    ~GridWindow() override;

    CVersaGridCtrl& Grid() { return grid_; }
    // The open in-place editor, or null.
    CGridCellEdit* Editor() const;

    // GridHost
    ui::Rect GetClientRect() const override { return Window::GetClientRect(); }
    std::unique_ptr<ui::DeviceContext> GetDC() override { return Window::GetDC(); }
    void Invalidate() override { Window::Invalidate(); }
    void InvalidateRect(const ui::Rect& r) override { Window::InvalidateRect(r); }
    void SetScrollRange(ui::ScrollBar bar, int maximum, int page) override;
    void SetScrollPos(ui::ScrollBar bar, int pos) override { Window::SetScrollPos(bar, pos); }
    int GetScrollPos(ui::ScrollBar bar) const override { return Window::GetScrollPos(bar); }
    void SetFocus() override { Window::SetFocus(); }
    bool HasFocus() const override { return Window::HasFocus(); }
    void SetCapture() override { Window::SetCapture(); }
    void ReleaseCapture() override { Window::ReleaseCapture(); }
    bool HasCapture() const override { return Window::HasCapture(); }
    void SetCursor(ui::CursorShape shape) override { Window::SetCursor(shape); }
    // While the grid holds the capture every pointer move reaches it, so the
    // last one is where the pointer is.
    ui::Point GetCursorPos() const override {
        return Window::HasCapture() ? lastMouse_ : Window::GetCursorPos();
    }
    void SetTimer(unsigned id, unsigned periodMs) override { Window::SetTimer(id, periodMs); }
    void KillTimer(unsigned id) override { Window::KillTimer(id); }
    bool SetClipboardText(const std::string& text) override;
    std::optional<std::string> GetClipboardText() override;
    void Notify(int code, int row, int col) override;
    void PostReleaseNotice() override;
    void ShowMessage(const std::string& text) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    bool CreateInPlaceEdit(const EditRequest& request) override;

    // The editor ended: the grid stores its text; the editor goes later.
    void EditEnded(CGridCellEdit& editor, const std::string& text, int lastKey, unsigned flags);

    // Window
    void OnPaint(ui::DeviceContext& dc) override;
    void OnSize(int cx, int cy) override;
    void OnTimer(unsigned id) override;
    void OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnMouseDown(ui::MouseButton button, ui::Point p, unsigned flags) override;
    void OnMouseUp(ui::MouseButton button, ui::Point p, unsigned flags) override;
    void OnMouseMove(ui::Point p, unsigned flags) override;
    void OnMouseWheel(int delta, ui::Point p, unsigned flags) override;
    bool OnKeyDown(int vkey, unsigned flags) override;
    void OnChar(const std::string& text, unsigned flags) override;
    void OnScroll(ui::ScrollBar bar, ui::ScrollCode code, int pos) override;
    void OnCaptureChanged() override;
    void OnSysColorChange() override;
    void OnNotify(ui::Notification& n) override;

  private:
    CVersaGridCtrl& grid_;
    std::unique_ptr<CGridCellEdit> editor_;
    std::vector<std::unique_ptr<CGridCellEdit>> retired_;
    ui::Point lastMouse_;
};

// Binds the grid to the dialog's placeholder of this id the first time;
// later calls do nothing. False when the placeholder cannot be taken over.
bool DDX_GridControl(ui::Window& dialog, int id, CVersaGridCtrl& grid);

}  // namespace veltrane::admin
