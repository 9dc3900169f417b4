// The Window base: Qt widget binding, plain windows with their painting and
// input, focus and kill-focus bookkeeping, notifications, timers, posting.
#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "platform/ui/application.h"
#include "platform/ui/internal/focus.h"
#include "platform/ui/internal/picture_impl.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {
namespace {

// Binds Window objects to Qt widgets and turns Qt events into the virtual handlers of a
// Windows-like window. Windows made by CreateEx get a HostWidget, which calls its owner directly
// and paints through a kept surface; other widgets are watched by one shared event filter that
// finds the Window in a widget property. Controls report to their parent through SendNotify and
// OnNotify, unless a FillGuard is alive. Focus passes through FocusChanged, which treats a move to
// a menu or popup as a loan, not a loss. A widget must be attached before most calls have an
// effect.
int g_fillDepth = 0;
// Counts up instead of reusing freed numbers, so a message posted to a destroyed window finds no
// entry rather than a newer window.
std::atomic<WindowHandle> g_nextHandle{1};
// Built on first use, so a window constructed during static initialisation can already register.
std::unordered_map<WindowHandle, Window*>& Registry() {
    static std::unordered_map<WindowHandle, Window*> map;
    return map;
}
const char* kOwnerProperty = "veltraneWindow";

// Whether a key with Alt opens a menu of the menu bar of widget's window or
// is one of that window's accelerators.
bool TakenByMenuOrAccelerator(const QWidget* widget, const QKeyEvent& key) {
    // Holds the key with its modifiers, the form in which Qt gives mnemonics and shortcuts: Alt+F
    // equals the mnemonic of "&File".
    const QKeySequence pressed(key.keyCombination());
    const QWidget* top = widget->window();
    for (const QMenuBar* bar : top->findChildren<QMenuBar*>()) {
        if (!bar->isVisible()) continue;
        for (const QAction* action : bar->actions()) {
            if (action->isVisible() && action->isEnabled() &&
                QKeySequence::mnemonic(action->text()) == pressed)
                return true;
        }
    }
    for (const QAction* action : top->findChildren<QAction*>()) {
        // The search covers actions at any depth below the top-level window. A disabled action
        // does not claim its key, so the control may have it.
        if (action->isEnabled() && action->shortcuts().contains(pressed)) return true;
    }
    return false;
}

// Catches focus and tooltip events of controls (widgets we did not subclass).
class ControlFilter : public QObject {
  public:
    bool eventFilter(QObject* obj, QEvent* e) override {
        auto* widget = qobject_cast<QWidget*>(obj);
        Window* w = internal::WindowOf(widget);
        // DetachWidget clears the property but leaves the filter installed; a widget without a
        // Window then gets its events unfiltered.
        if (!w) return false;
        switch (e->type()) {
            case QEvent::FocusIn:
                internal::FocusChanged(*w, true, static_cast<QFocusEvent*>(e)->reason());
                break;
            case QEvent::FocusOut:
                internal::FocusChanged(*w, false, static_cast<QFocusEvent*>(e)->reason());
                break;
            case QEvent::ShortcutOverride:
                // A control that wants every key (the grid's in-place editor)
                // has it before the frame's accelerators and the dialog's
                // mnemonics; its PreTranslateKey sees the key press. A key
                // with Alt goes to the menu bar when it opens one of its
                // menus, or to the frame's accelerator it names; never to
                // the access key of a button or label around the control
                // (Alt+A would press "&Add" while a cell is typed into).
                if ((w->OnGetDlgCode() & dlgc::kWantAllKeys) &&
                    !(internal::IsSystemKey(static_cast<QKeyEvent*>(e)->modifiers()) &&
                      TakenByMenuOrAccelerator(widget, *static_cast<QKeyEvent*>(e)))) {
                    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary
                    // KeyPress, which reaches PreTranslateKey below, instead of firing a shortcut.
                    e->accept();
                    return true;
                }
                break;
            case QEvent::KeyPress: {
                auto* k = static_cast<QKeyEvent*>(e);
                // True swallows the key press; false lets the control handle it as usual. Keys
                // without a virtual code arrive as 0, with their text.
                return w->PreTranslateKey(internal::VirtualKeyOf(k->key()),
                                          internal::FromQ(k->text()),
                                          internal::ModifierFlags(k->modifiers()));
            }
            case QEvent::ToolTip:
                return internal::ShowControlToolTip(*w, widget,
                                                    static_cast<QHelpEvent*>(e)->globalPos());
            default:
                break;
        }
        return false;
    }
};

// One filter serves every control, since it keeps no state and looks the Window up per event. It
// is never deleted.
ControlFilter* Filter() {
    static ControlFilter* filter = new ControlFilter;
    return filter;
}

// Qt's "Add" steps move towards the maximum, which is down or right on the screen.
ScrollCode CodeOfAction(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            return ScrollCode::LineDown;
        case QAbstractSlider::SliderSingleStepSub:
            return ScrollCode::LineUp;
        case QAbstractSlider::SliderPageStepAdd:
            return ScrollCode::PageDown;
        case QAbstractSlider::SliderPageStepSub:
            return ScrollCode::PageUp;
        case QAbstractSlider::SliderToMinimum:
            return ScrollCode::Top;
        case QAbstractSlider::SliderToMaximum:
            return ScrollCode::Bottom;
        case QAbstractSlider::SliderMove:
            return ScrollCode::ThumbTrack;
        default:
            return ScrollCode::EndScroll;
    }
}

MouseButton ButtonOf(Qt::MouseButton b) {
    if (b == Qt::RightButton) return MouseButton::Right;
    if (b == Qt::MiddleButton) return MouseButton::Middle;
    return MouseButton::Left;
}

Point PointOf(const QPointF& p) {
    // The cast drops the fraction towards zero: 12.9 becomes 12 and -0.5 becomes 0.
    return {static_cast<int>(p.x()), static_cast<int>(p.y())};
}

}  // namespace

// ---- FillGuard ----

FillGuard::FillGuard() {
    // A count rather than a flag, so guards nest: SetWindowText called inside a caller's guard
    // goes from 1 to 2 and back to 1, and notifications stay off until the outer guard ends.
    ++g_fillDepth;
}
FillGuard::~FillGuard() {
    --g_fillDepth;
}
bool FillGuard::Active() {
    return g_fillDepth > 0;
}

