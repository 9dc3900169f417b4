// Listing the mailboxes of the mail store with their states.
#include "utilities/cardell/mailbox_list.h"

#include <algorithm>

#include "common/mailbox_door.h"
#include "common/setting_reading.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/sys/registry.h"

namespace veltrane::cardell {

// Turns the mailbox folders below a base directory into list items, each a display label with a
// small integer state. FillMailboxList picks the roots for a domain choice, and ScanMailboxRoot
// opens each folder through the mailbox door, classifies it and inserts it in order. The low two
// bits of a state hold the class and 4 or 8 on top marks it, so masking with 3 gives the class
// back. Name, count and domain travel in the label alone, so ParseLabel has to undo what MakeLabel
// builds. The settings functions apply the same lower bound to the limits on reading and on
// writing.
bool ClassFilter::Shows(int state) const {
    switch (state & 3) {
        case kEmpty:
            return empty;
        case kCurrent:
            return current;
        case kFull:
            return full;
        default:
            return overdue;
    }
}

std::string MakeLabel(std::string_view name, int count, std::string_view domain) {
    std::string label(name);
    if (count > 0) label += " (" + std::to_string(count) + ")";
    if (!domain.empty()) label += "\n{" + std::string(domain) + "}";
    return label;
}

LabelParts ParseLabel(std::string_view label) {
    LabelParts parts;
    const std::size_t br = label.find('\n');
    const std::string_view first = label.substr(0, br);
    parts.name = std::string(first.substr(0, first.find(' ')));
    // For "info (3)", a line break and "{a.org}", br is 8 and the size 16, so 16 - 8 - 3 = 5
    // characters from position 10 give "a.org". The subtracted 3 stands for the line break and the
    // two braces.
    if (br != std::string_view::npos && br + 2 < label.size() && label[br + 1] == '{') {
        parts.domain = std::string(label.substr(br + 2, label.size() - br - 3));
    }
    return parts;
}

std::string LabelWithCount(std::string_view label, int count) {
    const LabelParts parts = ParseLabel(label);
    return MakeLabel(parts.name, count, parts.domain);
}

void ScanMailboxRoot(const std::string& root, const std::string& domain, const ScanLimits& limits,
                     const ClassFilter& filter, std::time_t now, std::vector<MailboxItem>& items) {
    auto folders = sys::FindFolders(sys::JoinPath(root, "*.*"));
    if (!folders) return;
    // Days become seconds in 64 bits, so a large limit cannot overflow an int. A limit of 14 puts
    // the cutoff 1209600 seconds before now, and a message exactly at the cutoff is not yet
    // overdue.
    const std::int64_t expired =
        static_cast<std::int64_t>(now) - static_cast<std::int64_t>(limits.expiredMailLimit) * 86400;
    for (const auto& folder : *folders) {
        auto door = common::MailboxDoor::Open(sys::JoinPath(root, folder.name));
        auto messages = door ? door->List(common::MailboxDoor::Detail::kStatus)
                             : sys::Result<std::vector<common::MailboxMessage>>(door.error());
        int count = 0;
        int state = kEmpty;
        // A folder that cannot be opened or listed keeps count 0 and state kEmpty, so it is listed
        // like an empty mailbox.
        if (messages && !messages->empty()) {
            state = kCurrent;
            for (const auto& m : *messages) {
                ++count;
                if (m.modified < expired) state = kOverdue;
            }
            // Overdue wins over full: with a limit of 10, ten recent messages make the mailbox
            // full, but a single old one among them makes it overdue.
            if (state == kCurrent && count >= limits.fullMailboxLimit) state = kFull;
        }
        // ParseLabel ends the name at the first blank, so a name holding one could not be
        // recovered from its label.
        if (folder.name.find(' ') != std::string::npos) continue;
        if (!filter.Shows(state)) continue;
        MailboxItem item{MakeLabel(folder.name, count, domain), state};
        // Keeps items ordered across several calls, so further roots merge into one list. The
        // count is part of the comparison: "bob (12)" comes before "bob (3)".
        auto at = std::find_if(items.begin(), items.end(),
                               [&](const MailboxItem& other) { return other.label > item.label; });
        items.insert(at, std::move(item));
    }
}

std::vector<std::string> DomainList(const std::string& base) {
    std::vector<std::string> list = {std::string(kAllDomains), std::string(kPrimaryDomain)};
    // Without a readable DOMAIN folder the list holds just the two fixed choices.
    if (auto domains = sys::FindFolders(sys::JoinPath(base, "DOMAIN\\*.*"))) {
        for (const auto& d : *domains) {
            if (!d.name.empty() && d.name[0] != '.') list.push_back(d.name);
        }
    }
    return list;
}

std::vector<MailboxItem> FillMailboxList(const std::string& base, std::string_view choice,
                                         const ScanLimits& limits, const ClassFilter& filter,
                                         bool sort, std::time_t now) {
    std::vector<MailboxItem> items;
    if (base.empty()) return items;
    const std::string users = sys::JoinPath(base, "USERS");
    const std::string domainRoot = sys::JoinPath(base, "DOMAIN");
    if (choice == kAllDomains) {
        ScanMailboxRoot(users, "", limits, filter, now, items);
        if (auto domains = sys::FindFolders(sys::JoinPath(domainRoot, "*.*"))) {
            for (const auto& d : *domains) {
                ScanMailboxRoot(sys::JoinPath(domainRoot, d.name), d.name, limits, filter, now,
                                items);
            }
        }
    } else if (choice == kPrimaryDomain) {
        ScanMailboxRoot(users, "", limits, filter, now, items);
    } else {
        // Any other choice is taken as the name of a folder below DOMAIN and also becomes the
        // domain in the labels.
        ScanMailboxRoot(sys::JoinPath(domainRoot, choice), std::string(choice), limits, filter, now,
                        items);
    }
    // Without this step the byte order of the insertions stands, in which "Zed" comes before
    // "adam"; the sort puts "adam" first.
    if (sort) SortMailboxList(items);
    return items;
}

void SortMailboxList(std::vector<MailboxItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const MailboxItem& a, const MailboxItem& b) {
        return sys::CompareNoCase(a.label, b.label) < 0;
    });
}

