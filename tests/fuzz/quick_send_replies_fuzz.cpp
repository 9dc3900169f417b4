// Ludwell32's and Fennick32's reading of an SMTP server's replies: the fuzz
// input (after a byte that picks the program and the piece size) is
// everything the server says during one send.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/scripted_stream.h"
#include "utilities/fennick32/phone_message.h"
#include "utilities/ludwell32/smtp_quick_send.h"

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [choice, replies] = fuzz::TakeChoice(data, size);
    const auto connect = fuzz::ScriptedConnector(replies, 1 + (choice >> 1) * 3);
    ludwell32::SenderSettings settings;
    settings.smtpHost = "mail.test";
    settings.fullName = "Jane Doe";
    settings.address = "jane@example.com";
    settings.defaultDomain = "example.com";
    constexpr std::time_t kNow = 946684800;
    ludwell32::SendResult result;
    if (choice & 1) {
        fennick32::PhoneMessage message;
        result = fennick32::SendPhoneMessage(settings, "bob, carol@far.test", message, false,
                                             connect, kNow, 7);
    } else {
        result = ludwell32::SmtpQuickSend(
            settings, "bob carol@far.test", connect,
            [](ludwell32::DataWriter& writer, const std::vector<std::string>&) {
                if (auto written = writer.Write("Subject: x\r\n\r\n.body\r\n"); !written)
                    return written;
                return writer.Finish();
            },
            kNow);
    }
    (void)result;
    return 0;
}
