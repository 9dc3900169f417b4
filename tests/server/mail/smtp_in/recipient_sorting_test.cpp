// The recipient lists, copies and refusals of the sorting of a received message.
#include "server/mail/smtp_in/recipient_sorting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

struct SortingFixture : MailFixture {
    SortingFixture() {
        AddHostedDomain("example.com");
        AddRemoteDomain("branch.example");
        AddAccount("alice");
    }
    // A received message in the Outbox, as the session leaves it.
    MessageSave Received(const std::string& content) {
        auto message = MessageSave::InOutbox(context);
        EXPECT_TRUE(message);
        EXPECT_TRUE(sys::WriteAll(message->fd(), content).ok());
        ::lseek(message->fd(), 0, SEEK_SET);
        return std::move(*message);
    }
};

TEST(BuildRecipientListFiles, WritesListsByClassWithParameters) {
    SortingFixture f;
    MessageSave message = f.Received("Subject: hi\r\n\r\nbody");
    std::vector<SmtpRecipient> recipients{
        {"carol@elsewhere.org", std::string("NOTIFY=FAILURE ORCPT=rfc822;carol@elsewhere.org")},
        {"bob@branch.example", std::nullopt},
        {"dave@far.net", std::nullopt},
        {"alice@example.com", std::nullopt},
    };
    auto sorting = BuildRecipientListFiles(f.context, message, recipients, "sender@elsewhere.org",
                                           5, std::string("RET=HDRS ENVID=abc"), false, false);
    EXPECT_EQ(sorting.result, SortOutcome::kQueued);
    // The lists are written by the message's commit; the local copy is
    // behind its lock until the caller commits it with the message.
    EXPECT_FALSE(f.folder.Exists("Outbox/01lcvb00.msr"));
    EXPECT_EQ(sorting.copies.Paths().size(), 1u);
    ASSERT_TRUE(message.Commit());
    ASSERT_TRUE(sorting.copies.Commit());
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.msr"),
              "<sender@elsewhere.org> RET=HDRS ENVID=abc\r\n"
              "<carol@elsewhere.org> NOTIFY=FAILURE ORCPT=rfc822;carol@elsewhere.org\r\n"
              "<dave@far.net>\r\n");
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.msl"),
              "<sender@elsewhere.org> RET=HDRS ENVID=abc\r\n<bob@branch.example>\r\n");
    // The local copy is in the mailbox, unlocked, byte for byte.
    const auto mailbox = f.Files("users/alice");
    ASSERT_EQ(mailbox.size(), 1u);
    EXPECT_EQ(f.folder.ReadFile("users/alice/" + mailbox[0]), "Subject: hi\r\n\r\nbody");
}

TEST(BuildRecipientListFiles, NullSenderRewriteRulesAndPriority) {
    SortingFixture f;
    f.state.replaceRules.Write([](auto& rules) { rules.push_back({"*@old.org", "%1@new.org"}); });
    f.state.priorityHeaderField.Write([](auto& fields) { fields.push_back("X-PRIORITY:"); });
    f.state.priorityLevelAccepted[1] = true;
    MessageSave message = f.Received("X-Priority: 2\r\n\r\nbody");
    auto sorting =
        BuildRecipientListFiles(f.context, message, {{"x@old.org", std::nullopt}},
                                "VeltraneServer@example.com", 5, std::nullopt, true, true);
    EXPECT_EQ(sorting.result, SortOutcome::kQueued);
    ASSERT_TRUE(message.Commit());
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.msr"), "<>\r\n<x@new.org>\r\n");
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.pri"), std::string("\x02\x00\x00\x00", 4));
}