// ---- internal helpers ----

namespace internal {

void AttachWidget(Window& w, QWidget* widget, bool owns) {
    auto& impl = w.impl();
    impl.widget = widget;
    impl.ownsWidget = owns;
    // The way back from the widget to its Window, read by WindowOf. Attaching the widget to
    // another Window overwrites it.
    widget->setProperty(kOwnerProperty, QVariant::fromValue(static_cast<void*>(&w)));
    // A HostWidget overrides its event handlers and calls its owner itself; filtering it as well
    // would report focus and keys twice.
    if (!dynamic_cast<HostWidget*>(widget)) widget->installEventFilter(Filter());
}

// Cuts the links in both directions and hands the widget back; deleting it is left to the caller.
// The owner and the property are cleared only while they still name w, because SubclassDlgItem may
// have given the widget to another window.
QWidget* DetachWidget(Window& w) {
    QWidget* widget = w.impl().widget;
    if (!widget) return nullptr;
    if (auto* host = dynamic_cast<HostWidget*>(widget); host && host->owner == &w)
        host->owner = nullptr;
    if (WindowOf(widget) == &w) widget->setProperty(kOwnerProperty, QVariant());
    w.impl().widget = nullptr;
    return widget;
}

std::string& LastToolTip() {
    static std::string text;
    return text;
}

// Asks the parent for the text with a kNeedText notification. False leaves the event to Qt's own
// tooltip handling; true means it was dealt with, even when no text came back.
bool ShowControlToolTip(Window& w, QWidget* widget, const QPoint& globalPos) {
    Window* parent = w.GetParent();
    // Cleared before the early return, so the text of an earlier tooltip is not taken for this
    // one's.
    LastToolTip().clear();
    if (!parent || !parent->ToolTipsEnabled()) return false;
    std::string text;
    Notification n;
    n.code = nc::kNeedText;
    // SendNotify passes a copy of n on, so the handler's text comes back through this pointer.
    n.text = &text;
    const QPoint local = widget->mapFromGlobal(globalPos);
    n.at = {local.x(), local.y()};
    w.SendNotify(n);
    LastToolTip() = text;
    if (text.empty())
        QToolTip::hideText();
    else
        QToolTip::showText(globalPos, ToQ(text), widget);
    return true;
}

Window* WindowOf(const QWidget* widget) {
    if (!widget) return nullptr;
    QVariant v = widget->property(kOwnerProperty);
    if (!v.isValid()) return nullptr;
    return static_cast<Window*>(v.value<void*>());
}

namespace {

// The control a menu or a drop-down borrowed the keyboard from. A menu of
// the window system takes no focus: the control keeps it for the program
// (a command chosen from the menu finds it there) until the keyboard goes
// to another control, when it hears of its loss.
QPointer<QWidget>& LentFrom() {
    // A QPointer turns null when the control is deleted during the loan, which ends the loan
    // without touching it.
    static QPointer<QWidget> widget;
    return widget;
}

// What may hold the keyboard while it is lent: the menu bar, a popup.
bool Borrower(const QWidget* widget) {
    // Looking at the widget's window also covers widgets inside a popup, such as the list of a
    // drop-down.
    return widget &&
           (qobject_cast<const QMenuBar*>(widget) || widget->window()->windowType() == Qt::Popup);
}

void KillFocus(Window& w) {
    auto& impl = w.impl();
    if (!impl.focused) return;
    // Cleared ahead of the calls below, so a handler that moves the focus again cannot have the
    // loss reported twice.
    impl.focused = false;
    w.OnKillFocus();
    Notification n;
    n.code = nc::kKillFocus;
    w.SendNotify(n);
}

// The keyboard went elsewhere than back to the control it was lent from
// (now: where it went, null when no widget of the program has it).
void EndLoan(const QWidget* now) {
    QPointer<QWidget>& lent = LentFrom();
    // Back at the lender, or the lender is gone: the loan is closed and no loss is reported.
    if (!lent || lent == now) {
        lent = nullptr;
        return;
    }
    Window* w = WindowOf(lent);
    // Reset before the handlers run, so FocusWidget no longer names the old control while they do.
    lent = nullptr;
    if (w) KillFocus(*w);
}

void WatchLoans() {
    static bool watching = false;
    // Without an application there is nothing to connect to, and watching stays false so that a
    // later loan can try again.
    if (watching || !qApp) return;
    watching = true;
    QObject::connect(qApp, &QApplication::focusChanged, [](QWidget*, QWidget* now) {
        if (LentFrom() && !Borrower(now)) EndLoan(now);
    });
}

}  // namespace

QWidget* FocusWidget() {
    // During a loan the lender is reported, so a command chosen from a menu acts on the control
    // the user was in.
    return LentFrom() ? LentFrom().data() : QApplication::focusWidget();
}

bool HoldsLentFocus(const QWidget* widget) {
    return widget && LentFrom() == widget;
}

// Reports real gains and losses once each. Opening a menu from an edit sends a focus-out with a
// popup or menu-bar reason: the edit is noted as lender and stays focused. When the menu closes,
// the focus-in finds the lender itself, ends the loan and returns early, so the edit hears nothing
// of either step.
void FocusChanged(Window& w, bool in, Qt::FocusReason reason) {
    auto& impl = w.impl();
    if (in) {
        // Back from a menu, or on to another control: the loan ends first,
        // so that a control hears of its loss before the next of its gain.
        if (LentFrom()) EndLoan(impl.widget);
        // The flag is still set after a loan, and the window has already been told of this focus.
        if (impl.focused) return;
        impl.focused = true;
        w.OnSetFocus();
        Notification n;
        n.code = nc::kSetFocus;
        w.SendNotify(n);
        return;
    }
    // A popup (a menu, a drop-down list) or the menu bar borrows the focus,
    // for itself or for a widget inside it: the control has not lost it yet.
    if (reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason ||
        QApplication::activePopupWidget()) {
        // A window lends only a focus it was told it had; otherwise the loan would end in a loss
        // with no gain before it.
        if (impl.focused && impl.widget) {
            LentFrom() = impl.widget;
            WatchLoans();
        }
        return;
    }
    // A real loss during a loan closes the loan first, or FocusWidget would go on naming this
    // control.
    if (HoldsLentFocus(impl.widget)) LentFrom() = nullptr;
    KillFocus(w);
}

// Letters, digits and function keys run in sequence in both numberings, so an offset maps them:
// Key_C gives 'A' + 2, which is 0x43, and Key_F5 gives 0x70 + 4, which is 0x74. The rest go
// through the table, and 0 means the key has no code here.
int VirtualKeyOf(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return vk::kF1 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace:
            return vk::kBack;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as a key of its own; handlers see kTab and tell the direction by
        // the Shift flag.
        case Qt::Key_Backtab:
            return vk::kTab;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return vk::kReturn;
        case Qt::Key_Shift:
            return vk::kShift;
        case Qt::Key_Control:
            return vk::kControl;
        case Qt::Key_Alt:
            return vk::kMenu;
        case Qt::Key_Escape:
            return vk::kEscape;
        case Qt::Key_Space:
            return vk::kSpace;
        case Qt::Key_PageUp:
            return vk::kPrior;
        case Qt::Key_PageDown:
            return vk::kNext;
        case Qt::Key_End:
            return vk::kEnd;
        case Qt::Key_Home:
            return vk::kHome;
        case Qt::Key_Left:
            return vk::kLeft;
        case Qt::Key_Up:
            return vk::kUp;
        case Qt::Key_Right:
            return vk::kRight;
        case Qt::Key_Down:
            return vk::kDown;
        case Qt::Key_Insert:
            return vk::kInsert;
        case Qt::Key_Delete:
            return vk::kDelete;
        default:
            return 0;
    }
}

