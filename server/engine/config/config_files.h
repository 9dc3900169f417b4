// Reading the configuration file set into the engine state at start-up: the
// working folders under the base directory, then every file in a fixed order.
// A failure is logged with its reason; the caller ends the start-up.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "server/engine/config/engine_state.h"

namespace veltrane::engine {

// What the reading calls outside its own files.
struct ConfigHooks {
    // After the main file, when EnableAudit is on: open the day's audit file
    // and raise the start-up audit event.
    std::function<void()> startAudit;
    // The file is read again while the server runs, into a state of its own
    // whose values the running server then takes: the log stays as it is and
    // the start-up warnings are not repeated.
    bool rereading = false;
};

// 0 when the whole set was read; -1 otherwise (the reasons are in the log).
int ReadSystemConfiguration(EngineState& state, const std::string& baseDirectory,
                            const ConfigHooks& hooks = {});

// The readers, one per file, in the order ReadSystemConfiguration runs them.
// Each returns 0 or -1. They need the folders set (SetWorkingFolders).
struct ConfigContext {
    EngineState& state;
    const ConfigHooks& hooks;
    // The path of a file in the config folder, or in HTTP/RES.
    std::string ConfigPath(const char* name) const;
    std::string HttpResPath(const char* name) const;
};

// Sets and creates the twelve working folders; 0, or -1 when the base
// directory cannot be used.
int SetWorkingFolders(EngineState& state, const std::string& baseDirectory);

// Each reader: 0 read, -1 failed, or kConfigFileMissing when its file is
// missing and that is no failure (no "Read ... succeeded" line follows then).
inline constexpr int kConfigFileMissing = 1;

int LoadParseDat(ConfigContext& context);
int LoadMainConfig(ConfigContext& context);
int LoadConnectDat(ConfigContext& context);
int LoadScheduleDat(ConfigContext& context);
int LoadDomainDat(ConfigContext& context);
int LoadUsersDat(ConfigContext& context);
int LoadAliasDat(ConfigContext& context);
int LoadReplaceDat(ConfigContext& context);
int LoadAutoCCDat(ConfigContext& context);
int LoadRespondDat(ConfigContext& context);
int LoadMailScanDat(ConfigContext& context);
int LoadAccessDat(ConfigContext& context);
int LoadEtrnDat(ConfigContext& context);
int LoadRavelinDat(ConfigContext& context);
int LoadHttpDat(ConfigContext& context);
int LoadTypesDat(ConfigContext& context);
int LoadSystemMessages(ConfigContext& context);

// A ProcessAt value ("Mo 08:30"): none when it fails any test.
using common::ParseProcessAt;

}  // namespace veltrane::engine
