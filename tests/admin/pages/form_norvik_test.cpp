// End to end: page 63's maximum of RCPT TO lines set to 1 and saved reaches a
// running norvik through the delta file, and a second recipient is refused.
#include "form_page_fixture.h"
#include "tests/support/norvik_process.h"

namespace veltrane::admin {
namespace {

namespace fs = std::filesystem;

class FormNorvikTest : public testing::FormPageFixture {
  public:
    // Runs in SetUp after the sample is copied and before the model is loaded, so the model and
    // the server started later read the same port from VELTRANE.DAT.
    void PrepareBase() override {
        // Only the SMTP listener, on a free loopback port.
        port_ = test::FreeLoopbackPort();
        test::SetKeyValues(
            test::FindNoCase(fs::path(dir_.path()) / "config", "VELTRANE.DAT"),
            {{"EnablePOPServer", "No"},
             {"EnableKavrinServer", "No"},
             {"EnableIMAPServer", "No"},
             {"EnableNNTPServer", "No"},
             {"EnableHTTPServer", "No"},
             {"SMTPServerListenPort", std::to_string(port_)}});
    }

    int port_ = -1;
};

// The SMTP replies to a greeting, a sender and two recipients.
std::vector<std::string> TwoRecipients(int port, const std::string& domain) {
    // A full session gives six replies: greeting, HELO, MAIL, first RCPT, second RCPT and QUIT, so
    // indexes 3 and 4 are the two recipients. A failed connection gives a single element instead,
    // which the caller's size check prints.
    std::vector<std::string> replies;
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return {"connect failed"};
    // One reply, continuation lines included.
    auto reply = [fd] {
        std::string all, line;
        char c;
        // Reads one byte at a time so that nothing of a following reply is consumed. A closed
        // connection ends the loop and drops an unfinished line; the 8192 limit counts finished
        // lines only.
        while (all.size() < 8192 && ::recv(fd, &c, 1, 0) == 1) {
            line += c;
            if (c != '\n') continue;
            all += line;
            // A line starting "250-" announces another line of the same reply, while "250 " ends
            // it.
            bool more = line.size() > 3 && line[3] == '-';
            line.clear();
            if (!more) break;
        }
        return all;
    };
    auto send = [fd](const std::string& text) { (void)!::send(fd, text.data(), text.size(), 0); };
    replies.push_back(reply());
    for (std::string command :
         {std::string("HELO test.example\r\n"), std::string("MAIL FROM:<tester@test.example>\r\n"),
          "RCPT TO:<postmaster@" + domain + ">\r\n", "RCPT TO:<admin@" + domain + ">\r\n",
          std::string("QUIT\r\n")}) {
        send(command);
        replies.push_back(reply());
    }
    ::close(fd);
    return replies;
}

TEST_F(FormNorvikTest, MaximumRcptToReachesTheRunningServer) {
    fs::path norvik = test::NorvikPath();
    if (!fs::exists(norvik)) GTEST_SKIP() << "norvik is not built beside this test";
    ASSERT_GT(port_, 0);
    test::NorvikProcess server;
    auto log = [&] { return test::ReadAll(test::FindNoCase(dir_.path(), "norvik.log")); };
    // Started before the page is saved, so the limit of 1 has to arrive at a server already
    // running and cannot be picked up at start-up.
    ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, dir_.path())) << log();

    console_.now = static_cast<std::int64_t>(std::time(nullptr));
    Open({63});
    TypeAndLeave(63, 1339, "1");
    SaveReport report = Save();
    ASSERT_TRUE(report.problems.empty()) << report.problems.front();
    ASSERT_EQ(report.delta_lines, 1);
    // Waits for both signs: the log line shows that the server set a maximum, and the vanished
    // delta file that it has finished with the change.
    bool applied = test::WaitFor(
        [&] {
            return log().find("Maximum number of SMTP 'Rcpt To:' lines set to") !=
                       std::string::npos &&
                   !fs::exists(fs::path(dir_.path()) / report.delta_file);
        },
        60);
    ASSERT_TRUE(applied) << log();

    std::vector<std::string> replies = TwoRecipients(port_, model_.PrimaryDomain.str());
    ASSERT_EQ(replies.size(), 6u) << replies.front();
    EXPECT_EQ(replies[3].substr(0, 3), "250") << replies[3];
    EXPECT_EQ(replies[4], "552 Too many recipients, send in smaller fragments\r\n");
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace veltrane::admin
