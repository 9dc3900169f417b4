/*
 * Connects the grid to a real window and runs the edit box that opens over a cell. GridWindow
 * passes paint, mouse, key, scroll and timer events to the grid, and carries out the grid's
 * requests for scroll bars, clipboard, notices and messages. An edit starts in CreateInPlaceEdit
 * and ends when it loses focus: EndEdit reports the text and the last key through EditEnded to the
 * grid. The editor object must outlive that call, so it is freed later by a posted message. The
 * last two functions give a grid its window, either newly created or taken over from a dialog
 * control.
 */
#include "admin/grid/grid_window.h"

#include <algorithm>

#include "platform/ui/clipboard.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wait_cursor.h"

namespace veltrane::admin {

namespace {

constexpr unsigned kMsgReleaseNotice = ui::kWmUser + 1;
constexpr unsigned kMsgFreeEditors = ui::kWmUser + 2;

// Decodes the first character of UTF-8 text: C3 A9 gives (3 << 6) | 0x29 = 233. Empty text gives
// 0, which OnChar ignores, and a lead byte without enough bytes after it comes back as it is.
int CodePointOf(const std::string& text) {
    if (text.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char c = b(0);
    if (c < 0x80 || text.size() < 2) return c;
    if ((c & 0xE0) == 0xC0) return ((c & 0x1F) << 6) | (b(1) & 0x3F);
    if ((c & 0xF0) == 0xE0 && text.size() >= 3)
        return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    if (text.size() >= 4)
        return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    return c;
}

// The reverse of CodePointOf, for putting a typed character into the edit: 0x20AC takes the
// three-byte branch and becomes E2 82 AC.
std::string Utf8Of(int cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Characters as the edit counts them (UTF-16 units of the shown text).
int EditLength(const std::string& text) {
    int n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only lead bytes count, and one of F0 or more stands for a character that needs two
        // UTF-16 units: "a" and one such character give 3.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        n += (c >= 0xF0) ? 2 : 1;
    }
    return n;
}

}  // namespace

// ---- the in-place editor ----

CGridCellEdit::CGridCellEdit(GridWindow& grid, const EditRequest& request)
    : grid_(grid),
      initial_(request.text),
      row_(request.row),
      col_(request.col),
      exitOnArrows_(request.ch != kEditByMouse),
      rect_(request.rect),
      request_(request) {}

// Creates the edit and applies the key that opened it: it places the caret, deletes the last
// character, selects everything, or replaces the text. Returns false if the window cannot be
// created.
bool CGridCellEdit::Start() {
    if (!Create(grid_, rect_, kInPlaceEditId, initial_)) return false;
    SetAlignment(request_.alignment);
    if (request_.password) SetPasswordChar('*');
    SetFont(grid_.Grid().GetFont());
    SetWindowText(initial_);
    ShowWindow(ui::ShowCommand::Show);
    Window::SetFocus();
    const int ch = request_.ch;
    const int length = EditLength(initial_);
    if (ch == kEditByMouse || ch == ui::vk::kReturn) {
        // A double limit puts the caret behind the text with nothing selected.
        SetSel(length, length);
    } else if (ch == ui::vk::kBack) {
        // Selects the last unit and deletes it; for empty text max keeps the start at 0.
        SetSel(std::max(0, length - 1), length);
        ReplaceSel("");
    } else if (ch == ui::vk::kTab || request_.editThrough) {
        // The key that moved here from the previous edit types nothing.
        SetSel(0, -1);
    } else if (ch == ui::vk::kEscape) {
        SetSel(0, -1);
        // Ends the edit at once, while Start is still running. This works because the editor
        // object is not freed before a later message.
        Leave(ui::vk::kEscape, 0);
    } else {
        // A typed character replaces the text.
        SetSel(0, -1);
        // ch is a code point here, so it is turned back into UTF-8 for the edit.
        ReplaceSel(Utf8Of(ch));
        FitText();
    }
    return true;
}

// Gives the focus back to the grid, and losing it ends the edit. The key and the Shift flag must
// therefore be stored first, as EndEdit passes them on. For Escape the initial text is put back
// first, so that is what gets reported.
void CGridCellEdit::Leave(int key, unsigned flags) {
    if (key == ui::vk::kEscape) SetWindowText(initial_);
    lastKey_ = key;
    lastFlags_ = flags & ui::mk::kShift;
    grid_.SetFocus();
}

bool CGridCellEdit::PreTranslateKey(int vkey, const std::string&, unsigned flags) {
    // The edit is over but its object still exists; keys that arrive now are swallowed.
    if (ended_) return true;
    // An Alt key that opens a menu of the frame's menu bar (or is one of
    // its accelerators) went there and never arrives here; any other is
    // swallowed: neither the edit nor a button or label of the page around
    // it sees it.
    if (flags & ui::mk::kAlt) return true;
    switch (vkey) {
        case ui::vk::kPrior:
        case ui::vk::kNext:
        case ui::vk::kLeft:
        case ui::vk::kUp:
        case ui::vk::kRight:
        case ui::vk::kDown:
            // An edit opened by the mouse keeps these keys for moving the caret, unless Control is
            // held; one opened from the keyboard leaves the cell on them.
            if (!exitOnArrows_ && !(flags & ui::mk::kControl)) return false;
            Leave(vkey, flags);
            return true;
        case ui::vk::kTab:
        case ui::vk::kReturn:
        case ui::vk::kEscape:
            Leave(vkey, flags);
            return true;
        default:
            return false;
    }
}

void CGridCellEdit::OnKillFocus() {
    EndEdit();
}

void CGridCellEdit::EndEdit() {
    if (ended_) return;
    // Set before anything else, so a second focus loss, for instance while the edit hides, does
    // not report the text twice.
    ended_ = true;
    std::string text = GetWindowText();
    ShowWindow(ui::ShowCommand::Hide);
    grid_.EditEnded(*this, text, lastKey_, lastFlags_);
}

// Widens the edit to the right as the text grows, but not past the client area: left 100 and a
// needed width of 130 in an area ending at 200 give min(230, 200) = 200. Text that fits changes
// nothing, so the edit does not shrink again.
void CGridCellEdit::FitText() {
    if (ended_) return;
    int width = GetTextExtent(GetWindowText() + "  ").cx;
    if (width <= rect_.Width()) return;
    int limit = grid_.GetClientRect().right;
    rect_.right = std::min(rect_.left + width, limit);
    MoveWindow(rect_);
}

// ---- the grid's window ----

GridWindow::GridWindow(CVersaGridCtrl& grid) : grid_(grid) {
    BindCommand(ui::kIdEditCopy, [this] { grid_.OnEditCopy(); });
    BindCommand(ui::kIdEditCut, [this] { grid_.OnEditCut(); });
    BindCommand(ui::kIdEditPaste, [this] { grid_.OnEditPaste(); });
    BindCommand(ui::kIdEditSelectAll, [this] { grid_.OnEditSelectAll(); });
    BindCommandUpdate(ui::kIdEditCopy, [this](ui::CommandUI& ui) { ui.Enable(grid_.CanCopy()); });
    BindCommandUpdate(ui::kIdEditCut, [this](ui::CommandUI& ui) { ui.Enable(grid_.CanCopy()); });
    BindCommandUpdate(ui::kIdEditPaste, [this](ui::CommandUI& ui) { ui.Enable(grid_.CanPaste()); });
}

GridWindow::~GridWindow() {
    // The editors hold a reference to this window, so current and retired ones are abandoned
    // before it goes.
    if (editor_) editor_->Abandon();
    for (auto& e : retired_) e->Abandon();
}

// Null also while an ended editor waits to be freed, so callers get an edit that is still running
// or none.
CGridCellEdit* GridWindow::Editor() const {
    return editor_ && !editor_->Ended() ? editor_.get() : nullptr;
}

void GridWindow::SetScrollRange(ui::ScrollBar bar, int maximum, int page) {
    // As a scroll bar whose page covers its whole range: it goes away.
    bool show = maximum >= page && maximum > 0;
    Window::ShowScrollBar(bar, show);
    Window::SetScrollRange(bar, 0, show ? maximum : 0, page);
}

bool GridWindow::SetClipboardText(const std::string& text) {
    return ui::SetClipboardText(text);
}

std::optional<std::string> GridWindow::GetClipboardText() {
    // No text on the clipboard gives nullopt, which CanPaste uses to tell it from an empty text.
    if (!ui::ClipboardHasText()) return std::nullopt;
    return ui::GetClipboardText();
}

void GridWindow::Notify(int code, int row, int col) {
    ui::Notification n;
    n.code = code;
    n.row = row;
    n.column = col;
    SendNotify(n);
}

void GridWindow::PostReleaseNotice() {
    // Posted, so the notice goes out from OnMessage after the present event has been dealt with.
    PostMessage(GetSafeHandle(), kMsgReleaseNotice, 0, 0);
}

void GridWindow::ShowMessage(const std::string& text) {
    ui::MessageBox(GetParent() ? GetParent() : this, text, {}, ui::mb::kOk | ui::mb::kIconWarning);
}

void GridWindow::BeginWaitCursor() {
    ui::BeginWaitCursor();
}

void GridWindow::EndWaitCursor() {
    ui::EndWaitCursor();
}

// Replaces the current editor. The old one is set aside, not destroyed, because the request can
// come from within its own EndEdit, when one edit leads to the next.
bool GridWindow::CreateInPlaceEdit(const EditRequest& request) {
    if (editor_) retired_.push_back(std::move(editor_));
    // Stored before Start, since Start can already end the edit and Editor() must then see the
    // right object.
    editor_ = std::make_unique<CGridCellEdit>(*this, request);
    if (!editor_->Start()) {
        editor_.reset();
        return false;
    }
    return true;
}

// Runs inside the editor's EndEdit, so the editor cannot be destroyed here. The grid may open
// another edit during the call: that moves the pointer to retired_, while the object and this
// reference stay valid.
void GridWindow::EditEnded(CGridCellEdit& editor, const std::string& text, int lastKey,
                           unsigned flags) {
    grid_.OnEndInPlaceEdit(editor.Row(), editor.Col(), text, lastKey, flags);
    PostMessage(GetSafeHandle(), kMsgFreeEditors, 0, 0);
}

void GridWindow::OnPaint(ui::DeviceContext& dc) {
    // Drawn off the screen and copied in one transfer.
    ui::Rect clip = dc.GetClipBox();
    if (clip.IsEmpty()) return;
    // The buffer is just as large as the clip. Moving the origin to the clip's corner lets OnDraw
    // go on using client coordinates.
    ui::OffscreenBuffer buffer(clip.Width(), clip.Height());
    {
        // The inner block releases the memory context before the buffer is copied to the screen.
        auto memory = buffer.CreateDC();
        memory->SetWindowOrg({clip.left, clip.top});
        grid_.OnDraw(*memory);
    }
    dc.DrawBuffer(buffer, {clip.left, clip.top});
}

void GridWindow::OnSize(int, int) {
    grid_.OnSize();
}

void GridWindow::OnTimer(unsigned id) {
    grid_.OnTimer(id);
}

void GridWindow::OnMessage(unsigned msg, std::uintptr_t, std::intptr_t) {
    if (msg == kMsgReleaseNotice) {
        Notify(ui::nc::kClicked, -1, -1);
    } else if (msg == kMsgFreeEditors) {
        // Frees editors that have ended and leaves any other; editor_ may by now hold a new,
        // running edit, which must stay.
        retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                      [](const auto& e) { return e->Ended(); }),
                       retired_.end());
        if (editor_ && editor_->Ended()) editor_.reset();
    }
}

