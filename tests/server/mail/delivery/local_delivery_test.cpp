// Local delivery: stored copies, forwarding, its loops, failures and the PostMaster.
#include "server/mail/delivery/local_delivery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

struct DeliveryFixture : MailFixture {
    DeliveryFixture() {
        AddHostedDomain("example.com");
        state.serverScope = engine::ServerScope::Primary;
        message = OpenMessage("m.msg", "Reply-To: Boss <boss@far.net>\r\nSubject: s\r\n\r\nbody");
    }
    ~DeliveryFixture() { ::close(message); }
    int Store(const std::string& user) {
        return StoreLocalMessage(context, {{user, "example.com"}}, message, {}, "sender@far.net");
    }
    int message = -1;
};

TEST(LocalDelivery, ForwardingWithAndWithoutAKeptCopy) {
    DeliveryFixture f;
    f.AddAccount("away", "out@far.net", false);
    f.AddAccount("keeper", "out@far.net", true);
    EXPECT_EQ(f.Store("away"), 1);
    EXPECT_TRUE(f.Files("users/away").empty());
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.msr"), "<boss@far.net>\r\n<out@far.net>\r\n");
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.MSG"),
              "Reply-To: Boss <boss@far.net>\r\nSubject: s\r\n\r\nbody");
    EXPECT_FALSE(f.folder.Exists("Outbox/01lcvb00.LCK"));
    EXPECT_EQ(f.Store("keeper"), 1);
    EXPECT_EQ(f.Files("users/keeper").size(), 1u);
    EXPECT_EQ(f.Files("Outbox").size(), 4u);
}

// A forwarding that stores nothing leaves the account its own copy: mail for
// an account that exists is stored once and ends.
TEST(LocalDelivery, ForwardingToOneselfOrInACycleStops) {
    DeliveryFixture f;
    f.AddAccount("self", "self@example.com", false);
    EXPECT_EQ(f.Store("self"), 1);
    EXPECT_EQ(f.Files("users/self").size(), 1u);
    EXPECT_TRUE(f.Logged("Warning: Mail forwarding configured to same maildrop!"));

    // Without kept copies the loop ends in the account that would send the
    // message round again.
    f.AddAccount("ring", "round@example.com", false);
    f.AddAccount("round", "ring@example.com", false);
    EXPECT_EQ(f.Store("ring"), 1);
    EXPECT_TRUE(f.Files("users/ring").empty());
    EXPECT_EQ(f.Files("users/round").size(), 1u);
    EXPECT_TRUE(f.Logged("Warning: Mail forwarding loop between round and ring stopped"));

    f.AddAccount("ping", "pong@example.com", true);
    f.AddAccount("pong", "ping@example.com", true);
    EXPECT_EQ(f.Store("ping"), 1);
    EXPECT_EQ(f.Files("users/ping").size(), 1u);
    EXPECT_EQ(f.Files("users/pong").size(), 1u);
    EXPECT_TRUE(f.Logged("Warning: Mail forwarding loop between pong and ping stopped"));
}

TEST(LocalDelivery, ForwardedAsAttachmentToALocalAccount) {
    DeliveryFixture f;
    f.AddAccount("carol");
    f.AddAccount("wrapper", "carol@example.com", false, true);
    EXPECT_EQ(f.Store("wrapper"), 1);
    const auto box = f.Files("users/carol");
    ASSERT_EQ(box.size(), 1u);
    const std::string stored = f.folder.ReadFile("users/carol/" + box[0]);
    EXPECT_NE(stored.find("Subject: Auto forward message attached\r\nMime-Version: 1.00\r\n"),
              std::string::npos);
    EXPECT_NE(stored.find("Content-Disposition: inline\r\n\r\nReply-To: Boss"), std::string::npos);
    EXPECT_EQ(stored.substr(stored.size() - 4), "--\r\n");
}

