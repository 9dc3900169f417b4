// Reading the small clients' settings file and expanding environment references.
#include "utilities/ludwell32/settings_file.h"

#include <cstdio>
#include <memory>

#include "common/ini_line.h"
#include "platform/sys/path.h"

// Turns a settings file into calls to a handler. Read resolves the path, takes the file line by
// line, passes over comments and sections, has ExpandEnvironmentRefs replace the references and
// hands on key and value. Variables come through an EnvLookup, so the expansion itself does not
// depend on the process environment. Nothing is kept between calls, and a file that cannot be
// opened simply yields no lines.
extern char** environ;

namespace veltrane::ludwell32 {

EnvLookup ProcessEnvironment() {
    return [](std::string_view name) -> std::optional<std::string> {
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            // Split at the first "=", so "A=b=c" is the name "A" with the value "b=c".
            const std::size_t eq = entry.find('=');
            if (eq == std::string_view::npos) continue;
            if (sys::EqualsNoCase(entry.substr(0, eq), name))
                return std::string(entry.substr(eq + 1));
        }
        return std::nullopt;
    };
}

// With USER set to "ann", "%USER%-x%" becomes "ann-x%" in MailCheck style and "ann-x" in QuickSend
// style, as the last "%" has no partner.
std::optional<std::string> ExpandEnvironmentRefs(std::string_view value, EnvRefStyle style,
                                                 const EnvLookup& lookup) {
    std::string out;
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t open = value.find('%', pos);
        if (open == std::string_view::npos) {
            out.append(value.substr(pos));
            break;
        }
        out.append(value.substr(pos, open - pos));
        const std::size_t close = value.find('%', open + 1);
        if (close == std::string_view::npos) {
            if (style == EnvRefStyle::MailCheck) out.append(value.substr(open));
            break;
        }
        // Two "%" in a row look up an empty name; they do not stand for one sign.
        auto found = lookup(value.substr(open + 1, close - open - 1));
        if (found) {
            out += *found;
        } else if (style == EnvRefStyle::QuickSend) {
            return std::nullopt;
        }
        // Going on behind the closing sign keeps a "%" inside an inserted value from being taken
        // for a reference.
        pos = close + 1;
    }
    if (out.size() > kSettingsValueLimit) out.resize(kSettingsValueLimit);
    return out;
}

int SettingsFile::Read(const std::string& path, EnvRefStyle style, const EnvLookup& lookup,
                       const SettingHandler& setting) {
    if (path.empty()) return 0;
    auto resolved = sys::ResolvePath(path);
    if (!resolved) return 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(resolved->c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return 0;
    int used = 0;
    std::string key;
    std::string value;
    for (;;) {
        const int code = common::ReadIniLine(file.get(), key, value);
        if (code != common::kIniLineRead && code != common::kIniNoEquals &&
            code != common::kIniLineCut) {
            break;
        }
        // A cut line is the last one: it ends the file, or it is too long and
        // reading stops there without using it.
        const bool tooLong =
            key.size() >= common::kIniFieldLimit || value.size() >= common::kIniFieldLimit;
        if (code == common::kIniLineCut && tooLong) break;
        if (code != common::kIniNoEquals && !key.empty()) {
            const char first = key.front();
            // Tested before the key is trimmed, so a line that begins with a blank is passed over
            // like a comment.
            if (first != ' ' && first != ';' && first != '#' && first != '[') {
                common::TrimSpaces(key);
                common::TrimSpaces(value);
                if (!key.empty() && !value.empty()) {
                    // A refused line is left out and not counted, and reading goes on with the
                    // next one.
                    if (auto expanded = ExpandEnvironmentRefs(value, style, lookup)) {
                        setting(key, *expanded);
                        ++used;
                    }
                }
            }
        }
        if (code == common::kIniLineCut) break;
    }
    return used;
}

bool KeyIs(std::string_view key, std::string_view known) {
    return sys::EqualsNoCase(key, known);
}

bool IsYes(std::string_view value) {
    return !value.empty() && (value[0] == 'Y' || value[0] == 'y');
}

// Given "C:\a b\p.exe" "x y.ini" z with the quotes as shown, the first cut falls after the
// program, the second before z, and the result is x y.ini without quotes.
std::string SettingsPathFromCommandLine(std::string_view line) {
    auto cutAtBlank = [](std::string_view text, bool& found) {
        bool quoted = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '"') quoted = !quoted;
            if (text[i] == ' ' && !quoted) {
                found = true;
                return i;
            }
        }
        found = false;
        return text.size();
    };
    bool found = false;
    const std::size_t programEnd = cutAtBlank(line, found);
    if (!found) return {};
    std::string_view rest = line.substr(programEnd + 1);
    rest = rest.substr(0, cutAtBlank(rest, found));
    if (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
    return std::string(rest);
}

}  // namespace veltrane::ludwell32
