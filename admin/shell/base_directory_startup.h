// Where the console's base directory comes from and what start-up does to
// it, without windows: the command-line argument, the ConfigDir value of the
// machine store, the trailing separator, the presence tests, the creation of
// the folder structure and the restart of the program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/result.h"

namespace veltrane::admin {

inline constexpr const char* kConfigKey = "Software\\Trenmoor\\Veltrane\\Config";
inline constexpr const char* kConfigDirValue = "ConfigDir";

// The first argument, with one leading and then one trailing double quote
// dropped; empty when there is none.
std::string BaseDirArgument(int argc, char** argv);

// ConfigDir as the store holds it. key_opened is false when the key is
// missing; value is empty when the value cannot be read (missing, or 1024
// bytes and more: the console's buffer holds less).
struct StoredConfigDir {
    bool key_opened = false;
    std::optional<std::string> value;
};
StoredConfigDir ReadConfigDir();
// Creates the key when needed; false when it cannot be written.
bool StoreConfigDir(const std::string& path);

// A blank base directory (empty, or blanks only) is refused wherever it is
// entered: stored, it would leave every program of the suite without one.
bool IsBlankBaseDirectory(const std::string& path);
inline constexpr const char* kBlankBaseDirectoryText =
    "The base directory cannot be blank.  Please try again.";
inline constexpr const char* kBlankBaseDirectoryCaption = "Invalid Directory";

// "\" becomes "/" and the path ends with "/" (an empty path stays empty).
std::string WithTrailingSeparator(std::string path);

// True when the folder exists, found without regard to case. A drive,
// volume or "\\server" path never exists here.
bool FolderPresent(const std::string& path);
// The base directory's `config` folder, in the spelling found on disk.
std::string ConfigFolderOf(const std::string& base);

enum class CreateOutcome { kCreated, kPathFailed, kStructureFailed };
// Every folder of the base path, then the fourteen folders of the structure
// in the server's spelling (existing ones are reused whatever their case),
// all 0700.
CreateOutcome CreateBaseStructure(const std::string& base);
// The fourteen folders, in the order they are made.
const std::vector<std::string>& StructureFolders();

// Whether two base directories name the same folder: compared as resolved
// on disk, else as typed, without regard to a trailing separator.
bool SameFolderResolved(const std::string& a, const std::string& b);

// Starts a program: the path and its arguments; the process id, or an error
// whose code is a shell error number.
using ProgramStarter =
    std::function<sys::Result<int>(const std::string&, const std::vector<std::string>&)>;
// The real starter: sys::StartProgram.
ProgramStarter DefaultProgramStarter();
// The running program's own executable.
inline constexpr const char* kSelfExecutable = "/proc/self/exe";

}  // namespace veltrane::admin