void GridWindow::OnMouseDown(ui::MouseButton button, ui::Point p, unsigned flags) {
    lastMouse_ = p;
    if (button == ui::MouseButton::Left) grid_.OnLButtonDown(p, flags);
}

void GridWindow::OnMouseUp(ui::MouseButton button, ui::Point p, unsigned flags) {
    if (button == ui::MouseButton::Left) grid_.OnLButtonUp(p, flags);
}

void GridWindow::OnMouseMove(ui::Point p, unsigned flags) {
    lastMouse_ = p;
    grid_.OnMouseMove(p, flags);
}

void GridWindow::OnMouseWheel(int delta, ui::Point, unsigned) {
    grid_.OnMouseWheel(delta);
}

bool GridWindow::OnKeyDown(int vkey, unsigned flags) {
    return grid_.OnKeyDown(vkey, flags);
}

void GridWindow::OnChar(const std::string& text, unsigned flags) {
    int ch = CodePointOf(text);
    if (ch) grid_.OnChar(ch, flags);
}

void GridWindow::OnScroll(ui::ScrollBar bar, ui::ScrollCode code, int pos) {
    if (bar == ui::ScrollBar::Horizontal)
        grid_.OnHScroll(code, pos);
    else
        grid_.OnVScroll(code, pos);
}

