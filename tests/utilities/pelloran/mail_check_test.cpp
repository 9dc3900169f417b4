/*
 * Drives MailChecker through scripted POP3 dialogues and checks the tray tooltip, the new-mail
 * state, the lines sent and the busy flag after a check. In the fixture, Scripts() builds a
 * connector that hands each accepted connection the next queue of server replies, starting with
 * the greeting, while the client's lines gather in sent_ across connections. Further tests cover
 * the command line, which settings source wins, and how starting the mail program postpones scans.
 * The last test talks to a real server and is skipped unless the environment gives a port.
 */
#include "utilities/pelloran/mail_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "common/password_codec.h"
#include "platform/sys/registry.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/utilities_fake_streams.h"

namespace veltrane::pelloran {
namespace {

// Stands in for the tray, keeping the running timers as id to period in milliseconds and dropping
// icons and tips; tests read the tip from the animation object instead.
struct Host : tollivar::TrayIconHost {
    std::map<int, int> timers;
    void ShowIcon(const tollivar::IconId&) override {}
    bool StartTimer(int id, int ms) override {
        timers[id] = ms;
        return true;
    }
    // erase() returns the number of entries removed, so stopping a timer that is not running
    // reports false.
    bool StopTimer(int id) override { return timers.erase(id) > 0; }
    void SetTip(std::string_view) override {}
};

// A peer that keeps silent after its greeting.
struct SilentPeer : ludwell32::ByteStream {
    bool greeted = false;
    sys::Status SendAll(std::string_view) override { return {}; }
    sys::Result<std::string> Receive(std::size_t, std::chrono::milliseconds) override {
        if (!greeted) {
            greeted = true;
            return std::string("+OK ready\r\n");
        }
        // The timeout error is returned at once, so the test covers the timeout path without
        // waiting for one.
        return sys::MakeError("timed out", ETIMEDOUT);
    }
};

class MailCheckTest : public ::testing::Test {
  protected:
    // Each connection answers from the next script.
    ludwell32::StreamConnector Scripts(std::vector<std::deque<std::string>> scripts) {
        // The connector reads the scripts through the captured fixture, so it must not outlive the
        // test. A second call replaces the scripts but leaves next_ where it was.
        scripts_ = std::move(scripts);
        return [this](const std::string& host,
                      int port) -> sys::Result<std::unique_ptr<ludwell32::ByteStream>> {
            // Recorded before the refusal below, so a test can see which host and port were tried
            // even when no connection came about.
            connectedTo_ = host + ":" + std::to_string(port);
            // A refused attempt uses up no script. Running out of scripts also refuses, which
            // makes an unexpected extra connection show up as a failed check.
            if (port <= 0 || next_ >= scripts_.size())
                return sys::MakeError("refused", ECONNREFUSED);
            return std::unique_ptr<ludwell32::ByteStream>(
                std::make_unique<test::ScriptedPeer>(scripts_[next_++], &sent_));
        };
    }

