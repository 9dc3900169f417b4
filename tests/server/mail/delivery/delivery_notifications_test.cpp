// Delivery status notification texts and options.
#include "server/mail/delivery/delivery_notifications.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "server/mail/store/server_messages.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

// Checks the delivery status notices that SendReturnNotification makes from a list of recipient
// results, a descriptor of the original message and optional envelope options. A fixture hosts
// example.com with the account alice and holds the original open for as long as it lives. With
// alice as the return address the notice is stored locally, so the tests can read its text back;
// an outside sender's notice is read from the Outbox, and a refusal shows in the log. Reading
// through Notice() needs exactly one file in the mailbox.
struct DsnFixture : MailFixture {
    DsnFixture() {
        AddHostedDomain("example.com");
        AddAccount("alice");
        state.serverScope = engine::ServerScope::Primary;
        // The body has a line starting with two dots and ends without a line end, so a test can
        // see that the dots are copied as they stand and that a line end is put before the next
        // boundary.
        message = OpenMessage(
            "m.msg", "Subject: original\r\nFrom: alice@example.com\r\n\r\nthe body\r\n.. dotted");
    }
    // This body runs before the base fixture is torn down, so the descriptor is closed first.
    ~DsnFixture() { ::close(message); }
    // The one notice in alice's mailbox.
    std::string Notice() {
        const auto box = Files("users/alice");
        // With no file or with several the result is empty, so a caller's search for text fails. A
        // lock left beside the notice counts as a second file.
        return box.size() == 1 ? folder.ReadFile("users/alice/" + box[0]) : std::string();
    }
    int message = -1;
};

// Takes the text between the quotes after boundary=; the 10 skipped is the length of that marker
// with its opening quote. The notice must hold the marker, as the search result is used as an
// offset at once.
std::string BoundaryOf(const std::string& notice) {
    const std::size_t at = notice.find("boundary=\"");
    return notice.substr(at + 10, notice.find('"', at + 10) - at - 10);
}

TEST(DeliveryNotification, SingleFailureToALocalSender) {
    DsnFixture f;
    const std::string path = SendReturnNotification(
        f.context, "alice@example.com", {{"nobody@example.com", std::nullopt, kNoMailbox}},
        f.message, std::string("ENVID=x42"));
    ASSERT_FALSE(path.empty());
    const std::string notice = f.Notice();
    const std::string b = BoundaryOf(notice);
    // The full comparison below is built with this same boundary and would accept any value, so
    // its shape is checked here: 12 dashes and 24 more characters, 36 in all.
    EXPECT_EQ(b.substr(0, 12), "------------");
    EXPECT_EQ(b.size(), 36u);
    // The whole notice is compared, so order, blank lines and line ends count too. ENVID=x42 must
    // show up twice, as the id in the readable part and as Original-Envelope-ID in the status
    // part, and nothing may follow the closing dashes.
    const std::string expected =
        "To: alice@example.com\r\n"
        "From: PostMaster@example.com\r\n"
        "X-Mailer: Veltrane Server v4.00 Public Alpha 2.02.3454\r\n"
        "Date: " +
        DateHeaderText(f.clock) +
        "\r\n"
        "Subject: Delivery Notification (Failure) for nobody@example.com\r\n"
        "Content-Type: multipart/report; report-type=delivery-status;\r\n"
        "              boundary=\"" +
        b +
        "\"\r\n"
        "MIME-Version: 1.0\r\n\r\n"
        "--" +
        b +
        "\r\nContent-type: text/plain; charset=us-ascii\r\n\r\n"
        "Your message (id x42) failed to be delivered\r\nto nobody@example.com.\r\n"
        "\r\nReason:\r\n\r\nThe mailbox does not exist on this system.\r\n"
        "--" +
        b +
        "\r\nContent-type: message/delivery-status\r\n\r\n"
        "Reporting-MTA: dns; example.com\r\nOriginal-Envelope-ID: x42\r\n\r\n"
        "Final-Recipient: rfc822;nobody@example.com\r\nAction: failed\r\n\r\n"
        "--" +
        b +
        "\r\nContent-type: message/rfc822\r\n\r\n"
        "Subject: original\r\nFrom: alice@example.com\r\n\r\nthe body\r\n.. dotted\r\n"
        "--" +
        b + "--";
    EXPECT_EQ(notice, expected);
}

