// Norvik's windows.
#include "server/norvik/norvik_windows.h"

#include <cstdio>
#include <deque>

#include "platform/sys/path.h"
#include "platform/sys/shell_error_text.h"
#include "platform/sys/spawn.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "server/engine/base/log.h"
#include "server/engine/config/engine_state.h"
#include "server/engine/runtime/housekeeper.h"
#include "server/norvik/res_norvik.h"
#include "server/norvik/status_overview.h"

namespace veltrane::norvik {

namespace {

// Runs the server's main window, an MDI frame with a log view and a status view, and the
// application object that owns the frame and feeds both. Log lines enter through EventLog from any
// thread, wait in a queue, move to pendingLines_ on the UI thread and reach the list box in
// FlushLogLines. Counter changes only raise a flag, which the status view's timer turns into one
// reread of the rows. Each view registers itself with the application in its constructor, shows
// live data only after FirstDraw, and detaches when destroyed. The g_app pointer lets a posted
// closure find out whether the application still exists.
CNorvikApp* g_app = nullptr;

// Also sets the size of the hand-over queue (half of it, 512 lines) and the backlog at which
// AddLogLine flushes without waiting for the timer.
constexpr int kLogWindowMaxLines = 1024;
constexpr unsigned kClockTimer = 1;
// Shorter than a second, so a tick that comes up to 100 ms late still skips no second of the
// clock; now and then two ticks show the same one.
constexpr unsigned kClockPeriodMs = 900;
// Lines and counts reach the windows with their next redraw, never one
// repaint per event: at 4 a second a busy server costs the window thread
// the same as an idle one.
constexpr unsigned kRedrawTimer = 2;
constexpr unsigned kRedrawPeriodMs = 250;
// Posted by a view to itself at its initial update: it arrives once the view
// has been shown and laid out, which is its first draw. (A form view's own
// surface is covered by its controls and may never be painted itself.)
constexpr unsigned kWmFirstDraw = ui::kWmUser + 100;

// Both titles are also search keys: the views set them in OnInitialUpdate and
// FindVisibleChildByTitle looks for them, so both sides must use the same constant.
const char* const kEventLogTitle = "Event Log";
const char* const kStatusOverviewTitle = "Status Overview";
const char* const kVersionText = "v4.00 Public Alpha 2.02";
const char* const kNoticeText =
    "Mail server for POP3 and SMTP. This program comes with no warranty.";

std::string TwoDigits(int n) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", n);
    return buffer;
}

// The Outbox processor as the command starts it: at once when free, else on
// a thread that waits for the running pass to finish, so that the command
// always brings one more pass.
void StartOutboxProcessorNow(engine::EngineContext& context) {
    if (engine::StartSpoolJob(context, engine::kOutboxProcessor)) return;
    // The start above was refused, either because a pass is running or because no job is set;
    // without a job there is nothing to wait for.
    const auto& work = context.services.spoolJob[engine::kOutboxProcessor];
    if (!work) return;
    engine::RunMark& mark = context.runtime.spoolRunMarks[engine::kOutboxProcessor];
    engine::AtomicFlag& shutDown = context.runtime.shutDown;
    // The job is copied into the thread, but the mark and the stop flag are held by reference, so
    // the context must outlive this thread.
    context.jobs.Start("Outbox processor", [&mark, &shutDown, work] {
        // Token 0 means another pass holds the mark. The mark is tried before the stop flag is
        // looked at, so a mark won during a shut-down still runs its pass.
        engine::RunMark::Token token = 0;
        while ((token = mark.TryStart()) == 0 && !shutDown.load()) sys::WaitMilliseconds(50);
        // Stopped while waiting: no mark was taken, so there is none to release.
        if (token == 0) return;
        work();
        // Must give back the token that TryStart returned; until then further attempts to start
        // this job get 0.
        mark.Release(token);
    });
}

}  // namespace

// ---- helpers ----

ui::MdiChildWindow* FindVisibleChildByTitle(const ui::MdiFrameWindow* frame,
                                            const std::string& title) {
    // The title is compared without regard to case, and hidden children are passed over, so null
    // means "not on show" and not that the window does not exist.
    if (!frame) return nullptr;
    for (ui::MdiChildWindow* child : frame->GetChildren()) {
        if (child->IsWindowVisible() && sys::EqualsNoCase(child->GetWindowText(), title))
            return child;
    }
    return nullptr;
}

