// Pelloran's frame off-screen on a recording tray host with scripted POP3
// peers: the tray menu for each switch set and its bold default item, the
// scheme's frames while checking and on new mail, the sound and the box given
// once with the menu shut meanwhile, the password dialog after a refused PASS
// in a check from the menu, Exit during a check on a silent server, the
// options sheet written to the registry with what its browse buttons chose,
// and the mail program started without a shell, or said when it cannot be.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <thread>

#include "common/password_codec.h"
#include "platform/sys/registry.h"
#include "platform/sys/spawn.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/layout_check.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_box_picture.h"
#include "platform/ui/picture.h"
#include "platform/ui/property_sheet_tabs.h"
#include "platform/ui/sound.h"
#include "platform/ui/test_helpers.h"
#include "platform/ui/tray_host.h"
#include "tests/support/sys_listen_socket.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/sys_wait.h"
#include "tests/support/utilities_fake_streams.h"
#include "utilities/ludwell32/pump/pumping_connector.h"
#include "utilities/pelloran/app/main_frame.h"
#include "utilities/pelloran/app/res_pelloran.h"

namespace veltrane::pelloran {
namespace {

// Built once a process: the static's initialiser runs on the first call and later calls find it
// done. QT_QPA_PLATFORM has to be set before the Application exists, since Qt reads it while
// starting. VELTRANE_UI_TEST_DISPLAY in the environment leaves the platform alone, so the tests
// can run on a display. name and argv are static so that they outlive the initialiser.
void App() {
    static ui::Application* app = [] {
        if (!std::getenv("VELTRANE_UI_TEST_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static char name[] = "test_pelloran";
        static char* argv[] = {name, nullptr};
        auto* a = new ui::Application(1, argv);
        ui::RegisterPictures(PelloranPictures());
        return a;
    }();
    (void)app;
}

// A null picture equals nothing, not even another null one, so two failed loads cannot pass for a
// match. Colour and clearness are compared apart, so a clear pixel and a solid one of the same
// colour differ.
bool SamePicture(const ui::Bitmap& a, const ui::Bitmap& b) {
    if (a.IsNull() || b.IsNull() || a.GetSize() != b.GetSize()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y) || a.IsClear(x, y) != b.IsClear(x, y))
                return false;
    return true;
}

// Finds no variable at all, so the settings under test come from the command line, the ini file
// and the registry, not from the machine the tests run on.
ludwell32::EnvLookup NoEnvironment() {
    return [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
}

// The host, the scripts and the records live in the fixture because the connector, the message box
// hook and the sound recorder all hold this. Each test keeps its frame in a local variable, so the
// frame is gone before TearDown puts the former host and hook back.
class PelloranFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        previous_ = ui::SetTrayHost(&host_);
        // The hook answers OK at once, so a message box never waits for a user. It uses
        // host_.icon, so a box may only come up once a frame has made its tray icon.
        previousHook_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& r) {
            boxes_.push_back(r.caption + ": " + r.text);
            boxTopMost_ = (r.type & ui::mb::kTopMost) != 0;
            // While the box is up the tray menu is shut: a right click shows nothing.
            host_.icon->ReportEvent(ui::TrayEvent::RightButtonUp);
            return ui::kIdOk;
        });
    }
    void TearDown() override {
        // The test's frame is already destroyed here; the application must not keep a pointer to
        // it into the next test.
        ui::Application::Instance()->SetMainWindow(nullptr);
        ui::SetTrayHost(previous_);
        ui::SetMessageBoxHook(previousHook_);
    }
    // Each connection answers from the next script.
    ludwell32::StreamConnector Scripts() {
        // connectedTo_ is set before the script check, so it names the last host and port tried
        // even when the connection is refused. With no script left the answer is ECONNREFUSED. All
        // peers write to the one sent_, which grows over several connections until a test clears
        // it.
        return [this](const std::string& host,
                      int port) -> sys::Result<std::unique_ptr<ludwell32::ByteStream>> {
            connectedTo_ = host + ":" + std::to_string(port);
            if (scripts_.empty()) return sys::MakeError("refused", ECONNREFUSED);
            auto peer = std::make_unique<test::ScriptedPeer>(scripts_.front(), &sent_);
            scripts_.pop_front();
            return std::unique_ptr<ludwell32::ByteStream>(std::move(peer));
        };
    }
    // By the time this returns the first check has run, so scripts_ must be filled beforehand. The
    // sound recorder goes in only after Create, so a sound given during the start-up check would
    // not land in sounds_; tests that count sounds start on an empty mailbox. A failed Create
    // gives null.
    std::unique_ptr<CMainFrame> Start(const std::string& line) {
        auto frame = std::make_unique<CMainFrame>(Scripts());
        ui::Application::Instance()->SetMainWindow(frame.get());
        if (!frame->Create(line, NoEnvironment())) return nullptr;
        frame->Checker().playSound = [this](const std::string& file) { sounds_.push_back(file); };
        return frame;
    }
    // Right-clicks the icon and returns the items of the menu that came up, or an empty list when
    // the number of recorded menus did not grow, which is how a shut menu is told. answer is the
    // command the host reports as chosen, 0 for none; that command may run, dialogs included,
    // before this returns.
    std::vector<std::string> MenuShown(int answer = 0) {
        host_.menuAnswer = answer;
        std::size_t before = host_.menus.size();
        host_.icon->ReportEvent(ui::TrayEvent::RightButtonUp);
        if (host_.menus.size() == before) return {};
        return host_.menus.back().items;
    }

