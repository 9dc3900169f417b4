// Dialogs from templates, property pages and the tabless property sheet.
#include "platform/ui/dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "platform/ui/controls.h"
#include "platform/ui/internal/focus.h"
#include "platform/ui/internal/picture_impl.h"
#include "platform/ui/internal/placement.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"
#include "platform/ui/screen.h"

namespace veltrane::ui {
namespace {

std::vector<Dialog*>& ModalStack() {
    static std::vector<Dialog*> stack;
    return stack;
}

class DialogWidget : public QDialog {
  public:
    DialogWidget(Dialog* o, QWidget* parent) : QDialog(parent), owner(o) {}
    Dialog* owner;
    void reject() override {
        if (owner) owner->OnCancel();  // Escape
    }

  protected:
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        if (owner) owner->OnClose();
    }
    // Enter presses the default push button; a dialog without one hears it
    // as its OK (command 1), whether or not it has an OK button.
    void keyPressEvent(QKeyEvent* e) override {
        bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        bool plain = !e->modifiers() ||
                     (e->modifiers() == Qt::KeypadModifier && e->key() == Qt::Key_Enter);
        if (owner && enter && plain && isWindow() && !HasDefaultButton()) {
            owner->OnCmdMsg(kIdOk);
            return;
        }
        QDialog::keyPressEvent(e);
    }
    void resizeEvent(QResizeEvent* e) override {
        QDialog::resizeEvent(e);
        if (owner) owner->OnSize(width(), height());
    }

  private:
    bool HasDefaultButton() const {
        for (QPushButton* b : findChildren<QPushButton*>())
            if (b->isDefault() && b->isVisible()) return true;
        return false;
    }
};

// Controls go with the widget that holds them.
void ReleaseChildren(Window& w) {
    auto& impl = w.impl();
    impl.controls.clear();
    impl.owned.clear();
    impl.radioGroups.clear();
}

// The dialog's own buttons: OK and Cancel, and the push buttons standing in
// a row with either of them.
std::vector<QWidget*> OwnButtons(const Dialog& dialog, const QWidget* dw) {
    std::vector<QWidget*> buttons;
    std::vector<std::pair<int, int>> rows;  // the top and bottom of OK and of Cancel
    for (Window* c : dialog.impl().controls) {
        auto* b = dynamic_cast<Button*>(c);
        if (!b || (b->Kind() != ControlKind::PushButton && b->Kind() != ControlKind::DefPushButton))
            continue;
        QWidget* w = b->impl().widget;
        if (!w || w->parentWidget() != dw) continue;
        buttons.push_back(w);
        if (b->GetDlgCtrlID() == kIdOk || b->GetDlgCtrlID() == kIdCancel)
            rows.push_back({w->y(), w->y() + w->height()});
    }
    std::erase_if(buttons, [&rows](QWidget* w) {
        return std::none_of(rows.begin(), rows.end(), [w](std::pair<int, int> row) {
            return w->y() < row.second && w->y() + w->height() > row.first;
        });
    });
    std::sort(buttons.begin(), buttons.end(), [](QWidget* a, QWidget* b) {
        return std::pair{a->x(), a->y()} < std::pair{b->x(), b->y()};
    });
    return buttons;
}

// The controls of a dialog that take the focus, in the order Tab visits
// them: a control moved to another parent goes to the end of that order,
// which is then put back as it was.
std::vector<QPointer<QWidget>> ControlTabOrder(QWidget* dw) {
    std::vector<QPointer<QWidget>> order;
    for (QWidget* w = dw->nextInFocusChain(); w && w != dw; w = w->nextInFocusChain())
        if (w->parentWidget() == dw && w->focusPolicy() != Qt::NoFocus) order.push_back(w);
    return order;
}

void RestoreTabOrder(const std::vector<QPointer<QWidget>>& order) {
    for (size_t i = 1; i < order.size(); ++i)
        if (order[i - 1] && order[i]) QWidget::setTabOrder(order[i - 1], order[i]);
}

// Moves every child of the dialog but its own buttons, a menu bar and a
// size grip into form, from below the menu bar (top); returns what they cover.
QRect MoveIntoForm(QWidget* dw, QWidget* form, const std::vector<QWidget*>& buttons, int top) {
    QRect used;
    const QObjectList children = dw->children();
    for (QObject* o : children) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || qobject_cast<QMenuBar*>(w) || qobject_cast<QSizeGrip*>(w) ||
            qobject_cast<QScrollArea*>(w) ||
            std::find(buttons.begin(), buttons.end(), w) != buttons.end())
            continue;
        const QRect at = w->geometry().translated(0, -top);
        w->setParent(form);
        w->setGeometry(at);
        if (!at.isEmpty()) used |= at;
    }
    return used;
}

