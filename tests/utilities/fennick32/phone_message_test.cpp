/*
 * Pins the exact text of a telephone message: single header lines, the plain and HTML bodies, and
 * the whole message as a fake SMTP server receives it. The tests fill a PhoneMessage field by
 * field and compare what the composing functions return, so a changed space or line end fails
 * them. The last test covers the way in, from settings keys to a fresh pad. Tests that expect
 * fixed clock times set TZ to UTC first, since the results depend on the local zone.
 */
#include "utilities/fennick32/phone_message.h"

#include <gtest/gtest.h>

#include "common/mime_text.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/utilities_fake_streams.h"

namespace veltrane::fennick32 {
namespace {

ludwell32::SenderSettings Sender() {
    ludwell32::SenderSettings s;
    s.smtpHost = "mail.example.org";
    s.fullName = "Front Desk";
    s.address = "desk@example.org";
    s.defaultDomain = "example.org";
    return s;
}

TEST(PhoneMessage, SubjectAndPriority) {
    PhoneMessage m;
    m.caller = "Joe";
    m.priority = Priority::Urgent;
    EXPECT_EQ(SubjectLine(m), "Subject: Urgent message from: Joe\r\n");
    EXPECT_EQ(PriorityLine(m), "X-Priority: 1 (Urgent)\r\n");
    m.organisation = "Acme";
    m.priority = Priority::Low;
    // Low priority shows in X-Priority alone; the subject falls back to plain "Message from:",
    // while Urgent changes both lines.
    EXPECT_EQ(SubjectLine(m), "Subject: Message from: Joe of Acme\r\n");
    EXPECT_EQ(PriorityLine(m), "X-Priority: 5 (Low)\r\n");
    m.priority = Priority::Normal;
    EXPECT_EQ(PriorityLine(m), "X-Priority: 3 (Normal)\r\n");
}

TEST(PhoneMessage, PlainBody) {
    PhoneMessage m;
    // An empty message keeps both headings but drops the Phone and Time lines, and "[None]" stands
    // in for the note.
    EXPECT_EQ(PlainBody(m), "\r\nDetails of call:\r\n\r\nNotes:\r\n\r\n[None]\r\n");
    m.phone = "555 0101";
    m.time = "Sun Dec 13, 6:37pm ";
    m.details[kPleaseCall] = true;
    m.details[kWishesToSee] = true;
    // The note is 10 + 90 = 100 characters and must come back as one line, neither wrapped nor
    // given a line end.
    m.note = "Call back " + std::string(90, 'x');
    EXPECT_EQ(PlainBody(m),
              "Phone: 555 0101\r\nTime:  Sun Dec 13, 6:37pm \r\n\r\nDetails of call:\r\n"
              "  Please call\r\n  Wishes to see you\r\n\r\nNotes:\r\n\r\nCall back " +
                  std::string(90, 'x'));
}

TEST(PhoneMessage, HtmlCardRowsAndEscaping) {
    PhoneMessage m;
    m.caller = "Tom & <Jerry>";
    m.details[kCalled] = true;
    m.priority = Priority::Urgent;
    std::string card = HtmlBody(m);
    // With neither time nor note set, the card has no Time row and no link to the message text.
    EXPECT_EQ(card.find("HREF=\"#Message\""), std::string::npos);
    EXPECT_EQ(card.find(">Time</TD>"), std::string::npos);
    EXPECT_NE(card.find("<TD WIDTH=\"280\"><B>Tom &amp; &lt;Jerry&gt;</B></TD>"),
              std::string::npos);
    // Details stand two to a table row. In the Wingdings font &thorn; draws a ticked box and &uml;
    // an empty one, so Called is ticked and bold while its neighbour is neither.
    EXPECT_NE(card.find("<TD><FONT FACE=\"Wingdings\">&thorn;</FONT></TD>\r\n\r\n<TD><B>Called</B>"
                        "</TD>\r\n\r\n<TD WIDTH=\"40\"></TD>\r\n\r\n<TD><FONT FACE=\"Wingdings\">"
                        "&uml;</FONT></TD>\r\n\r\n<TD>Returned your call</TD>\r\n</TR>"),
              std::string::npos);
    EXPECT_NE(card.find("<TD>Priority</TD>\r\n\r\n<TD><FONT FACE=\"Wingdings\">&thorn;</FONT><B> "
                        "Urgent</B></TD>\r\n\r\n<TD><FONT FACE=\"Wingdings\">&uml;</FONT> Normal"
                        "</TD>\r\n\r\n<TD><FONT FACE=\"Wingdings\">&uml;</FONT> Low</TD>\r\n</TR>"),
              std::string::npos);
    EXPECT_NE(card.find("<P>[None]\r\n</TD>\r\n</TR>\r\n</TABLE></CENTER>\r\n&nbsp;</HTML>\r\n"),
              std::string::npos);
    m.time = "9:00";
    m.note = "<b>hi</b>";
    card = HtmlBody(m);
    EXPECT_NE(card.find("<A HREF=\"#Message\">+</A>"), std::string::npos);
    EXPECT_NE(card.find("\r\n<TR>\r\n<TD WIDTH=\"30\">Time</TD>\r\n\r\n<TD><B>9:00</B></TD>"),
              std::string::npos);
    // Markup typed into the note is escaped, so the reader sees the tags as text.
    EXPECT_NE(card.find("<P>&lt;b&gt;hi&lt;/b&gt;</TD>"), std::string::npos);
}

TEST(PhoneMessage, WholeMessageOverTheDialogue) {
    test::ScopedEnvironmentVariable tz("TZ", "UTC");
    tzset();
    PhoneMessage m;
    m.caller = "Joe";
    // A line holding only a dot ends the data in SMTP. In the HTML body the dot follows <P>, so it
    // never stands alone on a line.
    m.note = ".";
    auto state = std::make_shared<test::FakeSmtpState>();
    auto r =
        SendPhoneMessage(Sender(), "bob", m, true, test::FakeSmtpConnector(state), 1765600620, 3);
    ASSERT_TRUE(r.sent);
    // The first half of the Message-Id is the send time in hexadecimal: 1765600620 is 693ced6c.
    // Changing the time therefore changes both the Date and the Message-Id expected here.
    const std::string head =
        "From: Front Desk <desk@example.org>\r\nTo: bob@example.org\r\n"
        "Subject: Message from: Joe\r\nX-Priority: 3 (Normal)\r\n"
        "Date: 13 Dec 2025 04:37:00 +0000\r\nMessage-Id: <693ced6c.3bb6c844>\r\n"
        "Mime-Version: 1.00\r\nContent-Type: text/html; charset=us-ascii\r\n"
        "Content-Transfer-Encoding: 7bit\r\n\r\n<CENTER>";
    EXPECT_EQ(state->data.substr(0, head.size()), head);
    EXPECT_NE(state->data.find("<P>.</TD>"), std::string::npos);
    tzset();
}

TEST(PhoneMessage, TextNotInAsciiIsLabelled) {
    PhoneMessage m;
    m.caller = "J\xc3\xbcrgen";
    m.organisation = "ACME \xe2\x84\xa2";
    // Only the words with non-ASCII bytes become encoded words; "of" and "ACME" stay readable.
    EXPECT_EQ(SubjectLine(m),
              "Subject: Message from: =?utf-8?B?SsO8cmdlbg==?= of ACME =?utf-8?B?4oSi?=\r\n");
    // The literal is split before the "e" because a hex escape takes every hex digit that follows,
    // and \x9fe would be one oversized character.
    m.note =
        "Gr\xc3\xb6\xc3\x9f"
        "e";
    const std::string labels =
        "Message-Id: <m>\r\nMime-Version: 1.00\r\nContent-Type: text/%s; charset=utf-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    for (bool asHtml : {false, true}) {
        const std::string message =
            ComposePhoneMessage(Sender(), {"bob@example.org"}, m, asHtml, 1765600620, "m");
        std::string expected = labels;
        // The placeholder is filled by a plain replace of its 2 characters; no printf is involved.
        expected.replace(expected.find("%s"), 2, asHtml ? "html" : "plain");
        EXPECT_NE(message.find(expected), std::string::npos) << message;
        // Quoted-printable writes each UTF-8 byte on its own, so the two bytes of ö become =C3=B6.
        EXPECT_NE(message.find("Gr=C3=B6=C3=9Fe"), std::string::npos) << message;
        EXPECT_TRUE(common::IsAsciiText(message));
    }
}

TEST(PhoneMessage, TimeField) {
    test::ScopedEnvironmentVariable tz("TZ", "UTC");
    tzset();
    EXPECT_EQ(TimeFieldText(1765600620), "Sat Dec 13, 4:37am ");
    // The hour after midnight prints as 0, but the hour after noon prints as 12. The trailing
    // space belongs to the text.
    EXPECT_EQ(TimeFieldText(1765584300), "Sat Dec 13, 0:05am ");
    EXPECT_EQ(TimeFieldText(1765584300 + 12 * 3600), "Sat Dec 13, 12:05pm ");
    EXPECT_EQ(TimeFieldText(1765584300 + 18 * 3600 + 32 * 60), "Sat Dec 13, 6:37pm ");
    tzset();
}

TEST(PhoneMessage, SettingsFileKeys) {
    FennickSettings s;
    ApplyFennickSetting(s, "smtp server", "mail.example.org");
    // Here "yes" is enough to switch a flag on, unlike in the registry, where SendAsHTML needs
    // "Y".
    ApplyFennickSetting(s, "Default-Called", "yes");
    ApplyFennickSetting(s, "Default-Wishes To See You", "No");
    ApplyFennickSetting(s, "Send as HTML", "Y");
    ApplyFennickSetting(s, "Default-Priority", "low");
    ApplyFennickSetting(s, "Unknown", "x");
    EXPECT_EQ(s.sender.smtpHost, "mail.example.org");
    EXPECT_TRUE(s.detailDefaults[kCalled]);
    EXPECT_FALSE(s.detailDefaults[kWishesToSee]);
    EXPECT_TRUE(s.sendAsHtml);
    EXPECT_EQ(s.defaultPriority, Priority::Low);
    // An unknown priority word does not keep the earlier Low but resets it to Normal.
    ApplyFennickSetting(s, "Default-Priority", "whatever");
    EXPECT_EQ(s.defaultPriority, Priority::Normal);
    ApplyFennickSetting(s, "Default-Priority", "Urgent");
    // A fresh pad takes only the ticked details and the priority from the settings; caller, time
    // and note start empty.
    const PhoneMessage fresh = FreshPad(s);
    EXPECT_TRUE(fresh.details[kCalled]);
    EXPECT_FALSE(fresh.details[kPleaseCall]);
    EXPECT_EQ(fresh.priority, Priority::Urgent);
    EXPECT_TRUE(fresh.caller.empty() && fresh.time.empty() && fresh.note.empty());
}

}  // namespace
}  // namespace veltrane::fennick32