// Packs keys and buttons into one mask: Shift with the left button held gives 0x04 | 0x01 = 0x05.
unsigned ModifierFlags(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
    unsigned f = 0;
    if (mods & Qt::ShiftModifier) f |= mk::kShift;
    if (mods & Qt::ControlModifier) f |= mk::kControl;
    if (mods & Qt::AltModifier) f |= mk::kAlt;
    if (buttons & Qt::LeftButton) f |= mk::kLeftButton;
    if (buttons & Qt::RightButton) f |= mk::kRightButton;
    return f;
}

// ---- HostWidget ----

HostWidget::HostWidget(Window* o, QWidget* parent) : QWidget(parent), owner(o) {
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking Qt would send mouse moves only while a button is held.
    setMouseTracking(true);
}

// The area inside the border and the shown scroll bars, in widget coordinates. A 200 by 100 widget
// with a border of 2 and a vertical bar 16 wide has a client of 180 by 96 at (2, 2). isVisibleTo
// counts a bar that will show with the host, even before the host itself is on screen. Sizes stop
// at 0 when the widget is too small.
QRect HostWidget::ClientRect() const {
    int w = width() - 2 * border_ -
            (owner && owner->impl().vbar && owner->impl().vbar->isVisibleTo(this)
                 ? owner->impl().vbar->sizeHint().width()
                 : 0);
    int h = height() - 2 * border_ -
            (owner && owner->impl().hbar && owner->impl().hbar->isVisibleTo(this)
                 ? owner->impl().hbar->sizeHint().height()
                 : 0);
    return QRect(border_, border_, std::max(0, w), std::max(0, h));
}

void HostWidget::SetBorder(int width, bool sunken) {
    border_ = width;
    sunken_ = sunken;
    LayoutScrollBars();
    update();
}

void HostWidget::EnsureSurface() {
    // Kept at 1 by 1 or more, because an empty QImage cannot be painted on.
    QSize size = ClientRect().size().expandedTo(QSize(1, 1));
    if (surface.size() == size) return;
    surface = QImage(size, QImage::Format_RGB32);
    surface.fill(palette().color(backgroundRole()));
    // The new surface holds just the background, so the next paint must not skip areas drawn on
    // the old one.
    painted = false;
    drawnOutsidePaint = QRegion();
}

void HostWidget::LayoutScrollBars() {
    if (!owner) return;
    QRect client = ClientRect();
    auto* v = owner->impl().vbar;
    auto* h = owner->impl().hbar;
    // QRect::right() is the last column inside, hence the + 1. The bar fills what ClientRect left
    // over: with 200 wide, border 2 and client 180 it starts at 182 and is 200 - 4 - 180 = 16
    // wide.
    if (v && v->isVisibleTo(this))
        v->setGeometry(client.right() + 1, border_, width() - 2 * border_ - client.width(),
                       client.height());
    if (h && h->isVisibleTo(this))
        h->setGeometry(border_, client.bottom() + 1, client.width(),
                       height() - 2 * border_ - client.height());
}

bool HostWidget::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && owner &&
        (owner->OnGetDlgCode() & dlgc::kWantAllKeys)) {
        // The focus window sees the key before the frame's accelerators.
        auto* k = static_cast<QKeyEvent*>(e);
        int vkey = VirtualKeyOf(k->key());
        // Unmapped keys and bare modifiers are not offered early; they take the ordinary path
        // below.
        if (vkey && vkey != vk::kShift && vkey != vk::kControl && vkey != vk::kMenu) {
            // Accepted: the key press follows instead of the accelerator.
            bool taken = owner->OnKeyDown(vkey, ModifierFlags(k->modifiers()));
            e->setAccepted(taken);
            // OnKeyDown has already run for this key; keyPressEvent sees the mark, skips the
            // second call and still sends the typed character.
            offeredKey = taken ? vkey : 0;
            return true;
        }
    }
    if (e->type() == QEvent::WindowDeactivate && QWidget::mouseGrabber() == this)
        CancelCapture();  // deactivation takes the capture away
    if (e->type() == QEvent::ApplicationPaletteChange && owner) {
        owner->OnSysColorChange();
        surface = QImage();  // painted again in the new colours
        update();
    }
    if (e->type() == QEvent::KeyPress && owner &&
        (owner->OnGetDlgCode() & (dlgc::kWantTab | dlgc::kWantAllKeys))) {
        auto* k = static_cast<QKeyEvent*>(e);
        // QWidget::event would use Tab to move the focus before keyPressEvent saw it, so the key
        // is handed over directly.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    if (e->type() == QEvent::ToolTip && owner &&
        ShowControlToolTip(*owner, this, static_cast<QHelpEvent*>(e)->globalPos())) {
        return true;
    }
    return QWidget::event(e);
}

