// What the console shows of an account and of the remote console's access
// items is what a running server does: two access items with one password
// are shown each with its own privileges, but a console logs on with the
// last one's, and the page says so of the other; an account's Enabled tick
// and its mailbox limit, which nothing acts on, carry the console's hint.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "admin/dialogs/enter_data.h"
#include "admin/dialogs/user_dialogs.h"
#include "admin/pages/record_pages.h"
#include "common/password_codec.h"
#include "platform/ui/input_simulation.h"
#include "tests/admin/pages/grid_page_fixture.h"
#include "tests/support/norvik_process.h"
#include "tests/support/sys_wait.h"

namespace veltrane::admin {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// The privilege digits a remote console is granted when it logs on with the
// password (the eight of its hello block), or what went wrong.
std::string LogOnPrivileges(int port, const std::string& password) {
    const int fd = test::ConnectLoopback(port);
    if (fd < 0) return "connect failed";
    std::string got;
    auto readUpTo = [&](std::size_t size) {
        char buffer[256];
        while (got.size() < size) {
            pollfd p{fd, POLLIN, 0};
            const auto deadline = std::chrono::milliseconds(test::kEventDeadline);
            if (::poll(&p, 1, static_cast<int>(deadline.count())) <= 0) return false;
            const ssize_t r = ::recv(fd, buffer, std::min(sizeof buffer, size - got.size()), 0);
            if (r <= 0) return false;
            got.append(buffer, static_cast<std::size_t>(r));
        }
        return true;
    };
    const std::string line = password + "\r\n";
    std::string result = "no log-on";
    if (readUpTo(7) && got == "+PASS\r\n" &&
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size()) &&
        readUpTo(7 + 64))
        result = got.substr(7 + 48, 8);
    ::close(fd);
    return result;
}

class ListFieldsAccess : public testing::GridPageFixture {
  public:
    void PrepareBase() override {
        kavrinPort_ = test::FreeLoopbackPort();
        fs::path main = test::FindNoCase(fs::path(dir_.path()) / "config", "VELTRANE.DAT");
        test::SetKeyValues(main,
                           {{"POPServerListenPort", std::to_string(test::FreeLoopbackPort())},
                            {"SMTPServerListenPort", std::to_string(test::FreeLoopbackPort())},
                            {"KavrinServerListenPort", std::to_string(kavrinPort_)},
                            {"EnableKavrinServer", "Yes"}});
        std::string text = test::ReadAll(main);
        const std::string head = "[Management]\r\n";
        const std::string pw = common::EncodePasswordText("shared-secret");
        text.insert(text.find(head) + head.size(),
                    "KavrinPassword=first," + pw + ",11000000\r\nKavrinPassword=second," + pw +
                        ",00000011\r\n");
        test::WriteAll(main, text);
    }
    int kavrinPort_ = 0;
};

TEST_F(ListFieldsAccess, TwoItemsWithOnePasswordAreNotedAsTheServerLogsOn) {
    test::NorvikProcess server;
    auto log = [&] { return test::ReadAll(test::FindNoCase(dir_.path(), "norvik.log")); };
    ASSERT_TRUE(server.StartAndWaitForDispatcher(test::NorvikPath(), dir_.path())) << log();

    Open({32});
    ASSERT_EQ(ColumnTexts(32, 0), (Texts{"first", "second", "admin"}));
    EXPECT_EQ(ColumnTexts(32, 1),
              (Texts{"log-on takes a later item's rights", "", ""}));
    if (const char* pictures = std::getenv("VELTRANE_GRID_PNG_DIR")) {
        EXPECT_TRUE(Page(32).RenderToPng(std::string(pictures) + "/kavrin_shared.png"));
    }
    EXPECT_TRUE(test::WaitFor(
        [&] { return LogOnPrivileges(kavrinPort_, "shared-secret") != "connect failed"; }, 60));
    EXPECT_EQ(LogOnPrivileges(kavrinPort_, "shared-secret"), "00000011");

    // With the later item gone, the first is in force, in the running server too.
    SelectRows(32, {2});
    Click(32, kIdcRemove);
    EXPECT_EQ(ColumnTexts(32, 1), (Texts{"", ""}));
    SaveReport saved = Save();
    ASSERT_TRUE(saved.problems.empty()) << saved.problems.front();
    EXPECT_TRUE(test::WaitFor(
        [&] { return log().find("Deleted Kavrin password: second") != std::string::npos; }, 60))
        << log();
    EXPECT_EQ(LogOnPrivileges(kavrinPort_, "shared-secret"), "11000000");
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(ListFieldsAccess, AnAccountsEnabledTickAndMailboxLimitCarryTheHint) {
    Open({27});
    EXPECT_NE(ui::SimulateToolTip(*Page(27).GetDlgItem(1127)).find(kNotActedOnText),
              std::string::npos);
    ASSERT_GE(ColumnTexts(27, 1).size(), 1u);
    SelectRows(27, {1});
    std::string limitTip, storeTip;
    ASSERT_EQ(ClickWith(27, kIdcDetails,
                        {[&](ui::Dialog& d) {
                            limitTip = ui::SimulateToolTip(*d.GetDlgItem(user_dialogs::kSizeLimitId));
                            storeTip = ui::SimulateToolTip(*d.GetDlgItem(user_dialogs::kMailStoreId));
                            d.GetDlgItemAs<ui::Button>(ui::kIdCancel)->Click();
                        }}),
              1);
    EXPECT_EQ(limitTip, kNotActedOnText);
    EXPECT_EQ(storeTip, "");
    std::string enabledTip, nameTip;
    ClickWith(27, kIdcAdd, {[&](ui::Dialog& d) {
                  enabledTip = ui::SimulateToolTip(*d.GetDlgItem(enter_data::kYesNoIds[2]));
                  nameTip = ui::SimulateToolTip(*d.GetDlgItem(enter_data::kEditIds[0]));
                  d.GetDlgItemAs<ui::Button>(ui::kIdCancel)->Click();
              }});
    EXPECT_EQ(enabledTip, kNotActedOnText);
    EXPECT_EQ(nameTip, "");
}

}  // namespace
}  // namespace veltrane::admin
