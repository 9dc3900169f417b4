// Server-made headers, Message-Ids, the MIME wrapper, the answer address and
// the copy helpers.
#include "server/mail/store/server_messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "server/mail/store/file_copy.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

// The offset is in seconds east of UTC and shifts both the time shown and the zone text: 5400
// turns 09:00 into 10:30 with +0130, and -18000 turns it into 04:00 with -0500. The half hour
// proves that the minutes of the zone are worked out too, not just its hours.
TEST(ServerMessages, DateTextWithLeadingZerosAndZone) {
    MailFixture f;
    f.clock.SetNow(1796461200);  // Sat, 05 Dec 2026 09:00:00 UTC
    f.clock.SetUtcOffset(3600 + 1800);
    EXPECT_EQ(DateHeaderText(f.clock), "Sat, 05 Dec 2026 10:30:00 +0130");
    f.clock.SetUtcOffset(-5 * 3600);
    EXPECT_EQ(DateHeaderText(f.clock), "Sat, 05 Dec 2026 04:00:00 -0500");
}

// With the clock standing still, the time alone would give a thousand equal ids, so the set
// reaches 1000 only if something besides the time changes from call to call.
TEST(ServerMessages, MessageIdsAreUniqueWithinTheProcess) {
    MailFixture f;
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) ids.insert(MakeMessageId(f.context));  // the clock stands still
    EXPECT_EQ(ids.size(), 1000u);
    const std::string id = MakeMessageId(f.context);
    EXPECT_EQ(id.substr(id.find('@')), "@example.com");
    f.state.primaryDomain.Set("");
    EXPECT_EQ(MakeMessageId(f.context).find('@'), std::string::npos);
}

TEST(ServerMessages, HeaderLinesInTheirOrder) {
    MailFixture f;
    const std::string date = DateHeaderText(f.clock);
    std::string header =
        ServerMessageHeader(f.context, "to@x.y", std::string("Subj"), std::nullopt, true, 1);
    // The Message-Id differs on each call, so its line is cut off before the exact comparison. The
    // Date line can be compared because the fixture's clock does not move between the two calls.
    header = header.substr(header.find("\r\n") + 2);  // past the Message-Id
    EXPECT_EQ(header,
              "X-Mailer: Veltrane Server v4.00 Public Alpha 2.02.3454\r\nDate: " + date +
                  "\r\nX-Priority: 1\r\nFrom: \"Veltrane Server\" <VeltraneServer@example.com>\r\n"
                  "To: to@x.y\r\nSubject: Subj\r\n\r\n");
    // A sender of "0" leaves out the From line altogether, and false leaves the header open for
    // further fields. The last 12 bytes are then the To line itself, with no blank line after it.
    header = ServerMessageHeader(f.context, "to@x.y", std::nullopt, std::string("0"), false, 0);
    EXPECT_EQ(header.find("From:"), std::string::npos);
    EXPECT_EQ(header.substr(header.size() - 12), "To: to@x.y\r\n");
    header = ServerMessageHeader(f.context, "t", std::nullopt, std::string(""), true, 0);
    EXPECT_NE(header.find("\r\nFrom: \r\nTo: t\r\n\r\n"), std::string::npos);
    // This primary domain is not appended to the server's address, which stands as a bare name
    // without an @ part.
    f.state.primaryDomain.Set("VELTRANE");
    EXPECT_NE(ServerMessageHeader(f.context, "t", std::nullopt, std::nullopt, true, 0)
                  .find("<VeltraneServer>"),
              std::string::npos);

    engine::UserRecord account;
    account.accountName = "alice";
    // The mailbox header puts X-Priority before Date, the reverse of the order ServerMessageHeader
    // writes.
    const std::string mailbox = MailboxMessageHeader(f.context, account, std::string("S"), 2);
    EXPECT_NE(mailbox.find("X-Priority: 2\r\nDate: "), std::string::npos);
}

TEST(ServerMessages, MimeWrapper) {
    EXPECT_EQ(MimeWrapperHeader("B"),
              "Mime-Version: 1.00\r\nContent-Type: multipart/mixed; boundary=\"----------B\"\r\n"
              "\r\nThis is a multi-part message in MIME format.\r\nIf you are reading this you "
              "should probably\r\n"
              "upgrade your mail reader.\r\n------------B\r\nContent-Type: message/rfc822\r\n"
              "Content-Transfer-Encoding: 7bit\r\nContent-Disposition: inline\r\n\r\n");
    // The delimiter line is two dashes plus the ten-dash boundary and B, so with its CR LF it
    // takes 15 bytes. Passing false ends the wrapper there, leaving the caller to write the
    // headers of the part.
    EXPECT_EQ(MimeWrapperHeader("B", false).substr(MimeWrapperHeader("B", false).size() - 15),
              "------------B\r\n");
    EXPECT_EQ(MimeWrapperClose("B"), "\r\n------------B--\r\n");
}