// The dialog's own buttons in a row at the bottom of a dialog now `size`
// big, as far from its right edge as they stood in the `laid` one and
// spaced as they were (6 pixels apart when they stood in a column); gap
// stays free above and below them.
void PlaceButtonRow(const std::vector<QWidget*>& buttons, QSize laid, QSize size, int gap) {
    int rowHeight = 0, right = 0;
    bool oneRow = true;
    for (QWidget* b : buttons) {
        rowHeight = std::max(rowHeight, b->height());
        right = std::max(right, b->geometry().right() + 1);
        oneRow = oneRow && b->y() == buttons.front()->y();
    }
    const int spacing =
        oneRow && buttons.size() > 1 ? buttons[1]->x() - buttons[0]->geometry().right() - 1 : 6;
    int x = size.width() - std::max(gap, laid.width() - right);
    for (auto b = buttons.rbegin(); b != buttons.rend(); ++b) {
        x -= (*b)->width();
        (*b)->move(x, size.height() - gap - rowHeight);
        x -= spacing;
    }
}

// A dialog larger than room: its form goes into a scroll area, and its own
// buttons into a row below the form, where the user always reaches them.
// Controls made later go into the form.
void ScrollForm(Dialog& dialog, QDialog* dw, QSize room) {
    const QSize laid = dw->size();
    const std::vector<QWidget*> buttons = OwnButtons(dialog, dw);
    const std::vector<QPointer<QWidget>> order = ControlTabOrder(dw);
    // Moving a control to another parent takes the focus the program gave it.
    QPointer<QWidget> focused = dw->focusWidget();
    int top = 0;  // below a menu bar
    for (QObject* o : dw->children())
        if (auto* bar = qobject_cast<QMenuBar*>(o)) top = bar->geometry().bottom() + 1;
    auto* form = new QWidget;
    const QRect used = MoveIntoForm(dw, form, buttons, top);
    // The form keeps the margin above its first control below its last.
    form->resize(std::max(laid.width(), used.right() + 1),
                 used.isEmpty() ? 0 : used.bottom() + 1 + std::max(0, used.top()));

    int rowHeight = 0, buttonsBottom = 0;
    for (QWidget* b : buttons) {
        rowHeight = std::max(rowHeight, b->height());
        buttonsBottom = std::max(buttonsBottom, b->geometry().bottom() + 1);
    }
    const int gap = buttons.empty() ? 0 : std::max(4, laid.height() - buttonsBottom);
    const int strip = buttons.empty() ? 0 : rowHeight + 2 * gap;
    const Size view = internal::ScrolledViewSize(
        {form->width(), form->height()}, {room.width(), room.height() - top - strip},
        dw->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    const int width = view.cx, height = top + view.cy + strip;

    QScrollArea* scroll = internal::MakeFormScroll(dw);
    scroll->setGeometry(0, top, width, height - top - strip);
    scroll->setWidget(form);
    PlaceButtonRow(buttons, laid, {width, height}, gap);
    if (dw->minimumSize() == dw->maximumSize()) {
        dw->setFixedSize(width, height);
    } else {
        dw->setMinimumSize(std::min(dw->minimumWidth(), width),
                           std::min(dw->minimumHeight(), height));
        dw->resize(width, height);
    }
    dialog.impl().controlParent = form;
    RestoreTabOrder(order);
    if (focused) focused->setFocus(Qt::OtherFocusReason);
    internal::FollowFocus(scroll, dw, order);
}

// A top-level dialog opens within the screen's work area: a form too large
// for it scrolls.
void FitToScreen(Dialog& dialog, QDialog* dw) {
    const bool framed = !dw->windowFlags().testFlag(Qt::FramelessWindowHint);
    const Size room = internal::ClientRoom(framed);
    if (!dialog.Template().size && room.cx > 0 && dw->width() > room.cx) {
        // A form the layer laid out puts a row's field under its label, and
        // a list's buttons under the list, rather than scroll sideways.
        const bool fixed = dw->minimumSize() == dw->maximumSize();
        dw->setMinimumSize(0, 0);
        dw->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        internal::ArrangeAutomatic(dialog, dialog.Template(), QSize(room.cx, 0));
        dw->adjustSize();
        if (fixed) dw->setFixedSize(dw->size());
    }
    if (room.cx > 0 && room.cy > 0 && (dw->width() > room.cx || dw->height() > room.cy))
        ScrollForm(dialog, dw, {room.cx, room.cy});
    internal::PlaceInWorkArea(dw);
}

}  // namespace

