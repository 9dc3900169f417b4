// The swap of converted configuration files, recorded before it starts and
// finished by whoever finds its record.
#include "common/config_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/file.h"
#include "platform/sys/folder.h"

namespace veltrane::common {

namespace {

// The folder held open: every name below is an entry of it, taken exactly
// as written (the record holds the spellings found on disk).
class SwapFolder {
  public:
    explicit SwapFolder(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

    bool valid() const { return fd_.valid(); }

    bool Exists(const std::string& name) const {
        struct stat st;
        return ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // The file's bytes on disk before any name depends on them.
    void FlushEntry(const std::string& name) const {
        sys::UniqueFd file(::openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.valid()) (void)::fsync(file.get());
    }

    void Flush() const { (void)::fsync(fd_.get()); }

    // backup becomes a second name of live: a hard link, or where the file
    // system has none, a copy flushed under a temporary name first.
    bool KeepSecondName(const std::string& live, const std::string& backup,
                        std::string& why) const {
        if (::linkat(fd_.get(), live.c_str(), fd_.get(), backup.c_str(), 0) == 0) return true;
        if (errno == EEXIST || errno == ENOENT) {
            why = std::strerror(errno);
            return false;
        }
        const std::string temporary = backup + "~";
        sys::UniqueFd from(::openat(fd_.get(), live.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        sys::UniqueFd to(::openat(fd_.get(), temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        bool copied = from.valid() && to.valid();
        char block[65536];
        while (copied) {
            const ssize_t got = ::read(from.get(), block, sizeof block);
            if (got <= 0) {
                copied = got == 0;
                break;
            }
            copied = sys::WriteAll(to.get(), std::string_view(block, got)).ok();
        }
        copied = copied && ::fsync(to.get()) == 0 && to.Close().ok() &&
                 ::renameat(fd_.get(), temporary.c_str(), fd_.get(), backup.c_str()) == 0;
        if (!copied) {
            why = std::strerror(errno);
            (void)::unlinkat(fd_.get(), temporary.c_str(), 0);
        }
        return copied;
    }

    // The record, whole under its final name or not at all: written and
    // flushed under a temporary name first (one a kill left is rewritten).
    bool WriteRecord(const std::string& text, std::string& why) const {
        const std::string name(kSwapRecordName);
        const std::string temporary = name.substr(0, name.size() - 1) + "~";
        sys::UniqueFd file(::openat(fd_.get(), temporary.c_str(),
                                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        const bool written = file.valid() && sys::WriteAll(file.get(), text).ok() &&
                             ::fsync(file.get()) == 0 && file.Close().ok() &&
                             Rename(temporary, name) && ::fsync(fd_.get()) == 0;
        if (!written) why = std::strerror(errno);
        return written;
    }

    bool Rename(const std::string& from, const std::string& to) const {
        return ::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) == 0;
    }

    bool Remove(const std::string& name) const {
        return ::unlinkat(fd_.get(), name.c_str(), 0) == 0;
    }

  private:
    sys::UniqueFd fd_;
};

// One step, from wherever a kill left it: the backup name is made only
// while no entry has it (the record chose a free one, so one standing is
// this swap's own), and live is replaced only once it has it.
void CarryOut(const SwapFolder& folder, const SwapStep& step, std::vector<std::string>& failures) {
    const bool backedUp =
        step.live.empty() || folder.Exists(step.backup) || !folder.Exists(step.live);
    if (folder.Exists(step.converted)) {
        std::string why;
        if (!backedUp && !folder.KeepSecondName(step.live, step.backup, why)) {
            failures.push_back("Could not back up '" + step.live + "' as '" + step.backup +
                               "': " + why);
            return;
        }
        if (!folder.Rename(step.converted, step.target)) {
            failures.push_back("Could not rename '" + step.converted + "' to '" + step.target +
                               "': " + std::strerror(errno));
            return;
        }
    }
    if (!step.live.empty() && step.live != step.target && folder.Exists(step.live) &&
        folder.Exists(step.backup) && !folder.Remove(step.live)) {
        failures.push_back("Could not remove '" + step.live + "' (kept as '" + step.backup +
                           "'): " + std::strerror(errno));
    }
}

void CarryOutAll(const SwapFolder& folder, const std::vector<SwapStep>& steps,
                 std::vector<std::string>& failures) {
    for (const SwapStep& step : steps) CarryOut(folder, step, failures);
    // Every name settled before the record that would finish them goes.
    folder.Flush();
    (void)folder.Remove(std::string(kSwapRecordName));
    folder.Flush();
}

std::string RecordText(const std::vector<SwapStep>& steps) {
    std::string text;
    for (const SwapStep& step : steps)
        text.append(step.converted + '\t' + step.target + '\t' + step.live + '\t' + step.backup +
                    "\r\n");
    return text;
}

// The steps of a record; a line that does not name four plain entries
// (the live and backup names empty together) is passed over.
std::vector<SwapStep> ReadRecord(const std::string& text) {
    std::vector<SwapStep> steps;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        if (fields.size() != 4) continue;
        SwapStep step{fields[0], fields[1], fields[2], fields[3]};
        const bool named =
            sys::Folder::IsPlainName(step.converted) && sys::Folder::IsPlainName(step.target) &&
            (step.live.empty()
                 ? step.backup.empty()
                 : sys::Folder::IsPlainName(step.live) && sys::Folder::IsPlainName(step.backup));
        if (named) steps.push_back(std::move(step));
    }
    return steps;
}

}  // namespace

std::vector<std::string> SwapInConvertedFiles(const std::string& folder,
                                              const std::vector<SwapStep>& steps) {
    std::vector<std::string> failures;
    const SwapFolder opened(folder);
    if (!opened.valid()) {
        failures.push_back("Could not open the folder '" + folder + "': " + std::strerror(errno));
        return failures;
    }
    for (const SwapStep& step : steps) opened.FlushEntry(step.converted);
    if (std::string why; !opened.WriteRecord(RecordText(steps), why)) {
        failures.push_back("Could not write '" + std::string(kSwapRecordName) + "': " + why +
                           "; nothing was renamed");
        return failures;
    }
    CarryOutAll(opened, steps, failures);
    return failures;
}

bool FinishCutShortSwap(const std::string& folder, std::vector<std::string>& failures) {
    const SwapFolder opened(folder);
    if (!opened.valid() || !opened.Exists(std::string(kSwapRecordName))) return false;
    sys::Result<std::string> text = sys::ReadWholeFile(folder + "/" + std::string(kSwapRecordName));
    if (!text) {
        failures.push_back("Could not read '" + std::string(kSwapRecordName) +
                           "': " + text.error().reason);
        return true;
    }
    CarryOutAll(opened, ReadRecord(*text), failures);
    return true;
}

}  // namespace veltrane::common
