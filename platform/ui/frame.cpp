// Frame windows on QMainWindow, MDI children on QMdiArea, views, form views
// and the static splitter; command routing and status-bar prompts.
#include "platform/ui/frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/ui/application.h"
#include "platform/ui/internal/picture_impl.h"
#include "platform/ui/internal/placement.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {

using internal::ToQ;

namespace {

// A frame's Qt window: it closes only when its owner agrees, and never once
// the owner is gone.
template <class QtWindow, class Owner>
class OwnedFrameWidget : public QtWindow {
  public:
    explicit OwnedFrameWidget(Owner* o) : owner(o) {}
    Owner* owner;

  protected:
    void closeEvent(QCloseEvent* e) override {
        if (!owner || !owner->OnClose()) {
            e->ignore();
            return;
        }
        // OnClose may already have torn the owner down: MdiChildWindow::OnClose sets owner to null
        // and hands the child over to be freed. Nothing past this point may use owner.
        e->accept();
    }
};

class MainWindowWidget : public OwnedFrameWidget<QMainWindow, FrameWindow> {
  public:
    using OwnedFrameWidget::OwnedFrameWidget;

  protected:
    void changeEvent(QEvent* e) override {
        QMainWindow::changeEvent(e);
        // Window state events also come for maximizing and restoring, so the minimized state is
        // tested as well as the event type.
        if (e->type() == QEvent::WindowStateChange && isMinimized() && owner) {
            // After the state change has settled, as WM_SIZE comes after it.
            QPointer<QWidget> self(this);
            // Between posting and running, the widget can be deleted, the owner can go away or the
            // user can restore the window, so all three are tested again. self must be tested
            // first, because owner is read through this.
            QTimer::singleShot(0, [self, this] {
                if (self && owner && isMinimized()) owner->OnMinimize();
            });
        }
    }
    void resizeEvent(QResizeEvent* e) override {
        QMainWindow::resizeEvent(e);
        if (owner) owner->OnSize(width(), height());
    }
};

using MdiSubWindowWidget = OwnedFrameWidget<QMdiSubWindow, MdiChildWindow>;

// Translates a virtual key code to Qt's key value. Letters and digits have the same value in both,
// and function keys are consecutive in both, so kF1 + 4 becomes Qt::Key_F5. A key it does not know
// gives 0, which AddAccelerators takes as "skip this entry".
int QtKeyOf(int vkey) {
    if ((vkey >= 'A' && vkey <= 'Z') || (vkey >= '0' && vkey <= '9')) return vkey;
    if (vkey >= vk::kF1 && vkey < vk::kF1 + 24) return Qt::Key_F1 + (vkey - vk::kF1);
    switch (vkey) {
        case vk::kBack:
            return Qt::Key_Backspace;
        case vk::kTab:
            return Qt::Key_Tab;
        case vk::kReturn:
            return Qt::Key_Return;
        case vk::kEscape:
            return Qt::Key_Escape;
        case vk::kSpace:
            return Qt::Key_Space;
        case vk::kPrior:
            return Qt::Key_PageUp;
        case vk::kNext:
            return Qt::Key_PageDown;
        case vk::kEnd:
            return Qt::Key_End;
        case vk::kHome:
            return Qt::Key_Home;
        case vk::kLeft:
            return Qt::Key_Left;
        case vk::kUp:
            return Qt::Key_Up;
        case vk::kRight:
            return Qt::Key_Right;
        case vk::kDown:
            return Qt::Key_Down;
        case vk::kInsert:
            return Qt::Key_Insert;
        case vk::kDelete:
            return Qt::Key_Delete;
        default:
            return 0;
    }
}

// Gives a toolbar button its 16 by 16 icon: the button's own picture if it names one, else the
// stock image of its number. When neither yields a bitmap, one is drawn from the label.
QIcon ButtonIcon(const ToolbarButton& button, const std::string& label) {
    Bitmap picture =
        button.picture ? Bitmap::Load(button.picture, {16, 16}) : Bitmap::Stock(button.image, 16);
    if (!picture.IsNull()) return QIcon(internal::PixmapOf(picture));
    // No picture: the first letters of the command's tooltip on a button face.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0, 0, 128));
    QFont f = QApplication::font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    QString text;
    // At most two initials fit the face: "Save all files" gives "SA". A word that does not begin
    // with a letter is passed over without using up a place.
    for (const QString& word : ToQ(label).split(' ', Qt::SkipEmptyParts)) {
        if (text.size() < 2 && word[0].isLetter()) text += word[0].toUpper();
    }
    // Qt draws a one-pixel outline one pixel beyond the given width and height, so 15 by 15 covers
    // the outermost pixels of the 16 by 16 picture.
    p.drawRect(0, 0, 15, 15);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, text);
    return QIcon(pm);
}

}  // namespace

// ---- View ----

bool View::Create(Window* parent) {
    return CreateEx(parent, {}, 0);
}
void View::OnInitialUpdate() {}
void View::OnDraw(DeviceContext&) {}
void View::OnPaint(DeviceContext& dc) {
    OnDraw(dc);
}
// Null until the view is placed in a frame. SetClientView sets it only after Create has succeeded,
// CreateChild already before; so code that needs the frame belongs in OnInitialUpdate, which both
// call later.
FrameWindow* View::GetParentFrame() const {
    return frame_;
}

