// The functions the configuration pages call when the operator leaves a field
// or clicks a choice: read and bound a number, compare with the model, store
// the new value in the model and queue a pending change for Save && Apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "admin/model/admin_model.h"
#include "admin/model/config_command.h"

namespace veltrane::admin {

// What a recorder did.
enum class RecordResult {
    kUnchanged,  // the value equals the model's: nothing queued
    kQueued,     // the model holds the value and a change waits
    kRefused,    // the text holds a byte the files cannot carry: nothing changed
    kTooLong,    // the setting's line would be too long for the readers: nothing changed
};

// The text a page shows (warning icon) when a recorder refused a text.
inline constexpr const char* kRefusedTextCaption = "Invalid Characters";
inline constexpr const char* kRefusedTextMessage =
    "The text you typed holds a character that the configuration files cannot store "
    "(a tab, a line break or a character outside printable ASCII). It has not been "
    "changed; please type it again without that character.";

// The text a page shows (warning icon) when a recorder refused a text that
// would make its line too long; it names the setting.
std::string TooLongTextMessage(std::string_view settingName);

// A typed number as common::ReadWholeNumber reads it, or nothing when no
// digit stands where the number is read (an empty text, letters): a 0 read
// is a 0 that was typed.
std::optional<std::int32_t> ReadTypedNumber(std::string_view text);

// The field's text as a number; `defaultValue` when the text is empty or the
// number lies outside [minimum, maximum].
std::int32_t ValidateNumberField(std::string_view fieldText, std::int32_t defaultValue,
                                 std::int32_t minimum, std::int32_t maximum);

// True when every byte lies in 0x20..0x7E: what a delta or configuration
// line may hold.
bool IsPrintableText(std::string_view text);

// Appends a change at the back of the pending list and sets ModifiedFlag.
void QueueChange(AdminModel& model, std::string_view verb, std::string_view settingName,
                 std::string value, const ConfigCommand& command);

RecordResult RecordTextSetting(AdminModel& model, std::string& modelText, std::size_t width,
                               std::string_view controlText, std::string_view verb,
                               std::string_view settingName, const ConfigCommand& command);

// Text settings compare exactly (a change of letter case is a change). The
// model keeps at most its member's width; the queued value keeps all.
template <std::size_t N>
RecordResult RecordStrSetting(AdminModel& model, FixedText<N>& modelText,
                              std::string_view controlText, std::string_view verb,
                              std::string_view settingName, const ConfigCommand& command) {
    std::string current = modelText.str();
    RecordResult result =
        RecordTextSetting(model, current, N, controlText, verb, settingName, command);
    if (result == RecordResult::kQueued) modelText = current;
    return result;
}

// On/off choices: the value text is "1" for any value but 0.
RecordResult RecordOptSetting(AdminModel& model, std::int32_t& modelValue, std::int32_t newValue,
                              std::string_view verb, std::string_view settingName,
                              const ConfigCommand& command);
// Numbers and option indexes: decimal text, "Disabled" for -1.
RecordResult RecordIntSetting(AdminModel& model, std::int32_t& modelValue, std::int32_t newValue,
                              std::string_view verb, std::string_view settingName,
                              const ConfigCommand& command);
RecordResult RecordLongSetting(AdminModel& model, std::int32_t& modelValue, std::int32_t newValue,
                               std::string_view verb, std::string_view settingName,
                               const ConfigCommand& command);

// The grids' modified callback: the console now has something to save.
void MarkModified(AdminModel& model);

}  // namespace veltrane::admin