// Draws the border, lets the owner repaint the parts of the surface that need it, then copies the
// surface to the screen. OnPaint therefore draws on the surface and not on the widget.
void HostWidget::paintEvent(QPaintEvent* e) {
    QPainter screen(this);
    if (border_ > 0) {
        QPalette p = palette();
        QRect r = rect();
        QColor outer = sunken_ ? p.color(QPalette::Dark) : p.color(QPalette::Shadow);
        QColor inner = sunken_ ? p.color(QPalette::Light) : outer;
        for (int i = 0; i < border_; ++i) {
            QRect edge = r.adjusted(i, i, -i, -i);
            screen.setPen(i == 0 ? outer : p.color(QPalette::Shadow));
            screen.drawLine(edge.topLeft(), edge.topRight());
            screen.drawLine(edge.topLeft(), edge.bottomLeft());
            screen.setPen(i == 0 ? inner : p.color(QPalette::Midlight));
            screen.drawLine(edge.bottomLeft(), edge.bottomRight());
            screen.drawLine(edge.topRight(), edge.bottomRight());
        }
    }
    if (!owner) return;
    QRect client = ClientRect();
    EnsureSurface();
    // The event's region is in widget coordinates; the surface starts at the client's top left,
    // inside the border.
    QRegion dirty = e->region().translated(-client.topLeft()) & QRect(QPoint(0, 0), client.size());
    // What the program drew between paints is already on the surface and is just shown, not
    // painted over. A fresh surface has nothing worth keeping, so the whole dirty part is painted.
    QRegion own = painted ? dirty - drawnOutsidePaint : dirty;
    // The exemption holds for one paint; the next one repaints these areas when they are dirty.
    drawnOutsidePaint = QRegion();
    if (!own.isEmpty()) {
        // OnPaint gets a single rectangle, so two separate dirty corners are painted as the one
        // box around both.
        QRect box = own.boundingRect();
        QtPaintContext dc(&surface);
        // The background is erased ahead of the paint, as it is for WM_PAINT.
        dc.painter().fillRect(box, palette().color(backgroundRole()));
        // The clip box is the part to repaint, as in WM_PAINT.
        dc.IntersectClipRect(FromQRect(box));
        owner->OnPaint(dc);
        painted = true;
        invalid -= box;
    }
    // Copied even when OnPaint was not needed, since the screen still lacks what was drawn outside
    // a paint.
    QRect shown = dirty.boundingRect();
    screen.drawImage(shown.topLeft() + client.topLeft(), surface, shown);
}

void HostWidget::resizeEvent(QResizeEvent*) {
    // Bars first, then the surface, then OnSize, so a handler that draws at once finds a surface
    // of the size it is told.
    LayoutScrollBars();
    EnsureSurface();
    if (owner) {
        QRect c = ClientRect();
        owner->OnSize(c.width(), c.height());
    }
}

void HostWidget::mousePressEvent(QMouseEvent* e) {
    if (!owner) return;
    // The focus moves before the press is reported, so the focus handlers run ahead of
    // OnMouseDown.
    if (focusPolicy() != Qt::NoFocus && !hasFocus()) setFocus(Qt::MouseFocusReason);
    // Subtracting the border gives client coordinates; a press on the border itself has a negative
    // or too large position.
    owner->OnMouseDown(ButtonOf(e->button()), PointOf(e->position() - QPointF(border_, border_)),
                       ModifierFlags(e->modifiers(), e->buttons()));
}

void HostWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (owner)
        owner->OnMouseUp(ButtonOf(e->button()), PointOf(e->position() - QPointF(border_, border_)),
                         ModifierFlags(e->modifiers(), e->buttons()));
}

void HostWidget::mouseMoveEvent(QMouseEvent* e) {
    if (owner)
        owner->OnMouseMove(PointOf(e->position() - QPointF(border_, border_)),
                           ModifierFlags(e->modifiers(), e->buttons()));
}

// QWidget passes a double click on as a press by default; with this override the second press
// arrives as OnMouseDoubleClick and not as another OnMouseDown.
void HostWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (owner)
        owner->OnMouseDoubleClick(ButtonOf(e->button()),
                                  PointOf(e->position() - QPointF(border_, border_)),
                                  ModifierFlags(e->modifiers(), e->buttons()));
}

void HostWidget::wheelEvent(QWheelEvent* e) {
    // Qt gives the turn in eighths of a degree, so a usual wheel notch of 15 degrees is 120,
    // positive away from the user.
    if (owner)
        owner->OnMouseWheel(e->angleDelta().y(), PointOf(e->position() - QPointF(border_, border_)),
                            ModifierFlags(e->modifiers(), e->buttons()));
}

namespace {
// Whether the window around w has a default button the program chose (Qt
// picks one of its own in every dialog) for Enter to press.
bool HasDefaultButton(const QWidget* w) {
    const QWidget* top = w->window();
    for (const QPushButton* b : top->findChildren<QPushButton*>())
        if (b->property("veltraneDefault").toBool() && b->isEnabled() && b->isVisibleTo(top))
            return true;
    return false;
}
}  // namespace

