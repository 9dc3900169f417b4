// Norvik's windows: the MDI main frame with its menu, toolbar, status bar and
// tray icon; the log window ("Event Log") and the status overview ("Status
// Overview"); and the application object's window
// side (the two window templates, the About box, the event-log routine and
// the status counter message). Every window lives on the UI thread; other
// threads reach them only by posting (log lines, status counters).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frame.h"
#include "platform/ui/tray_icon.h"
#include "server/engine/base/line_channel.h"
#include "server/engine/net/socket_manager.h"
#include "server/engine/runtime/services.h"

namespace veltrane::norvik {

class CNorvikApp;

// The first visible MDI child of frame whose title equals title without
// regard to case, topmost first; null when there is none.
ui::MdiChildWindow* FindVisibleChildByTitle(const ui::MdiFrameWindow* frame,
                                            const std::string& title);

// Any thread: notes that a status counter changed while the status overview
// is ready. Nothing is posted and the sender never waits: the overview
// redraws its counter rows from the counts a few times a second.
void PostStatusCounter(int statusCounterId);
// The flag PostStatusCounter reads: 1 at start, 0 while no overview is shown.
std::atomic<bool>& StatusOverviewReady();

class CView_ConversationWindow : public ui::FormView {
  public:
    explicit CView_ConversationWindow(CNorvikApp& app);
    ~CView_ConversationWindow() override;
    void OnInitialUpdate() override;
    void OnPaint(ui::DeviceContext& dc) override;
    void OnSize(int cx, int cy) override;
    void OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnDestroy() override;

    ui::ListBox* List() const;
    void Clear();
    bool initialised() const { return initialised_; }

  private:
    void FirstDraw();
    void Detach();
    void OnTimer(unsigned id) override;
    CNorvikApp& app_;
    bool initialised_ = false;
    ui::Size pendingSize_;
};

class CView_OverviewStatus : public ui::FormView {
  public:
    explicit CView_OverviewStatus(CNorvikApp& app);
    ~CView_OverviewStatus() override;
    void OnInitialUpdate() override;
    void OnPaint(ui::DeviceContext& dc) override;
    void OnSize(int cx, int cy) override;
    void OnTimer(unsigned id) override;
    void OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnDestroy() override;

    ui::ListView* List() const;
    bool initialised() const { return initialised_; }

    // Writes the counter rows whose text changed since they were drawn.
    void RefreshCounters();

  private:
    void FirstDraw();
    void Detach();
    CNorvikApp& app_;
    bool initialised_ = false;
    ui::Size pendingSize_;
};

class CMainFrame : public ui::MdiFrameWindow {
  public:
    explicit CMainFrame(CNorvikApp& app);
    ~CMainFrame() override;
    // Frame, toolbar, status bar, then the tray icon; false when the frame
    // could not be made.
    bool Create();
    bool trayIconAdded() const { return trayAdded_; }
    void OnMinimize() override;
    void OnDestroy() override;
    // What a left click on the tray icon does.
    void OnTrayEvent(ui::TrayEvent event);

    void SetLogLevel(int level);
    void LoadAdmin();

  private:
    CNorvikApp& app_;
    ui::TrayIcon tray_;
    bool trayAdded_ = false;
};

class CAboutDlg : public ui::Dialog {
  public:
    CAboutDlg(const std::string& build, const std::string& baseDirectory);
    bool OnInitDialog() override;

  private:
    std::string build_;
    std::string baseDirectory_;
};

// The application object's window side. One exists at a time; it is made
// and used on the UI thread, after ui::Application.
class CNorvikApp {
  public:
    CNorvikApp(ui::Application& app, engine::EngineContext& context,
               engine::CSystemSocketManager& sockets, std::string baseDirectory);
    ~CNorvikApp();
    CNorvikApp(const CNorvikApp&) = delete;
    CNorvikApp& operator=(const CNorvikApp&) = delete;

    static CNorvikApp* Instance();

    // Makes the main frame and opens the log window; shows the frame.
    // False when the frame or the log window could not be made.
    bool CreateWindows();
    // The main window goes (the loop has ended); the tray icon with it.
    void DestroyWindows();

    // The event-log routine: any thread. Lines from other threads are posted
    // to the UI thread and shown with the next redraw of the log window.
    void EventLog(const std::string& line);
    // Shows the lines waiting for the log window (UI thread); the window's
    // timer calls it a few times a second.
    void FlushLogLines();

    // "&Log Window", "Status &Overview", "&About Veltrane...".
    void OnLogWindow();
    void OnStatusOverview();
    void OnAbout();

    CMainFrame* mainFrame() const { return frame_.get(); }
    CView_ConversationWindow* logView() const { return logView_; }
    CView_OverviewStatus* statusView() const { return statusView_; }
    engine::EngineContext& context() { return context_; }
    engine::CSystemSocketManager& sockets() { return sockets_; }
    const std::string& baseDirectory() const { return baseDirectory_; }
    ui::Application& application() { return app_; }

    // The configured flag: log lines reach the log window only while it is set.
    std::atomic<bool> configured{false};
    // Set when the log window first draws; never cleared.
    std::atomic<bool> logWindowOpen{false};
    // False: with no display the windows are not kept up to date (the
    // program's choice when nobody can see them; tests look at them).
    bool drawOffscreen = true;
    int logLineCounter = 0;

  private:
    friend class CView_ConversationWindow;
    friend class CView_OverviewStatus;
    void AddLogLine(const std::string& line);
    // Adds the lines waiting in logLines_ (UI thread).
    void AddWaitingLogLines();

    ui::Application& app_;
    engine::EngineContext& context_;
    engine::CSystemSocketManager& sockets_;
    std::string baseDirectory_;
    std::unique_ptr<CMainFrame> frame_;
    std::vector<std::string> pendingLines_;  // for the log window's next redraw
    CView_ConversationWindow* logView_ = nullptr;
    CView_OverviewStatus* statusView_ = nullptr;
    // Lines from other threads wait here for the UI thread; a burst larger
    // than the window keeps is dropped and counted rather than held.
    engine::LineChannel logLines_;
};

}  // namespace veltrane::norvik
