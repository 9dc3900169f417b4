// The telephone pad's preferences in the registry, and which start-up prompt
// they call for.
#pragma once

#include <string>

#include "platform/sys/result.h"
#include "utilities/fennick32/phone_message.h"
#include "utilities/ludwell32/ludwell_settings.h"

namespace veltrane::fennick32 {

inline constexpr const char* kFennickRegistryKey =
    "Software\\Trenmoor\\Veltrane\\Fennick32\\Fennick";

FennickSettings ReadFennickRegistry();
// Every value but ReloadPad, which WriteReloadPad writes on its own.
sys::Status WriteFennickRegistry(const FennickSettings& s);
sys::Status WriteReloadPad(bool reload);

// Made after the registry is read, before the settings file.
ludwell32::StartPrompt FennickStartPrompt(const FennickSettings& fromRegistry,
                                          bool settingsFileNamed);

}  // namespace veltrane::fennick32
