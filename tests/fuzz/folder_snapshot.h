// A folder tree put back as it was recorded: what an input added goes, what
// it changed or removed comes back. The fuzz targets build their base
// directory once per process and restore it before each input. The tree's
// folders and files are watched (inotify): a restore after an input that
// left the tree alone, as most of a dialogue's inputs do, costs one read of
// the watch. Where anything moved, or where no watch could be had, a folder
// is listed again only when its stamps (times, size, mode) moved. What a
// restore writes gets its recorded modification time back: any later change
// then stamps the time of day over it, which tells even within the clock's
// tick.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sys/file.h"

namespace veltrane::fuzz {

class FolderSnapshot {
  public:
    FolderSnapshot() = default;
    // Records every folder and file below root, root included.
    explicit FolderSnapshot(const std::string& root) : root_(root) {
        namespace fs = std::filesystem;
        folders_[""] = {};
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root_, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            const std::string relative = it->path().lexically_relative(root_).string();
            if (it->is_directory(error)) {
                folders_[relative] = {};
            } else {
                files_[relative].content = Content(it->path());
            }
        }
        for (auto& [relative, folder] : folders_) {
            for (const auto& [name, content] : files_)
                if (ParentOf(name) == relative) folder.files.insert(LastPart(name));
            for (const auto& [name, other] : folders_)
                if (!name.empty() && ParentOf(name) == relative)
                    folder.folders.insert(LastPart(name));
            Record(relative, folder);
        }
        for (auto& [relative, file] : files_) Record(relative, file);
        for (auto& [relative, folder] : folders_) folder.recordedTime = TimeOf(Path(relative));
        for (auto& [relative, file] : files_) file.recordedTime = TimeOf(Path(relative));
        watch_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        std::vector<std::pair<const std::string*, const Entry*>> all;
        for (const auto& [relative, folder] : folders_) all.emplace_back(&relative, &folder);
        for (const auto& [relative, file] : files_) all.emplace_back(&relative, &file);
        Watch(all);
    }

    void Restore() {
        if (!Moved()) return;
        std::vector<std::pair<const std::string*, Entry*>> touched;
        std::vector<std::pair<const std::string*, Folder*>> touchedFolders;
        // Folders in name order: a folder comes before what it holds.
        for (auto& [relative, folder] : folders_) {
            const std::string path = Path(relative);
            struct stat st;
            bool exists = ::lstat(path.c_str(), &st) == 0;
            if (exists && S_ISDIR(st.st_mode) && folder.Unchanged(st)) continue;
            if (exists && !S_ISDIR(st.st_mode)) {
                Remove(path);
                exists = false;
            }
            if (exists)
                Empty(path, folder);
            else
                ::mkdir(path.c_str(), 0700);
            touched.emplace_back(&relative, &folder);
            touchedFolders.emplace_back(&relative, &folder);
        }
        for (auto& [relative, file] : files_) {
            const std::string path = Path(relative);
            struct stat st;
            const bool exists = ::lstat(path.c_str(), &st) == 0;
            if (exists && S_ISREG(st.st_mode) && file.Unchanged(st)) continue;
            if (exists && !S_ISREG(st.st_mode)) Remove(path);
            // A file written just now stays fresh until the clock's tick has
            // passed; it is written again only when it differs, or it would
            // never become old enough for its stamps to tell.
            if (exists && S_ISREG(st.st_mode) && file.fresh &&
                static_cast<std::size_t>(st.st_size) == file.content.size() &&
                Content(path) == file.content) {
                SetRecordedTime(path, file);
                touched.emplace_back(&relative, &file);
                continue;
            }
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
            out.close();
            SetRecordedTime(path, file);
            touched.emplace_back(&relative, &file);
        }
        // After the files, whose making moved their folders' times.
        for (auto& [relative, folder] : touchedFolders) SetRecordedTime(Path(*relative), *folder);
        for (auto& [relative, entry] : touched) Record(*relative, *entry);
        Watch(touched);
    }

  private:
    // Whatever changes an entry of the tree: its folder hears of what comes
    // and goes there, a file of what is written to it through any of its
    // links.
    static constexpr std::uint32_t kChanges = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                              IN_MODIFY | IN_MOVE_SELF | IN_MOVED_FROM |
                                              IN_MOVED_TO | IN_DONT_FOLLOW;