    ui::RecordingTrayHost host_;
    ui::TrayHost* previous_ = nullptr;
    ui::MessageBoxHook previousHook_;
    std::deque<std::deque<std::string>> scripts_;
    std::vector<std::string> sent_;
    std::vector<std::string> boxes_;
    std::vector<std::string> sounds_;
    bool boxTopMost_ = false;
    std::string connectedTo_;
    test::TempFolder folder_;
};

// Every scheme's frames, one row a scheme (the check frames, then the new-mail
// frames), at twice their size, for a look.
TEST_F(PelloranFrame, SchemeFramesForALook) {
    const char* dir = std::getenv("VELTRANE_PNG_DIR");
    if (!dir) GTEST_SKIP() << "no folder for pictures";
    constexpr int kCell = 66, kPerRow = 24;
    // Ten rows are five schemes with two frame ranges each; a further scheme needs two rows more.
    // A cell of 66 leaves one pixel round each 64 pixel frame.
    ui::Bitmap sheet(kCell * kPerRow, kCell * 10);
    auto dc = sheet.CreateDC();
    int row = 0;
    for (const tollivar::IconScheme& s : tollivar::kIconSchemes) {
        for (auto [first, last] : {std::pair{s.checkFirst, s.checkLast},
                                   std::pair{s.newMailFirst, s.newMailLast}}) {
            // The frame count divided by 24, rounded up, so that a long range is thinned to fit
            // its row. Frames 180 to 216 are 37: (37 + 23) / 24 gives 2, so every second one is
            // drawn, 19 in all.
            const int step = std::max(1, (last - first + 1 + kPerRow - 1) / kPerRow);
            for (int id = first, col = 0; id <= last && col < kPerRow; id += step, ++col) {
                ui::Bitmap frame = ui::Bitmap::Load(id);
                ASSERT_FALSE(frame.IsNull()) << id;
                dc->DrawBitmap({col * kCell + 1, row * kCell + 1}, frame.Scaled({64, 64}));
            }
            ++row;
        }
    }
    // Drawing on the sheet has to be finished before it is saved.
    dc.reset();
    EXPECT_TRUE(sheet.SavePng(std::string(dir) + "/pelloran_schemes.png"));
}

// Each case starts a new frame on a rewritten p.ini, and the frame is destroyed at the end of its
// turn, so no switch carries over to the next case.
TEST_F(PelloranFrame, TrayMenuForEachSwitchSetWithItsDefaultItem) {
    const std::vector<std::string> full = {"About Pelloran...", "-",          "Options",
                                           "Load mail program", "Check mail now", "-", "Exit"};
    struct Case {
        const char* switches;
        const char* mouseAction;
        std::vector<std::string> items;
        std::string bold;
    };
    // Taking two off the end of full drops Exit together with the separator before it. MouseAction
    // 0 makes the load item bold and 1 the check item; 2 and 3 leave no item bold, which the host
    // records as an empty string.
    const Case cases[] = {
        {"", "0", full, "Load mail program"},
        {"/NOEXIT", "1", {full.begin(), full.end() - 2}, "Check mail now"},
        {"/nooptions /noexit", "2", {"About Pelloran...", "-", "Load mail program", "Check mail now"},
         ""},
        {"/nooptions", "3",
         {"About Pelloran...", "-", "Load mail program", "Check mail now", "-", "Exit"}, ""},
        {"", "7", full, "Load mail program"},  // above 3 is taken as 0
    };
    for (const Case& c : cases) {
        folder_.WriteFile("p.ini", std::string("MouseAction=") + c.mouseAction + "\r\n");
        auto frame = Start(std::string("pelloran /noregistry ") + c.switches +
                           " /f=" + folder_.Path("p.ini"));
        ASSERT_NE(frame, nullptr);
        EXPECT_FALSE(frame->IsWindowVisible());
        EXPECT_EQ(MenuShown(), c.items) << c.switches;
        EXPECT_EQ(host_.menus.back().boldItem, c.bold) << c.switches;
        // Without a server the first check says so.
        EXPECT_EQ(host_.icon->GetTooltip(), "You need to setup the mail server options");
    }
}