// While false, PostStatusCounter drops changes. The status view's Detach clears it and FirstDraw
// sets it again; a view opened later loses nothing by the dropped changes before it, as its
// OnInitialUpdate reads the current values.
std::atomic<bool>& StatusOverviewReady() {
    static std::atomic<bool> ready{true};
    return ready;
}

namespace {

// One flag serves for all counters, so any number of changes between two ticks costs a single
// refresh.
std::atomic<bool>& StatusCountersChanged() {
    static std::atomic<bool> changed{false};
    return changed;
}

}  // namespace

// The id is not needed, because RefreshCounters rereads every row. Only atomics are touched here,
// never a window, so a thread other than the window's may call it.
void PostStatusCounter(int /*statusCounterId*/) {
    if (!StatusOverviewReady().load()) return;
    StatusCountersChanged().store(true, std::memory_order_relaxed);
}

// ---- log window ----

CView_ConversationWindow::CView_ConversationWindow(CNorvikApp& app)
    : ui::FormView(*NorvikResources().FindDialog(id::kLogForm)), app_(app) {
    // Registered from construction on, which CreateWindows relies on to tell whether the view was
    // made and OnLogWindow to avoid making a second one.
    app_.logView_ = this;
    // A log window opened again after being closed receives lines again.
    app_.configured = true;
}

// Covers a view destroyed without OnDestroy having run; after OnDestroy this does nothing.
CView_ConversationWindow::~CView_ConversationWindow() {
    Detach();
}

// Acts only for the view that is registered, so a late call from an old view cannot disconnect a
// newer one. The flag logWindowOpen is left as it is: clearing configured is what makes AddLogLine
// discard the lines that follow.
void CView_ConversationWindow::Detach() {
    if (app_.logView_ != this) return;
    app_.logView_ = nullptr;
    app_.pendingLines_.clear();
    app_.configured = false;
}

void CView_ConversationWindow::OnInitialUpdate() {
    ui::FormView::OnInitialUpdate();
    SetDocumentTitle(kEventLogTitle);
    BindCommand(id::kClearLog, [this] { Clear(); });
    ui::Window::PostMessage(GetSafeHandle(), kWmFirstDraw, 0, 0);
}

void CView_ConversationWindow::OnPaint(ui::DeviceContext& dc) {
    ui::FormView::OnPaint(dc);
    FirstDraw();
}

void CView_ConversationWindow::OnMessage(unsigned msg, std::uintptr_t wParam,
                                         std::intptr_t lParam) {
    // Whichever comes first, this message or a paint, does the set-up; FirstDraw ignores the
    // second.
    if (msg == kWmFirstDraw) FirstDraw();
    ui::FormView::OnMessage(msg, wParam, lParam);
}

void CView_ConversationWindow::FirstDraw() {
    if (initialised_) return;
    initialised_ = true;
    // No usable size event has come yet, so the list takes the size of the client area instead.
    if (pendingSize_.cx <= 0 || pendingSize_.cy <= 0) {
        ui::Rect client = GetClientRect();
        pendingSize_ = {client.Width(), client.Height()};
    }
    if (ui::Window* list = GetDlgItem(id::kLogList))
        list->MoveWindow({0, 0, pendingSize_.cx, pendingSize_.cy});
    // EventLog discards whatever arrives before this is set, so lines logged earlier do not appear
    // in the window.
    app_.logWindowOpen = true;
    SetTimer(kRedrawTimer, kRedrawPeriodMs);
}

void CView_ConversationWindow::OnTimer(unsigned timerId) {
    if (timerId == kRedrawTimer && initialised_) app_.FlushLogLines();
}

// Before the first draw the size is only remembered, and FirstDraw applies the last one.
void CView_ConversationWindow::OnSize(int cx, int cy) {
    if (initialised_) {
        if (ui::Window* list = GetDlgItem(id::kLogList)) list->MoveWindow({0, 0, cx, cy});
    } else {
        pendingSize_ = {cx, cy};
    }
}

void CView_ConversationWindow::OnDestroy() {
    // The timer and the registration go before the base class takes the window down, so no flush
    // is started for a view that is being destroyed.
    KillTimer(kRedrawTimer);
    Detach();
    ui::FormView::OnDestroy();
}

ui::ListBox* CView_ConversationWindow::List() const {
    return GetDlgItemAs<ui::ListBox>(id::kLogList);
}

