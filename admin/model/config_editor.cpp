#include "admin/model/config_editor.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "admin/model/setting_recorders.h"
#include "common/ini_line.h"
#include "common/setting_reading.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"

namespace veltrane::admin {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t npos = std::string::npos;

bool EqualAt(const std::string& t, std::size_t p, std::string_view s, bool ignoreCase) {
    if (p > t.size() || t.size() - p < s.size()) return false;
    const std::string_view here = std::string_view(t).substr(p, s.size());
    return ignoreCase ? sys::EqualsNoCase(here, s) : here == s;
}

// The character at p, or the terminator (0) beyond the text.
char At(const std::string& t, std::size_t p) {
    return p < t.size() ? t[p] : '\0';
}

// Position of the CR LF that ends the line holding p, or the text's end.
std::size_t LineEnd(const std::string& t, std::size_t p) {
    std::size_t e = t.find(kCrLf, p);
    return e == npos ? t.size() : e;
}

// Position after the line end of the line holding p.
std::size_t AfterLine(const std::string& t, std::size_t p) {
    std::size_t e = LineEnd(t, p);
    return e == t.size() ? e : e + 2;
}

// At a line start: the key (any case), blanks, "=". Position after the "=".
std::size_t MatchKey(const std::string& t, std::size_t p, std::string_view key) {
    if (key.empty() || !EqualAt(t, p, key, true)) return npos;
    std::size_t q = p + key.size();
    std::size_t end = LineEnd(t, p);
    while (q < end && t[q] == ' ') ++q;
    return (q < end && t[q] == '=') ? q + 1 : npos;
}

struct Found {
    std::size_t start = 0;  // the line's start
    std::size_t value = 0;  // after the "="
};

// The first line of the key at or after `from` (a line start).
std::optional<Found> FindKeyLine(const std::string& t, std::string_view key, std::size_t from = 0) {
    for (std::size_t p = from; p < t.size(); p = AfterLine(t, p)) {
        std::size_t v = MatchKey(t, p, key);
        if (v != npos) return Found{p, v};
    }
    return std::nullopt;
}

// The last line of the key at or after `from`: the one the readers take.
std::optional<Found> FindLastKeyLine(const std::string& t, std::string_view key,
                                     std::size_t from = 0) {
    std::optional<Found> last;
    for (auto found = FindKeyLine(t, key, from); found;
         found = FindKeyLine(t, key, AfterLine(t, found->start)))
        last = found;
    return last;
}

// True when more than one row reads its value under the older name
// (ClientTimeOut stands for five time-outs).
bool OlderNameShared(std::string_view oldKey) {
    int rows = 0;
    for (const common::Setting* setting : common::AllSettings()) {
        std::string_view names = setting->olderNames;
        while (!names.empty()) {
            const std::size_t bar = names.find('|');
            const std::string_view name = names.substr(0, bar);
            if (sys::EqualsNoCase(name, oldKey)) {
                ++rows;
                break;
            }
            names.remove_prefix(bar == npos ? names.size() : bar + 1);
        }
    }
    return rows > 1;
}

void EraseLine(std::string& t, const Found& found) {
    t.erase(found.start, AfterLine(t, found.start) - found.start);
}

std::optional<std::size_t> FindSection(const std::string& t, std::string_view header) {
    if (header.empty()) return std::nullopt;
    for (std::size_t p = 0; p < t.size(); p = AfterLine(t, p)) {
        if (EqualAt(t, p, header, true)) return p;
    }
    return std::nullopt;
}

enum class Ends { kComma, kLine };

// Tests only: VELTRANE_EDITOR_PASSES_OVER names a line, "Key=value start",
// that the editor does not see, as if it could not match it to its entry.
bool PassedOver(std::string_view key, std::string_view value) {
    static const std::string line = [] {
        const char* set = std::getenv("VELTRANE_EDITOR_PASSES_OVER");
        return std::string(set ? set : "");
    }();
    if (line.empty()) return false;
    const std::size_t equals = line.find('=');
    return equals != npos && sys::EqualsNoCase(key, std::string_view(line).substr(0, equals)) &&
           value.substr(0, line.size() - equals - 1) == std::string_view(line).substr(equals + 1);
}

bool EqualText(std::string_view a, std::string_view b, bool ignoreCase) {
    return ignoreCase ? sys::EqualsNoCase(a, b) : a == b;
}

// The entry line of `key` whose value begins with `first` followed by a comma
// or the value's end (kComma), or whose whole value is `first` (kLine). Each
// line is taken as the server reads it (common's rule: key and value trimmed
// of blanks, a line whose key begins with a blank or whose value is blank is
// no setting), and so is `first`, which opens the value: a blank before it is
// none. Exact letter case wins; a line that differs only in letter case is
// taken next.
std::optional<Found> FindEntry(const std::string& t, std::string_view key, std::string_view first,
                               Ends ends) {
    while (!first.empty() && first.front() == ' ') first.remove_prefix(1);
    // The server's reading drops blanks that end the value: a name that ends
    // the value is found without them.
    std::string_view bare = first;
    while (!bare.empty() && bare.back() == ' ') bare.remove_suffix(1);
    for (bool ignoreCase : {false, true}) {
        for (std::size_t p = 0; p < t.size(); p = AfterLine(t, p)) {
            std::size_t v = MatchKey(t, p, key);
            if (v == npos) continue;
            const std::size_t end = LineEnd(t, p);
            // Most lines are passed over by their first letters, unread.
            std::size_t start = v;
            while (start < end && t[start] == ' ') ++start;
            if (!EqualAt(t, start, bare, true)) continue;
            std::string lineKey = t.substr(p, v - 1 - p);
            std::string value = t.substr(v, end - v);
            if (!common::TakeConfigFileLine(lineKey, value) || PassedOver(lineKey, value))
                continue;
            while (At(t, v) == ' ') ++v;
            const std::string_view read = value;
            bool found = false;
            if (ends == Ends::kLine) {
                found = EqualText(read, bare, ignoreCase);
            } else {
                // An entry's first fields end at a comma, or at the value's
                // end when they are the whole value.
                found = (read.size() > first.size() && read[first.size()] == ',' &&
                         EqualText(read.substr(0, first.size()), first, ignoreCase)) ||
                        EqualText(read, bare, ignoreCase);
            }
            if (found) return Found{p, v};
        }
    }
    // An older replacement rule is stored with its pattern as the key.
    if (ends == Ends::kComma && key.size() == common::settings::ReplaceRule.key.size() &&
        EqualAt(std::string(key), 0, common::settings::ReplaceRule.key, true)) {
        for (std::size_t p = 0; p < t.size(); p = AfterLine(t, p)) {
            std::size_t v = MatchKey(t, p, first);
            if (v != npos) return Found{p, v};
        }
    }
    return std::nullopt;
}

std::pair<std::string_view, std::string_view> SplitOnce(std::string_view text, char separator) {
    std::size_t at = text.find(separator);
    if (at == npos) return {text, std::string_view()};
    return {text.substr(0, at), text.substr(at + 1)};
}

// Inserts a line at the end of the section whose header starts at `header`:
// after its last non-blank line, before the blank lines that precede the next
// header or the end of the text.
void InsertAtSectionEnd(std::string& t, std::size_t header, std::size_t headerLength,
                        const std::string& line) {
    std::size_t h = t.find(kCrLf, header + headerLength);
    if (h == npos) {
        t += "\r\n" + line + "\r\n";
        return;
    }
    std::size_t e = t.find("\r\n[", h);
    if (e == npos) e = t.size();
    auto blankPair = [&](std::size_t p) { return EqualAt(t, p, "\r\n\r\n", false); };
    std::size_t p = e >= 2 ? e - 2 : 0;
    bool blank = blankPair(p);
    while (p > h) {
        p = p >= 2 ? p - 2 : 0;
        if (!blankPair(p)) break;
        blank = true;
    }
    if (At(t, p) == '\0') {
        blank = true;
    } else if (At(t, p + 2) == '\0') {
        p += 2;
        blank = true;
    } else {
        p += 4;
    }
    if (At(t, p) == '\0') blank = true;
    if (p > t.size()) p = t.size();
    t.insert(p, blank ? line + "\r\n" : "\r\n" + line + "\r\n");
}

void InsertSettingLine(std::string& t, std::string_view value, std::string_view key,
                       std::string_view section) {
    std::string line = std::string(key) + "=" + std::string(value);
    if (auto at = FindSection(t, section)) {
        InsertAtSectionEnd(t, *at, section.size(), line);
    } else {
        t += "\r\n\r\n" + std::string(section) + "\r\n" + line + "\r\n";
    }
}

// An older name several rows share stays: removing it would take the value
// from the other rows, which then fall back to their defaults. The key's line
// goes after the last line of the older name instead, since the readers take
// the last line of either name.
bool SetKeyAfterSharedOlderLine(std::string& t, const std::string& line, std::string_view key,
                                std::string_view oldKey) {
    if (!OlderNameShared(oldKey)) return false;
    auto last = FindLastKeyLine(t, oldKey);
    if (!last) return false;
    if (auto below = FindLastKeyLine(t, key, AfterLine(t, last->start))) {
        t.replace(below->start, LineEnd(t, below->start) - below->start, line);
        return true;
    }
    // A line of the key above the older one is overridden by it: it goes.
    if (auto above = FindKeyLine(t, key)) {
        t.erase(above->start, AfterLine(t, above->start) - above->start);
        last = FindLastKeyLine(t, oldKey);
    }
    const std::size_t after = AfterLine(t, last->start);
    t.insert(after, after == t.size() && LineEnd(t, last->start) == t.size()
                        ? "\r\n" + line + "\r\n"
                        : line + "\r\n");
    return true;
}

// Every program reads a key written twice by its last line (a file edited
// by hand): the value goes there, so that the running server, a restart and
// a fresh console all take what was saved. Earlier lines stay as they are.
void SetKeyLine(std::string& t, const std::string& line, std::string_view key,
                std::string_view section, std::string_view oldKey) {
    bool sameKey = oldKey.size() == key.size() && EqualAt(std::string(oldKey), 0, key, true);
    if (!oldKey.empty() && !sameKey && SetKeyAfterSharedOlderLine(t, line, key, oldKey)) return;
    if (auto found = FindLastKeyLine(t, key)) {
        t.replace(found->start, LineEnd(t, found->start) - found->start, line);
    } else if (auto at = FindSection(t, section)) {
        InsertAtSectionEnd(t, *at, section.size(), line);
    } else {
        t += "\r\n\r\n" + std::string(section) + "\r\n" + line + "\r\n";
    }
    // Every line of the older name goes: one left below the key's line would
    // be the one read.
    if (!oldKey.empty() && !sameKey) {
        while (auto old = FindKeyLine(t, oldKey)) EraseLine(t, *old);
    }
}

std::string OptionLabel(std::string_view labels, std::string_view value) {
    std::int32_t n = common::ReadWholeNumber(value);
    for (; n > 0; --n) {
        std::size_t bar = labels.find('|');
        if (bar == npos) break;
        labels.remove_prefix(bar + 1);
    }
    return std::string(labels.substr(0, labels.find('|')));
}

struct Field {
    std::size_t start;
    std::size_t end;
};

// Field n (from 1) of the entry line whose value starts at `value`.
std::optional<Field> FieldOf(const std::string& t, const Found& entry, int n) {
    std::size_t lineEnd = LineEnd(t, entry.start);
    std::size_t start = entry.value;
    for (int k = 1; k < n; ++k) {
        std::size_t comma = t.find(',', start);
        if (comma == npos || comma >= lineEnd) return std::nullopt;
        start = comma + 1;
    }
    if (n < 1) return std::nullopt;
    std::size_t comma = t.find(',', start);
    std::size_t end = (comma == npos || comma > lineEnd) ? lineEnd : comma;
    return Field{start, end};
}

// The entry, field number and item of a value command: "first|item" for the
// third field (Var3), "first|n|item" for field n (VarX).
struct FieldItem {
    std::string_view first;
    int field;
    std::string_view item;
};

FieldItem SplitFieldItem(std::string_view rest, bool numbered) {
    auto [first, more] = SplitOnce(rest, '|');
    int n = 3;
    if (numbered) {
        auto [number, item] = SplitOnce(more, '|');
        n = common::ReadWholeNumber(number);
        more = item;
    }
    return {first, n, more};
}

bool AddValueToField(std::string& t, const ConfigCommand& c, std::string_view first, int n,
                     std::string_view value) {
    auto entry = FindEntry(t, c.key, first, Ends::kComma);
    if (!entry) return false;
    auto field = FieldOf(t, *entry, n);
    if (!field) return true;
    if (field->start == field->end) {
        t.insert(field->start, value);
    } else {
        t.insert(field->end, "|" + std::string(value));
    }
    return true;
}

// False when no line of the entry was found; an item the field lacks is
// gone already.
bool DeleteValueFromField(std::string& t, const ConfigCommand& c, std::string_view first, int n,
                          std::string_view value) {
    if (value.empty()) return true;
    auto entry = FindEntry(t, c.key, first, Ends::kComma);
    if (!entry) return false;
    auto field = FieldOf(t, *entry, n);
    if (!field || field->start == field->end) return true;
    std::string_view text(t.data() + field->start, field->end - field->start);
    std::size_t at = text.find(value);
    if (at == npos) return true;
    std::size_t after = at + value.size();
    bool endsItem = after == text.size() || text[after] == '|';
    if (!endsItem) return true;
    if (at == 0) {
        t.erase(field->start, after < text.size() ? value.size() + 1 : value.size());
    } else if (text[at - 1] == '|') {
        t.erase(field->start + at - 1, value.size() + 1);
    }
    return true;
}

bool MoveEntry(std::string& t, const ConfigCommand& c) {
    auto [first, follow] = SplitOnce(c.rest, ',');
    auto entry = FindEntry(t, c.key, first, Ends::kComma);
    if (!entry) return false;
    std::size_t end = AfterLine(t, entry->start);
    std::string line = t.substr(entry->start, end - entry->start);
    if (line.size() < 2 || line.compare(line.size() - 2, 2, kCrLf) != 0) line += "\r\n";
    t.erase(entry->start, end - entry->start);
    std::size_t where = entry->start;
    if (follow.empty()) {
        if (auto header = FindSection(t, c.section)) {
            std::size_t h = t.find(kCrLf, *header + c.section.size());
            if (h != npos) where = h + 2;
        }
    } else if (auto after = FindEntry(t, c.key, follow, Ends::kComma)) {
        std::size_t e = LineEnd(t, after->start);
        if (e == t.size()) t += "\r\n";
        where = e + 2;
    }
    t.insert(where, line);
    return true;
}

// The configuration files under the names the server reads them by. A file
// the console creates gets that spelling, so that the server finds it; an
// existing file of the name in another letter case is found all the same.
constexpr std::string_view kServerFileNames[] = {
    "ACCESS.DAT",   "ALIAS.DAT",    "AUTOCC.DAT",  "CONNECT.DAT",  "DOMAIN.DAT",  "ETRN.DAT",
    "MAILSCAN.DAT", "PARSE.DAT",    "RAVELIN.DAT", "REPLACE.DAT",  "RESPOND.DAT", "SCHEDULE.DAT",
    "SUBSCRBE.DAT", "USERLINK.DAT", "USERS.DAT",   "VELTRANE.DAT",
};

}  // namespace