TEST_F(PelloranFrame, NewMailAnimatesTheSchemeAndNotifiesOnce) {
    folder_.WriteFile("p.ini",
                      "POPServer=pop.example:1110\r\nPOPUserName=alice\r\nSoundFile=/snd/new.wav\r\n"
                      "DialogBody=Post for you\r\n");
    // One line for each step of the talk: the greeting, the answer to XSTEALTH with a count of 0,
    // the answer to QUIT. As XSTEALTH is accepted, USER and PASS are not sent.
    scripts_ = {{"+OK ready\r\n", "+OK 0 0\r\n", "+OK bye\r\n"}};
    auto frame = Start("pelloran /noregistry /s=2 /f=" + folder_.Path("p.ini"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(connectedTo_, "pop.example:1110");
    EXPECT_EQ(sent_, (std::vector<std::string>{"XSTEALTH alice", "QUIT"}));
    EXPECT_EQ(host_.icon->GetTooltip(), "No new messages are waiting");
    tray::FullTrayIcon& icon = frame->TrayIcon();
    // The check animation of the smiley scheme runs while a check waits.
    ASSERT_EQ(icon.TimerPeriod(tollivar::kAnimationTimer), 100);
    icon.FireTimer(tollivar::kAnimationTimer);
    EXPECT_TRUE(SamePicture(host_.pictures.back(), ui::Bitmap::Load(230)));
    // The animation ends by itself and stops its timer, which then reads 0. The limit of 20 turns
    // makes an animation that does not end fail the next check instead of hanging the test.
    for (int k = 0; k < 20 && icon.TimerPeriod(tollivar::kAnimationTimer) != 0; ++k)
        icon.FireTimer(tollivar::kAnimationTimer);
    EXPECT_TRUE(SamePicture(host_.pictures.back(), ui::Bitmap::LoadNamed("IDI_TRAYICON2")));

    // Two scans on a full mailbox: one notice; the frames loop.
    scripts_ = {{"+OK ready\r\n", "+OK 3 900\r\n", "+OK bye\r\n"},
                {"+OK ready\r\n", "+OK 3 900\r\n", "+OK bye\r\n"}};
    icon.FireTimer(tollivar::kScanTimer);
    EXPECT_EQ(host_.icon->GetTooltip(), "You have new mail");
    icon.FireTimer(tollivar::kScanTimer);
    EXPECT_EQ(sounds_, std::vector<std::string>{"/snd/new.wav"});
    EXPECT_EQ(boxes_, std::vector<std::string>{"Mail Notification: Post for you"});
    EXPECT_TRUE(boxTopMost_);
    // The message box hook right-clicked the icon while the box was up; a menu shown then would
    // have been recorded here.
    EXPECT_TRUE(host_.menus.empty());  // the right click during the box showed nothing
    std::vector<ui::Bitmap> shown;
    // Forty ticks are more than the 37 frames of this scheme, so the step from the last frame back
    // to the first is among them.
    for (int k = 0; k < 40; ++k) {
        icon.FireTimer(tollivar::kAnimationTimer);
        shown.push_back(host_.pictures.back());
    }
    // The first tick already shows 181, one past the start. k = 36 gives 180 + 37 % 37 = 180, the
    // wrap to the first frame, and k = 37 gives 181 again.
    for (int k : {0, 36, 37}) {
        int frameId = 180 + (k + 1) % 37;
        EXPECT_TRUE(SamePicture(shown[static_cast<std::size_t>(k)], ui::Bitmap::Load(frameId)))
            << k;
    }
    EXPECT_FALSE(MenuShown().empty());
}

TEST_F(PelloranFrame, RefusedPasswordFromTheMenuAsksWithDialog182) {
    folder_.WriteFile("p.ini", "POPServer=pop.example\r\nPOPUserName=bob\r\nPOPPassword=old\r\n");
    // The start-up check only sets the tip.
    scripts_ = {{"+OK ready\r\n", "-ERR no stealth\r\n", "+OK user\r\n", "-ERR bad password\r\n",
                 "+OK bye\r\n"}};
    auto frame = Start("pelloran /noregistry /f=" + folder_.Path("p.ini"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(connectedTo_, "pop.example:110");
    EXPECT_EQ(host_.icon->GetTooltip(), "Your password was rejected");

    // After the second refusal the same connection goes on: "+OK welcome" answers the PASS sent
    // with the password from the dialog, and the count then comes from STAT.
    scripts_ = {{"+OK ready\r\n", "-ERR no stealth\r\n", "+OK user\r\n", "-ERR bad password\r\n",
                 "+OK welcome\r\n", "+OK 0 0\r\n", "+OK bye\r\n"}};
    // Drops what the start-up check sent, so that the comparison below sees this check alone.
    sent_.clear();
    std::string reply, caption;
    // Starts as true so that the test fails if the dialog handler never runs.
    bool menuWhileAsking = true;
    // The chain has to stand before the menu is used: the dialog is modal and opens inside the
    // MenuShown call below, so nothing after that call could answer it.
    ui::ModalChain chain({[&](ui::Dialog& d) {
        caption = d.GetWindowText();
        reply = d.GetDlgItemText(id::kServerReply);
        // This nested call sets the host's menu answer back to 0 and adds no menu, so the outer
        // MenuShown still returns the menu it opened itself.
        menuWhileAsking = !MenuShown().empty();
        if (const char* dir = std::getenv("VELTRANE_PNG_DIR")) {
            EXPECT_TRUE(d.RenderToPng(std::string(dir) + "/pelloran_password.png"));
        }
        d.SetDlgItemText(id::kNewPassword, "n3w");
        d.OnOK();
    }});
    EXPECT_EQ(MenuShown(id::kCheckMail).size(), 7u);
    EXPECT_EQ(chain.Answered(), 1);
    EXPECT_EQ(caption, "Password Required");
    EXPECT_EQ(reply, "-ERR bad password\r\n");
    EXPECT_FALSE(menuWhileAsking);
    // USER is sent once: the new password is tried with a second PASS on the login already begun.
    EXPECT_EQ(sent_, (std::vector<std::string>{"XSTEALTH bob", "USER bob", "PASS old", "PASS n3w",
                                               "STAT", "QUIT"}));
    EXPECT_EQ(host_.icon->GetTooltip(), "No new messages are waiting");
    // Only the check keeps the typed password; the frame keeps its own.
    EXPECT_EQ(common::DecodePasswordText(frame->Checker().Password()), "n3w");
    EXPECT_EQ(common::DecodePasswordText(frame->Settings().password), "old");
}

TEST_F(PelloranFrame, OptionsSheetWritesTheRegistryAndAppliesTheScheme) {
    // Points the registry at an empty folder before the frame reads it, so the frame starts from
    // its defaults and the user's own registry stays untouched.
    test::ScopedEnvironmentVariable root(sys::kRegistryRootVariable, folder_.Path("reg"));
    auto frame = Start("pelloran");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->TrayIcon().GetIcon(), "IDI_TRAYICON0");
    std::vector<std::string> tabs;
    // OnOptions returns only when the sheet closes, so the work on the sheet is posted first and
    // runs from the sheet's own event loop.
    ui::Application::PostClosure([&] {
        ui::TabbedPropertySheet* s = ui::TabbedPropertySheet::ActiveModal();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetWindowText(), "Pelloran Options");
        for (int i = 0; i < s->GetPageCount(); ++i) tabs.push_back(s->GetTabText(i));
        EXPECT_TRUE(MenuShown().empty());  // the menu is shut while the sheet is open
        ui::PropertyPage* p = s->GetPage(0);
        EXPECT_EQ(p->GetDlgItemAs<ui::ComboBox>(id::kScheme)->GetCount(), 5);
        // Choice 4 is the fifth scheme, seen afterwards as IDI_TRAYICON4; double-click choice 1
        // makes the check item the default one.
        p->GetDlgItemAs<ui::ComboBox>(id::kScheme)->SetCurSel(4);
        p->GetDlgItemAs<ui::ComboBox>(id::kDoubleClick)->SetCurSel(1);
        ASSERT_TRUE(s->SetActivePage(1));
        s->GetPage(1)->CheckDlgButton(id::kSoundOn, 1);
        s->GetPage(1)->SetDlgItemText(id::kSoundFile, "/snd/ding.wav");
        ASSERT_TRUE(s->SetActivePage(2));
        p = s->GetPage(2);
        // Read before anything is typed on this page, so these are the defaults: an interval of 1
        // and XSTEALTH on.
        EXPECT_EQ(p->GetDlgItemText(id::kInterval), "1");
        EXPECT_EQ(p->IsDlgButtonChecked(id::kXStealth), 1);
        p->SetDlgItemText(id::kServer, "mail.example:1110");
        p->SetDlgItemText(id::kUserName, "carol");
        p->SetDlgItemText(id::kPassword, "s3cret");
        p->SetDlgItemText(id::kInterval, "5");
        ASSERT_TRUE(s->SetActivePage(3));
        // The program's path holds a blank, so it stands in quotes with its argument after them;
        // the whole text must come back from the registry unchanged.
        s->GetPage(3)->SetDlgItemText(id::kAppPath, "\"/opt/mail reader/run\" -inbox");
        s->GetPage(3)->CheckDlgButton(id::kStopAnim, 0);
        // Every page whole, and a sheet of fixed size (no resize handle).
        const std::vector<std::string> faults = ui::LayoutFaults(*s);
        EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
        if (const char* dir = std::getenv("VELTRANE_PNG_DIR")) {
            EXPECT_TRUE(s->RenderToPng(std::string(dir) + "/pelloran_options.png"));
        }
        s->PressButton(ui::kIdOk);
    });
    frame->OnOptions();
    EXPECT_EQ(tabs, (std::vector<std::string>{"System Tray Icon", "Notification", "Mail Server",
                                              "E-Mail Program"}));
    EXPECT_EQ(frame->TrayIcon().GetIcon(), "IDI_TRAYICON4");
    EXPECT_EQ(frame->TrayIcon().GetDefaultMenuItem(), std::make_pair(id::kCheckMail, false));
    // The checker takes up the new server at once, without a restart, with "mail.example:1110"
    // split into host and port.
    EXPECT_EQ(frame->Checker().Host(), "mail.example");
    EXPECT_EQ(frame->Checker().Port(), 1110);

    // Reads the registry into fresh settings rather than asking the frame, which shows that OK
    // stored the values and did not only apply them.
    PelloranSettings stored;
    ASSERT_TRUE(ReadPelloranRegistry(stored));
    EXPECT_EQ(stored.scheme, 4);
    EXPECT_EQ(stored.doubleClickAction, 1);
    EXPECT_TRUE(stored.soundOn);
    EXPECT_EQ(stored.soundFile, "/snd/ding.wav");
    EXPECT_EQ(stored.server, "mail.example:1110");
    EXPECT_EQ(stored.userName, "carol");
    // The password is stored encoded, so it is decoded before it is compared.
    EXPECT_EQ(common::DecodePasswordText(stored.password), "s3cret");
    EXPECT_EQ(stored.interval, 5);
    EXPECT_EQ(stored.appPath, "\"/opt/mail reader/run\" -inbox");
    EXPECT_FALSE(stored.stopAnimOnAppLoad);
    EXPECT_EQ(stored.boxTitle, "Mail Notification");

    // Cancel changes nothing; the menu works again afterwards.
    ui::Application::PostClosure([] {
        ui::TabbedPropertySheet::ActiveModal()->GetPage(0)->GetDlgItemAs<ui::ComboBox>(
            id::kScheme)->SetCurSel(1);
        ui::TabbedPropertySheet::ActiveModal()->PressButton(ui::kIdCancel);
    });
    frame->OnOptions();
    EXPECT_EQ(frame->TrayIcon().GetIcon(), "IDI_TRAYICON4");
    EXPECT_FALSE(MenuShown().empty());
}

TEST_F(PelloranFrame, MailProgramStartsWithoutAShellInItsFolder) {
    // Writing a file into work creates the folder the program is to start in.
    folder_.WriteFile("work/.keep", "");
    const std::string marker = folder_.Path("work/started");
    // The script writes to "started" by a relative name, so the file turns up in work only if the
    // program was started there. With nothing after the script, sh sets $0 to its own name,
    // /bin/sh. Were the line cut at every blank, the script would be just "pwd with its quote and
    // $0 would be the > after it.
    folder_.WriteFile("p.ini", "AppPath=/bin/sh -c \"pwd > started; echo $0 >> started\"\r\n"
                               "AppWorkDir=" + folder_.Path("work") + "\r\n");
    auto frame = Start("pelloran /noregistry /f=" + folder_.Path("p.ini"));
    ASSERT_NE(frame, nullptr);
    // Gives the start of the mail program a running animation to stop; its timer must read 0 at
    // the end.
    frame->TrayIcon().Animation().AnimateNewMail();
    ASSERT_TRUE(ui::SendCommandTo(*frame, id::kLoadMailProgram));
    // Waits for two words, not just for the file: the shell creates it for pwd and adds the second
    // line a moment later.
    ASSERT_TRUE(ui::PumpUntil([&] {
        std::ifstream in(marker);
        std::string a, b;
        return static_cast<bool>(in >> a >> b);
    }));
    std::ifstream in(marker);
    std::string cwd, zero;
    in >> cwd >> zero;
    EXPECT_EQ(cwd, folder_.Path("work"));
    EXPECT_EQ(zero, "/bin/sh");  // the quoted script reached sh as one argument
    EXPECT_EQ(frame->TrayIcon().Animation().SkipCount(), 5);
    EXPECT_EQ(host_.icon->GetTooltip(), kReadyTip);
    EXPECT_EQ(frame->TrayIcon().TimerPeriod(tollivar::kAnimationTimer), 0);
}

// A POP3 server that counts an empty mailbox on its first connection and
// says nothing on its second: it holds that one until the client closes it,
// or gives up at the tests' event deadline.
class SilentOnSecondConnection {
  public:
    // Port 0 lets the system pick a free port, which Port() then tells. The thread starts in the
    // constructor's body, when all members it uses already exist.
    SilentOnSecondConnection() : listener_(*test::ListenTcp("127.0.0.1", 0)) {
        thread_ = std::thread([this] { Run(); });
    }
    // The listener is shut down before the join, so that a thread still waiting in Accept can come
    // out; joining first could wait for ever.
    ~SilentOnSecondConnection() {
        listener_.Shutdown();
        thread_.join();
    }
    int Port() const { return listener_.LocalPort(); }
    // Runs on the server's thread once the second connection waits.
    std::function<void()> onSilence;
    std::atomic<bool> done{false};
    // Written before done is set, so whoever has seen done as true reads the final value.
    std::atomic<bool> clientClosedFirst{false};

  private:
    // Reads a byte at a time up to the newline, so nothing past the line is taken. An error, a
    // closed connection or 60 seconds of silence also ends it, and the caller is not told which.
    static void ReadLine(sys::Socket& s) {
        char c = 0;
        while (c != '\n') {
            auto got = s.Receive(&c, 1, 60000);
            if (!got || *got == 0) return;
        }
    }
    void Run() {
        auto first = test::Accept(listener_);
        if (!first) return;
        (void)first->SendAll("+OK ready\r\n");
        ReadLine(*first);  // XSTEALTH
        (void)first->SendAll("+OK 0 0\r\n");
        ReadLine(*first);  // QUIT
        auto second = test::Accept(listener_);
        if (!second) return;
        if (onSilence) onSilence();
        char c = 0;
        const auto deadline = std::chrono::milliseconds(test::kEventDeadline);
        auto got = second->Receive(&c, 1, static_cast<int>(deadline.count()));
        // A receive of 0 bytes means that the client closed the connection. A time-out gives no
        // result and a byte sent gives 1; both leave this false.
        clientClosedFirst = got && *got == 0;
        done = true;
    }
    sys::Socket listener_;
    std::thread thread_;
};

// E&xit chosen while a check waits on a server that said nothing: the
// program's loop ends, and the connection with it, while that server still
// waits, long before the check's own time-out.
TEST_F(PelloranFrame, ExitDuringASilentCheckEndsTheProgramAtOnce) {
    // Declared before the frame and so destroyed after it: the frame's connection is closed by the
    // time the server's thread is joined.
    SilentOnSecondConnection server;
    folder_.WriteFile("p.ini", "POPServer=127.0.0.1:" + std::to_string(server.Port()) +
                                   "\r\nPOPUserName=alice\r\n");
    // Start() would put in the scripted peers; this test needs real sockets, with a connector that
    // lets events run while the check waits, or the Exit command could not arrive.
    auto frame = std::make_unique<CMainFrame>(
        ludwell32::MakePumpingConnector(ludwell32::MakeTcpConnector(std::chrono::seconds(10))));
    ui::Application::Instance()->SetMainWindow(frame.get());
    ASSERT_TRUE(frame->Create("pelloran /noregistry /f=" + folder_.Path("p.ini"), NoEnvironment()));
    EXPECT_EQ(host_.icon->GetTooltip(), "No new messages are waiting");
    // With an hour to wait, the check cannot end by its own time-out within the test, so Exit
    // alone accounts for the end of the loop.
    frame->Checker().receiveTimeout = std::chrono::hours(1);
    // Called on the server's thread, so it only posts: the menu is opened from the application's
    // loop, which at that moment is being run inside the waiting check.
    server.onSilence = [this] {
        ui::Application::PostClosure([this] { MenuShown(ui::kIdAppExit); });
    };
    // Posted before Run so that the check begins inside the program's loop, as it would from a
    // user's click.
    ui::Application::PostClosure([&] { ui::SendCommandTo(*frame, id::kCheckMail); });
    EXPECT_EQ(ui::Application::Instance()->Run(), 0);
    // The tip still shows the login step: the check was broken off by Exit and did not go on to
    // report an error.
    EXPECT_EQ(host_.icon->GetTooltip(), "Logging in to mail server");
    // The server's thread notices the close in its own time, after Run has returned, so its
    // verdict is waited for.
    ASSERT_TRUE(test::WaitUntil([&] { return server.done.load(); }));
    EXPECT_TRUE(server.clientClosedFirst);
}

// The browse buttons write what they chose as it is used: the mail program
// under a folder with a blank quoted, so that it starts; one whose path holds
// a double quote refused with the reason; the sound file as it stands. A
// mail program that cannot be started says so.
TEST_F(PelloranFrame, BrowsedPathsAreWrittenAsTheyAreUsed) {
    test::ScopedEnvironmentVariable root(sys::kRegistryRootVariable, folder_.Path("reg"));
    const std::string program = folder_.Path("my mail/prog.sh");
    // The script finds its folder from $0, so the marker lands beside it whatever folder it is
    // started in.
    folder_.WriteFile("my mail/prog.sh",
                      "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n");
    // The file needs the execute right, as it is started directly and not handed to a shell.
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
    folder_.WriteFile("odd\"name/prog", "#!/bin/sh\n");
    folder_.WriteFile("my sounds/new mail.wav", "RIFF");
    auto frame = Start("pelloran /noregistry");
    ASSERT_NE(frame, nullptr);

    // The file dialog is modal and opens inside Click, so its answer is set up first. The count of
    // 1 shows that the button opened the dialog and that the typed path closed it.
    auto browse = [](ui::PropertyPage& page, int button, const std::string& path) {
        ui::ModalChain choose({[&](ui::Dialog& d) {
            d.SetDlgItemText(ui::FileDialog::kIdFileName, path);
            d.OnOK();
        }});
        page.GetDlgItemAs<ui::Button>(button)->Click();
        EXPECT_EQ(choose.Answered(), 1);
    };
    std::string appPath, afterQuote, soundFile;
    ui::Application::PostClosure([&] {
        ui::TabbedPropertySheet* s = ui::TabbedPropertySheet::ActiveModal();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->SetActivePage(3));
        browse(*s->GetPage(3), id::kBrowseApp, program);
        appPath = s->GetPage(3)->GetDlgItemText(id::kAppPath);
        // The refusal comes as a message box, which the fixture's hook records and closes; the
        // field must keep the path from the first browse.
        browse(*s->GetPage(3), id::kBrowseApp, folder_.Path("odd\"name/prog"));
        afterQuote = s->GetPage(3)->GetDlgItemText(id::kAppPath);
        ASSERT_TRUE(s->SetActivePage(1));
        browse(*s->GetPage(1), id::kBrowseSound, folder_.Path("my sounds/new mail.wav"));
        soundFile = s->GetPage(1)->GetDlgItemText(id::kSoundFile);
        s->PressButton(ui::kIdOk);
    });
    frame->OnOptions();
    EXPECT_EQ(appPath, "\"" + program + "\"");
    EXPECT_EQ(afterQuote, appPath);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Pelloran: The program \"" + folder_.Path("odd\"name/prog") +
                             "\" cannot be written as the mail program: its path holds a double "
                             "quote (\"), which the command line reads as a quote.");
    EXPECT_EQ(soundFile, folder_.Path("my sounds/new mail.wav"));

    // Starts the program from the text the browse button wrote, which shows that the added quotes
    // hold the blank in "my mail" together.
    ASSERT_TRUE(ui::SendCommandTo(*frame, id::kLoadMailProgram));
    EXPECT_TRUE(ui::PumpUntil([&] { return folder_.Exists("my mail/started"); }));

    folder_.WriteFile("p.ini", "AppPath=" + folder_.Path("gone/prog") + "\r\n");
    // A second frame beside the first, with a program that does not exist. The command goes
    // straight to this frame, not through the tray icon, and its box is added after the one from
    // the browse button.
    auto missing = Start("pelloran /noregistry /f=" + folder_.Path("p.ini"));
    ASSERT_NE(missing, nullptr);
    ASSERT_TRUE(ui::SendCommandTo(*missing, id::kLoadMailProgram));
    ASSERT_EQ(boxes_.size(), 2u);
    // rfind from position 0 tests only the beginning, because the reason in the brackets comes
    // from the system and may differ.
    EXPECT_EQ(boxes_[1].rfind("Pelloran: The mail program could not be started (", 0), 0u)
        << boxes_[1];
    // Both boxes whole, for a look.
    if (const char* dir = std::getenv("VELTRANE_PNG_DIR")) {
        for (std::size_t i = 0; i < boxes_.size(); ++i) {
            // Takes off the caption that the hook put before the text, leaving the message as the
            // box shows it.
            const std::string text = boxes_[i].substr(std::string("Pelloran: ").size());
            ui::RenderedMessageBox shown = ui::RenderMessageBox(
                text, "Pelloran", ui::mb::kOk | ui::mb::kIconWarning,
                std::string(dir) + "/pelloran_refusal_" + std::to_string(i + 1) + ".png");
            EXPECT_TRUE(shown.saved && shown.textFits && shown.buttonsInSight) << text;
        }
    }
}

