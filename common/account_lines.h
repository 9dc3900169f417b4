// The one reading and the one writing of the account and routing list lines:
// USERS.DAT's accounts, DOMAIN.DAT's hosted and remote domains, ALIAS.DAT's
// aliases (and a delta file's alias entries), ACCESS.DAT's groups and
// REPLACE.DAT's rules. The server builds its directory, domain table and rule
// list from these readings, the console its rows and records, and every
// program that writes such a line writes it here, so that a field written by
// hand means to each program what it means to the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/list_fields.h"
#include "common/setting_reading.h"

namespace veltrane::common {

// UserAccount=<17 fields>. Field 10 keeps a copy when forwarding, field 11
// forwards as an attachment: the order every USERS.DAT on disk is written in.
enum UserAccountField : std::size_t {
    kAccountName = 0,
    kAccountFullName = 1,
    kAccountMailStore = 2,
    kAccountPassword = 3,
    kAccountEnabled = 4,
    kAccountUserUpdate = 5,
    kAccountNetNotify = 6,
    kAccountNetNotifyAccount = 7,
    kAccountForwarding = 8,
    kAccountForwardExternal = 9,
    kAccountKeepCopy = 10,
    kAccountForwardAsAttachment = 11,
    kAccountForwardTo = 12,
    kAccountPrintQueue = 13,
    kAccountNetWarePassword = 14,
    kAccountMailboxLimit = 15,
    kAccountRavelinRule = 16,
    kUserAccountFieldCount = 17,
};

// Fields 4 to 6 ("Enabled" or "Disabled") are on for a field that begins
// with "E" or "Y", fields 8 to 11 and 14 ("Yes" or "No") for one that begins
// with "Y", in either case.
inline constexpr SwitchRule kAccountStateSwitch = SwitchRule::kYesOrEnabled;
inline constexpr SwitchRule kAccountYesSwitch = SwitchRule::kYes;
// Field 15, the mailbox limit in kilobytes, a 32-bit number: a number past
// it reads as the bound it passed, in every program, so that a large limit
// never turns into a negative one. Nothing acts on the limit.
inline constexpr NumberField kMailboxLimitKilobytes = kNumber32;

struct UserAccountLine {
    std::string accountName;
    std::string fullName;
    std::string mailStoreDirectory;
    std::string passwordText;  // as the file holds it (the digest of the name)
    bool enabled = false;      // nothing acts on it: a disabled account logs on
    bool userUpdate = false;
    bool netNotify = false;
    std::string netNotifyAccount;
    bool forwarding = false;
    bool forwardExternal = false;
    bool keepCopy = false;
    bool forwardAsAttachment = false;
    std::string forwardTo;
    std::string autoPrintQueue;
    bool useNetWarePassword = false;
    std::int64_t mailboxSizeLimitKb = 0;  // within kMailboxLimitKilobytes
    // Field 16 ends at a further comma: a rule's name never holds one (the
    // rule's own line ends its name at its first comma).
    std::string ravelinRule;
};

// A field the line lacks reads as empty; what follows a seventeenth comma
// is not read.
UserAccountLine ReadUserAccountLine(std::string_view value);
// The line's value as the console writes it: "Enabled"/"Disabled",
// "Yes"/"No", the limit in decimal.
std::string WriteUserAccountLine(const UserAccountLine& line);

// HostedDomain=<name>,<enabled>,<action> and RemoteDomain=<name>,<enabled>,
// <host>,<look up local users>,<action>,<forward account>. The fields are
// not trimmed (a blank before "Enabled" leaves the domain off); a field the
// line lacks reads as empty and what follows the last field's comma is not
// read. The switches are on for a field that begins with "E" or "Y" (either
// case), the action is picked by its first letter ("D", "R", else the
// postmaster).
inline constexpr SwitchRule kDomainSwitch = SwitchRule::kYesOrEnabled;

struct DomainLine {
    std::string name;
    bool enabled = false;
    std::string destinationHost;     // remote domains only
    bool lookUpLocalUsers = false;   // remote domains only
    DomainActionRead action = DomainActionRead::kPostmaster;
    std::string forwardAccountName;  // remote domains only
};

DomainLine ReadHostedDomainLine(std::string_view value);
DomainLine ReadRemoteDomainLine(std::string_view value);
std::string WriteHostedDomainLine(const DomainLine& line);
std::string WriteRemoteDomainLine(const DomainLine& line);
// The word the console writes for an action: "Postmaster", "Reply", "Discard".
std::string_view DomainActionWord(DomainActionRead action);

// AliasAccount=<alias>,<target> (a delta file's AliasEntry carries the same
// value): split at the first comma, the target keeping any further one.
// None for a value without a comma, which no program reads as an alias.
struct AliasLine {
    std::string alias;
    std::string target;
};
std::optional<AliasLine> ReadAliasLine(std::string_view value);
std::string WriteAliasLine(const AliasLine& line);

// GroupAccess=<group>,<mail access>,<user update>,<password update>, each
// switch on for a field that begins with "E" or "Y" (the converter carries
// the older "Yes" and "No" over). A field the line lacks reads as empty (off).
// The server reads no GroupAccess line: nothing acts on the groups.
inline constexpr SwitchRule kGroupAccessSwitch = SwitchRule::kYesOrEnabled;
inline constexpr std::size_t kGroupAccessFieldCount = 4;
struct GroupAccessLine {
    std::string group;
    bool mailAccess = false;
    bool userUpdate = false;
    bool passwordUpdate = false;
};
GroupAccessLine ReadGroupAccessLine(std::string_view value);

// A REPLACE.DAT line: a ReplaceRule line (its key in any case) carries
// "pattern,replacement" split at the first comma; any other key is the
// pattern itself, with the value as its replacement. None for a ReplaceRule
// line without a comma, which holds no rule.
struct ReplaceRuleLine {
    std::string pattern;  // "*" stands for any run of characters
    std::string replacement;
};
std::optional<ReplaceRuleLine> ReadReplaceRuleLine(std::string_view key, std::string_view value);
// The value of the ReplaceRule line every writer writes.
std::string WriteReplaceRuleLine(const ReplaceRuleLine& line);

}  // namespace veltrane::common