void View::SetDocumentTitle(const std::string& title) {
    // A view in an MDI child has both child_ and frame_ set, so the child must be tested first;
    // otherwise the title would land on the outer frame.
    if (child_)
        child_->SetWindowText(title);
    else if (frame_)
        frame_->SetWindowText(title);
}

bool FormView::Create(Window* parent) {
    if (!View::Create(parent)) return false;
    // A view smaller than its form scrolls it; a larger one gives the
    // controls the whole view to use.
    QWidget* host = impl().widget;
    auto* scroll = new QScrollArea(host);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the view's size but never goes below its own minimum. That minimum is
    // the template's size, set below, so scroll bars appear only once the view is smaller than the
    // form.
    scroll->setWidgetResizable(true);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    auto* content = new QWidget;
    if (template_.size) content->setMinimumSize(internal::TemplatePixelSize(template_));
    scroll->setWidget(content);
    // Must be set before CreateControls, so that the controls are put into the scrolled content
    // and not directly into the view's widget, where they would not scroll.
    impl().controlParent = content;
    return CreateControls(template_);
}

// ---- FrameWindow ----

struct FrameWindow::FrameImpl {
    QMainWindow* main = nullptr;
    QToolBar* toolbar = nullptr;
    QLabel* message = nullptr;
    std::vector<QLabel*> indicators;
    // A multimap, since one command can have both a menu item and a toolbar button.
    // UpdateCommandStates walks all entries, so both show the same state.
    std::multimap<int, QAction*> actions;
    // Commands whose menu item is marked grayed in the resources. QueryCommand reports them
    // disabled even when a handler is bound.
    std::set<int> grayed;
    std::vector<int> menuIds;
    std::vector<int> toolbarIds;
    // Pane ids from left to right: 0 for the message pane, then the indicators in the order given.
    std::vector<int> panes;
    QPointer<QTimer> updateTimer;  // lives with the widget, which may outlive us
    QMdiArea* mdi = nullptr;
    SplitterWindow* splitter = nullptr;  // the client, when it is a splitter
    std::string idle = "Ready";

    // The pieces of a frame, in the order BuildFrame makes them.
    void AddCommand(FrameWindow& owner, const Resources& res, QAction* action, int id);
    void AddMenus(FrameWindow& owner, const Resources& res, int resourceId);
    void AddAccelerators(FrameWindow& owner, const Resources& res, int resourceId);
    void AddToolbar(FrameWindow& owner, const Resources& res, int resourceId);
    void AddStatusBar(const std::vector<int>& indicators);
    void BindStandardCommands(FrameWindow& owner);
    void AddMdiArea(MdiFrameWindow& owner);
};

// A command of a menu or the toolbar: its prompt, and its route when chosen.
void FrameWindow::FrameImpl::AddCommand(FrameWindow& owner, const Resources& res, QAction* action,
                                        int id) {
    action->setData(id);
    std::string prompt = res.Prompt(id);
    // Qt shows the status tip as a temporary status-bar message while the pointer or the menu
    // selection is on the command; GetMessageText reads it back from there.
    if (!prompt.empty()) action->setStatusTip(ToQ(prompt));
    QObject::connect(action, &QAction::triggered, [&owner, id] { owner.RouteCommand(id); });
    actions.emplace(id, action);
}

// Builds the menu bar from the resource; without a menu of that id the frame simply gets none.
// Submenus are filled by recursion, and each command is recorded in menuIds in the order it is
// met.
void FrameWindow::FrameImpl::AddMenus(FrameWindow& owner, const Resources& res, int resourceId) {
    auto m = res.menus.find(resourceId);
    if (m == res.menus.end()) return;
    // A std::function, because the lambda calls itself for submenus. It lives only during this
    // call, so the slots connected inside must not capture fill, menu items or other locals by
    // reference; they hold just the frame and this.
    std::function<void(QMenu*, const std::vector<MenuItem>&)> fill =
        [&](QMenu* menu, const std::vector<MenuItem>& items) {
            for (const MenuItem& item : items) {
                if (item.separator) {
                    menu->addSeparator();
                } else if (!item.children.empty()) {
                    fill(menu->addMenu(ToQ(item.text)), item.children);
                } else {
                    AddCommand(owner, res, menu->addAction(ToQ(item.text)), item.id);
                    menuIds.push_back(item.id);
                    if (item.grayed) grayed.insert(item.id);
                }
            }
            // States are refreshed as the menu opens, so it does not show what the last timer tick
            // left, which can be a quarter of a second old.
            QObject::connect(menu, &QMenu::aboutToShow, [&owner] { owner.UpdateCommandStates(); });
            // Removes the prompt of the item last pointed at, so the idle text behind it shows
            // again. main is tested because closing the frame sets it to null.
            QObject::connect(menu, &QMenu::aboutToHide, [this] {
                if (main) main->statusBar()->clearMessage();
            });
        };
    for (const MenuItem& popup : m->second.popups) {
        // A top-level entry without children is a command sitting directly on the menu bar, not an
        // empty popup.
        if (popup.children.empty()) {
            AddCommand(owner, res, main->menuBar()->addAction(ToQ(popup.text)), popup.id);
            menuIds.push_back(popup.id);
        } else {
            fill(main->menuBar()->addMenu(ToQ(popup.text)), popup.children);
        }
    }
}