std::string ServerSpelling(std::string_view file) {
    std::size_t slash = file.find_last_of("/\\");
    std::size_t start = slash == npos ? 0 : slash + 1;
    std::string_view name = file.substr(start);
    for (std::string_view known : kServerFileNames) {
        if (known.size() == name.size() && EqualAt(std::string(name), 0, known, true)) {
            return std::string(file.substr(0, start)) + std::string(known);
        }
    }
    return std::string(file);
}

std::string PrepareConfigText(std::string_view bytes) {
    std::string t;
    t.reserve(bytes.size() + bytes.size() / 16 + 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) t += '\r';
        t += bytes[i];
    }
    if (t.size() < 2 || t.compare(t.size() - 2, 2, kCrLf) != 0) t += kCrLf;
    return t;
}

bool EditConfigText(std::string& t, const ConfigCommand& c, std::string_view value, bool* noLine) {
    const std::string& m = c.method;
    bool found = true;
    if (noLine) *noLine = false;
    if (c.verb == "SET") {
        std::string written;
        if (m == "INT" || m == "STR") {
            written = value;
        } else if (m.compare(0, 4, "OPT|") == 0) {
            written = OptionLabel(std::string_view(m).substr(4), value);
        }
        SetKeyLine(t, c.key + "=" + written, c.key, c.section, c.rest);
        return true;
    }
    if (c.verb == "ADD" && m == "AddSetting") {
        InsertSettingLine(t, c.rest, c.key, c.section);
    } else if (c.verb == "ADD" && (m == "AddValueToVar3" || m == "AddValueToVarX")) {
        FieldItem f = SplitFieldItem(c.rest, m == "AddValueToVarX");
        found = AddValueToField(t, c, f.first, f.field, f.item);
    } else if (c.verb == "MOVE" && m == "MoveOnFirstSetting") {
        found = MoveEntry(t, c);
    } else if (c.verb == "MOD" && m == "ModifyOnFirstSetting") {
        auto [first, line] = SplitOnce(c.rest, '|');
        if (auto entry = FindEntry(t, c.key, first, Ends::kComma)) {
            std::size_t end = AfterLine(t, entry->start);
            t.replace(entry->start, end - entry->start, c.key + "=" + std::string(line) + "\r\n");
        } else {
            InsertSettingLine(t, line, c.key, c.section);
        }
    } else if (c.verb == "MOD" && m == "ModifyVar2Setting") {
        auto [first, field2] = SplitOnce(c.rest, '|');
        if (auto entry = FindEntry(t, c.key, first, Ends::kComma)) {
            if (auto f = FieldOf(t, *entry, 2)) t.replace(f->start, f->end - f->start, field2);
        } else {
            found = false;
        }
    } else if (c.verb == "MOD" && m == "ModifySettingsBlock") {
        auto [first, more] = SplitOnce(c.rest, '|');
        auto [range, block] = SplitOnce(more, '|');
        int a = 1;
        int b = 1;
        if (range.find('-') != npos) {
            auto [low, high] = SplitOnce(range, '-');
            a = common::ReadWholeNumber(low);
            b = common::ReadWholeNumber(high);
        }
        auto entry = FindEntry(t, c.key, first, Ends::kComma);
        found = entry.has_value();
        if (entry && a >= 1 && b >= a) {
            auto fa = FieldOf(t, *entry, a);
            auto fb = FieldOf(t, *entry, b);
            if (fa && fb) t.replace(fa->start, fb->end - fa->start, block);
        }
    } else if (c.verb == "DEL" && (m == "DeleteValueFromVar3" || m == "DeleteValueFromVarX")) {
        FieldItem f = SplitFieldItem(c.rest, m == "DeleteValueFromVarX");
        found = DeleteValueFromField(t, c, f.first, f.field, f.item);
    } else if (c.verb == "DEL" &&
               (m == "DeleteOnFirstSetting" || m == "DeleteOnFirstTwoSettings")) {
        auto entry = FindEntry(t, c.key, c.rest, Ends::kComma);
        found = entry.has_value();
        if (entry) EraseLine(t, *entry);
    } else if (c.verb == "DEL" && m == "DeleteOnAllFirstSettings") {
        // Every line of the entry, which may have none (a rule's type sets).
        while (auto entry = FindEntry(t, c.key, c.rest, Ends::kComma)) EraseLine(t, *entry);
    } else if (c.verb == "DEL" && m == "DeleteOnExactSetting") {
        auto entry = FindEntry(t, c.key, c.rest, Ends::kLine);
        found = entry.has_value();
        if (entry) EraseLine(t, *entry);
    } else if (c.verb == "DEL" && m == "DeleteAnyINILine") {
        std::string_view keys = c.rest;
        while (!keys.empty()) {
            auto [key, more] = SplitOnce(keys, '|');
            if (auto found = FindKeyLine(t, key)) EraseLine(t, *found);
            keys = more;
        }
    } else {
        return false;
    }
    if (noLine) *noLine = !found;
    return true;
}