// The count must fall with the contents. If it stayed at 1000, say, the 25th new line would bring
// it to 1025 and empty a list holding only 24. Lines still in pendingLines_ are kept and appear
// with the next flush.
void CView_ConversationWindow::Clear() {
    if (ui::ListBox* list = List()) list->ResetContent();
    app_.logLineCounter = 0;
}

// ---- status overview ----

CView_OverviewStatus::CView_OverviewStatus(CNorvikApp& app)
    : ui::FormView(*NorvikResources().FindDialog(id::kStatusForm)), app_(app) {
    app_.statusView_ = this;
}

CView_OverviewStatus::~CView_OverviewStatus() {
    Detach();
}

// Like the log view's Detach, it acts only for the registered view, so a newer view is not cut off
// from its counters.
void CView_OverviewStatus::Detach() {
    if (app_.statusView_ != this) return;
    app_.statusView_ = nullptr;
    StatusOverviewReady() = false;
}

void CView_OverviewStatus::OnInitialUpdate() {
    ui::FormView::OnInitialUpdate();
    SetDocumentTitle(kStatusOverviewTitle);
    ui::ListView* list = List();
    if (!list) return;
    list->InsertColumn(0, "", 180);
    list->InsertColumn(1, "", 150);
    const auto& rows = engine::OverviewRows();
    // The rows are inserted in table order, and the fixed indexes 0 and 1 in OnTimer and the index
    // from StatusCounterText in RefreshCounters depend on that order.
    for (std::size_t row = 0; row < rows.size(); ++row) {
        int item = list->InsertItem(-1, rows[row].label);
        std::string value;
        // Rows 0 and 1 are the clock and the up time, which the clock timer fills in, so they hold
        // a placeholder until its first tick.
        if (row <= 1) {
            value = "Waiting for update";
        } else if (rows[row].statusCounterId >= 0) {
            engine::StatusCounterText(app_.context().state, app_.sockets(),
                                      rows[row].statusCounterId, value);
        } else if (row + 1 == rows.size()) {
            // Reached only by a last row that has no counter.
            value = app_.context().state.programBuildNumber;
        }
        if (!value.empty()) list->SetItemText(item, 1, value);
    }
    ui::Window::PostMessage(GetSafeHandle(), kWmFirstDraw, 0, 0);
}

void CView_OverviewStatus::OnPaint(ui::DeviceContext& dc) {
    ui::FormView::OnPaint(dc);
    FirstDraw();
}

void CView_OverviewStatus::OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (msg == kWmFirstDraw) FirstDraw();
    ui::FormView::OnMessage(msg, wParam, lParam);
}

void CView_OverviewStatus::FirstDraw() {
    if (initialised_) return;
    initialised_ = true;
    if (pendingSize_.cx <= 0 || pendingSize_.cy <= 0) {
        ui::Rect client = GetClientRect();
        pendingSize_ = {client.Width(), client.Height()};
    }
    if (ui::Window* list = GetDlgItem(id::kStatusList))
        list->MoveWindow({0, 0, pendingSize_.cx, pendingSize_.cy});
    // From here on counter changes are recorded, and the redraw timer started below picks them up.
    StatusOverviewReady() = true;
    SetTimer(kClockTimer, kClockPeriodMs);
    SetTimer(kRedrawTimer, kRedrawPeriodMs);
}

void CView_OverviewStatus::OnSize(int cx, int cy) {
    if (initialised_) {
        if (ui::Window* list = GetDlgItem(id::kStatusList)) list->MoveWindow({0, 0, cx, cy});
    } else {
        pendingSize_ = {cx, cy};
    }
}

// Rereads every row from the engine's state, whichever counter changed.
void CView_OverviewStatus::RefreshCounters() {
    ui::ListView* list = List();
    if (!list || !IsWindowVisible()) return;
    for (const engine::OverviewRow& row : engine::OverviewRows()) {
        std::string text;
        const int index = engine::StatusCounterText(app_.context().state, app_.sockets(),
                                                    row.statusCounterId, text);
        // A cell is written only when its text differs, so unchanged counters cause no repaint. A
        // negative index is skipped.
        if (index >= 0 && list->GetItemText(index, 1) != text) list->SetItemText(index, 1, text);
    }
}

