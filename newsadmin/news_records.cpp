// The server parameter record, the group settings line, the apply steps and
// the merge rules of the news administrator's dialogs.
#include "newsadmin/news_records.h"

#include <algorithm>

#include "platform/sys/ascii.h"

namespace veltrane::newsadmin {

namespace {

// Puts the number behind leading zeros and keeps the last `width` digits,
// after capping it at the largest value that fits.
std::string FixedDigits(int value, int cap, std::size_t width) {
    // Clamping before the digits are cut keeps an oversized number at its cap: 1200 with cap 999
    // gives "999", where cutting alone would give "200". A negative value becomes 0, so no minus
    // sign gets in among the digits.
    value = std::clamp(value, 0, cap);
    // The `width` zeros in front make the text at least that long, so the subtraction below cannot
    // wrap. With width 3, 45 becomes "00045" and then "045".
    std::string digits = std::string(width, '0') + std::to_string(value);
    return digits.substr(digits.size() - width);
}

// Stops at the first non-digit or at the end of the record and returns what it has by then, so
// "12." read with width 3 gives 12. The callers ask for at most five digits, which fit an int.
int DigitsAt(std::string_view record, std::size_t pos, std::size_t width) {
    int value = 0;
    for (std::size_t i = pos; i < pos + width && i < record.size(); ++i) {
        char c = record[i];
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The zero character returned past the end matches none of the letters the parsers test, so a
// short text takes the same branches as one with unknown letters.
char At(std::string_view text, std::size_t pos) {
    return pos < text.size() ? text[pos] : '\0';
}

char YesNo(bool on) {
    return on ? 'Y' : 'N';
}

}  // namespace

std::string BuildServerParamRecord(const ServerParams& params) {
    std::string record = "1" + std::string(kServerParamRecordLength - 1, '.');
    record[1] = YesNo(params.requireAuthentication);
    record[2] = YesNo(params.administrationEnabled);
    // Each replacement is exactly as wide as the field it covers, which keeps the later positions
    // and the total length fixed. Default parameters give "1NY03000060" followed by 21 full stops.
    record.replace(3, 3, FixedDigits(params.clientTimeout, 999, 3));
    record.replace(6, 5, FixedDigits(params.precacheFrequency, 99999, 5));
    return record;
}

// Reads the positions BuildServerParamRecord writes, without looking at the leading "1" or the
// length. An empty record therefore gives two false flags and two zeros, not the defaults of
// ServerParams.
ServerParams ParseServerParamRecord(std::string_view record) {
    ServerParams params;
    params.requireAuthentication = At(record, 1) == 'Y';
    params.administrationEnabled = At(record, 2) == 'Y';
    params.clientTimeout = DigitsAt(record, 3, 3);
    params.precacheFrequency = DigitsAt(record, 6, 5);
    return params;
}

// The line has two parts: single letters at positions 1 to 5, then quoted KEY=value items searched
// for from position 32. Nothing is reported as an error; an empty line gives the same values as a
// fresh GroupSettings.
GroupSettings ParseGroupSettingsLine(std::string_view line) {
    GroupSettings s;
    s.hideGroup = At(line, 1) == 'Y';
    switch (At(line, 2)) {
        case 'N':
            s.anonymous = AnonymousAccess::None;
            break;
        case 'R':
            s.anonymous = AnonymousAccess::Read;
            break;
        default:
            s.anonymous = AnonymousAccess::Post;
            break;
    }
    s.allowPosting = At(line, 3) == 'Y';
    // Both triggers start out false, so any letter other than P, C or B leaves them off, including
    // the "N" that GroupSettingSteps writes for none.
    switch (At(line, 4)) {
        case 'P':
            s.triggerPost = true;
            break;
        case 'C':
            s.triggerPrecache = true;
            break;
        case 'B':
            s.triggerPost = s.triggerPrecache = true;
            break;
        default:
            break;
    }
    switch (At(line, 5)) {
        case 'R':
            s.distribution = DistributionMode::Random;
            break;
        case 'C':
            s.distribution = DistributionMode::Rotate;
            break;
        default:
            s.distribution = DistributionMode::All;
            break;
    }
    // Text between items is skipped, and an opening quote without a closing one ends the search,
    // keeping the items already read.
    std::size_t pos = 32;
    while (pos < line.size()) {
        std::size_t open = line.find('"', pos);
        if (open == std::string_view::npos) break;
        std::size_t close = line.find('"', open + 1);
        if (close == std::string_view::npos) break;
        std::string_view item = line.substr(open + 1, close - open - 1);
        // Moving on before the item is examined lets the `continue` below skip an item without "="
        // and still make progress.
        pos = close + 1;
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = item.substr(0, eq);
        // Only the first "=" separates, so "PCSRV=a=b" gives the value "a=b". An unknown key is
        // ignored, and of two items with the same key the later one stands.
        std::string value(item.substr(eq + 1));
        if (SameName(key, "PCSRV")) {
            s.precacheServer = value;
        } else if (SameName(key, "PCNG")) {
            s.precacheGroup = value;
        } else if (SameName(key, "PCLOG")) {
            s.precacheLogin = value;
        } else if (SameName(key, "PCPASS")) {
            s.precachePassword = value;
        } else if (SameName(key, "RAVELIN")) {
            s.ravelinRule = value;
        }
    }
    return s;
}

// Every step is built whether or not its value differs from an earlier one, and an empty text
// still yields its step, such as " PreCacheServer=". The letters chosen for access, distribution
// and trigger are those ParseGroupSettingsLine reads back to the same values.
std::vector<GroupSettingStep> GroupSettingSteps(const GroupSettings& s) {
    auto failure = [](const char* name) {
        return std::string("While setting '") + name + "', the server responded with:";
    };
    std::string anonymous = s.anonymous == AnonymousAccess::None   ? "N"
                            : s.anonymous == AnonymousAccess::Read ? "R"
                                                                   : "P";
    std::string mode = s.distribution == DistributionMode::All      ? "A"
                       : s.distribution == DistributionMode::Rotate ? "C"
                                                                    : "R";
    // The case of both triggers has to be tested first, since either single test would also match
    // it and lose the other trigger.
    std::string trigger = s.triggerPost && s.triggerPrecache ? "B"
                          : s.triggerPrecache                ? "C"
                          : s.triggerPost                    ? "P"
                                                             : "N";
    return {
        {std::string(" Post=") + YesNo(s.allowPosting), failure("Post")},
        {std::string(" HideFolder=") + YesNo(s.hideGroup), failure("Hide Group")},
        {" AnonymousAccess=" + anonymous, failure("Anonymous Access")},
        {" PreCacheServer=" + s.precacheServer, failure("PreCacheServer")},
        {" PreCacheGroup=" + s.precacheGroup, failure("PreCacheGroup")},
        {" PreCacheAuthUser=" + s.precacheLogin, failure("PreCacheAuthUser")},
        {" PreCacheAuthPassword=" + s.precachePassword, failure("PreCacheAuthPassword")},
        {" RavelinRule=" + s.ravelinRule, failure("RavelinRule")},
        {" ModerationMode=" + mode, failure("ModerationMode")},
        {" ModeratorTrigger=" + trigger, failure("ModeratorTrigger")},
    };
}

// The braces build the string from single characters, one per option in a fixed order. The default
// options give "YYYN".
std::string RemoveGroupOptionLetters(const RemoveGroupOptions& o) {
    return {YesNo(o.deleteDataFiles), YesNo(o.adjustDatabaseSize), YesNo(o.reassignFreeSpace),
            YesNo(o.removeSubfolders)};
}

// Unlike the group letters these are not Y and N: all options on gives "DFF", all off gives "LTT".
std::string RemoveArticleOptionLetters(const RemoveArticleOptions& o) {
    return {o.deleteDataFiles ? 'D' : 'L', o.adjustDatabaseSize ? 'F' : 'T',
            o.reassignFreeSpace ? 'F' : 'T'};
}

bool SameName(std::string_view a, std::string_view b) {
    return sys::EqualsNoCase(a, b);
}

// Kept entries stay in their old order and new ones go in front one at a time, so they end up
// reversed. With A and B before and B, C, D as the result, the list becomes D, C, B and the return
// value is true.
bool MergeAccessList(std::vector<GroupAccessEntry>& access,
                     const std::vector<GroupAccessEntry>& result) {
    bool changed = false;
    std::vector<GroupAccessEntry> merged;
    for (const GroupAccessEntry& old : access) {
        auto it = std::find_if(result.begin(), result.end(), [&](const GroupAccessEntry& r) {
            return SameName(r.name, old.name);
        });
        if (it == result.end()) {
            changed = true;
            continue;
        }
        if (it->mode != old.mode) changed = true;
        // The old spelling is kept, so a name that comes back in different letter case does not
        // count as a change.
        merged.push_back({old.name, it->mode});
    }
    for (const GroupAccessEntry& r : result) {
        bool known = std::any_of(access.begin(), access.end(), [&](const GroupAccessEntry& old) {
            return SameName(old.name, r.name);
        });
        if (!known) {
            merged.insert(merged.begin(), r);
            changed = true;
        }
    }
    // The list is replaced only here because both loops above compare against the old entries.
    access = std::move(merged);
    return changed;
}

// Looks for each address of one list in the other, in both directions: the first loop finds
// additions, the second removals. Order, letter case and repeated addresses make no difference.
bool ModeratorListChanged(const std::vector<std::string>& before,
                          const std::vector<std::string>& after) {
    auto holds = [](const std::vector<std::string>& list, const std::string& address) {
        return std::any_of(list.begin(), list.end(),
                           [&](const std::string& a) { return SameName(a, address); });
    };
    for (const std::string& a : after)
        if (!holds(before, a)) return true;
    for (const std::string& b : before)
        if (!holds(after, b)) return true;
    return false;
}

std::optional<std::string> CheckArgument(std::string_view what, std::string_view text) {
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20; the cast
        // lets UTF-8 text through.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return std::string("The ") + std::string(what) +
                   " cannot hold a line break or another control character.";
    }
    return std::nullopt;
}

// Commas, spaces and tabs are refused here with a message quoting the name; the remaining control
// characters are left to CheckArgument. An empty name passes.
std::optional<std::string> CheckNewsName(std::string_view what, std::string_view name) {
    if (name.find_first_of(", \t") != std::string_view::npos)
        return "The " + std::string(what) + " name \"" + std::string(name) +
               "\" cannot hold a comma or a blank.";
    return CheckArgument(std::string(what) + " name", name);
}

// Blanks are allowed here, unlike in names. The messages name the user but do not repeat the
// password.
std::optional<std::string> CheckUserPassword(std::string_view user, std::string_view password) {
    if (password.find(',') != std::string_view::npos)
        return "The password of user \"" + std::string(user) + "\" cannot hold a comma.";
    return CheckArgument("password of user \"" + std::string(user) + "\"", password);
}

// ParseGroupSettingsLine takes the next quote as the end of an item, so a value ab"c would be read
// back as ab.
std::optional<std::string> CheckQuotedValue(std::string_view what, std::string_view text) {
    if (text.find('"') != std::string_view::npos)
        return "The " + std::string(what) + " cannot hold a double-quote character (\").";
    return CheckArgument(what, text);
}

std::optional<std::string> CheckAdminPassword(std::string_view password) {
    return CheckQuotedValue("administration password", password);
}

}  // namespace veltrane::newsadmin
