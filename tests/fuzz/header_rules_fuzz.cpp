// Mail routed by its header: the recipient fields named in PARSE.DAT read
// from the fuzz input as a message, then the rules walk over the table; the
// input's first lines also serve as an address, a replacement and a pattern
// of a rewrite rule.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/mail/address/addresses.h"
#include "server/mail/delivery/unfolded_header.h"
#include "server/mail/route/header_rules.h"
#include "server/mail/store/header_readers.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/reused_mail_fixture.h"

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::InputScope scope;
    const auto [choice, message] = fuzz::TakeChoice(data, size);
    const auto lines = fuzz::SplitAt(message, '\n');
    if (lines.size() >= 3) {
        std::string output;
        (void)mail::ApplyReplaceRule(lines[0], output, lines[1], lines[2]);
    }

    auto& f = fuzz::ReusedMailFixture::Get([](mail::testing::MailFixture& f) {
        f.state.parseTo.Write([](auto& l) { l = {"TO:", "CC:", "BCC:"}; });
        f.state.parseFrom.Write([](auto& l) { l = {"FROM:", "REPLY-TO:"}; });
        f.AddHostedDomain("example.com");
        f.AddRemoteDomain("remote.test");
        f.AddAccount("alice");
        f.state.postmasterAddress.Set("postmaster@example.com");
    });
    f.state.scanReceivedLines = (choice & 1) != 0;

    const std::string path = f.folder.Path("spool/m.msg");
    int fd = f.OpenMessage("spool/m.msg", std::string(message));
    if (fd < 0) return 0;
    std::string line;
    (void)mail::ReadHeaderLineOrSetAsideForPostmaster(f.context, fd, line);
    (void)::lseek(fd, 0, SEEK_SET);
    (void)mail::ScanForFromLine(f.context, fd);
    (void)::lseek(fd, 0, SEEK_SET);
    (void)mail::CheckRecipientFile(fd);
    (void)::lseek(fd, 0, SEEK_SET);

    std::vector<mail::OutboundRecipient> table;
    std::optional<std::string> originator, messageId;
    if (mail::GetRecipientList(f.context, fd, table, originator, messageId, (choice & 2) != 0) == 0)
        (void)mail::RunRules(f.context, table, fd, originator.value_or(""), (choice & 4) != 0);
    ::close(fd);
    return 0;
}