TEST(BuildRecipientListFiles, LocalOnlyNothingQueuedUnknownUserNotified) {
    SortingFixture f;
    MessageSave message = f.Received("Subject: hi\r\n\r\nbody");
    auto sorting = BuildRecipientListFiles(
        f.context, message,
        {{"alice@example.com", std::nullopt}, {"nobody@example.com", std::nullopt}},
        "alice@example.com", 5, std::nullopt, false, false);
    EXPECT_EQ(sorting.result, SortOutcome::kNothingQueued);
    EXPECT_TRUE(sorting.placed);
    ASSERT_TRUE(sorting.copies.Commit());
    EXPECT_FALSE(f.folder.Exists("Outbox/01lcvb00.msr"));
    // alice's copy and the failure notice for nobody (to alice, the local sender).
    EXPECT_EQ(f.Files("users/alice").size(), 2u);
}

// A rule that leaves an address without a domain loses nobody unseen: the
// sender is told, as for a mailbox that does not exist, and the other
// recipients are served as usual.
TEST(BuildRecipientListFiles, RecipientTheRulesLeaveWithoutADomainIsReported) {
    SortingFixture f;
    f.state.replaceRules.Write([](auto& rules) { rules.push_back({"sales", "anna"}); });
    MessageSave message = f.Received("Subject: order\r\n\r\nbody");
    auto sorting = BuildRecipientListFiles(
        f.context, message,
        {{"sales@example.com", std::string("NOTIFY=FAILURE")}, {"alice@example.com", std::nullopt}},
        "alice@example.com", 5, std::nullopt, false, false);
    EXPECT_EQ(sorting.result, SortOutcome::kNothingQueued);
    ASSERT_TRUE(sorting.copies.Commit());
    EXPECT_TRUE(f.Logged("Recipient name corrupted by rules"));
    const auto box = f.Files("users/alice");
    ASSERT_EQ(box.size(), 2u);  // her copy and the notice
    std::string notice;
    for (const auto& name : box) {
        const std::string text = f.folder.ReadFile("users/alice/" + name);
        if (text.find("Final-Recipient:") != std::string::npos) notice = text;
    }
    EXPECT_NE(notice.find("to sales@example.com.\r\n"), std::string::npos) << notice;
    EXPECT_NE(notice.find("The mailbox does not exist on this system."), std::string::npos);
    EXPECT_NE(notice.find("Final-Recipient: rfc822;sales@example.com\r\nAction: failed"),
              std::string::npos);
    EXPECT_NE(notice.find("Subject: order"), std::string::npos);  // the message returned
}

TEST(BuildRecipientListFiles, UnknownLocalUserGoesToThePostmasterWhenDiverted) {
    SortingFixture f;
    f.AddAccount("postmaster");
    f.state.postmasterAddress.Set("postmaster@example.com");
    f.state.divertUnknownSMTPToPostMaster = true;
    MessageSave message = f.Received("Subject: lost\r\n\r\nbody");
    auto sorting =
        BuildRecipientListFiles(f.context, message, {{"nobody@example.com", std::nullopt}},
                                "stranger@far.net", 5, std::nullopt, false, false);
    EXPECT_EQ(sorting.result, SortOutcome::kNothingQueued);
    // The PostMaster's copy commits with the message, as the session does.
    EXPECT_EQ(f.Files("users/postmaster").size(), 3u);  // with its lock and mark
    ASSERT_TRUE(sorting.copies.Commit());
    const auto box = f.Files("users/postmaster");
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(f.folder.ReadFile("users/postmaster/" + box[0]), "Subject: lost\r\n\r\nbody");
}

