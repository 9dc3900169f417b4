#include "common/processing_lines.h"

#include <algorithm>

#include "common/feature_lines.h"
#include "common/password_codec.h"
#include "platform/sys/ascii.h"

namespace veltrane::common {

bool ScanDirLine::ServerPath() const {
    const std::size_t slash = folder.find_first_of("/\\");
    return slash != std::string::npos && slash > 0 &&
           folder.find(':', slash + 1) != std::string::npos;
}

std::string ScanDirLine::ServerName() const {
    return ServerPath() ? folder.substr(0, folder.find_first_of("/\\")) : std::string();
}

std::string ScanDirLine::SearchPattern() const {
    const char last = folder.empty() ? '\0' : folder.back();
    return folder + (last == '\\' || last == '/' ? "" : "\\") + "*.MSG";
}

bool ReadScanDirPriority(std::string_view field) {
    return sys::EqualsNoCase(field, "Yes");
}

ScanDirLine ReadScanDirLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 4, LastField::kEndsAtComma);
    return {f[0], f[1], DecodePasswordText(f[2]), ReadScanDirPriority(f[3])};
}

std::string WriteScanDirLine(const ScanDirLine& line) {
    return line.folder + "," + line.login + "," + EncodePasswordText(line.password) + "," +
           (line.priority ? "Yes" : "No");
}

AutoCCLine ReadAutoCCLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 3);
    AutoCCLine line;
    line.address = f[0];
    const std::string& options = f[1];
    for (std::size_t i = 0; i < line.options.size() && i < options.size(); ++i)
        line.options[i] = options[i] == '1';
    line.targets = BarItems(f[2]);
    if (options.size() < kAutoCCOptionDigits)
        line.notRead = kAutoCCOptionsShort;
    else if (f[2].empty())
        line.notRead = kAutoCCWithoutTargets;
    return line;
}

std::string WriteAutoCCOptions(const AutoCCLine& line) {
    std::string options(kAutoCCOptionsWritten, '0');
    for (std::size_t i = 0; i < line.options.size(); ++i)
        if (line.options[i]) options[i] = '1';
    return options;
}

std::string WriteAutoCCLine(const AutoCCLine& line) {
    std::string targets;
    for (const std::string& target : line.targets) targets += (targets.empty() ? "" : "|") + target;
    return line.address + "," + WriteAutoCCOptions(line) + "," + targets;
}

RavelinRuleLine ReadRavelinRuleLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 3);
    return {f[0], f[1], f[2]};
}

std::string WriteRavelinRuleLine(const RavelinRuleLine& line) {
    return line.name + "," + line.marker + "," + line.description;
}

int ApplySubscriptionLine(std::string_view key, std::string_view value,
                          std::vector<SubscribedList>& lists) {
    if (value.empty()) return 0;
    auto list = std::find_if(lists.begin(), lists.end(), [key](const SubscribedList& l) {
        return sys::EqualsNoCase(l.address, key);
    });
    if (list == lists.end() || !list->members) return 0;
    std::vector<std::string>& members = *list->members;
    const std::string_view address = value.substr(1);
    auto held = std::find_if(members.begin(), members.end(), [address](const std::string& m) {
        return sys::EqualsNoCase(m, address);
    });
    if (value.front() == '+') {
        if (held != members.end() || address.empty()) return 0;
        members.insert(members.begin(), std::string(address));
        return 1;
    }
    if (held == members.end()) return 0;
    members.erase(held);
    return -1;
}

namespace {

// The three fields of a MIME table line, or none without both commas.
std::optional<std::array<std::string, 3>> ThreeFields(std::string_view value) {
    const ListFields f = SplitListLine(value, 3);
    if (!f.Written(2)) return std::nullopt;
    return std::array<std::string, 3>{f[0], f[1], f[2]};
}

}  // namespace

std::optional<MimeTypeLine> ReadMimeTypeLine(std::string_view value) {
    auto f = ThreeFields(value);
    if (!f) return std::nullopt;
    return MimeTypeLine{(*f)[0], (*f)[1], (*f)[2]};
}

std::optional<MimeImageLinkLine> ReadMimeImageLinkLine(std::string_view value) {
    auto f = ThreeFields(value);
    if (!f) return std::nullopt;
    return MimeImageLinkLine{(*f)[0], (*f)[1], (*f)[2]};
}

}  // namespace veltrane::common