TEST(ServerMessages, ReplyToElseOriginatorElseNone) {
    MailFixture f;
    // These are the fields searched for the originator when Reply-To gives no address. They match
    // "From:" in the messages below, so case does not count.
    f.state.parseFrom.Write([](auto& l) { l = {"FROM:", "SENDER:"}; });
    int fd =
        f.OpenMessage("a.msg", "From: Origin <o@x.org>\r\nReply-To: Desk <desk@x.org>\r\n\r\n");
    EXPECT_EQ(GetReplyTo(f.context, fd), std::optional<std::string>("desk@x.org"));
    // The descriptor must be back at the start, or a caller that goes on to copy the message would
    // lose its beginning.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    ::close(fd);
    // A Reply-To that holds no address counts as absent, so the search falls through to From.
    fd = f.OpenMessage("b.msg", "Reply-To: not an address\r\nFrom: o@x.org\r\n\r\n");
    EXPECT_EQ(GetReplyTo(f.context, fd), std::optional<std::string>("o@x.org"));
    ::close(fd);
    fd = f.OpenMessage("c.msg", "Subject: none\r\n\r\n");
    EXPECT_EQ(GetReplyTo(f.context, fd), std::nullopt);
    ::close(fd);
    // A bracket inside a quoted name is part of the name, in either field.
    for (const char* text :
         {"From: \"Name <evil@x.test>\" <desk@x.org>\r\n\r\n",
          "Reply-To: \"Desk <evil@x.test>\" <desk@x.org>\r\nFrom: o@x.org\r\n\r\n"}) {
        fd = f.OpenMessage("d.msg", text);
        EXPECT_EQ(GetReplyTo(f.context, fd), std::optional<std::string>("desk@x.org")) << text;
        ::close(fd);
    }
}

TEST(ServerMessages, ComposedTextIsDotStuffed) {
    // Exactly one dot is added to a line that starts with one, whatever follows it: "..d" becomes
    // "...d", because an SMTP receiver strips a single dot.
    EXPECT_EQ(DotStuff(".a\r\nb\r\n.c\r\n..d"), "..a\r\nb\r\n..c\r\n...d");
}

TEST(FileCopy, WholeAndDotStuffingCopies) {
    MailFixture f;
    f.state.copyBufferSize = 256;
    // These 308 bytes do not fit into the 256-byte buffer at once, so the copy has to loop. The
    // line ".dot" must come through unchanged, since the plain copy does no stuffing.
    const std::string text = std::string(300, 'x') + "\r\n.dot\r\n";
    int source = f.OpenMessage("src", text);
    int whole = f.OpenMessage("whole", "");
    EXPECT_EQ(CopyFileData(f.context, whole, source), static_cast<long long>(text.size()));
    EXPECT_EQ(f.folder.ReadFile("whole"), text);
    // The CR LF ends one read of 128 bytes and the dot starts the next.
    const std::string split = std::string(126, 'a') + "\r\n.b\r\n";
    int splitSource = f.OpenMessage("split", split);
    int stuffed = f.OpenMessage("stuffed", "");
    // The result counts the bytes read, not those written: the source has 132 bytes, while the
    // stuffed file has 133.
    EXPECT_EQ(CopyWithDotStuffing(f.context, stuffed, splitSource),
              static_cast<long long>(split.size()));
    EXPECT_EQ(f.folder.ReadFile("stuffed"), std::string(126, 'a') + "\r\n..b\r\n");
    // The last line has no CR LF; it is stuffed all the same, and no line end is added to it.
    int startSource = f.OpenMessage("start", ".a\r\n.b");
    int startOut = f.OpenMessage("startout", "");
    CopyWithDotStuffing(f.context, startOut, startSource);
    // The first line is a line like any other: left unstuffed, a lone "."
    // there would end the data on the wire before the message began.
    EXPECT_EQ(f.folder.ReadFile("startout"), "..a\r\n..b");
    int empty = f.OpenMessage("empty", "");
    int emptyOut = f.OpenMessage("emptyout", "");
    // An empty source is a successful copy of 0 bytes, not a failure.
    EXPECT_EQ(CopyFileData(f.context, emptyOut, empty), 0);
    for (int fd : {source, whole, splitSource, stuffed, startSource, startOut, empty, emptyOut})
        ::close(fd);
}

}  // namespace
}  // namespace veltrane::mail
