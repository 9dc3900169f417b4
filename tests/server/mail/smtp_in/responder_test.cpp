// Auto-responders: who is answered, the reply's text and attachments.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "server/engine/base/text_utils.h"
#include "server/mail/lists/auto_replies.h"
#include "server/mail/route/header_rules.h"
#include "server/mail/smtp_in/recipient_sorting.h"
#include "server/mail/store/message_save.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

struct ResponderTest : testing::MailFixture, ::testing::Test {
    SubscriptionFile subscriptions;
    ResponderTest() { AddHostedDomain("example.com"); }
    void AddResponder(engine::ResponderEntry entry) {
        state.responders.Write([&](auto& l) { l.insert(l.begin(), entry); });
    }
    engine::ResponderEntry Basic() {
        engine::ResponderEntry e;
        e.address = "info@example.com";
        e.enabled = true;
        e.subject = "Thanks";
        return e;
    }
    int Check(const std::string& sender) {
        return CheckAutoResponders(context, subscriptions, {"Info", "Example.com"}, sender);
    }
    std::string OnlyFile(const std::string& relative, const std::string& suffix) {
        for (const auto& name : Files(relative))
            if (name.size() > suffix.size() &&
                sys::EqualsNoCase(name.substr(name.size() - suffix.size()), suffix)) {
                auto text = sys::ReadWholeFile(folder.Path(relative + "/" + name));
                return text.ok() ? *text : std::string();
            }
        return std::string();
    }
};

TEST_F(ResponderTest, TextReplyThroughSpoolOrOutbox) {
    // A file with LF line ends: the reply has CR LF lines, and its text's
    // last line end is the closing "." line's, not an empty line more.
    folder.WriteFile("reply.txt", "Hello\n.hidden\n");
    auto entry = Basic();
    entry.messageFile = folder.Path("reply.txt");
    AddResponder(entry);
    EXPECT_EQ(Check("Sam <sam@example.com>"), 1);
    const std::string spooled = OnlyFile("spool", ".MSG");
    EXPECT_NE(spooled.find("\r\nFrom: info@example.com\r\n"), std::string::npos);
    EXPECT_NE(spooled.find("\r\nAuto-Submitted: auto-replied\r\n"), std::string::npos);
    EXPECT_TRUE(
        spooled.ends_with("\r\nTo: sam@example.com\r\nSubject: Thanks\r\n"
                          "Content-Type: text/plain; charset=us-ascii\r\n\r\nHello\r\n..hidden"))
        << spooled;
    EXPECT_TRUE(Files("Outbox").empty());

    EXPECT_EQ(Check("out@else.org"), 1);
    EXPECT_EQ(OnlyFile("Outbox", ".MSR"), "<PostMaster@example.com>\r\n<out@else.org>\r\n");
    EXPECT_EQ(OnlyFile("Outbox", ".LCK"), "");  // released
    EXPECT_EQ(Check("<>"), 0);                  // nobody to answer
}

// A resource file begins with the header of its text: the reply carries it
// as its text's header, never as text, with or without attachments.
TEST_F(ResponderTest, AMessageFileHeaderBlockIsTheTextsHeader) {
    const std::string block =
        "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
    ASSERT_EQ(block.size(), 79u);  // what the console's New File writes
    folder.WriteFile("reply.rsc", block + "Hello\r\n");
    folder.WriteFile("files/a.bin", "M");
    auto entry = Basic();
    entry.messageFile = folder.Path("reply.rsc");
    AddResponder(entry);
    EXPECT_EQ(Check("sam@example.com"), 1);
    std::string reply = OnlyFile("spool", ".MSG");
    // The text ends the reply: its last line end is the closing "." line's.
    EXPECT_TRUE(reply.ends_with("\r\nSubject: Thanks\r\n" + block + "Hello")) << reply;
    EXPECT_EQ(reply.find("Content-Type:"), reply.rfind("Content-Type:")) << reply;

    for (const auto& name : Files("spool")) ::unlink(folder.Path("spool/" + name).c_str());
    entry.attachments = {folder.Path("files") + "/a.bin"};
    state.responders.Write([&](auto& l) { l = {entry}; });
    EXPECT_EQ(Check("sam@example.com"), 1);
    reply = OnlyFile("spool", ".MSG");
    const std::size_t at = reply.find("boundary=\"");
    ASSERT_NE(at, std::string::npos);
    const std::string d = "--" + reply.substr(at + 10, 34);
    EXPECT_NE(reply.find(d + "\r\n" + block + "Hello\r\n" + d + "\r\nContent-Type: application"),
              std::string::npos)
        << reply;
}