// Decides between the dialog, OnKeyDown and OnChar. Keys the window does not claim go to QWidget,
// from where they can reach the dialog around it. For the others OnKeyDown runs first and the
// typed text follows, if the window wants characters.
void HostWidget::keyPressEvent(QKeyEvent* e) {
    if (!owner) return;
    // Kept to notice a change: when OnKeyDown destroys the window, owner no longer equals o and
    // OnChar is not called.
    Window* o = owner;
    unsigned code = o->OnGetDlgCode();
    int vkey = VirtualKeyOf(e->key());
    bool offered = offeredKey != 0 && offeredKey == vkey;
    // The mark counts for one key press, whether it matched or not.
    offeredKey = 0;
    // Escape belongs to the dialog around the window, and so does Enter when
    // the dialog has a default button to press (a page of a sheet has none:
    // there Enter is the window's); arrows too unless the window asks for them.
    bool isArrow = vkey >= vk::kLeft && vkey <= vk::kDown;
    bool isEnter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if ((!(code & dlgc::kWantAllKeys) &&
         (e->key() == Qt::Key_Escape || (isEnter && HasDefaultButton(this)))) ||
        (isArrow && !(code & (dlgc::kWantArrows | dlgc::kWantAllKeys)))) {
        QWidget::keyPressEvent(e);
        return;
    }
    unsigned flags = ModifierFlags(e->modifiers());
    // A key already taken in the ShortcutOverride step counts as handled, and the || skips the
    // second OnKeyDown.
    bool handled = offered || o->OnKeyDown(vkey, flags);
    // As with WM_KEYDOWN followed by WM_CHAR: the typed character follows.
    // The Delete key types none (X gives it the character 0x7F).
    if (!e->text().isEmpty() && e->key() != Qt::Key_Delete && owner == o &&
        (code & (dlgc::kWantChars | dlgc::kWantAllKeys))) {
        o->OnChar(FromQ(e->text()), flags);
        handled = true;
    }
    // The default handler ignores the event, which sends it on to the parent widget.
    if (!handled) QWidget::keyPressEvent(e);
}

void HostWidget::focusInEvent(QFocusEvent* e) {
    if (owner) FocusChanged(*owner, true, e->reason());
    QWidget::focusInEvent(e);
}

void HostWidget::focusOutEvent(QFocusEvent* e) {
    if (owner) FocusChanged(*owner, false, e->reason());
    QWidget::focusOutEvent(e);
}

void HostWidget::closeEvent(QCloseEvent* e) {
    // OnClose returning false vetoes the close, and ignoring the event keeps the widget open.
    if (owner && !owner->OnClose()) {
        e->ignore();
        return;
    }
    e->accept();
}

bool HostWidget::focusNextPrevChild(bool next) {
    // False tells Qt that the focus did not move, so Tab stays with a window that wants it.
    if (owner && (owner->OnGetDlgCode() & (dlgc::kWantTab | dlgc::kWantAllKeys))) return false;
    return QWidget::focusNextPrevChild(next);
}

}  // namespace internal

// ---- Window ----

Window::Window() : impl_(std::make_unique<Impl>()) {
    impl_->self = this;
    impl_->handle = g_nextHandle++;
    Registry()[impl_->handle] = this;
}

Window::~Window() {
    // Unregistered first, so a message posted earlier no longer finds a window that is being torn
    // down.
    Registry().erase(impl_->handle);
    impl_->timers.clear();
    // Detached before anything is deleted, so events sent while the widget goes do not reach this
    // object.
    QWidget* w = internal::DetachWidget(*this);
    // Controls go before the widget that holds theirs.
    impl_->owned.clear();
    impl_->radioGroups.clear();
    // A widget taken over by SubclassDlgItem is not owned and stays.
    if (w && impl_->ownsWidget) delete w;
}

// Makes the HostWidget and places it. A child is shown at once, since Qt does not show children
// added to a visible parent by itself; a window without a parent stays hidden until ShowWindow.
bool Window::CreateEx(Window* parent, const Rect& r, int id, const std::string& caption) {
    QWidget* parentWidget = parent ? parent->impl().ControlParent() : nullptr;
    auto* host = new internal::HostWidget(this, parentWidget);
    internal::AttachWidget(*this, host, true);
    impl_->id = id;
    impl_->parent = parent;
    if (!parent) {
        host->setWindowTitle(internal::ToQ(caption));
        host->setWindowIcon(QIcon(internal::AppIconPixmap(32)));
    }
    host->setGeometry(internal::ToQRect(r));
    if (parent) host->show();
    return true;
}

void Window::DestroyWindow() {
    QWidget* w = impl_->widget;
    if (!w) return;
    // Runs while the widget is still attached, so the handler can read its texts and geometry. A
    // second DestroyWindow returns above and does not call it again.
    OnDestroy();
    impl_->timers.clear();
    internal::DetachWidget(*this);
    if (impl_->ownsWidget) {
        w->hide();
        // Deletion waits for the event loop, because this may run inside one of the widget's own
        // event handlers. The Window object itself lives on, with Exists() false.
        w->deleteLater();
    }
}

void Window::Close() {
    // For a HostWidget this goes through closeEvent, so OnClose may refuse.
    if (impl_->widget) impl_->widget->close();
}

bool Window::Exists() const {
    return impl_->widget != nullptr;
}
WindowHandle Window::GetSafeHandle() const {
    return impl_->handle;
}

Window* Window::FromHandle(WindowHandle handle) {
    auto it = Registry().find(handle);
    return it == Registry().end() ? nullptr : it->second;
}

int Window::GetDlgCtrlID() const {
    return impl_->id;
}
Window* Window::GetParent() const {
    return impl_->parent;
}

void Window::SetWindowText(const std::string& text) {
    QWidget* w = impl_->widget;
    if (!w) return;
    // Text set by the program is no edit by the user: the guard stops notifications to the parent,
    // and the blocker below stops the widget's own signals.
    FillGuard fill;
    QSignalBlocker block(w);
    QString q = internal::ToQ(text);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        bool literal = label->property("veltraneNoPrefix").toBool();
        // QLabel treats "&" as a mnemonic mark only when it has a buddy. Without one the mark
        // would show, so it is stripped, unless the label is meant to show it literally.
        label->setText(label->buddy() || literal ? q : internal::StripMnemonic(text));
        label->setProperty("veltraneText", q);
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        line->setText(q);
        // The edit may show something other than what it was given, for example cut to its maximum
        // length, so both texts are kept for GetWindowText.
        internal::RememberText(line, text, line->text());
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        // Multi-line edits hold lines ended by CR LF, as on Windows.
        plain->setPlainText(QString(q).replace("\r\n", "\n"));
        internal::RememberText(plain, text, plain->toPlainText());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(q);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(q);
    } else if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
        sub->setWindowTitle(q);
    } else if (w->isWindow()) {
        w->setWindowTitle(q);
    } else {
        w->setWindowTitle(q);
        w->setAccessibleName(q);
    }
}

