// Norvik's windows over a running server on a copy of the sample base
// directory: both child windows with the log lines and the overview rows (a
// PNG of the frame is written for a look), "&Clear", counts that follow real
// client connections, the log-level commands, the job commands, the About
// box, the menu with its prompts and the minimise rule without a tray icon.
#include "server/norvik/norvik_windows.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/sys/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "server/norvik/res_norvik.h"
#include "server/norvik/server_assembly.h"
#include "server/norvik/ui_main_loop.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::norvik {
namespace {

namespace fs = std::filesystem;

// Off-screen unless a test run under a display asks for it (the Xvfb check).
ui::Application& TestApp() {
    static ui::Application* app = [] {
        if (!std::getenv("VELTRANE_NORVIK_TEST_DISPLAY"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static char name[] = "test_veltrane_norvik";
        static char* argv[] = {name, nullptr};
        return new ui::Application(1, argv);
    }();
    return *app;
}

int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

int Connect(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Runs the UI thread's events until done() holds, at most for seconds.
bool PumpUntil(const std::function<bool()>& done, double seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
        ui::Application::ProcessPendingEvents();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ui::Application::ProcessPendingEvents();
    return done();
}

// The server as the program puts it together, on a copy of the sample whose
// listeners use free ports.
class RunningNorvik {
  public:
    RunningNorvik()
        : loop_(TestApp()),
          assembly_(loop_, sys::SystemClock()),
          windows_(TestApp(), assembly_.server().context(), assembly_.network().manager(),
                   base_.path()) {}

    // Copies the sample, installs the services (with recorders around the
    // job hooks) and starts; false when start-up failed.
    bool Start() {
        fs::path sample = fs::path(__FILE__).parent_path() / "../../../sample/base";
        fs::copy(sample, base_.path(), fs::copy_options::recursive);
        std::string file = base_.Path("config/VELTRANE.DAT");
        std::string text = base_.ReadFile("config/VELTRANE.DAT");
        popPort = FreePort();
        smtpPort = FreePort();
        text = Replace(text, "POPServerListenPort=1110",
                       "POPServerListenPort=" + std::to_string(popPort));
        text = Replace(text, "SMTPServerListenPort=2525",
                       "SMTPServerListenPort=" + std::to_string(smtpPort));
        text = Replace(text, "KavrinServerListenPort=13976",
                       "KavrinServerListenPort=" + std::to_string(FreePort()));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

        auto& services = server_.services();
        for (int job = 0; job < engine::kSpoolJobCount; ++job) {
            auto inner = services.spoolJob[job];
            services.spoolJob[job] = [this, job, inner] {
                ++spoolRuns[job];
                if (inner) inner();
            };
        }
        services.clearRequeueFiles = [this, inner = services.clearRequeueFiles] {
            ++requeueRuns;
            if (inner) inner();
        };
        services.smtpInitiator = [this](int requested) {
            if (requested == 1) ++forcedInitiatorRuns;
        };

        engine::LogOutputs outputs;
        outputs.window = [this](const std::string& line) { windows_.EventLog(line); };
        server_.log().SetOutputs(outputs);
        std::string failure;
        if (!windows_.CreateWindows()) return false;
        return server_.InitInstance(base_.path(), failure);
    }

    ~RunningNorvik() {
        windows_.DestroyWindows();
        server_.Shutdown();
        server_.log().SetOutputs(engine::LogOutputs{});
    }

    static std::string Replace(std::string text, const std::string& from, const std::string& to) {
        std::size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }

    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        if (auto* view = windows_.logView())
            for (int i = 0; i < view->List()->GetCount(); ++i)
                lines.push_back(view->List()->GetText(i));
        return lines;
    }
    bool LogHas(const std::string& text) {
        for (const std::string& line : LogLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::string Row(int row) {
        auto* view = windows_.statusView();
        return view ? view->List()->GetItemText(row, 1) : std::string("<no overview>");
    }

    CNorvikApp& windows() { return windows_; }
    CMainFrame& frame() { return *windows_.mainFrame(); }
    engine::NorvikServer& server() { return server_; }
    const test::TempFolder& base() const { return base_; }

    int popPort = 0;
    int smtpPort = 0;
    std::atomic<int> spoolRuns[engine::kSpoolJobCount] = {};
    std::atomic<int> forcedInitiatorRuns{0};
    std::atomic<int> requeueRuns{0};

  private:
    test::TempFolder base_;
    UiMainLoop loop_;
    ServerAssembly assembly_;
    engine::NorvikServer& server_ = assembly_.server();
    CNorvikApp windows_;
};

TEST(NorvikWindows, BothChildWindowsShowTheLogAndTheOverviewAndClearEmptiesTheLog) {
    RunningNorvik norvik;
    ASSERT_TRUE(norvik.Start());
    ASSERT_TRUE(PumpUntil([&] { return norvik.LogHas("Dispatcher engine started"); }))
        << "open " << norvik.windows().logWindowOpen << " configured "
        << norvik.windows().configured << " lines " << norvik.LogLines().size() << " view "
        << norvik.windows().logView() << " init "
        << (norvik.windows().logView() ? norvik.windows().logView()->initialised() : 0);
    EXPECT_TRUE(norvik.frame().IsWindowVisible());
    ui::MdiChildWindow* log = FindVisibleChildByTitle(&norvik.frame(), "event log");
    ui::MdiChildWindow* overview = FindVisibleChildByTitle(&norvik.frame(), "Status Overview");
    ASSERT_TRUE(log && overview);
    EXPECT_EQ(FindVisibleChildByTitle(&norvik.frame(), "Log Window"), nullptr);
    // Both children open inside the client area, the second below and right of the first.
    ui::Rect client = norvik.frame().GetMdiClientRect();
    for (ui::MdiChildWindow* child : {log, overview}) {
        ui::Rect r = child->GetWindowRect();
        EXPECT_EQ(r.Intersect(client), r) << ui::ToString(r) << " in " << ui::ToString(client);
    }
    EXPECT_GT(overview->GetWindowRect().left, log->GetWindowRect().left);
    EXPECT_TRUE(norvik.LogHas("Service startup completed"));
    // Lines reach the window padded to 78 columns, as the consoles get them.
    EXPECT_EQ(norvik.LogLines().front().size(), 78u);

    ui::ListView* rows = norvik.windows().statusView()->List();
    ASSERT_EQ(rows->GetItemCount(), 13);
    EXPECT_EQ(rows->GetColumnCount(), 2);
    EXPECT_EQ(rows->GetItemText(4, 0), "SMTP Clients");
    EXPECT_EQ(rows->GetItemText(3, 1), "0/50");
    EXPECT_EQ(rows->GetItemText(4, 1), "0/50");
    EXPECT_EQ(rows->GetItemText(12, 0), "EXE Build");
    EXPECT_EQ(rows->GetItemText(12, 1), "3454");
    EXPECT_EQ(rows->GetItemText(2, 1), "");
    // The clock rows leave "Waiting for update" at the timer's first tick.
    ASSERT_TRUE(PumpUntil([&] { return norvik.Row(1) == "0 min"; })) << norvik.Row(1);
    EXPECT_EQ(norvik.Row(0).size(), 8u);
    EXPECT_EQ(norvik.Row(0)[2], ':');

    // A line from another thread is posted, then shown.
    std::thread([] { engine::LogEvent(engine::kLogNone, "A line from a session thread"); }).join();
    ASSERT_TRUE(PumpUntil([&] { return norvik.LogHas("A line from a session thread"); }));

    norvik.frame().MoveWindow({0, 0, 900, 640});
    norvik.frame().ExecuteCommand(ui::kIdWindowTileHorz);
    ui::Application::ProcessPendingEvents();
    std::string png = (fs::temp_directory_path() / "norvik_windows.png").string();
    ASSERT_TRUE(norvik.frame().RenderToPng(png));
    EXPECT_GT(fs::file_size(png), 5000u);
    if (!std::getenv("VELTRANE_KEEP_PNG")) fs::remove(png);

    // "&Clear" is the log view's command: it empties the list box.
    log->MDIActivate();
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kClearLog));
    EXPECT_EQ(norvik.windows().logView()->List()->GetCount(), 0);
    EXPECT_EQ(norvik.windows().logLineCounter, 0);

    // The window keeps at most 1024 lines: the next one empties it.
    for (int i = 0; i < 1024; ++i) norvik.windows().EventLog("line " + std::to_string(i));
    EXPECT_EQ(norvik.windows().logView()->List()->GetCount(), 1024);
    norvik.windows().EventLog("line 1024");
    EXPECT_EQ(norvik.windows().logView()->List()->GetCount(), 0);

    // Lines from other threads come faster than the window thread takes
    // them: what does not fit in the queue is dropped and counted, not held.
    std::thread([&] {
        for (int i = 0; i < 5000; ++i) norvik.windows().EventLog("burst " + std::to_string(i));
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return norvik.LogHas("burst 511"); }));
    EXPECT_LE(norvik.windows().logView()->List()->GetCount(), 513);
    EXPECT_TRUE(norvik.LogHas("log lines not shown: they came too fast)"));
    EXPECT_FALSE(norvik.LogHas("burst 4999"));
    if (std::getenv("VELTRANE_KEEP_PNG"))
        (void)norvik.frame().RenderToPng(
            (fs::temp_directory_path() / "norvik_log_burst.png").string());

    // Lines of other threads wait for the window's next redraw and are then
    // added together, under the same limit.
    log->MDIActivate();
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kClearLog));
    std::thread([&norvik] {
        for (int i = 0; i < 400; ++i) norvik.windows().EventLog("batch " + std::to_string(i));
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return norvik.LogHas("batch 399"); }));
    // All of them fit the queue (a line of the server's own may have come
    // in between).
    ui::ListBox* shown = norvik.windows().logView()->List();
    EXPECT_GE(shown->GetCount(), 400);
    EXPECT_LE(shown->GetCount(), 402);
    EXPECT_EQ(shown->GetText(shown->GetCount() - 1), "batch 399");

    // Closed, the log window gets nothing; opened again, it gets lines again.
    log->Close();
    ASSERT_TRUE(PumpUntil([&] { return norvik.windows().logView() == nullptr; }));
    EXPECT_FALSE(norvik.windows().configured.load());
    engine::LogEvent(engine::kLogNone, "Logged while the log window is closed");
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kLogWindow));
    ASSERT_NE(norvik.windows().logView(), nullptr);
    EXPECT_TRUE(norvik.windows().configured.load());
    ASSERT_TRUE(PumpUntil([&] { return norvik.windows().logView()->initialised(); }));
    engine::LogEvent(engine::kLogNone, "Logged after reopening");
    EXPECT_TRUE(PumpUntil([&] { return norvik.LogHas("Logged after reopening"); }));
    EXPECT_FALSE(norvik.LogHas("Logged while the log window is closed"));
    // The command on an open window brings it to the top; no second one.
    FindVisibleChildByTitle(&norvik.frame(), "Status Overview")->MDIActivate();
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kLogWindow));
    EXPECT_EQ(norvik.frame().GetChildren().size(), 2u);
    EXPECT_EQ(norvik.frame().MDIGetActive(), FindVisibleChildByTitle(&norvik.frame(), "Event Log"));
    // Ctrl+F4 closes the active child window, the log window here.
    ui::MdiChildWindow* active = norvik.frame().MDIGetActive();
    ASSERT_NE(active, nullptr);
    ui::ActivateTopLevel(norvik.frame());
    active->GetView()->SetFocus();
    ui::SimulateKey(*active->GetView(), ui::vk::kF1 + 3, ui::mk::kControl);
    ASSERT_TRUE(PumpUntil([&] { return norvik.windows().logView() == nullptr; }));
    EXPECT_EQ(norvik.frame().GetChildren().size(), 1u);
}

