// The wizards' file helpers over the platform layer's case-insensitive paths
// and private files.
#include "wizards/shell/wizard_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/file.h"
#include "platform/sys/path.h"

namespace veltrane::wizards {

fs::path BasePath(std::string_view base) {
    return fs::path(sys::ToSlashes(base));
}

std::optional<fs::path> FindEntryNoCase(const fs::path& folder, std::string_view name) {
    sys::Result<std::string> resolved = sys::ResolvePath(sys::JoinPath(folder.string(), name));
    // Resolving also yields a path for a name that is not there, as ResolveNoCase relies on, so
    // existence needs its own test.
    if (!resolved || !sys::PathExists(*resolved)) return std::nullopt;
    return fs::path(*resolved);
}

fs::path ResolveNoCase(const fs::path& base, std::string_view relative) {
    std::string joined = sys::JoinPath(base.string(), sys::ToSlashes(relative));
    sys::Result<std::string> resolved = sys::ResolvePath(joined);
    // If resolving fails, the path as joined is returned; callers get a path either way, and the
    // trouble shows when they use it.
    return fs::path(resolved ? *resolved : joined);
}

bool MakeFolder(const fs::path& folder) {
    sys::Status made = sys::CreateFolder(folder.string());
    // Creating a folder that already exists fails, so the second test turns that case into
    // success. A plain file of the same name still gives false, and so does a missing parent.
    return made.ok() || FolderExists(folder);
}

bool FolderExists(const fs::path& path) {
    return sys::IsFolder(path.string());
}

bool FileExists(const fs::path& path) {
    sys::Result<sys::FileInfo> info = sys::GetFileInfo(path.string());
    // Information that cannot be read counts as no file, and a folder is not a regular file.
    return info && info->is_regular;
}

sys::Result<std::string> ReadWholeFile(const fs::path& path) {
    return sys::ReadWholeFile(path.string());
}

sys::Status WriteFileAtomic(const fs::path& path, std::string_view bytes) {
    return sys::WriteFileAtomically(path.string(), bytes);
}

sys::Status WriteFileFresh(const fs::path& path, std::string_view bytes) {
    // O_TRUNC empties an existing file before the new bytes are written, so a failure part way
    // leaves it short. WriteFileAtomic is the one that keeps the old contents until the new ones
    // are complete.
    sys::Result<sys::UniqueFd> fd = sys::OpenFile(path.string(), O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd) return fd.error();
    sys::Status status = sys::WriteAll(fd->get(), bytes);
    if (status) status = sys::FlushFile(fd->get());
    sys::Status closed = fd->Close();
    // The first failure is the one reported. Close runs in any case, and its own error is returned
    // when writing and flushing went well, since a late write error may appear only there.
    return status ? closed : status;
}

sys::Status AppendToFile(const fs::path& path, std::string_view bytes) {
    // O_APPEND puts the bytes at the end the file has at the time of the write and keeps what is
    // already in it.
    sys::Result<sys::UniqueFd> fd = sys::OpenFile(path.string(), O_WRONLY | O_CREAT | O_APPEND);
    if (!fd) return fd.error();
    sys::Status status = sys::WriteAll(fd->get(), bytes);
    if (status) status = sys::FlushFile(fd->get());
    sys::Status closed = fd->Close();
    return status ? closed : status;
}

sys::Status CopyOneFileTo(const fs::path& from, const fs::path& to, bool executable) {
    sys::Result<std::string> bytes = sys::ReadWholeFile(from.string());
    if (!bytes) return bytes.error();
    // Written beside and renamed over: a program that is running keeps its
    // old file, and the new one is in place for its next start.
    sys::Status written = WriteFileAtomic(to, *bytes);
    // The mode is changed after the rename, so for a moment the new program is in place but cannot
    // be started. If chmod fails, the error is returned and the copy stays.
    if (written && executable && ::chmod(to.c_str(), 0700) != 0) {
        return sys::MakeError("cannot make " + to.string() + " executable", errno);
    }
    return written;
}

std::vector<std::string> ListFiles(const fs::path& folder) {
    std::vector<std::string> names;
    sys::Result<std::vector<sys::FoundFile>> found =
        sys::FindFiles(sys::JoinPath(folder.string(), "*"));
    // A folder that cannot be searched gives an empty list, the same as one without files.
    if (found) {
        for (const sys::FoundFile& file : *found) names.push_back(file.name);
    }
    return names;
}

}  // namespace veltrane::wizards

namespace veltrane::wizards {

std::string ServerSpelling(std::string_view folder) {
    static const std::pair<std::string_view, std::string_view> kNames[] = {
        {"Apps", "APPS"},         {"Audit", "audit"},     {"BadMsgs", "BadMsgs"},
        {"Config", "config"},     {"Ravelin", "ravelin"}, {"Domain", "domain"},
        {"Etrn", "ETRN"},         {"Http", "HTTP"},       {"res", "RES"},
        {"Tollivar", "Tollivar"}, {"News", "News"},       {"Outbox", "Outbox"},
        {"Resource", "Resource"}, {"Safe", "Safe"},       {"Spool", "spool"},
        {"Users", "users"},       {"VScan", "VScan"},     {"Work", "work"},
        {"Http.sam", "Http.sam"}, {"Manual", "Manual"},   {"UID", "UID"},
    };
    std::string result;
    std::string text = sys::ToSlashes(folder);
    std::size_t start = 0;
    // The <= lets a last empty component through, so "Config/" becomes "config/" and an empty text
    // stays empty.
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string::npos) slash = text.size();
        std::string part = text.substr(start, slash - start);
        // Components are compared whole: "Config" is respelled, "Config2" is not. No two names in
        // the table differ just in case, so one component matches one entry at most.
        for (const auto& [name, spelling] : kNames) {
            if (sys::EqualsNoCase(part, name)) part = spelling;
        }
        // The separator waits until something has been written, which drops a leading slash and
        // keeps the result relative to the base directory.
        if (!result.empty()) result.push_back('/');
        result.append(part);
        start = slash + 1;
    }
    return result;
}

void CreateBaseFolders(const fs::path& base, std::initializer_list<std::string_view> folders) {
    // The server's spelling is put in first and resolved afterwards, so an existing "apps" is
    // reused and "APPS" is made only when there is none. A nested folder has to come after its
    // parent in the list, as one level is made at a time.
    for (std::string_view folder : folders) MakeFolder(ResolveNoCase(base, ServerSpelling(folder)));
}

bool MakeMailboxFolder(const fs::path& base, std::string_view directory) {
    // The name is checked before it becomes part of a path, since ".." or a separator would lead
    // the new folder out of its level.
    if (directory.empty() || directory == "." || directory == ".." ||
        directory.find_first_of("/\\") != std::string_view::npos)
        return false;
    // The users folder itself is not created here; while it is missing, the result is false.
    return MakeFolder(ResolveNoCase(ResolveNoCase(base, "users"), directory));
}

fs::path TollivarTriggerFile(std::string_view base) {
    // The folder is matched in any letter case, but the file name is appended as it stands.
    // Nothing is created.
    return ResolveNoCase(BasePath(base), ServerSpelling("Tollivar")) / "~POLL.TMP";
}

}  // namespace veltrane::wizards
