/*
 * Turns the comma-separated values of account, domain, alias, group and replacement lines into
 * structs, and most of those structs back into values. Each reader has SplitListLine cut the value
 * into a fixed number of fields, then picks them by position and passes switches, numbers and
 * actions through the shared field rules. The writers join the same fields in the same order
 * without quoting, so a field that is not the last must hold no comma, or every later field
 * shifts. Nothing is kept between calls.
 */
#include "common/account_lines.h"

#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"

namespace veltrane::common {

namespace {

bool State(std::string_view field) {
    return ReadSwitchField(kAccountStateSwitch, field);
}
bool YesSwitch(std::string_view field) {
    return ReadSwitchField(kAccountYesSwitch, field);
}
const char* EnabledWord(bool on) {
    return on ? "Enabled" : "Disabled";
}
const char* YesWord(bool on) {
    return on ? "Yes" : "No";
}

}  // namespace

UserAccountLine ReadUserAccountLine(std::string_view value) {
    const ListFields f = SplitListLine(value, kUserAccountFieldCount, LastField::kEndsAtComma);
    UserAccountLine a;
    a.accountName = f[kAccountName];
    a.fullName = f[kAccountFullName];
    a.mailStoreDirectory = f[kAccountMailStore];
    a.passwordText = f[kAccountPassword];
    a.enabled = State(f[kAccountEnabled]);
    a.userUpdate = State(f[kAccountUserUpdate]);
    a.netNotify = State(f[kAccountNetNotify]);
    a.netNotifyAccount = f[kAccountNetNotifyAccount];
    a.forwarding = YesSwitch(f[kAccountForwarding]);
    a.forwardExternal = YesSwitch(f[kAccountForwardExternal]);
    a.keepCopy = YesSwitch(f[kAccountKeepCopy]);
    a.forwardAsAttachment = YesSwitch(f[kAccountForwardAsAttachment]);
    a.forwardTo = f[kAccountForwardTo];
    a.autoPrintQueue = f[kAccountPrintQueue];
    a.useNetWarePassword = YesSwitch(f[kAccountNetWarePassword]);
    a.mailboxSizeLimitKb = ReadNumberField(kMailboxLimitKilobytes, f[kAccountMailboxLimit]);
    a.ravelinRule = f[kAccountRavelinRule];
    return a;
}

std::string WriteUserAccountLine(const UserAccountLine& a) {
    std::string line = a.accountName + "," + a.fullName + "," + a.mailStoreDirectory + "," +
                       a.passwordText + ",";
    // The first word is wrapped in std::string because two C strings cannot be joined with +; the
    // rest of the chain then builds on that string.
    line += std::string(EnabledWord(a.enabled)) + "," + EnabledWord(a.userUpdate) + "," +
            EnabledWord(a.netNotify) + "," + a.netNotifyAccount + ",";
    // This order must match fields 8 to 11 of the enum: swapping keepCopy and forwardAsAttachment
    // would still compile but exchange the two settings on the next read.
    line += std::string(YesWord(a.forwarding)) + "," + YesWord(a.forwardExternal) + "," +
            YesWord(a.keepCopy) + "," + YesWord(a.forwardAsAttachment) + ",";
    line += a.forwardTo + "," + a.autoPrintQueue + "," + YesWord(a.useNetWarePassword) + ",";
    line += std::to_string(a.mailboxSizeLimitKb) + "," + a.ravelinRule;
    return line;
}

DomainLine ReadHostedDomainLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 3, LastField::kEndsAtComma);
    DomainLine d;
    d.name = f[0];
    d.enabled = ReadSwitchField(kDomainSwitch, f[1]);
    d.action = ReadDomainAction(f[2]);
    return d;
}

DomainLine ReadRemoteDomainLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 6, LastField::kEndsAtComma);
    DomainLine d;
    d.name = f[0];
    d.enabled = ReadSwitchField(kDomainSwitch, f[1]);
    d.destinationHost = f[2];
    d.lookUpLocalUsers = ReadSwitchField(kDomainSwitch, f[3]);
    d.action = ReadDomainAction(f[4]);
    d.forwardAccountName = f[5];
    return d;
}

// The first letters are what the reader picks the action by, so a written word reads back as the
// same action. Any value other than reply or discard is written as "Postmaster", matching the
// reader's fallback.
std::string_view DomainActionWord(DomainActionRead action) {
    switch (action) {
        case DomainActionRead::kReply:
            return "Reply";
        case DomainActionRead::kDiscard:
            return "Discard";
        default:
            return "Postmaster";
    }
}

std::string WriteHostedDomainLine(const DomainLine& d) {
    return d.name + "," + EnabledWord(d.enabled) + "," + std::string(DomainActionWord(d.action));
}

std::string WriteRemoteDomainLine(const DomainLine& d) {
    return d.name + "," + EnabledWord(d.enabled) + "," + d.destinationHost + "," +
           EnabledWord(d.lookUpLocalUsers) + "," + std::string(DomainActionWord(d.action)) + "," +
           d.forwardAccountName;
}

std::optional<AliasLine> ReadAliasLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 2, LastField::kRunsToEnd);
    // Tells a missing second field from an empty one: "sales" gives no alias, while "sales," gives
    // one with an empty target.
    if (!f.Written(1)) return std::nullopt;
    return AliasLine{f[0], f[1]};
}

std::string WriteAliasLine(const AliasLine& line) {
    return line.alias + "," + line.target;
}

GroupAccessLine ReadGroupAccessLine(std::string_view value) {
    // The last field runs to the end, but its switch looks only at how the field begins, so
    // "staff,E,N,Yes,x" still turns passwordUpdate on.
    const ListFields f = SplitListLine(value, kGroupAccessFieldCount, LastField::kRunsToEnd);
    return {f[0], ReadSwitchField(kGroupAccessSwitch, f[1]),
            ReadSwitchField(kGroupAccessSwitch, f[2]), ReadSwitchField(kGroupAccessSwitch, f[3])};
}

std::optional<ReplaceRuleLine> ReadReplaceRuleLine(std::string_view key, std::string_view value) {
    // Under any other key nothing is split, so commas in the key or the value stay where they are.
    if (!sys::EqualsNoCase(key, settings::ReplaceRule.key))
        return ReplaceRuleLine{std::string(key), std::string(value)};
    const ListFields f = SplitListLine(value, 2, LastField::kRunsToEnd);
    if (!f.Written(1)) return std::nullopt;
    return ReplaceRuleLine{f[0], f[1]};
}

// The pattern must hold no comma, since the reader splits at the first one; the replacement may
// hold several.
std::string WriteReplaceRuleLine(const ReplaceRuleLine& line) {
    return line.pattern + "," + line.replacement;
}

}  // namespace veltrane::common
