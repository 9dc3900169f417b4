// The telephone pad's registry values.
#include "utilities/fennick32/fennick_settings.h"

#include "platform/sys/registry.h"

namespace veltrane::fennick32 {
namespace {

// Keeps the telephone pad's preferences in the user's part of the registry and picks the start-up
// prompt they call for. Reading starts from a default FennickSettings and overwrites just what the
// key holds; writing stores the same value names, with switches as Yes or No. The reload switch is
// read with the rest but written on its own. FennickStartPrompt judges settings that were read
// earlier and does not touch the registry itself.
constexpr const char* kDetailValues[kDetailCount] = {
    "Default_Called",       "Default_PleaseCall",   "Default_WillPhone",
    "Default_ReturnedCall", "Default_CameToSeeYou", "Default_WishesToSeeYou"};

const char* YesNo(bool on) {
    return on ? "Yes" : "No";
}

}  // namespace

FennickSettings ReadFennickRegistry() {
    FennickSettings s;
    auto key = sys::RegistryKey::Open(sys::RegistryRoot::kUser, kFennickRegistryKey);
    if (!key) return s;
    auto text = [&](const char* name, std::string& into) {
        if (auto v = key->ReadString(name)) into = *v;
    };
    // Switches are on when the value begins with an upper-case "Y".
    auto flag = [&](const char* name, bool& into) {
        // A missing value leaves the default alone, while an empty one turns the switch off. The
        // empty test must come before the first character is read.
        if (auto v = key->ReadString(name)) into = !v->empty() && (*v)[0] == 'Y';
    };
    text("SMTPHost", s.sender.smtpHost);
    text("RealName", s.sender.fullName);
    text("EMail", s.sender.address);
    text("DefaultDomain", s.sender.defaultDomain);
    text("SMTPPort", s.sender.smtpPort);
    if (s.sender.smtpPort.empty()) s.sender.smtpPort = "25";
    // kDetailValues is indexed by Detail, so its names must stay in the order of that enum.
    for (int d = 0; d < kDetailCount; ++d) flag(kDetailValues[d], s.detailDefaults[d]);
    flag("Default_MinimizeOnSend", s.minimizeOnSend);
    flag("SendAsHTML", s.sendAsHtml);
    flag("ReloadPad", s.reloadPad);
    if (auto v = key->ReadString("Default_Priority")) {
        // The match is exact: "urgent" in lower case reads as Normal.
        s.defaultPriority = *v == "Urgent" ? Priority::Urgent
                            : *v == "Low"  ? Priority::Low
                                           : Priority::Normal;
    }
    return s;
}

sys::Status WriteFennickRegistry(const FennickSettings& s) {
    auto key = sys::RegistryKey::Create(sys::RegistryRoot::kUser, kFennickRegistryKey);
    if (!key) return key.error();
    sys::Status status;
    auto write = [&](const char* name, std::string_view value) {
        // A failed write does not stop the later ones. The first error is the one returned, and
        // values already written stay.
        if (auto w = key->WriteString(name, value); !w && status.ok()) status = w;
    };
    write("SMTPHost", s.sender.smtpHost);
    write("RealName", s.sender.fullName);
    write("EMail", s.sender.address);
    write("DefaultDomain", s.sender.defaultDomain);
    write("SMTPPort", s.sender.smtpPort);
    for (int d = 0; d < kDetailCount; ++d) write(kDetailValues[d], YesNo(s.detailDefaults[d]));
    write("Default_MinimizeOnSend", YesNo(s.minimizeOnSend));
    write("SendAsHTML", YesNo(s.sendAsHtml));
    write("Default_Priority", s.defaultPriority == Priority::Urgent ? "Urgent"
                              : s.defaultPriority == Priority::Low  ? "Low"
                                                                    : "Normal");
    return status;
}

sys::Status WriteReloadPad(bool reload) {
    auto key = sys::RegistryKey::Create(sys::RegistryRoot::kUser, kFennickRegistryKey);
    if (!key) return key.error();
    return key->WriteString("ReloadPad", YesNo(reload));
}

ludwell32::StartPrompt FennickStartPrompt(const FennickSettings& r, bool settingsFileNamed) {
    const bool noName = r.sender.fullName.empty();
    const bool noAddress = r.sender.address.empty();
    const bool noHost = r.sender.smtpHost.empty();
    // With a settings file named, three empty fields fall through to Incomplete instead, as does a
    // name without a host.
    if (noName && noAddress && noHost && !settingsFileNamed)
        return ludwell32::StartPrompt::FirstRun;
    if (noName || noAddress || noHost) return ludwell32::StartPrompt::Incomplete;
    return ludwell32::StartPrompt::None;
}

}  // namespace veltrane::fennick32
