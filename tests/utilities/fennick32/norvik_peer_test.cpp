// Sends composed messages to a running norvik that an integration script
// started (VELTRANE_NORVIK_SMTP_PORT, VELTRANE_NORVIK_DOMAIN); skipped when
// none is given. Each message is also written, as composed, to
// VELTRANE_OUT_DIR for the script to compare with the stored copy: as sent
// (dot-stuffed, the form norvik's mailboxes keep) and as composed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "tests/support/utilities_wire_capture.h"
#include "utilities/fennick32/phone_message.h"
#include "utilities/ludwell32/quick_mail.h"

namespace veltrane::ludwell32 {
namespace {

using test::Unstuffed;

// Bob of the norvik's domain, sending to its SMTP port; nullopt when the
// script gave no norvik.
std::optional<SenderSettings> NorvikSender(std::string fullName) {
    const char* port = std::getenv("VELTRANE_NORVIK_SMTP_PORT");
    const char* domain = std::getenv("VELTRANE_NORVIK_DOMAIN");
    if (!port || !domain || !std::getenv("VELTRANE_OUT_DIR")) return std::nullopt;
    SenderSettings s;
    s.smtpHost = "127.0.0.1";
    s.smtpPort = port;
    s.fullName = std::move(fullName);
    s.address = std::string("bob@") + domain;
    s.defaultDomain = domain;
    return s;
}

TEST(NorvikPeer, DeliversQuickMailAndPhoneMessage) {
    const auto sender = NorvikSender("Bob Desk");
    if (!sender) GTEST_SKIP() << "no norvik given";
    const SenderSettings& s = *sender;
    const std::time_t now = std::time(nullptr);
    auto connect = MakeTcpConnector(std::chrono::milliseconds(5000));
    const std::string out = std::getenv("VELTRANE_OUT_DIR");
    const std::string alice = "alice@" + s.defaultDomain;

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
        ASSERT_TRUE(
            w.Write(fennick32::ComposePhoneMessage(s, {alice}, m, true, now, MessageMark(now, 9))));
        std::ofstream(out + "/expected-phone.eml", std::ios::binary) << Unstuffed(c.out);
        std::ofstream(out + "/wire-phone.eml", std::ios::binary) << c.out;
    }
    r = fennick32::SendPhoneMessage(s, alice, m, true, connect, now, 9);
    ASSERT_TRUE(r.sent) << r.report.boxText;
}

// The accented texts of the quick mailer's and the telephone pad's messages
// (and files whose names hold quotes and accents, in VELTRANE_OUT_DIR), and
// typed text shaped like an encoded word; the script reads each one back
// with Python's email parser.
TEST(NonAsciiPeer, SendsEachProgramsMessages) {
    const auto sender = NorvikSender("Zoë Tester, Jr.");
    if (!sender) GTEST_SKIP() << "no norvik given";
    const SenderSettings& s = *sender;
    const std::string dir = std::getenv("VELTRANE_OUT_DIR");
    const std::time_t now = std::time(nullptr);
    auto connect = MakeTcpConnector(std::chrono::milliseconds(5000));

    QuickMail mail;
    mail.subject = "Grüße – test 2 ✓";
    mail.text = "Größe € …";
    SendResult r = SendQuickMail(s, "alice", mail, connect, now, 7);
    ASSERT_TRUE(r.sent) << r.report.boxText;
    std::string longName;
    for (int i = 0; i < 4; ++i) longName += "Überlange Größenübersicht ";
    for (int i = 0; i < 10; ++i) mail.subject += " Überlänge";
    mail.attachments = {dir + "/résumé \"q\".txt", dir + "/" + longName + "✓.txt",
                        dir + "/=?utf-8?B?SGk=?= x.txt"};
    r = SendQuickMail(s, "alice", mail, connect, now, 8);
    ASSERT_TRUE(r.sent) << r.report.boxText;
    // ASCII typed in the shape of an encoded word.
    mail.subject = "Typed =?utf-8?B?SGk=?= as is";
    mail.attachments.clear();
    r = SendQuickMail(s, "alice", mail, connect, now, 10);
    ASSERT_TRUE(r.sent) << r.report.boxText;

    fennick32::PhoneMessage m;
    m.caller = "Jürgen";
    m.organisation = "ACME ™";
    m.note = "Größe € …";
    for (bool asHtml : {false, true}) {
        r = fennick32::SendPhoneMessage(s, "alice", m, asHtml, connect, now, 9);
        ASSERT_TRUE(r.sent) << r.report.boxText;
    }
    m.caller = "Jürgen \"Q\" <x@y> & =?utf-8?B?SGk=?=";
    r = fennick32::SendPhoneMessage(s, "alice", m, false, connect, now, 11);
    ASSERT_TRUE(r.sent) << r.report.boxText;
}

}  // namespace
}  // namespace veltrane::ludwell32
