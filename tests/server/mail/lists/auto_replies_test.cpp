// The auto-responder's reply as a message of its own: made whole or not at all.
#include "server/mail/lists/auto_replies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/server/mail/mail_fixture.h"
#include "tests/support/sys_fifo_guard.h"

namespace veltrane::mail {
namespace {

// A reply whose list cannot be made leaves nothing behind (kept under its
// lock, it would be a listless message that no queue run ever takes up), and
// the caller hears that the reply it owes was not made.
TEST(AutoReplies, AReplyWhoseListCannotBeMadeLeavesNoMessageOrLock) {
    testing::MailFixture f;
    f.AddHostedDomain("example.com");
    engine::ResponderEntry entry;
    entry.address = "info@example.com";
    entry.enabled = true;
    entry.subject = "Thanks";
    f.state.responders.Write([&](auto& list) { list.push_back(entry); });
    // The name the reply's list needs is taken, by a list an earlier run left.
    f.folder.WriteFile("Outbox/01LCVB00.MSR", "stray");
    EXPECT_EQ(SendAutoResponse(f.context, "info@example.com", "out@else.org"), kReplyNotMade);
    for (const auto& name : f.Files("Outbox")) {
        const std::string extension = name.substr(name.rfind('.') + 1);
        EXPECT_NE(extension, "MSG") << name;
        EXPECT_NE(extension, "LCK") << name;
    }
}

// The reply's text file is the administrator's, and may be linked to where
// they keep it. A FIFO nobody writes to in its place would hold the delivery
// for good: it, a device or a folder is refused at once and named in the
// log, and the reply goes out as it does when the file is missing.
TEST(AutoReplies, AMessageFileThatIsNotRegularIsTakenAsMissing) {
    namespace fs = std::filesystem;
    const struct {
        const char* kind;
        std::function<void(const std::string&)> make;
        const char* text;  // what the reply says
        bool refused;
    } kCases[] = {
        {"missing", [](const std::string&) {}, "[Message file not located]", false},
        {"link to a regular file",
         [](const std::string& p) {
             fs::create_symlink(fs::path(p).parent_path() / "kept.txt", p);
         },
         "Back on Monday.", false},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "[Message file not located]", true},
        {"device", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
         "[Message file not located]", true},
        {"folder", [](const std::string& p) { fs::create_directory(p); },
         "[Message file not located]", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.kind);
        testing::MailFixture f;
        f.AddHostedDomain("example.com");
        f.folder.WriteFile("kept.txt", "Back on Monday.\r\n");
        const std::string path = f.folder.Path("reply.txt");
        c.make(path);
        engine::ResponderEntry entry;
        entry.address = "info@example.com";
        entry.enabled = true;
        entry.messageFile = path;
        f.state.responders.Write([&](auto& list) { list.push_back(entry); });
        const int answered = test::WithoutWaitingOn(
            path, [&] { return SendAutoResponse(f.context, "info@example.com", "out@else.org"); });
        EXPECT_EQ(answered, 0);
        std::string reply;
        for (const auto& name : f.Files("Outbox"))
            if (name.ends_with(".MSG")) reply = f.folder.ReadFile("Outbox/" + name);
        EXPECT_NE(reply.find(c.text), std::string::npos) << reply;
        EXPECT_EQ(f.Logged("refused, not a regular file", path), c.refused);
    }
}

}  // namespace
}  // namespace veltrane::mail