TEST(NorvikWindows, OverviewCountsFollowRealClientConnections) {
    RunningNorvik norvik;
    ASSERT_TRUE(norvik.Start());
    ASSERT_TRUE(PumpUntil([&] { return norvik.LogHas("Dispatcher engine started"); }));
    int smtp = Connect(norvik.smtpPort);
    ASSERT_GE(smtp, 0);
    EXPECT_TRUE(PumpUntil([&] { return norvik.Row(4) == "1/50"; })) << norvik.Row(4);
    int pop = Connect(norvik.popPort);
    ASSERT_GE(pop, 0);
    EXPECT_TRUE(PumpUntil([&] { return norvik.Row(3) == "1/50"; })) << norvik.Row(3);
    ::close(smtp);
    ::close(pop);
    EXPECT_TRUE(PumpUntil([&] { return norvik.Row(3) == "0/50" && norvik.Row(4) == "0/50"; }))
        << norvik.Row(3) << " " << norvik.Row(4);

    // Closed, the overview gets nothing posted; reopened, it starts from the
    // current counts.
    FindVisibleChildByTitle(&norvik.frame(), "Status Overview")->Close();
    ASSERT_TRUE(PumpUntil([&] { return norvik.windows().statusView() == nullptr; }));
    EXPECT_FALSE(StatusOverviewReady().load());
    smtp = Connect(norvik.smtpPort);
    ASSERT_GE(smtp, 0);
    PumpUntil([] { return false; }, 0.3);  // nothing is posted meanwhile
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kStatusOverview));
    ASSERT_NE(norvik.windows().statusView(), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return norvik.Row(4) == "1/50"; })) << norvik.Row(4);
    EXPECT_TRUE(PumpUntil([] { return StatusOverviewReady().load(); }));
    ::close(smtp);
    EXPECT_TRUE(PumpUntil([&] { return norvik.Row(4) == "0/50"; })) << norvik.Row(4);
}

