// Internal to platform/ui: what a Window holds of Qt, and the Qt widget that
// forwards painting and input of plain windows to their Window.
#pragma once

#include <QButtonGroup>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/window.h"

class QComboBox;
class QScrollArea;

namespace veltrane::ui {

struct Window::Impl {
    Window* self = nullptr;
    QPointer<QWidget> widget;
    bool ownsWidget = true;
    WindowHandle handle = 0;
    int id = 0;
    Window* parent = nullptr;  // receives this window's notifications
    std::map<unsigned, std::unique_ptr<QTimer>> timers;
    std::vector<std::unique_ptr<Window>> owned;  // controls made from templates
    std::vector<Window*> controls;               // in creation (tab) order
    std::vector<std::unique_ptr<QButtonGroup>> radioGroups;
    std::map<std::pair<int, int>, std::function<void(Notification&)>> notifyMap;
    bool tooltips = false;
    bool hasFont = false;
    FontDescription font;
    bool focused = false;  // for kill-focus once per loss
    QScrollBar* vbar = nullptr;
    QScrollBar* hbar = nullptr;
    // Where child controls go: the window's own widget, or the scrolled
    // content of a form view.
    QPointer<QWidget> controlParent;
    QWidget* ControlParent() const { return controlParent ? controlParent.data() : widget.data(); }
};

namespace internal {

// The Qt widget of plain windows (views, custom controls, placeholders).
class HostWidget : public QWidget {
  public:
    HostWidget(Window* owner, QWidget* parent);
    Window* owner = nullptr;
    void LayoutScrollBars();
    // The client area in widget coordinates: inside the border, without the scroll bars.
    QRect ClientRect() const;
    // A border of this width (pixels) around the client area; sunken: a 3D edge.
    void SetBorder(int width, bool sunken);
    int Border() const { return border_; }

    // What the window painted, in client coordinates; a client DC draws here
    // too, and the parts it drew are shown as they are, without OnPaint.
    QImage surface;
    QRegion drawnOutsidePaint;
    // What the program invalidated and OnPaint has not painted since, in
    // client coordinates: a client DC's drawing never stands for it, as
    // drawing outside WM_PAINT validates nothing.
    QRegion invalid;
    bool painted = false;
    void EnsureSurface();
    // The key last offered to the window before the accelerators: its key
    // press does not reach OnKeyDown a second time.
    int offeredKey = 0;

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool focusNextPrevChild(bool next) override;

  private:
    int border_ = 0;
    bool sunken_ = false;
};

// Binds a Qt widget to its Window: registration, focus and tooltip events.
void AttachWidget(Window& w, QWidget* widget, bool owns);
// Unbinds a window from its widget (the widget lives on or is freed by the
// caller): no event of the widget reaches the window any more.
QWidget* DetachWidget(Window& w);
// The tooltip text last shown for a control (empty when it showed none).
std::string& LastToolTip();
// Asks w's owner for w's tooltip and shows it; false when tooltips are off.
bool ShowControlToolTip(Window& w, QWidget* widget, const QPoint& globalPos);
// The Window a widget belongs to, or null.
Window* WindowOf(const QWidget* widget);

// The tooltips of the icons in the desktop's notification area.
std::vector<std::string> DesktopTrayTips();
// Focus bookkeeping shared by every kind of window.
void FocusChanged(Window& w, bool in, Qt::FocusReason reason);
// The control that has the focus for the program: the one the menu bar or a
// menu borrowed the keyboard from while they hold it, else Qt's focus widget.
QWidget* FocusWidget();
// Whether the menu bar or a menu holds the keyboard on widget's behalf.
bool HoldsLentFocus(const QWidget* widget);
// A key with Alt (not AltGr, which types): a menu's or a label's access key
// or an accelerator, offered to those before the focus control.
inline bool IsSystemKey(Qt::KeyboardModifiers mods) {
    return (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier);
}
// Windows virtual-key code and modifier flags of a Qt key event.
int VirtualKeyOf(int qtKey);
unsigned ModifierFlags(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);
// Makes the controls of a template inside parent's widget.
bool BuildControls(Window& parent, const DialogTemplate& tmpl, QWidget* container);
// Places the controls of a template without positions again (after the
// program filled its drop-down lists); page bounds the form when not empty.
void ArrangeAutomatic(Window& parent, const DialogTemplate& tmpl, QSize page = {});
// Pixel size of a template with positions (its size in dialog units).
QSize TemplatePixelSize(const DialogTemplate& tmpl);
// The width a top-level window needs for the window manager to show its
// caption whole beside the title bar's icon and buttons.
int CaptionWidth(const QString& caption);
// The width a drop-down needs to show its longest item whole, and never
// less than kMinDropDownChars average characters.
int DropDownWidth(const QComboBox& combo);
// A modal window's title bar: a close button, no minimise or maximise.
void MakeModalFrame(QWidget* window);
// The scroll area a window shows a form in that it has no room for: no frame
// of its own, and Tab never stops on it.
QScrollArea* MakeFormScroll(QWidget* parent);
// The form opens at its top with the focus in sight, and a control the
// keyboard reaches comes into view; order is the form's tab order, empty
// where its controls are made later.
void FollowFocus(QScrollArea* scroll, QWidget* window, std::vector<QPointer<QWidget>> order);
// A top-level window opens within the screen's work area, over the middle
// of its owner (or of the area), unless the program placed it.
void PlaceInWorkArea(QWidget* window);

}  // namespace internal
}  // namespace veltrane::ui