namespace {

std::string FolderOf(std::string_view baseDirectory) {
    std::string path(baseDirectory);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path;
}

// The path a message names a file by: as it is on disk where it exists.
std::string ShownPath(const std::string& path) {
    auto resolved = sys::ResolvePath(path);
    return resolved ? *resolved : sys::ToSlashes(path);
}

// A failure about the file at path, named once by its path.
sys::Status FileError(const std::string& path, const sys::Error& error) {
    const std::string shown = ShownPath(path);
    if (error.reason.find(shown) != std::string::npos)
        return sys::MakeError(error.reason, error.code);
    return sys::MakeError(shown + ": " + error.reason, error.code);
}

}  // namespace

std::string ConfigPathOnDisk(std::string_view baseDirectory, std::string_view file) {
    return ShownPath(FolderOf(baseDirectory) + std::string(file));
}

sys::Status ApplyConfigCommands(std::string_view baseDirectory,
                                const std::vector<const PendingChange*>& changes,
                                std::vector<sys::Status>& edits, std::string* held) {
    edits.assign(changes.size(), sys::Status{});
    const ConfigCommand* first = nullptr;
    for (const PendingChange* change : changes)
        if (change->command && change->command->Complete()) {
            first = &*change->command;
            break;
        }
    if (!first) {
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const PendingChange& change = *changes[i];
            if (change.command)
                edits[i] = sys::MakeError("the edit of " + std::string(change.verb.str()) + " " +
                                          change.setting_name.str() +
                                          " names no complete file and section");
        }
        return {};
    }
    const std::string path = FolderOf(baseDirectory) + ServerSpelling(first->file);

    std::string original;
    bool existed = true;
    auto read = sys::ReadWholeFile(path);
    if (read) {
        original = std::move(*read);
    } else if (read.error().code == ENOENT) {
        existed = false;
    } else {
        return FileError(path, read.error());
    }
    // Every edit is made on the text in memory, in order; the file is
    // written once, so a run of changes costs one rewrite, not one each.
    std::string text = PrepareConfigText(original);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const PendingChange& change = *changes[i];
        if (!change.command) continue;
        const ConfigCommand& command = *change.command;
        std::string what = std::string(change.verb.str()) + " " + change.setting_name.str();
        if (!command.Complete()) {
            edits[i] = sys::MakeError("the edit of " + what + " names no complete file and section");
        } else if (bool noLine = false; !EditConfigText(text, command, change.value, &noLine)) {
            edits[i] = sys::MakeError(ShownPath(path) + ": unknown edit " + command.verb + "," +
                                      command.method + " for " + what);
        } else if (noLine) {
            // Nothing was there to change: the change is not made, and the
            // running server is not told of it.
            edits[i] = sys::MakeError("found no line to act on in " + ShownPath(path), 0);
        }
    }
    if (existed && text == original) {
        if (held) *held = std::move(original);
        return {};
    }
    sys::Status written = sys::WriteFileAtomically(path, text);
    if (!written) {
        // The rewrite can fail after the new file took the old one's place
        // (flushing the folder): the edits are made then, and must not be
        // made a second time.
        auto now = sys::ReadWholeFile(path);
        if (!now || *now != text) return FileError(path, written.error());
    }
    if (held) *held = std::move(text);
    return {};
}