void FrameWindow::FrameImpl::AddAccelerators(FrameWindow& owner, const Resources& res,
                                             int resourceId) {
    auto a = res.accelerators.find(resourceId);
    if (a == res.accelerators.end()) return;
    for (const Accelerator& acc : a->second) {
        int key = QtKeyOf(acc.key);
        if (!key) continue;
        // Qt packs modifiers and key into one value: Ctrl+Shift+S becomes the S key with the
        // Control and Shift bits set in it.
        int mods = 0;
        if (acc.modifiers & mk::kShift) mods |= Qt::ShiftModifier;
        if (acc.modifiers & mk::kControl) mods |= Qt::ControlModifier;
        if (acc.modifiers & mk::kAlt) mods |= Qt::AltModifier;
        auto* action = new QAction(main);
        action->setShortcut(QKeySequence(key | mods));
        action->setShortcutContext(Qt::WindowShortcut);
        int id = acc.command;
        QObject::connect(action, &QAction::triggered, [&owner, id] { owner.RouteCommand(id); });
        // These actions appear in no menu or toolbar. Qt honours a window shortcut only for an
        // action that has been added to a widget of that window, so this call is what makes the
        // key work.
        main->addAction(action);
    }
}

void FrameWindow::FrameImpl::AddToolbar(FrameWindow& owner, const Resources& res, int resourceId) {
    auto t = res.toolbars.find(resourceId);
    if (t == res.toolbars.end()) return;
    toolbar = main->addToolBar("Toolbar");
    toolbar->setObjectName("toolbar");
    toolbar->setIconSize(QSize(16, 16));
    toolbar->setMovable(true);
    for (const ToolbarButton& b : t->second.buttons) {
        // Command 0 marks a separator. It is neither recorded in toolbarIds nor given an action in
        // the command map.
        if (b.command == 0) {
            toolbar->addSeparator();
            continue;
        }
        std::string tip = res.Tooltip(b.command);
        // A command without a tooltip shows its prompt instead. The same text goes to ButtonIcon,
        // which takes its letters from it when the button has no picture.
        if (tip.empty()) tip = res.Prompt(b.command);
        QAction* action = toolbar->addAction(ButtonIcon(b, tip), ToQ(tip));
        action->setToolTip(ToQ(tip));
        AddCommand(owner, res, action, b.command);
        toolbarIds.push_back(b.command);
    }
}

void FrameWindow::FrameImpl::AddStatusBar(const std::vector<int>& ids) {
    QStatusBar* status = main->statusBar();
    message = new QLabel(ToQ(idle));
    // Qt hides widgets added this way while a temporary message is shown and brings them back
    // afterwards. So prompts cover the message label and uncover it again without its text being
    // touched, while the permanent indicators stay in view.
    status->addWidget(message, 1);
    panes.push_back(0);
    for (int id : ids) {
        // Any id other than the Caps and Num indicators is labelled as Scroll Lock.
        const char* text = id == kIdIndicatorCaps ? "CAP" : id == kIdIndicatorNum ? "NUM" : "SCRL";
        auto* label = new QLabel;
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The label starts out empty, so its width is fixed from the text it stands for; otherwise
        // the pane would change width as its text came and went.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(text) + 8);
        label->setToolTip(text);
        status->addPermanentWidget(label);
        indicators.push_back(label);
        panes.push_back(id);
    }
}

// The standard commands, unless something earlier on the route binds them.
void FrameWindow::FrameImpl::BindStandardCommands(FrameWindow& owner) {
    owner.BindCommand(kIdViewToolbar, [&owner] { owner.ShowToolbar(!owner.IsToolbarVisible()); });
    // A frame whose resources have no toolbar still binds the command, but shows it disabled.
    owner.BindCommandUpdate(kIdViewToolbar, [this, &owner](CommandUI& ui) {
        ui.Enable(toolbar != nullptr);
        ui.SetCheck(owner.IsToolbarVisible());
    });
    owner.BindCommand(kIdViewStatusBar,
                      [&owner] { owner.ShowStatusBar(!owner.IsStatusBarVisible()); });
    owner.BindCommandUpdate(kIdViewStatusBar,
                            [&owner](CommandUI& ui) { ui.SetCheck(owner.IsStatusBarVisible()); });
    // Goes through the widget's close, and so through closeEvent and OnClose, exactly as the
    // window's own close button does. An override of OnClose can therefore refuse both.
    owner.BindCommand(kIdAppExit, [this] {
        if (main) main->close();
    });
}

void FrameWindow::FrameImpl::AddMdiArea(MdiFrameWindow& owner) {
    mdi = new QMdiArea(main);
    mdi->setBackground(QApplication::palette().brush(QPalette::Dark));
    main->setCentralWidget(mdi);
    owner.BindCommand(kIdWindowCascade, [&owner] { owner.MDICascade(); });
    owner.BindCommand(kIdWindowTileHorz, [&owner] { owner.MDITile(true); });
    owner.BindCommand(kIdWindowTileVert, [&owner] { owner.MDITile(false); });
    // Ctrl+F4 closes the active child window, as the system menu's Close does.
    auto* closeChild = new QAction(main);
    closeChild->setShortcut(QKeySequence(Qt::Key_F4 | Qt::ControlModifier));
    closeChild->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(closeChild, &QAction::triggered, [&owner] {
        if (MdiChildWindow* child = owner.MDIGetActive()) child->Close();
    });
    main->addAction(closeChild);
}

FrameWindow::FrameWindow() : frame_(std::make_unique<FrameImpl>()) {}

