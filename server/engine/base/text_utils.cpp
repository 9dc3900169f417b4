// Text and file utilities.
#include "server/engine/base/text_utils.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/sys/ascii.h"
#include "platform/sys/path.h"

namespace veltrane::engine {

int CompareStrings(const char* left, const char* right) {
    if (!left && !right) return 0;
    if (!left || !right) return -1;
    for (;; ++left, ++right) {
        auto l = static_cast<unsigned char>(*left);
        auto r = static_cast<unsigned char>(*right);
        if (l != r) return l < r ? -1 : 1;
        if (l == 0) return 0;
    }
}

int FindTextNoCase(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return -1;  // sys::FindNoCase finds an empty pattern at 0
    const std::size_t at = sys::FindNoCase(text, pattern);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

void TrimTrailing(std::string& text, int mode) {
    while (!text.empty()) {
        char c = text.back();
        if (c == ' ' || (mode == 1 && (c == '\r' || c == '\n'))) {
            text.pop_back();
        } else {
            break;
        }
    }
}

void TrimTextInPlace(std::string& text, int mode) {
    if (text.empty()) return;
    std::size_t start = text.find_first_not_of(' ');
    text.erase(0, start == std::string::npos ? text.size() : start);
    TrimTrailing(text, mode);
}

void StripQuotes(std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
}

void RemoveLineBreaks(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    text = std::move(out);
}

void ReplaceChar(std::string& text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
}

void ByteToHex(char* buffer, std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    buffer[0] = kDigits[byte >> 4];
    buffer[1] = kDigits[byte & 0x0F];
}

void AppendDecimal(std::string& text, std::int64_t number) {
    text += std::to_string(number);
}

int SplitNameValue(std::string_view text, std::string& name, std::string& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) return 0;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '=') ++i;
    if (i == text.size() || text[i] != '=') return -1;
    name.assign(text.substr(start, i - start));
    ++i;
    if (i == text.size() || text[i] == ' ') return -1;
    start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    value.assign(text.substr(start, i - start));
    return static_cast<int>(i);
}

void SplitPath(std::string_view path, std::string& drive, std::string& directory,
               std::string& name) {
    std::size_t last = path.find_last_of("\\/:");
    name.assign(last == std::string_view::npos ? path : path.substr(last + 1));
    std::size_t colon = path.find(':');
    drive.clear();
    directory.clear();
    std::size_t nameStart = last == std::string_view::npos ? 0 : last + 1;
    std::size_t dirStart = 0;
    if (colon != std::string_view::npos) {
        drive.assign(path.substr(0, colon + 1));
        dirStart = colon + 1;
    }
    // A path without a drive keeps its folder, so joining the parts again
    // never falls back to the current folder.
    if (nameStart > dirStart) directory.assign(path.substr(dirStart, nameStart - dirStart));
}

std::size_t NextCommaField(std::string_view text, std::size_t offset) {
    if (offset > text.size()) return std::string_view::npos;
    return text.find(',', offset);
}

std::vector<std::string> SplitCommaFields(std::string_view text, std::size_t count,
                                          bool lastTakesRest) {
    std::vector<std::string> fields(count);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count && pos <= text.size(); ++i) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos || (lastTakesRest && i + 1 == count)) {
            fields[i].assign(text.substr(pos));
            break;
        }
        fields[i].assign(text.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return fields;
}

std::vector<std::string> SplitBarList(std::string_view text) {
    std::vector<std::string> items;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t bar = text.find('|', pos);
        std::string_view item =
            text.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos);
        if (!item.empty()) items.emplace_back(item);
        if (bar == std::string_view::npos) break;
        pos = bar + 1;
    }
    return items;
}

int WriteText(std::FILE* file, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() ? 0 : -1;
}

int ReadLineFromHandle(std::FILE* file, std::string& line, int count) {
    line.clear();
    if (count <= 0) return 0;
    while (static_cast<int>(line.size()) < count) {
        int c = std::fgetc(file);
        if (c == EOF) return -1;
        if (c == '\n' && !line.empty() && line.back() == '\r') {
            line.pop_back();
            return 0;
        }
        line.push_back(static_cast<char>(c));
    }
    return 0;
}

int SkipHeaderBlock(std::FILE* file) {
    static constexpr char kEnd[] = "\r\n\r\n";
    int matched = 0;
    for (;;) {
        int c = std::fgetc(file);
        if (c == EOF) return -1;
        if (c == kEnd[matched]) {
            if (++matched == 4) return 0;
        } else {
            matched = (c == '\r') ? 1 : 0;
        }
    }
}

std::unique_ptr<DirScan> DirScan::Open(const std::string& pattern) {
    namespace fs = std::filesystem;
    auto resolved = sys::ResolvePath(sys::FolderOf(pattern));
    const std::string folder = resolved ? *resolved : sys::FolderOf(pattern);
    const std::string wildcard(sys::FileNameOf(pattern));
    auto scan = std::make_unique<DirScan>();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!sys::MatchesWildcard(wildcard, name)) continue;
        std::error_code typeError;
        auto status = it->symlink_status(typeError);
        if (typeError) continue;
        DirEntry entry;
        entry.name = name;
        if (fs::is_directory(status)) {
            entry.directory = true;
        } else if (fs::is_regular_file(status)) {
            entry.size = it->file_size(typeError);
        } else {
            continue;
        }
        scan->entries_.push_back(std::move(entry));
    }
    if (scan->entries_.empty()) return nullptr;
    std::sort(scan->entries_.begin(), scan->entries_.end(),
              [](const DirEntry& a, const DirEntry& b) { return sys::LessNoCase(a.name, b.name); });
    return scan;
}

const DirEntry* DirScan::Next() {
    if (next_ >= entries_.size()) return nullptr;
    return &entries_[next_++];
}

}  // namespace veltrane::engine
