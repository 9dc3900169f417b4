// Sends one quick mail and one telephone message for each full name of the
// file VELTRANE_FROM_NAMES (one name a line) to the SMTP server an integration
// script started (VELTRANE_SMTP_PORT); the script reads each From line back
// with Python's address parser. Skipped when neither is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "utilities/fennick32/phone_message.h"
#include "utilities/ludwell32/quick_mail.h"

namespace veltrane::ludwell32 {
namespace {

TEST(FromLinePeer, SendsAMessageOfEachProgramForEachName) {
    const char* port = std::getenv("VELTRANE_SMTP_PORT");
    const char* names = std::getenv("VELTRANE_FROM_NAMES");
    if (!port || !names) GTEST_SKIP() << "no SMTP server given";
    std::ifstream in(names, std::ios::binary);
    ASSERT_TRUE(in) << names;
    SenderSettings s;
    s.smtpHost = "127.0.0.1";
    s.smtpPort = port;
    s.address = "bob@veltrane.test";
    s.defaultDomain = "veltrane.test";
    const std::time_t now = std::time(nullptr);
    auto connect = MakeTcpConnector(std::chrono::milliseconds(5000));
    for (std::string name; std::getline(in, name);) {
        s.fullName = name;
        QuickMail mail;
        mail.subject = "From " + name;
        mail.text = "Hello";
        SendResult r = SendQuickMail(s, "alice", mail, connect, now, 7);
        ASSERT_TRUE(r.sent) << name << ": " << r.report.boxText;
        fennick32::PhoneMessage m;
        m.caller = "Joe";
        m.note = "Please ring back.";
        r = fennick32::SendPhoneMessage(s, "alice", m, false, connect, now, 9);
        ASSERT_TRUE(r.sent) << name << ": " << r.report.boxText;
    }
}

}  // namespace
}  // namespace veltrane::ludwell32