void CView_OverviewStatus::OnTimer(unsigned timerId) {
    if (!initialised_ || (!app_.drawOffscreen && ui::Application::IsHeadless())) return;
    // The flag is tested after visibility, so it stays set while the window is hidden. It is
    // cleared before the counters are read: a change made during the refresh sets it again and is
    // picked up by the next tick.
    if (timerId == kRedrawTimer) {
        // A change missed while hidden is drawn once the window shows again.
        if (IsWindowVisible() && StatusCountersChanged().exchange(false)) RefreshCounters();
        return;
    }
    if (timerId != kClockTimer) return;
    ui::ListView* list = List();
    if (!list) return;
    const engine::EngineContext& context = app_.context();
    // One reading of the clock serves both rows, so the time and the up time belong to the same
    // moment.
    std::int64_t now = context.clock.Now();
    sys::LocalCalendar local = context.clock.LocalTime(now);
    list->SetItemText(
        0, 1,
        TwoDigits(local.hour) + ":" + TwoDigits(local.minute) + ":" + TwoDigits(local.second));
    list->SetItemText(1, 1, engine::UpTimeText(now - context.state.startTime.load()));
}

void CView_OverviewStatus::OnDestroy() {
    KillTimer(kClockTimer);
    KillTimer(kRedrawTimer);
    Detach();
    ui::FormView::OnDestroy();
}

ui::ListView* CView_OverviewStatus::List() const {
    return GetDlgItemAs<ui::ListView>(id::kStatusList);
}

// ---- main frame ----

CMainFrame::CMainFrame(CNorvikApp& app) : app_(app) {}

CMainFrame::~CMainFrame() {
    if (trayAdded_) tray_.Remove();
}

// Fails only when the frame itself cannot be loaded; a missing tray icon is no failure and only
// changes what OnMinimize does. The commands bound here hold the engine context by reference, so
// it must outlive the frame.
bool CMainFrame::Create() {
    if (!LoadFrame(NorvikResources(), id::kMainFrame, "Veltrane")) return false;

    engine::EngineContext& context = app_.context();
    BindCommand(id::kStartHousekeeper, [&context] { engine::StartHousekeeper(context); });
    BindCommand(id::kProcessLocalMail,
                [&context] { engine::StartSpoolJob(context, engine::kMailSpooler); });
    // Does nothing while a collection is running or when collection is switched off.
    BindCommand(id::kInitiatePopCollect, [&context] {
        if (!context.runtime.popCollectionRunning.load() &&
            context.state.enablePOPCollection.load())
            context.runtime.inboundDue = 0;  // the next tick starts the inbound run
    });
    BindCommand(id::kProcessMailscan,
                [&context] { engine::StartSpoolJob(context, engine::kMailscan); });
    BindCommand(id::kRequeueFailed, [&context] { engine::RequeueFailedMessages(context); });
    BindCommand(id::kSendWaitingMail, [&context] {
        StartOutboxProcessorNow(context);
        // The Outbox processor alone leaves the waiting external mail alone:
        // send it as a trigger file's send flag does.
        (void)engine::StartForcedSend(context);
    });
    BindCommand(id::kLoadAdmin, [this] { LoadAdmin(); });
    // The position in this array is the level handed to SetLogLevel, so the order must match the
    // texts there, from 0 for none to 4 for diagnostic.
    const int levels[] = {id::kLogNone, id::kLogLimited, id::kLogInformational, id::kLogVerbose,
                          id::kLogDiagnostic};
    for (int level = 0; level <= 4; ++level)
        BindCommand(levels[level], [this, level] { SetLogLevel(level); });

    if (ui::TrayIcon::IsAvailable())
        trayAdded_ = tray_.Add("Veltrane", [this](ui::TrayEvent e) { OnTrayEvent(e); });
    return true;
}

void CMainFrame::OnMinimize() {
    // Without a tray icon there would be no way back: minimise normally then.
    if (trayAdded_) ShowWindow(ui::ShowCommand::Hide);
}

// OnMinimize hides a window that is also minimised, so both steps are needed: Show makes it
// visible and Restore undoes the minimising.
void CMainFrame::OnTrayEvent(ui::TrayEvent event) {
    if (event != ui::TrayEvent::LeftButtonDown) return;
    ShowWindow(ui::ShowCommand::Show);
    ShowWindow(ui::ShowCommand::Restore);
}

void CMainFrame::OnDestroy() {
    if (trayAdded_) tray_.Remove();
    // Cleared so that the destructor does not remove the icon a second time.
    trayAdded_ = false;
    ui::MdiFrameWindow::OnDestroy();
}