TEST(NorvikWindows, LogLevelCommandsChangeWhatIsLogged) {
    RunningNorvik norvik;
    ASSERT_TRUE(norvik.Start());
    ASSERT_TRUE(PumpUntil([&] { return norvik.LogHas("Dispatcher engine started"); }));
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kLogNone));
    EXPECT_EQ(norvik.server().state().log.level, 0);
    EXPECT_EQ(norvik.server().log().Settings().level, 0);
    engine::LogEvent(engine::kLogVerbose, "verbose while none");
    engine::LogEvent(engine::kLogLimited, "limited while none");
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kLogVerbose));
    engine::LogEvent(engine::kLogVerbose, "verbose while verbose");
    engine::LogEvent(engine::kLogDiagnostic, "diagnostic while verbose");
    ASSERT_TRUE(PumpUntil([&] { return norvik.LogHas("verbose while verbose"); }));
    EXPECT_TRUE(norvik.LogHas("Log level set to none"));
    EXPECT_TRUE(norvik.LogHas("Log level set to verbose"));
    EXPECT_TRUE(norvik.LogHas("limited while none"));  // levels below 2 always show
    EXPECT_FALSE(norvik.LogHas("verbose while none"));
    EXPECT_FALSE(norvik.LogHas("diagnostic while verbose"));
    const std::pair<int, const char*> levels[] = {
        {id::kLogDiagnostic, "Log level set to diagnostic"},
        {id::kLogInformational, "Log level set to informational"},
        {id::kLogLimited, "Log level set to limited"}};
    int expected[] = {4, 2, 1};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(norvik.frame().ExecuteCommand(levels[i].first));
        EXPECT_EQ(norvik.server().state().log.level, expected[i]);
        EXPECT_TRUE(PumpUntil([&] { return norvik.LogHas(levels[i].second); }));
    }
    // The file follows the level too.
    std::string file = norvik.base().ReadFile("norvik.log");
    EXPECT_NE(file.find("verbose while verbose"), std::string::npos);
    EXPECT_EQ(file.find("verbose while none"), std::string::npos);
}