// The QPointer is null if the widget has already taken the timer with it, and deleting null does
// nothing. Clearing owner makes the surviving widget ignore late close, resize and minimize
// events. The application must not keep a pointer to a destroyed main window either.
FrameWindow::~FrameWindow() {
    // The widget is deleted later than this object; its timer must not call back into us.
    delete frame_->updateTimer.data();
    if (auto* mw = dynamic_cast<MainWindowWidget*>(impl().widget.data())) mw->owner = nullptr;
    if (Application::Instance() && Application::Instance()->GetMainWindow() == this)
        Application::Instance()->SetMainWindow(nullptr);
}

bool FrameWindow::LoadFrame(const Resources& res, int resourceId, const std::string& title,
                            std::vector<int> indicators) {
    return BuildFrame(res, resourceId, title, std::move(indicators), false);
}

// Builds the whole frame once; a second call returns false and changes nothing. The widget is
// attached and stored in main first, because all the steps that follow add their pieces to it.
bool FrameWindow::BuildFrame(const Resources& res, int resourceId, const std::string& title,
                             std::vector<int> indicators, bool mdi) {
    if (Exists()) return false;
    // Only the address is kept, so the resources must stay alive as long as the frame uses them.
    resources_ = &res;
    auto* main = new MainWindowWidget(this);
    internal::AttachWidget(*this, main, true);
    frame_->main = main;
    main->setWindowTitle(ToQ(title));
    main->setWindowIcon(QIcon(internal::AppIconPixmap(32)));
    main->resize(640, 480);
    // Must come before AddStatusBar, which copies the idle text into the message label.
    std::string idle = res.LoadString(kIdsIdleMessage);
    if (!idle.empty()) frame_->idle = idle;

    frame_->AddMenus(*this, res, resourceId);
    frame_->AddAccelerators(*this, res, resourceId);
    frame_->AddToolbar(*this, res, resourceId);
    frame_->AddStatusBar(indicators);
    frame_->BindStandardCommands(*this);
    // The cast is unchecked: mdi may be true only when this object really is an MdiFrameWindow, as
    // it is when MdiFrameWindow::LoadFrame calls.
    if (mdi) frame_->AddMdiArea(*static_cast<MdiFrameWindow*>(this));

    frame_->updateTimer = new QTimer(main);
    // Toolbar buttons have no "about to show" moment as menus do, so their states are polled four
    // times a second. Update handlers run for each action on each tick and have to stay cheap.
    frame_->updateTimer->setInterval(250);
    QObject::connect(frame_->updateTimer, &QTimer::timeout, [this] { UpdateCommandStates(); });
    frame_->updateTimer->start();
    // Sets the first states now, so that the frame does not open with every command enabled until
    // the first tick.
    UpdateCommandStates();
    return true;
}

// Creates the view and makes it the frame's whole client area. Only a pointer to the view is kept,
// so the caller must keep it alive. OnInitialUpdate runs last, when the view already knows its
// frame and is in place.
bool FrameWindow::SetClientView(View& view) {
    if (!frame_->main || !view.Create(this)) return false;
    view.frame_ = this;
    view_ = &view;
    frame_->main->setCentralWidget(view.impl().widget);
    view.OnInitialUpdate();
    return true;
}

// Takes a window that has already been created, unlike SetClientView. view_ stays as it was, so
// with a splitter as client the commands follow its active pane.
bool FrameWindow::SetClient(Window& client) {
    if (!frame_->main || !client.Exists()) return false;
    frame_->main->setCentralWidget(client.impl().widget);
    if (auto* splitter = dynamic_cast<SplitterWindow*>(&client)) {
        // The pane keys and View > Split, unless a view binds them first.
        frame_->splitter = splitter;
        BindCommand(kIdNextPane, [splitter] { splitter->ActivateNext(false); });
        BindCommand(kIdPrevPane, [splitter] { splitter->ActivateNext(true); });
        BindCommand(kIdWindowSplit, [splitter] { splitter->DoKeyboardSplit(); });
    }
    return true;
}

View* FrameWindow::GetActiveView() const {
    return ActiveViewForRouting();
}
// A view set with SetClientView goes before a splitter; with neither, the result is null and the
// route skips this step. MdiFrameWindow overrides it to give the active child's view.
View* FrameWindow::ActiveViewForRouting() const {
    // Commands go to the splitter pane the user works in.
    if (!view_ && frame_->splitter) return frame_->splitter->GetActivePane();
    return view_;
}

void FrameWindow::SetMessageText(const std::string& text) {
    if (frame_->message) frame_->message->setText(ToQ(text));
}

std::string FrameWindow::GetMessageText() const {
    if (!frame_->main) return {};
    // A temporary message hides the label, so it is what the user sees and comes first; the
    // label's text counts only when there is none.
    QString current = frame_->main->statusBar()->currentMessage();
    if (!current.isEmpty()) return internal::FromQ(current);
    return frame_->message ? internal::FromQ(frame_->message->text()) : std::string();
}

void FrameWindow::ShowToolbar(bool show) {
    if (frame_->toolbar) frame_->toolbar->setVisible(show);
}

bool FrameWindow::IsToolbarVisible() const {
    // isHidden tells whether the toolbar itself was switched off. isVisible would also be false
    // while the frame is not yet shown, and the menu's check mark would then be wrong.
    return frame_->toolbar && !frame_->toolbar->isHidden();
}

