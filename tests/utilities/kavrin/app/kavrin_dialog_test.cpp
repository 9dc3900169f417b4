// Kavrin's dialog off-screen against a fake console server: the list and the
// counters from the server's stream, buttons disabled by privileges, the
// rollover of the list and the view lock, the connect-first question, a
// refused password, the outbox counts and the settings dialog.
#include "utilities/kavrin/app/kavrin_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "common/base_directory_lookup.h"
#include "platform/sys/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/extra_controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/message_box.h"
#include "platform/ui/test_helpers.h"
#include "tests/support/sys_memory.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/utilities_fake_console.h"
#include "utilities/kavrin/app/res_kavrin.h"
#include "wizards/setup/installer.h"

namespace veltrane::kavrin {
namespace {

void App() {
    static ui::Application* app = [] {
        if (!std::getenv("VELTRANE_UI_TEST_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static char name[] = "test_kavrin";
        static char* argv[] = {name, nullptr};
        auto* a = new ui::Application(1, argv);
        ui::RegisterPictures(KavrinPictures());
        return a;
    }();
    (void)app;
}

// Renders a window for a look when the integration test asks for pictures.
void Snapshot(const ui::Window& w, const std::string& name) {
    if (const char* folder = std::getenv("VELTRANE_PNG_DIR")) {
        EXPECT_TRUE(w.RenderToPng(std::string(folder) + "/" + name));
    }
}

class KavrinDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        folder_.WriteFile("base/outbox/a.msg", "x");
        folder_.WriteFile("base/outbox/b.MSG", "x");
        folder_.WriteFile("base/outbox/b.req", "x");
        previousHook_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& r) {
            boxes_.push_back(r.caption + ": " + r.text);
            return answer_;
        });
    }
    void TearDown() override { ui::SetMessageBoxHook(previousHook_); }

    void Configure(int port, int maxLines, int rollover) {
        auto config = sys::RegistryKey::Create(sys::RegistryRoot::kMachine,
                                               "Software\\Trenmoor\\Veltrane\\Config");
        ASSERT_TRUE(config.ok());
        ASSERT_TRUE(config->WriteString("ConfigDir", folder_.Path("base")));
        auto key = sys::RegistryKey::Create(sys::RegistryRoot::kMachine,
                                            "Software\\Trenmoor\\Veltrane\\Kavrin");
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->WriteString("KavrinAddress", "127.0.0.1"));
        ASSERT_TRUE(key->WriteString("KavrinPort", std::to_string(port)));
        ASSERT_TRUE(key->WriteString("MaxLogLines", std::to_string(maxLines)));
        ASSERT_TRUE(key->WriteString("RolloverMethod", std::to_string(rollover)));
    }
    // The dialog, open (modeless, so the test drives it).
    std::unique_ptr<CRemoteConsoleDlg> Open() {
        auto dlg = std::make_unique<CRemoteConsoleDlg>();
        EXPECT_TRUE(dlg->Create(nullptr, false));
        return dlg;
    }
    // Presses a button; the connect dialog that opens gets the password.
    static void ConnectWith(CRemoteConsoleDlg& dlg, int button, const std::string& password) {
        ui::ModalChain chain({[password](ui::Dialog& d) {
            d.SetDlgItemText(id::kConnectPassword, password);
            Snapshot(d, "kavrin_connect.png");
            d.OnOK();
        }});
        dlg.GetDlgItemAs<ui::Button>(button)->Click();
        EXPECT_EQ(chain.Answered(), 1);
    }
    static std::vector<std::string> ListLines(CRemoteConsoleDlg& dlg) {
        auto* list = dlg.GetDlgItemAs<ui::ListView>(id::kLogList);
        std::vector<std::string> lines;
        for (int i = 0; i < list->GetItemCount(); ++i) lines.push_back(list->GetItemText(i, 0));
        return lines;
    }
    static bool HasLine(CRemoteConsoleDlg& dlg, const std::string& line) {
        auto lines = ListLines(dlg);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    test::TempFolder folder_;
    test::ScopedEnvironmentVariable root_{sys::kRegistryRootVariable, folder_.Path("reg")};
    std::vector<std::string> boxes_;
    int answer_ = ui::kIdNo;
    ui::MessageBoxHook previousHook_;
};

