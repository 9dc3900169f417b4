// The rules a text must keep to go into a configuration line, shared by the
// change builders (checked on Save && Apply) and by the windows where the
// text is typed (a grid column refuses such a text at once).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/server_names.h"

namespace veltrane::admin {

// What the text is in its line.
enum class FieldRule {
    kKey,     // the text that names the entry: no comma, no "|"
    kField,   // a field of a comma-separated line: no comma
    kItem,    // an item of a "|"-separated field: no comma, no "|"
    kLast,    // the last field, which runs to the end of the line
    // A size exception's limit in kilobytes, a whole number the server reads
    // as typed: 0 (no limit) up to the main limit's highest value.
    kNumber,
    // An address list entry: its address (a key) and its subnet mask (a
    // field), which must also be what the server reads them as.
    kAddress,
    kMask,
    // The name of one of the server's ETRN queues: a key that also names the
    // queue's folder, so it must be a name the server keeps a queue under.
    kEtrnQueue,
};

// Why the text cannot go into its line ("a line break", "a comma, ..."), or
// nothing when it can. Only a typed text must be printable ASCII: a text a
// file holds (typed false) is written back as it stands.
std::optional<std::string> FieldTextProblem(std::string_view text, FieldRule rule,
                                            bool typed = true);

// The message that refuses the text: "<list>: the <what> "<text>" holds
// <problem>.", the text shown as the windows show it.
std::string RefusedFieldMessage(std::string_view listTitle, std::string_view what,
                                std::string_view text, std::string_view problem);

// Why the server would not read the text as the rule's value (an address it
// discards, a mask it would not apply), as a predicate ("is not read by the
// server: it has a part above 255"), or nothing.
std::optional<std::string> FieldValueProblem(std::string_view text, FieldRule rule);

// A name typed for the key the server finds its entry by (an account's, an
// alias's, a domain's, a list entry's first field): the refusal, "<list>:
// the <what> "<text>" <why the server refuses or never matches it>.", or
// nothing. An empty text is left to the check of the whole list on
// Save && Apply, which refuses a key of blanks as it refuses an empty one.
std::optional<std::string> CheckTypedName(std::string_view text, common::ServerName kind,
                                          std::string_view listTitle, std::string_view what);

// The refusal message for the text, or nothing when the text is fine.
std::optional<std::string> CheckFieldText(std::string_view text, FieldRule rule,
                                          std::string_view listTitle, std::string_view what,
                                          bool typed = true);

}  // namespace veltrane::admin
