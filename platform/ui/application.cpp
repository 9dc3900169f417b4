// The application object: Qt's event loop on the UI thread, posting from any
// thread, application timers.
#include "platform/ui/application.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/text_dump.h"

namespace veltrane::ui {
namespace {

const QEvent::Type kClosureEvent = static_cast<QEvent::Type>(QEvent::User + 17);

class ClosureEvent : public QEvent {
  public:
    explicit ClosureEvent(std::function<void()> fn) : QEvent(kClosureEvent), fn_(std::move(fn)) {}
    std::function<void()> fn_;
};

// Lives on the UI thread and runs posted closures there.
class Poster : public QObject {
  protected:
    void customEvent(QEvent* e) override {
        if (e->type() == kClosureEvent) {
            auto fn = std::move(static_cast<ClosureEvent*>(e)->fn_);
            if (fn) fn();
        }
    }
};

// The user's input that arrives while an operation waits on the UI thread
// (ProcessPendingEventsExceptInput): each key, click, move and wheel turn a
// window got from the window system, and each shortcut the keys made, is kept
// in order and given again once the loop runs without waiting (a run of
// moves as its last). A window's close request is not held: the close box
// acts during a wait. Input for a window that a modal dialog blocks by then
// is dropped, as the window system's would be.
class HeldInput : public QObject {
  public:
    HeldInput() {
        replay_.setInterval(0);
        QObject::connect(&replay_, &QTimer::timeout, [this] { Replay(); });
    }
    int waiting = 0;  // ProcessPendingEventsExceptInput calls under way

  protected:
    bool eventFilter(QObject* receiver, QEvent* e) override {
        if (waiting == 0 || !Held(receiver, e)) return false;
        const bool move = e->type() == QEvent::MouseMove;
        if (move && !held_.empty() && held_.back().receiver == receiver &&
            held_.back().event->type() == QEvent::MouseMove)
            held_.pop_back();
        held_.push_back({receiver, std::unique_ptr<QEvent>(e->clone())});
        if (!replay_.isActive()) replay_.start();
        return true;
    }

  private:
    static bool Held(QObject* receiver, const QEvent* e) {
        switch (e->type()) {
            case QEvent::Shortcut:
                return true;
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
                // As the window system hands it to a window; what Qt then
                // sends on to its widgets follows from that.
                return e->spontaneous() && receiver->isWindowType();
            default:
                return false;
        }
    }
    // The window an input event belongs to (a shortcut's action: its widget's).
    static QWindow* WindowOf(QObject* o) {
        for (; o; o = o->parent()) {
            if (o->isWindowType()) return static_cast<QWindow*>(o);
            if (o->isWidgetType()) return static_cast<QWidget*>(o)->window()->windowHandle();
        }
        return nullptr;
    }
    void Replay() {
        if (waiting > 0) return;
        replay_.stop();
        std::vector<Entry> events;
        events.swap(held_);
        for (Entry& entry : events) {
            if (!entry.receiver) continue;
            QWindow* modal = QGuiApplication::modalWindow();
            QWindow* window = WindowOf(entry.receiver);
            if (modal && window && window != modal && !modal->isAncestorOf(window)) continue;
            QCoreApplication::sendEvent(entry.receiver, entry.event.get());
        }
    }