// The subject of a forward as attachment and the account details come from
// their templates, numbered as the template files are.
TEST(LocalDelivery, ForwardSubjectAndAccountDetailsReadTheirTemplates) {
    DeliveryFixture f;
    f.NumberSystemMessages(/*withBodies=*/true);
    f.AddAccount("carol");
    f.AddAccount("wrapper", "carol@example.com", false, true);
    EXPECT_EQ(f.Store("wrapper"), 1);
    const auto box = f.Files("users/carol");
    ASSERT_EQ(box.size(), 1u);
    EXPECT_NE(f.folder.ReadFile("users/carol/" + box[0]).find("\r\nSubject: template 21\r\n"),
              std::string::npos);

    ASSERT_TRUE(SendAccountInfo(f.context, "carol@example.com", *f.state.users->FindUser("carol")));
    const auto spool = f.Files("spool");
    ASSERT_EQ(spool.size(), 1u);
    const std::string info = f.folder.ReadFile("spool/" + spool[0]);
    EXPECT_NE(info.find("\r\nSubject: template 13\r\n"), std::string::npos) << info;
    EXPECT_EQ(info.substr(info.size() - 9), "\r\nbody 13");
}

// The copies and forwards a delivery makes are held in one batch: nobody
// sees them (each stays behind its lock) until the batch is committed, and
// a refused message takes them all back.
TEST(LocalDelivery, TheCopiesAndForwardsMadeAreTakenBackWhole) {
    DeliveryFixture f;
    f.AddRemoteDomain("branch.test");
    f.AddAccount("keeper", "out@far.net", true);
    f.AddAccount("branch", "desk@branch.test", false);
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        MessageBatch copies;
        const LocalStoreOutcome outcome = StoreLocalMessageInBatch(
            f.context, {{"keeper", "example.com"}, {"branch", "example.com"}}, f.message, {},
            "sender@far.net", copies);
        EXPECT_EQ(outcome.recipients,
                  (std::vector<LocalCopy>{LocalCopy::kStored, LocalCopy::kStored}));
        ASSERT_EQ(copies.Paths().size(), 3u);
        for (const auto& path : copies.Paths())
            EXPECT_TRUE(sys::PathExists(CompanionPath(path, Companion::kLock))) << path;
        if (commit) {
            ASSERT_TRUE(copies.Commit());
        } else {
            copies.Discard();
        }
        EXPECT_EQ(f.Files("users/keeper").size(), commit ? 1u : 0u);
        std::vector<std::string> extensions;
        for (const auto& name : f.Files("Outbox")) extensions.push_back(name.substr(9));
        EXPECT_EQ(extensions, commit ? (std::vector<std::string>{"MSG", "msr", "MSG", "msl"})
                                     : std::vector<std::string>{});
    }
}

// What became of each recipient is told for it alone, whatever the order:
// a copy that fails (its mailbox folder is gone) neither cuts short the
// recipients after it nor hides those served before it; an unknown name is
// neither served nor failed.
TEST(LocalDelivery, TheOutcomeIsToldPerRecipient) {
    DeliveryFixture f;
    f.AddAccount("alice");
    f.AddAccount("bob");
    f.AddAccount("carl");
    ASSERT_EQ(::rmdir(f.folder.Path("users/carl").c_str()), 0);
    const struct {
        std::vector<std::string> users;
        std::vector<LocalCopy> expected;
    } cases[] = {
        {{"alice", "carl", "bob"}, {LocalCopy::kStored, LocalCopy::kFailed, LocalCopy::kStored}},
        {{"carl", "alice"}, {LocalCopy::kFailed, LocalCopy::kStored}},
        {{"nobody", "bob"}, {LocalCopy::kNone, LocalCopy::kStored}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.users[0] + "," + c.users[1]);
        std::vector<AddressParts> recipients;
        for (const auto& user : c.users) recipients.push_back({user, "example.com"});
        MessageBatch copies;
        const LocalStoreOutcome outcome = StoreLocalMessageInBatch(f.context, recipients, f.message,
                                                                   {}, "sender@far.net", copies);
        EXPECT_EQ(outcome.recipients, c.expected);
        EXPECT_EQ(outcome.Failed(),
                  std::count(c.expected.begin(), c.expected.end(), LocalCopy::kFailed) > 0);
        EXPECT_TRUE(outcome.Stored());
        copies.Discard();
    }
    EXPECT_TRUE(f.Files("users/alice").empty());
    EXPECT_TRUE(f.Files("users/bob").empty());
}

