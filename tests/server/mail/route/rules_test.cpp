// Header recipients, the rules walk and the duplicate check.
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/des.h"
#include "server/mail/route/header_rules.h"
#include "server/mail/store/message_batch.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

// Tests how recipients are read from a message header, how the rules walk then edits that table in
// place, and how repeated message ids are caught. The fixture sets up one hosted domain, one
// account and a PostMaster address, which the rules tests rely on for telling known, unknown and
// outside recipients apart. Header tests go through a helper that writes a message file and parses
// it, while rules tests fill the table by hand and pass an open message alongside it. The
// duplicate check needs no message file and is driven by the fixture's clock.
struct RulesTest : testing::MailFixture, ::testing::Test {
    RulesTest() {
        state.parseTo.Write([](auto& l) { l = {"TO:", "CC:"}; });
        state.parseFrom.Write([](auto& l) { l = {"FROM:"}; });
        AddHostedDomain("example.com");
        AddAccount("alice");
        state.postmasterAddress.Set("postmaster@example.com");
    }
    std::vector<std::string> Addresses(const std::vector<OutboundRecipient>& table) {
        std::vector<std::string> out;
        for (const auto& r : table) out.push_back(r.user + "@" + r.domain);
        return out;
    }
    int Read(const std::string& header, std::vector<OutboundRecipient>& table,
             std::optional<std::string>& from, std::optional<std::string>& id,
             bool pickup = false) {
        // The header argument already ends in a line end, so the one added here makes the blank
        // line that closes the header.
        int fd = OpenMessage("m.msg", header + "\r\nbody\r\n");
        int r = GetRecipientList(context, fd, table, from, id, pickup);
        ::close(fd);
        return r;
    }
};

TEST_F(RulesTest, HeaderFieldsGiveRecipientsOriginatorAndId) {
    std::vector<OutboundRecipient> table;
    std::optional<std::string> from, id;
    ASSERT_EQ(Read("From: Bob <bob@else.org>\r\n"
                   "To: \"Smith, John\" <alice@example.com>,\r\n carol@else.org\r\n"
                   "Cc: alice@example.com\r\n"
                   "Message-ID: <abc@x>\r\n"
                   "Received: from h by example.com for <dave@example.com>; x\r\n",
                   table, from, id),
              0);
    // The quoted comma does not split Smith, John, the folded line still yields carl's neighbour
    // carol, and alice stays listed twice: reading the header removes no duplicates. The last
    // entry comes from the Received line's "for" clause.
    EXPECT_EQ(Addresses(table),
              (std::vector<std::string>{"alice@example.com", "carol@else.org", "alice@example.com",
                                        "dave@example.com"}));
    EXPECT_EQ(from, "Bob <bob@else.org>");
    EXPECT_EQ(id, "<abc@x>");

    // With Received scanning off and no To or Cc field, nothing fills the table. Reply-To gives
    // the originator although parseFrom lists only FROM:.
    state.scanReceivedLines = false;
    table.clear();
    ASSERT_EQ(Read("Reply-To: r@else.org\r\nFrom: f@else.org\r\nReceived: for <z@x.org>; x\r\n",
                   table, from, id),
              0);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(from, "r@else.org");
    // The id still held <abc@x> from the first read, so this also shows that a message without one
    // clears it.
    EXPECT_FALSE(id);

    ASSERT_EQ(Read("Subject: none\r\n", table, from, id), 0);
    EXPECT_EQ(from, kUnknownOriginator);
}

TEST_F(RulesTest, RulesKeepOrDropRecipients) {
    AddHostedDomain("quiet.com", engine::DomainAction::Discard);
    const auto table = [] {
        std::vector<OutboundRecipient> t(4);
        t[0].user = "alice", t[0].domain = "example.com";
        t[1].user = "out", t[1].domain = "else.org";
        t[2].user = "nobody", t[2].domain = "example.com";
        t[3].user = "nobody", t[3].domain = "quiet.com";
        return t;
    };
    int fd = OpenMessage("m.msg", "To: x\r\n\r\n");
    auto spool = table();
    EXPECT_EQ(RunRules(context, spool, fd, "s@else.org", false), kRulesNothing);
    EXPECT_EQ(Addresses(spool),
              (std::vector<std::string>{"alice@example.com", "@", "postmaster@example.com", "@"}));
    EXPECT_TRUE(Logged("Discarding unknown recipient nobody@quiet.com"));
    // A fresh table is needed because the first walk rewrote its own. With the pick-up flag set,
    // the outside recipient survives.
    auto pickup = table();
    (void)RunRules(context, pickup, fd, "s@else.org", true);
    EXPECT_EQ(pickup[1].user + "@" + pickup[1].domain, "out@else.org");
    ::close(fd);
}

