// Address classification, rewrite rules and the recipient lists.
#include "server/mail/recipients.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

// One table row: an address as a client or a rule may give it, the class expected for it, and the
// two parts expected from the split. An empty string means the part must come back empty, which is
// not the same for all invalid rows: "user@" still yields its text as the user, "<a@b" yields
// nothing.
struct Classified {
    const char* address;
    RecipientClass cls;
    const char* user;
    const char* domain;
};

// The domains set up here decide the classes: a hosted domain gives local, a remote one gives
// remote, and a domain that is neither gives external. example.com is also the domain filled in
// when the server's own name comes without one, as the row "VeltraneServer" shows.
TEST(LookupRecipient, ClassifiesAndSplitsAddresses) {
    MailFixture f;
    f.AddHostedDomain("example.com");
    f.AddRemoteDomain("branch.example");
    f.state.alternateServerUsername.Set("mailer");
    f.state.serverScope = engine::ServerScope::Primary;
    // Domains match without regard to case but are returned as written, so EXAMPLE.COM stays in
    // capitals. With two bracketed parts the first one wins, text in parentheses and outer spaces
    // are dropped, and an @ inside quotes does not split the address. Unpaired brackets or
    // parentheses, control characters and a port after the domain make the address invalid, while
    // an address literal in square brackets is accepted as external.
    const Classified table[] = {
        {"<alice@example.com>", kLocalRecipient, "alice", "example.com"},
        {"alice@EXAMPLE.COM", kLocalRecipient, "alice", "EXAMPLE.COM"},
        {"<bob@branch.example>", kRemoteRecipient, "bob", "branch.example"},
        {"carol@elsewhere.org", kExternalRecipient, "carol", "elsewhere.org"},
        {"Carol Jones <carol@elsewhere.org> <other@x.y>", kExternalRecipient, "carol",
         "elsewhere.org"},
        {"dave (the boss) @elsewhere.org", kExternalRecipient, "dave", "elsewhere.org"},
        {"  <  eve@elsewhere.org  >  ", kExternalRecipient, "eve", "elsewhere.org"},
        {"\"odd@name\"@elsewhere.org", kExternalRecipient, "\"odd@name\"", "elsewhere.org"},
        {"user@", kInvalidRecipient, "user@", ""},
        {"user", kInvalidRecipient, "user", ""},
        {"<>", kInvalidRecipient, "", ""},
        {"<a@b", kInvalidRecipient, "", ""},
        {"a@b>", kInvalidRecipient, "", ""},
        {"a) @b", kInvalidRecipient, "", ""},
        {"VeltraneServer", kServerRecipient, "VeltraneServer", "example.com"},
        {"<VELTRANESERVER@example.com>", kServerRecipient, "VeltraneServer", "example.com"},
        {"mailer@example.com", kServerRecipient, "VeltraneServer", "example.com"},
        {"VeltraneServer@elsewhere.org", kExternalRecipient, "VeltraneServer", "elsewhere.org"},
        {"<bad\r\nline@example.com>", kInvalidRecipient, "", ""},
        {"<a\x01@example.com>", kInvalidRecipient, "", ""},
        {"<x@mx.far.net:2525>", kInvalidRecipient, "", ""},
        {"<x@[192.0.2.1]>", kExternalRecipient, "x", "[192.0.2.1]"},
    };
    // The parts are created anew for each row, so a value left by an earlier lookup cannot satisfy
    // a later check.
    for (const auto& row : table) {
        AddressParts parts;
        EXPECT_EQ(LookupRecipient(f.context, row.address, &parts), row.cls) << row.address;
        EXPECT_EQ(parts.user, row.user) << row.address;
        EXPECT_EQ(parts.domain, row.domain) << row.address;
    }
    // A name of 512 letters would be invalid anyway for want of a domain, so the log line checked
    // next is what shows that its length was the reason. The parts argument may be left out when
    // the class alone matters.
    EXPECT_EQ(LookupRecipient(f.context, std::string(512, 'a')), kInvalidRecipient);
    EXPECT_TRUE(f.Logged("Recipient name exceeds allowable limit"));
    EXPECT_TRUE(f.Logged("No recipient in address field"));
}

