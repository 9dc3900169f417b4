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

class SettingsNorvik : public ::testing::Test {
  protected:
    // A copy of the sample base on free loopback ports, without the keys.
    fs::path Base(const std::vector<std::string>& removed) {
        fs::path base = fs::path(dir_.path()) / "base";
        fs::copy(SampleBase(), base, fs::copy_options::recursive);
        fs::path main = test::FindNoCase(base / "config", "VELTRANE.DAT");
        popPort_ = test::FreeLoopbackPort();
        smtpPort_ = test::FreeLoopbackPort();
        test::SetKeyValues(main, {{"POPServerListenPort", std::to_string(popPort_)},
                                  {"SMTPServerListenPort", std::to_string(smtpPort_)},
                                  {"KavrinServerListenPort",
                                   std::to_string(test::FreeLoopbackPort())}});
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

}  // namespace
}  // namespace veltrane
