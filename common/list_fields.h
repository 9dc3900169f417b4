// One reading of a list line's fields (a POPCollector, KavrinPassword or
// TollivarPath line, and the other keys a file repeats): the line split into
// its fields, and each field read by its kind, a switch by its rule, a number
// by its width, an option by its letters, a text of characters by its
// length. The server builds its entries and the console its records from the
// same reading, so that a field means to both what it means to the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/setting.h"

namespace veltrane::common {

// How the last field a line is split into ends.
enum class LastField : std::uint8_t {
    kRunsToEnd,    // it keeps the commas after it: the rest of the line
    kEndsAtComma,  // it ends at the next comma; what follows is not read
};

// The fields of a list line, split at its commas and never trimmed (a blank
// is part of its field). A line shorter than the list's fields reads as if
// the fields it lacks were empty; `written` tells how many it holds.
struct ListFields {
    std::vector<std::string> fields;  // as many as the list has
    std::size_t written = 0;          // the fields the line holds, at most fields.size()

    const std::string& operator[](std::size_t index) const { return fields[index]; }
    // Whether the line reaches the field (an empty field between commas does).
    bool Written(std::size_t index) const { return index < written; }
};

// Splits `line` into `count` fields (count >= 1).
ListFields SplitListLine(std::string_view line, std::size_t count,
                         LastField last = LastField::kRunsToEnd);

// A switch field: on or off by its rule (SwitchRule), the letter in either
// case. An empty field is read by the same rule.
bool ReadSwitchField(SwitchRule rule, std::string_view field);

// A number field: its leading decimal number as the files write numbers
// (leading blanks, a sign, the digits up to the first other character, 0
// without digits); a number beyond the field's width is taken as the bound
// it passed.
struct NumberField {
    std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    std::int64_t highest = std::numeric_limits<std::int32_t>::max();
};
inline constexpr NumberField kNumber32{};  // a 32-bit signed number

std::int64_t ReadNumberField(const NumberField& width, std::string_view field);

// Why a typed number would be read otherwise than typed ("no number", "a
// number beyond ..."), or nothing when it is read as typed: digits alone, an
// optional leading "-", within the width.
std::optional<std::string> NumberFieldProblem(const NumberField& width, std::string_view typed);

// An option field: the option is picked by the field's first letter, in
// either case.
struct OptionField {
    // The letter of each option, the option 0 first; "-" for an option no
    // letter picks (it is only ever the value an unknown letter takes).
    std::string_view letters;
    // The option of a field whose first letter is none of them (an empty
    // field too).
    std::int64_t unknown = 0;
};

std::int64_t ReadOptionField(const OptionField& option, std::string_view field);

// A text of a fixed number of characters, each read by its place (privilege
// digits, option digits). Characters past the length are not read.
struct CharactersField {
    std::size_t length = 0;
    // What a character a shorter text lacks is read as; 0 when a shorter
    // text is read as no text at all.
    char pad = 0;
};

// The `length` characters the field is read as, or none when it is shorter
// and the field has no pad.
std::optional<std::string> ReadCharactersField(const CharactersField& text, std::string_view field);

}  // namespace veltrane::common