namespace internal {

QScrollArea* MakeFormScroll(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control, never to the scroll area itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The form looks as it would on the window itself.
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// The form shows from its top, and focus the program left on a control out
// of sight there goes to the first control of the tab order, as a dialog's
// first focus does. After that a control the keyboard reaches comes into
// view whole (not only its caret), once the scroll area has its size; focus
// coming back from another window finds the form as it was left.
void FollowFocus(QScrollArea* scroll, QWidget* dw, std::vector<QPointer<QWidget>> order) {
    auto opened = std::make_shared<bool>(false);
    auto bringIntoView = [scroll](QWidget* w) {
        if (!scroll->widget()->isAncestorOf(w)) return;
        const QRect r(w->mapTo(scroll->widget(), QPoint(0, 0)), w->size());
        scroll->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 8,
                              r.height() / 2 + 8);
    };
    auto firstControl = [dw, order]() -> QWidget* {
        for (const QPointer<QWidget>& w : order)
            if (w && w->isVisibleTo(dw) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                return w;
        return nullptr;
    };
    QObject::connect(qApp, &QApplication::focusChanged, scroll, [=](QWidget* old, QWidget* now) {
        if (!now || now->window() != dw) return;
        const bool first = !*opened;
        *opened = true;
        if (!scroll->widget()->isAncestorOf(now)) return;
        if (!first && (!old || old->window() != dw)) return;
        QPointer<QWidget> focused(now);
        QTimer::singleShot(0, scroll, [=] {
            if (!focused) return;
            const QRect at(focused->mapTo(scroll->widget(), QPoint(0, 0)), focused->size());
            if (first && QRect(QPoint(0, 0), scroll->viewport()->size()).contains(at)) return;
            QWidget* to = first ? firstControl() : focused.data();
            if (!to) to = focused;
            if (to != focused) to->setFocus(Qt::TabFocusReason);
            bringIntoView(to);
        });
    });
}

void PlaceInWorkArea(QWidget* window) {
    if (window->testAttribute(Qt::WA_Moved)) return;
    const bool framed = !window->windowFlags().testFlag(Qt::FramelessWindowHint);
    QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const Rect area = GetWorkArea();
    const QPoint middle = owner && owner->isVisible()
                              ? owner->geometry().center()
                              : QPoint((area.left + area.right) / 2, (area.top + area.bottom) / 2);
    const int left = middle.x() - window->width() / 2, top = middle.y() - window->height() / 2;
    const Rect wanted{left, top, left + window->width(), top + window->height()};
    window->setGeometry(ToQRect(PlaceOnScreen(wanted, framed)));
}

int CaptionWidth(const QString& caption) {
    // The window manager's title font is not known here: the application's
    // font in bold stands for it, with room for the icon and three buttons
    // as wide as the bar is high.
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(caption) + 4 * TitleBarHeight() + 16;
}

// Some window managers (openbox) keep a minimise button whatever the hints say.
void MakeModalFrame(QWidget* window) {
    Qt::WindowFlags flags = window->windowFlags();
    flags &= ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint);
    window->setWindowFlags(flags | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

}  // namespace internal

Dialog::Dialog(DialogTemplate tmpl) : template_(std::move(tmpl)) {}

Dialog::~Dialog() {
    if (auto* dw = dynamic_cast<DialogWidget*>(impl().widget.data())) dw->owner = nullptr;
}

bool Dialog::BuildWindow(Window* parent, bool child) {
    QWidget* parentWidget = parent ? parent->impl().ControlParent() : nullptr;
    auto* dw = new DialogWidget(this, parentWidget);
    static unsigned showings = 0;
    showing_ = ++showings;
    if (child)
        dw->setWindowFlags(Qt::Widget);
    else if (modal_)
        // Before OnInitDialog places it: changing the flags of a placed
        // window makes it anew and shifts it by the frame's width.
        internal::MakeModalFrame(dw);
    internal::AttachWidget(*this, dw, true);
    impl().id = template_.id;
    impl().parent = parent;
    dw->setWindowTitle(internal::ToQ(template_.caption));
    if (!child) dw->setWindowIcon(QIcon(internal::AppIconPixmap(32)));
    {
        FillGuard fill;
        internal::BuildControls(*this, template_, dw);
    }
    if (template_.size) {
        QSize size = internal::TemplatePixelSize(template_);
        if (child)
            dw->resize(size);
        else
            dw->setFixedSize(std::max(size.width(), internal::CaptionWidth(dw->windowTitle())),
                             size.height());
    } else {
        dw->adjustSize();
        // Before the automatic layout the dialog has no size hint yet.
        if (!child && dw->sizeHint().isValid()) dw->setMinimumSize(dw->sizeHint());
    }
    for (Window* c : impl().controls) {
        if (auto* b = dynamic_cast<Button*>(c); b && b->Kind() == ControlKind::DefPushButton) {
            if (auto* pb = qobject_cast<QPushButton*>(b->impl().widget.data()))
                pb->setDefault(true);
        }
    }
    {
        FillGuard fill;
        OnInitDialog();
    }
    if (!template_.size) {
        // Drop-down lists are filled now: the form takes their widths.
        QVariant page = parentWidget ? parentWidget->property("veltranePageSize") : QVariant();
        internal::ArrangeAutomatic(*this, template_, page.isValid() ? page.toSize() : QSize());
        dw->adjustSize();
    }
    return true;
}

int Dialog::DoModal(Window* owner) {
    if (Exists()) return kIdCancel;
    result_ = kIdCancel;
    ending_ = false;
    modal_ = true;
    if (!BuildWindow(owner, false)) {
        modal_ = false;
        return kIdCancel;
    }
    auto* dw = static_cast<DialogWidget*>(impl().widget.data());
    // A form the layer laid out is complete: a window of fixed size also has
    // no maximise button where the window manager ignores the frame's hints.
    if (!template_.size) dw->setFixedSize(dw->size());
    FitToScreen(*this, dw);
    dw->setModal(true);
    ModalStack().push_back(this);
    {
        internal::ModalScope modal;
        if (!ending_) dw->exec();  // OnInitDialog may have ended it already
    }
    ModalStack().pop_back();
    modal_ = false;
    internal::DetachWidget(*this);
    dw->owner = nullptr;
    // No control reports anything while the dialog goes away.
    {
        FillGuard fill;
        ReleaseChildren(*this);
        delete dw;
    }
    return result_;
}

bool Dialog::Create(Window* parent, bool child) {
    if (Exists()) return false;
    if (!BuildWindow(parent, child)) return false;
    if (!child) FitToScreen(*this, static_cast<QDialog*>(impl().widget.data()));
    impl().widget->show();
    return true;
}

void Dialog::EndDialog(int result) {
    result_ = result;
    auto* dw = dynamic_cast<DialogWidget*>(impl().widget.data());
    if (!dw) return;
    if (modal_) {
        ending_ = true;
        dw->done(result);
    } else if (dw->isWindow()) {
        FillGuard fill;
        dw->hide();
    }
}

bool Dialog::IsModal() const {
    return modal_;
}

Dialog* Dialog::ActiveModal() {
    return ModalStack().empty() ? nullptr : ModalStack().back();
}

void Dialog::SetDefID(int id) {
    for (Window* c : impl().controls) {
        if (auto* pb = qobject_cast<QPushButton*>(c->impl().widget.data())) {
            pb->setDefault(c->GetDlgCtrlID() == id);
            pb->setProperty("veltraneDefault", c->GetDlgCtrlID() == id);
        }
    }
}

void Dialog::GotoDlgCtrl(int id) {
    if (Window* c = GetDlgItem(id)) c->SetFocus();
}

bool Dialog::OnInitDialog() {
    return true;
}
void Dialog::OnOK() {
    EndDialog(kIdOk);
}

void Dialog::OnCancel() {
    auto* dw = dynamic_cast<DialogWidget*>(impl().widget.data());
    if (modal_ || (dw && dw->isWindow())) EndDialog(kIdCancel);
}

bool Dialog::OnCmdMsg(int id) {
    if (Window::OnCmdMsg(id)) return true;
    // Commands 1 and 2 are the dialog's OK and Cancel, from a menu or the
    // keyboard as from their buttons.
    if (id != kIdOk && id != kIdCancel) return false;
    Notification n;
    n.id = id;
    n.code = nc::kClicked;
    OnNotify(n);
    return true;
}

void Dialog::OnNotify(Notification& n) {
    auto& map = impl().notifyMap;
    if (map.count({n.id, n.code})) {
        Window::OnNotify(n);
        return;
    }
    if (n.code == nc::kClicked && n.id == kIdOk)
        OnOK();
    else if (n.code == nc::kClicked && n.id == kIdCancel)
        OnCancel();
}

bool Dialog::OnClose() {
    OnCancel();
    return false;
}

// ---- PropertyPage ----

PropertyPage::~PropertyPage() {
    if (sheet_) sheet_->RemovePage(this);
}

bool PropertyPage::OnSetActive() {
    return true;
}
bool PropertyPage::OnKillActive() {
    return true;
}
int PropertyPage::OnWizardBack() {
    return -1;
}
int PropertyPage::OnWizardNext() {
    return -1;
}
bool PropertyPage::OnWizardFinish() {
    return true;
}

// ---- PropertySheet ----

struct PropertySheet::SheetImpl {
    QStackedWidget* stack = nullptr;
    QWidget* buttonRow = nullptr;
    QPushButton* back = nullptr;
    QPushButton* next = nullptr;
    QPushButton* finish = nullptr;
    QPushButton* cancel = nullptr;
};

PropertySheet::PropertySheet(std::string caption)
    : caption_(std::move(caption)), sheet_(std::make_unique<SheetImpl>()) {}

PropertySheet::~PropertySheet() {
    // Pages belong to the program; their windows go with ours.
    for (PropertyPage* p : pages_) {
        p->sheet_ = nullptr;
        if (!p->Exists()) continue;
        QWidget* w = internal::DetachWidget(*p);
        if (auto* dw = dynamic_cast<DialogWidget*>(w)) dw->owner = nullptr;
        ReleaseChildren(*p);
        w->setParent(nullptr);
        delete w;
    }
}

void PropertySheet::AddPage(PropertyPage* page) {
    page->sheet_ = this;
    pages_.push_back(page);
}

void PropertySheet::RemovePage(PropertyPage* page) {
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i] != page) continue;
        pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(i));
        if (active_ == static_cast<int>(i))
            active_ = -1;
        else if (active_ > static_cast<int>(i))
            --active_;
        return;
    }
}