// After its 250 a message is always somewhere a person can find it: a
// recipient that was not served and of whom the sender cannot or will not be
// told sends the message to the PostMaster, and on to the bad-message folder
// when there is no PostMaster; when neither takes it the client is refused
// for now and nothing of the message stays.
TEST(BuildRecipientListFiles, NothingAcknowledgedIsLeftNowhere) {
    enum Where { kPostmaster, kBadMsgs, kNotice, kRefused };
    struct Case {
        const char* name;
        const char* sender;
        bool nullSender;
        SmtpRecipient recipient;
        void (*set)(SortingFixture&);
        Where where;
    };
    const auto none = [](SortingFixture&) {};
    const Case cases[] = {
        {"unknown local sender",
         "someone@example.com",
         false,
         {"nobody@example.com", {}},
         none,
         kPostmaster},
        {"null sender",
         "VeltraneServer@example.com",
         true,
         {"nobody@example.com", {}},
         none,
         kPostmaster},
        {"notice not wanted",
         "ext@far.net",
         false,
         {"nobody@example.com", std::string("NOTIFY=NEVER")},
         none,
         kPostmaster},
        {"notices switched off",
         "ext@far.net",
         false,
         {"nobody@example.com", {}},
         [](SortingFixture& f) { f.state.disableSMTPReturnNotification = true; },
         kPostmaster},
        {"rules leave no domain",
         "someone@example.com",
         false,
         {"sales@example.com", {}},
         [](SortingFixture& f) {
             f.state.replaceRules.Write([](auto& rules) { rules.push_back({"sales", "anna"}); });
         },
         kPostmaster},
        {"no PostMaster defined",
         "someone@example.com",
         false,
         {"nobody@example.com", {}},
         [](SortingFixture& f) { f.state.postmasterAddress.Set(""); },
         kBadMsgs},
        {"PostMaster has no mailbox",
         "someone@example.com",
         false,
         {"nobody@example.com", {}},
         [](SortingFixture& f) { f.state.postmasterAddress.Set("gone@example.com"); },
         kBadMsgs},
        {"nowhere to keep it",
         "someone@example.com",
         false,
         {"nobody@example.com", {}},
         [](SortingFixture& f) {
             f.state.postmasterAddress.Set("");
             f.state.folders[engine::kBadMsgsDir] = f.folder.Path("missing") + "/";
         },
         kRefused},
        {"the sender is told", "ext@far.net", false, {"nobody@example.com", {}}, none, kNotice},
    };
    for (const auto& c : cases) {
        SortingFixture f;
        f.AddAccount("postmaster");
        f.state.postmasterAddress.Set("postmaster@example.com");
        c.set(f);
        MessageSave message = f.Received("Subject: kept\r\n\r\nbody");
        auto sorting = BuildRecipientListFiles(f.context, message, {c.recipient}, c.sender, 5,
                                               std::nullopt, c.nullSender, false);
        // What the sorting made commits with the message, as the session does.
        if (sorting.result != SortOutcome::kRefusedForNow) {
            EXPECT_TRUE(sorting.copies.Commit()) << c.name;
        }
        const auto postmaster = f.Files("users/postmaster");
        const auto bad = f.Files("BadMsgs");
        EXPECT_EQ(sorting.result,
                  c.where == kRefused ? SortOutcome::kRefusedForNow : SortOutcome::kNothingQueued)
            << c.name;
        EXPECT_EQ(sorting.placed, c.where == kPostmaster || c.where == kBadMsgs) << c.name;
        EXPECT_EQ(postmaster.size(), c.where == kPostmaster ? 1u : 0u) << c.name;
        if (c.where == kPostmaster) {
            EXPECT_EQ(f.folder.ReadFile("users/postmaster/" + postmaster[0]),
                      "Subject: kept\r\n\r\nbody")
                << c.name;
        }
        EXPECT_EQ(bad.size(), c.where == kBadMsgs ? 1u : 0u) << c.name;
        if (c.where == kBadMsgs) {
            EXPECT_EQ(f.folder.ReadFile("BadMsgs/" + bad[0]), "Subject: kept\r\n\r\nbody")
                << c.name;
            EXPECT_TRUE(f.Logged("moving to bad message folder")) << c.name;
        }
        // Besides the received message itself (its lock and its receiving
        // mark with it), only a notice may be in the Outbox.
        EXPECT_EQ(f.Files("Outbox").size(), c.where == kNotice ? 5u : 3u) << c.name;
        EXPECT_EQ(f.Logged("Sender cannot be notified, forwarding message to PostMaster"),
                  c.where != kNotice)
            << c.name;
    }
}

