// A folder held open by its descriptor; its entries are opened, removed and
// renamed relative to it (openat, unlinkat, renameat2).
#include "platform/sys/folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/sys/path.h"

namespace veltrane::sys {

namespace {

constexpr mode_t kFileMode = 0600;

// The default argument reads errno at the call, before any string is built in the body. A caller
// that makes further system calls first saves the code and passes it, since those calls may
// overwrite errno.
Error ErrnoError(const std::string& what, std::string_view path, int code = errno) {
    return MakeError(what + " " + std::string(path) + ": " + std::strerror(code), code);
}

Error NotPlain(const std::string& folder, std::string_view name) {
    return MakeError("not a plain entry name in " + folder + ": " + std::string(name), EINVAL);
}

// Returns -1 with errno from the last try, and never with EINTR. The mode counts only when flags
// hold O_CREAT.
int OpenAtRetrying(int folder, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(folder, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Calls each(name, dirfd) for every entry of the folder but "." and "..".
// A descriptor of its own is read, so that readers in several threads never
// share one position in the folder.
template <class Each>
Status ForEachEntry(int folder, const std::string& path, Each each) {
    // Opening "." makes a new open file description with its own offset; a dup of the folder's
    // descriptor would share the offset and so not do.
    const int fd = OpenAtRetrying(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrnoError("cannot read the folder", path);
    // On success the stream owns fd and closedir closes it. On failure fd is still ours and is
    // closed here, after errno is saved.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int code = errno;
        ::close(fd);
        return ErrnoError("cannot read the folder", path, code);
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before every call because the calls made inside each may leave a value behind.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") each(name, ::dirfd(dir));
        errno = 0;
    }
    // Saved before closedir can change it. When reading fails midway, each has already run for the
    // entries before the failure.
    const int code = errno;
    ::closedir(dir);
    if (code != 0) return ErrnoError("cannot read the folder", path, code);
    return {};
}

}  // namespace

// The descriptor does the work from here on; path_ only names the folder in messages and in the
// paths of subfolders. A folder renamed after this call is still the one operated on.
Result<Folder> Folder::Open(std::string_view path) {
    Result<std::string> resolved = ResolvePath(path);
    if (!resolved) return resolved.error();
    int fd;
    do {
        fd = ::open(resolved->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ErrnoError("cannot open the folder", *resolved);
    return Folder(UniqueFd(fd), std::move(*resolved));
}

bool Folder::IsPlainName(std::string_view name) {
    // Entry names go straight to the *at calls, so a separator or ".." would lead out of the
    // folder. The explicit length 3 keeps the zero byte in the set: a name holding one would
    // otherwise pass and be cut short at c_str().
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<std::vector<FoundFile>> Folder::List(std::string_view pattern) const {
    std::vector<FoundFile> found;
    Status read = ForEachEntry(fd_.get(), path_, [&](std::string_view name, int dir) {
        if (!MatchesWildcard(pattern, name)) return;
        struct stat st;
        const std::string entry(name);
        // An entry that disappears between readdir and this call is left out rather than failing
        // the list. Links are not followed, so a symbolic link is listed even when it points to a
        // folder, with size 0 like every entry that is not a regular file.
        if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            return;
        const bool regular = S_ISREG(st.st_mode);
        found.push_back({entry, regular ? static_cast<std::int64_t>(st.st_size) : 0,
                         static_cast<std::int64_t>(st.st_mtim.tv_sec)});
    });
    if (!read) return read.error();
    // Case variants of one name come in byte order, the order Spelling prefers.
    std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) {
        // Names that differ beyond letter case are ordered by LessNoCase. Only when neither is
        // less do the bytes decide, so "A.msg" comes before "a.msg" and the order does not depend
        // on how the folder was read.
        if (LessNoCase(a.name, b.name) || LessNoCase(b.name, a.name))
            return LessNoCase(a.name, b.name);
        return a.name < b.name;
    });
    return found;
}

// Turns a name in any letter case into the one on disk. The exact spelling wins; otherwise the
// smallest in byte order does: asked for "mail" with "Mail" and "MAIL" present, it gives "MAIL",
// as 'A' sorts before 'a'.
std::optional<std::string> Folder::Spelling(std::string_view name) const {
    if (!IsPlainName(name)) return std::nullopt;
    const std::string exact(name);
    struct stat st;
    if (::fstatat(fd_.get(), exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return exact;
    std::optional<std::string> best;
    (void)ForEachEntry(fd_.get(), path_, [&](std::string_view entry, int) {
        if (EqualsNoCase(entry, name) && (!best || entry < *best)) best = std::string(entry);
    });
    return best;
}

Result<FileInfo> Folder::Info(std::string_view name) const {
    if (!IsPlainName(name)) return NotPlain(path_, name);
    const std::optional<std::string> entry = Spelling(name);
    // ENOENT is passed by hand because Spelling reports a missing name by an empty result, not
    // through errno.
    if (!entry) return ErrnoError("cannot read the status of", JoinPath(path_, name), ENOENT);
    struct statx sx;
    if (::statx(fd_.get(), entry->c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                &sx) != 0)
        return ErrnoError("cannot read the status of", JoinPath(path_, *entry));
    FileInfo info;
    info.size = static_cast<std::int64_t>(sx.stx_size);
    info.modified = sx.stx_mtime.tv_sec;
    info.accessed = sx.stx_atime.tv_sec;
    // The mask says which fields the file system really filled in; without the bit, stx_btime
    // holds no usable time.
    info.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : info.modified;
    info.is_folder = S_ISDIR(sx.stx_mode);
    info.is_regular = S_ISREG(sx.stx_mode);
    return info;
}

Result<UniqueFd> Folder::OpenFile(std::string_view name, int flags) const {
    if (!IsPlainName(name)) return NotPlain(path_, name);
    const std::optional<std::string> existing = Spelling(name);
    // O_EXCL in the kernel compares exact bytes, so a variant in another letter case would slip
    // past it. This check refuses "inbox.dat" when "Inbox.dat" is there.
    if ((flags & O_CREAT) && (flags & O_EXCL) && existing)
        return ErrnoError("cannot create", JoinPath(path_, *existing), EEXIST);
    return OpenEntry(existing ? *existing : std::string(name), flags);
}

// Takes the name exactly as spelled; OpenFile settles letter case first. The type and link checks
// use fstat on the opened descriptor, so they hold for the very file returned even if the name is
// replaced meanwhile.
Result<UniqueFd> Folder::OpenEntry(std::string_view name, int flags) const {
    if (!IsPlainName(name)) return NotPlain(path_, name);
    const std::string entry(name);
    const std::string shown = JoinPath(path_, entry);
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, O_NONBLOCK keeps the open of a FIFO from
    // waiting for its other end, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int safe = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Never truncated by the open itself: what the name reaches is looked at
    // first.
    const bool truncate = (flags & O_TRUNC) != 0;
    const int opening = flags & ~(O_CREAT | O_EXCL | O_TRUNC);
    UniqueFd fd;
    if (flags & O_CREAT) {
        // Creation is first tried exclusively, whatever the caller asked, so that success proves
        // the file is new. Only then is the mode set; an existing file, reached by the second
        // open, keeps its own.
        fd.reset(OpenAtRetrying(fd_.get(), entry.c_str(), opening | O_CREAT | O_EXCL | safe,
                                kFileMode));
        // The umask may have taken bits away; the mode is meant to be exact.
        if (fd.valid() && ::fchmod(fd.get(), kFileMode) != 0)
            return ErrnoError("cannot set the mode of", shown);
        if (!fd.valid() && errno == EEXIST && !(flags & O_EXCL))
            fd.reset(OpenAtRetrying(fd_.get(), entry.c_str(), opening | safe));
    } else {
        fd.reset(OpenAtRetrying(fd_.get(), entry.c_str(), opening | safe));
    }
    if (!fd.valid()) {
        if (errno == ELOOP) return ErrnoError("not following the symbolic link", shown, ELOOP);
        // A socket (or a device without its hardware) opens as nothing.
        if (errno == ENXIO) return MakeError("not a regular file: " + shown, EINVAL);
        return ErrnoError("cannot open", shown);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return ErrnoError("cannot examine", shown);
    if (S_ISDIR(st.st_mode)) return MakeError("a folder: " + shown, EISDIR);
    if (!S_ISREG(st.st_mode)) return MakeError("not a regular file: " + shown, EINVAL);
    // A second hard link would let a write through this name change a file known elsewhere by
    // another. The count is 0 when the name was removed after the open, and that is refused too.
    if (st.st_nlink != 1) return MakeError("a file with more than one link: " + shown, EMLINK);
    if (truncate && st.st_size != 0 && ::ftruncate(fd.get(), 0) != 0)
        return ErrnoError("cannot empty", shown);
    // Non-blocking mode was needed only for the open. Clearing that one bit leaves other status
    // flags, such as O_APPEND, as the caller asked.
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return ErrnoError("cannot set up", shown);
    return fd;
}

Result<std::string> Folder::Read(std::string_view name) const {
    Result<UniqueFd> fd = OpenFile(name, O_RDONLY);
    if (!fd) return fd.error();
    std::string content;
    char buffer[65536];
    for (;;) {
        // A read may return fewer bytes than asked, so only 0 means the end. On an error the part
        // read so far is dropped.
        const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrnoError("cannot read", JoinPath(path_, name));
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

Status Folder::WriteAtomically(std::string_view name, std::string_view content) const {
    return WriteAtomically(name, [content](int fd) { return WriteAll(fd, content); });
}

Status Folder::WriteAtomically(std::string_view name,
                               const std::function<Status(int fd)>& write) const {
    return WriteAtomicallyAs(name, write, Durability::kFlushed);
}

Status Folder::WriteAtomically(std::string_view name, std::string_view content,
                               Durability durability) const {
    return WriteAtomicallyAs(name, [content](int fd) { return WriteAll(fd, content); },
                             durability);
}

// Returns the open file and puts its name in temporary; from then on the caller must rename or
// remove that name.
Result<UniqueFd> Folder::MakeTemporaryFor(std::string_view target, std::string& temporary) const {
    if (!IsPlainName(target)) return NotPlain(path_, target);
    static std::atomic<std::uint64_t> made{0};
    UniqueFd fd;
    for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
        // The path writer's own temporary form, so that recovery knows what
        // a kill before the rename left.
        temporary = AtomicWriteTemplate(target);
        // The process number separates processes and the shared atomic counter separates calls
        // within one. The multiplier is odd, so different counts give different products modulo
        // 2^64.
        std::uint64_t seed = (static_cast<std::uint64_t>(::getpid()) << 32) ^
                             (made++ * 0x9E3779B97F4A7C15ull);
        static constexpr std::string_view kLetters =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        // Starts past the target and ".~": for "a.msg", five characters long, the letters go to
        // positions 7 to 12. Each step takes one base-62 digit of the seed.
        for (std::size_t i = target.size() + 2; i < temporary.size(); ++i) {
            temporary[i] = kLetters[seed % kLetters.size()];
            seed /= kLetters.size();
        }
        fd.reset(OpenAtRetrying(fd_.get(), temporary.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
        // Only a taken name is worth another try; any other error would meet the next name as
        // well.
        if (!fd.valid() && errno != EEXIST) break;
    }
    if (!fd.valid())
        return ErrnoError("cannot create a temporary file for", JoinPath(path_, target));
    if (::fchmod(fd.get(), kFileMode) != 0) {
        // The error is built first, as closing and unlinking may change errno.
        const Error error = ErrnoError("cannot set the mode of", JoinPath(path_, temporary));
        fd.reset();
        (void)::unlinkat(fd_.get(), temporary.c_str(), 0);
        return error;
    }
    return fd;
}

Status Folder::WriteAtomicallyAs(std::string_view name, const std::function<Status(int fd)>& write,
                                 Durability durability) const {
    if (!IsPlainName(name)) return NotPlain(path_, name);
    const std::optional<std::string> existing = Spelling(name);
    // An existing variant gives the target its spelling: writing "INBOX.dat" over "Inbox.dat"
    // replaces that entry instead of adding a second one.
    const std::string target = existing ? *existing : std::string(name);
    const std::string shown = JoinPath(path_, target);
    std::string temp;
    Result<UniqueFd> made = MakeTemporaryFor(target, temp);
    if (!made) return made.error();
    UniqueFd fd = std::move(*made);
    // Every failure up to and including the rename ends here, with the target untouched and the
    // temporary name removed.
    auto fail = [&](Error error) -> Status {
        fd.reset();
        (void)::unlinkat(fd_.get(), temp.c_str(), 0);
        return error;
    };
    // The callback borrows the descriptor and must leave it open, since it is flushed and closed
    // below.
    if (Status written = write(fd.get()); !written) return fail(written.error());
    const bool deferred =
        durability == Durability::kWithNextFolderFlush && JournalKeepsOrder(fd.get());
    // The content must go out before the rename. Otherwise a crash could keep the new name but
    // lose the data behind it.
    if (Status flushed = deferred ? WriteOutData(fd.get()) : FlushFile(fd.get()); !flushed)
        return fail(flushed.error());
    if (Status closed = fd.Close(); !closed) return fail(closed.error());
    if (::renameat(fd_.get(), temp.c_str(), fd_.get(), target.c_str()) != 0)
        return fail(ErrnoError("cannot rename the new file over", shown));
    // A deferred write returns before the rename is durable and relies on a later flush of the
    // folder. When Flush fails here, the new content is already in place under its name although
    // an error is returned.
    return deferred ? Status{} : Flush();
}

Status Folder::Remove(std::string_view name) const {
    if (!IsPlainName(name)) return NotPlain(path_, name);
    const std::optional<std::string> entry = Spelling(name);
    if (!entry) return ErrnoError("cannot delete", JoinPath(path_, name), ENOENT);
    // Without AT_REMOVEDIR a folder is refused, and a symbolic link is itself removed, not what it
    // points to.
    if (::unlinkat(fd_.get(), entry->c_str(), 0) != 0)
        return ErrnoError("cannot delete", JoinPath(path_, *entry));
    return {};
}

// Unlike Open, this matches the name in its exact letter case and does not follow a symbolic link.
Result<Folder> Folder::Subfolder(std::string_view name) const {
    if (!IsPlainName(name)) return NotPlain(path_, name);
    const std::string entry(name);
    const int fd =
        OpenAtRetrying(fd_.get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ErrnoError("cannot open the folder", JoinPath(path_, entry));
    return Folder(UniqueFd(fd), JoinPath(path_, entry));
}

Status Folder::RemoveFolder(std::string_view name) const {
    if (!IsPlainName(name)) return NotPlain(path_, name);
    const std::string entry(name);
    // The kernel removes only an empty folder, so nothing inside is ever deleted along with it.
    if (::unlinkat(fd_.get(), entry.c_str(), AT_REMOVEDIR) != 0)
        return ErrnoError("cannot remove the folder", JoinPath(path_, entry));
    return {};
}

Status Folder::Rename(std::string_view from, const Folder& to_folder, std::string_view to) const {
    if (!IsPlainName(from)) return NotPlain(path_, from);
    if (!IsPlainName(to)) return NotPlain(to_folder.path_, to);
    const std::optional<std::string> source = Spelling(from);
    const std::string shown_target = JoinPath(to_folder.path_, to);
    if (!source)
        return ErrnoError("cannot rename " + JoinPath(path_, from) + " to", shown_target, ENOENT);
    const std::string shown = "cannot rename " + JoinPath(path_, *source) + " to";
    const std::string target(to);
    const std::optional<std::string> taken = to_folder.Spelling(to);
    // A change of letter case alone renames the entry itself.
    const bool same_entry = taken && *taken == *source && SameFolderAs(to_folder);
    if (taken && !same_entry) return ErrnoError(shown, shown_target, EEXIST);
    if (same_entry && target == *source) return ErrnoError(shown, shown_target, EEXIST);
    // The check above and the rename are separate steps; the flag still refuses a target of this
    // exact spelling made in between.
    if (::renameat2(fd_.get(), source->c_str(), to_folder.fd_.get(), target.c_str(),
                    RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return ErrnoError(shown, shown_target);
    // File systems without the flag: a new link fails when the target exists.
    if (::linkat(fd_.get(), source->c_str(), to_folder.fd_.get(), target.c_str(), 0) != 0)
        return ErrnoError(shown, shown_target);
    if (::unlinkat(fd_.get(), source->c_str(), 0) != 0) {
        // If the old name cannot be removed, the new link is taken back so that the file keeps a
        // single name.
        const int code = errno;
        (void)::unlinkat(to_folder.fd_.get(), target.c_str(), 0);
        return ErrnoError(shown, shown_target, code);
    }
    return {};
}

// An inode number is unique only within its file system, so the device is compared too. A failed
// fstat counts as a different folder, which makes Rename refuse a change of letter case with
// EEXIST.
bool Folder::SameFolderAs(const Folder& other) const {
    struct stat mine;
    struct stat theirs;
    return ::fstat(fd_.get(), &mine) == 0 && ::fstat(other.fd_.get(), &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

Status Folder::Flush() const {
    if (::fsync(fd_.get()) != 0) return ErrnoError("cannot flush the folder", path_);
    return {};
}

}  // namespace veltrane::sys
