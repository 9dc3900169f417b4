// Sends composed messages to a running norvik that an integration script
// started (VELTRANE_NORVIK_SMTP_PORT, VELTRANE_NORVIK_DOMAIN); skipped when
// none is given. Each message is also written, as composed, to
// VELTRANE_OUT_DIR for the script to compare with the stored copy: as sent
// (dot-stuffed, the form norvik's mailboxes keep) and as composed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/utilities_wire_capture.h"
#include "utilities/fennick32/phone_message.h"
#include "utilities/ludwell32/quick_mail.h"

namespace veltrane::ludwell32 {
namespace {

using test::Unstuffed;

TEST(NorvikPeer, DeliversQuickMailAndPhoneMessage) {
    const char* port = std::getenv("VELTRANE_NORVIK_SMTP_PORT");
    const char* domain = std::getenv("VELTRANE_NORVIK_DOMAIN");
    const char* dir = std::getenv("VELTRANE_OUT_DIR");
    if (!port || !domain || !dir) GTEST_SKIP() << "no norvik given";
    SenderSettings s;
    s.smtpHost = "127.0.0.1";
    s.smtpPort = port;
    s.fullName = "Bob Desk";
    s.address = std::string("bob@") + domain;
    s.defaultDomain = domain;
    const std::time_t now = std::time(nullptr);
    auto connect = MakeTcpConnector(std::chrono::milliseconds(5000));
    const std::string out = dir;
    const std::string alice = std::string("alice@") + domain;

    QuickMail mail;
    mail.subject = "Files for you";
    mail.text = "Here they are.\r\n.\r\n.hidden line\r\n" + std::string(130, 'w');
    for (const char* name : {"a.bin", "b.txt", "empty.dat"})
        mail.attachments.push_back(out + "/" + name);
    {
        auto files = OpenAttachments(mail.attachments);
        ASSERT_TRUE(files.ok()) << files.error().reason;
        test::CaptureStream c;
        DataWriter w(c);
        ASSERT_TRUE(WriteQuickMail(w, s, {alice}, mail, *files, now, MessageMark(now, 7)));
        std::ofstream(out + "/expected-quick.eml", std::ios::binary) << Unstuffed(c.out);
        std::ofstream(out + "/wire-quick.eml", std::ios::binary) << c.out;
    }
    // A bare name takes the default domain.
    auto r = SendQuickMail(s, "alice", mail, connect, now, 7);
    ASSERT_TRUE(r.sent) << r.report.boxText;

    fennick32::PhoneMessage m;
    m.caller = "Joe <Acme> & Sons";
    m.phone = "555 0101";
    m.note = "Please ring back.\r\n.\r\nThanks";
    m.details[fennick32::kPleaseCall] = true;
    {
        test::CaptureStream c;
        DataWriter w(c);
        ASSERT_TRUE(w.Write(fennick32::ComposePhoneMessage(s, {alice}, m, true, now,
                                                           MessageMark(now, 9))));
        std::ofstream(out + "/expected-phone.eml", std::ios::binary) << Unstuffed(c.out);
        std::ofstream(out + "/wire-phone.eml", std::ios::binary) << c.out;
    }
    r = fennick32::SendPhoneMessage(s, alice, m, true, connect, now, 9);
    ASSERT_TRUE(r.sent) << r.report.boxText;
}

}  // namespace
}  // namespace veltrane::ludwell32
