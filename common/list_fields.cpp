/*
 * Cuts a list line at its commas and reads single fields as switches, numbers, lettered choices or
 * texts of fixed length. SplitListLine yields plain texts, and each reader then takes one of them
 * with a description of what the field may hold. Number and option readers always give a value,
 * falling back to a bound or to the option's unknown value, whereas NumberFieldProblem judges
 * typed text strictly and says why it is refused.
 */
#include "common/list_fields.h"

#include <algorithm>

#include "common/setting_reading.h"
#include "platform/sys/ascii.h"

namespace veltrane::common {

// Fields the line does not reach stay empty, and written counts those it does: for three fields,
// "a,b" gives 2 and "a,b," gives 3. With two fields, "a,b,c" ends in "b,c" under kRunsToEnd and in
// "b" under kEndsAtComma.
ListFields SplitListLine(std::string_view line, std::size_t count, LastField last) {
    ListFields split;
    split.fields.resize(count);
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const bool lastField = i + 1 == count;
        std::size_t comma = line.find(',', start);
        if (lastField && last == LastField::kRunsToEnd) comma = std::string_view::npos;
        split.fields[i].assign(line.substr(start, comma == std::string_view::npos
                                                      ? std::string_view::npos
                                                      : comma - start));
        split.written = i + 1;
        if (comma == std::string_view::npos) break;
        // After a comma at the very end, start equals the line's length, which find and substr
        // both accept, giving an empty field.
        start = comma + 1;
    }
    return split;
}

bool ReadSwitchField(SwitchRule rule, std::string_view field) {
    return ReadSwitch(rule, field);
}

std::int64_t ReadNumberField(const NumberField& width, std::string_view field) {
    const std::int64_t number = ReadConfigNumber(field);
    if (number < width.lowest) return width.lowest;
    if (number > width.highest) return width.highest;
    return number;
}

std::optional<std::string> NumberFieldProblem(const NumberField& width, std::string_view typed) {
    std::string_view digits = typed;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::string("no whole number (digits only)");
    // Leading zeros would spoil the comparison by length. For a text of zeros the search gives
    // npos, and min turns that into removing them all.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (negative && digits.empty()) return std::nullopt;  // "-0"
    // Compared as digits' texts, so that no length of number overflows.
    const std::int64_t boundNumber = negative ? width.lowest : width.highest;
    if (negative && boundNumber >= 0) return "a number below " + std::to_string(boundNumber);
    const std::string bound = std::to_string(boundNumber);
    // The bound loses its minus sign as the typed digits did, so sizes are compared. A longer text
    // is the larger number, and equal lengths compare digit by digit: against 1024, "999" passes
    // and "1025" is refused.
    const std::string_view limit = std::string_view(bound).substr(negative ? 1 : 0);
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit))
        return (negative ? "a number below " : "a number beyond ") + bound;
    return std::nullopt;
}

std::int64_t ReadOptionField(const OptionField& option, std::string_view field) {
    if (field.empty()) return option.unknown;
    const char first = sys::Upper(field.front());
    for (std::size_t i = 0; i < option.letters.size(); ++i) {
        const char letter = option.letters[i];
        // The position of the letter is the option's number, so with "IO" a field "overwrite"
        // reads as 1. A "-" holds a position that no field can select.
        if (letter != '-' && sys::Upper(letter) == first) return static_cast<std::int64_t>(i);
    }
    return option.unknown;
}

// A longer field is cut to the length and a shorter one filled up with the pad character: with
// length 5 and pad "0", "ab" becomes "ab000". Without a pad character a short field gives none.
std::optional<std::string> ReadCharactersField(const CharactersField& text, std::string_view field) {
    if (field.size() >= text.length) return std::string(field.substr(0, text.length));
    if (text.pad == 0) return std::nullopt;
    std::string read(field);
    read.resize(text.length, text.pad);
    return read;
}

}  // namespace veltrane::common