// A reply is part of the message it answers: while the spool cannot take it
// (a file where its folder was), the received message is refused for now and
// a routed one kept for the next pass, nothing of the reply left behind; once
// the spool is back, the reply waits in the message's batch and appears with
// its commit.
TEST_F(ResponderTest, AReplyThatCannotBeStoredHoldsBackTheMessageItAnswers) {
    AddResponder(Basic());
    InstallAutoResponders(context, subscriptions);
    const std::string spool = folder.Path("spool");
    ASSERT_EQ(::rename(spool.c_str(), (spool + ".aside").c_str()), 0);
    folder.WriteFile("spool", "not a folder");
    const auto sort = [&] {
        auto message = MessageSave::InOutbox(context);
        EXPECT_TRUE(message && sys::WriteAll(message->fd(), "Subject: q\r\n\r\nhi").ok());
        return BuildRecipientListFiles(context, *message, {{"info@example.com", std::nullopt}},
                                       "sam@example.com", 5, std::nullopt, false, false);
    };
    const auto route = [&] {
        std::vector<OutboundRecipient> table{{"info", "example.com"}};
        const int fd = OpenMessage("routed.msg", "Subject: q\r\n\r\nhi");
        const int result = RunRules(context, table, fd, "sam@example.com", false);
        ::close(fd);
        return result;
    };
    EXPECT_EQ(sort().result, SortOutcome::kRefusedForNow);
    EXPECT_EQ(route(), kRulesFailed);
    EXPECT_TRUE(Files("Outbox").empty());

    ASSERT_EQ(::unlink(spool.c_str()), 0);
    ASSERT_EQ(::rename((spool + ".aside").c_str(), spool.c_str()), 0);
    RecipientSorting sorting = sort();
    EXPECT_EQ(sorting.result, SortOutcome::kNothingQueued);
    EXPECT_FALSE(OnlyFile("spool", ".LCC").empty());  // made, not let go
    ASSERT_TRUE(sorting.copies.Commit());
    EXPECT_EQ(OnlyFile("spool", ".LCC"), "");
    EXPECT_NE(OnlyFile("spool", ".MSG").find("To: sam@example.com"), std::string::npos);
    EXPECT_EQ(route(), kRulesConsumed);
    EXPECT_EQ(Files("spool").size(), 2u);  // both replies, let go
}