int ToggleRemovalMark(int state) {
    // States 4 to 7 lose the mark, so 6 becomes 2. Otherwise the mask drops a cut mark first, so
    // 10 becomes 6 and an item never carries both marks.
    if (state >= kMarkedForRemoval && state < kMarkedForCut) return state - kMarkedForRemoval;
    return (state & 3) + kMarkedForRemoval;
}

int ToggleCutMark(int state) {
    // 9 goes back to 1, while 5, marked for removal, becomes 9.
    if (state >= kMarkedForCut) return state - kMarkedForCut;
    return (state & 3) + kMarkedForCut;
}

int ClearMarks(int state) {
    return state & 3;
}

std::string MailboxFolder(const std::string& base, std::string_view name, std::string_view domain) {
    std::string folder = base;
    // Either separator at the end of the base is accepted, so none is doubled.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    if (domain.empty()) {
        folder += "USERS\\";
    } else {
        folder += "DOMAIN\\" + std::string(domain) + "\\";
    }
    return folder + std::string(name) + "\\";
}

std::string BaseDirectoryFromCommandLine(std::string_view line) {
    // Finds the first blank outside double quotes, so a quoted path may hold blanks.
    auto unquotedBlank = [](std::string_view text) {
        bool quoted = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '"') quoted = !quoted;
            if (text[i] == ' ' && !quoted) return i;
        }
        return std::string_view::npos;
    };
    // This blank ends the program name; a line without one has no argument and gives an empty
    // string.
    const std::size_t first = unquotedBlank(line);
    if (first == std::string_view::npos) return {};
    std::string_view rest = line.substr(first + 1);
    // Cuts off further arguments: from "D:\my mail" in quotes followed by another word, the quoted
    // part remains and then loses its quotes. With no further blank, npos keeps the whole rest.
    rest = rest.substr(0, unquotedBlank(rest));
    if (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
    return std::string(rest);
}

CardellSettings CardellSettingsFromValues(const std::map<std::string, std::string>& values) {
    CardellSettings s;
    if (auto it = values.find("ConfigDir"); it != values.end()) s.baseDirectory = it->second;
    if (auto it = values.find("FullMailboxLimit"); it != values.end()) {
        s.limits.fullMailboxLimit = common::ReadWholeNumber(it->second);
    }
    if (auto it = values.find("ExpiredMailLimit"); it != values.end()) {
        s.limits.expiredMailLimit = common::ReadWholeNumber(it->second);
    }
    // Only the exact text "No" turns sorting off; a missing value or any other spelling leaves it
    // on.
    if (auto it = values.find("SortView"); it != values.end()) s.sort = it->second != "No";
    // A limit of 0 would make each mailbox with a recent message full, so values below 1 fall back
    // to the defaults.
    if (s.limits.fullMailboxLimit < 1) s.limits.fullMailboxLimit = 10;
    if (s.limits.expiredMailLimit < 1) s.limits.expiredMailLimit = 14;
    return s;
}

CardellSettings ReadCardellSettings() {
    std::map<std::string, std::string> values;
    // A key or value that cannot be read is left out of the map, and CardellSettingsFromValues
    // then keeps its default.
    if (auto config = sys::RegistryKey::Open(sys::RegistryRoot::kMachine,
                                             "Software\\Trenmoor\\Veltrane\\Config")) {
        if (auto v = config->ReadString("ConfigDir")) values["ConfigDir"] = *v;
    }
    if (auto key = sys::RegistryKey::Open(sys::RegistryRoot::kMachine,
                                          "Software\\Trenmoor\\Veltrane\\Mailbox Manager")) {
        for (const char* name : {"FullMailboxLimit", "ExpiredMailLimit", "SortView"}) {
            if (auto v = key->ReadString(name)) values[name] = *v;
        }
    }
    return CardellSettingsFromValues(values);
}

// Works on a copy and returns it, so the caller can go on with the corrected limits. The sort flag
// is not written here; WriteSortView stores it.
CardellSettings WriteCardellOptions(CardellSettings s) {
    if (s.limits.fullMailboxLimit < 1) s.limits.fullMailboxLimit = 10;
    if (s.limits.expiredMailLimit < 1) s.limits.expiredMailLimit = 14;
    if (auto config = sys::RegistryKey::Create(sys::RegistryRoot::kMachine,
                                               "Software\\Trenmoor\\Veltrane\\Config")) {
        (void)config->WriteString("ConfigDir", s.baseDirectory);
    }
    if (auto key = sys::RegistryKey::Create(sys::RegistryRoot::kMachine,
                                            "Software\\Trenmoor\\Veltrane\\Mailbox Manager")) {
        (void)key->WriteString("FullMailboxLimit", std::to_string(s.limits.fullMailboxLimit));
        (void)key->WriteString("ExpiredMailLimit", std::to_string(s.limits.expiredMailLimit));
    }
    return s;
}

void WriteSortView(bool on) {
    if (auto key = sys::RegistryKey::Create(sys::RegistryRoot::kMachine,
                                            "Software\\Trenmoor\\Veltrane\\Mailbox Manager")) {
        (void)key->WriteString("SortView", on ? "Yes" : "No");
    }
}

}  // namespace veltrane::cardell