TEST(DeliveryNotification, MixedSeveralWithOriginalRecipientAndHeaderOnly) {
    DsnFixture f;
    // The entry for b has no NOTIFY option, so its success is reported only because of this
    // default.
    f.state.smtpNotifyDefaultSuccess = true;
    SendReturnNotification(f.context, "alice@example.com",
                           {{"a@far.net", std::string("ORCPT=rfc822;A@far.net"), kTooLargeOutbound},
                            {"b@example.com", std::nullopt, kStoredLocally},
                            {"c@dsn.net", std::nullopt, kDeliveredDsnHost}},
                           f.message, std::string("RET=HDRS"));
    const std::string notice = f.Notice();
    EXPECT_NE(
        notice.find("Subject: Delivery Notification (Success/Failure) for multiple recipients\r\n"),
        std::string::npos);
    EXPECT_NE(notice.find("Your message failed to be delivered to:\r\n\r\n"
                          "<a@far.net>  (Message size exceeds remote limit)\r\n\r\n"
                          "and was successfully delivered to:\r\n\r\n<b@example.com>\r\n"),
              std::string::npos);
    // Only a was given an ORCPT, so only its block opens with Original-Recipient, holding the
    // value without the ORCPT= prefix. The block for b follows directly with its final recipient
    // alone.
    EXPECT_NE(
        notice.find("Original-Recipient: rfc822;A@far.net\r\nFinal-Recipient: rfc822;a@far.net\r\n"
                    "Action: failed\r\n\r\nFinal-Recipient: rfc822;b@example.com\r\nAction: "
                    "delivered\r\n\r\n"),
        std::string::npos);
    // A recipient handed to a host that does DSN itself is left out of the notice altogether, in
    // the readable list as well as in the status part.
    EXPECT_EQ(notice.find("c@dsn.net"), std::string::npos);
    // RET=HDRS cuts the copy after the blank line that ends the header: the boundary comes where
    // "the body" would have stood.
    EXPECT_NE(
        notice.find("message/rfc822\r\n\r\nSubject: original\r\nFrom: alice@example.com\r\n\r\n--"),
        std::string::npos);
}

TEST(DeliveryNotification, OptionsDecideWhetherAnythingIsSent) {
    DsnFixture f;
    // Success is off by default; NEVER suppresses; NEVER with another word is illegal.
    SendReturnNotification(f.context, "alice@example.com",
                           {{"b@example.com", std::nullopt, kStoredLocally}}, f.message,
                           std::nullopt);
    SendReturnNotification(f.context, "alice@example.com",
                           {{"x@far.net", std::string("NOTIFY=NEVER"), kNoMailbox}}, f.message,
                           std::nullopt);
    SendReturnNotification(f.context, "alice@example.com",
                           {{"x@far.net", std::string("NOTIFY=NEVER,SUCCESS"), kNoMailbox}},
                           f.message, std::nullopt);
    // The failure would be reported to an ordinary sender; here the return address, the server's
    // own, is what stops it.
    SendReturnNotification(f.context, "VeltraneServer@example.com",
                           {{"x@far.net", std::nullopt, kNoMailbox}}, f.message, std::nullopt);
    // This is the only evidence for the plain NEVER call, which has no log line checked. The
    // notice to VeltraneServer would not land in this mailbox, so that case rests on its log line.
    EXPECT_TRUE(f.Files("users/alice").empty());
    EXPECT_TRUE(f.Logged("Success notification disabled, receipt not sent"));
    EXPECT_TRUE(f.Logged("Illegal notify options found during return notification"));
    EXPECT_TRUE(f.Logged("Return recipient is invalid, notify message not sent"));
    // NOTIFY=SUCCESS asks for it.
    SendReturnNotification(f.context, "alice@example.com",
                           {{"b@example.com", std::string("NOTIFY=SUCCESS"), kStoredLocally}},
                           f.message, std::nullopt);
    // Notice() can find this text only because the four calls before left the mailbox empty.
    // Without an ENVID the sentence has no "(id ...)", and a success is followed by "Additional
    // Info:" where a failure has "Reason:".
    EXPECT_NE(
        f.Notice().find(
            "Your message was successfully delivered\r\nto b@example.com.\r\n\r\nAdditional Info:"),
        std::string::npos);
}