void FrameWindow::ShowStatusBar(bool show) {
    if (frame_->main) frame_->main->statusBar()->setVisible(show);
}

bool FrameWindow::IsStatusBarVisible() const {
    return frame_->main && !frame_->main->statusBar()->isHidden();
}

std::vector<int> FrameWindow::StatusPanes() const {
    return frame_->panes;
}

// Runs a command only if its current state allows it. False means either that it is disabled or
// that nothing on the route handled it.
bool FrameWindow::ExecuteCommand(int id) {
    CommandUI ui = QueryCommand(id);
    if (!ui.enabled) return false;
    return RouteCommand(id);
}

// Asks the route for a command's state now, without using what the menus show. A command nobody on
// the route answers for is disabled, and the grayed mark is applied last so that no update handler
// can lift it.
CommandUI FrameWindow::QueryCommand(int id) {
    CommandUI ui;
    ui.id = id;
    bool bound = RouteUpdate(ui);
    if (!bound || frame_->grayed.count(id)) ui.enabled = false;
    return ui;
}

std::vector<int> FrameWindow::MenuCommandIds() const {
    return frame_->menuIds;
}
std::vector<int> FrameWindow::ToolbarCommandIds() const {
    return frame_->toolbarIds;
}

bool FrameWindow::IsToolbarButtonChecked(int id) const {
    if (!frame_->toolbar) return false;
    // The same command may also have a menu item, so of all its actions the one that sits on the
    // toolbar is picked out.
    for (auto [it, end] = frame_->actions.equal_range(id); it != end; ++it) {
        if (frame_->toolbar->actions().contains(it->second)) return it->second->isChecked();
    }
    return false;
}

std::string FrameWindow::ToolbarTooltip(int id) const {
    if (!frame_->toolbar) return {};
    for (auto [it, end] = frame_->actions.equal_range(id); it != end; ++it) {
        if (frame_->toolbar->actions().contains(it->second))
            return internal::FromQ(it->second->toolTip());
    }
    return {};
}

// The window of this frame that has the focus, offered every command first
// (a focused grid copies on Edit > Copy before its view does anything).
static Window* FocusWindowOf(const FrameWindow& frame) {
    QWidget* focus = QApplication::focusWidget();
    QWidget* top = frame.impl().widget;
    if (!focus || !top || (focus != top && !top->isAncestorOf(focus))) return nullptr;
    Window* w = internal::WindowOf(focus);
    // The frame itself is not returned: its turn comes after the view and the MDI child, and
    // answering here would put it ahead of them.
    return w == &frame ? nullptr : w;
}

// Offers the command to the focused window, the active view, the active MDI child, this frame and
// the application, in that order; the first to return true ends the search. If the focused window
// is the active view and declines, it is asked once more as the view.
bool FrameWindow::RouteCommand(int id) {
    if (Window* f = FocusWindowOf(*this); f && f->OnCmdMsg(id)) return true;
    if (View* v = ActiveViewForRouting(); v && v->OnCmdMsg(id)) return true;
    if (auto* self = dynamic_cast<MdiFrameWindow*>(this)) {
        if (MdiChildWindow* child = self->MDIGetActive(); child && child->OnCmdMsg(id)) return true;
    }
    if (OnCmdMsg(id)) return true;
    if (Application* app = Application::Instance(); app && app->OnCmdMsg(id)) return true;
    return false;
}

// Must keep the same order as RouteCommand, so that the state shown comes from the window that
// would carry the command out.
bool FrameWindow::RouteUpdate(CommandUI& ui) {
    if (Window* f = FocusWindowOf(*this); f && f->OnUpdateCmdMsg(ui)) return true;
    if (View* v = ActiveViewForRouting(); v && v->OnUpdateCmdMsg(ui)) return true;
    if (auto* self = dynamic_cast<MdiFrameWindow*>(this)) {
        if (MdiChildWindow* child = self->MDIGetActive(); child && child->OnUpdateCmdMsg(ui))
            return true;
    }
    if (OnUpdateCmdMsg(ui)) return true;
    if (Application* app = Application::Instance(); app && app->OnUpdateCmdMsg(ui)) return true;
    return false;
}

void FrameWindow::UpdateCommandStates() {
    for (auto& [id, action] : frame_->actions) {
        CommandUI ui = QueryCommand(id);
        action->setEnabled(ui.enabled);
        action->setCheckable(ui.checkable);
        // Set after setCheckable, since only a checkable action can show a check. Qt emits toggled
        // here but not triggered, so refreshing the mark does not run the command that AddCommand
        // connected.
        if (ui.checkable) action->setChecked(ui.checked);
    }
}

void FrameWindow::OnMinimize() {}

// Closes the frame for good and agrees to the close. Only the application's main window also ends
// the message loop; other frames just go away. An override that wants to refuse must return false
// before calling this.
bool FrameWindow::OnClose() {
    Application* app = Application::Instance();
    bool isMain = app && app->GetMainWindow() == this;
    if (frame_->updateTimer) frame_->updateTimer->stop();
    DestroyWindow();
    // These widgets belong to the window just destroyed. With the pointers null, calls such as
    // SetMessageText, IsToolbarVisible or GetMdiClientRect still work and answer as for a frame
    // without them.
    frame_->main = nullptr;
    frame_->toolbar = nullptr;
    frame_->message = nullptr;
    frame_->mdi = nullptr;
    if (isMain) Application::Quit(0);
    return true;
}

// ---- MDI ----