    Host host_;
    // Built from host_, so it has to stay declared after it: members are initialised in
    // declaration order.
    tollivar::PelloranTrayAnimation tray_{host_};
    std::vector<std::deque<std::string>> scripts_;
    std::size_t next_ = 0;
    std::vector<std::string> sent_;
    std::string connectedTo_;
};

TEST_F(MailCheckTest, StealthCountAndOneNoticePerNewMailState) {
    // The four connections report 2, 3, 0 and 1 messages. The last one answers in lower case, so
    // its count is found only if the status word is matched without regard to case.
    MailChecker checker(tray_, Scripts({{"+OK POP3\r\n", "+OK 2 3000\r\n", "+OK bye\r\n"},
                                        {"+OK POP3\r\n", "+OK 3 4000\r\n", "+OK bye\r\n"},
                                        {"+OK POP3\r\n", "+OK 0 0\r\n", "+OK bye\r\n"},
                                        {"+OK POP3\r\n", "+ok 1 10\r\n", "+OK bye\r\n"}}));
    checker.SplitServerPort("127.0.0.1", "Ann", common::EncodePasswordText("pw"), true);
    int sounds = 0;
    int boxes = 0;
    checker.SetNotification(true, "new.wav", true, "T", "B");
    checker.playSound = [&](const std::string&) { ++sounds; };
    checker.showBox = [&](const std::string&, const std::string&) {
        // The box comes up in the middle of a check: the menu is still off and the checker still
        // busy, so a second check cannot be told apart from an idle state by mistake.
        EXPECT_FALSE(tray_.TrayMenuEnabled());
        EXPECT_TRUE(checker.Busy());
        ++boxes;
    };
    checker.CheckMail(false);
    EXPECT_EQ(sent_, (std::vector<std::string>{"XSTEALTH Ann", "QUIT"}));
    EXPECT_EQ(tray_.Tip(), "You have new mail");
    EXPECT_TRUE(tray_.NewMailState());
    checker.CheckMail(false);
    // The count went from 2 to 3, but the new-mail state was already set, so neither the sound nor
    // the box is repeated.
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(boxes, 1);
    // A count of 0 clears the state, which is what lets the fourth check give notice again and
    // brings sounds to 2.
    checker.CheckMail(false);
    EXPECT_EQ(tray_.Tip(), "No new messages are waiting");
    EXPECT_FALSE(tray_.NewMailState());
    checker.CheckMail(false);
    EXPECT_EQ(sounds, 2);
    // The server was given without a port, so 110 is filled in.
    EXPECT_EQ(connectedTo_, "127.0.0.1:110");
    EXPECT_FALSE(checker.Busy());
}

TEST_F(MailCheckTest, WithoutStealthItLogsOnOnTheSameConnection) {
    MailChecker checker(
        tray_,
        Scripts({{"+OK\r\n", "-ERR unknown\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n", "+OK\r\n"}}));
    checker.SplitServerPort("mail.example.org:1110", "Ann", common::EncodePasswordText("pw"), true);
    checker.CheckMail(false);
    EXPECT_EQ(connectedTo_, "mail.example.org:1110");
    EXPECT_EQ(sent_,
              (std::vector<std::string>{"XSTEALTH Ann", "USER Ann", "PASS pw", "STAT", "QUIT"}));
    EXPECT_EQ(tray_.Tip(), "No new messages are waiting");
}

TEST_F(MailCheckTest, ARefusedPasswordAsksAgainOnlyWhenInteractive) {
    MailChecker checker(tray_, Scripts({{"+OK\r\n", "+OK\r\n", "-ERR bad\r\n", "+OK\r\n"},
                                        {"+OK\r\n", "+OK\r\n", "-ERR bad\r\n", "-ERR again\r\n",
                                         "+OK\r\n", "+OK 1 5\r\n", "+OK\r\n"}}));
    checker.SplitServerPort("h", "ann", common::EncodePasswordText("old"), false);
    // Without a callback there is no one to ask, so the first refusal ends the check with QUIT
    // after a single PASS.
    checker.CheckMail(false);
    EXPECT_EQ(tray_.Tip(), "Your password was rejected");
    EXPECT_EQ(sent_.back(), "QUIT");
    // sent_ grows across connections, so it is emptied to compare the second dialogue alone.
    sent_.clear();
    std::vector<std::string> shown;
    int asked = 0;
    // Runs once per refused PASS and gets the raw reply, line end included. The stored "old" is
    // tried first, then "try", then "new", all on the same connection.
    checker.CheckMail(true, [&](const std::string& reply) -> std::optional<std::string> {
        shown.push_back(reply);
        return ++asked == 1 ? "try" : "new";
    });
    EXPECT_EQ(sent_, (std::vector<std::string>{"USER ann", "PASS old", "PASS try", "PASS new",
                                               "STAT", "QUIT"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"-ERR bad\r\n", "-ERR again\r\n"}));
    // The accepted password replaces the stored one, in encoded form, so the next check starts
    // with "new".
    EXPECT_EQ(common::DecodePasswordText(checker.Password()), "new");
    EXPECT_EQ(tray_.Tip(), "You have new mail");
    EXPECT_TRUE(tray_.TrayMenuEnabled());
}

TEST_F(MailCheckTest, OutcomesInTheTooltip) {
    // A script's replies answer the greeting, USER, PASS, STAT and QUIT in turn; a refusal at an
    // earlier step goes straight to QUIT, which is why those scripts are shorter.
    struct Case {
        std::deque<std::string> script;
        std::string tip;
    } cases[] = {
        {{"-ERR busy\r\n", "+OK\r\n"}, "The mail server is not responding correctly"},
        {{"+OK\r\n", "-ERR who\r\n", "+OK\r\n"}, "Your user account was rejected"},
        {{"+OK\r\n", "+OK\r\n", "+OK\r\n", "-ERR\r\n", "+OK\r\n"},
         "The mail server is responding incorrectly"},
        {{"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK\r\n"}, "Could not check for new mail"},
        // The count is the digits right after the first blank: a sign or a
        // second blank leaves none, which counts as 0.
        {{"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK -5 100\r\n", "+OK\r\n"},
         "No new messages are waiting"},
        {{"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK +5 100\r\n", "+OK\r\n"},
         "No new messages are waiting"},
        {{"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK  5 100\r\n", "+OK\r\n"},
         "No new messages are waiting"},
        {{"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 5 100\r\n", "+OK\r\n"}, "You have new mail"},
        {{"+OK\r\n", "+OK\r\n"}, "Logging in to mail server"},  // the server hung up
    };
    for (auto& c : cases) {
        Host host;
        tollivar::PelloranTrayAnimation tray(host);
        MailChecker checker(tray, Scripts({c.script}));
        // Scripts() has just stored a single script for this case, so the index must go back to 0
        // or the connection would be refused.
        next_ = 0;
        checker.SplitServerPort("h", "ann", "", false);
        checker.CheckMail(false);
        EXPECT_EQ(tray.Tip(), c.tip);
        EXPECT_FALSE(checker.Busy());
    }
    Host host;
    tollivar::PelloranTrayAnimation tray(host);
    MailChecker unset(tray, Scripts({}));
    unset.CheckMail(false);
    EXPECT_EQ(tray.Tip(), "You need to setup the mail server options");
    // A colon with nothing after it gives port 0, not the default 110. The connector is still
    // called, as "h:0" shows, and refuses it.
    unset.SplitServerPort("h:", "ann", "", false);
    unset.CheckMail(false);
    EXPECT_EQ(connectedTo_, "h:0");
    EXPECT_EQ(tray.Tip(), "Cannot connect to the mail server");
}

TEST_F(MailCheckTest, ASilentServerTimesOutAndClearsBusy) {
    MailChecker checker(tray_, [](const std::string&, int) {
        return sys::Result<std::unique_ptr<ludwell32::ByteStream>>(
            std::unique_ptr<ludwell32::ByteStream>(std::make_unique<SilentPeer>()));
    });
    checker.SplitServerPort("h", "ann", "", true);
    checker.CheckMail(false);
    EXPECT_FALSE(checker.Busy());
    // The tip keeps the last progress text, since no reply came that could replace it; what
    // matters is that the busy flag is cleared all the same.
    EXPECT_EQ(tray_.Tip(), "Logging in to mail server");
}

TEST(PelloranCommandLine, SwitchNamesWithoutCaseValuesAsTyped) {
    auto env = [](std::string_view name) -> std::optional<std::string> {
        // Only this one name resolves. The command line writes it in lower case, so the expansion
        // depends on the comparison ignoring case.
        if (ludwell32::KeyIs(name, "USERNAME")) return "Ann.Smith";
        return std::nullopt;
    };
    // Mixes both prefixes, upper and lower case names, and a quoted argument whose path contains a
    // blank. The server keeps its capitals because only switch names are matched without case.
    auto cl = ParsePelloranCommandLine(
        "pelloran.exe /NOEXIT -U=%username% /P=Mail.Example.org:1110 /s=3 /i=5 /nooptions "
        "\"/f=/etc/my settings.ini\"",
        env);
    EXPECT_TRUE(cl.noExit);
    EXPECT_TRUE(cl.noOptions);
    EXPECT_FALSE(cl.noRegistry);
    EXPECT_EQ(cl.user, "Ann.Smith");
    EXPECT_EQ(cl.server, "Mail.Example.org:1110");
    EXPECT_EQ(cl.scheme, 3);
    EXPECT_EQ(cl.interval, 5);
    EXPECT_EQ(cl.settingsFile, "/etc/my settings.ini");
    EXPECT_EQ(TrayMenuId(cl), 105);
    EXPECT_EQ(DefaultItemForAction(3).item, -1);
    EXPECT_EQ(DefaultItemForAction(2).item, 40005);
}

TEST(PelloranSettings, SourcesInTheirOrder) {
    test::TempFolder folder;
    // Registry and configuration folder are moved into the temporary folder, so the test neither
    // reads nor changes the user's own settings.
    test::ScopedEnvironmentVariable root(sys::kRegistryRootVariable, folder.Path("reg"));
    test::ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", folder.Path("cfg"));
    PelloranSettings stored;
    stored.server = "registry.example.org";
    stored.userName = "reguser";
    stored.interval = 7;
    stored.scheme = 2;
    ASSERT_TRUE(WritePelloranRegistry(stored));
    folder.WriteFile(
        "p.ini",
        "POPServer=file.example.org\r\nPOPPassword=secret\r\nDialogTitle=%NOSUCH%Mail\r\n"
        "MouseAction=9\r\n");
    CommandLine cl;
    cl.user = "cmduser";
    // An empty server on the command line does not count as given: the file's value is expected
    // below, whereas the non-empty user wins over the registry.
    cl.server = "";
    cl.settingsFile = folder.Path("p.ini");
    PelloranSettings s = LoadPelloranSettings(cl, ludwell32::ProcessEnvironment());
    EXPECT_EQ(s.server, "file.example.org");
    EXPECT_EQ(s.userName, "cmduser");
    EXPECT_EQ(s.interval, 7);
    EXPECT_EQ(s.scheme, 2);
    // The file holds the password in plain text, but the loaded settings carry it encoded like any
    // other.
    EXPECT_EQ(common::DecodePasswordText(s.password), "secret");
    EXPECT_TRUE(s.boxOn);
    // The unknown variable expands to nothing, leaving "Mail".
    EXPECT_EQ(s.boxTitle, "Mail");
    // MouseAction=9 is not an accepted action and falls back to 0.
    EXPECT_EQ(s.doubleClickAction, 0);
    // With registry and file both out of play the interval is 1, not the stored 7.
    cl.noRegistry = true;
    cl.settingsFile.reset();
    s = LoadPelloranSettings(cl, ludwell32::ProcessEnvironment());
    EXPECT_EQ(s.server, "");
    EXPECT_EQ(s.interval, 1);
}

TEST(PelloranTray, StartingTheMailProgramPostponesScans) {
    Host host;
    tollivar::PelloranTrayAnimation tray(host);
    tray.SetScanInterval(1);
    OnMailProgramStarted(tray, true);
    // The interval is one, and starting the mail program sets five scans to be skipped.
    EXPECT_EQ(tray.SkipCount(), 5);
    EXPECT_EQ(tray.Tip(), "Pelloran mail checker ready");
}

}  // namespace
}  // namespace veltrane::pelloran