void PropertySheet::SetWizardMode(bool withCancel) {
    wizard_ = true;
    wizardCancel_ = withCancel;
}

bool PropertySheet::Create(Window* parent, const Rect& r, int startPage) {
    if (!CreateEx(parent, r, 0, caption_)) return false;
    QWidget* host = impl().widget;
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    sheet_->stack = new QStackedWidget(host);
    layout->addWidget(sheet_->stack, 1);
    if (wizard_) {
        sheet_->buttonRow = new QWidget(host);
        auto* row = new QHBoxLayout(sheet_->buttonRow);
        row->addStretch(1);
        sheet_->back = new QPushButton("< &Back", sheet_->buttonRow);
        sheet_->next = new QPushButton("&Next >", sheet_->buttonRow);
        sheet_->finish = new QPushButton("Finish", sheet_->buttonRow);
        sheet_->cancel = new QPushButton("Cancel", sheet_->buttonRow);
        for (QPushButton* b : {sheet_->back, sheet_->next, sheet_->finish, sheet_->cancel})
            row->addWidget(b);
        sheet_->cancel->setVisible(wizardCancel_);
        layout->addWidget(sheet_->buttonRow);
        QObject::connect(sheet_->back, &QPushButton::clicked, [this] { PressButton(psw::kBack); });
        QObject::connect(sheet_->next, &QPushButton::clicked, [this] { PressButton(psw::kNext); });
        QObject::connect(sheet_->finish, &QPushButton::clicked,
                         [this] { PressButton(psw::kFinish); });
        QObject::connect(sheet_->cancel, &QPushButton::clicked, [this] { PressButton(0); });
        UpdateWizardButtons();
    }
    layout->activate();  // the page size is known before the first page is made
    if (!pages_.empty()) SetActivePage(std::clamp(startPage, 0, GetPageCount() - 1));
    return true;
}

