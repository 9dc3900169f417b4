// The base of every window: frames, views, dialogs, pages, controls and
// custom controls such as the grid. A window is known by its numeric control
// id inside its parent; controls tell their parent what happened through
// notifications (control id, code) bound in a message map with BindNotify.
// Only the UI thread may call into a window; other threads post.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/command.h"
#include "platform/ui/dc.h"
#include "platform/ui/types.h"

namespace veltrane::ui {

struct DialogTemplate;
class Window;

// A handle that outlives its window: posting to a window that is gone drops
// the message.
using WindowHandle = std::uint64_t;

// Notification codes. Custom controls may send codes of their own (the grid
// uses negative ones below -99).
namespace nc {
constexpr int kClicked = 0;           // push button, check box, radio button
constexpr int kSelChange = 1;         // combo box, list box, list view, tree view
constexpr int kDoubleClick = 2;       // list box, list view, tree view
constexpr int kSetFocus = 0x100;      // any control gained the focus
constexpr int kKillFocus = 0x200;     // once per real loss of the focus
constexpr int kClick = -2;            // a left click on a list view or tree view item
constexpr int kItemExpanding = -405;  // tree view: item is about to show its children;
                                      // the handler sets handled to refuse
constexpr int kChange = 0x300;        // edit: the user changed its text (each keystroke)
constexpr int kEndLabelEdit = -106;   // list view: label edited (text: the new label);
                                      // the handler sets handled to accept it
constexpr int kColumnClick = -108;    // list view: a column heading clicked (column)
constexpr int kNeedText = -520;       // a tooltip asks for its text
}  // namespace nc

struct Notification {
    int id = 0;    // control id of the sender
    int code = 0;  // nc:: code or a control's own
    Window* from = nullptr;
    std::intptr_t item = 0;  // tree item, list row, or a custom control's value
    int row = -1;            // custom controls: cell row and column
    int column = -1;
    std::string* text = nullptr;  // kNeedText: the handler writes the tooltip here;
                                  // kEndLabelEdit: the label typed
    Point at{-1, -1};  // kNeedText: where the pointer is, in the control's client area
    bool handled = false;  // kNeedText: answered; kItemExpanding: refused; kEndLabelEdit: accepted
};

// While one exists (UI thread), no control sends notifications: what the
// program puts into its controls never looks like user input. Every setter of
// the layer (SetWindowText, SetCheck, AddString, SetCurSel, ...) holds one.
class FillGuard {
  public:
    FillGuard();
    ~FillGuard();
    FillGuard(const FillGuard&) = delete;
    FillGuard& operator=(const FillGuard&) = delete;
    static bool Active();
};

// What keys a control wants for itself, as a dialog manager asks it (the
// others move the focus, press the default button or go to the accelerators).
namespace dlgc {
constexpr unsigned kWantArrows = 0x0001;
constexpr unsigned kWantTab = 0x0002;
constexpr unsigned kWantAllKeys = 0x0004;  // Enter, Escape, and keys before the accelerators
constexpr unsigned kWantChars = 0x0080;
}  // namespace dlgc

enum class ShowCommand { Hide, Show, ShowNormal, Minimize, Maximize, Restore };
enum class ScrollBar { Horizontal, Vertical };
enum class ScrollCode {
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    ThumbPosition,
    ThumbTrack,
    Top,
    Bottom,
    EndScroll
};
enum class MouseButton { Left, Right, Middle };
enum class CursorShape { Arrow, Wait, IBeam, SizeWE, SizeNS, Cross };

class Window : public CommandTarget {
  public:
    Window();
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // A plain window drawn by OnPaint: a child of parent at r (client
    // coordinates of the parent), or a top-level window when parent is null.
    bool CreateEx(Window* parent, const Rect& r, int id, const std::string& caption = {});
    void DestroyWindow();
    // As the close box does: OnClose decides whether the window goes.
    void Close();
    bool Exists() const;
    WindowHandle GetSafeHandle() const;
    static Window* FromHandle(WindowHandle handle);

    int GetDlgCtrlID() const;
    // The window that receives this window's notifications.
    Window* GetParent() const;

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void ShowWindow(ShowCommand cmd);
    bool IsWindowVisible() const;
    bool IsIconic() const;
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    // r in the parent's client coordinates (screen coordinates for a top-level window).
    void MoveWindow(const Rect& r);
    Rect GetWindowRect() const;
    Rect GetClientRect() const;
    // r given in this window's client coordinates, in other's.
    Rect MapRectTo(const Window& other, const Rect& r) const;
    void BringWindowToTop();
    void Invalidate();
    void InvalidateRect(const Rect& r);
    void UpdateWindow();
    void SetFocus();
    bool HasFocus() const;
    void SetCapture();
    void ReleaseCapture();
    bool HasCapture() const;
    void SetCursor(CursorShape shape);
    // The mouse position in this window's client coordinates.
    Point GetCursorPos() const;
    void SetFont(const FontDescription& font);
    FontDescription GetFont() const;
    // The size of text in the window's font, outside painting.
    Size GetTextExtent(const std::string& text) const;