TEST_F(RulesTest, ResponderAskedOnceAndConsumedUnknownIsDiscarded) {
    int asked = 0;
    context.hooks.checkAutoResponders = [&](const AddressParts& r, std::string_view, int,
                                            MessageBatch&) {
        ++asked;
        return r.user == "info" ? kResponderConsumed : kResponderNone;
    };
    std::vector<OutboundRecipient> table(2);
    table[0].user = "info", table[0].domain = "example.com";
    // Differs from the first entry only in case, so it must count as the same recipient and not
    // reach the hook again.
    table[1].user = "INFO", table[1].domain = "Example.com";
    int fd = OpenMessage("m.msg", "To: x\r\n\r\n");
    EXPECT_EQ(RunRules(context, table, fd, "s@else.org", false), kRulesConsumed);
    ::close(fd);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(table[0].user.empty());
    EXPECT_TRUE(table[1].user.empty());
}

// The replies of one routed message go together: when a later responder
// cannot make its reply, an earlier one's is taken back, so the pass that
// routes the message again sends neither twice.
TEST_F(RulesTest, AResponderThatCannotReplyTakesBackTheEarlierReplies) {
    context.hooks.checkAutoResponders = [&](const AddressParts& r, std::string_view, int,
                                            MessageBatch& batch) {
        if (r.user != "first") return kResponderFailed;
        auto reply = MessageSave::InSpool(context, -1);
        EXPECT_TRUE(reply && batch.Add(std::move(*reply)));
        return kResponderConsumed;
    };
    // The order matters: "first" must put its reply in the batch before "second" fails, or the
    // empty spool below would prove nothing.
    std::vector<OutboundRecipient> table{{"first", "example.com"}, {"second", "example.com"}};
    int fd = OpenMessage("m.msg", "To: x\r\n\r\n");
    EXPECT_EQ(RunRules(context, table, fd, "s@else.org", false), kRulesFailed);
    ::close(fd);
    EXPECT_TRUE(Files("spool").empty());
}

// A routed message to the server's own address is a self-service request,
// carried out while the rules walk the table.
TEST_F(RulesTest, ServerAddressIsASelfServiceRequest) {
    engine::UserRecord alice = *state.users->FindUser("alice");
    alice.passwordText = common::MakeAccountPasswordText("alice", "secret");
    alice.userUpdate = true;
    state.users->ReplaceUser(alice);
    std::vector<OutboundRecipient> table(1);
    table[0].user = "VeltraneServer", table[0].domain = "example.com";
    int fd = OpenMessage("m.msg", "Subject: 'alice' 'secret' 'FORWARD' 'YES'\r\n\r\nx\r\n");
    EXPECT_EQ(RunRules(context, table, fd, "alice@example.com", false), kRulesServerAddress);
    ::close(fd);
    // Looked up afresh, since the local alice is a copy taken before the request ran.
    EXPECT_TRUE(state.users->FindUser("alice")->forwarding);
}

TEST_F(RulesTest, DuplicateMessageIds) {
    DedupeList list;
    EXPECT_EQ(list.CheckDuplicateMessage(context, "<a@x>", "/p/1.msg", true), 0);
    // The same file read again is no duplicate of itself.
    EXPECT_EQ(list.CheckDuplicateMessage(context, "<a@x>", "/P/1.MSG", true), 0);
    // Same id from another file, hence a duplicate. Paths were matched without regard to case
    // above, but ids are case-sensitive, as the next check shows.
    EXPECT_EQ(list.CheckDuplicateMessage(context, "<a@x>", "/p/2.msg", true), 1);
    EXPECT_EQ(list.CheckDuplicateMessage(context, "<A@x>", "/p/3.msg", true), 0);
    EXPECT_EQ(list.CheckDuplicateMessage(context, std::nullopt, "/p/4.msg", true), 0);
    EXPECT_EQ(list.CheckDuplicateMessage(context, "", "/p/4.msg", true), 0);
    clock.AdvanceSeconds(state.dedupeTimeout.load() + 1);
    // The last argument is false, so the id is looked up without being recorded; with true the
    // list would hold one entry afterwards.
    EXPECT_EQ(list.CheckDuplicateMessage(context, "<a@x>", "/p/5.msg", false), 0);
    EXPECT_EQ(list.Size(), 0u);  // expired entries went on the way
    // With the check switched off, the same id from two files gives 0 both times, where <a@x> gave
    // 1 for its second file.
    state.dedupe = false;
    EXPECT_EQ(list.CheckDuplicateMessage(context, "<b@x>", "/p/6.msg", true), 0);
    EXPECT_EQ(list.CheckDuplicateMessage(context, "<b@x>", "/p/7.msg", true), 0);
}

}  // namespace
}  // namespace veltrane::mail
