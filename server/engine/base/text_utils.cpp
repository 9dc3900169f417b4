// Text utilities.
#include "server/engine/base/text_utils.h"

namespace veltrane::engine {

namespace {

// Trims, splits and formats short texts without keeping any state between calls. The splitters
// copy their parts into strings the caller supplies or receives, so the results do not depend on
// the input view afterwards. Only the blank character counts as space, except that trimming the
// end in mode 1 also takes CR and LF.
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

}  // namespace

void TrimTextInPlace(std::string& text, int mode) {
    if (text.empty()) return;
    std::size_t start = text.find_first_not_of(' ');
    // A text of blanks only has no start and is emptied whole.
    text.erase(0, start == std::string::npos ? text.size() : start);
    TrimTrailing(text, mode);
}

void ByteToHex(char* buffer, std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    buffer[0] = kDigits[byte >> 4];
    buffer[1] = kDigits[byte & 0x0F];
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
    // The name is already set here, so -1 can come with a changed name and an untouched value.
    if (i == text.size() || text[i] == ' ') return -1;
    start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    value.assign(text.substr(start, i - start));
    // For "RET=FULL ENVID=x" this is 8, the blank after FULL, from which the caller can go on to
    // the next pair.
    return static_cast<int>(i);
}

void SplitPath(std::string_view path, std::string& drive, std::string& directory,
               std::string& name) {
    std::size_t last = path.find_last_of("\\/:");
    name.assign(last == std::string_view::npos ? path : path.substr(last + 1));
    std::size_t colon = path.find(':');
    drive.clear();
    directory.clear();
    // In "C:\mail\a.txt" the name starts at 8 and the folder at 2, giving "C:", "\mail\" and
    // "a.txt".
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

std::vector<std::string> SplitCommaFields(std::string_view text, std::size_t count,
                                          bool lastTakesRest) {
    std::vector<std::string> fields(count);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count && pos <= text.size(); ++i) {
        std::size_t comma = text.find(',', pos);
        // With count 2, "a,b,c" gives "a" and "b", or "a" and "b,c" when the last field takes the
        // rest.
        if (comma == std::string_view::npos || (lastTakesRest && i + 1 == count)) {
            fields[i].assign(text.substr(pos));
            break;
        }
        fields[i].assign(text.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return fields;
}

}  // namespace veltrane::engine
