// A folder held open by its descriptor, whose entries are handled by name
// relative to it: a name listed in a folder is never turned into a path, so
// no entry name ("..\x", "sub\x" beside a link "sub") can reach past it.
#pragma once

#include <fcntl.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sys/file.h"
#include "platform/sys/result.h"

namespace veltrane::sys {

class Folder {
  public:
    // Opens the folder at path, resolved without regard to case (path.h);
    // the folders on the path, the last one included, may be symbolic links.
    static Result<Folder> Open(std::string_view path);

    // The resolved path, for log lines and for callers still on paths.
    const std::string& path() const { return path_; }
    int fd() const { return fd_.get(); }

    // True for a name that can only mean an entry of this folder: not empty,
    // not "." or "..", and without '/', '\' or NUL. Every method below
    // refuses any other name (code EINVAL) without touching the disk.
    static bool IsPlainName(std::string_view name);

    // The entries whose names match pattern (MatchesWildcard: without regard
    // to case, never by a short name), sorted by LessNoCase (case variants
    // in byte order), folders left out. Links, FIFOs and other non-regular
    // entries are listed (with size 0) and never followed, so that whoever
    // acts on them can refuse them, as OpenFile does; so are names that are
    // not plain.
    Result<std::vector<FoundFile>> List(std::string_view pattern) const;

    // The spelling on disk of the entry whose name matches name without
    // regard to case: an exact match first, else the first variant in byte
    // order. None when there is no such entry (or name is not plain).
    std::optional<std::string> Spelling(std::string_view name) const;
    bool Exists(std::string_view name) const { return Spelling(name).has_value(); }

    // The status of the entry itself (found as Spelling finds it; a link is
    // described, not followed).
    Result<FileInfo> Info(std::string_view name) const;

    // Opens the entry (found as Spelling finds it) never through a symbolic
    // link and never waiting on a FIFO or device: only a regular file with
    // one link is taken, checked on the opened descriptor (code ELOOP for a
    // link, EISDIR for a folder, EINVAL for another kind, EMLINK for more
    // links). With O_CREAT a missing entry is made in the given spelling
    // with mode 0600 exactly; with O_EXCL as well, an entry of the name in
    // any case gives code EEXIST. O_TRUNC empties the file only once it has
    // passed those checks, so a file that also has a name elsewhere is never
    // emptied through this one. The descriptor is returned blocking, as any
    // other.
    Result<UniqueFd> OpenFile(std::string_view name, int flags) const;
    // The same for the entry of exactly this name (no other letter case):
    // the one open by exact name that OpenFile and every caller holding a
    // listed name go through. With O_CREAT a missing entry is made in this
    // spelling; with O_EXCL as well, only a missing one.
    Result<UniqueFd> OpenEntry(std::string_view name, int flags) const;

    // The whole content of the entry, opened as OpenFile opens it.
    Result<std::string> Read(std::string_view name) const;

    // Writes content to a new private file beside the entry, flushes it,
    // renames it over the entry (its spelling on disk, else name) and
    // flushes the folder: readers see the old or the new content, never a
    // part.
    Status WriteAtomically(std::string_view name, std::string_view content) const;
    // The same with the content written by write into the new file's
    // descriptor, for content too large to hold at once.
    Status WriteAtomically(std::string_view name, const std::function<Status(int fd)>& write) const;

    // How the new file and its name reach the disk: flushed by this call,
    // or, where the file system's journal keeps its order, only written out,
    // for a folder flush the caller makes next to commit data and name
    // together with what it changes there (elsewhere flushed by this call).
    enum class Durability { kFlushed, kWithNextFolderFlush };
    Status WriteAtomically(std::string_view name, std::string_view content,
                           Durability durability) const;

    // Makes the private file a whole-file rewrite of the entry target writes
    // first (AtomicWriteTemplate's form, mode 0600, never an existing entry),
    // open for reading and writing; its name comes back in temporary.
    Result<UniqueFd> MakeTemporaryFor(std::string_view target, std::string& temporary) const;

    // Removes the entry itself (a link, never what it points to).
    Status Remove(std::string_view name) const;

    // The subfolder of exactly this name, opened relative to this folder and
    // never through a link (code ELOOP or ENOTDIR otherwise).
    Result<Folder> Subfolder(std::string_view name) const;
    // Removes the empty subfolder of exactly this name (a link is not one).
    Status RemoveFolder(std::string_view name) const;

    // Renames the entry from of this folder to the name to in to_folder
    // (this one or another on the same file system), never replacing an
    // entry that matches to without regard to case (code EEXIST); a change
    // of letter case alone renames the entry itself.
    Status Rename(std::string_view from, const Folder& to_folder, std::string_view to) const;

    // fsync of the folder, so that entries made, renamed or removed survive
    // a crash.
    Status Flush() const;

  private:
    Folder(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    // True when other is open on this very folder.
    bool SameFolderAs(const Folder& other) const;
    Status WriteAtomicallyAs(std::string_view name, const std::function<Status(int fd)>& write,
                             Durability durability) const;

    UniqueFd fd_;
    std::string path_;
};

}  // namespace veltrane::sys
