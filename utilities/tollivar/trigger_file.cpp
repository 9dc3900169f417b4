// Writing the trigger file and reading the activation tool's command line.
#include "utilities/tollivar/trigger_file.h"

#include "common/ini_line.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"

namespace veltrane::tollivar {

// Turns a command line into a trigger path and an option string, and writes the options to that
// path. ParseTollivarCommandLine starts from the defaults and overrides them from the tokens.
// UseInstalledTriggerFile belongs after it and before WriteTriggerFile, because it recognises an
// unset path by comparing it with the default.
std::vector<std::string> CommandLineTokens(std::string_view line) {
    std::vector<std::string> tokens;
    std::size_t pos = line.find_first_not_of(' ');
    while (pos != std::string_view::npos && pos < line.size()) {
        bool quoted = false;
        std::size_t end = pos;
        for (; end < line.size(); ++end) {
            // Quotes may open inside a token; blanks up to the closing quote then belong to it.
            if (line[end] == '"') quoted = !quoted;
            if (line[end] == ' ' && !quoted) break;
        }
        if (end >= line.size() && quoted) break;  // left open: dropped
        std::string token(line.substr(pos, end - pos));
        common::TrimSpaces(token);
        // Ends the list, not just this token, and ensures that front() and back() below have
        // characters to read.
        if (token.size() < 2) break;
        if (token.front() == '"') token.front() = ' ';
        if (token.back() == '"') token.back() = ' ';
        common::TrimSpaces(token);
        if (token.size() < 2) break;
        tokens.push_back(std::move(token));
        pos = line.find_first_not_of(' ', end);
    }
    return tokens;
}

TollivarSettings ParseTollivarCommandLine(std::string_view line) {
    TollivarSettings s;
    for (const auto& t : CommandLineTokens(line)) {
        // Needs at least one character of value, so "/f=" keeps the default. A leading program
        // path such as /usr/bin/x is passed over because its third character is not '='.
        if (t.size() < 4 || (t[0] != '-' && t[0] != '/') || t[2] != '=') continue;
        const std::string value = t.substr(3);
        if (t[1] == 'f' || t[1] == 'F') {
            s.triggerPath = value;
        } else if (t[1] == 'o' || t[1] == 'O') {
            s.options = value.substr(0, kMaxOptionLength);
        }
    }
    return s;
}

void UseInstalledTriggerFile(TollivarSettings& settings, std::string_view baseDirectory) {
    // A path given by the user wins, and an empty base directory leaves the default in place.
    if (settings.triggerPath != kDefaultTriggerPath || baseDirectory.empty()) return;
    settings.triggerPath = sys::JoinPath(sys::JoinPath(baseDirectory, "Tollivar"), "~POLL.TMP");
}

sys::Status WriteTriggerFile(std::string_view path, std::string_view options) {
    // Cuts to 32 characters again, for options that did not come from the parser.
    return sys::WriteFileAtomically(path, options.substr(0, kMaxOptionLength));
}

}  // namespace veltrane::tollivar