TEST_F(KavrinDialog, FollowsTheServersLinesAndCountersUnderItsPrivileges) {
    test::FakeConsoleServer server("secret");
    server.privileges = "11111011";  // no Send
    for (int i = 1; i <= 15; ++i) server.stream += "Log " + std::to_string(i) + "\r\n";
    server.stream += test::Record(3, 50, "2d 01:02");
    Configure(server.port(), 10, 1);
    auto dlg = Open();
    EXPECT_EQ(dlg->GetDlgItemText(id::kOutboxFiles), "2");
    EXPECT_EQ(dlg->GetDlgItemText(id::kRequeueFiles), "1");
    EXPECT_EQ(dlg->GetDlgItemText(id::kPopClients), "?/?");
    EXPECT_EQ(dlg->GetDlgItemText(id::kStatus), "Disconnected");
    EXPECT_EQ(ui::SimulateToolTip(*dlg->GetDlgItem(id::kConnect)), "Go online/offline");
    EXPECT_EQ(ui::SimulateToolTip(*dlg->GetDlgItem(id::kExport)), "Export log to EXPORT.LOG");
    EXPECT_EQ(ui::SimulateToolTip(*dlg->GetDlgItem(id::kViewLock)), "");

    ConnectWith(*dlg, id::kConnect, "secret");
    ASSERT_TRUE(ui::PumpUntil([&] { return dlg->GetDlgItemText(id::kPopClients) == "3/50"; }));
    EXPECT_EQ(dlg->GetDlgItemText(id::kUpTime), "2d 01:02");
    EXPECT_EQ(dlg->GetDlgItemText(id::kVersion), "v4.00 test");
    EXPECT_EQ(dlg->GetDlgItemText(id::kStatus), "Connected");
    EXPECT_FALSE(dlg->GetDlgItem(id::kSend)->IsWindowEnabled());
    EXPECT_TRUE(dlg->GetDlgItem(id::kLocal)->IsWindowEnabled());
    EXPECT_EQ(dlg->GetDlgItemAs<ui::BitmapButton>(id::kSend)->GetFace(), ui::ButtonFace::Disabled);

    // Rollover 1 at 10 lines: never more than 11, the oldest gone first.
    std::vector<std::string> lines = ListLines(*dlg);
    EXPECT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines.back(), "Log 15");
    EXPECT_EQ(lines, dlg->Model().Lines());
    EXPECT_TRUE(boxes_.empty());

    // Commands go out as typed; the server hangs up after the housekeeper.
    dlg->GetDlgItemAs<ui::Button>(id::kLocal)->Click();
    dlg->GetDlgItemAs<ui::Button>(id::kHouse)->Click();
    ASSERT_TRUE(ui::PumpUntil([&] { return dlg->GetDlgItemText(id::kStatus) == "Disconnected"; }));
    EXPECT_EQ(server.Received(), "+LOCAL\r\n+HOUSE\r\n");
    EXPECT_EQ(ListLines(*dlg).back(), "Disconnected from server");
    EXPECT_TRUE(dlg->GetDlgItem(id::kSend)->IsWindowEnabled());
    EXPECT_EQ(dlg->GetDlgItemText(id::kPopClients), "3/50");  // the last counts stay
    dlg->DestroyWindow();
}

