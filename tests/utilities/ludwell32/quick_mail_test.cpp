/*
 * Checks how a mail is put together and handed to SendQuickMail: the base64 encoder, the
 * attachment names and their order, and then whole messages. The message tests send through a fake
 * SMTP connector that records the data in a shared state, and compare it byte for byte with the
 * expected text. That works because the time, the time zone and the last argument of SendQuickMail
 * are fixed, so the Date and Message-Id lines come out the same on every run.
 */
#include "utilities/ludwell32/quick_mail.h"

#include <gtest/gtest.h>

#include "tests/support/sys_temp_folder.h"
#include "tests/support/utilities_fake_streams.h"

namespace veltrane::ludwell32 {
namespace {

SenderSettings Sender() {
    SenderSettings s;
    s.smtpHost = "mail.example.org";
    s.fullName = "Ann Desk";
    s.address = "ann@example.org";
    s.defaultDomain = "example.org";
    return s;
}

class QuickMailTest : public ::testing::Test {
  protected:
    // TZ is already set when this body runs, because members are initialised first. The C library
    // has to be told through tzset before local times follow it, or the expected "+0000" dates
    // would depend on the machine.
    QuickMailTest() : tz_("TZ", "UTC") { tzset(); }
    ~QuickMailTest() override { tzset(); }
    test::ScopedEnvironmentVariable tz_;
    test::TempFolder folder_;
    // This is 13 Dec 2025 04:37:00 UTC. In hexadecimal it is 693ced6c, the first half of the
    // message mark that the tests expect.
    static constexpr std::time_t kNow = 1765600620;
};

TEST(Base64, GroupsPaddingAndLines) {
    // One byte ff gives the six-bit groups 63 and 48, thus "/w" and two pads. Two bytes give 63,
    // 63 and 60, thus "//8" and one pad.
    EXPECT_EQ(Base64Lines(std::string(1, '\xff')), "/w==");
    EXPECT_EQ(Base64Lines("\xff\xff"), "//8=");
    EXPECT_EQ(Base64Lines("Man"), "TWFu");
    // 54 bytes fill a line of 72 characters exactly, and its line end is written at once, even
    // with no more data to come. Hence 74 characters, and the 55th byte opens the next line.
    const std::string line = Base64Lines(std::string(54, 'a'));
    EXPECT_EQ(line.size(), 74u);
    EXPECT_EQ(line.substr(72), "\r\n");
    const std::string two = Base64Lines(std::string(55, 'a'));
    EXPECT_EQ(two.substr(72), "\r\nYQ==");
    // Feeding in pieces changes nothing.
    Base64LineEncoder e;
    std::string out;
    const std::string data(100, 'z');
    // Bytes come singly, so the encoder must carry both the unfinished group of three and the
    // position in the line from one Add to the next. 100 bytes are 33 whole groups and one byte
    // left for Finish, with a line break after the 54th.
    for (char c : data) e.Add(reinterpret_cast<const unsigned char*>(&c), 1, out);
    e.Finish(out);
    EXPECT_EQ(out, Base64Lines(data));
}

TEST(Attachments, NamesAndOrder) {
    // The name starts after the last backslash, slash or colon, so a drive prefix without a
    // backslash is cut off as well.
    EXPECT_EQ(AttachmentFileName("C:\\docs\\report.doc"), "report.doc");
    EXPECT_EQ(AttachmentFileName("/home/ann/a.txt"), "a.txt");
    EXPECT_EQ(AttachmentFileName("c:x.bin"), "x.bin");
    EXPECT_EQ(AttachmentFileName("plain.txt"), "plain.txt");
    // The list comes out in the reverse order of the items, which the multipart test below relies
    // on.
    EXPECT_EQ(AttachmentListFromItems({"A", "B"}), (std::vector<std::string>{"B", "A"}));
}

// Pure ASCII text without attachments goes out with no Mime-Version or Content-Type line. An empty
// subject is replaced by "[No Subject]", and the text line made of a single dot is doubled for the
// SMTP transfer.
TEST_F(QuickMailTest, PlainMailHasNoMimeLines) {
    auto state = std::make_shared<test::FakeSmtpState>();
    QuickMail mail;
    mail.text = "Hello\r\n.\r\nBye";
    auto r = SendQuickMail(Sender(), "bob", mail, test::FakeSmtpConnector(state), kNow, 3);
    ASSERT_TRUE(r.sent) << r.report.boxText;
    EXPECT_EQ(state->data,
              "From: Ann Desk <ann@example.org>\r\n"
              "To: bob@example.org\r\n"
              "Subject: [No Subject]\r\n"
              "Date: Sat, 13 Dec 2025 04:37:00 +0000\r\n"
              "Message-Id: <693ced6c.3bb6c844>\r\n\r\n"
              "Hello\r\n..\r\nBye");
}

TEST_F(QuickMailTest, MultipartLayoutWithAttachmentsInListOrder) {
    folder_.WriteFile("one.bin", std::string(1, 'x'));
    folder_.WriteFile("b.txt", std::string(54, 'a'));
    QuickMail mail;
    mail.subject = "Files";
    mail.text = "See attached.";
    // The items go in as one.bin, b.txt and come back reversed, so b.txt is the first file part in
    // the expected data.
    mail.attachments = AttachmentListFromItems({folder_.Path("one.bin"), folder_.Path("b.txt")});
    auto state = std::make_shared<test::FakeSmtpState>();
    auto r = SendQuickMail(Sender(), "bob@x.org", mail, test::FakeSmtpConnector(state), kNow, 3);
    ASSERT_TRUE(r.sent) << r.report.boxText;
    const std::string mark = "693ced6c.3bb6c844";
    // A delimiter line is two hyphens and the boundary. The header declares ten hyphens and the
    // mark, so twelve stand here, and the last delimiter has two more after it.
    const std::string delimiter = "------------" + mark;
    // A line end follows the encoded data of each file regardless of how that data ends. The 54
    // bytes of b.txt already end in a line break, so an empty line comes before the next
    // delimiter, while the short "eA==" of one.bin gets just its one line end.
    EXPECT_EQ(state->data,
              "From: Ann Desk <ann@example.org>\r\n"
              "To: bob@x.org\r\n"
              "Subject: Files\r\n"
              "Date: Sat, 13 Dec 2025 04:37:00 +0000\r\n"
              "Message-Id: <" +
                  mark +
                  ">\r\n"
                  "Mime-Version: 1.00\r\n"
                  "Content-Type: multipart/mixed; boundary=\"----------" +
                  mark +
                  "\"\r\n\r\n"
                  "This is a multi-part message in MIME format.\r\n"
                  "If you are reading this you should probably\r\n"
                  "upgrade your mail reader.\r\n" +
                  delimiter +
                  "\r\n"
                  "Content-Type: text/plain; charset=us-ascii\r\n\r\n"
                  "See attached.\r\n" +
                  delimiter +
                  "\r\n"
                  "Content-Type: application/octet-stream; name=\"b.txt\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n"
                  "Content-Disposition: attachment; filename=\"b.txt\"\r\n\r\n" +
                  Base64Lines(std::string(54, 'a')) + "\r\n" + delimiter +
                  "\r\n"
                  "Content-Type: application/octet-stream; name=\"one.bin\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n"
                  "Content-Disposition: attachment; filename=\"one.bin\"\r\n\r\n"
                  "eA==\r\n" +
                  delimiter + "--");
}

TEST_F(QuickMailTest, TextNotInAsciiIsLabelledWithOrWithoutFiles) {
    SenderSettings sender = Sender();
    sender.fullName = "Zo\xc3\xab";
    QuickMail mail;
    // The literal is split before the "e" because a hex escape takes as many hex digits as follow,
    // and "\x9fe" would be read as one escape.
    mail.subject =
        "Gr\xc3\xbc\xc3\x9f"
        "e";
    // The text holds the cases that quoted-printable must handle: bytes above 7f, an equals sign,
    // which becomes =3D, and a space at the very end, which becomes =20. The dot line is not
    // encoded but still doubled.
    mail.text =
        "Gr\xc3\xb6\xc3\x9f"
        "e \xe2\x82\xac\r\n.\r\nx=1 ";
    auto state = std::make_shared<test::FakeSmtpState>();
    auto r = SendQuickMail(sender, "bob", mail, test::FakeSmtpConnector(state), kNow, 3);
    ASSERT_TRUE(r.sent) << r.report.boxText;
    EXPECT_EQ(state->data,
              "From: =?utf-8?B?Wm/Dqw==?= <ann@example.org>\r\n"
              "To: bob@example.org\r\n"
              "Subject: =?utf-8?B?R3LDvMOfZQ==?=\r\n"
              "Date: Sat, 13 Dec 2025 04:37:00 +0000\r\n"
              "Message-Id: <693ced6c.3bb6c844>\r\n"
              "Mime-Version: 1.00\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
              "Gr=C3=B6=C3=9Fe =E2=82=AC\r\n..\r\nx=3D1=20");

    // With a file: the text part says the same, the file's name is whole.
    folder_.WriteFile("r\xc3\xa9sum\xc3\xa9 \"q\".txt", "x");
    mail.attachments = {folder_.Path("r\xc3\xa9sum\xc3\xa9 \"q\".txt")};
    // A fresh state keeps the data of the first send out of the second comparison.
    state = std::make_shared<test::FakeSmtpState>();
    r = SendQuickMail(sender, "bob", mail, test::FakeSmtpConnector(state), kNow, 3);
    ASSERT_TRUE(r.sent) << r.report.boxText;
    const std::string delimiter = "------------693ced6c.3bb6c844";
    // A file name with non-ASCII characters moves to the name* and filename* forms, where its
    // bytes are percent-encoded: é becomes %C3%A9, the space %20 and the quote %22.
    const std::string textPart = delimiter +
                                 "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                 "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                                 "Gr=C3=B6=C3=9Fe =E2=82=AC\r\n..\r\nx=3D1=20\r\n" +
                                 delimiter +
                                 "\r\nContent-Type: application/octet-stream;\r\n"
                                 " name*=utf-8''r%C3%A9sum%C3%A9%20%22q%22.txt\r\n"
                                 "Content-Transfer-Encoding: base64\r\n"
                                 "Content-Disposition: attachment;\r\n"
                                 " filename*=utf-8''r%C3%A9sum%C3%A9%20%22q%22.txt\r\n\r\n"
                                 "eA==\r\n" +
                                 delimiter + "--";
    // Without this check a shorter message would make the subtraction below wrap around, and
    // substr would throw instead of giving a readable failure.
    ASSERT_GE(state->data.size(), textPart.size());
    EXPECT_EQ(state->data.substr(state->data.size() - textPart.size()), textPart);
}

TEST_F(QuickMailTest, AnUnreadableAttachmentStopsTheSendBeforeConnecting) {
    QuickMail mail;
    // The file is not created, so reading it fails. The state must show no connection, which means
    // the attachments are read before the connector is called.
    mail.attachments = {folder_.Path("gone.txt")};
    auto state = std::make_shared<test::FakeSmtpState>();
    auto r = SendQuickMail(Sender(), "bob", mail, test::FakeSmtpConnector(state), kNow, 1);
    EXPECT_FALSE(r.sent);
    EXPECT_FALSE(state->connected);
    EXPECT_NE(r.report.boxText.find("gone.txt"), std::string::npos);
    EXPECT_EQ(r.report.status, "Last status message:  Attachment could not be read");
    // The configuration check still comes first.
    SenderSettings unset = Sender();
    // The attachment is still missing here, so both checks would fail, and the title shows which
    // of them is reported.
    unset.fullName.clear();
    r = SendQuickMail(unset, "bob", mail, test::FakeSmtpConnector(state), kNow, 1);
    EXPECT_EQ(r.report.boxTitle, "Incomplete Configuration");
}

}  // namespace
}  // namespace veltrane::ludwell32