std::string Window::GetWindowText() const {
    QWidget* w = impl_->widget;
    if (!w) return {};
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // The text as given, "&" marks included, as GetWindowText returns it.
        QVariant raw = label->property("veltraneText");
        return internal::FromQ(raw.isValid() ? raw.toString() : label->text());
    }
    if (auto* line = qobject_cast<QLineEdit*>(w)) return internal::TextBack(line, line->text());
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        QString now = plain->toPlainText();
        std::string back = internal::TextBack(plain, now);
        // Unchanged text comes back exactly as given, line ends included.
        if (now == plain->property("veltraneShown").toString()) return back;
        // Edited text gets Windows line ends again: "a" and "b" on two lines come back as
        // "a\r\nb".
        return internal::TextBack(plain, now.replace("\n", "\r\n"));
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return internal::FromQ(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(w)) return internal::FromQ(group->title());
    if (auto* combo = qobject_cast<QComboBox*>(w)) return internal::FromQ(combo->currentText());
    return internal::FromQ(w->windowTitle());
}

void Window::ShowWindow(ShowCommand cmd) {
    QWidget* w = impl_->widget;
    if (!w) return;
    // Focus changes made by showing or hiding still reach OnSetFocus and OnKillFocus, but their
    // notifications to the parent are dropped.
    FillGuard fill;
    switch (cmd) {
        case ShowCommand::Hide:
            w->hide();
            break;
        case ShowCommand::Show:
            w->show();
            break;
        case ShowCommand::ShowNormal:
        case ShowCommand::Restore:
            w->showNormal();
            break;
        case ShowCommand::Minimize:
            w->showMinimized();
            break;
        case ShowCommand::Maximize:
            w->showMaximized();
            break;
    }
}

bool Window::IsWindowVisible() const {
    return impl_->widget && impl_->widget->isVisible();
}
bool Window::IsIconic() const {
    return impl_->widget && impl_->widget->isMinimized();
}

void Window::EnableWindow(bool enable) {
    if (!impl_->widget) return;
    // Disabling the focused widget makes Qt move the focus on; the guard keeps that from being
    // notified to the parent.
    FillGuard fill;
    impl_->widget->setEnabled(enable);
}

bool Window::IsWindowEnabled() const {
    return impl_->widget && impl_->widget->isEnabled();
}

void Window::MoveWindow(const Rect& r) {
    if (!impl_->widget) return;
    impl_->widget->setGeometry(internal::ToQRect(r));
}

Rect Window::GetWindowRect() const {
    if (!impl_->widget) return {};
    // Relative to the parent widget, or to the screen for a top-level window, and without the
    // window frame.
    return internal::FromQRect(impl_->widget->geometry());
}

Rect Window::GetClientRect() const {
    QWidget* w = impl_->widget;
    if (!w) return {};
    if (auto* host = dynamic_cast<internal::HostWidget*>(w)) {
        QRect c = host->ClientRect();
        return {0, 0, c.width(), c.height()};
    }
    return {0, 0, w->width(), w->height()};
}

Rect Window::MapRectTo(const Window& other, const Rect& r) const {
    QWidget* from = impl_->widget;
    QWidget* to = other.impl().widget;
    // With no widget on either side there is nothing to map through, and r comes back as it was.
    if (!from || !to) return r;
    // Client coordinates start inside a window's border.
    auto origin = [](QWidget* w) {
        auto* host = dynamic_cast<internal::HostWidget*>(w);
        return host ? QPoint(host->Border(), host->Border()) : QPoint();
    };
    // Goes from client to widget to screen and back. With this widget at screen (100, 100) and
    // border 2, the other at (50, 50) and border 1, the point (10, 10) becomes (112, 112) on the
    // screen, (62, 62) in the other widget and (61, 61) in its client. The size does not change.
    QPoint topLeft =
        to->mapFromGlobal(from->mapToGlobal(QPoint(r.left, r.top) + origin(from))) - origin(to);
    return {topLeft.x(), topLeft.y(), topLeft.x() + r.Width(), topLeft.y() + r.Height()};
}

void Window::BringWindowToTop() {
    if (!impl_->widget) return;
    impl_->widget->raise();
    if (impl_->widget->isWindow()) impl_->widget->activateWindow();
}

void Window::Invalidate() {
    if (auto* host = dynamic_cast<internal::HostWidget*>(impl_->widget.data())) {
        // Also drops the areas drawn outside a paint, so OnPaint covers the whole client again.
        host->drawnOutsidePaint = QRegion();
        host->invalid = QRect(QPoint(0, 0), host->ClientRect().size());
    }
    if (impl_->widget) impl_->widget->update();
}

void Window::InvalidateRect(const Rect& r) {
    QRect q = internal::ToQRect(r);
    if (auto* host = dynamic_cast<internal::HostWidget*>(impl_->widget.data())) {
        // Without this the next paint would keep what was drawn here and not call OnPaint for it.
        host->drawnOutsidePaint -= q;
        host->invalid += q;
        // The host's regions are in client coordinates while update() wants widget ones, so the
        // shift comes after both are changed.
        q.translate(host->Border(), host->Border());
    }
    if (impl_->widget) impl_->widget->update(q);
}

void Window::UpdateWindow() {
    // repaint() paints before it returns, where update() waits for the event loop.
    if (impl_->widget) impl_->widget->repaint();
}

void Window::SetFocus() {
    QWidget* w = impl_->widget;
    if (!w) return;
    // In an inactive window setFocus takes effect only once the window is activated.
    if (w->window() && !w->window()->isActiveWindow()) w->window()->activateWindow();
    // With this reason FocusChanged takes the move as a real loss for the old control, unless a
    // popup is open.
    w->setFocus(Qt::OtherFocusReason);
}

bool Window::HasFocus() const {
    // A control whose focus is on loan to a menu still counts as focused.
    return impl_->widget && (impl_->widget->hasFocus() || internal::HoldsLentFocus(impl_->widget));
}