std::string ConfigFileKey(std::string_view file) {
    std::vector<std::string> names;
    std::string name;
    auto end = [&] {
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(sys::Upper(name));
        }
        name.clear();
    };
    for (char c : file) {
        if (c == '/' || c == '\\')
            end();
        else
            name += c;
    }
    end();
    std::string key;
    for (const std::string& n : names) key += (key.empty() ? "" : "/") + n;
    return key;
}

std::uint64_t FileFingerprint(std::string_view bytes) {
    // FNV-1a over the bytes, then the length.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return hash ^ (static_cast<std::uint64_t>(bytes.size()) * 0x9E3779B97F4A7C15ull);
}

void RememberConfigFiles(AdminModel& model) {
    auto& files = model.ConfigFilesAsRead.emplace();
    const std::string base = FolderOf(model.BaseDirectory);
    for (std::string_view folder : {"config", "HTTP/RES"}) {
        auto found = sys::FindFiles(base + std::string(folder) + "/*");
        if (!found) continue;
        for (const sys::FoundFile& f : *found) {
            auto bytes = sys::ReadWholeFile(base + std::string(folder) + "/" + f.name);
            if (bytes)
                files[ConfigFileKey(std::string(folder) + "/" + f.name)] = FileFingerprint(*bytes);
        }
    }
}

std::vector<std::string> FilesChangedSinceRead(const AdminModel& model,
                                               const PendingChangeList& changes) {
    std::vector<std::string> changed;
    if (!model.ConfigFilesAsRead) return changed;
    const std::string base = FolderOf(model.BaseDirectory);
    std::vector<std::string> looked;
    for (const PendingChange& change : changes) {
        if (!change.command || !change.command->Complete()) continue;
        const std::string key = ConfigFileKey(ServerSpelling(change.command->file));
        if (std::find(looked.begin(), looked.end(), key) != looked.end()) continue;
        looked.push_back(key);
        const std::string path = base + key;
        auto now = sys::ReadWholeFile(path);
        if (!now && now.error().code != ENOENT) continue;
        auto before = model.ConfigFilesAsRead->find(key);
        const bool wasThere = before != model.ConfigFilesAsRead->end();
        const bool same = now ? wasThere && before->second == FileFingerprint(*now) : !wasThere;
        if (!same) changed.push_back(ShownPath(path));
    }
    return changed;
}

}  // namespace veltrane::admin