// Against a running norvik with its stealth count on (the integration test
// pelloran_xvfb.py starts it): the password is wrong, so only XSTEALTH can
// count. The sound goes to the stub player first on the path.
TEST_F(PelloranFrame, NorvikCountsThroughStealthWithAWrongPassword) {
    const char* port = std::getenv("VELTRANE_NORVIK_POP_PORT");
    const char* smtp = std::getenv("VELTRANE_NORVIK_SMTP_PORT");
    const char* stubLog = std::getenv("VELTRANE_STUB_PLAYER_LOG");
    // All three are needed: the POP3 port to check, the SMTP port to send to, and the log in which
    // the stub player notes what it was asked to play.
    if (!port || !smtp || !stubLog) GTEST_SKIP() << "needs a running norvik";
    folder_.WriteFile("p.ini", std::string("POPServer=127.0.0.1:") + port +
                                   "\r\nPOPUserName=alice\r\nPOPPassword=wrong\r\n"
                                   "UseXStealth=Yes\r\nSoundFile=" + folder_.Path("new.wav") +
                                   "\r\nDialogTitle=Mail Notification\r\n");
    folder_.WriteFile("new.wav", "RIFF");
    // Built without Start(), so playSound keeps its own function and the sound really goes out to
    // a player program.
    auto frame = std::make_unique<CMainFrame>(ludwell32::MakePumpingConnector(
        ludwell32::MakeTcpConnector(std::chrono::seconds(10))));
    ui::Application::Instance()->SetMainWindow(frame.get());
    ASSERT_TRUE(frame->Create("pelloran /noregistry /f=" + folder_.Path("p.ini"), NoEnvironment()));
    // The password is wrong, so a login by USER and PASS would have set the rejected tip; this one
    // shows that XSTEALTH gave the count.
    EXPECT_EQ(host_.icon->GetTooltip(), "No new messages are waiting");

    auto swaks = sys::StartProgram(
        "swaks", {"--server", std::string("127.0.0.1:") + smtp, "--from", "carol@far.example",
                  "--to", "alice@veltrane.test", "--body", "for pelloran"});
    ASSERT_TRUE(swaks);
    // Exit code 0 means that the server accepted the message, not that it is in the mailbox yet.
    auto delivered = sys::WaitForProgram(*swaks);
    ASSERT_TRUE(delivered && *delivered == 0);
    // Delivery runs on its own; check from the menu, a quarter second apart,
    // until the mail is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (host_.icon->GetTooltip() != "You have new mail" &&
           std::chrono::steady_clock::now() < deadline) {
        // The condition is never true, so this is a pause of 250 ms in which the events and timers
        // still run.
        ui::PumpUntil([] { return false; }, 250);
        ui::SendCommandTo(*frame, id::kCheckMail);
    }
    ASSERT_EQ(host_.icon->GetTooltip(), "You have new mail");
    tollivar::PelloranTrayAnimation& animation = frame->TrayIcon().Animation();
    EXPECT_TRUE(animation.NewMailState());
    // The new-mail frames (117-162) run round: the index comes back to the start.
    int highest = 0;
    // Index 45 is the last of 46 frames, 162 - 117. highest has to reach it first, and only a
    // later look that finds a lower index ends the wait, so a run that stops on the last frame
    // does not pass.
    EXPECT_TRUE(ui::PumpUntil(
        [&] {
            highest = std::max(highest, animation.FrameIndex());
            return highest == 45 && animation.FrameIndex() < 45;
        }));
    // One more check with the same mail waiting; the box and the sound must not come a second
    // time.
    ui::SendCommandTo(*frame, id::kCheckMail);
    EXPECT_EQ(host_.icon->GetTooltip(), "You have new mail");
    EXPECT_EQ(boxes_, std::vector<std::string>{"Mail Notification: You have new mail"});
    // The player was started once, with the sound file.
    std::string logged;
    ASSERT_TRUE(ui::PumpUntil([&] {
        std::ifstream in(stubLog);
        logged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !logged.empty();
    }));
    // Every player started has ended: the log holds all it will.
    EXPECT_TRUE(ui::PumpUntil([] { return !ui::IsSoundPlaying(); }));
    // Read again after the last player has ended, since a second player could have added its line
    // after the first read. Exactly one line may be there.
    std::ifstream in(stubLog);
    logged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged, folder_.Path("new.wav") + "\n");
}

}  // namespace
}  // namespace veltrane::pelloran