namespace veltrane::pelloran {
namespace {

// Checks a real POP3 server that an integration script started
// (VELTRANE_POP3_PORT, _USER, _PASSWORD, _COUNT); skipped when none is given.
TEST(RealPeer, CountsARealMailbox) {
    const char* port = std::getenv("VELTRANE_POP3_PORT");
    // Only the port is tested here; whoever sets it must also set the user, password and count,
    // which are used directly.
    if (!port) GTEST_SKIP() << "no POP3 server given";
    struct NoHost : tollivar::TrayIconHost {
        void ShowIcon(const tollivar::IconId&) override {}
        bool StartTimer(int, int) override { return true; }
        bool StopTimer(int) override { return true; }
        void SetTip(std::string_view) override {}
    } host;
    tollivar::PelloranTrayAnimation tray(host);
    MailChecker checker(tray, ludwell32::MakeTcpConnector(std::chrono::milliseconds(5000)));
    checker.receiveTimeout = std::chrono::milliseconds(10000);
    checker.SplitServerPort(std::string("127.0.0.1:") + port, std::getenv("VELTRANE_POP3_USER"),
                            common::EncodePasswordText(std::getenv("VELTRANE_POP3_PASSWORD")),
                            true);
    checker.CheckMail(false);
    const bool expectMail = std::atoi(std::getenv("VELTRANE_POP3_COUNT")) > 0;
    EXPECT_EQ(tray.Tip(), expectMail ? "You have new mail" : "No new messages are waiting");
    EXPECT_EQ(tray.NewMailState(), expectMail);
    // A wrong password is refused and reported.
    checker.SplitServerPort(std::string("127.0.0.1:") + port, std::getenv("VELTRANE_POP3_USER"),
                            common::EncodePasswordText("wrong"), true);
    // The password is sent only if the server refuses XSTEALTH, so this outcome needs a server
    // that does.
    checker.CheckMail(false);
    EXPECT_EQ(tray.Tip(), "Your password was rejected");
}

}  // namespace
}  // namespace veltrane::pelloran