MdiFrameWindow::MdiFrameWindow() = default;

// The Qt sub-windows can outlive the child objects, so each is cut off from its owner before the
// children are destroyed. This runs ahead of the base destructor, which does the same for the
// frame's own widget.
MdiFrameWindow::~MdiFrameWindow() {
    for (auto& child : children_) {
        if (auto* sub = dynamic_cast<MdiSubWindowWidget*>(child->impl().widget.data()))
            sub->owner = nullptr;
    }
    children_.clear();
}

bool MdiFrameWindow::LoadFrame(const Resources& res, int resourceId, const std::string& title,
                               std::vector<int> indicators) {
    return BuildFrame(res, resourceId, title, std::move(indicators), true);
}

// Creates, places and shows a child around the view. The child owns the view and children_ owns
// the child; the returned pointer stays valid until the child is closed.
MdiChildWindow* MdiFrameWindow::CreateChild(std::unique_ptr<View> view, const std::string& title) {
    if (!frame_->mdi || !view) return nullptr;
    auto child = std::make_unique<MdiChildWindow>();
    auto* sub = new MdiSubWindowWidget(child.get());
    internal::AttachWidget(*child, sub, true);
    child->impl().parent = this;
    child->frameWindow_ = this;
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(ToQ(title));
    sub->setWindowIcon(QIcon(internal::AppIconPixmap(16)));
    // The frame's Ctrl+F4 closes whichever child is active; the child's own
    // would make the key ambiguous.
    if (QMenu* menu = sub->systemMenu()) {
        for (QAction* action : menu->actions()) {
            if (!action->shortcuts().contains(QKeySequence(Qt::Key_F4 | Qt::ControlModifier)))
                continue;
            action->setShortcuts({});
            // Qt shows what follows a tab in a menu text as the shortcut. The part before the tab
            // is kept and the key put back as mere text, so the menu still shows it without
            // binding it.
            action->setText(action->text().section('\t', 0, 0) + "\tCtrl+F4");
        }
    }
    view->child_ = child.get();
    view->frame_ = this;
    if (!view->Create(child.get())) return nullptr;
    sub->setWidget(view->impl().widget);
    // The client area's size must be current before the child is placed in it.
    if (QWidget* top = impl().widget; top && top->layout()) top->layout()->activate();
    int open = 0;
    // Counted before the new window is added, so the first child gets index 0 and starts in the
    // corner.
    for (QMdiSubWindow* other : frame_->mdi->subWindowList())
        if (other->isVisible()) ++open;
    frame_->mdi->addSubWindow(sub);
    QStyle* style = frame_->mdi->style();
    // One title bar plus the frame above and below it: with a 24-pixel bar and a 4-pixel frame the
    // step is 32, enough to leave the title of the window behind readable.
    int step = style->pixelMetric(QStyle::PM_TitleBarHeight) +
               2 * style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    sub->setGeometry(internal::ToQRect(NewChildPlacement(GetMdiClientRect(), open, step)));
    sub->show();
    frame_->mdi->setActiveSubWindow(sub);
    child->view_ = std::move(view);
    MdiChildWindow* raw = child.get();
    children_.push_back(std::move(child));
    // Called last, when the child is shown, owns its view and is listed in children_, so the view
    // may use its frame, its child window and its size. raw is needed because child was moved from
    // above.
    raw->GetView()->OnInitialUpdate();
    return raw;
}

std::vector<MdiChildWindow*> MdiFrameWindow::GetChildren() const {
    std::vector<MdiChildWindow*> out;
    if (!frame_->mdi) return out;
    // Qt lists the topmost window last in this order; walking it backwards puts the topmost first,
    // which MDICascade and MDITile build on. A window whose owner is already null is closing and
    // is left out.
    auto list = frame_->mdi->subWindowList(QMdiArea::StackingOrder);
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (auto* sub = dynamic_cast<MdiSubWindowWidget*>(*it); sub && sub->owner)
            out.push_back(sub->owner);
    }
    return out;
}

MdiChildWindow* MdiFrameWindow::MDIGetActive() const {
    if (!frame_->mdi) return nullptr;
    // currentSubWindow still names the child when the focus is outside the frame, where
    // activeSubWindow can be null. Commands therefore keep their target while another window is
    // active.
    auto* sub = dynamic_cast<MdiSubWindowWidget*>(frame_->mdi->currentSubWindow());
    return sub ? sub->owner : nullptr;
}

View* MdiFrameWindow::ActiveViewForRouting() const {
    MdiChildWindow* child = MDIGetActive();
    return child ? child->GetView() : nullptr;
}

Rect MdiFrameWindow::GetMdiClientRect() const {
    if (!frame_->mdi) return {};
    QSize s = frame_->mdi->viewport()->size();
    return {0, 0, s.width(), s.height()};
}

void MdiFrameWindow::MDICascade() {
    std::vector<MdiChildWindow*> order;
    for (MdiChildWindow* c : GetChildren())
        if (c->IsWindowVisible() && !c->IsIconic()) order.push_back(c);
    std::reverse(order.begin(), order.end());  // the topmost ends in front
    QStyle* style = frame_->mdi ? frame_->mdi->style() : QApplication::style();
    int step = style->pixelMetric(QStyle::PM_TitleBarHeight) +
               2 * style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    std::vector<Rect> rects =
        CascadeLayout(GetMdiClientRect(), static_cast<int>(order.size()), step);
    // Each window is raised in turn, so the last in the order ends on top. A maximized child is
    // restored first, as it would otherwise not take its place in the cascade.
    for (size_t i = 0; i < order.size(); ++i) {
        QWidget* w = order[i]->impl().widget;
        w->showNormal();
        w->setGeometry(internal::ToQRect(rects[i]));
        w->raise();
    }
    if (!order.empty()) order.back()->MDIActivate();
}