TEST(ResponderText, OnlyABlockOfContentFieldsBeforeAnEmptyLineIsAHeader) {
    const std::string plain = "Content-Type: text/plain; charset=us-ascii\r\n";
    struct Case {
        const char* file;
        std::string header, body;
    } cases[] = {
        // LF-only lines and continuation lines; the type named by the file.
        {"Content-Type: text/plain;\n charset=iso-8859-1\n\nHej\n",
         "Content-Type: text/plain;\r\n charset=iso-8859-1\r\n", "Hej\n"},
        // A block without a type is plain text.
        {"Content-Transfer-Encoding: 7bit\r\n\r\nHi\r\n",
         plain + "Content-Transfer-Encoding: 7bit\r\n", "Hi\r\n"},
        {"Content-Type: text/plain\r\n\r\n", "Content-Type: text/plain\r\n", ""},
        // Text, whole: other fields, no empty line, a leading empty line.
        {"Note: we are away\r\n\r\nBack soon\r\n", plain, "Note: we are away\r\n\r\nBack soon\r\n"},
        {"Content-Type: text/plain\r\nHello\r\n", plain, "Content-Type: text/plain\r\nHello\r\n"},
        {"Content-Type: text/plain", plain, "Content-Type: text/plain"},
        {"\r\nContent-Type: x\r\n\r\n", plain, "\r\nContent-Type: x\r\n\r\n"},
        {"", plain, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const MessageFileText split = SplitMessageFile(c.file);
        EXPECT_EQ(split.header, c.header);
        EXPECT_EQ(split.body, c.body);
    }
}

TEST_F(ResponderTest, FlagsSecurityAndSubscriptions) {
    auto retained = Basic();
    retained.retain = true;
    retained.subject.reset();
    AddResponder(retained);
    EXPECT_EQ(Check("a@else.org"), 2);
    auto disabled = Basic();
    disabled.enabled = false;
    state.responders.Write([&](auto& l) { l = {disabled}; });
    EXPECT_EQ(Check("a@else.org"), 0);

    auto guarded = Basic();
    guarded.subject.reset();
    guarded.subscribeList = "list@example.com";
    guarded.security = {"friends.org", "u@other.org"};
    state.responders.Write([&](auto& l) { l = {guarded}; });
    engine::AutoCCEntry list;
    list.watchedAddress = "list@example.com";
    list.mailingList = true;
    state.autoCC.Write([&](auto& l) { l = {list}; });
    EXPECT_EQ(Check("x@friends.org"), 1);
    EXPECT_EQ(Check("u@other.org"), 1);
    EXPECT_EQ(Check("v@other.org"), 0);
    EXPECT_TRUE(Logged("AutoRespond refused access to unregistered recipient"));
    EXPECT_EQ(state.autoCC.Read([](const auto& l) { return l[0].targets; }),
              (std::vector<std::string>{"u@other.org", "x@friends.org"}));
    EXPECT_TRUE(Files("spool").empty());  // no subject, file or attachment: no reply
    EXPECT_TRUE(Files("Outbox").empty());
}

TEST_F(ResponderTest, AttachmentsInBase64) {
    folder.MakeFolder("files");
    folder.WriteFile("files/a.bin", "M");
    folder.WriteFile("files/b.bin", "Ma");
    auto entry = Basic();
    entry.attachments = {folder.Path("files") + "/*.bin", folder.Path("files") + "/none.doc"};
    AddResponder(entry);
    EXPECT_EQ(Check("sam@example.com"), 1);
    const std::string reply = OnlyFile("spool", ".MSG");
    const std::size_t at = reply.find("boundary=\"----------");
    ASSERT_NE(at, std::string::npos);
    const std::string boundary = reply.substr(at + 10, 34);
    const std::string d = "--" + boundary;
    EXPECT_NE(reply.find(d +
                         "\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
                         "Content-Transfer-Encoding: base64\r\n"
                         "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\nTQ==\r\n" +
                         d + "\r\nContent-Type: application/octet-stream; name=\"b.bin\""),
              std::string::npos);
    EXPECT_NE(reply.find("TWE=\r\n" + d), std::string::npos);
    EXPECT_NE(reply.find("Refer: none.doc\r\n" + d + "--\r\n"), std::string::npos);
}

// Automatic mail to a responder is taken as usual (same result, so the
// responder address is still consumed) but gets no reply, whether it came
// over SMTP or is routed from its header.
TEST_F(ResponderTest, AutomaticMailIsTakenButNeverAnsweredOnEitherPath) {
    AddResponder(Basic());
    InstallAutoResponders(context, subscriptions);
    const std::string automatic =
        "From: robot@else.org\r\nAuto-Submitted: auto-replied\r\n\r\nx\r\n";
    const std::string plain = "From: sam@else.org\r\nSubject: hi\r\n\r\nx\r\n";
    const auto replies = [&] {
        std::size_t n = 0;
        for (const auto& name : Files("Outbox")) n += sys::EqualsNoCase(name.substr(8), ".MSR");
        return n;
    };

    // Over SMTP: the recipients are sorted once the data is on disk.
    for (const auto& [content, answered] : {std::pair{automatic, false}, std::pair{plain, true}}) {
        auto message = MessageSave::InOutbox(context);
        ASSERT_TRUE(message);
        ASSERT_TRUE(sys::WriteAll(message->fd(), "Received: from x\r\n" + content).ok());
        const std::size_t before = replies();
        auto sorting =
            BuildRecipientListFiles(context, *message, {{"info@example.com", std::nullopt}},
                                    "sender@else.org", 5, std::nullopt, false, false);
        EXPECT_EQ(sorting.result, SortOutcome::kNothingQueued) << content;  // consumed either way
        EXPECT_EQ(replies(), before + (answered ? 1 : 0)) << content;
    }
    EXPECT_TRUE(Logged("Auto responder does not answer automatic mail from sender@else.org"));

    // Routed from the header: the responder address is consumed, not handed
    // to the PostMaster, and not answered.
    for (const auto& [content, answered] : {std::pair{automatic, false}, std::pair{plain, true}}) {
        std::vector<OutboundRecipient> table(1);
        table[0].user = "info", table[0].domain = "example.com";
        const int fd = OpenMessage("routed.msg", content);
        const std::size_t before = replies();
        EXPECT_EQ(RunRules(context, table, fd, "robot@else.org", false), kRulesConsumed);
        ::close(fd);
        EXPECT_TRUE(table[0].user.empty()) << content;
        EXPECT_EQ(replies(), before + (answered ? 1 : 0)) << content;
    }
}

TEST(ResponderText, Base64AndAutomaticMail) {
    EXPECT_EQ(Base64Lines("Man"), "TWFu\r\n");
    EXPECT_EQ(Base64Lines(std::string(54, 'x')).find("\r\n"), 72u);
    EXPECT_EQ(Base64Lines(std::string(55, 'x')).substr(74), "eA==\r\n");
    testing::MailFixture f;
    const std::pair<const char*, bool> cases[] = {
        {"Auto-Submitted: auto-replied\r\n", true},
        {"Auto-Submitted: No\r\n", false},
        {"Precedence: bulk\r\n", true},
        {"PRECEDENCE: list\r\n", true},
        {"Precedence: junk\r\n", true},
        {"Precedence: first-class\r\n", false},
        {"Subject: Precedence: bulk\r\n", false},
    };
    for (const auto& [header, automatic] : cases) {
        int fd = f.OpenMessage("m.msg", std::string("From: a@b\r\n") + header + "\r\nbody\r\n");
        EXPECT_EQ(IsAutomaticMail(fd), automatic) << header;
        ::close(fd);
    }
    std::string drive, directory, name;
    engine::SplitPath("files/sub/*.txt", drive, directory, name);
    EXPECT_EQ(directory, "files/sub/");
    EXPECT_EQ(name, "*.txt");
}

}  // namespace
}  // namespace veltrane::mail
