// The order in which the configuration file set is read, and what a failure
// of each file means for the start-up.
#include "server/engine/config/config_files.h"

#include "common/config_swap.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "server/engine/base/log.h"

namespace veltrane::engine {

std::string ConfigContext::ConfigPath(const char* name) const {
    return state.folders[kConfigDir] + name;
}

std::string ConfigContext::HttpResPath(const char* name) const {
    return state.folders[kBaseDir] + "HTTP/RES/" + name;
}

namespace {

struct FolderRow {
    FolderIndex index;
    const char* name;  // under the base directory; null for the base itself
    bool make;
    bool trailingSeparator;
    const char* logText;
};

constexpr FolderRow kFolders[] = {
    {kBaseDir, nullptr, false, true, "Veltrane directory: "},
    {kWorkDir, "work", true, true, "Work directory: "},
    {kVScanDir, "VSCAN", true, false, "VScan directory: "},
    {kConfigDir, "config", false, true, "Configuration directory: "},
    {kSpoolDir, "spool", true, true, "Spool directory: "},
    {kAuditDir, "audit", true, true, "Audit directory: "},
    {kBadMsgsDir, "BadMsgs", true, true, "Bad message directory: "},
    {kOutboxDir, "Outbox", true, true, "Outbox directory: "},
    {kSafeDir, "Safe", true, true, "Safe directory: "},
    {kUsersDir, "users", true, true, "User directory: "},
    {kUidDir, "UID", true, true, "UIDList directory: "},
    {kDomainDir, "domain", true, true, "Domain directory: "},
};

enum class OnFailure { GoOn, Stop };

struct ReaderRow {
    int (*reader)(ConfigContext&);
    OnFailure onFailure;
    const char* successLine;  // null: none
};

constexpr ReaderRow kReaders[] = {
    {LoadParseDat, OnFailure::GoOn, "Read PARSE.DAT succeeded"},
    {LoadMainConfig, OnFailure::Stop, "Read VELTRANE.DAT succeeded"},
    {LoadConnectDat, OnFailure::Stop, "Read CONNECT.DAT succeeded"},
    {LoadScheduleDat, OnFailure::GoOn, "Read SCHEDULE.DAT succeeded"},
    {LoadDomainDat, OnFailure::Stop, "Read DOMAIN.DAT succeeded"},
    {LoadUsersDat, OnFailure::Stop, "Read USERS.DAT succeeded"},
    {LoadAliasDat, OnFailure::GoOn, "Read ALIAS.DAT succeeded"},
    {LoadReplaceDat, OnFailure::GoOn, "Read REPLACE.DAT succeeded"},
    {LoadAutoCCDat, OnFailure::GoOn, "Read AUTOCC.DAT succeeded"},
    {LoadRespondDat, OnFailure::GoOn, "Read RESPOND.DAT succeeded"},
    {LoadMailScanDat, OnFailure::GoOn, "Read MAILSCAN.DAT succeeded"},
    {LoadAccessDat, OnFailure::GoOn, "Read ACCESS.DAT succeeded"},
    {LoadEtrnDat, OnFailure::GoOn, "Read ETRN.DAT succeeded"},
    {LoadRavelinDat, OnFailure::GoOn, "Read RAVELIN.DAT succeeded"},
    {LoadHttpDat, OnFailure::GoOn, "Read HTTP.DAT succeeded"},
    {LoadTypesDat, OnFailure::GoOn, "Read TYPES.DAT succeeded"},
};

}  // namespace

namespace {

// An upgrade killed while it put its converted files in place left some
// files converted and some not, and the others cannot be read in the
// numbered layout: the swap the administrator confirmed is finished before
// any file is read.
void FinishUpgradeSwap(const std::string& configFolder) {
    std::vector<std::string> failures;
    if (!common::FinishCutShortSwap(configFolder, failures)) return;
    LogEvent(kLogNone,
             "Finished putting in place the converted configuration files of an "
             "upgrade that was cut short");
    for (const std::string& failure : failures) LogEvent(kLogNone, "Veltrane: " + failure);
}

}  // namespace

int SetWorkingFolders(EngineState& state, const std::string& baseDirectory) {
    auto normalized = sys::NormalizePath(baseDirectory);
    if (!normalized) {
        LogEvent(kLogNone, normalized.error().reason);
        return -1;
    }
    auto resolvedBase = sys::ResolvePath(*normalized);
    std::string base = resolvedBase ? *resolvedBase : *normalized;
    if (base.empty() || base.back() != '/') base += '/';
    for (const auto& row : kFolders) {
        std::string path = base;
        if (row.name) {
            auto resolved = sys::ResolvePath(base + row.name);
            path = resolved ? *resolved : base + row.name;
            // A folder that exists already, or cannot be made, is no failure
            // here: whatever needs it reports the problem when it is used.
            if (row.make) (void)sys::CreateFolder(path);
            if (row.trailingSeparator) path += '/';
        }
        state.folders[row.index] = path;
        LogEvent(kLogInformational, std::string(row.logText) + path);
    }
    return 0;
}

int ReadSystemConfiguration(EngineState& state, const std::string& baseDirectory,
                            const ConfigHooks& hooks) {
    LogEvent(kLogNone, "Reading system configuration");
    if (baseDirectory.empty()) return -1;

    bool failed = SetWorkingFolders(state, baseDirectory) != 0;
    if (!failed) FinishUpgradeSwap(state.folders[kConfigDir]);
    if (!failed) {
        ConfigContext context{state, hooks};
        bool stopped = false;
        for (const auto& row : kReaders) {
            const int read = row.reader(context);
            if (read == 0) {
                LogEvent(kLogDiagnostic, row.successLine);
                continue;
            }
            if (read == kConfigFileMissing) continue;
            failed = true;
            if (row.onFailure == OnFailure::Stop) {
                stopped = true;
                break;
            }
        }
        if (!stopped) LoadSystemMessages(context);
        if (!failed) return 0;
    }
    // Without a leading line break: the log leaves out a message that begins
    // with one.
    LogEvent(kLogNone,
             "Veltrane: Critical errors were reported during initialization, shutting down");
    return -1;
}

}  // namespace veltrane::engine
