// Pelloran's reading of a POP3 server's replies: the fuzz input (after a byte
// that picks the piece size and the stealth count) is everything the server
// says during one check.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/password_codec.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/scripted_stream.h"
#include "utilities/pelloran/mail_check.h"

using namespace veltrane;

namespace {

struct NoHost : tollivar::TrayIconHost {
    void ShowIcon(const tollivar::IconId&) override {}
    bool StartTimer(int, int) override { return true; }
    bool StopTimer(int) override { return true; }
    void SetTip(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [choice, replies] = fuzz::TakeChoice(data, size);
    NoHost host;
    tollivar::PelloranTrayAnimation tray(host);
    pelloran::MailChecker checker(tray, fuzz::ScriptedConnector(replies, 1 + (choice >> 1) * 3));
    checker.SplitServerPort("pop.test:110", "jane", common::EncodePasswordText("pw"),
                            (choice & 1) != 0);
    checker.SetNotification(false, "", false, "", "");
    // A refused password is asked for again once, then the check gives up.
    int asked = 0;
    checker.CheckMail(true, [&asked](const std::string&) -> std::optional<std::string> {
        if (asked++) return std::nullopt;
        return std::string("again");
    });
    return 0;
}
