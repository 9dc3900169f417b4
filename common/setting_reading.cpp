/*
 * Turns the text of configuration values, delta lines and typed numbers into numbers, switches and
 * choices. Every decimal reading ends in ReadDecimalDigits, which tells text without digits from a
 * real zero; ReadDecimal makes both 0. ReadSettingNumber passes its number on to NumberRead for
 * the row's range. Switches, options and domain actions go by the first character alone, so the
 * rest of the word is not checked. Nothing here keeps state between calls.
 */
#include "common/setting_reading.h"

#include <limits>

#include "platform/sys/ascii.h"

namespace veltrane::common {

std::optional<std::int64_t> ReadDecimalDigits(std::string_view text, DecimalReach reach,
                                              DecimalLead lead) {
    constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
    // Digits count while the number is below this; past it the number stays
    // as it is, however many digits follow.
    const std::int64_t stopAt = reach == DecimalReach::kInt32 ? kHighest + 1 : 100000000000LL;
    const auto passed = [lead](char c) {
        if (c == ' ' || c == '\t') return true;
        return lead == DecimalLead::kWhiteSpace && c >= '\t' && c <= '\r';
    };
    std::size_t i = 0;
    while (i < text.size() && passed(text[i])) ++i;
    bool negative = false;
    // One sign at most is passed over: "+-5" has no digit after its sign and reads as none.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    std::int64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Stopping here keeps the product within 64 bits: under kInt32 the last step starts from
        // 2147483647 at most, under kTwelveDigits from 99999999999.
        if (number < stopAt) number = number * 10 + (text[i] - '0');
    }
    if (reach == DecimalReach::kTwelveDigits) return negative ? -number : number;
    // The negation is done in 64 bits, where 2147483648 fits: "-2147483648" is kept, and
    // "-2147483649" is held to the same bound.
    if (negative) return number > -kLowest ? kLowest : -number;
    return number > kHighest ? kHighest : number;
}

std::int64_t ReadDecimal(std::string_view text, DecimalReach reach, DecimalLead lead) {
    return ReadDecimalDigits(text, reach, lead).value_or(0);
}

std::optional<std::int64_t> ReadDecimalWithin(std::string_view text, std::int64_t lowest,
                                              std::int64_t highest) {
    // A longer number keeps its first twelve digits: 1000000000000 is held as 100000000000, still
    // above a highest below 10^11, and so refused.
    const auto number = ReadDecimalDigits(text, DecimalReach::kTwelveDigits);
    if (!number || *number < lowest || *number > highest) return std::nullopt;
    return number;
}

std::int64_t ReadConfigNumber(std::string_view value) {
    return ReadDecimal(value, DecimalReach::kInt32);
}

std::int32_t ReadWholeNumber(std::string_view text) {
    return static_cast<std::int32_t>(
        ReadDecimal(text, DecimalReach::kInt32, DecimalLead::kWhiteSpace));
}

std::optional<std::int64_t> ReadSettingNumber(const Setting& setting, std::string_view value) {
    // No blanks are skipped here: "10" gives 1, but " 1" gives 0.
    if (setting.numberText == NumberText::kFirstCharacter)
        return NumberRead(setting, !value.empty() && value[0] == '1' ? 1 : 0);
    return NumberRead(setting, ReadConfigNumber(value));
}

bool ReadSwitch(const Setting& setting, std::string_view value) {
    return ReadSwitch(setting.switchRule, value);
}

bool ReadSwitch(SwitchRule rule, std::string_view value) {
    // An empty value becomes NUL, which equals no letter, so the two "not" rules read it as on and
    // the others as off.
    const char first = value.empty() ? 0 : sys::Upper(value[0]);
    switch (rule) {
        case SwitchRule::kYes:
            return first == 'Y';
        case SwitchRule::kNotNo:
            return first != 'N';
        case SwitchRule::kYesOrEnabled:
            return first == 'Y' || first == 'E';
        case SwitchRule::kNotNoOrDisabled:
            return first != 'N' && first != 'D';
        case SwitchRule::kEnabled:
            return first == 'E';
    }
    return false;
}

std::int64_t ReadOption(const Setting& setting, std::string_view value) {
    if (value.empty()) return setting.unknownOption;
    const char first = sys::Upper(value[0]);
    std::string_view words = setting.options;
    // With the words "None|Some|All", "a" gives 2. Where two words share a first letter, the
    // earlier one is taken.
    for (std::int64_t index = 0; !words.empty(); ++index) {
        if (sys::Upper(words[0]) == first) return index;
        const std::size_t bar = words.find('|');
        if (bar == std::string_view::npos) break;
        words.remove_prefix(bar + 1);
    }
    return setting.unknownOption;
}

std::optional<std::int64_t> ReadCacheAge(std::string_view value) {
    // This test must come before the number is read: "Disabled" has no digits and would otherwise
    // give an age of 0 seconds, as an empty value does.
    if (!value.empty() && sys::Upper(value[0]) == 'D') return std::nullopt;
    const std::int64_t seconds = ReadConfigNumber(value);
    if (seconds < 0) return std::nullopt;
    return seconds;
}

DomainActionRead ReadDomainAction(std::string_view field) {
    const char first = field.empty() ? 0 : sys::Upper(field[0]);
    if (first == 'D') return DomainActionRead::kDiscard;
    if (first == 'R') return DomainActionRead::kReply;
    return DomainActionRead::kPostmaster;
}

}  // namespace veltrane::common
