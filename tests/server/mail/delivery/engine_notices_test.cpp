// The engine's notices as mail: the spooler-hang explanation for the
// postmaster and the daily audit summary.
#include "server/mail/delivery/engine_notices.h"

#include <gtest/gtest.h>

#include "platform/sys/ascii.h"
#include "server/engine/runtime/spooler_crash.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

// Checks the mail that the engine's callbacks produce once InstallEngineNotices has filled them
// in: a warning that the spooler has crashed and an audit summary. Each test triggers a notice,
// then looks at the files left in the mailbox, Outbox, spool or BadMsgs folder. Where the warning
// ends up depends on the postmaster address, which is unset in a new fixture and must be set
// before the notice is sent. The tests also look for leftover .LCK files, since a notice is
// released only when its lock is gone.
bool HasExtension(const std::string& name, const std::string& extension) {
    // The name must be longer than the extension, so a file called just ".MSG" does not count.
    // Case is ignored: ".msr" and ".MSR" are the same here.
    return name.size() > extension.size() && sys::EndsWithNoCase(name, extension);
}

bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

struct NoticeFixture : MailFixture {
    NoticeFixture() {
        AddHostedDomain("example.com");
        state.serverScope = engine::ServerScope::Primary;
        InstallEngineNotices(context, services);
    }
    // The one file of a folder with the given extension.
    std::string OnlyFile(const std::string& relative, const std::string& extension) {
        std::string found;
        int count = 0;
        for (const auto& name : Files(relative))
            if (HasExtension(name, extension)) {
                found = name;
                ++count;
            }
        // Records a failure but lets the helper go on, because a fatal gtest assertion cannot be
        // used in a function that returns a value.
        EXPECT_EQ(count, 1) << relative << " " << extension;
        // With no match the empty string is returned instead of trying to read the folder's own
        // path.
        return found.empty() ? found : folder.ReadFile(relative + "/" + found);
    }
    engine::EngineServices services;
};

TEST(EngineNotices, SpoolerCrashReachesALocalPostmaster) {
    NoticeFixture f;
    f.AddAccount("pm");
    f.state.postmasterAddress.Set("pm@example.com");
    ASSERT_TRUE(f.services.notifySpoolerCrash);
    f.services.notifySpoolerCrash();

    const auto box = f.Files("users/pm");
    ASSERT_EQ(box.size(), 1u);
    const std::string stored = f.folder.ReadFile("users/pm/" + box[0]);
    EXPECT_TRUE(Contains(stored,
                         "X-Priority: 1\r\nFrom: VeltraneServer@example.com\r\nTo: PostMaster\r\n"
                         "Subject: Veltrane server message spooler has crashed!\r\n\r\n"
                         "Warning!  The Veltrane server has detected that the message spooler "
                         "has possibly\r\n"));
    // The body ends the message without its last line end.
    std::string body = engine::SpoolerCrashBody(f.state);
    // Drops the two characters of the final CR LF, which the stored file does not have.
    body.resize(body.size() - 2);
    // Compares the tail of the file, starting two characters early so that the line end before the
    // body is covered as well.
    EXPECT_EQ(stored.substr(stored.size() - body.size() - 2), "\r\n" + body);
    EXPECT_TRUE(Contains(stored, "\r\n     " + f.state.folders[engine::kSpoolDir] + "\r\n"));
    // The Outbox original is released: no lock is left behind, so the
    // Outbox processor clears it.
    for (const auto& name : f.Files("Outbox")) EXPECT_FALSE(HasExtension(name, ".LCK")) << name;
    // The local copy succeeded, so the fallback to the bad-message folder must not have been used.
    EXPECT_TRUE(f.Files("BadMsgs").empty());
}

TEST(EngineNotices, SpoolerCrashQueuedForARemotePostmasterOrKeptInBadMessages) {
    NoticeFixture f;
    // No postmaster: the notice is not lost, it lands in the bad-message folder.
    ASSERT_EQ(NotifySpoolerCrash(f.context), 0);
    EXPECT_TRUE(Contains(f.OnlyFile("BadMsgs", ".MSG"),
                         "Subject: Veltrane server message spooler has crashed!"));

    // A second fixture starts with empty folders, so the notice kept for the first one cannot
    // disturb the counts.
    NoticeFixture g;
    g.state.postmasterAddress.Set("pm@elsewhere.org");
    ASSERT_EQ(NotifySpoolerCrash(g.context), 0);
    // The list names the server as sender, then the postmaster. OnlyFile also proves that there is
    // a single list for the two messages counted below, so the original has none of its own.
    EXPECT_EQ(g.OnlyFile("Outbox", ".msr"),
              "<VeltraneServer@example.com>\r\n<pm@elsewhere.org>\r\n");
    int messages = 0;
    for (const auto& name : g.Files("Outbox")) {
        EXPECT_FALSE(HasExtension(name, ".LCK")) << name;
        if (HasExtension(name, ".MSG")) {
            ++messages;
            EXPECT_TRUE(Contains(g.folder.ReadFile("Outbox/" + name), "To: PostMaster\r\n"));
        }
    }
    EXPECT_EQ(messages, 2);  // the original and the postmaster's queued copy
}

TEST(EngineNotices, AuditSummaryIsSpooledDotStuffedAndUnlocked) {
    NoticeFixture f;
    ASSERT_TRUE(f.services.postAuditSummary);
    f.services.postAuditSummary("boss@example.com",
                                "Veltrane Auditing Report:\r\n\r\n.hidden\r\nend\r\n");
    const std::string stored = f.OnlyFile("spool", ".MSG");
    // The line ".hidden" is stored as "..hidden", and the report's last line end is gone, so the
    // file stops at "end". Only the tail is compared; headers before From: are left open.
    EXPECT_TRUE(stored.ends_with(
        "From: \"Veltrane Server\" <VeltraneServer@example.com>\r\n"
        "To: boss@example.com\r\nSubject: Veltrane Auditing Report\r\n\r\n"
        "Veltrane Auditing Report:\r\n\r\n..hidden\r\nend"))
        << stored;
    for (const auto& name : f.Files("spool")) EXPECT_FALSE(HasExtension(name, ".LCK")) << name;
}

}  // namespace
}  // namespace veltrane::mail