    struct Entry {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Entry> held_;
    QTimer replay_;
};

std::mutex g_postMutex;
Poster* g_poster = nullptr;  // guarded by g_postMutex
Application* g_app = nullptr;
std::atomic<bool> g_haveUiThread{false};
std::thread::id g_uiThread;
QtMessageHandler g_previousHandler = nullptr;

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// The off-screen platform warns about window features it cannot have, and a
// server started without a login session has no runtime folder; those lines
// tell the operator nothing.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (msg.contains("This plugin does not support")) return;
    if (msg.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) return;
    if (g_previousHandler) g_previousHandler(type, ctx, msg);
}

}  // namespace

void SelectPlatformForEnvironment() {
    if (EnvSet("QT_QPA_PLATFORM")) return;
    if (EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY")) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

struct Application::Impl {
    int argc = 0;
    std::vector<std::string> args;
    std::vector<char*> argv;
    std::unique_ptr<QApplication> app;
    ThreadMessageHandler threadHandler;
    std::map<unsigned, std::unique_ptr<QTimer>> timers;
    Window* mainWindow = nullptr;
    std::string title;
    std::unique_ptr<QObject> textDump;
    std::unique_ptr<HeldInput> heldInput;
};

Application::Application(int argc, char** argv) : impl_(std::make_unique<Impl>()) {
    SelectPlatformForEnvironment();
    for (int i = 0; i < argc; ++i) impl_->args.emplace_back(argv[i]);
    if (impl_->args.empty()) impl_->args.emplace_back("veltrane");
    for (auto& a : impl_->args) impl_->argv.push_back(a.data());
    impl_->argv.push_back(nullptr);
    impl_->argc = static_cast<int>(impl_->args.size());
    g_previousHandler = qInstallMessageHandler(FilterQtMessages);
    impl_->app = std::make_unique<QApplication>(impl_->argc, impl_->argv.data());
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(internal::ToQFont(FontDescription{}));
    g_uiThread = std::this_thread::get_id();
    g_haveUiThread = true;
    g_app = this;
    impl_->textDump = internal::StartTextDump();
    impl_->heldInput = std::make_unique<HeldInput>();
    impl_->app->installEventFilter(impl_->heldInput.get());
    std::lock_guard<std::mutex> lock(g_postMutex);
    g_poster = new Poster;
}

Application::~Application() {
    impl_->timers.clear();
    impl_->heldInput.reset();
    impl_->textDump.reset();
    {
        std::lock_guard<std::mutex> lock(g_postMutex);
        delete g_poster;  // its pending events are dropped with it
        g_poster = nullptr;
    }
    g_app = nullptr;
    impl_->app.reset();
    g_haveUiThread = false;
    qInstallMessageHandler(g_previousHandler);
}

Application* Application::Instance() {
    return g_app;
}

int Application::Run() {
    return QApplication::exec();
}

void Application::Quit(int exitCode) {
    if (IsUiThread()) {
        QCoreApplication::exit(exitCode);
        return;
    }
    PostClosure([exitCode] { QCoreApplication::exit(exitCode); });
}

void Application::ProcessPendingEvents() {
    if (!IsUiThread()) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Application::ProcessPendingEventsExceptInput() {
    if (!IsUiThread() || !g_app) return;
    // Qt's own way of excluding input keeps a window's close request back
    // too; the input is held here instead.
    HeldInput& held = *g_app->impl_->heldInput;
    ++held.waiting;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --held.waiting;
}

void Application::PostClosure(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(g_postMutex);
    if (!g_poster) return;
    QCoreApplication::postEvent(g_poster, new ClosureEvent(std::move(fn)));
}

bool Application::PostThreadMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    std::lock_guard<std::mutex> lock(g_postMutex);
    if (!g_poster) return false;
    QCoreApplication::postEvent(g_poster, new ClosureEvent([msg, wParam, lParam] {
                                    if (g_app && g_app->impl_->threadHandler)
                                        g_app->impl_->threadHandler(msg, wParam, lParam);
                                }));
    return true;
}

void Application::SetThreadMessageHandler(ThreadMessageHandler handler) {
    impl_->threadHandler = std::move(handler);
}

bool Application::IsUiThread() {
    return g_haveUiThread && std::this_thread::get_id() == g_uiThread;
}

bool Application::IsHeadless() {
    if (!qApp) return true;
    QString name = QGuiApplication::platformName();
    return name == "offscreen" || name == "minimal";
}

void Application::SetTimer(unsigned id, unsigned periodMs, std::function<void()> fn) {
    if (!IsUiThread()) {
        PostClosure([this, id, periodMs, fn = std::move(fn)]() mutable {
            SetTimer(id, periodMs, std::move(fn));
        });
        return;
    }
    KillTimer(id);  // the old one may be running its own handler right now
    auto& slot = impl_->timers[id];
    slot = std::make_unique<QTimer>();
    slot->setInterval(static_cast<int>(periodMs));
    QObject::connect(slot.get(), &QTimer::timeout, [fn = std::move(fn)] { fn(); });
    slot->start();
}

void Application::KillTimer(unsigned id) {
    if (!IsUiThread()) {
        PostClosure([this, id] { KillTimer(id); });
        return;
    }
    auto it = impl_->timers.find(id);
    if (it == impl_->timers.end()) return;
    // The timer may be killed from its own handler: let Qt delete it later.
    it->second->stop();
    it->second.release()->deleteLater();
    impl_->timers.erase(it);
}

void Application::SetMainWindow(Window* window) {
    impl_->mainWindow = window;
}
Window* Application::GetMainWindow() const {
    return impl_->mainWindow;
}
void Application::SetAppTitle(const std::string& title) {
    impl_->title = title;
}
const std::string& Application::GetAppTitle() const {
    return impl_->title;
}

}  // namespace veltrane::ui