// The manager's copy of a delivered message is one of the delivery's
// copies: it waits in the batch with the recipient's, and when it cannot be
// made (the manager's mailbox folder is gone) the recipient's delivery fails
// as a whole, so that the message is offered again rather than taken
// without it.
TEST(LocalDelivery, TheManagersCopyCommitsWithTheRecipientsOrFailsIt) {
    DeliveryFixture f;
    f.AddAccount("alice");
    f.AddAccount("boss");
    f.state.enableManagerCC = true;
    f.state.enableManagerLocalSMTPCC = true;
    f.state.managerCCMailbox.Set("boss@example.com");
    for (const bool bossFolder : {true, false}) {
        SCOPED_TRACE(bossFolder);
        if (!bossFolder) std::filesystem::remove_all(f.folder.Path("users/boss"));
        MessageBatch copies;
        const LocalStoreOutcome outcome = StoreLocalMessageInBatch(
            f.context, {{"alice", "example.com"}}, f.message, {}, "sender@far.net", copies);
        EXPECT_EQ(outcome.recipients[0], bossFolder ? LocalCopy::kStored : LocalCopy::kFailed);
        if (!bossFolder) {
            copies.Discard();
            EXPECT_TRUE(f.Files("users/alice").empty());
            // The same through the call that lets its own copies go: it
            // says nothing was stored, and nothing is.
            EXPECT_EQ(f.Store("alice"), 0);
            EXPECT_TRUE(f.Files("users/alice").empty());
            continue;
        }
        EXPECT_EQ(copies.Paths().size(), 2u);
        EXPECT_EQ(f.Files("users/boss").size(), 3u);  // behind its lock and mark
        ASSERT_TRUE(copies.Commit());
        EXPECT_EQ(f.Files("users/boss").size(), 1u);
        EXPECT_EQ(f.Files("users/alice").size(), 1u);
        for (const auto& name : f.Files("users/alice"))
            ASSERT_EQ(::unlink(f.folder.Path("users/alice/" + name).c_str()), 0);
    }
}

TEST(LocalDelivery, AFailedCopyLeavesNoPartialFileOrLock) {
    DeliveryFixture f;
    f.AddAccount("alice");
    f.folder.WriteFile("w.msg", "data");
    const int unreadable = ::open(f.folder.Path("w.msg").c_str(), O_WRONLY);
    EXPECT_EQ(StoreLocalMessage(f.context, {{"alice", "example.com"}}, unreadable, {}, "s@far.net"),
              0);
    ::close(unreadable);
    EXPECT_TRUE(f.Files("users/alice").empty());
}

TEST(LocalDelivery, PostmasterOrTheBadMessageFolder) {
    DeliveryFixture f;
    DeliverToPostmaster(f.context, f.message, "sender@far.net");
    EXPECT_EQ(f.Files("BadMsgs").size(), 1u);
    EXPECT_TRUE(f.Logged("No PostMaster defined or postage failed, moving to bad message folder"));
    f.state.postmasterAddress.Set("pm@elsewhere.org");
    DeliverToPostmaster(f.context, f.message, "sender@far.net");
    const auto outbox = f.Files("Outbox");
    ASSERT_EQ(outbox.size(), 2u);
    EXPECT_EQ(f.folder.ReadFile("Outbox/" + outbox[1]),
              "<sender@far.net>\r\n<pm@elsewhere.org>\r\n");
}

TEST(LocalDelivery, ServerNoticesAreDotStuffedAndUnlocked) {
    DeliveryFixture f;
    f.AddAccount("alice");
    ASSERT_EQ(WriteServerNotice(f.context, *f.state.users->FindUser("alice"), "Hello",
                                "line\n.dot\n"),
              0);
    const auto box = f.Files("users/alice");
    ASSERT_EQ(box.size(), 1u);
    const std::string stored = f.folder.ReadFile("users/alice/" + box[0]);
    // CR LF lines, and the text's last line end left to the closing "." line.
    EXPECT_TRUE(stored.ends_with(
        "From: \"Veltrane Server\" <VeltraneServer@example.com>\r\nTo: alice@example.com\r\n"
        "Subject: Hello\r\n\r\nline\r\n..dot"))
        << stored;
    ASSERT_EQ(SendServerNotice(f.context, "pm@example.com", "Note", "text"), 0);
    EXPECT_EQ(f.Files("spool").size(), 1u);
}

}  // namespace
}  // namespace veltrane::mail