TEST(LookupRecipient, ServerScopeDecidesWhichDomainsHoldTheServersAddress) {
    MailFixture f;
    f.AddHostedDomain("hosted.test");
    f.AddRemoteDomain("routed.test");
    struct Row {
        engine::ServerScope scope;
        const char* address;
        RecipientClass cls;
    } rows[] = {
        {engine::ServerScope::Primary, "VeltraneServer@hosted.test", kLocalRecipient},
        {engine::ServerScope::Primary, "VeltraneServer@example.com", kServerRecipient},
        {engine::ServerScope::Hosted, "VeltraneServer@hosted.test", kServerRecipient},
        {engine::ServerScope::Hosted, "VeltraneServer@routed.test", kRemoteRecipient},
        {engine::ServerScope::RoutedAndHosted, "VeltraneServer@routed.test", kServerRecipient},
        {engine::ServerScope::Any, "VeltraneServer@far.away", kServerRecipient},
    };
    // One fixture serves all rows, because the scope is read at each lookup and not fixed when the
    // context is made.
    for (const auto& row : rows) {
        f.state.serverScope = row.scope;
        EXPECT_EQ(LookupRecipient(f.context, row.address), row.cls) << row.address;
    }
}

TEST(GetAddressParameters, TextAfterTheClosingBracket) {
    EXPECT_EQ(GetAddressParameters("<a@b> NOTIFY=SUCCESS ORCPT=rfc822;a@b"),
              std::optional<std::string>("NOTIFY=SUCCESS ORCPT=rfc822;a@b"));
    // Brackets are matched in pairs. Stopping at the first closing bracket would return "@b>
    // RET=HDRS" here instead of "RET=HDRS".
    EXPECT_EQ(GetAddressParameters("<a<x>@b> RET=HDRS"), std::optional<std::string>("RET=HDRS"));
    EXPECT_EQ(GetAddressParameters("<a@b>"), std::nullopt);
    // Spaces alone count as no parameters, so the caller gets nullopt and not an empty string.
    EXPECT_EQ(GetAddressParameters("<a@b> "), std::nullopt);
    // Without brackets nothing marks the end of the address, so the text after the space is not
    // taken for parameters.
    EXPECT_EQ(GetAddressParameters("a@b RET=FULL"), std::nullopt);
}

TEST(ReplaceRules, CapturesAndCodes) {
    struct Row {
        const char* pattern;
        const char* replacement;
        const char* address;
        int code;
        const char* result;
    } rows[] = {
        {"*@old.com", "%1@new.com", "bob@OLD.com", 0, "bob@new.com"},
        {"*@*.com", "%2.%1@x.org", "bob@mail.com", 0, "mail.bob@x.org"},
        {"*at*", "%1-%2@z", "xxatyy", 0, "xx-yy@z"},
        {"bob@*", "robert@%1", "bob@site.net", 0, "robert@site.net"},
        {"", "all@one", "anyone@any", 0, "all@one"},
        {"*@old.com", "%1@new.com", "bob@other.com", -1, "bob@other.com"},
        {"*@old.com", "%1@new%", "bob@old.com", -2, "bob@old.com"},
        {"*@old.com", "%z@new.com", "bob@old.com", -3, "bob@old.com"},
        {"*@old.com", "@new.com", "bob@old.com", 0, "bob@old.com"},
        {"*@old.com", "%1@", "bob@old.com", 0, "bob@old.com"},
        {"*@old.com", "%9", "bob@old.com", 0, "bob@old.com"},
    };
    // The fixture is not passed to the rule functions; it is needed for the log checks at the end
    // of the test.
    MailFixture f;
    for (const auto& row : rows) {
        std::string output;
        EXPECT_EQ(ApplyReplaceRule(row.address, output, row.replacement, row.pattern), row.code)
            << row.pattern;
        // The output is always filled in: with any code but 0 it is the address unchanged. The
        // last three rows return 0 and still give the old address, because the rewrite left no
        // name, no domain or nothing at all.
        EXPECT_EQ(output, row.result) << row.pattern << " / " << row.replacement;
    }
    // Code 0 does not tell a rewrite that was taken back from one that held, so the log lines are
    // the evidence for the last three rows.
    EXPECT_TRUE(f.Logged("Rule removed name, resetting recipient"));
    EXPECT_TRUE(f.Logged("Rule removed domain, resetting recipient"));
    EXPECT_TRUE(f.Logged("Rule converted recipient to nothing, resetting recipient"));
}

