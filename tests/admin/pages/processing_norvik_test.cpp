// End to end: a pick-up folder added on page 37 and saved reaches a running
// norvik through the delta file, and a message file written into the folder
// is delivered to the local mailbox it names.
#include <cstdio>

#include "grid_page_fixture.h"
#include "tests/support/norvik_process.h"

namespace veltrane::admin {
namespace {

namespace fs = std::filesystem;

class ProcessingNorvikTest : public testing::GridPageFixture {
  public:
    void PrepareBase() override {
        // No listener: the test needs the dispatcher's jobs alone; the pick-up
        // folders and the spooler every five seconds, the shortest the server takes.
        fs::path config = fs::path(dir_.path()) / "config";
        test::SetKeyValues(test::FindNoCase(config, "VELTRANE.DAT"), {{"EnablePOPServer", "No"},
                                                                     {"EnableSMTPServer", "No"},
                                                                     {"EnableKavrinServer", "No"}});
        test::SetKeyValues(test::FindNoCase(config, "SCHEDULE.DAT"),
                           {{"ProcessLocal", "5"}, {"ProcessMailscanDirs", "5"}});
    }

    // The message files of a mailbox.
    std::vector<fs::path> Messages(const std::string& user) {
        std::vector<fs::path> found;
        fs::path box = test::FindNoCase(test::FindNoCase(dir_.path(), "users"), user);
        std::error_code error;
        for (const auto& e : fs::directory_iterator(box, error)) {
            std::string name = e.path().filename().string();
            if (name.size() > 4 && sys::EqualsNoCase(name.substr(name.size() - 4), ".MSG"))
                found.push_back(e.path());
        }
        return found;
    }
    // Whether the message is still being made: its lock goes when it is whole.
    static bool Locked(const fs::path& message) {
        std::error_code error;
        for (const auto& e : fs::directory_iterator(message.parent_path(), error))
            if (e.path().stem() == message.stem() &&
                sys::EqualsNoCase(e.path().extension().string(), ".LCK"))
                return true;
        return false;
    }
};

TEST_F(ProcessingNorvikTest, APickUpFolderAddedOnThePageDeliversToTheLocalMailbox) {
    fs::path norvik = test::NorvikPath();
    if (!fs::exists(norvik)) GTEST_SKIP() << "norvik is not built beside this test";
    fs::path pickup = fs::path(dir_.path()) / "pickup";
    fs::create_directory(pickup);
    test::NorvikProcess server;
    auto log = [&] { return test::ReadAll(test::FindNoCase(dir_.path(), "norvik.log")); };
    ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, dir_.path())) << log();

    sheetConsole_.now = static_cast<std::int64_t>(std::time(nullptr));
    Open({37});
    ASSERT_EQ(AddRows(37, {Enter({pickup.string()})}), 1);
    SaveReport report = Save();
    ASSERT_TRUE(report.problems.empty()) << report.problems.front();
    ASSERT_EQ(report.delta_lines, 1);
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return log().find("Added MailScan dir: " + pickup.string()) != std::string::npos &&
                   !fs::exists(fs::path(dir_.path()) / report.delta_file);
        },
        60))
        << log();

    // Written under another name first, so the scan never sees half a file.
    test::WriteAll(pickup / "first.tmp",
                   "From: Sam <sam@outside.example>\r\nTo: bob@veltrane.test\r\n"
                   "Message-Id: <pickup-1@outside.example>\r\nSubject: picked up\r\n\r\nbody\r\n");
    ASSERT_EQ(std::rename((pickup / "first.tmp").c_str(), (pickup / "first.msg").c_str()), 0);
    // The pick-up file goes once its spool copy is whole; the mailbox message,
    // made later from that copy, is whole once its lock is gone.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            const std::vector<fs::path> messages = Messages("bob");
            return messages.size() == 1 && !Locked(messages.front()) && fs::is_empty(pickup);
        },
        60))
        << log();
    EXPECT_NE(test::ReadAll(Messages("bob").front()).find("Subject: picked up"), std::string::npos);
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace veltrane::admin