// The notice leaves with the null sender, so a notice about it can never come
// back; its From: line still names the PostMaster.
TEST(DeliveryNotification, OutsideSenderIsQueuedNeverToBeNotifiedAgain) {
    DsnFixture f;
    const std::string path = SendReturnNotification(f.context, "someone@far.net",
                                                    {{"x@example.com", std::nullopt, kNoMailbox}},
                                                    f.message, std::nullopt);
    ASSERT_FALSE(path.empty());
    // The first line is the envelope sender, the second the recipient with its option. The fixed
    // name relies on a fresh fixture giving the first queued message the same name on every run.
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.msr"), "<>\r\n<someone@far.net> NOTIFY=NEVER\r\n");
    EXPECT_NE(f.folder.ReadFile("Outbox/01lcvb00.MSG").find("\r\nFrom: PostMaster@example.com\r\n"),
              std::string::npos);
    // A lock left here would keep the queued notice from being seen as released.
    EXPECT_FALSE(f.folder.Exists("Outbox/01lcvb00.LCK"));
}

TEST(DeliveryNotification, DelayNoticeWithTranscript) {
    DsnFixture f;
    // The test opens the transcript and closes it itself after the call.
    const int transcript = f.OpenMessage("t.trf", "<<< 451 try later\r\n");
    SendReturnNotification(f.context, "alice@example.com",
                           {{"x@far.net", std::nullopt, kNotDeliveredAfterRetries},
                            {"y@far.net", std::nullopt, kNotDeliveredAfterRetries}},
                           f.message, std::nullopt, std::string("Still trying."), true, transcript);
    ::close(transcript);
    const std::string notice = f.Notice();
    EXPECT_NE(notice.find(
                  "Subject: Delivery Notification (Deferred Delivery) for multiple recipients\r\n"),
              std::string::npos);
    // The caller's own text comes first, then the deferred recipients in the order given, without
    // the bracketed reason that a failure list adds to each address.
    EXPECT_NE(notice.find(
                  "\r\nStill trying.\r\nYour message had transient delivery problems.  Recipients "
                  "deferred were:\r\n\r\n<x@far.net>\r\n<y@far.net>\r\n"),
              std::string::npos);
    EXPECT_NE(notice.find("  ---- Transcript of message ----\r\n\r\n<<< 451 try later\r\n\r\n"
                          "  ----   End of transcript   ----\r\n"),
              std::string::npos);
    EXPECT_NE(notice.find("Action: delayed\r\n"), std::string::npos);
}

// Each kind of notice takes its subject from its own template, numbered as
// the template files are.
TEST(DeliveryNotification, EachKindReadsItsTemplate) {
    const RecipientStatus failed{"nobody@example.com", std::nullopt, kNoMailbox};
    // Success notices are off by default, so without NOTIFY=SUCCESS the stored recipient would
    // give cases 15 and 22 no success to report.
    const RecipientStatus stored{"b@example.com", std::string("NOTIFY=SUCCESS"), kStoredLocally};
    const RecipientStatus waiting{"x@far.net", std::nullopt, kNotDeliveredAfterRetries};
    const struct {
        std::vector<RecipientStatus> entries;
        bool delay;
        int number;
    } cases[] = {{{failed}, false, 14},
                 {{stored}, false, 15},
                 {{failed, stored}, false, 22},
                 {{waiting}, true, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // A new fixture for each case keeps the mailbox to one notice, as Notice() requires.
        DsnFixture f;
        // Gives each template a subject holding its own number, so the subject of the notice tells
        // which template was read. It must come before the send.
        f.NumberSystemMessages();
        SendReturnNotification(f.context, "alice@example.com", c.entries, f.message, std::nullopt,
                               std::nullopt, c.delay);
        // The line ends on both sides make the match exact, so that template 2 could not pass for
        // template 22.
        EXPECT_NE(f.Notice().find("\r\nSubject: template " + std::to_string(c.number) + "\r\n"),
                  std::string::npos)
            << f.Notice();
    }
}

}  // namespace
}  // namespace veltrane::mail
