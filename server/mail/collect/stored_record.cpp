// The collector's record of stored messages, and its settling at start-up.

#include "server/mail/collect/stored_record.h"

#include <optional>

#include "platform/sys/file.h"
#include "server/engine/base/log.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"

namespace veltrane::mail {

namespace {

// Writes and reads back the text lines that tie a stored mail message to the commit that stores
// it. CommittingLine and AbandonedLine build the lines around a commit; ReadStoredRecords walks
// the text from the top, pairs commits with their outcomes by record, and asks the store through
// SavesLetGo about those left without one. SettleCollectorRecords applies that reading to a folder
// of files and rewrites those that hold commit or abandon lines, leaving plain records. Outcomes
// go to the oldest open commit, and the list returned follows file offsets.
constexpr std::string_view kCommitting = "Committing=";
constexpr std::string_view kAbandoned = "Abandoned=";

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A commit's line: the count of paths, the paths, the record, each behind a
// tab. None when the line is not whole.
struct Commit {
    std::vector<std::string> paths;
    std::string record;
    std::int64_t offset = 0;
    bool told = false;
};
// The prefix is cut off without a test, so the caller must have matched it first. A line that ends
// before its record begins yields none.
std::optional<Commit> ParseCommitting(std::string_view line) {
    line.remove_prefix(kCommitting.size());
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
        if (tab == std::string_view::npos) break;
        at = tab + 1;
    }
    if (fields.size() < 2) return std::nullopt;
    std::size_t count = 0;
    for (const char c : fields[0]) {
        // The limit is tested before the digit is added, so count stays at 10009 or below and
        // cannot overflow: "10005" still passes, one more digit after it is refused.
        if (c < '0' || c > '9' || count > 1000) return std::nullopt;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    if (fields[0].empty() || fields.size() < count + 2) return std::nullopt;
    Commit commit;
    for (std::size_t i = 1; i <= count; ++i) commit.paths.emplace_back(fields[i]);
    // The record is the rest of the line, tabs and all.
    std::size_t at = 0;
    // Steps over count + 1 tabs. With two paths, "2", "a", "b", "UID=x" joined by tabs, three tabs
    // are passed and at lands on index 6, the U.
    for (std::size_t i = 0; i <= count; ++i) at = line.find('\t', at) + 1;
    commit.record = std::string(line.substr(at));
    if (commit.record.empty()) return std::nullopt;
    return commit;
}

}  // namespace

std::string CommittingLine(const std::string& record, const std::vector<std::string>& paths) {
    std::string line = std::string(kCommitting) + std::to_string(paths.size());
    for (const auto& path : paths) line += "\t" + path;
    return line + "\t" + record;
}

std::string AbandonedLine(const std::string& record) {
    return std::string(kAbandoned) + record;
}

StoredRecords ReadStoredRecords(std::string_view text, std::int64_t base) {
    StoredRecords read;
    std::vector<Commit> commits;  // oldest first; a told one keeps nothing
    std::size_t untold = 0;       // commits before it are all told
    // A commit's outcome names it by its record: the oldest untold of that
    // record is the one told.
    const auto tell = [&](const std::string& record) {
        for (std::size_t i = untold; i < commits.size(); ++i) {
            Commit& commit = commits[i];
            if (commit.told || commit.record != record) continue;
            // Frees the paths and the record; the offset is no longer needed, as the outcome line
            // brings its own entry.
            commit = Commit{};
            commit.told = true;
            while (untold < commits.size() && commits[untold].told) ++untold;
            return;
        }
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        const auto offset = base + static_cast<std::int64_t>(at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Both commit prefixes are tested ahead of the general name=value case, which would
        // otherwise take these lines for records.
        if (StartsWith(line, kCommitting)) {
            // Set even when the line does not parse, so that a rewrite drops it too.
            read.told = true;
            if (auto commit = ParseCommitting(line)) {
                commit->offset = offset;
                commits.push_back(std::move(*commit));
            }
            continue;
        }
        if (StartsWith(line, kAbandoned)) {
            read.told = true;
            tell(std::string(line.substr(kAbandoned.size())));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0 || equals + 1 >= line.size()) continue;
        std::string record(line);
        // A record line doubles as the outcome of a commit. One with no open commit ahead of it
        // changes nothing there and is still kept as a record.
        tell(record);
        read.records.push_back({std::move(record), offset});
    }
    // A kill between the commit's line and its outcome: as the store left it.
    for (auto& commit : commits) {
        if (commit.told || !SavesLetGo(commit.paths)) continue;
        // Finds the place by offset, so that a record won from an untold commit stands where its
        // commit line stood and the file order holds.
        std::size_t i = 0;
        while (i < read.records.size() && read.records[i].offset < commit.offset) ++i;
        read.records.insert(read.records.begin() + static_cast<std::ptrdiff_t>(i),
                            {commit.record, commit.offset});
    }
    return read;
}

std::string FormatStoredRecords(const std::vector<StoredRecords::Entry>& records) {
    std::string text;
    for (const auto& entry : records) text += entry.record + "\r\n";
    return text;
}

int SettleCollectorRecords(const std::string& uidFolder) {
    auto found = sys::FindFiles(uidFolder + "*.stored");
    if (!found.ok()) return 0;
    int rewritten = 0;
    for (const auto& file : *found) {
        const std::string path = uidFolder + file.name;
        auto text = sys::ReadWholeFile(path);
        if (!text.ok()) continue;
        const StoredRecords read = ReadStoredRecords(*text);
        // Files without commit or abandon lines already hold plain records and are left untouched.
        if (!read.told) continue;
        // With no record left the file is removed, not written empty.
        const bool written =
            read.records.empty()
                ? RemoveFileIfPresent(path) == 0
                : sys::WriteFileAtomically(path, FormatStoredRecords(read.records)).ok();
        if (!written) {
            engine::LogEvent(engine::kLogNone,
                             "Failed to settle " + path + ", message duplication may occur");
            continue;
        }
        ++rewritten;
    }
    return rewritten;
}

}  // namespace veltrane::mail