void Window::SetCapture() {
    if (!impl_->widget) return;
    // Another window's capture ends, and it is told.
    if (QWidget::mouseGrabber() && QWidget::mouseGrabber() != impl_->widget)
        internal::CancelCapture();
    impl_->widget->grabMouse();
}

void Window::ReleaseCapture() {
    // A window can end its own capture, not one that has passed to another window.
    if (!HasCapture()) return;
    internal::CancelCapture();
}

bool Window::HasCapture() const {
    return impl_->widget && QWidget::mouseGrabber() == impl_->widget;
}

void Window::SetCursor(CursorShape shape) {
    if (!impl_->widget) return;
    Qt::CursorShape q = Qt::ArrowCursor;
    switch (shape) {
        case CursorShape::Arrow:
            q = Qt::ArrowCursor;
            break;
        case CursorShape::Wait:
            q = Qt::WaitCursor;
            break;
        case CursorShape::IBeam:
            q = Qt::IBeamCursor;
            break;
        case CursorShape::SizeWE:
            q = Qt::SplitHCursor;
            break;
        case CursorShape::SizeNS:
            q = Qt::SplitVCursor;
            break;
        case CursorShape::Cross:
            q = Qt::CrossCursor;
            break;
    }
    impl_->widget->setCursor(q);
}

Point Window::GetCursorPos() const {
    if (!impl_->widget) return {};
    // Outside the window the result is negative or beyond the client size; it is not clamped.
    QPoint p = impl_->widget->mapFromGlobal(QCursor::pos());
    if (auto* host = dynamic_cast<internal::HostWidget*>(impl_->widget.data()))
        p -= QPoint(host->Border(), host->Border());
    return {p.x(), p.y()};
}

void Window::SetFont(const FontDescription& font) {
    impl_->hasFont = true;
    impl_->font = font;
    if (impl_->widget) impl_->widget->setFont(internal::ToQFont(font));
}

Size Window::GetTextExtent(const std::string& text) const {
    // The widget's font includes what it inherits from its parent; the described font stands in
    // before there is a widget.
    QFont font = impl_->widget ? impl_->widget->font() : internal::ToQFont(GetFont());
    QFontMetrics fm(font);
    return {fm.horizontalAdvance(internal::ToQ(text)), fm.height()};
}

FontDescription Window::GetFont() const {
    if (impl_->hasFont) return impl_->font;
    return GetMessageFont();
}

void Window::SetTimer(unsigned id, unsigned periodMs) {
    // Setting an id again replaces its timer and starts the period anew.
    KillTimer(id);
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(static_cast<int>(periodMs));
    QObject::connect(timer.get(), &QTimer::timeout, [this, id] { OnTimer(id); });
    timer->start();
    impl_->timers[id] = std::move(timer);
}

void Window::KillTimer(unsigned id) {
    auto it = impl_->timers.find(id);
    if (it == impl_->timers.end()) return;
    it->second->stop();
    it->second.release()->deleteLater();  // it may be running this very handler
    impl_->timers.erase(it);
}

bool Window::PostMessage(WindowHandle target, unsigned msg, std::uintptr_t wParam,
                         std::intptr_t lParam) {
    if (!Application::Instance()) return false;
    Application::PostClosure([target, msg, wParam, lParam] {
        // The handle is looked up when the message is delivered, so one for a window destroyed
        // meanwhile is dropped. A true result says that the message was posted, not that it
        // arrived.
        if (Window* w = Window::FromHandle(target)) w->OnMessage(msg, wParam, lParam);
    });
    return true;
}

void Window::ShowScrollBar(ScrollBar bar, bool show) {
    auto* host = dynamic_cast<internal::HostWidget*>(impl_->widget.data());
    if (!host) return;
    // A reference to the pointer, so the bar created below is stored in the window.
    QScrollBar*& sb = bar == ScrollBar::Vertical ? impl_->vbar : impl_->hbar;
    if (!sb) {
        sb = new QScrollBar(bar == ScrollBar::Vertical ? Qt::Vertical : Qt::Horizontal, host);
        sb->setFocusPolicy(Qt::NoFocus);
        sb->hide();
        QScrollBar* self = sb;
        QObject::connect(sb, &QAbstractSlider::actionTriggered, [this, bar, self](int action) {
            ScrollCode code = CodeOfAction(action);
            // When this signal comes, Qt has moved the slider position but not yet the value. At
            // value 10 a line down gives pos 11; the slider is put back to 10 and OnScroll gets
            // 11, and the window moves the bar with SetScrollPos if it agrees.
            int pos = self->sliderPosition();
            int before = self->value();
            {
                QSignalBlocker block(self);
                self->setSliderPosition(before);  // the window decides where it goes
            }
            OnScroll(bar, code, pos);
        });
        QObject::connect(sb, &QAbstractSlider::sliderReleased, [this, bar, self] {
            // A drag ends in two reports. The value for the second is read afresh, since the first
            // may have moved the bar.
            OnScroll(bar, ScrollCode::ThumbPosition, self->sliderPosition());
            OnScroll(bar, ScrollCode::EndScroll, self->value());
        });
    }
    if (sb->isVisible() == show && sb->isVisibleTo(host) == show) return;
    sb->setVisible(show);
    // A bar changes the client area while the widget keeps its size, so no resize event comes and
    // OnSize is called here.
    host->LayoutScrollBars();
    QRect c = host->ClientRect();
    OnSize(c.width(), c.height());
}

void Window::SetScrollRange(ScrollBar bar, int minPos, int maxPos, int page) {
    QScrollBar* sb = bar == ScrollBar::Vertical ? impl_->vbar : impl_->hbar;
    if (!sb) return;
    QSignalBlocker block(sb);
    // As on Windows, maxPos is the last unit and the page is part of the range. For 0 to 99 with a
    // page of 10 the top position stops at 99 - 9 = 90, so the last page shows 90 to 99. A page
    // larger than the range leaves just minPos.
    sb->setRange(minPos, std::max(minPos, maxPos - std::max(0, page - 1)));
    sb->setPageStep(std::max(1, page));
}

