// Look-ups in a program's resource tables.
#include "platform/ui/resources.h"

namespace veltrane::ui {

// Searches the tables with find, so asking for an unknown id adds no entry and yields an empty
// string or null.
std::string Resources::LoadString(int id) const {
    auto it = strings.find(id);
    return it == strings.end() ? std::string() : it->second;
}

std::string Resources::Prompt(int id) const {
    std::string s = LoadString(id);
    auto nl = s.find('\n');
    return nl == std::string::npos ? s : s.substr(0, nl);
}

// Splits at the first newline only: "Save file\nSave" gives "Save", and text without a newline has
// no tooltip.
std::string Resources::Tooltip(int id) const {
    std::string s = LoadString(id);
    auto nl = s.find('\n');
    return nl == std::string::npos ? std::string() : s.substr(nl + 1);
}

// The pointer refers into the map and lasts only as long as that entry.
const DialogTemplate* Resources::FindDialog(int id) const {
    auto it = dialogs.find(id);
    return it == dialogs.end() ? nullptr : &it->second;
}

}  // namespace veltrane::ui
