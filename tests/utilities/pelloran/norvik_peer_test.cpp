// The mail check against a running norvik that an integration script started
// (VELTRANE_NORVIK_POP3_PORT, _USER, _PASSWORD, _COUNT); skipped when none is
// given. The script enables XSTEALTH on that server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/password_codec.h"
#include "utilities/ludwell32/byte_stream.h"
#include "utilities/pelloran/mail_check.h"

namespace veltrane::pelloran {
namespace {

struct NoHost : tollivar::TrayIconHost {
    void ShowIcon(const tollivar::IconId&) override {}
    bool StartTimer(int, int) override { return true; }
    bool StopTimer(int) override { return true; }
    void SetTip(std::string_view) override {}
};

TEST(NorvikPeer, CountsThroughXStealthAndByLogOn) {
    const char* port = std::getenv("VELTRANE_NORVIK_POP3_PORT");
    if (!port) GTEST_SKIP() << "no norvik given";
    const std::string server = std::string("127.0.0.1:") + port;
    const std::string user = std::getenv("VELTRANE_NORVIK_POP3_USER");
    const std::string password = std::getenv("VELTRANE_NORVIK_POP3_PASSWORD");
    const bool expectMail = std::atoi(std::getenv("VELTRANE_NORVIK_POP3_COUNT")) > 0;
    const std::string expectedTip =
        expectMail ? "You have new mail" : "No new messages are waiting";

    NoHost host;
    tollivar::PelloranTrayAnimation tray(host);
    MailChecker checker(tray, ludwell32::MakeTcpConnector(std::chrono::milliseconds(5000)));
    checker.receiveTimeout = std::chrono::milliseconds(10000);
    // XSTEALTH counts without a log-on: a wrong password is never sent, so
    // the count arriving shows the stealth path was taken.
    checker.SplitServerPort(server, user, common::EncodePasswordText("not-the-password"), true);
    checker.CheckMail(false);
    EXPECT_EQ(tray.Tip(), expectedTip);
    EXPECT_EQ(tray.NewMailState(), expectMail);
    // Without XSTEALTH the check logs on and counts with STAT.
    checker.SplitServerPort(server, user, common::EncodePasswordText(password), false);
    checker.CheckMail(false);
    EXPECT_EQ(tray.Tip(), expectedTip);
    EXPECT_EQ(tray.NewMailState(), expectMail);
    checker.SplitServerPort(server, user, common::EncodePasswordText("not-the-password"), false);
    checker.CheckMail(false);
    EXPECT_EQ(tray.Tip(), "Your password was rejected");
}

}  // namespace
}  // namespace veltrane::pelloran