TEST(ReplaceRules, FirstMatchingRuleInFileOrderWins) {
    std::vector<engine::ReplaceRule> rules{
        {"*@a.com", "%1@ignored%"}, {"*@a.com", "%1@b.com"}, {"*", "x@y"}};
    std::string output;
    EXPECT_EQ(RunReplaceRules(rules, "u@a.com", output), 0);
    EXPECT_EQ(output, "u@b.com");
    // An empty list has its own code, -4, apart from the -1 of a list in which no rule matches.
    EXPECT_EQ(RunReplaceRules({}, "u@a.com", output), -4);
    EXPECT_EQ(RunReplaceRules({{"*@q", "%1@r"}}, "u@a.com", output), -1);
}

// A bracketed address wins over the display name before it. Without brackets, comments, inner
// spaces and quotation marks are taken out, and a parenthesis that is never closed drops the rest
// of the text.
TEST(ReduceToAddress, KeepsOnlyTheAddress) {
    const std::pair<const char*, const char*> rows[] = {
        {"  \"Jones, Carol\" <carol@x.org>  ", "carol@x.org"},
        {"carol@x.org (Carol)", "carol@x.org"},
        {"car ol@x.org", "carol@x.org"},
        {"\"quoted\"@x.org", "quoted@x.org"},
        {"a@b (unterminated", "a@b"},
    };
    for (const auto& [in, out] : rows) {
        std::string text = in;
        // The text is changed in place; the return value says nothing about the address itself.
        EXPECT_EQ(ReduceToAddress(text), 1);
        EXPECT_EQ(text, out) << in;
    }
}

// Gives the sorting tests one domain of each configured class and a single added account, alice.
// Addresses such as far.net are external simply because they are not set up here.
struct SortingFixture : MailFixture {
    SortingFixture() {
        AddHostedDomain("example.com");
        AddRemoteDomain("branch.example");
        AddAccount("alice");
    }
    // A received message in the Outbox, as the session leaves it.
    NewMessage Received(const std::string& content) {
        auto message = GetFreeOutBoxFile(context);
        // An EXPECT and not an ASSERT, since the fatal form can be used only in functions that
        // return void.
        EXPECT_TRUE(message);
        // Writing leaves the file offset at the end, so it is set back to the start before the
        // message is handed over with its descriptor still open.
        EXPECT_TRUE(sys::WriteAll(message->fd(), content).ok());
        ::lseek(message->fd(), 0, SEEK_SET);
        return std::move(*message);
    }
};