void GridWindow::OnCaptureChanged() {
    grid_.OnCaptureChanged();
}

void GridWindow::OnSysColorChange() {
    grid_.OnSysColorChange();
}

void GridWindow::OnNotify(ui::Notification& n) {
    // Each change in the edit lets it grow with its text. Other notifications go on to the base
    // class.
    if (n.id == kInPlaceEditId && n.code == ui::nc::kChange) {
        if (CGridCellEdit* e = Editor()) e->FitText();
        return;
    }
    Window::OnNotify(n);
}

// Creates the window and hands it to the grid, which then owns it. If creation fails, the window
// object is destroyed and the grid stays without one. Row heights, column widths and column kinds
// are set to the defaults, so values set before this call are lost.
bool CVersaGridCtrl::CreateGridWindow(const ui::Rect& r, ui::Window& parent, int id) {
    auto window = std::make_unique<GridWindow>(*this);
    if (!window->CreateEx(&parent, r, id)) return false;
    window->ShowWindow(ui::ShowCommand::Show);
    AdoptHost(std::move(window));
    for (int& height : rowHeights_) height = defaultRowHeight_;
    for (int& width : colWidths_) width = defaultColWidth_;
    for (unsigned& kind : colKinds_) kind = defaultColKind_;
    ResetScrollBars();
    return true;
}

// Takes over an existing dialog control as the grid's window. Repeated calls do nothing once the
// grid has a window, so a data exchange may run it again. Unlike CreateGridWindow it does not
// itself reset sizes or column kinds.
bool DDX_GridControl(ui::Window& dialog, int id, CVersaGridCtrl& grid) {
    if (grid.HasWindow()) return true;
    auto window = std::make_unique<GridWindow>(grid);
    if (!dialog.SubclassDlgItem(id, *window)) return false;
    grid.AdoptHost(std::move(window));
    return true;
}

}  // namespace veltrane::admin