namespace {

// The room a page of the sheet is laid out in: the page area, or the part
// of it in view where the sheet stands in a scrolling view smaller than it
// (a frame on a small screen), so that the page keeps what it must show (a
// list's buttons) in sight. A sheet not shown yet has no such part known.
QSize PageRoom(QStackedWidget* stack) {
    const QSize size = stack->size();
    if (!stack->isVisible()) return size;
    for (QWidget* p = stack->parentWidget(); p; p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (!area || !area->widget()) continue;
        QWidget* content = area->widget();
        const int frame = 2 * area->frameWidth();
        const QSize least = content->minimumSize().expandedTo(content->minimumSizeHint());
        const QPoint at = stack->mapTo(content, QPoint(0, 0));
        const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
        const Size shown = internal::ShownPart(
            {size.width(), size.height()}, {at.x(), at.y()}, {least.width(), least.height()},
            {area->width() - frame, area->height() - frame}, bar);
        return QSize(shown.cx, shown.cy);
    }
    return size;
}

constexpr const char* kArrangedFor = "veltraneArrangedFor";

}  // namespace

bool PropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount() || !sheet_->stack) return false;
    if (index == active_) return true;
    if (active_ >= 0) {
        PropertyPage* current = pages_[static_cast<size_t>(active_)];
        // What was typed into the page's focused field is taken before the
        // page is left: its kill-focus goes out now, not under the fill guard.
        internal::TakeFocusFrom(current->impl().widget);
        if (!current->OnKillActive()) return false;
    }
    PropertyPage* page = pages_[static_cast<size_t>(index)];
    const QSize room = PageRoom(sheet_->stack);
    if (!page->Exists()) {
        impl().widget->setProperty("veltranePageSize", room);
        page->BuildWindow(this, true);
        sheet_->stack->addWidget(page->impl().widget);
        page->impl().widget->setProperty(kArrangedFor, room);
    } else if (!page->Template().size &&
               page->impl().widget->property(kArrangedFor).toSize() != room) {
        // A page made before the sheet showed is laid out again for the part
        // of it in view.
        internal::ArrangeAutomatic(*page, page->Template(), room);
        page->impl().widget->setProperty(kArrangedFor, room);
    }
    if (!page->OnSetActive()) return false;
    active_ = index;
    FillGuard fill;
    sheet_->stack->setCurrentWidget(page->impl().widget);
    return true;
}