void MdiFrameWindow::MDITile(bool horizontal) {
    std::vector<MdiChildWindow*> order;
    // Hidden and minimized children get no tile. The topmost window comes first and so takes the
    // first cell.
    for (MdiChildWindow* c : GetChildren())
        if (c->IsWindowVisible() && !c->IsIconic()) order.push_back(c);
    std::vector<Rect> rects =
        TileLayout(GetMdiClientRect(), static_cast<int>(order.size()), horizontal);
    for (size_t i = 0; i < order.size(); ++i) {
        QWidget* w = order[i]->impl().widget;
        w->showNormal();
        w->setGeometry(internal::ToQRect(rects[i]));
    }
}

void MdiFrameWindow::ChildClosed(MdiChildWindow* child) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() != child) continue;
        // The posted closure holds the last reference once this function returns, so the child
        // lives until that closure is gone. It leaves children_ at once, and the return below is
        // needed because erase invalidates the iterator.
        std::shared_ptr<MdiChildWindow> doomed(std::move(*it));
        children_.erase(it);
        // We are inside the child's own close handling: free it afterwards.
        Application::PostClosure([doomed] {});
        return;
    }
}

void MdiChildWindow::MDIActivate() {
    auto* sub = qobject_cast<QMdiSubWindow*>(impl().widget.data());
    if (!sub || !sub->mdiArea()) return;
    sub->mdiArea()->setActiveSubWindow(sub);
    sub->raise();
}

// The order matters: the view's window goes first, then the sub-window loses its owner so that it
// cannot call back, then it is detached, and only then is the child handed to ChildClosed to be
// freed later.
bool MdiChildWindow::OnClose() {
    if (view_) view_->DestroyWindow();
    if (auto* sub = dynamic_cast<MdiSubWindowWidget*>(impl().widget.data())) sub->owner = nullptr;
    internal::DetachWidget(*this);  // Qt closes and frees the frame itself (delete on close)
    if (frameWindow_) frameWindow_->ChildClosed(this);
    return true;
}

// ---- Splitter ----

namespace {
// Gives the panes their initial sizes at the splitter's first real size: a
// splitter that has no size yet would only keep their proportions.
class SplitterSizer : public QObject {
  public:
    SplitterSizer(QSplitter* splitter, std::vector<int>* wanted)
        : QObject(splitter), wanted_(wanted) {}
    // Acts once, on the first resize with at least one pane and a real size, so all panes should
    // be created before the splitter is shown. It returns false in every case, since the splitter
    // must still handle the event itself.
    bool eventFilter(QObject* obj, QEvent* e) override {
        auto* splitter = static_cast<QSplitter*>(obj);
        if (e->type() != QEvent::Resize || splitter->count() == 0) return false;
        int total =
            splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height();
        if (total <= 0) return false;
        QList<int> sizes;
        int used = 0;
        for (int i = 0; i < splitter->count(); ++i) {
            int want =
                i < static_cast<int>(wanted_->size()) ? (*wanted_)[static_cast<size_t>(i)] : 0;
            // The last pane takes what is left after the others and the i handles before it: 800
            // wide with a 5-pixel handle and a first pane of 200 leaves 595. Its own wish is
            // ignored.
            if (i == splitter->count() - 1)
                want = std::max(0, total - used - splitter->handleWidth() * i);
            sizes << want;
            used += want;
        }
        splitter->setSizes(sizes);
        // From here on the user's dragging decides the sizes. The object is still running its own
        // filter, so it is deleted later and not at once.
        splitter->removeEventFilter(this);
        deleteLater();
        return false;
    }

  private:
    // Points at the SplitterWindow's own list, which CreateView fills after this filter is
    // installed; a copy made here would hold only zeros.
    std::vector<int>* wanted_;
};
}  // namespace

// Sets up a single row or a single column on a QSplitter; more than one of both is left to
// CreateGrid. Panes start out null and are filled one by one by CreateView.
bool SplitterWindow::CreateStatic(Window* parent, int rows, int columns) {
    if (rows < 1 || columns < 1) return false;
    if (rows > 1 && columns > 1) return CreateGrid(parent, rows, columns);
    rows_ = rows;
    columns_ = columns;
    auto* splitter = new QSplitter(rows > 1 ? Qt::Vertical : Qt::Horizontal,
                                   parent ? parent->impl().ControlParent() : nullptr);
    splitter->setChildrenCollapsible(false);
    internal::AttachWidget(*this, splitter, true);
    impl().parent = parent;
    panes_.assign(static_cast<size_t>(rows * columns), nullptr);
    initial_.assign(static_cast<size_t>(rows * columns), 0);
    splitter->installEventFilter(new SplitterSizer(splitter, &initial_));
    return true;
}

