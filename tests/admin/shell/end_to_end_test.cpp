// The console against a running server: a copy of the sample base with
// norvik on free loopback ports; the postmaster alias changed in place on
// the aliasing page; Save && Apply edits ALIAS.DAT and writes the delta
// file, which the server applies, logs and deletes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "admin/res/res_admin.h"
#include "admin_shell_fixture.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/sys/spawn.h"

namespace veltrane::admin::testing {
namespace {

int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

std::string NorvikPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "norvik").string();
}

std::string ReadResolved(const std::string& path) {
    auto resolved = sys::ResolvePath(path);
    auto text = sys::ReadWholeFile(resolved ? *resolved : path);
    return text ? *text : std::string();
}

class EndToEndTest : public AdminShellTest {
  protected:
    ~EndToEndTest() override {
        if (norvik_ > 0) {
            ::kill(norvik_, SIGTERM);
            (void)sys::WaitForProgram(norvik_);
        }
    }
    void StartNorvik(const std::string& base) {
        std::string file = base + "/config/VELTRANE.DAT";
        std::string text = ReadResolved(file);
        std::string out;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(start, end - start);
            for (const char* key : {"POPServerListenPort=", "SMTPServerListenPort=",
                                    "IMAPServerListenPort=", "NNTPServerListenPort=",
                                    "HTTPServerListenPort=", "KavrinServerListenPort="})
                if (line.rfind(key, 0) == 0) line = key + std::to_string(FreePort()) + "\r\n";
            out += line;
            start = end;
        }
        ASSERT_TRUE(sys::WriteFileAtomically(file, out).ok());
        auto pid = sys::StartProgram(NorvikPath(), {base});
        ASSERT_TRUE(pid.ok()) << NorvikPath();
        norvik_ = *pid;
        ASSERT_TRUE(ui::PumpUntil([&] { return Log(base).find("Dispatcher engine started") != std::string::npos; },
                                  30000))
            << Log(base);
    }
    std::string Log(const std::string& base) { return ReadResolved(base + "/norvik.log"); }
    int norvik_ = 0;
};

TEST_F(EndToEndTest, AnAliasChangedInTheGridReachesTheRunningServer) {
    std::string base = CopySample();
    StartNorvik(base);
    ASSERT_TRUE(Start({base}));
    ASSERT_EQ(app->InitialisedFlag, 1);

    CVersaGridCtrl* aliases = Sheet().Page(8)->Grid();
    ASSERT_EQ(aliases->GetItemText(1, 1), "alice");
    aliases->SetItemText(1, 1, "bob");
    aliases->SetCellModified(true, 1, 1);
    aliases->NotifyModified();
    ASSERT_TRUE(app->GetMainFrame()->QueryCommand(kIdSaveAndApply).enabled);
    ASSERT_TRUE(app->GetMainFrame()->ExecuteCommand(kIdSaveAndApply));
    EXPECT_TRUE(messages.empty()) << messages[0].text;
    EXPECT_EQ(app->model.ModifiedFlag, 0);
    EXPECT_NE(ReadResolved(base + "/config/ALIAS.DAT").find("AliasAccount=postmaster,bob"),
              std::string::npos);

    EXPECT_TRUE(ui::PumpUntil(
        [&] { return Log(base).find("Modified alias postmaster -> bob") != std::string::npos; },
        30000))
        << Log(base);
    EXPECT_TRUE(ui::PumpUntil(
        [&] {
            auto left = sys::FindFiles(base + "/*.dlt");
            return left && left->empty();
        },
        30000));
}

}  // namespace
}  // namespace veltrane::admin::testing
