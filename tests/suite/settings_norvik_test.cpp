// A running server on a copy of the sample base directory from which a key
// was removed: a fresh console, loaded from the same files, shows what the
// server does without the key.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "admin/model/admin_model.h"
#include "admin/model/change_builders.h"
#include "admin/model/memory_console.h"
#include "admin/model/save_and_apply.h"
#include "admin/model/setting_recorders.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "tests/support/norvik_process.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;

fs::path SampleBase() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "sample" / "base";
}

// The file without the lines of these keys.
void RemoveKeys(const fs::path& file, const std::vector<std::string>& keys) {
    std::string text = test::ReadAll(file), kept;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        bool drop = false;
        for (const std::string& key : keys) drop = drop || line.rfind(key + "=", 0) == 0;
        if (!drop) kept += line;
        start = end;
    }
    test::WriteAll(file, kept);
}

// Logs on over POP3 and returns the reply to PASS, or what went wrong.
std::string PassReply(int port, const std::string& user, const std::string& pass) {
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return "connect failed";
    auto send = [fd](const std::string& text) { (void)!::send(fd, text.data(), text.size(), 0); };
    test::ReadReplyLine(fd);
    send("USER " + user + "\r\n");
    test::ReadReplyLine(fd);
    send("PASS " + pass + "\r\n");
    std::string reply = test::ReadReplyLine(fd);
    send("QUIT\r\n");
    test::ReadReplyLine(fd);
    ::close(fd);
    return reply;
}

// An SMTP dialogue after the greeting: the reply to each line sent, and a
// QUIT at the end.
std::vector<std::string> SmtpReplies(int port, const std::vector<std::string>& lines) {
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return {"connect failed"};
    auto send = [fd](const std::string& text) { (void)!::send(fd, text.data(), text.size(), 0); };
    test::ReadReplyLine(fd);
    std::vector<std::string> replies;
    for (const std::string& line : lines) {
        send(line + "\r\n");
        replies.push_back(test::ReadReplyLine(fd));
    }
    send("QUIT\r\n");
    test::ReadReplyLine(fd);
    ::close(fd);
    return replies;
}

// The reply to MAIL FROM for a sender, after the greeting and HELO.
std::string MailFromReply(int port, const std::string& sender) {
    return SmtpReplies(port, {"HELO client.test", "MAIL FROM:<" + sender + ">"}).back();
}

// The reply to RCPT TO for a recipient, from an outside sender.
std::string RcptToReply(int port, const std::string& recipient) {
    return SmtpReplies(port, {"HELO client.test", "MAIL FROM:<someone@outside.test>",
                              "RCPT TO:<" + recipient + ">"})
        .back();
}