// The level indexes kTexts without a check, so it must be 0 to 4, as the commands bound in Create
// pass it.
void CMainFrame::SetLogLevel(int level) {
    static const char* const kTexts[] = {"Log level set to none", "Log level set to limited",
                                         "Log level set to informational",
                                         "Log level set to verbose", "Log level set to diagnostic"};
    engine::EngineContext& context = app_.context();
    context.state.log.level = level;
    context.log.Configure(context.state.log);
    engine::LogEvent(engine::kLogNone, kTexts[level]);
}

void CMainFrame::LoadAdmin() {
    const std::string& base = app_.baseDirectory();
    std::string program = sys::JoinPath(base, "APPS/admin");
    auto started = sys::StartProgram(program, {base}, base);
    if (started) {
        // Admin runs on by itself; the server does not wait for it to end.
        sys::ForgetProgram(*started);
        return;
    }
    // An error code without a text is not logged.
    if (const char* text = sys::ShellErrorText(started.error().code))
        engine::LogEvent(engine::kLogNone,
                         std::string("Failed to start Admin, error reported: ") + text);
}

// ---- About box ----

CAboutDlg::CAboutDlg(const std::string& build, const std::string& baseDirectory)
    : ui::Dialog(*NorvikResources().FindDialog(id::kAboutDialog)),
      build_(build),
      baseDirectory_(baseDirectory) {}

bool CAboutDlg::OnInitDialog() {
    SetDlgItemText(id::kAboutVersion, kVersionText);
    SetDlgItemText(id::kAboutNotice, kNoticeText);
    SetDlgItemText(id::kAboutSystemInfo,
                   "Internal program build: " + build_ + "\r\nBase directory: " + baseDirectory_);
    return true;
}

// ---- application ----

CNorvikApp::CNorvikApp(ui::Application& app, engine::EngineContext& context,
                       engine::CSystemSocketManager& sockets, std::string baseDirectory)
    : app_(app),
      context_(context),
      sockets_(sockets),
      baseDirectory_(std::move(baseDirectory)),
      // Half the window's lines: a burst taken at once never empties the
      // window it is shown in.
      logLines_(kLogWindowMaxLines / 2, kLogWindowMaxLines / 2 * 256) {
    g_app = this;
    StatusOverviewReady() = true;
    app_.SetAppTitle("Veltrane");
    app_.BindCommand(ui::kIdAppAbout, [this] { OnAbout(); });
    app_.BindCommand(id::kLogWindow, [this] { OnLogWindow(); });
    app_.BindCommand(id::kStatusOverview, [this] { OnStatusOverview(); });
    sockets_.SetStatusPost([](int counterId) { PostStatusCounter(counterId); });
}

CNorvikApp::~CNorvikApp() {
    // The callback and the commands go first, so that no new call arrives while the windows are
    // taken down.
    sockets_.SetStatusPost(nullptr);
    for (int command : {ui::kIdAppAbout, id::kLogWindow, id::kStatusOverview})
        app_.UnbindCommand(command);
    DestroyWindows();
    // Released here and not left to member destruction, because a view's destructor calls Detach,
    // which still uses this object's logView_, statusView_ and pendingLines_.
    frame_.reset();
    // From now on a closure that EventLog posted earlier finds no application and does nothing.
    if (g_app == this) g_app = nullptr;
}

CNorvikApp* CNorvikApp::Instance() {
    return g_app;
}

// The log view is required and its absence is a failure, while the status view may be missing. On
// failure after the frame was made, the frame stays for the caller to remove with DestroyWindows.
bool CNorvikApp::CreateWindows() {
    frame_ = std::make_unique<CMainFrame>(*this);
    if (!frame_->Create()) {
        frame_.reset();
        return false;
    }
    app_.SetMainWindow(frame_.get());
    frame_->MoveWindow({40, 40, 900, 600});
    frame_->ShowWindow(ui::ShowCommand::Show);
    OnLogWindow();
    if (!logView_) return false;
    OnStatusOverview();
    frame_->UpdateWindow();
    // Lets the first-draw messages the views posted arrive before the event loop runs, so that the
    // log window already takes lines while the server starts.
    ui::Application::ProcessPendingEvents();
    return true;
}

// May be called again, as the destructor does after main has: a frame that no longer exists ends
// it at once. The children are closed before the frame, so their OnDestroy stops the timers and
// detaches the views first.
void CNorvikApp::DestroyWindows() {
    if (!frame_ || !frame_->Exists()) return;
    if (app_.GetMainWindow() == frame_.get()) app_.SetMainWindow(nullptr);
    for (ui::MdiChildWindow* child : frame_->GetChildren()) child->Close();
    // Closing (not only destroying) also stops the frame's own timers; no
    // longer the main window, the frame does not end the event loop.
    frame_->Close();
}

