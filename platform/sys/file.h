// Files and folders under the path rules of path.h: every path given here is
// normalized and resolved without regard to case. New files are private (0600)
// and new folders 0700 whatever the umask; whole-file rewrites are atomic.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/result.h"

namespace veltrane::sys {

// Owns a file descriptor and closes it when it goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);
    // Closes and reports what close said (a late write error shows here).
    Status Close();

  private:
    int fd_ = -1;
};

struct FileInfo {
    std::int64_t size = 0;
    std::int64_t created = 0;   // birth time where the file system keeps one, else modified
    std::int64_t modified = 0;  // seconds since 1970
    std::int64_t accessed = 0;
    bool is_folder = false;
    bool is_regular = false;
};

struct FoundFile {
    std::string name;  // the name on disk, without the folder
    std::int64_t size = 0;
    std::int64_t modified = 0;
};

// open(2) with O_CLOEXEC added. With O_CREAT a file that does not exist yet is
// made with mode 0600 (exactly); an existing file keeps its mode.
Result<UniqueFd> OpenFile(std::string_view path, int flags);
// Opens for reading a file an administrator keeps in place, such as a
// configuration file: symbolic links are followed and any number of links is
// taken, but only a regular file is opened. A FIFO or device is never waited
// on; another type, or a link that loops, gives code EINVAL.
Result<UniqueFd> OpenRegularFile(std::string_view path);
// Creates a new file (O_CREAT | O_EXCL): code EEXIST when one is there already.
Result<UniqueFd> CreateFileExclusive(std::string_view path, int flags = O_RDWR);

// The whole of a file, opened as OpenRegularFile opens one: a FIFO, a device
// or a folder gives code EINVAL at once, never a wait or an endless read.
Result<std::string> ReadWholeFile(std::string_view path);
// Writes every byte, retrying short writes and interruptions.
Status WriteAll(int fd, std::string_view data);
// Writes content to a new private file in the same folder, flushes it, renames
// it over path and flushes the folder: readers see the old or the new file,
// never a part.
Status WriteFileAtomically(std::string_view path, std::string_view content);
// The temporary file it writes first: path followed by ".~" and six letters
// or digits (the template's XXXXXX). A kill between its making and the rename
// leaves it behind; a program that recovers a folder at start removes the
// names IsAtomicWriteTemporary knows, and nothing else.
std::string AtomicWriteTemplate(std::string_view path);
bool IsAtomicWriteTemporary(std::string_view name);

// Renames, failing with code EEXIST when to names an existing entry (in any
// letter case, the entry itself included); never replaces it.
Status RenameWithoutReplacing(std::string_view from, std::string_view to);

// Deletes exactly the one file named; '*' and '?' are taken literally.
Status DeleteFile(std::string_view path);
// Deletes the regular files FindFiles(pattern) lists; returns how many went.
// A failure to delete one is reported after trying the rest.
Result<int> DeleteMatchingFiles(std::string_view pattern);

// The regular files of a folder whose names match the pattern's last
// component (MatchesWildcard: without regard to case, never by a short
// name), sorted by LessNoCase. "Outbox\*.msg". Empty when none match; an
// error when the folder cannot be read.
Result<std::vector<FoundFile>> FindFiles(std::string_view pattern);
// The same over the subfolders of a folder ("users\*"); "." and ".." are
// never listed. size is 0.
Result<std::vector<FoundFile>> FindFolders(std::string_view pattern);

// One folder, mode 0700; code EEXIST when an entry of that name exists.
Status CreateFolder(std::string_view path);
// Every missing folder of the path, mode 0700; success when it all exists.
Status CreateFolderPath(std::string_view path);

Result<FileInfo> GetFileInfo(std::string_view path);
bool PathExists(std::string_view path);
bool IsFolder(std::string_view path);

// fsync of a file; of a folder (so new, renamed or deleted entries in it
// survive a crash); and of the folder that holds path.
Status FlushFile(int fd);
Status FlushFolder(std::string_view folder);
Status FlushFolderOf(std::string_view path);

// Writes fd's data out and waits until the device has taken every block,
// without waiting for a commit of the file system's journal. Alone it makes
// nothing durable: a later flush on a file system that keeps its journal's
// order (below) does.
Status WriteOutData(int fd);
// True when the file system holding fd commits its journal in order, with
// the device's cache flushed ahead of each commit: once WriteOutData
// returned, any change made after it (a name removed, a folder flushed) is
// durable only together with that data and the blocks and size that hold it.
// So one commit of the journal carries both a file's data and what marks it
// whole. ext4 with its journal inside it, data=ordered or data=writeback and
// its cache flushes on (barriers), and XFS with them on, do; ext4 without a
// journal (or with it on another device), one that commits without waiting
// for the cache (journal_async_commit), one mounted without barriers, tmpfs
// and every other file system or mount the rule does not know are taken not
// to. Asked once per file system.
bool JournalKeepsOrder(int fd);
// The rule behind it: type is statfs's f_type, device the block device's
// name ("vda", "loop0"), journals the entries of /proc/fs/jbd2 ("vda-8").
bool JournalKeepsOrder(long type, std::string_view device,
                       const std::vector<std::string>& journals);

// One line of /proc/self/mountinfo: the mount point with its octal escapes
// ("\040") undone, the options of this mount (rw, nosuid, relatime: the same
// file system may be mounted elsewhere with others) and, after the " - "
// separator, the file system's type and its own options (barrier, data=,
// journal_async_commit), which every mount of it shares.
struct MountLine {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;
    std::string mountOptions;
    std::string type;
    std::string superOptions;
};
// Nothing for a line that is not one.
std::optional<MountLine> ParseMountLine(std::string_view line);
// The other half of the rule: whether a file system mounted so commits its
// journal in order, each commit behind a flush of the device's cache.
bool MountKeepsOrder(const MountLine& mount);

// The server's two classic file helpers.
// Opens path with flags | more_flags (a new file gets mode 0600); returns the
// descriptor or -1 with errno set.
int OpenDataFile(std::string_view path, int flags, int more_flags = 0);

}  // namespace veltrane::sys
