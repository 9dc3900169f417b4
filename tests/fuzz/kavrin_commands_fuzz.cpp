// The server's side of the remote console: the command lines a console
// sends, and the hello block and status record built from texts the server
// holds, read back as the console reads them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/engine/net/remote_console.h"
#include "tests/fuzz/fuzz_input.h"
#include "utilities/kavrin/console_protocol.h"

using namespace veltrane;

// Reads one input as console command lines, then builds a hello block and a status record from the
// same text and parses both back with the console's own code. The leading byte is the privilege
// mask of the hello block and a count in the status record. A broken property aborts the process;
// the remaining calls only have to return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [choice, text] = fuzz::TakeChoice(data, size);
    for (std::string_view line : fuzz::SplitAt(text, '\n')) {
        const int bit = engine::KavrinCommandBit(line);
        if (bit < -1 || bit > engine::kKavrinQuit) fuzz::PropertyFailed("command bit out of range");
        (void)engine::KavrinCommandBit(std::string(line) + "\n");
    }

    const auto hello = engine::BuildKavrinHelloBlock(text, choice);
    const auto read = kavrin::ParseHelloBlock(reinterpret_cast<const unsigned char*>(hello.data()));
    // Both directions are checked: a choice of 5 must come back granting bits 0 and 2 and refusing
    // the other six.
    for (int bit = 0; bit < 8; ++bit)
        if (read.Grants(bit) != (((choice >> bit) & 1) != 0))
            fuzz::PropertyFailed("a privilege does not survive the hello block");
    (void)engine::KavrinPrivilegeText(choice);

    engine::KavrinStatus status;
    status.popClients = static_cast<std::int32_t>(text.size());
    status.smtpClients = -static_cast<std::int32_t>(choice);
    const auto parts = fuzz::SplitAt(text, ',');
    // SplitAt returns at least one part even for an empty text, so only the second and third need
    // a size check.
    status.text1 = std::string(parts[0]);
    if (parts.size() > 1) status.text2 = std::string(parts[1]);
    if (parts.size() > 2) status.text3 = std::string(parts[2]);
    const auto record = engine::BuildKavrinStatusRecord(status);
    if (record[0] != '~') fuzz::PropertyFailed("a status record starts with ~");
    const auto back =
        kavrin::ParseStatusRecord(reinterpret_cast<const unsigned char*>(record.data()));
    (void)kavrin::FormatStatusRecord(back);
    return 0;
}