// How many messages of priority 1 the server honoured so far, by its log.
std::size_t PrioritiesHonoured(const fs::path& base) {
    const std::string text = test::ReadAll(test::FindNoCase(base, "norvik.log"));
    const std::string line = "Inbound message priority is 1";
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

// Whether a message of priority 1 from a local sender to the recipient
// keeps its priority. The server reads the priority, and logs one it
// honours, before its 250 to the message goes out.
bool PriorityKept(int port, const fs::path& base, const std::string& recipient) {
    const std::size_t before = PrioritiesHonoured(base);
    const std::vector<std::string> replies = SmtpReplies(
        port, {"HELO client.test", "MAIL FROM:<carol@veltrane.test>", "RCPT TO:<" + recipient + ">",
               "DATA", "X-Priority: 1\r\nSubject: Urgent\r\n\r\nNow.\r\n."});
    EXPECT_EQ(replies.back().rfind("250", 0), 0u) << replies.back();
    return PrioritiesHonoured(base) > before;
}

// How many wrong passwords a POP3 session takes before the server ends it
// (at most `most`).
int WrongPasswordsTaken(int port, int most) {
    // Each count comes from a loopback address of its own, so that the holds
    // earlier failures put on an address never carry into the next count; a
    // reply may come only after the longest hold.
    static int next = 10;
    const std::string source = "127.0.0." + std::to_string(next++);
    int fd = test::ConnectLoopback(port, source.c_str());
    if (fd < 0) return -1;
    timeval wait{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The server may have ended the session: no SIGPIPE for writing to it.
    auto send = [fd](const std::string& text) {
        (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    };
    test::ReadReplyLine(fd);
    int taken = 0;
    for (; taken < most; ++taken) {
        send("USER alice\r\n");
        if (test::ReadReplyLine(fd).empty()) break;
        send("PASS wrong\r\n");
        if (test::ReadReplyLine(fd).empty()) break;
    }
    send("NOOP\r\n");
    const bool open = !test::ReadReplyLine(fd).empty();
    ::close(fd);
    return open ? most + 1 : taken;
}

class SettingsNorvik : public ::testing::Test {
  protected:
    // A copy of the sample base on free loopback ports, without the keys.
    fs::path Base(const std::vector<std::string>& removed) {
        fs::path base = fs::path(dir_.path()) / "base";
        fs::copy(SampleBase(), base, fs::copy_options::recursive);
        fs::path main = test::FindNoCase(base / "config", "VELTRANE.DAT");
        popPort_ = test::FreeLoopbackPort();
        smtpPort_ = test::FreeLoopbackPort();
        test::SetKeyValues(main,
                           {{"POPServerListenPort", std::to_string(popPort_)},
                            {"SMTPServerListenPort", std::to_string(smtpPort_)},
                            {"KavrinServerListenPort", std::to_string(test::FreeLoopbackPort())}});
        RemoveKeys(main, removed);
        return base;
    }
    admin::AdminModel& Console(const fs::path& base) {
        admin::InitModelDefaults(console_);
        console_.BaseDirectory = base.string() + "/";
        admin::LoadAllConfig(console_);
        return console_;
    }
    bool Start(const fs::path& base) {
        return norvik_.StartAndWaitForDispatcher(test::NorvikPath(), base.string(), 30,
                                                 fs::path(dir_.path()) / "norvik.out");
    }

    test::TempFolder dir_;
    test::NorvikProcess norvik_;
    admin::AdminModel console_;
    int popPort_ = 0, smtpPort_ = 0;
};

TEST_F(SettingsNorvik, WithoutEnablePOPServerTheConsoleShowsTheServerOffAsItRuns) {
    fs::path base = Base({"EnablePOPServer"});
    EXPECT_EQ(Console(base).EnablePOPServer, 0);
    ASSERT_TRUE(Start(base));
    EXPECT_EQ(test::FirstLine(smtpPort_).rfind("220", 0), 0u);
    EXPECT_LT(test::ConnectLoopback(popPort_), 0) << "a POP listener answers";
}

TEST_F(SettingsNorvik, WithoutAllowBlankPasswordsTheConsoleShowsThemAllowedAsTheServerDoes) {
    fs::path base = Base({"AllowBlankPasswords"});
    std::ofstream(test::FindNoCase(base / "config", "USERS.DAT"), std::ios::app)
        << "UserAccount=carol,Carol Example,carol,,Enabled,Disabled,Disabled,,No,No,Yes,No,,,No,"
           "0,\r\n";
    fs::create_directories(base / "users" / "carol");
    EXPECT_EQ(Console(base).POPServerAllowBlankPasswords, 1);
    ASSERT_TRUE(Start(base));
    EXPECT_EQ(PassReply(popPort_, "carol", "").rfind("+OK", 0), 0u);
}

// Lines written by hand: a switch written 0 and a limit of blanks. The
// console shows what the server does with them.
TEST_F(SettingsNorvik, AHandWrittenSwitchAndABlankLimitAreShownAsTheServerActs) {
    fs::path base = Base({});
    fs::path main = test::FindNoCase(base / "config", "VELTRANE.DAT");
    test::SetKeyValues(main,
                       {{"AcceptFromForeignClients", "0"}, {"MaxPOPPasswordAttempts", "   "}});
    const admin::AdminModel& m = Console(base);
    EXPECT_EQ(m.AcceptFromForeignClients, 0);
    EXPECT_EQ(m.MaxPOPPasswordAttempts, 5);
    ASSERT_TRUE(Start(base));
    EXPECT_EQ(MailFromReply(smtpPort_, "someone@outside.test").rfind("501 Sender is rejected", 0),
              0u);
    EXPECT_EQ(WrongPasswordsTaken(popPort_, 8), 5);
}

// A rejection address written twice, one copy removed with Save & Apply: the
// running server refuses it still, as it does after a restart on the saved
// file, which holds the other copy.
TEST_F(SettingsNorvik, OneOfTwoEqualRejectionLinesRemovedLeavesTheSenderRefused) {
    fs::path base = Base({});
    fs::path main = test::FindNoCase(base / "config", "VELTRANE.DAT");
    std::string text = test::ReadAll(main);
    const std::string mode = "MAILFROMSecurityMode=Allow";
    ASSERT_NE(text.find(mode), std::string::npos);
    text.replace(text.find(mode), mode.size(),
                 "MAILFROMSecurityMode=Deny\r\nMAILFROMRejectionAddress=spam@bad.test\r\n"
                 "MAILFROMRejectionAddress=keep@other.test\r\n"
                 "MAILFROMRejectionAddress=spam@bad.test");
    test::WriteAll(main, text);
    ASSERT_TRUE(Start(base));
    EXPECT_EQ(MailFromReply(smtpPort_, "spam@bad.test").rfind("501", 0), 0u);

    admin::AdminModel& m = Console(base);
    ASSERT_EQ(m.MailFromRejectionTable->RowCount(), 3);
    admin::MemoryConsole console;
    admin::MemoryListPage& page = console.Page(admin::pages::kMAILFROMRejection);
    page.LoadFrom(*m.MailFromRejectionTable);
    page.RemoveRow(2);
    admin::SaveReport report = admin::OnSaveAndApply(m, console);
    EXPECT_TRUE(report.problems.empty());
    // The server has taken every delta file once none is left.
    auto deltaWaits = [&base] {
        for (const auto& entry : fs::directory_iterator(base)) {
            std::string name = sys::Upper(entry.path().filename().string());
            if (name.size() > 4 && name.substr(name.size() - 4) == ".DLT") return true;
        }
        return false;
    };
    ASSERT_TRUE(test::WaitFor([&] { return !deltaWaits(); }, 60));
    const std::string saved = test::ReadAll(main);
    EXPECT_NE(saved.find("MAILFROMRejectionAddress=spam@bad.test"), std::string::npos) << saved;
    EXPECT_EQ(MailFromReply(smtpPort_, "spam@bad.test").rfind("501", 0), 0u)
        << "the running server accepts a sender a line of the file still refuses";
}

// Lines written twice by hand, the last one in another letter case or
// holding another value than the first: a fresh console shows the last line,
// as the server reads it. A save writes the value there, so that the running
// server, a restart and a fresh console all hold what the console showed.
TEST_F(SettingsNorvik, ASaveOverADoubledLineHoldsLiveAndAfterARestart) {
    fs::path base = Base({});
    const fs::path main = test::FindNoCase(base / "config", "VELTRANE.DAT");
    const fs::path schedule = test::FindNoCase(base / "config", "SCHEDULE.DAT");
    auto replace = [](const fs::path& file, const std::string& line, const std::string& text) {
        std::string content = test::ReadAll(file);
        const std::size_t at = content.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        content.replace(at, line.size(), text);
        test::WriteAll(file, content);
    };
    replace(main, "MaxPOPPasswordAttempts=5\r\n",
            "MaxPOPPasswordAttempts=8\r\nMaxPOPPasswordAttempts=5\r\n");
    // The first line of the recipient mode already holds the value the
    // console is to save: Allow (only alice is taken); the last, read, is
    // Deny (alice is refused).
    replace(main, "RCPTTOSecurityMode=Allow\r\n",
            "RCPTTOSecurityMode=Allow\r\nRCPTTORejectionAddress=alice@veltrane.test\r\n"
            "RCPTTOSecurityMode=Deny\r\n");
    // The server reads the schedule file again whole for a change of its
    // timers: what its last lines hold is what it then runs with.
    replace(schedule, "ProcessLocal=30\r\n", "ProcessLocal=30\r\nprocesslocal=20\r\n");
    replace(schedule, "[Priority]\r\n",
            "[Priority]\r\nPriorityLevel1Accepted=Yes\r\nprioritylevel1accepted=No\r\n");

    admin::AdminModel& m = Console(base);
    EXPECT_EQ(m.MaxPOPPasswordAttempts, 5);
    EXPECT_EQ(m.RCPTTOSecurityMode, 1);
    EXPECT_EQ(m.PriorityLevel1Accepted, 0);
    EXPECT_EQ(m.ProcessLocal, 20);

    struct Acts {
        int passwords;      // wrong passwords a POP3 session takes
        const char* taken;  // the recipient taken, and the one refused
        const char* refused;
        bool priority;  // a message's priority 1 is honoured
    };
    auto expectActs = [&](const Acts& acts, const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(WrongPasswordsTaken(popPort_, 10), acts.passwords);
        EXPECT_EQ(RcptToReply(smtpPort_, acts.taken).rfind("250", 0), 0u);
        EXPECT_EQ(RcptToReply(smtpPort_, acts.refused).rfind("501", 0), 0u);
        EXPECT_EQ(PriorityKept(smtpPort_, base, acts.taken), acts.priority);
    };
    ASSERT_TRUE(Start(base));
    expectActs({5, "bob@veltrane.test", "alice@veltrane.test", false}, "at the start");

    namespace S = common::settings;
    admin::RecordIntSetting(m, m.MaxPOPPasswordAttempts, 3, "SET",
                            S::MaxPOPPasswordAttempts.DeltaName(),
                            admin::SetCommand(S::MaxPOPPasswordAttempts));
    admin::RecordIntSetting(m, m.RCPTTOSecurityMode, 0, "SET", S::RCPTTOSecurityMode.DeltaName(),
                            admin::SetCommand(S::RCPTTOSecurityMode));
    admin::RecordOptSetting(m, m.PriorityLevel1Accepted, 1, "SET",
                            S::PriorityLevel1Accepted.DeltaName(),
                            admin::SetCommand(S::PriorityLevel1Accepted));
    admin::RecordIntSetting(m, m.ProcessLocal, 25, "SET", S::ProcessLocal.DeltaName(),
                            admin::SetCommand(S::ProcessLocal));
    admin::MemoryConsole console;
    const admin::SaveReport report = admin::OnSaveAndApply(m, console);
    EXPECT_TRUE(report.problems.empty());
    ASSERT_FALSE(report.delta_file.empty());
    const fs::path log = fs::path(dir_.path()) / "norvik.out";
    ASSERT_TRUE(test::WaitFor([&] { return !fs::exists(base / report.delta_file); }, 60));
    ASSERT_TRUE(test::WaitFor(
        [&] { return test::ReadAll(log).find("Read SCHEDULE.DAT again") != std::string::npos; },
        60))
        << test::ReadAll(log);
    const Acts saved{3, "alice@veltrane.test", "bob@veltrane.test", true};
    expectActs(saved, "live");

    EXPECT_EQ(norvik_.Stop(), 0);
    ASSERT_TRUE(norvik_.Start(test::NorvikPath(), base.string(), log));
    ASSERT_TRUE(test::WaitFor([&] { return test::FirstLine(popPort_).rfind("+OK", 0) == 0; }, 60));
    expectActs(saved, "after a restart");

    admin::AdminModel fresh;
    admin::InitModelDefaults(fresh);
    fresh.BaseDirectory = base.string() + "/";
    admin::LoadAllConfig(fresh);
    EXPECT_EQ(fresh.MaxPOPPasswordAttempts, 3);
    EXPECT_EQ(fresh.RCPTTOSecurityMode, 0);
    EXPECT_EQ(fresh.PriorityLevel1Accepted, 1);
    EXPECT_EQ(fresh.ProcessLocal, 25);
}

}  // namespace
}  // namespace veltrane
