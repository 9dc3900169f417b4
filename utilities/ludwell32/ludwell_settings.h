// The quick mailer's preferences: registry values with their defaults, the
// settings file on top, and which start-up prompt they call for.
#pragma once

#include <string>

#include "platform/sys/result.h"
#include "utilities/ludwell32/settings_file.h"
#include "utilities/ludwell32/smtp_quick_send.h"

namespace veltrane::ludwell32 {

inline constexpr const char* kLudwellRegistryKey =
    "Software\\Trenmoor\\Veltrane\\Ludwell32\\Ludwell";

struct LudwellSettings {
    SenderSettings sender;
    bool minimize = true;
};

enum class StartPrompt { None, FirstRun, Incomplete };

inline constexpr std::string_view kIncompleteText =
    "Not all of your options have been configured, mail sending will be disabled until these have "
    "been set.";
inline constexpr std::string_view kIncompleteTitle = "Incomplete Configuration";

// Registry values (a missing one keeps its default; an empty port becomes "25").
LudwellSettings ReadLudwellRegistry();
sys::Status WriteLudwellRegistry(const LudwellSettings& s);
// One settings-file line; true when its key is one the prompt counts.
bool ApplyLudwellSetting(LudwellSettings& s, const std::string& key, const std::string& value);

// Registry, then the settings file, then the prompt it calls for.
struct LudwellStart {
    LudwellSettings settings;
    StartPrompt prompt = StartPrompt::None;
};
LudwellStart LoadLudwellSettings(const std::string& settingsFile, const EnvLookup& env);

}  // namespace veltrane::ludwell32
