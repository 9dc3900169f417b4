// Base directory rules of the console's start-up.
#include "admin/shell/base_directory_startup.h"

#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/sys/registry.h"
#include "platform/sys/spawn.h"

namespace veltrane::admin {

namespace {

// Reads and writes the stored base directory and tests, compares and creates the folders behind
// it. Paths are turned to forward slashes and resolved against the disk before use, and the
// presence test and the creation share NeverCreated, so a path refused by one is refused by the
// other. Outcomes go back as values and the caller does the telling.
constexpr std::size_t kValueBuffer = 1024;

// The test runs on the slashed form, so "\\server\share" becomes "//server/share" and is caught by
// its first two characters.
bool NeverCreated(const std::string& path) {
    std::string slashes = sys::ToSlashes(path);
    return path.empty() || sys::NamesForeignVolume(path) || slashes.rfind("//", 0) == 0;
}

// A path that cannot be resolved is used as typed, with forward slashes.
std::string Resolved(const std::string& path) {
    auto resolved = sys::ResolvePath(path);
    return resolved ? *resolved : sys::ToSlashes(path);
}

// The size test keeps the root "/" from becoming an empty path.
std::string WithoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string BaseDirArgument(int argc, char** argv) {
    if (argc < 2 || !argv[1]) return {};
    std::string text = argv[1];
    // Each end is tested anew, so a lone quote is removed once and the second test meets an empty
    // string.
    if (!text.empty() && text.front() == '"') text.erase(0, 1);
    if (!text.empty() && text.back() == '"') text.pop_back();
    return text;
}

StoredConfigDir ReadConfigDir() {
    StoredConfigDir stored;
    auto key = sys::RegistryKey::Open(sys::RegistryRoot::kMachine, kConfigKey);
    if (!key) return stored;
    stored.key_opened = true;
    auto value = key->ReadString(kConfigDirValue);
    // A value of 1023 bytes is accepted and one of 1024 is not. key_opened stays true then, so the
    // caller can tell this from a missing key.
    if (value && value->size() < kValueBuffer) stored.value = *value;
    return stored;
}

bool StoreConfigDir(const std::string& path) {
    auto key = sys::RegistryKey::Create(sys::RegistryRoot::kMachine, kConfigKey);
    return key && key->WriteString(kConfigDirValue, path).ok();
}

bool IsBlankBaseDirectory(const std::string& path) {
    return path.find_first_not_of(" \t") == std::string::npos;
}

std::string WithTrailingSeparator(std::string path) {
    path = sys::ToSlashes(path);
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

bool FolderPresent(const std::string& path) {
    if (NeverCreated(path)) return false;
    return sys::IsFolder(Resolved(path));
}

std::string ConfigFolderOf(const std::string& base) {
    return Resolved(WithTrailingSeparator(base) + "config");
}

const std::vector<std::string>& StructureFolders() {
    // The server's spelling of each folder.
    static const std::vector<std::string> folders = {
        "audit", "BadMsgs", "config", "domain", "ETRN", "HTTP",  "News",
        "Outbox", "Resource", "Safe",  "spool",  "users", "VScan", "work"};
    return folders;
}

CreateOutcome CreateBaseStructure(const std::string& base) {
    if (NeverCreated(base)) return CreateOutcome::kPathFailed;
    // The added separator makes the loop reach the last folder too: "/srv/veltrane/" yields "/srv"
    // and then "/srv/veltrane".
    std::string path = WithTrailingSeparator(base);
    // Each folder of the path in turn, from the first below the root.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = Resolved(path.substr(0, slash));
        // The result of the creation is dropped because the test after it decides, so a folder
        // that someone else made in the meantime counts as well.
        if (!sys::IsFolder(folder)) (void)sys::CreateFolder(folder);
        if (!sys::IsFolder(folder)) return CreateOutcome::kPathFailed;
    }
    bool all = true;
    // One failure does not stop the loop; the remaining folders are still tried.
    for (const std::string& name : StructureFolders()) {
        std::string folder = Resolved(path + name);
        if (!sys::IsFolder(folder)) (void)sys::CreateFolder(folder);
        all = sys::IsFolder(folder) && all;
    }
    return all ? CreateOutcome::kCreated : CreateOutcome::kStructureFailed;
}

bool SameFolderResolved(const std::string& a, const std::string& b) {
    return WithoutTrailingSeparator(Resolved(a)) == WithoutTrailingSeparator(Resolved(b));
}

ProgramStarter DefaultProgramStarter() {
    return [](const std::string& path, const std::vector<std::string>& arguments) {
        return sys::StartProgram(path, arguments);
    };
}

}  // namespace veltrane::admin
