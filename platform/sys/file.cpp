// Files and folders: private creation, atomic rewrite, no-replace rename,
// wildcard searches and deletes, flushing for durability.
#include "platform/sys/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/sys/path.h"

namespace veltrane::sys {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

Error ErrnoError(std::string what, std::string_view path, int code = errno) {
    return MakeError(what + " " + std::string(path) + ": " + std::strerror(code), code);
}

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Creates path, which must not exist, with exactly kFileMode.
Result<UniqueFd> CreateNew(const std::string& path, int flags) {
    UniqueFd fd(OpenRetrying(path, flags | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode));
    if (!fd.valid()) return ErrnoError("cannot create", path);
    // The umask may have taken bits away; the mode is meant to be exact.
    if (::fchmod(fd.get(), kFileMode) != 0) return ErrnoError("cannot set the mode of", path);
    return fd;
}

std::int64_t Seconds(const struct statx_timestamp& t) {
    return t.tv_sec;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Status UniqueFd::Close() {
    if (fd_ < 0) return {};
    int fd = release();
    if (::close(fd) != 0 && errno != EINTR)
        return MakeError(std::string("close failed: ") + std::strerror(errno), errno);
    return {};
}

Result<UniqueFd> OpenFile(std::string_view path, int flags) {
    Result<std::string> resolved = ResolvePath(path);
    if (!resolved) return resolved.error();
    const std::string& p = *resolved;
    if (!(flags & O_CREAT)) {
        UniqueFd fd(OpenRetrying(p, flags | O_CLOEXEC));
        if (!fd.valid()) return ErrnoError("cannot open", p);
        return fd;
    }
    if (flags & O_EXCL) return CreateNew(p, flags & ~(O_CREAT | O_EXCL));
    // Open what exists as it is; create what does not with the private mode.
    // The loop covers a file made or removed by someone else in between.
    for (int attempt = 0; attempt < 8; ++attempt) {
        UniqueFd fd(OpenRetrying(p, (flags & ~O_CREAT) | O_CLOEXEC));
        if (fd.valid()) return fd;
        if (errno != ENOENT) return ErrnoError("cannot open", p);
        Result<UniqueFd> created = CreateNew(p, flags & ~O_CREAT);
        if (created || created.error().code != EEXIST) return created;
    }
    return ErrnoError("cannot open", p, EAGAIN);
}

Result<UniqueFd> OpenRegularFile(std::string_view path) {
    Result<std::string> resolved = ResolvePath(path);
    if (!resolved) return resolved.error();
    const std::string& p = *resolved;
    // Opened without waiting on a FIFO or device, and kept only for a
    // regular file, checked on the descriptor itself so nothing swapped in
    // after a look at the name is taken.
    UniqueFd fd(OpenRetrying(p, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        // Links that lead back to themselves (or nest past the system's
        // limit) reach no file at all.
        if (errno == ELOOP)
            return MakeError("not a regular file but a symbolic link that loops: " + p, EINVAL);
        // A socket opens as nothing.
        if (errno == ENXIO) return MakeError("not a regular file: " + p, EINVAL);
        return ErrnoError("cannot open", p);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return ErrnoError("cannot examine", p);
    if (S_ISDIR(st.st_mode)) return MakeError("not a regular file but a folder: " + p, EINVAL);
    if (!S_ISREG(st.st_mode)) return MakeError("not a regular file: " + p, EINVAL);
    // Reads of a regular file never block; the flag is cleared all the same
    // so the descriptor behaves as any other.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return ErrnoError("cannot set up", p);
    return fd;
}

Result<UniqueFd> CreateFileExclusive(std::string_view path, int flags) {
    Result<std::string> resolved = ResolvePath(path);
    if (!resolved) return resolved.error();
    return CreateNew(*resolved, flags & ~(O_CREAT | O_EXCL));
}

Result<std::string> ReadWholeFile(std::string_view path) {
    Result<UniqueFd> fd = OpenRegularFile(path);
    if (!fd) return fd.error();
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrnoError("cannot read", path);
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    return content;
}

Status WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return MakeError(std::string("write failed: ") + std::strerror(errno), errno);
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

namespace {

constexpr std::string_view kAtomicWriteMark = ".~";
constexpr std::string_view kAtomicWriteLetters = "XXXXXX";

}  // namespace

std::string AtomicWriteTemplate(std::string_view path) {
    std::string temp(path);
    temp += kAtomicWriteMark;
    temp += kAtomicWriteLetters;
    return temp;
}

bool IsAtomicWriteTemporary(std::string_view name) {
    const std::size_t tail = kAtomicWriteMark.size() + kAtomicWriteLetters.size();
    if (name.size() <= tail || name.find('/') != std::string_view::npos) return false;
    const std::string_view ending = name.substr(name.size() - tail);
    if (!ending.starts_with(kAtomicWriteMark)) return false;
    // mkstemp's letters: A-Z, a-z, 0-9.
    return std::all_of(ending.begin() + kAtomicWriteMark.size(), ending.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

Status WriteFileAtomically(std::string_view path, std::string_view content) {
    Result<std::string> resolved = ResolvePath(path);
    if (!resolved) return resolved.error();
    const std::string& target = *resolved;
    std::string temp = AtomicWriteTemplate(target);
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return ErrnoError("cannot create a temporary file for", target);
    auto fail = [&](Error error) -> Status {
        fd.reset();
        ::unlink(temp.c_str());
        return error;
    };
    if (::fchmod(fd.get(), kFileMode) != 0) return fail(ErrnoError("cannot set the mode of", temp));
    if (Status written = WriteAll(fd.get(), content); !written) return fail(written.error());
    if (Status flushed = FlushFile(fd.get()); !flushed) return fail(flushed.error());
    if (Status closed = fd.Close(); !closed) return fail(closed.error());
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail(ErrnoError("cannot rename the new file over", target));
    return FlushFolderOf(target);
}

Status RenameWithoutReplacing(std::string_view from, std::string_view to) {
    Result<std::string> source = ResolvePath(from);
    if (!source) return source.error();
    Result<std::string> target = ResolvePath(to);
    if (!target) return target.error();
    if (*source == *target) {
        // The same entry: a change of letter case alone renames it to the
        // spelling given; the very same name is no rename, and the name is
        // taken (by the file itself).
        std::string spelled = JoinPath(FolderOf(*target), FileNameOf(ToSlashes(to)));
        if (spelled == *source)
            return ErrnoError("cannot rename " + *source + " to", spelled, EEXIST);
        target = spelled;
    }
    if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return ErrnoError("cannot rename " + *source + " to", *target);
    // File systems without the flag: a hard link fails when the target exists.
    if (::link(source->c_str(), target->c_str()) != 0)
        return ErrnoError("cannot rename " + *source + " to", *target);
    if (::unlink(source->c_str()) != 0) {
        int code = errno;
        ::unlink(target->c_str());
        return ErrnoError("cannot rename " + *source + " to", *target, code);
    }
    return {};
}

Status DeleteFile(std::string_view path) {
    Result<std::string> resolved = ResolvePath(path);
    if (!resolved) return resolved.error();
    if (::unlink(resolved->c_str()) != 0) return ErrnoError("cannot delete", *resolved);
    return {};
}

// The entries of a folder whose names match the pattern's last component and
// that are regular files (folders false) or folders (folders true).
static Result<std::vector<FoundFile>> FindEntries(std::string_view pattern, bool folders) {
    Result<std::string> normal = NormalizePath(pattern);
    if (!normal) return normal.error();
    std::string_view name_pattern = FileNameOf(*normal);
    Result<std::string> folder = ResolvePath(FolderOf(*normal));
    if (!folder) return folder.error();

    DIR* dir = ::opendir(folder->c_str());
    if (!dir) return ErrnoError("cannot read the folder", *folder);
    std::vector<FoundFile> found;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !MatchesWildcard(name_pattern, name)) continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) continue;
        if (folders ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
        found.push_back({std::string(name), folders ? 0 : static_cast<std::int64_t>(st.st_size),
                         static_cast<std::int64_t>(st.st_mtim.tv_sec)});
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const FoundFile& a, const FoundFile& b) { return LessNoCase(a.name, b.name); });
    return found;
}

Result<std::vector<FoundFile>> FindFiles(std::string_view pattern) {
    return FindEntries(pattern, false);
}

Result<std::vector<FoundFile>> FindFolders(std::string_view pattern) {
    return FindEntries(pattern, true);
}

Result<int> DeleteMatchingFiles(std::string_view pattern) {
    Result<std::vector<FoundFile>> found = FindFiles(pattern);
    if (!found) return found.error();
    std::string folder = FolderOf(ToSlashes(pattern));
    Result<std::string> resolved_folder = ResolvePath(folder);
    if (!resolved_folder) return resolved_folder.error();
    int deleted = 0;
    std::optional<Error> first_error;
    for (const FoundFile& file : *found) {
        std::string path = JoinPath(*resolved_folder, file.name);
        if (::unlink(path.c_str()) == 0)
            ++deleted;
        else if (!first_error && errno != ENOENT)
            first_error = ErrnoError("cannot delete", path);
    }
    if (first_error) return *first_error;
    return deleted;
}

Status CreateFolder(std::string_view path) {
    Result<std::string> resolved = ResolvePath(path);
    if (!resolved) return resolved.error();
    if (::mkdir(resolved->c_str(), kFolderMode) != 0)
        return ErrnoError("cannot create the folder", *resolved);
    if (::chmod(resolved->c_str(), kFolderMode) != 0)
        return ErrnoError("cannot set the mode of", *resolved);
    return {};
}

Status CreateFolderPath(std::string_view path) {
    Result<std::string> resolved = ResolvePath(path);
    if (!resolved) return resolved.error();
    const std::string& p = *resolved;
    for (size_t end = p.find('/', 1);; end = p.find('/', end + 1)) {
        std::string prefix = p.substr(0, end);
        if (!prefix.empty() && !IsFolder(prefix)) {
            Status made = CreateFolder(prefix);
            if (!made && !(made.error().code == EEXIST && IsFolder(prefix))) return made;
        }
        if (end == std::string::npos) break;
    }
    return {};
}

Result<FileInfo> GetFileInfo(std::string_view path) {
    Result<std::string> resolved = ResolvePath(path);
    if (!resolved) return resolved.error();
    struct statx sx;
    if (::statx(AT_FDCWD, resolved->c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return ErrnoError("cannot read the status of", *resolved);
    FileInfo info;
    info.size = static_cast<std::int64_t>(sx.stx_size);
    info.modified = Seconds(sx.stx_mtime);
    info.accessed = Seconds(sx.stx_atime);
    info.created = (sx.stx_mask & STATX_BTIME) ? Seconds(sx.stx_btime) : info.modified;
    info.is_folder = S_ISDIR(sx.stx_mode);
    info.is_regular = S_ISREG(sx.stx_mode);
    return info;
}

bool PathExists(std::string_view path) {
    Result<std::string> resolved = ResolvePath(path);
    struct stat st;
    return resolved && ::stat(resolved->c_str(), &st) == 0;
}

bool IsFolder(std::string_view path) {
    Result<std::string> resolved = ResolvePath(path);
    struct stat st;
    return resolved && ::stat(resolved->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status FlushFile(int fd) {
    if (::fsync(fd) != 0)
        return MakeError(std::string("fsync failed: ") + std::strerror(errno), errno);
    return {};
}

Status FlushFolder(std::string_view folder) {
    Result<std::string> resolved = ResolvePath(folder);
    if (!resolved) return resolved.error();
    UniqueFd fd(OpenRetrying(*resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return ErrnoError("cannot open the folder", *resolved);
    if (Status flushed = FlushFile(fd.get()); !flushed) return flushed;
    return fd.Close();
}

Status FlushFolderOf(std::string_view path) {
    return FlushFolder(FolderOf(ToSlashes(path)));
}

Status WriteOutData(int fd) {
    constexpr unsigned kWriteAndWait =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    int result;
    do {
        result = ::sync_file_range(fd, 0, 0, kWriteAndWait);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return MakeError(std::string("writing out failed: ") + std::strerror(errno), errno);
    return {};
}

bool JournalKeepsOrder(long type, std::string_view device,
                       const std::vector<std::string>& journals) {
    constexpr long kXfs = 0x58465342;
    constexpr long kExt = 0xEF53;  // ext2, ext3 and ext4 alike: the journal tells
    if (type == kXfs) return true;
    if (type != kExt || device.empty()) return false;
    // jbd2 names a journal inside its file system after the device and the
    // journal's inode ("vda-8"); an ext4 mounted without one has no entry. A
    // journal on a device of its own is named after that device and left out:
    // its commit flushes the journal's device, not the one the data is on.
    const std::string internal = std::string(device) + "-8";
    return std::find(journals.begin(), journals.end(), internal) != journals.end();
}

namespace {

// The fields of a line split at single spaces; an empty field (a mount with
// no source) stays one.
std::vector<std::string_view> SplitFields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t end = line.find(separator);
        fields.push_back(line.substr(0, end));
        if (end == std::string_view::npos) return fields;
        line.remove_prefix(end + 1);
    }
}

// The kernel writes a space, tab, line end or backslash in a name as a
// backslash and three octal digits.
std::string UndoOctalEscapes(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto octal = [&](std::size_t at) { return text[at] >= '0' && text[at] <= '7'; };
        if (text[i] == '\\' && i + 3 < text.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            plain.push_back(static_cast<char>(((text[i + 1] - '0') << 6) |
                                              ((text[i + 2] - '0') << 3) | (text[i + 3] - '0')));
            i += 3;
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

std::optional<unsigned> DecimalOf(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<MountLine> ParseMountLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // id, parent, major:minor, root, mount point, mount options, optional
    // fields (shared:1 ...), "-", type, source, the file system's options.
    const std::vector<std::string_view> fields = SplitFields(line, ' ');
    if (fields.size() < 10) return std::nullopt;
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (separator + 4 != fields.size()) return std::nullopt;
    const std::size_t colon = fields[2].find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto major = DecimalOf(fields[2].substr(0, colon));
    const auto minor = DecimalOf(fields[2].substr(colon + 1));
    if (!major || !minor || fields[4].empty() || fields[separator + 1].empty()) return std::nullopt;
    MountLine mount;
    mount.major = *major;
    mount.minor = *minor;
    mount.mountPoint = UndoOctalEscapes(fields[4]);
    mount.mountOptions = std::string(fields[5]);
    mount.type = UndoOctalEscapes(fields[separator + 1]);
    mount.superOptions = std::string(fields[separator + 3]);
    return mount;
}

bool MountKeepsOrder(const MountLine& mount) {
    const bool ext4 = mount.type == "ext4";
    if (!ext4 && mount.type != "xfs") return false;
    for (const std::string_view option : SplitFields(mount.superOptions, ',')) {
        // Without barriers the device may write a commit block ahead of what
        // it follows; with an asynchronous commit the one cache flush comes
        // after the commit block.
        if (option == "nobarrier" || option == "barrier=0" || option == "journal_async_commit")
            return false;
        if (!ext4) continue;
        // data=journal, a journal not loaded, or one on another device: not
        // what the rule knows.
        if (option.starts_with("data=") && option != "data=ordered" && option != "data=writeback")
            return false;
        if (option == "noload" || option == "norecovery" || option.starts_with("journal_dev=") ||
            option.starts_with("journal_path="))
            return false;
    }
    return true;
}

namespace {

std::vector<std::string> FolderEntries(const char* folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// The block device's name: the last part of its /sys/dev/block link.
std::string BlockDeviceName(dev_t device) {
    const std::string link = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                             std::to_string(minor(device));
    char target[512];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    const std::string_view path(target, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The mount line of the file system on device; nothing when none names it.
std::optional<MountLine> MountOf(dev_t device) {
    UniqueFd fd(OpenRetrying("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string table;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        table.append(buffer, static_cast<std::size_t>(n));
    }
    for (const std::string_view line : SplitFields(table, '\n')) {
        std::optional<MountLine> mount = ParseMountLine(line);
        if (mount && mount->major == major(device) && mount->minor == minor(device)) return mount;
    }
    return std::nullopt;
}

}  // namespace

bool JournalKeepsOrder(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    // Asked at every flush: a file system already seen costs one fstat.
    static std::mutex mutex;
    static std::vector<std::pair<dev_t, bool>> known;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [device, ordered] : known) {
        if (device == st.st_dev) return ordered;
    }
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return false;
    const std::optional<MountLine> mount = MountOf(st.st_dev);
    const bool ordered = JournalKeepsOrder(static_cast<long>(fs.f_type), BlockDeviceName(st.st_dev),
                                           FolderEntries("/proc/fs/jbd2")) &&
                         mount && MountKeepsOrder(*mount);
    known.emplace_back(st.st_dev, ordered);
    return ordered;
}

int OpenDataFile(std::string_view path, int flags, int more_flags) {
    Result<UniqueFd> fd = OpenFile(path, flags | more_flags);
    if (!fd) {
        errno = fd.error().code;
        return -1;
    }
    return fd->release();
}

}  // namespace veltrane::sys
