// The companions' settings file: the fuzz input is the file, read in both
// reference styles with a few variables set, every line handed to the mail
// checker's, the quick mailer's and the telephone pad's settings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "tests/support/sys_temp_folder.h"
#include "utilities/fennick32/phone_message.h"
#include "utilities/ludwell32/ludwell_settings.h"
#include "utilities/ludwell32/settings_file.h"
#include "utilities/pelloran/mail_check.h"

using namespace veltrane;

namespace {

// Stands in for the process environment, so a result depends on the input alone; any name but
// these three comes back as unset.
std::optional<std::string> Variable(std::string_view name) {
    if (name == "USERNAME") return "jane";
    // Three references to this in one line add 2100 characters, which puts pressure on the length
    // check in the callback below.
    if (name == "LONG") return std::string(700, 'x');
    // The value spells a percent reference to its own name, so expansion that scanned its own
    // output again would never end.
    if (name == "SELF") return "%SELF%";
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content = fuzz::AsText(data, size);
    const test::TempFolder folder;
    folder.WriteFile("settings.ini", content);
    const std::string path = folder.Path("settings.ini");

    // Declared outside the loop, so the second style's pass applies its lines over what the first
    // pass left.
    pelloran::PelloranSettings checker;
    ludwell32::LudwellSettings mailer;
    fennick32::FennickSettings pad;
    for (auto style : {ludwell32::EnvRefStyle::MailCheck, ludwell32::EnvRefStyle::QuickSend}) {
        ludwell32::SettingsFile::Read(
            path, style, Variable, [&](const std::string& key, const std::string& value) {
                // Checked before the appliers see the pair; a key or value of exactly the limit
                // still passes.
                if (key.size() > ludwell32::kSettingsValueLimit ||
                    value.size() > ludwell32::kSettingsValueLimit)
                    fuzz::PropertyFailed("a key or value past the limit was handed on");
                pelloran::ApplyPelloranSetting(checker, key, value);
                (void)ludwell32::ApplyLudwellSetting(mailer, key, value);
                fennick32::ApplyFennickSetting(pad, key, value);
            });
        (void)ludwell32::ExpandEnvironmentRefs(content, style, Variable);
    }
    (void)ludwell32::SettingsPathFromCommandLine(content);
    return 0;
}
