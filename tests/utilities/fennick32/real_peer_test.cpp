// Sends composed messages to a real SMTP server that an integration script
// started (VELTRANE_SMTP_PORT); skipped when none is given. Each message is
// also written, as composed, to VELTRANE_OUT_DIR for the script to compare.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/utilities_wire_capture.h"
#include "utilities/fennick32/phone_message.h"
#include "utilities/ludwell32/quick_mail.h"

namespace veltrane::ludwell32 {
namespace {

using test::Unstuffed;

// Each message is composed twice, once into a capture stream and once for sending. Both take the
// same time and the same number, 7 or 9, so that the Date and Message-Id of the two copies agree.
TEST(RealPeer, SendsQuickMailAndPhoneMessage) {
    const char* port = std::getenv("VELTRANE_SMTP_PORT");
    const char* dir = std::getenv("VELTRANE_OUT_DIR");
    if (!port || !dir) GTEST_SKIP() << "no SMTP server given";
    SenderSettings s;
    s.smtpHost = "127.0.0.1";
    s.smtpPort = port;
    s.fullName = "Ann Desk";
    s.address = "ann@example.org";
    s.defaultDomain = "example.org";
    const std::time_t now = std::time(nullptr);
    auto connect = MakeTcpConnector(std::chrono::milliseconds(5000));
    const std::string out = dir;

    QuickMail mail;
    mail.subject = "Files for you";
    // The lone dot and the dot-led line need dot-stuffing, or the server would take the first as
    // the end of the data.
    mail.text = "Here they are.\r\n.\r\n.hidden line\r\n" + std::string(130, 'w');
    // The test does not create these files, so they must already be in the output folder.
    for (const char* name : {"a.bin", "b.txt", "empty.dat"})
        mail.attachments.push_back(out + "/" + name);
    {
        auto files = OpenAttachments(mail.attachments);
        ASSERT_TRUE(files.ok()) << files.error().reason;
        test::CaptureStream c;
        DataWriter w(c);
        ASSERT_TRUE(WriteQuickMail(w, s, {"bob@example.org", "c@x.net"}, mail, *files, now,
                                   MessageMark(now, 7)));
        // The captured bytes are dot-stuffed, so the stuffing is undone before saving. The
        // temporary stream closes at the end of the statement, which completes the file before
        // anything is sent.
        std::ofstream(out + "/expected-quick.eml", std::ios::binary) << Unstuffed(c.out);
    }
    // One string carries both recipients, split at the space; "bob" gains the default domain and
    // so matches the list composed above.
    auto r = SendQuickMail(s, "bob c@x.net", mail, connect, now, 7);
    ASSERT_TRUE(r.sent) << r.report.boxText;

    fennick32::PhoneMessage m;
    m.caller = "Joe <Acme> & Sons";
    m.phone = "555 0101";
    m.note = "Please ring back.\r\n.\r\nThanks";
    m.details[fennick32::kPleaseCall] = true;
    {
        test::CaptureStream c;
        DataWriter w(c);
        ASSERT_TRUE(w.Write(fennick32::ComposePhoneMessage(s, {"bob@example.org"}, m, true, now,
                                                           MessageMark(now, 9))));
        std::ofstream(out + "/expected-phone.eml", std::ios::binary) << Unstuffed(c.out);
    }
    r = fennick32::SendPhoneMessage(s, "bob", m, true, connect, now, 9);
    ASSERT_TRUE(r.sent) << r.report.boxText;

    // A refused recipient is reported and nothing is delivered.
    r = fennick32::SendPhoneMessage(s, "refuse-me", m, false, connect, now, 9);
    // This relies on the script's server refusing that recipient.
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(r.report.status, "Last status message:  Message refused by server");
}

}  // namespace
}  // namespace veltrane::ludwell32
