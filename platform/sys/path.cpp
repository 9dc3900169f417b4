// Path texts, the case-insensitive resolver and wildcard matching.
#include "platform/sys/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace veltrane::sys {

namespace {

// lstat counts a dangling link as an entry. Every failure, a refused search permission included,
// reads as "not there".
bool EntryExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals name without regard to case; the
// first in byte order when there are several.
std::optional<std::string> FindEntryNoCase(const std::string& folder, std::string_view name) {
    // An empty folder is the start of a relative path, hence ".". A folder that cannot be opened
    // simply has no match.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..") continue;
        // readdir returns entries in no useful order, so all are looked at and the smallest kept:
        // of "mail", "Mail" and "MAIL" the result is "MAIL".
        if (EqualsNoCase(entry_name, name) && (!best || entry_name < *best))
            best = std::string(entry_name);
    }
    ::closedir(dir);
    return best;
}

// Windows turns the pattern into these before matching; see MatchesWildcard.
enum class Token { Literal, Star, DosStar, DosQuestion, DosDot };

struct PatternItem {
    Token token;
    char c;
};

// Each item depends on its neighbour as well as its own character: "*.msg" becomes DosStar and
// four literals, "*." becomes DosStar and DosDot, and "a.*" a literal, DosDot and Star.
std::vector<PatternItem> CompilePattern(std::string_view pattern) {
    std::vector<PatternItem> items;
    if (pattern == "*.*") pattern = "*";
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        bool last = i + 1 == pattern.size();
        char next = last ? '\0' : pattern[i + 1];
        if (c == '?')
            items.push_back({Token::DosQuestion, c});
        else if (c == '*')
            items.push_back({next == '.' ? Token::DosStar : Token::Star, c});
        else if (c == '.' && (last || next == '?' || next == '*'))
            items.push_back({Token::DosDot, c});
        else
            items.push_back({Token::Literal, c});
    }
    return items;
}

// Matches the items from pi on against the bytes from ni on. Plain items advance in the loop; a
// star tries each length it may take, shortest first, and recurses for the rest.
bool MatchFrom(const std::vector<PatternItem>& p, size_t pi, std::string_view name, size_t ni) {
    while (pi < p.size()) {
        const PatternItem& item = p[pi];
        switch (item.token) {
            case Token::Literal:
                if (ni >= name.size() || Upper(item.c) != Upper(name[ni])) return false;
                ++pi;
                ++ni;
                break;
            case Token::Star:
                for (size_t k = ni; k <= name.size(); ++k)
                    if (MatchFrom(p, pi + 1, name, k)) return true;
                return false;
            case Token::DosStar: {
                // Any run of bytes that stops short of the name's last '.'.
                size_t last_dot = name.rfind('.');
                // With "*.msg", the name "a.b.msg" has its last '.' at 3, so the star may take
                // "a.b" and the rest fits. For "x.msgx" the limit is 1, and the final 'x' is left
                // over. Once ni is past the last '.', the star may run to the end.
                size_t limit =
                    (last_dot != std::string_view::npos && last_dot >= ni) ? last_dot : name.size();
                for (size_t k = ni; k <= limit; ++k)
                    if (MatchFrom(p, pi + 1, name, k)) return true;
                return false;
            }
            case Token::DosQuestion:
                if (ni >= name.size() || name[ni] == '.') {
                    // At the end or before a '.', the run of '?' matches nothing.
                    while (pi < p.size() && p[pi].token == Token::DosQuestion) ++pi;
                } else {
                    ++pi;
                    ++ni;
                }
                break;
            case Token::DosDot:
                // Past the end the dot matches nothing, which lets "readme.*" match "readme".
                if (ni >= name.size()) {
                    ++pi;
                } else if (name[ni] == '.') {
                    ++pi;
                    ++ni;
                } else {
                    return false;
                }
                break;
        }
    }
    // The pattern is used up; bytes left in the name mean no match.
    return ni == name.size();
}

}  // namespace

std::string ToSlashes(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

bool NamesForeignVolume(std::string_view path) {
    size_t colon = path.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    size_t separator = path.find_first_of("/\\");
    // In "SYS:mail/x" the colon at 3 precedes the separator at 8, so it is a volume; in "a/b:c"
    // the separator comes first and the colon is part of a file name.
    return separator == std::string_view::npos || colon < separator;
}

Result<std::string> NormalizePath(std::string_view path) {
    if (NamesForeignVolume(path))
        return MakeError(
            "path names a drive or volume, which this system cannot open: " + std::string(path),
            EINVAL);
    return ToSlashes(path);
}

Result<std::string> ResolvePath(std::string_view path) {
    Result<std::string> normal = NormalizePath(path);
    if (!normal) return normal;
    const std::string& p = *normal;
    // A path that exists as given is returned untouched, without reading any folder.
    if (p.empty() || EntryExists(p)) return p;

    std::string out = p[0] == '/' ? "/" : "";
    // Once a component is not found nothing below it can exist, so the rest is copied without disk
    // access. With only /srv/mail on disk, "/srv/MAIL/New/x" gives "/srv/mail/New/x".
    bool matching = true;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string_view part(p.data() + start, end - start);
        start = end + 1;
        // The leading '/' and doubled separators yield empty parts; the root is already in out.
        if (part.empty()) continue;
        std::string spelling(part);
        if (matching && part != "." && part != "..") {
            if (!EntryExists(JoinPath(out, part))) {
                if (std::optional<std::string> found = FindEntryNoCase(out, part))
                    spelling = *found;
                else
                    matching = false;
            }
        }
        out = JoinPath(out, spelling);
    }
    // The loop drops a trailing '/', so it is put back.
    if (p.size() > 1 && p.back() == '/') out += '/';
    return out;
}

std::string JoinPath(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    std::string out(a);
    if (out.back() != '/' && !b.empty() && b.front() != '/') out += '/';
    // Only one of two meeting separators is removed: "a/" and "/b" give "a/b".
    if (out.back() == '/' && !b.empty() && b.front() == '/') b.remove_prefix(1);
    out += b;
    return out;
}

std::string_view FileNameOf(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string_view::npos) return ".";
    // For "/file" the text before the slash is empty, yet the folder is the root.
    if (slash == 0) return "/";
    return ToSlashes(path.substr(0, slash));
}

bool HasWildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
    return MatchFrom(CompilePattern(pattern), 0, name, 0);
}

}  // namespace veltrane::sys
