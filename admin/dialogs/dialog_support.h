// Small helpers the console's item dialogs share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <string_view>

#include "admin/model/field_check.h"

namespace veltrane::admin {

// The text without blanks, tabs and line ends at either end.
std::string TrimBlanks(std::string_view text);

// The message that refuses OK while a field that must hold text is empty,
// naming the field by its label (without its "&").
std::string EmptyFieldMessage(std::string_view label);

}  // namespace veltrane::admin

namespace veltrane::ui {
class Dialog;
}

namespace veltrane::admin {

inline constexpr const char* kEnterInteger = "Please enter an integer.";
// Reads a whole number (blanks around it allowed) from the dialog's edit
// id; otherwise says "Please enter an integer.", puts the focus there and
// returns false.
bool ReadIntegerField(ui::Dialog& dlg, int id, std::int32_t& value);
// Limits each edit to the bytes its record field holds (the field's width
// less its terminator), so nothing typed is cut when it is stored.
void LimitEdits(ui::Dialog& dlg, std::initializer_list<std::pair<int, std::size_t>> idsAndWidths);
// An edit whose typing is limited, the text it opens with and the bytes a
// person may type in it.
struct TypedLimit {
    int id;
    std::string_view opening;
    std::size_t typed;
};
// Limits each edit to its bytes, or to the length of its opening text where
// that is longer: a longer text a line written by hand holds (the server
// uses it whole) is shown and handed back whole, never cut by the limit.
void LimitTyping(ui::Dialog& dlg, std::initializer_list<TypedLimit> edits);
// Check boxes of the item dialogs that edit one item or several: a box whose
// items disagree (value 2) keeps its third state in multiple mode; every
// other box is an ordinary two-state one.
// An edit whose text goes into a configuration line, with the rule the
// line's change builder applies to it and the name the message gives it.
struct LineField {
    int id;
    FieldRule rule;
    const char* what;
    // The text the field opened with (what the file holds): handed back
    // untouched, it is not checked as typed, whatever its bytes.
    std::string_view opening = {};
};
// At OK: refuses the first field whose text breaks its rule (a byte outside
// 0x20 to 0x7E in a typed text, a separator of its line), says why, puts the
// focus there and returns false, so the dialog stays open and hands nothing
// back.
bool CheckLineFields(ui::Dialog& dlg, std::string_view listTitle,
                     std::initializer_list<LineField> fields);
void SetupTriStateBoxes(ui::Dialog& dlg, bool multiple, std::initializer_list<std::pair<int, int>> idsAndValues);

}  // namespace veltrane::admin