void CNorvikApp::EventLog(const std::string& line) {
    if (!logWindowOpen.load()) return;
    // Never touch the window from another thread: the UI thread adds the
    // line, with one posted wake-up for however many lines wait.
    if (logLines_.Push(line) != engine::LineChannel::PushResult::kWake) return;
    // On the UI thread the lines are drawn right away, which also works while the event loop is
    // not running yet.
    if (ui::Application::IsUiThread()) {
        AddWaitingLogLines();
        FlushLogLines();
        return;
    }
    // The closure looks the application up when it runs instead of holding a pointer, since the
    // application may be gone by then.
    ui::Application::PostClosure([] {
        if (CNorvikApp* app = CNorvikApp::Instance()) app->AddWaitingLogLines();
    });
}

// Runs on the UI thread only, because pendingLines_ has no lock.
void CNorvikApp::AddWaitingLogLines() {
    std::uint64_t dropped = 0;
    std::deque<std::string> lines = logLines_.Take(dropped);
    for (const std::string& line : lines) AddLogLine(line);
    // The queue keeps the oldest lines; those dropped came after them.
    if (dropped > 0)
        AddLogLine("(" + std::to_string(dropped) + " log lines not shown: they came too fast)");
}

void CNorvikApp::AddLogLine(const std::string& line) {
    if (!configured.load() || !logWindowOpen.load() || !logView_) return;
    pendingLines_.push_back(line);
    // A window's worth waiting is drawn at once, so the wait stays bounded.
    if (pendingLines_.size() >= static_cast<std::size_t>(kLogWindowMaxLines)) FlushLogLines();
}

void CNorvikApp::FlushLogLines() {
    if (pendingLines_.empty()) return;
    std::vector<std::string> lines;
    // The waiting lines are taken out before the window is looked for, so if it is hidden or
    // closed they are discarded and do not pile up.
    lines.swap(pendingLines_);
    if (!configured.load() || !logWindowOpen.load()) return;
    ui::MdiChildWindow* child = FindVisibleChildByTitle(frame_.get(), kEventLogTitle);
    if (!child) return;
    auto* view = dynamic_cast<CView_ConversationWindow*>(child->GetView());
    ui::ListBox* list = view ? view->List() : nullptr;
    if (!list) return;
    // The window keeps at most kLogWindowMaxLines: the line after them
    // empties it. Lines an emptying would take away again are never added.
    std::size_t first = 0;
    int counter = logLineCounter;
    bool emptied = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (++counter > kLogWindowMaxLines) {
            counter = 0;
            first = i + 1;
            emptied = true;
        }
    }
    if (emptied) list->ResetContent();
    int index = -1;
    for (std::size_t i = first; i < lines.size(); ++i) index = list->AddString(lines[i]);
    // Scrolls to the newest line; the index is still -1 when the last waiting line was the one
    // that emptied the list.
    if (index >= 0) list->SetTopIndex(index);
    logLineCounter = counter;
}

// Keeps to one log view: an existing one is brought to the front if it is visible, and left alone
// if it is hidden.
void CNorvikApp::OnLogWindow() {
    if (!frame_) return;
    if (logView_) {
        if (ui::MdiChildWindow* child = FindVisibleChildByTitle(frame_.get(), kEventLogTitle))
            child->MDIActivate();
        return;
    }
    // The frame takes ownership of the view; logView_ is a plain pointer that the view sets and
    // clears itself.
    frame_->CreateChild(std::make_unique<CView_ConversationWindow>(*this),
                        NorvikResources().LoadString(id::kLogWindowTemplate));
}

// Works as OnLogWindow does, with statusView_ as the sign that the view exists.
void CNorvikApp::OnStatusOverview() {
    if (!frame_) return;
    if (statusView_) {
        if (ui::MdiChildWindow* child = FindVisibleChildByTitle(frame_.get(), kStatusOverviewTitle))
            child->MDIActivate();
        return;
    }
    frame_->CreateChild(std::make_unique<CView_OverviewStatus>(*this),
                        NorvikResources().LoadString(id::kStatusWindowTemplate));
}

void CNorvikApp::OnAbout() {
    CAboutDlg dialog(context_.state.programBuildNumber, baseDirectory_);
    dialog.DoModal(frame_.get());
}

}  // namespace veltrane::norvik