bool SplitterWindow::CreateView(int row, int column, View& view, Size initial) {
    if (rows_ > 1 && columns_ > 1) return CreateGridView(row, column, view, initial);
    auto* splitter = qobject_cast<QSplitter*>(impl().widget.data());
    if (!splitter || row < 0 || column < 0 || row >= rows_ || column >= columns_) return false;
    if (!view.Create(this)) return false;
    int index = rows_ > 1 ? row : column;
    // Qt appends when the index is past the end, and the stretch factor below applies to whichever
    // widget then sits at index. Creating the panes in ascending order keeps the two in step.
    splitter->insertWidget(index, view.impl().widget);
    panes_[static_cast<size_t>(row * columns_ + column)] = &view;
    initial_[static_cast<size_t>(index)] = rows_ > 1 ? initial.cy : initial.cx;
    // When the splitter grows, the first pane keeps its size and the others share the gain.
    splitter->setStretchFactor(index, index == 0 ? 0 : 1);
    view.frame_ = dynamic_cast<FrameWindow*>(GetParent());
    view.OnInitialUpdate();
    return true;
}

Window* SplitterWindow::GetPane(int row, int column) const {
    return GetPaneView(row, column);
}

// Null both for a position outside the splitter and for a pane that has no view yet. panes_ is
// stored row by row.
View* SplitterWindow::GetPaneView(int row, int column) const {
    if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return nullptr;
    return panes_[static_cast<size_t>(row * columns_ + column)];
}

// ---- Geometry ----

std::vector<Rect> TileLayout(const Rect& client, int count, bool horizontal) {
    std::vector<Rect> out;
    if (count <= 0) return out;
    // Up to three windows share one lane; beyond that the number of lanes is the square root
    // rounded down. Seven windows give two lanes.
    int lanes = count <= 3 ? 1 : static_cast<int>(std::sqrt(static_cast<double>(count)));
    // horizontal: lanes are columns filled top to bottom; vertical: rows filled left to right.
    int laneSpan = horizontal ? client.Width() : client.Height();
    int crossSpan = horizontal ? client.Height() : client.Width();
    int index = 0;
    for (int lane = 0; lane < lanes; ++lane) {
        // Windows left over by the division go to the last lanes: seven in two lanes become three
        // and four.
        int inLane = count / lanes + (lane >= lanes - count % lanes ? 1 : 0);
        // Both edges are computed from the full span, so one lane ends exactly where the next
        // begins and rounding leaves no gap: 100 pixels in three parts are cut at 33 and 66. The
        // tiles within a lane are cut the same way.
        int a0 = laneSpan * lane / lanes;
        int a1 = laneSpan * (lane + 1) / lanes;
        for (int k = 0; k < inLane; ++k, ++index) {
            int b0 = crossSpan * k / inLane;
            int b1 = crossSpan * (k + 1) / inLane;
            if (horizontal)
                out.push_back(
                    {client.left + a0, client.top + b0, client.left + a1, client.top + b1});
            else
                out.push_back(
                    {client.left + b0, client.top + a0, client.left + b1, client.top + a1});
        }
    }
    return out;
}

void FrameWindow::PlaceFrame(const Rect& wanted) {
    QWidget* w = impl().widget;
    if (!w) return;
    Rect placed = internal::PlaceOnScreen(wanted);
    // A frame's contents may ask for more than the screen has; the frame
    // takes the room it is given and its panes scroll.
    const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
    // In Qt an explicit minimum overrides the layout's hint. Contents asking for 1400 in a place
    // 1280 wide get a minimum of 1280; without it Qt would enlarge the frame again in setGeometry.
    // At least 1, as 0 means "not set" and would bring the hint back.
    if (least.width() > placed.Width() || least.height() > placed.Height())
        w->setMinimumSize(std::max(1, std::min(least.width(), placed.Width())),
                          std::max(1, std::min(least.height(), placed.Height())));
    w->setGeometry(internal::ToQRect(placed));
}

// A new child takes three fifths of the client area, but at least 200 by 150 where that fits,
// moved down and right by its index. In 1000 by 700 with step 30 it is 600 by 420 and has 280 of
// room, so ten places; index 10 is back in the corner.
Rect NewChildPlacement(const Rect& client, int index, int step) {
    int w = std::min(client.Width(), std::max(200, client.Width() * 3 / 5));
    int h = std::min(client.Height(), std::max(150, client.Height() * 3 / 5));
    int room = std::min(client.Width() - w, client.Height() - h);
    int places = step > 0 && room > 0 ? room / step + 1 : 1;
    int offset = (index % places) * step;
    return {client.left + offset, client.top + offset, client.left + offset + w,
            client.top + offset + h};
}

std::vector<Rect> CascadeLayout(const Rect& client, int count, int step) {
    std::vector<Rect> out;
    if (count <= 0) return out;
    // Sized so that the last window just reaches the far edges, but never below half the area.
    // Five windows with step 30 in 1000 by 700 are each 880 by 580, the last one at offset 120.
    int w = std::max(client.Width() - step * (count - 1), client.Width() / 2);
    int h = std::max(client.Height() - step * (count - 1), client.Height() / 2);
    int offset = 0;
    for (int i = 0; i < count; ++i) {
        // With many windows the half-size limit applies and the staircase would leave the area, so
        // it starts again in the corner. The test for a positive offset leaves a window already
        // there alone.
        if (offset > 0 &&
            (client.left + offset + w > client.right || client.top + offset + h > client.bottom))
            offset = 0;
        out.push_back({client.left + offset, client.top + offset, client.left + offset + w,
                       client.top + offset + h});
        offset += step;
    }
    return out;
}

}  // namespace veltrane::ui