// Each class takes its own path: external recipients go into the .msr list, those of a remote
// domain into the .msl list, and alice gets her copy at once. Both lists open with the sender and
// the parameters of the message, followed by the recipients in the order given, each with its own
// parameters. The result is 0 when a list was queued.
TEST(BuildRecipientListFiles, WritesListsByClassWithParameters) {
    SortingFixture f;
    NewMessage message = f.Received("Subject: hi\r\n\r\nbody");
    std::vector<SmtpRecipient> recipients{
        {"carol@elsewhere.org", std::string("NOTIFY=FAILURE ORCPT=rfc822;carol@elsewhere.org")},
        {"bob@branch.example", std::nullopt},
        {"dave@far.net", std::nullopt},
        {"alice@example.com", std::nullopt},
    };
    auto sorting = BuildRecipientListFiles(f.context, message, recipients, "sender@elsewhere.org",
                                           5, std::string("RET=HDRS ENVID=abc"), false, false);
    EXPECT_EQ(sorting.result, 0);
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.msr"),
              "<sender@elsewhere.org> RET=HDRS ENVID=abc\r\n"
              "<carol@elsewhere.org> NOTIFY=FAILURE ORCPT=rfc822;carol@elsewhere.org\r\n"
              "<dave@far.net>\r\n");
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.msl"),
              "<sender@elsewhere.org> RET=HDRS ENVID=abc\r\n<bob@branch.example>\r\n");
    // The local copy is in the mailbox, unlocked, byte for byte.
    const auto mailbox = f.Files("users/alice");
    // Fatal on failure, because the next line reads the first element.
    ASSERT_EQ(mailbox.size(), 1u);
    EXPECT_EQ(f.folder.ReadFile("users/alice/" + mailbox[0]), "Subject: hi\r\n\r\nbody");
}

TEST(BuildRecipientListFiles, NullSenderRewriteRulesAndPriority) {
    SortingFixture f;
    f.state.replaceRules.Write([](auto& rules) { rules.push_back({"*@old.org", "%1@new.org"}); });
    // The field name is held in capitals with its colon, while the message writes "X-Priority:";
    // the level is found all the same.
    f.state.priorityHeaderField.Write([](auto& fields) { fields.push_back("X-PRIORITY:"); });
    f.state.priorityLevelAccepted[1] = true;
    NewMessage message = f.Received("X-Priority: 2\r\n\r\nbody");
    auto sorting =
        BuildRecipientListFiles(f.context, message, {{"x@old.org", std::nullopt}},
                                "VeltraneServer@example.com", 5, std::nullopt, true, true);
    EXPECT_EQ(sorting.result, 0);
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.msr"), "<>\r\n<x@new.org>\r\n");
    // The level 2 is stored as four bytes, lowest first. The length is given explicitly because a
    // string built from the pointer alone would stop at the first zero byte.
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.pri"), std::string("\x02\x00\x00\x00", 4));
}

TEST(BuildRecipientListFiles, LocalOnlyNothingQueuedUnknownUserNotified) {
    SortingFixture f;
    NewMessage message = f.Received("Subject: hi\r\n\r\nbody");
    auto sorting = BuildRecipientListFiles(
        f.context, message,
        {{"alice@example.com", std::nullopt}, {"nobody@example.com", std::nullopt}},
        "alice@example.com", 5, std::nullopt, false, false);
    // Result 1 means that nothing was queued for outside or remote delivery. It is not a failure:
    // placed tells separately that a copy of the message has been put somewhere.
    EXPECT_EQ(sorting.result, 1);
    EXPECT_TRUE(sorting.placed);
    EXPECT_FALSE(f.folder.Exists("Outbox/01lcvb00.msr"));
    // alice's copy and the failure notice for nobody (to alice, the local sender).
    EXPECT_EQ(f.Files("users/alice").size(), 2u);
}