TEST_F(KavrinDialog, ACommandWhileOfflineAsksToConnectAndAWrongPasswordIsOnlyALine) {
    test::FakeConsoleServer server("secret");
    Configure(server.port(), 8192, 0);
    auto dlg = Open();
    answer_ = ui::kIdYes;
    ConnectWith(*dlg, id::kSend, "wrong");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0],
              "Force Outbound Send: You must connect to the server before using this option, "
              "would you like to connect now?");
    ASSERT_TRUE(ui::PumpUntil([&] { return HasLine(*dlg, "Disconnected from server"); }));
    EXPECT_EQ(ListLines(*dlg),
              (std::vector<std::string>{"Connection attempt rejected, probably invalid password",
                                        "Disconnected from server"}));
    EXPECT_EQ(boxes_.size(), 1u);
    dlg->DestroyWindow();
}

TEST_F(KavrinDialog, ALockedViewStaysWhereItIsAndRollover0EmptiesTheList) {
    test::FakeConsoleServer server("pw");
    for (int i = 1; i <= 13; ++i) server.stream += "Line " + std::to_string(i) + "\r\n";
    Configure(server.port(), 10, 0);
    auto dlg = Open();
    dlg->GetDlgItemAs<ui::Button>(id::kViewLock)->Click();
    EXPECT_EQ(dlg->GetDlgItemText(id::kViewLockText), "View locked");
    ConnectWith(*dlg, id::kConnect, "pw");
    ASSERT_TRUE(ui::PumpUntil([&] { return HasLine(*dlg, "Line 13"); }));
    EXPECT_EQ(dlg->Model().TopIndex(), 0);
    // "Assigned..." and the "Established" line make 12 lines at "Line 10": the
    // list empties and holds the lines after it only.
    EXPECT_EQ(ListLines(*dlg), (std::vector<std::string>{"Line 11", "Line 12", "Line 13"}));
    dlg->GetDlgItemAs<ui::Button>(id::kViewLock)->Click();
    EXPECT_EQ(dlg->GetDlgItemText(id::kViewLockText), "View free");
    dlg->GetDlgItemAs<ui::Button>(id::kClear)->Click();
    EXPECT_TRUE(ListLines(*dlg).empty());
    dlg->GetDlgItemAs<ui::Button>(id::kConnect)->Click();  // disconnects
    EXPECT_FALSE(dlg->Connected());
    dlg->DestroyWindow();
}

// The flood's lines as the list should end: the last `count` of them, then
// the client's own line.
std::vector<std::string> FloodTail(const test::FakeConsoleServer& server, std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t n = server.FloodLines() - count + 1; n <= server.FloodLines(); ++n)
        lines.push_back(test::FloodLine(n, server.floodLineLength));
    lines.push_back("Disconnected from server");
    return lines;
}

// Pumps until the connection has ended and its last line shows.
bool PumpUntilDisconnected(CRemoteConsoleDlg& dlg, int timeoutMs) {
    auto* list = dlg.GetDlgItemAs<ui::ListView>(id::kLogList);
    return ui::PumpUntil(
        [&] {
            const int count = list->GetItemCount();
            return count > 0 && list->GetItemText(count - 1, 0) == "Disconnected from server";
        },
        timeoutMs);
}

// The list's lines against the expected ones, without printing megabytes.
::testing::AssertionResult ListHolds(CRemoteConsoleDlg& dlg,
                                     const std::vector<std::string>& expected) {
    auto* list = dlg.GetDlgItemAs<ui::ListView>(id::kLogList);
    if (list->GetItemCount() != static_cast<int>(expected.size()))
        return ::testing::AssertionFailure()
               << list->GetItemCount() << " lines, not " << expected.size();
    for (int i = 0; i < list->GetItemCount(); ++i) {
        if (list->GetItemText(i, 0) != expected[static_cast<std::size_t>(i)])
            return ::testing::AssertionFailure()
                   << "line " << i << " begins \"" << list->GetItemText(i, 0).substr(0, 20)
                   << "\", not \"" << expected[static_cast<std::size_t>(i)].substr(0, 20) << "\"";
    }
    return ::testing::AssertionSuccess();
}