TEST(NorvikWindows, ManualProcessingCommandsStartTheirJobs) {
    RunningNorvik norvik;
    ASSERT_TRUE(norvik.Start());
    ASSERT_TRUE(PumpUntil([&] { return norvik.LogHas("Dispatcher engine started"); }));
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kLogDiagnostic));
    auto& spool = norvik.spoolRuns;
    int local = spool[engine::kMailSpooler], outbox = spool[engine::kOutboxProcessor];
    int mailscan = spool[engine::kMailscan];

    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kProcessLocalMail));
    EXPECT_TRUE(PumpUntil([&] { return spool[engine::kMailSpooler] > local; }));
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kProcessMailscan));
    EXPECT_TRUE(PumpUntil([&] { return spool[engine::kMailscan] > mailscan; }));

    // Send: one more Outbox pass; the SMTP initiator, forced, only while
    // external sending is on.
    ASSERT_FALSE(norvik.server().state().enableSMTPOutExternalDomain.load());
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kSendWaitingMail));
    EXPECT_TRUE(PumpUntil([&] { return spool[engine::kOutboxProcessor] > outbox; }));
    EXPECT_EQ(norvik.forcedInitiatorRuns.load(), 0);
    norvik.server().state().enableSMTPOutExternalDomain = true;
    outbox = spool[engine::kOutboxProcessor];
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kSendWaitingMail));
    EXPECT_TRUE(PumpUntil([&] { return spool[engine::kOutboxProcessor] > outbox; }));
    EXPECT_TRUE(PumpUntil([&] { return norvik.forcedInitiatorRuns > 0; }));

    // Collect: the next tick starts the inbound run, when collection is on.
    engine::EngineRuntime& runtime = norvik.server().runtime();
    runtime.inboundDue = 4102444800;  // far ahead
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kInitiatePopCollect));
    EXPECT_EQ(runtime.inboundDue.load(), 4102444800);
    norvik.server().state().enablePOPCollection = true;
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kInitiatePopCollect));
    EXPECT_EQ(runtime.inboundDue.load(), 0);
    norvik.server().state().enablePOPCollection = false;

    int requeues = norvik.requeueRuns;
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kRequeueFailed));
    EXPECT_EQ(norvik.requeueRuns, requeues + 1);

    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kStartHousekeeper));
    EXPECT_TRUE(PumpUntil([&] { return norvik.LogHas("Housekeeping complete, rescheduled for"); }));

    // No console program in the base directory: the shell's text is logged.
    norvik.base().MakeFolder("APPS");
    ASSERT_TRUE(norvik.frame().ExecuteCommand(id::kLoadAdmin));
    EXPECT_TRUE(PumpUntil([&] {
        return norvik.LogHas(
            "Failed to start Admin, error reported: The specified file was not found.");
    }));
    EXPECT_FALSE(norvik.frame().QueryCommand(id::kServiceStartup).enabled);
    EXPECT_FALSE(norvik.frame().QueryCommand(id::kCoreDump).enabled);
}