void Window::SetScrollPos(ScrollBar bar, int pos) {
    QScrollBar* sb = bar == ScrollBar::Vertical ? impl_->vbar : impl_->hbar;
    if (!sb) return;
    QSignalBlocker block(sb);
    // Qt clamps to the current range, so a new range has to be set before a position that needs
    // it.
    sb->setValue(pos);
    // Qt takes the slider position as the value once an action handler returns, so both must agree
    // when this is called from OnScroll.
    sb->setSliderPosition(sb->value());
}

int Window::GetScrollPos(ScrollBar bar) const {
    QScrollBar* sb = bar == ScrollBar::Vertical ? impl_->vbar : impl_->hbar;
    return sb ? sb->value() : 0;
}

int Window::GetScrollLimit(ScrollBar bar) const {
    QScrollBar* sb = bar == ScrollBar::Vertical ? impl_->vbar : impl_->hbar;
    return sb ? sb->maximum() : 0;
}

Window* Window::GetDlgItem(int id) const {
    // Searches the direct controls in the order they were added; with a repeated id the first one
    // wins.
    for (Window* c : impl_->controls)
        if (c->GetDlgCtrlID() == id) return c;
    return nullptr;
}

const std::vector<Window*>& Window::Controls() const {
    return impl_->controls;
}

void Window::SetDlgItemText(int id, const std::string& text) {
    if (Window* c = GetDlgItem(id)) c->SetWindowText(text);
}

std::string Window::GetDlgItemText(int id) const {
    Window* c = GetDlgItem(id);
    return c ? c->GetWindowText() : std::string();
}

void Window::SetDlgItemInt(int id, long value) {
    SetDlgItemText(id, std::to_string(value));
}

// Lets custom take over the HostWidget of the control with this id. Fails when there is no such
// control, when it is custom already, or when its widget is no HostWidget. The control list keeps
// a plain pointer, so custom must live as long as this window uses it.
bool Window::SubclassDlgItem(int id, Window& custom) {
    Window* placeholder = GetDlgItem(id);
    if (!placeholder || placeholder == &custom) return false;
    auto* host = dynamic_cast<internal::HostWidget*>(placeholder->impl().widget.data());
    if (!host) return false;
    host->owner = &custom;
    custom.impl().id = id;
    custom.impl().parent = this;
    // Not owned: destroying custom leaves the widget in place.
    internal::AttachWidget(custom, host, false);
    // The placeholder object stays in the owned list, but must not reach a widget that now belongs
    // to custom.
    placeholder->impl().widget = nullptr;
    for (Window*& c : impl_->controls)
        if (c == placeholder) c = &custom;
    QRect client = host->ClientRect();
    // The host already has its size and sends no resize event, so custom is told here.
    custom.OnSize(client.width(), client.height());
    host->update();
    return true;
}

void Window::AddControl(std::unique_ptr<Window> control) {
    control->impl().parent = this;
    // The plain pointer is taken before the move below empties control.
    impl_->controls.push_back(control.get());
    impl_->owned.push_back(std::move(control));
}

void Window::BindNotify(int id, int code, std::function<void(Notification&)> handler) {
    // One handler per id and code; binding the pair again replaces the earlier one.
    impl_->notifyMap[{id, code}] = std::move(handler);
}

void Window::EnableToolTips(bool enable) {
    impl_->tooltips = enable;
}
bool Window::ToolTipsEnabled() const {
    return impl_->tooltips;
}

// Calls the parent's OnNotify directly. n is a copy, so the sender learns just the handled flag
// and whatever the handler wrote through pointers such as text. A FillGuard, or having no parent,
// makes it return false with nobody called.
bool Window::SendNotify(Notification n) {
    if (FillGuard::Active()) return false;
    Window* target = impl_->parent;
    if (!target) return false;
    n.id = impl_->id;
    n.from = this;
    target->OnNotify(n);
    return n.handled;
}

bool Window::RenderToPng(const std::string& path) const {
    QWidget* w = impl_->widget;
    if (!w) return false;
    // A widget that was never shown has not had its style applied yet.
    w->ensurePolished();
    // Layouts settle through posted requests: let them, so the picture shows
    // the geometry the program last set.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (w->layout()) w->layout()->activate();
    QPixmap pixmap = w->grab();
    return pixmap.save(internal::ToQ(path), "PNG");
}

void Window::OnNotify(Notification& n) {
    auto it = impl_->notifyMap.find({n.id, n.code});
    if (it == impl_->notifyMap.end()) return;
    // Called through a copy, so a handler that binds its own id and code anew does not destroy
    // itself while running.
    auto handler = it->second;
    handler(n);
}

void Window::OnPaint(DeviceContext&) {}
void Window::OnSize(int, int) {}
void Window::OnTimer(unsigned) {}
void Window::OnMessage(unsigned, std::uintptr_t, std::intptr_t) {}
void Window::OnMouseDown(MouseButton, Point, unsigned) {}
void Window::OnMouseUp(MouseButton, Point, unsigned) {}
void Window::OnMouseMove(Point, unsigned) {}
void Window::OnMouseDoubleClick(MouseButton, Point, unsigned) {}
void Window::OnMouseWheel(int, Point, unsigned) {}
bool Window::OnKeyDown(int, unsigned) {
    // Not handled: keyPressEvent passes the key on, unless it also typed a character the window
    // wants.
    return false;
}
void Window::OnChar(const std::string&, unsigned) {}
void Window::OnSetFocus() {}
void Window::OnKillFocus() {}
void Window::OnScroll(ScrollBar, ScrollCode, int) {}
void Window::OnCaptureChanged() {}
void Window::OnSysColorChange() {}
bool Window::OnClose() {
    return true;
}
void Window::OnDestroy() {}
bool Window::WantsAllKeys() const {
    return false;
}
bool Window::PreTranslateKey(int, const std::string&, unsigned) {
    return false;
}
// By default a window takes arrows and characters, while Tab moves the focus and Escape goes to
// the dialog. Overriding WantsAllKeys is the short way to claim those as well.
unsigned Window::OnGetDlgCode() {
    return WantsAllKeys()
               ? dlgc::kWantAllKeys | dlgc::kWantTab | dlgc::kWantArrows | dlgc::kWantChars
               : dlgc::kWantArrows | dlgc::kWantChars;
}

}  // namespace veltrane::ui