// A rule that leaves an address without a domain loses nobody unseen: the
// sender is told, as for a mailbox that does not exist, and the other
// recipients are served as usual.
TEST(BuildRecipientListFiles, RecipientTheRulesLeaveWithoutADomainIsReported) {
    SortingFixture f;
    // The replacement has no @, so the rewritten recipient is a bare "anna" that cannot be sorted
    // by domain.
    f.state.replaceRules.Write([](auto& rules) { rules.push_back({"sales", "anna"}); });
    NewMessage message = f.Received("Subject: order\r\n\r\nbody");
    auto sorting = BuildRecipientListFiles(
        f.context, message,
        {{"sales@example.com", std::string("NOTIFY=FAILURE")}, {"alice@example.com", std::nullopt}},
        "alice@example.com", 5, std::nullopt, false, false);
    EXPECT_EQ(sorting.result, 1);
    EXPECT_TRUE(f.Logged("Recipient name corrupted by rules"));
    const auto box = f.Files("users/alice");
    ASSERT_EQ(box.size(), 2u);  // her copy and the notice
    std::string notice;
    // The notice is recognised by its Final-Recipient field, which the original message lacks, so
    // the test does not depend on the order of the files.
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
    // With this switch on, the message goes to the PostMaster although the sender is external and
    // could be sent a notice. With the switch left alone, as in the last case of the next test, a
    // sender of that kind is notified instead.
    f.state.divertUnknownSMTPToPostMaster = true;
    NewMessage message = f.Received("Subject: lost\r\n\r\nbody");
    auto sorting =
        BuildRecipientListFiles(f.context, message, {{"nobody@example.com", std::nullopt}},
                                "stranger@far.net", 5, std::nullopt, false, false);
    EXPECT_EQ(sorting.result, 1);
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
    // The four possible ends of a message whose one recipient cannot be served. Each case has
    // exactly one, and the checks below also confirm that the other places stayed empty.
    enum Where { kPostmaster, kBadMsgs, kNotice, kRefused };
    // The set function adjusts the fixture for one case. It is a plain function pointer, so the
    // lambdas in the table must not capture anything.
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
             // Points the bad-message folder at a directory that was not created. With no
             // PostMaster either, both fallbacks fail and the message has to be refused.
             f.state.folders[engine::kBadMsgsDir] = f.folder.Path("missing") + "/";
         },
         kRefused},
        {"the sender is told", "ext@far.net", false, {"nobody@example.com", {}}, none, kNotice},
    };
    for (const auto& c : cases) {
        SortingFixture f;
        f.AddAccount("postmaster");
        f.state.postmasterAddress.Set("postmaster@example.com");
        // Runs after the PostMaster has been set up, so that a case can remove or redirect the
        // address.
        c.set(f);
        NewMessage message = f.Received("Subject: kept\r\n\r\nbody");
        auto sorting = BuildRecipientListFiles(f.context, message, {c.recipient}, c.sender, 5,
                                               std::nullopt, c.nullSender, false);
        const auto postmaster = f.Files("users/postmaster");
        const auto bad = f.Files("BadMsgs");
        // -2 is the one result here that refuses the message; the three other ends all give 1, as
        // nothing is queued for the recipient.
        EXPECT_EQ(sorting.result, c.where == kRefused ? -2 : 1) << c.name;
        // A notice does not count as placing the message: placed is true only when the PostMaster
        // or the bad-message folder holds a copy.
        EXPECT_EQ(sorting.placed, c.where == kPostmaster || c.where == kBadMsgs) << c.name;
        EXPECT_EQ(postmaster.size(), c.where == kPostmaster ? 1u : 0u) << c.name;
        if (c.where == kPostmaster)
            EXPECT_EQ(f.folder.ReadFile("users/postmaster/" + postmaster[0]),
                      "Subject: kept\r\n\r\nbody")
                << c.name;
        EXPECT_EQ(bad.size(), c.where == kBadMsgs ? 1u : 0u) << c.name;
        if (c.where == kBadMsgs) {
            EXPECT_EQ(f.folder.ReadFile("BadMsgs/" + bad[0]), "Subject: kept\r\n\r\nbody")
                << c.name;
            EXPECT_TRUE(f.Logged("moving to bad message folder")) << c.name;
        }
        // Besides the received message itself, only a notice may be in the Outbox.
        EXPECT_EQ(f.Files("Outbox").size(), c.where == kNotice ? 4u : 2u) << c.name;
        // The line is logged before it is known whether the PostMaster can take the message, so it
        // also appears in the cases that end in the bad-message folder or in a refusal.
        EXPECT_EQ(f.Logged("Sender cannot be notified, forwarding message to PostMaster"),
                  c.where != kNotice)
            << c.name;
        DiscardMessage(message);
    }
}