    // Whether anything under the tree may have moved since the last call,
    // whose news it takes: without a watch, anything may have.
    bool Moved() {
        if (!watch_.valid()) return true;
        bool moved = false;
        alignas(inotify_event) char events[4096];
        while (::read(watch_.get(), events, sizeof events) > 0) moved = true;
        return moved || errno != EAGAIN;
    }

    // Watches the given entries of the tree and forgets what the restore
    // itself did. A restore watches again only what it touched: a folder it
    // made is another one, one it emptied still watched. Where a watch cannot
    // be had, the restore looks at the stamps every time.
    template <typename Entries>
    void Watch(const Entries& entries) {
        if (!watch_.valid()) return;
        for (const auto& [relative, entry] : entries)
            if (::inotify_add_watch(watch_.get(), Path(*relative).c_str(), kChanges) < 0) {
                watch_.reset();
                return;
            }
        (void)Moved();
    }

    // What tells that a folder's entries may have changed. File systems
    // stamp times from a coarse clock, so a change within the tick of the
    // recorded time keeps them: a folder whose time is that recent is
    // listed again at the next restore whatever its stamps say.
    struct Stamps {
        long long mtime = -1, ctime = -1, size = -1, inode = -1, mode = -1;
        bool operator==(const Stamps&) const = default;
    };
    struct Entry {
        Stamps stamp;
        timespec recordedTime{};  // the modification time when the tree was recorded
        bool fresh = true;
        bool Unchanged(const struct stat& st) const { return !fresh && Stamp(st) == stamp; }
    };
    struct Folder : Entry {
        std::set<std::string> files, folders;
    };
    struct File : Entry {
        std::string content;
    };
    static constexpr long long kCoarseTick = 50'000'000;  // nanoseconds, more than any tick

    // A change stamps the modification time with the time of day, so an
    // entry whose modification time is older than the tick tells any change
    // by its stamps alone.
    void Record(const std::string& relative, Entry& entry) const {
        entry.stamp = StampOf(Path(relative));
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const long long at = now.tv_sec * 1'000'000'000LL + now.tv_nsec;
        entry.fresh = at - entry.stamp.mtime < kCoarseTick;
    }
    static void SetRecordedTime(const std::string& path, const Entry& entry) {
        const timespec times[2] = {entry.recordedTime, entry.recordedTime};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    static Stamps Stamp(const struct stat& st) {
        return {st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec,
                static_cast<long long>(st.st_size), static_cast<long long>(st.st_ino),
                static_cast<long long>(st.st_mode)};
    }
    static timespec TimeOf(const std::string& path) {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mtim : timespec{};
    }
    static Stamps StampOf(const std::string& path) {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 ? Stamp(st) : Stamps{};
    }
    static std::string ParentOf(const std::string& relative) {
        const auto slash = relative.rfind('/');
        return slash == std::string::npos ? "" : relative.substr(0, slash);
    }
    static std::string LastPart(const std::string& relative) {
        const auto slash = relative.rfind('/');
        return slash == std::string::npos ? relative : relative.substr(slash + 1);
    }
    std::string Path(const std::string& relative) const {
        return relative.empty() ? root_ : root_ + "/" + relative;
    }

    static std::string Content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Removes a path whatever it is; a folder the input made read-only is
    // opened up first.
    static void Remove(const std::string& path) {
        namespace fs = std::filesystem;
        std::error_code error;
        if (fs::remove_all(path, error) != static_cast<std::uintmax_t>(-1)) return;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
        for (auto it = fs::recursive_directory_iterator(path, error);
             it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_directory(error) && !it->is_symlink(error))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(path, error);
    }

    // Removes what a folder holds that was not recorded there.
    static void Empty(const std::string& path, const Folder& folder) {
        std::vector<std::string> extra;
        DIR* dir = ::opendir(path.c_str());
        if (!dir && ::chmod(path.c_str(), 0700) == 0) dir = ::opendir(path.c_str());
        if (dir) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                const bool isFolder = entry->d_type == DT_DIR;
                if (isFolder ? !folder.folders.contains(name) : !folder.files.contains(name))
                    extra.push_back(path + "/" + name);
            }
            ::closedir(dir);
        }
        for (const auto& name : extra) Remove(name);
    }

    std::string root_;
    std::map<std::string, Folder> folders_;
    std::map<std::string, File> files_;
    sys::UniqueFd watch_;
};

}  // namespace veltrane::fuzz
