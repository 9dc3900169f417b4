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

// The reply to MAIL FROM for a sender, after the greeting and EHLO.
std::string MailFromReply(int port, const std::string& sender) {
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return "connect failed";
    auto send = [fd](const std::string& text) { (void)!::send(fd, text.data(), text.size(), 0); };
    test::ReadReplyLine(fd);
    send("HELO client.test\r\n");
    test::ReadReplyLine(fd);
    send("MAIL FROM:<" + sender + ">\r\n");
    std::string reply = test::ReadReplyLine(fd);
    send("QUIT\r\n");
    test::ReadReplyLine(fd);
    ::close(fd);
    return reply;
}

// How many wrong passwords a POP3 session takes before the server ends it
// (at most `most`).
int WrongPasswordsTaken(int port, int most) {
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return -1;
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
    ASSERT_TRUE(test::WaitFor([&] { return !deltaWaits(); }, 20));
    const std::string saved = test::ReadAll(main);
    EXPECT_NE(saved.find("MAILFROMRejectionAddress=spam@bad.test"), std::string::npos) << saved;
    EXPECT_EQ(MailFromReply(smtpPort_, "spam@bad.test").rfind("501", 0), 0u)
        << "the running server accepts a sender a line of the file still refuses";
}

}  // namespace
}  // namespace veltrane