    // Window timers: OnTimer(id) on the UI thread every periodMs.
    void SetTimer(unsigned id, unsigned periodMs);
    void KillTimer(unsigned id);
    // Any thread: OnMessage(msg, w, l) runs later on the UI thread, unless the
    // window is gone by then.
    static bool PostMessage(WindowHandle target, unsigned msg, std::uintptr_t wParam,
                            std::intptr_t lParam);

    // Scroll bars of a plain window; the client rectangle excludes them.
    void ShowScrollBar(ScrollBar bar, bool show);
    void SetScrollRange(ScrollBar bar, int minPos, int maxPos, int page);
    void SetScrollPos(ScrollBar bar, int pos);
    int GetScrollPos(ScrollBar bar) const;
    int GetScrollLimit(ScrollBar bar) const;

    // Controls of this window, made from a dialog template (positions in
    // dialog units, or laid out automatically when the template says so).
    // It and the calls on buttons below live with the controls they make and
    // reach (controls.cpp), so that the window base needs no control.
    bool CreateControls(const DialogTemplate& tmpl);
    Window* GetDlgItem(int id) const;
    template <class T>
    T* GetDlgItemAs(int id) const {
        return dynamic_cast<T*>(GetDlgItem(id));
    }
    const std::vector<Window*>& Controls() const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void SetDlgItemInt(int id, long value);
    // 0 unchecked, 1 checked, 2 indeterminate
    void CheckDlgButton(int id, int state);
    int IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int firstId, int lastId, int checkId);
    // Lets custom take over the control id (a custom-control placeholder of
    // the template): from now on its painting and input reach custom.
    bool SubclassDlgItem(int id, Window& custom);
    // Adopts a control made elsewhere (the grid's in-place editor, say).
    void AddControl(std::unique_ptr<Window> control);

    // The message map: handler runs when control id sends code.
    void BindNotify(int id, int code, std::function<void(Notification&)> handler);
    // Tooltips for this window's controls, whose text comes from nc::kNeedText.
    void EnableToolTips(bool enable);
    bool ToolTipsEnabled() const;
    // Sends a notification to this window's parent, as a control does;
    // returns what the handler left in handled.
    bool SendNotify(Notification n);

    // A device context on the client area outside OnPaint (a cell redrawn at
    // once, a sizing bar): what it draws shows when it is destroyed and stays
    // until the window is painted again. Null when the window draws nothing
    // of its own.
    std::unique_ptr<DeviceContext> GetDC();

    // Renders the window and its children to a PNG file.
    bool RenderToPng(const std::string& path) const;

    struct Impl;
    Impl& impl() const { return *impl_; }

    // Dispatch from the layer; programs override the On* handlers instead.
    virtual void OnNotify(Notification& n);
    virtual void OnPaint(DeviceContext& dc);
    virtual void OnSize(int cx, int cy);
    virtual void OnTimer(unsigned id);
    virtual void OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    virtual void OnMouseDown(MouseButton button, Point p, unsigned flags);
    virtual void OnMouseUp(MouseButton button, Point p, unsigned flags);
    virtual void OnMouseMove(Point p, unsigned flags);
    virtual void OnMouseDoubleClick(MouseButton button, Point p, unsigned flags);
    virtual void OnMouseWheel(int delta, Point p, unsigned flags);
    // vk:: codes; return true when handled.
    virtual bool OnKeyDown(int vkey, unsigned flags);
    // Printable text typed (one character, UTF-8).
    virtual void OnChar(const std::string& text, unsigned flags);
    virtual void OnSetFocus();
    virtual void OnKillFocus();
    virtual void OnScroll(ScrollBar bar, ScrollCode code, int pos);
    virtual void OnCaptureChanged();
    // The desktop's colours changed: a window that paints with system colours
    // paints again (the layer invalidates it after this call).
    virtual void OnSysColorChange();
    // The close box or Alt+F4; return false to keep the window.
    virtual bool OnClose();
    virtual void OnDestroy();
    // True: Tab, Enter and Escape reach OnKeyDown instead of moving the focus
    // or ending a dialog.
    virtual bool WantsAllKeys() const;
    // A key about to reach a standard control (an edit, a list): return true
    // to keep it from the control. vkey is 0 for pure text input. The grid's
    // in-place editor ends editing on Enter, Tab, Escape and arrows this way.
    virtual bool PreTranslateKey(int vkey, const std::string& text, unsigned flags);
    // dlgc:: flags of the keys this window wants; by default arrows and
    // characters, and every key when WantsAllKeys says so. A window that
    // wants all keys is offered Ctrl+C and the like before the frame's
    // accelerators: OnKeyDown returning true keeps the accelerator from firing.
    virtual unsigned OnGetDlgCode();

  protected:
    std::unique_ptr<Impl> impl_;
};

}  // namespace veltrane::ui
