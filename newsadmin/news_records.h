// The records the news administrator keeps of a news server, and the two
// fixed-position texts it exchanges with it: the server parameter record and
// the group settings line. Plain data, no network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::newsadmin {

// A news user with the access groups it belongs to.
struct NewsUserRecord {
    std::string name;
    std::string password;
    std::vector<std::string> groups;  // GroupMembership entries
};

// An access group with its members, as the Groups dialog hands it back.
struct AccessGroupMembers {
    std::string name;
    std::vector<std::string> members;
};

inline constexpr int kReadAndPost = 0;
inline constexpr int kReadOnly = 1;

// One access group allowed on a newsgroup.
struct GroupAccessEntry {
    std::string name;
    int mode = kReadAndPost;  // kReadAndPost or kReadOnly

    bool operator==(const GroupAccessEntry&) const = default;
};

// What the administrator keeps per newsgroup row besides its texts.
struct NewsGroupRecord {
    std::vector<GroupAccessEntry> access;
    bool accessChanged = false;
    bool partTimeChanged = false;
    bool fullTimeChanged = false;
};

// One row of the newsgroup list.
struct NewsGroupRow {
    std::string name;
    std::string first;
    std::string last;
    std::string post;
    NewsGroupRecord record;
};

// One row of the article list.
struct ArticleRow {
    std::string number;
    std::string subject;
    std::string sender;
    std::string date;
    std::string id;
};

enum class AnonymousAccess { None, Read, Post };
enum class DistributionMode { All, Rotate, Random };

// The values of the group settings form.
struct GroupSettings {
    bool allowPosting = false;
    bool hideGroup = false;
    AnonymousAccess anonymous = AnonymousAccess::Post;
    bool triggerPost = false;
    bool triggerPrecache = false;
    DistributionMode distribution = DistributionMode::All;
    std::string precacheServer;
    std::string precacheGroup;
    std::string precacheLogin;
    std::string precachePassword;
    std::string ravelinRule;

    bool operator==(const GroupSettings&) const = default;
};

// The two moderator lists of a newsgroup.
struct ModeratorLists {
    std::vector<std::string> partTime;  // "!GROUPMODERATORS", sent as "PostTo"
    std::vector<std::string> fullTime;  // "!GROUPPOSTMASTERS", sent as "AlwaysPostTo"
};

// The server parameters the administrator reads and writes.
struct ServerParams {
    bool requireAuthentication = false;
    bool administrationEnabled = true;
    int clientTimeout = 30;      // minutes
    int precacheFrequency = 60;  // minutes
};

inline constexpr std::size_t kServerParamRecordLength = 32;

// The 32-character record sent by "!SETSERVERPARAMS": "1", the two flags,
// the time-out in three digits and the frequency in five, then full stops.
// Values are capped at 999 and 99999; a negative value is written as 0.
std::string BuildServerParamRecord(const ServerParams& params);

// Reads the flag and the two numbers from a record; positions that are
// missing or not digits count as 0.
ServerParams ParseServerParamRecord(std::string_view record);

// Fills the settings from the line that follows the status of "!GROUPINFO".
GroupSettings ParseGroupSettingsLine(std::string_view line);

// One "!MOD GROUP" step of the apply operation: the text behind the
// newsgroup name (" Post=Y") and the caption shown with a failing reply.
struct GroupSettingStep {
    std::string setting;
    std::string failureText;
};

// The ten single-value steps, in the order they are sent.
std::vector<GroupSettingStep> GroupSettingSteps(const GroupSettings& settings);

struct RemoveGroupOptions {
    bool deleteDataFiles = true;
    bool adjustDatabaseSize = true;
    bool reassignFreeSpace = true;
    bool removeSubfolders = false;
};

struct RemoveArticleOptions {
    bool deleteDataFiles = true;
    bool adjustDatabaseSize = true;
    bool reassignFreeSpace = true;
};

// The letters behind " OPT=" of "!DEL GROUP" and "!DEL ARTICLE".
std::string RemoveGroupOptionLetters(const RemoveGroupOptions& options);
std::string RemoveArticleOptionLetters(const RemoveArticleOptions& options);

// Text comparison without regard to case, as names are compared.
bool SameName(std::string_view a, std::string_view b);

// Merges the Access Control dialog's result into a newsgroup's access list:
// modes of kept entries are taken, entries the result lacks are removed, new
// ones are put in front. Returns whether anything changed.
bool MergeAccessList(std::vector<GroupAccessEntry>& access,
                     const std::vector<GroupAccessEntry>& result);

// Whether an address was added to or removed from a moderator list
// (addresses compared without regard to case).
bool ModeratorListChanged(const std::vector<std::string>& before,
                          const std::vector<std::string>& after);

// Checks of what the user typed, made before anything is sent. Each returns
// the message to show, or nothing when the text may be sent.
std::optional<std::string> CheckNewsName(std::string_view what, std::string_view name);
std::optional<std::string> CheckUserPassword(std::string_view user, std::string_view password);
std::optional<std::string> CheckAdminPassword(std::string_view password);
std::optional<std::string> CheckArgument(std::string_view what, std::string_view text);
// A value the server keeps between double quotes (the group settings line's
// items, the administration password): no control byte and no quote.
std::optional<std::string> CheckQuotedValue(std::string_view what, std::string_view text);

}  // namespace veltrane::newsadmin