TEST(NorvikWindows, MenuToolbarPromptsAboutBoxAndMinimisingWithoutATrayIcon) {
    RunningNorvik norvik;
    ASSERT_TRUE(norvik.Start());
    CMainFrame& frame = norvik.frame();
    EXPECT_EQ(frame.ToolbarCommandIds(),
              (std::vector<int>{32773, 32775, 32776, 32777, 32774, 32778, 32790, 57664}));
    EXPECT_EQ(frame.ToolbarTooltip(id::kSendWaitingMail), "Send Waiting Mail");
    EXPECT_EQ(NorvikResources().Prompt(id::kSendWaitingMail), "Send queued external mail");
    EXPECT_EQ(NorvikResources().Prompt(id::kLogNone), "Display only serious error warnings");
    EXPECT_EQ(frame.StatusPanes(), (std::vector<int>{0, ui::kIdIndicatorCaps, ui::kIdIndicatorNum,
                                                     ui::kIdIndicatorScrl}));
    // "&Clear" belongs to the log view: enabled while the log window is active.
    FindVisibleChildByTitle(&frame, "Event Log")->MDIActivate();
    for (int command : frame.MenuCommandIds()) {
        bool grayed = command == id::kServiceStartup || command == id::kCoreDump;
        EXPECT_EQ(frame.QueryCommand(command).enabled, !grayed) << command;
    }
    FindVisibleChildByTitle(&frame, "Status Overview")->MDIActivate();
    EXPECT_FALSE(frame.QueryCommand(id::kClearLog).enabled);

    // The About box with its texts; answered from inside its modal loop.
    std::string version, info;
    ui::Application::PostClosure([&] {
        if (ui::Dialog* about = ui::Dialog::ActiveModal()) {
            version = about->GetDlgItemText(id::kAboutVersion);
            info = about->GetDlgItemText(id::kAboutSystemInfo);
            about->EndDialog(ui::kIdOk);
        }
    });
    ASSERT_TRUE(frame.ExecuteCommand(ui::kIdAppAbout));
    EXPECT_EQ(version, "v4.00 Public Alpha 2.02");
    EXPECT_NE(info.find("Internal program build: 3454"), std::string::npos) << info;
    EXPECT_NE(info.find("Base directory: " + norvik.base().path()), std::string::npos) << info;

    // Without a tray icon the frame is minimised, never hidden: the
    // operator must be able to get it back.
    ASSERT_FALSE(frame.trayIconAdded());
    frame.ShowWindow(ui::ShowCommand::Minimize);
    for (int i = 0; i < 3; ++i) ui::Application::ProcessPendingEvents();
    EXPECT_TRUE(frame.IsWindowVisible());
    // A left click on a tray icon shows and restores the frame; other
    // clicks do nothing.
    frame.OnTrayEvent(ui::TrayEvent::RightButtonUp);
    ui::Application::ProcessPendingEvents();
    EXPECT_TRUE(frame.IsIconic());
    frame.OnTrayEvent(ui::TrayEvent::LeftButtonDown);
    ui::Application::ProcessPendingEvents();
    EXPECT_TRUE(frame.IsWindowVisible());
    EXPECT_FALSE(frame.IsIconic());
}

}  // namespace
}  // namespace veltrane::norvik