int PropertySheet::GetActiveIndex() const {
    return active_;
}

PropertyPage* PropertySheet::GetActivePage() const {
    return active_ >= 0 ? pages_[static_cast<size_t>(active_)] : nullptr;
}

PropertyPage* PropertySheet::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount()) return nullptr;
    return pages_[static_cast<size_t>(index)];
}

int PropertySheet::GetPageCount() const {
    return static_cast<int>(pages_.size());
}

void PropertySheet::SetWizardButtons(unsigned flags) {
    wizardButtons_ = flags;
    UpdateWizardButtons();
}

unsigned PropertySheet::GetWizardButtons() const {
    return wizardButtons_;
}

void PropertySheet::UpdateWizardButtons() {
    if (!sheet_->buttonRow) return;
    bool finishShown = wizardButtons_ & (psw::kFinish | psw::kDisabledFinish);
    sheet_->back->setEnabled(wizardButtons_ & psw::kBack);
    sheet_->next->setVisible(!finishShown);
    sheet_->next->setEnabled(wizardButtons_ & psw::kNext);
    sheet_->finish->setVisible(finishShown);
    sheet_->finish->setEnabled(wizardButtons_ & psw::kFinish);
}

void PropertySheet::PressButton(unsigned which) {
    PropertyPage* page = GetActivePage();
    if (which == 0) {
        // A wizard without Cancel cannot be cancelled.
        if (wizardCancel_ && OnFinished) OnFinished(false);
        return;
    }
    if (!page) return;
    if (which == psw::kFinish) {
        if (page->OnWizardFinish() && OnFinished) OnFinished(true);
        return;
    }
    int to = which == psw::kBack ? page->OnWizardBack() : page->OnWizardNext();
    if (to == -2) return;
    if (to == -1) to = active_ + (which == psw::kBack ? -1 : 1);
    SetActivePage(to);
}

}  // namespace veltrane::ui