// A server that sends 128 MB of log lines, more than the console's memory
// may grow to in all, as fast as it can is read no faster than the list
// shows them: the console's memory stays flat, and the list ends with the
// last lines, in order.
TEST_F(KavrinDialog, AFloodIsReadNoFasterThanTheListShowsIt) {
    test::FakeConsoleServer server("secret");
    server.floodBytes = 128u << 20;
    server.floodLineLength = 60000;
    Configure(server.port(), 100, 1);
    auto dlg = Open();
    test::ResetPeakResident();
    ConnectWith(*dlg, id::kConnect, "secret");
    ASSERT_TRUE(PumpUntilDisconnected(*dlg, 240000));
    EXPECT_LT(test::PeakResidentBytes(), 100u << 20);
    EXPECT_TRUE(ListHolds(*dlg, FloodTail(server, 100)));
    dlg->DestroyWindow();
}

// An honest server's lines, sent in one go, all show, in order.
TEST_F(KavrinDialog, EveryLineOfAnHonestServerShowsInOrder) {
    test::FakeConsoleServer server("secret");
    server.floodLineLength = 60;
    server.floodBytes = 5000 * 62;
    Configure(server.port(), 65535, 0);
    auto dlg = Open();
    ConnectWith(*dlg, id::kConnect, "secret");
    ASSERT_TRUE(PumpUntilDisconnected(*dlg, 120000));
    std::vector<std::string> expected = {"Established connection with server",
                                         "Assigned priveliges for this session:"};
    for (const std::string& line : FloodTail(server, server.FloodLines())) expected.push_back(line);
    EXPECT_TRUE(ListHolds(*dlg, expected));
    dlg->DestroyWindow();
}

TEST_F(KavrinDialog, ALockedViewKeepsItsLinesInViewWhileTheFirstOnesGo) {
    Configure(1, 30, 1);
    auto dlg = Open();
    dlg->ShowWindow(ui::ShowCommand::Show);
    auto* list = dlg->GetDlgItemAs<ui::ListView>(id::kLogList);
    for (int i = 1; i <= 40; ++i) {
        dlg->AddLine("Line " + std::to_string(i), false);
        ui::Application::ProcessPendingEvents();
    }
    EXPECT_EQ(list->GetItemCount(), 31);
    const int top = list->GetTopIndex();
    ASSERT_GT(top, 5);  // the view followed the new lines
    const std::string shown = list->GetItemText(top, 0);
    dlg->GetDlgItemAs<ui::Button>(id::kViewLock)->Click();
    for (int i = 41; i <= 45; ++i) {
        dlg->AddLine("Line " + std::to_string(i), false);
        ui::Application::ProcessPendingEvents();
    }
    EXPECT_EQ(list->GetItemCount(), 31);
    EXPECT_EQ(list->GetItemText(list->GetTopIndex(), 0), shown);
    EXPECT_EQ(list->GetItemText(30, 0), "Line 45");
    dlg->DestroyWindow();
}

