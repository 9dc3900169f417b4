// End to end with the server: the console model changes a setting and adds an
// account, Save && Apply edits the files and writes a delta file, and a
// running norvik (built beside this test) applies it and deletes it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "admin/model/save_and_apply.h"
#include "admin/model/setting_recorders.h"
#include "builder_fixture.h"
#include "common/des.h"
#include "platform/sys/path.h"
#include "tests/support/norvik_process.h"

extern char** environ;

namespace veltrane::admin {
namespace {

namespace fs = std::filesystem;
using test::FindNoCase;
using test::FreeLoopbackPort;
using test::NorvikPath;
using test::NorvikProcess;
using test::ReadAll;
using test::WaitFor;
using test::WriteAll;

fs::path SampleBase() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "sample" /
           "base";
}

// Logs on over POP3 and quits; the replies in order, or what went wrong.
std::vector<std::string> Pop3Logon(int port, const std::string& user, const std::string& pass) {
    std::vector<std::string> replies;
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return {"connect failed"};
    auto readLine = [fd] {
        std::string line;
        char c;
        while (line.size() < 4096 && ::recv(fd, &c, 1, 0) == 1) {
            line += c;
            if (c == '\n') break;
        }
        return line;
    };
    auto send = [fd](const std::string& text) { (void)!::send(fd, text.data(), text.size(), 0); };
    replies.push_back(readLine());
    send("USER " + user + "\r\n");
    replies.push_back(readLine());
    send("PASS " + pass + "\r\n");
    replies.push_back(readLine());
    send("QUIT\r\n");
    replies.push_back(readLine());
    ::close(fd);
    return replies;
}

TEST(ChangesWithNorvik, TheRunningServerAppliesTheDeltaFile) {
    fs::path norvik = NorvikPath();
    if (!fs::exists(norvik)) GTEST_SKIP() << "norvik is not built beside this test";

    test::TempFolder dir;
    fs::path base = fs::path(dir.path()) / "base";
    fs::copy(SampleBase(), base, fs::copy_options::recursive);
    // Only the POP3 listener, on a free loopback port.
    fs::path main = FindNoCase(base / "config", "VELTRANE.DAT");
    std::string text = ReadAll(main);
    for (const char* service : {"EnableSMTPServer", "EnableKavrinServer"}) {
        std::string on = std::string(service) + "=Yes";
        std::size_t at = text.find(on);
        if (at != std::string::npos) text.replace(at, on.size(), std::string(service) + "=No");
    }
    int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    std::string sample = "POPServerListenPort=1110";
    std::size_t at = text.find(sample);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, sample.size(), "POPServerListenPort=" + std::to_string(port));
    WriteAll(main, text);

    NorvikProcess server;
    auto log = [&] { return ReadAll(FindNoCase(base, "norvik.log")); };
    ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, base.string())) << log();

    AdminModel model;
    InitModelDefaults(model);
    model.BaseDirectory = base.string() + "/";
    LoadAllConfig(model);
    MemoryConsole console;
    console.now = static_cast<std::int64_t>(std::time(nullptr));
    MemoryListPage& users = console.Page(pages::kUserAccounts);
    users.LoadFrom(*model.UserAccountTable, CopyRecordAs<UserAccountRecord>);

    std::int32_t delay = model.SpoolRestartDelay == 77 ? 78 : 77;
    RecordIntSetting(model, model.SpoolRestartDelay, delay, "SET", "SpoolRestartDelay",
                     "SET,INT,SpoolRestartDelay,config\\Veltrane.dat,[Advanced],");
    auto account = std::make_unique<UserAccountRecord>();
    account->mail_store_directory = "e2euser";
    account->password = common::MakeAccountPasswordText("e2euser", "secret");
    users.AddRow({"T", "e2euser", "End To End"}, std::move(account));

    SaveReport report = OnSaveAndApply(model, console);
    ASSERT_TRUE(report.problems.empty()) << report.problems.front();
    ASSERT_EQ(report.delta_lines, 2);
    EXPECT_NE(
        ReadAll(FindNoCase(base / "config", "USERS.DAT")).find("UserAccount=e2euser,End To End,"),
        std::string::npos);
    EXPECT_TRUE(fs::is_directory(FindNoCase(base, "users") / "e2euser"));

    std::string applied = "Spooler crash detect time set to " + std::to_string(delay) + " minutes";
    bool seen = WaitFor(
        [&] {
            std::string t = log();
            return t.find("Added account: e2euser") != std::string::npos &&
                   t.find(applied) != std::string::npos &&
                   t.find("Completed updates from ") != std::string::npos &&
                   !fs::exists(base / report.delta_file);
        },
        20);
    EXPECT_TRUE(seen) << log().substr(log().size() > 4000 ? log().size() - 4000 : 0);

    // The new account logs on.
    std::vector<std::string> replies = Pop3Logon(port, "e2euser", "secret");
    ASSERT_EQ(replies.size(), 4u) << replies.front();
    for (const std::string& reply : replies) EXPECT_EQ(reply.substr(0, 3), "+OK") << reply;
    EXPECT_EQ(Pop3Logon(port, "e2euser", "wrong")[2].substr(0, 4), "-ERR");
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace veltrane::admin
