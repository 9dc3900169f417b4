// The PostMaster copy when neither the PostMaster nor the bad-message folder
// can take the message: nothing is lost silently, each caller keeps the
// message or reports the failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/sys/file.h"
#include "server/mail/delivery/engine_notices.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/route/spool_routing.h"
#include "server/mail/smtp_in/recipient_sorting.h"
#include "server/mail/store/message_save.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

// No PostMaster is configured and the bad-message folder is gone.
struct PostmasterUnreachable : testing::MailFixture, ::testing::Test {
    PostmasterUnreachable() {
        AddHostedDomain("example.com");
        state.serverScope = engine::ServerScope::Primary;
        // Nothing here creates this directory, so a copy into it fails. The trailing slash matters
        // because the setting is a path prefix.
        state.folders[engine::kBadMsgsDir] = folder.Path("missing") + "/";
    }
    // Changes only the setting, so code built earlier, such as a SpoolRouting, has to read the
    // folder again at its next use.
    void BadMsgsBack() { state.folders[engine::kBadMsgsDir] = folder.Path("BadMsgs") + "/"; }
};

TEST_F(PostmasterUnreachable, DeliverToPostmasterReportsWhenNobodyTookTheMessage) {
    const int message = OpenMessage("m.msg", "Subject: s\r\n\r\nbody");
    EXPECT_EQ(DeliverToPostmaster(context, message, "sender@far.net"), -1);
    EXPECT_TRUE(Logged("Failure copying file to bad message folder"));

    // A copy that breaks off leaves no partial file behind.
    BadMsgsBack();
    // A write-only descriptor makes every read fail, so with the folder back the copy breaks on
    // its source and not on its target.
    const int unreadable = ::open(folder.Path("m.msg").c_str(), O_WRONLY);
    EXPECT_EQ(DeliverToPostmaster(context, unreadable, "sender@far.net"), -1);
    ::close(unreadable);
    EXPECT_TRUE(Files("BadMsgs").empty());

    // Reuses the descriptor of the first failed call, so a failure must leave it open for the
    // caller to try again.
    EXPECT_EQ(DeliverToPostmaster(context, message, "sender@far.net"), 0);
    EXPECT_EQ(Files("BadMsgs").size(), 1u);
    ::close(message);
}

TEST_F(PostmasterUnreachable, SmtpSenderIsToldWhenTheDivertedCopyFindsNoHome) {
    state.divertUnknownSMTPToPostMaster = true;
    auto message = MessageSave::InOutbox(context);
    ASSERT_TRUE(message);
    ASSERT_TRUE(sys::WriteAll(message->fd(), "Subject: lost\r\n\r\nbody").ok());
    auto sorting =
        BuildRecipientListFiles(context, *message, {{"nobody@example.com", std::nullopt}},
                                "stranger@far.net", 5, std::nullopt, false, false);
    // Nothing queued, rather than refused for now, because this sender can still be told; placed
    // stays false as no copy landed anywhere.
    EXPECT_EQ(sorting.result, SortOutcome::kNothingQueued);
    EXPECT_FALSE(sorting.placed);
    // The failure notice goes back to the sender with the message.
    bool notified = false;
    for (const auto& name : Files("Outbox")) {
        // Skips the received message by comparing the end of its path: for a path ending in
        // Outbox/x.msg, the last five characters equal the name x.msg.
        if (name == message->path().substr(message->path().size() - name.size())) continue;
        auto text = sys::ReadWholeFile(folder.Path("Outbox/" + name));
        // Both texts must be in one file, which shows that the notice carries the message back.
        if (text.ok() && text->find("critical problems") != std::string::npos &&
            text->find("Subject: lost") != std::string::npos)
            notified = true;
    }
    EXPECT_TRUE(notified);
}

TEST_F(PostmasterUnreachable, SpoolMessageStaysForTheNextPass) {
    state.parseTo.Write([](auto& l) { l = {"TO:"}; });
    state.parseFrom.Write([](auto& l) { l = {"FROM:"}; });
    SpoolRouting routing{context};
    folder.WriteFile("spool/1.MSG", "From: sam@else.org\r\nTo: out@else.org\r\n\r\nx\r\n");
    routing.MailSpoolerPass();
    // The spool file is the only copy at this point, so the failed pass must not remove it.
    EXPECT_EQ(Files("spool"), (std::vector<std::string>{"1.MSG"}));
    BadMsgsBack();
    routing.MailSpoolerPass();
    EXPECT_TRUE(Files("spool").empty());
    EXPECT_EQ(Files("BadMsgs").size(), 1u);
}

TEST_F(PostmasterUnreachable, SpoolerCrashNoticeReportsTheFailure) {
    // The failed call must not use up the notice: the same call succeeds once the folder is back.
    EXPECT_EQ(NotifySpoolerCrash(context), -1);
    BadMsgsBack();
    EXPECT_EQ(NotifySpoolerCrash(context), 0);
}

}  // namespace
}  // namespace veltrane::mail
