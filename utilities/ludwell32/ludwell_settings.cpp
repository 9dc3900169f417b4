// The quick mailer's preferences.
#include "utilities/ludwell32/ludwell_settings.h"

#include "platform/sys/registry.h"

namespace veltrane::ludwell32 {

// Loads the preferences in two layers, registry first and settings file over it, and stores them
// back to the registry. LoadLudwellSettings counts how many of the three required values (server,
// name, address) each layer supplied and picks the start-up prompt from the two counts.
// ApplyLudwellSetting does the counting for the file through its return value.
LudwellSettings ReadLudwellRegistry() {
    LudwellSettings s;
    s.sender.smtpPort.clear();
    if (auto key = sys::RegistryKey::Open(sys::RegistryRoot::kUser, kLudwellRegistryKey)) {
        auto text = [&](const char* name, std::string& into) {
            if (auto v = key->ReadString(name)) into = *v;
        };
        text("SMTPHost", s.sender.smtpHost);
        text("RealName", s.sender.fullName);
        text("EMail", s.sender.address);
        text("DefaultDomain", s.sender.defaultDomain);
        text("SMTPPort", s.sender.smtpPort);
        // Only the exact text "No" turns this off; a missing value leaves the default of true.
        if (auto v = key->ReadString("Minimize")) s.minimize = *v != "No";
    }
    if (s.sender.smtpPort.empty()) s.sender.smtpPort = "25";
    return s;
}

sys::Status WriteLudwellRegistry(const LudwellSettings& s) {
    auto key = sys::RegistryKey::Create(sys::RegistryRoot::kUser, kLudwellRegistryKey);
    if (!key) return key.error();
    for (auto [name, value] :
         {std::pair<const char*, const std::string*>{"SMTPHost", &s.sender.smtpHost},
          {"RealName", &s.sender.fullName},
          {"EMail", &s.sender.address},
          {"DefaultDomain", &s.sender.defaultDomain},
          {"SMTPPort", &s.sender.smtpPort}}) {
        // Stops at the first failed write; values written before it stay in the registry.
        if (auto w = key->WriteString(name, *value); !w) return w;
    }
    return key->WriteString("Minimize", s.minimize ? "Yes" : "No");
}

bool ApplyLudwellSetting(LudwellSettings& s, const std::string& key, const std::string& value) {
    if (KeyIs(key, "SMTP Server")) {
        s.sender.smtpHost = value;
        return true;
    }
    if (KeyIs(key, "Full Name")) {
        s.sender.fullName = value;
        return true;
    }
    if (KeyIs(key, "EMail Address")) {
        s.sender.address = value;
        return true;
    }
    // The keys from here on are applied but still return false, since the prompt does not count
    // them.
    if (KeyIs(key, "Default Domain")) {
        s.sender.defaultDomain = value;
    } else if (KeyIs(key, "SMTP Port")) {
        s.sender.smtpPort = value;
    } else if (KeyIs(key, "Minimize")) {
        s.minimize = !(value[0] == 'N' || value[0] == 'n');
    }
    return false;
}

LudwellStart LoadLudwellSettings(const std::string& settingsFile, const EnvLookup& env) {
    LudwellStart start;
    start.settings = ReadLudwellRegistry();
    const SenderSettings& r = start.settings.sender;
    // Must be counted before the file is read: r refers to the same settings that the file then
    // overwrites.
    const int fromRegistry = !r.smtpHost.empty() + !r.fullName.empty() + !r.address.empty();
    int fromFile = 0;
    SettingsFile::Read(settingsFile, EnvRefStyle::QuickSend, env,
                       [&](const std::string& k, const std::string& v) {
                           if (ApplyLudwellSetting(start.settings, k, v)) ++fromFile;
                       });
    // Three values from the registry and none from the file give no prompt; two and none give
    // Incomplete.
    if (fromRegistry == 0 && fromFile == 0) {
        start.prompt = StartPrompt::FirstRun;
    } else if (fromRegistry < 3 && fromFile < 3) {
        start.prompt = StartPrompt::Incomplete;
    }
    return start;
}

}  // namespace veltrane::ludwell32