TEST_F(KavrinDialog, SettingsRefuseAShortListAndAreStoredWithASlash) {
    auto dlg = Open();
    ASSERT_EQ(boxes_.size(), 1u);  // no base directory yet
    EXPECT_EQ(boxes_[0].substr(0, 26), "Veltrane Directory Setup: ");
    EXPECT_EQ(dlg->GetDlgItemText(id::kOutboxFiles), "(no dir)");
    ui::ModalChain chain({[&](ui::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(id::kPort), "13976");
        EXPECT_EQ(d.GetDlgItemText(id::kScanFrequency), "60");
        d.SetDlgItemText(id::kBaseDirectory, folder_.Path("base"));
        Snapshot(d, "kavrin_settings.png");
        d.SetDlgItemText(id::kMaxLogLines, "5");
        d.OnOK();  // refused: the dialog stays
        d.SetDlgItemText(id::kMaxLogLines, "20");
        d.SetDlgItemText(id::kScanFrequency, "0");
        d.CheckRadioButton(id::kClearAtLimit, id::kDropFirstLine, id::kDropFirstLine);
        // Typed the Windows way, with a backslash at the end.
        d.SetDlgItemText(id::kBaseDirectory, folder_.Path("base") + "\\");
        ui::SimulateClick(*d.GetDlgItem(ui::kIdOk));
    }});
    dlg->GetDlgItemAs<ui::Button>(id::kSettings)->Click();
    EXPECT_EQ(boxes_.back(), ": Please enter an integer between 10 and 65535.");
    EXPECT_EQ(dlg->Settings().baseDirectory, folder_.Path("base") + "/");
    EXPECT_EQ(dlg->Settings().scanFrequency, 60);
    KavrinSettings stored = ReadKavrinSettings();
    EXPECT_EQ(stored.baseDirectory, folder_.Path("base") + "/");
    // What every other program reads back, and what Setup then proposes.
    EXPECT_EQ(common::BaseDirectoryLookup(false, ""), folder_.Path("base") + "/");
    EXPECT_EQ(
        wizards::InitialInstallChoices(wizards::DefaultInstallEnvironment()).installationDirectory,
        folder_.Path("base") + "/");
    EXPECT_EQ(stored.maxLogLines, 20);
    EXPECT_EQ(stored.rollover, 1);
    dlg->DestroyWindow();
}

// Against a running norvik (tests/integration/companions_windows_norvik.py):
// a wrong password gives only its list line; then the log lines and counters
// of the server show, and "Send Queued Mail" starts its sender, whose forced
// run logs the message the script left locked in the outbox.
TEST_F(KavrinDialog, NorvikShowsItsLogAndCountersAndSendsOnRequest) {
    const char* port = std::getenv("VELTRANE_KAVRIN_PORT");
    const char* password = std::getenv("VELTRANE_KAVRIN_PASSWORD");
    if (!port || !password) GTEST_SKIP() << "no norvik given";
    Configure(std::atoi(port), 8192, 0);
    if (const char* base = std::getenv("VELTRANE_NORVIK_BASE")) {
        auto config = sys::RegistryKey::Create(sys::RegistryRoot::kMachine,
                                               "Software\\Trenmoor\\Veltrane\\Config");
        ASSERT_TRUE(config.ok());
        ASSERT_TRUE(config->WriteString("ConfigDir", base));
    }
    auto dlg = Open();
    EXPECT_EQ(dlg->GetDlgItemText(id::kOutboxFiles), "1");
    dlg->ShowWindow(ui::ShowCommand::Show);
    ConnectWith(*dlg, id::kConnect, "not the password");
    ASSERT_TRUE(ui::PumpUntil([&] { return HasLine(*dlg, "Disconnected from server"); }));
    EXPECT_EQ(ListLines(*dlg)[0], "Connection attempt rejected, probably invalid password");
    EXPECT_TRUE(boxes_.empty());

    ConnectWith(*dlg, id::kConnect, password);
    ASSERT_TRUE(ui::PumpUntil([&] { return dlg->GetDlgItemText(id::kActiveManagers) == "1"; }));
    EXPECT_EQ(dlg->GetDlgItemText(id::kStatus), "Connected");
    EXPECT_NE(dlg->GetDlgItemText(id::kVersion), "(unknown)");
    EXPECT_EQ(dlg->GetDlgItemText(id::kPopClients), "0/50");
    auto sent = [&] {
        for (const std::string& line : ListLines(*dlg))
            if (line.find("Message file locked by") != std::string::npos) return true;
        return false;
    };
    // A send pass the server's own timer started is not a forced one and
    // does not name the held message; a later click finds the sender free.
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        dlg->GetDlgItemAs<ui::Button>(id::kSend)->Click();
        seen = ui::PumpUntil(sent, 8000);
    }
    EXPECT_TRUE(seen) << ::testing::PrintToString(ListLines(*dlg));
    ui::PumpUntil([] { return false; }, 300);
    Snapshot(*dlg, "kavrin_connected.png");
    dlg->OnOK();
    EXPECT_FALSE(dlg->Connected());
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace veltrane::kavrin
