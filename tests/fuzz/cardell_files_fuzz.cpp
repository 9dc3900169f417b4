// Cardell's reading and patching of USERS.DAT and USERLINK.DAT when it
// removes a mailbox, and its reading of a mailbox's own USERLINK.DAT (the
// forwarding file). The first byte picks the mailbox removed; the rest is the
// file. Patches stay inside the file and never change its length, and a
// forwarding file written from what was read reads back the same.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "tests/support/sys_temp_folder.h"
#include "utilities/cardell/store_operations.h"

using namespace veltrane;

namespace {

void CheckPatches(std::string_view content, const std::vector<cardell::Patch>& patches) {
    for (const cardell::Patch& patch : patches) {
        if (patch.offset > content.size() || patch.bytes.size() > content.size() - patch.offset)
            fuzz::PropertyFailed("a patch reaches past the end of the file");
        if (patch.bytes.find_first_of("\r\n") != std::string::npos)
            fuzz::PropertyFailed("a patch writes a line end");
    }
}

bool Same(const cardell::UserlinkSettings& a, const cardell::UserlinkSettings& b) {
    return a.netNotify == b.netNotify && a.keepCopy == b.keepCopy && a.forwardOn == b.forwardOn &&
           a.forwardTo == b.forwardTo && a.forwardAttached == b.forwardAttached;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [choice, content] = fuzz::TakeChoice(data, size);
    static const cardell::MailboxRef kMailboxes[] = {
        {"alice", ""}, {"bob", "second.test"}, {"", ""}, {"a", "b"}};
    const cardell::MailboxRef& mailbox = kMailboxes[choice % 4];
    CheckPatches(content, cardell::PatchUsersDat(content, mailbox));
    CheckPatches(content, cardell::PatchUserlinkDat(content, mailbox));

    // One folder for the process; both files are written anew for each input.
    static const test::TempFolder folder;
    folder.WriteFile("USERLINK.DAT", content);
    std::filesystem::remove(folder.Path("again.dat"));
    auto settings = cardell::ReadUserlinkFile(folder.Path("USERLINK.DAT"));
    if (!settings) return 0;
    if (!cardell::WriteUserlinkFile(folder.Path("again.dat"), *settings)) return 0;
    auto again = cardell::ReadUserlinkFile(folder.Path("again.dat"));
    if (!again || !Same(*settings, *again))
        fuzz::PropertyFailed("a forwarding file written from what was read reads differently");
    return 0;
}