TEST(BuildRecipientListFiles, TooLargeForOutsideDelivery) {
    SortingFixture f;
    f.state.enforceMaxSMTPOutboundSize = true;
    f.state.maxSMTPOutboundMessageSize = 10;
    MessageSave message = f.Received("Subject: big\r\n\r\nmore than ten bytes");
    auto refused = BuildRecipientListFiles(f.context, message, {{"a@far.net", std::nullopt}},
                                           "alice@example.com", 5, std::nullopt, false, false);
    EXPECT_EQ(refused.result, SortOutcome::kTooLarge);
    EXPECT_FALSE(refused.placed);

    // With a copy already delivered the caller must not refuse the message.
    MessageSave second = f.Received("Subject: big\r\n\r\nmore than ten bytes");
    auto partly = BuildRecipientListFiles(
        f.context, second, {{"alice@example.com", std::nullopt}, {"a@far.net", std::nullopt}},
        "alice@example.com", 5, std::nullopt, false, false);
    EXPECT_EQ(partly.result, SortOutcome::kTooLarge);
    EXPECT_TRUE(partly.placed);
}

// The outbound limit is held to the message as the client sent it: what
// this server added to the file (its Received header) does not count, and a
// lower limit an operator set still refuses what is larger than it.
TEST(BuildRecipientListFiles, TheOutboundLimitMeasuresTheMessageAsReceived) {
    SortingFixture f;
    f.state.enforceMaxSMTPOutboundSize = true;
    const std::string sent = "Subject: sent\r\n\r\nbody\r\n";
    const std::string stored = "Received: from client by example.com;\r\n" + sent;
    const struct {
        std::int64_t limit;
        SortOutcome result;
    } cases[] = {
        {static_cast<std::int64_t>(sent.size()), SortOutcome::kQueued},
        {static_cast<std::int64_t>(sent.size()) - 1, SortOutcome::kTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        f.state.maxSMTPOutboundMessageSize = c.limit;
        MessageSave message = f.Received(stored);
        auto sorting = BuildRecipientListFiles(f.context, message, {{"a@far.net", std::nullopt}},
                                               "alice@example.com", 5, std::nullopt, false, false,
                                               {}, static_cast<std::int64_t>(sent.size()));
        EXPECT_EQ(sorting.result, c.result);
        EXPECT_EQ(message.Has(Companion::kRemoteListLowerCase), c.result == SortOutcome::kQueued);
    }
}

TEST(BuildRecipientListFiles, EtrnHeldDomainsAndSpoolNames) {
    SortingFixture f;
    f.AddEtrnHeldDomain("Held", "held.test");
    f.state.smtpToSpoolDir.Write([](auto& names) { names.push_back("router"); });
    MessageSave message = f.Received("Subject: e\r\n\r\nbody");
    auto sorting = BuildRecipientListFiles(f.context, message,
                                           {{"a@held.test", std::string("NOTIFY=NEVER")},
                                            {"b@HELD.test", std::nullopt},
                                            {"router@example.com", std::nullopt}},
                                           "alice@example.com", 5, std::nullopt, false, false);
    EXPECT_EQ(sorting.result, SortOutcome::kNothingQueued);
    EXPECT_TRUE(sorting.placed);
    ASSERT_TRUE(sorting.copies.Commit());
    const auto held = f.Files("ETRN/Held");
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(f.folder.ReadFile("ETRN/Held/" + held[0]), "Subject: e\r\n\r\nbody");
    EXPECT_EQ(f.folder.ReadFile("ETRN/Held/" + held[1]),
              "<alice@example.com>\r\n<a@held.test> NOTIFY=NEVER\r\n<b@HELD.test>\r\n");
    // The spool copy carries the recipients its transaction served, so that
    // the spool pass serves only the others; the spool name is none of them.
    const auto spool = f.Files("spool");
    ASSERT_EQ(spool.size(), 2u);
    EXPECT_EQ(f.folder.ReadFile("spool/" + spool[0]), "Subject: e\r\n\r\nbody");
    EXPECT_EQ(spool[1], spool[0].substr(0, 8) + ".RTE");
    EXPECT_EQ(f.folder.ReadFile("spool/" + spool[1]),
              "Served\r\n<a@held.test>\r\n<b@HELD.test>\r\n");
}

}  // namespace
}  // namespace veltrane::mail
