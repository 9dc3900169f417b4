// The mailbox manager's view of the mail store: one item per mailbox folder
// with a label and a state (empty, current, full, overdue, each possibly marked
// for removal or for cutting), the domain list, filters and the sort.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::cardell {

enum MailboxState : int {
    kEmpty = 0,
    kCurrent = 1,
    kFull = 2,
    kOverdue = 3,
    kMarkedForRemoval = 4,  // + the plain state
    kMarkedForCut = 8,      // + the plain state
};

struct MailboxItem {
    std::string label;
    int state = kEmpty;
};

struct ScanLimits {
    int fullMailboxLimit = 10;  // messages from which a mailbox is full
    int expiredMailLimit = 14;  // days from which a message is overdue
};

// The Filter menu: which classes show.
struct ClassFilter {
    bool empty = true;
    bool current = true;
    bool full = true;
    bool overdue = true;
    bool Shows(int state) const;
};

// "name", "name (3)", and for a domain mailbox a line break and "{domain}".
std::string MakeLabel(std::string_view name, int count, std::string_view domain);
// The name (up to the first blank or line break) and the domain of a label.
struct LabelParts {
    std::string name;
    std::string domain;
};
LabelParts ParseLabel(std::string_view label);
// The label with another message count (none shown for 0), as emptying
// leaves it: the messages that stayed.
std::string LabelWithCount(std::string_view label, int count);

// Scans every mailbox folder below `root` and inserts an item for each that
// the filter shows, before the first item whose label is greater byte-wise.
// Folders whose names hold a blank get no item.
void ScanMailboxRoot(const std::string& root, const std::string& domain, const ScanLimits& limits,
                     const ClassFilter& filter, std::time_t now, std::vector<MailboxItem>& items);

inline constexpr std::string_view kAllDomains = "(all)";
inline constexpr std::string_view kPrimaryDomain = "(primary)";

// "(all)", "(primary)", then every folder of DOMAIN whose name does not begin with ".".
std::vector<std::string> DomainList(const std::string& base);

// The list for a choice of the domain box; sorted afterwards when `sort` is on.
std::vector<MailboxItem> FillMailboxList(const std::string& base, std::string_view choice,
                                         const ScanLimits& limits, const ClassFilter& filter,
                                         bool sort, std::time_t now);

// Ascending by label without regard to case; equal labels keep their order.
void SortMailboxList(std::vector<MailboxItem>& items);

int ToggleRemovalMark(int state);
int ToggleCutMark(int state);
int ClearMarks(int state);

// The folder of a mailbox: base + "USERS\name" or base + "DOMAIN\domain\name",
// with a trailing "\".
std::string MailboxFolder(const std::string& base, std::string_view name, std::string_view domain);

// The base directory given on the command line (first argument only).
std::string BaseDirectoryFromCommandLine(std::string_view line);

// Settings of the Mailbox Manager key, with their rules on reading.
struct CardellSettings {
    std::string baseDirectory;
    ScanLimits limits;
    bool sort = true;
};
CardellSettings CardellSettingsFromValues(const std::map<std::string, std::string>& values);
// Reads ConfigDir and the Mailbox Manager values from the machine-wide store.
CardellSettings ReadCardellSettings();
// The Options dialog's OK: limits below 1 become their defaults; ConfigDir and
// both limits are written. Returns the settings as kept.
CardellSettings WriteCardellOptions(CardellSettings settings);
// The Sort command's switch, stored as "Yes" or "No".
void WriteSortView(bool on);

}  // namespace veltrane::cardell