// The message is 35 bytes long against a limit of 10. The limit applies to external delivery:
// alice's local copy in the second half is delivered in spite of it.
TEST(BuildRecipientListFiles, TooLargeForOutsideDelivery) {
    SortingFixture f;
    f.state.enforceMaxSMTPOutboundSize = true;
    f.state.maxSMTPOutboundMessageSize = 10;
    NewMessage message = f.Received("Subject: big\r\n\r\nmore than ten bytes");
    auto refused = BuildRecipientListFiles(f.context, message, {{"a@far.net", std::nullopt}},
                                           "alice@example.com", 5, std::nullopt, false, false);
    // Result 2 with placed false means that nobody has received anything, so the caller is free to
    // refuse the message.
    EXPECT_EQ(refused.result, 2);
    EXPECT_FALSE(refused.placed);

    // With a copy already delivered the caller must not refuse the message.
    NewMessage second = f.Received("Subject: big\r\n\r\nmore than ten bytes");
    // The result is 2 again, so the result alone cannot tell the two situations apart; a caller
    // must look at placed as well. Refusing here could make the client send again and give alice a
    // second copy.
    auto partly = BuildRecipientListFiles(
        f.context, second, {{"alice@example.com", std::nullopt}, {"a@far.net", std::nullopt}},
        "alice@example.com", 5, std::nullopt, false, false);
    EXPECT_EQ(partly.result, 2);
    EXPECT_TRUE(partly.placed);
}

// Two destinations outside the mailboxes and the Outbox lists: a domain whose mail is held in a
// folder under ETRN, and a local name whose mail goes to the spool folder. router has no account
// added here, yet it is not treated as an unknown user.
TEST(BuildRecipientListFiles, EtrnHeldDomainsAndSpoolNames) {
    SortingFixture f;
    f.state.enableETRNServer = true;
    f.state.etrn.Write([](engine::EtrnTables& t) {
        t.serverQueues.push_back(std::make_shared<engine::EtrnServerQueue>(
            engine::EtrnServerQueue{"Held", "held.test", "", true}));
        // Called after the queue has been added and within the same Write, so the index is built
        // with the new queue in it.
        t.Reindex();
    });
    f.state.smtpToSpoolDir.Write([](auto& names) { names.push_back("router"); });
    NewMessage message = f.Received("Subject: e\r\n\r\nbody");
    auto sorting = BuildRecipientListFiles(f.context, message,
                                           {{"a@held.test", std::string("NOTIFY=NEVER")},
                                            {"b@HELD.test", std::nullopt},
                                            {"router@example.com", std::nullopt}},
                                           "alice@example.com", 5, std::nullopt, false, false);
    // Held and spooled copies count as placed, but nothing is queued in the Outbox, hence 1 and
    // not 0.
    EXPECT_EQ(sorting.result, 1);
    EXPECT_TRUE(sorting.placed);
    const auto held = f.Files("ETRN/Held");
    // Two recipients share one pair of files, a message and a list, because held.test and
    // HELD.test are the same domain. The checks rely on the message file being listed before its
    // list.
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(f.folder.ReadFile("ETRN/Held/" + held[0]), "Subject: e\r\n\r\nbody");
    // The list has the same form as those in the Outbox: the sender first, then each recipient
    // with its domain as written and its own parameters.
    EXPECT_EQ(f.folder.ReadFile("ETRN/Held/" + held[1]),
              "<alice@example.com>\r\n<a@held.test> NOTIFY=NEVER\r\n<b@HELD.test>\r\n");
    const auto spool = f.Files("spool");
    // The spool folder gets the bare message with no list beside it, so the sender and recipient
    // are not recorded there.
    ASSERT_EQ(spool.size(), 1u);
    EXPECT_EQ(f.folder.ReadFile("spool/" + spool[0]), "Subject: e\r\n\r\nbody");
}

}  // namespace
}  // namespace veltrane::mail
