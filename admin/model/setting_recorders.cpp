/*
 * Reads and bounds the numbers typed into configuration fields and records changed settings in the
 * admin model. A recorder first compares the new value with the model's, so an untouched field
 * queues nothing; it then stores the value and hands its text to QueueChange, which appends the
 * pending change and raises ModifiedFlag. Text passes two more checks, on its bytes and on its
 * line length, before anything is stored, so a refused text leaves the model and the pending list
 * as they were.
 */
#include "admin/model/setting_recorders.h"

#include "common/ini_line.h"
#include "common/setting_reading.h"

namespace veltrane::admin {

// The limit is the constant that RecordTextSetting tests with >=, so a line of exactly that many
// bytes is refused too and "under" is meant literally.
std::string TooLongTextMessage(std::string_view settingName) {
    return "The text you typed for " + std::string(settingName) +
           " is too long: its line in the configuration file must stay under " +
           std::to_string(common::kConfigLineLimit) +
           " bytes. It has not been changed; please type a shorter text.";
}

std::optional<std::int32_t> ReadTypedNumber(std::string_view text) {
    const auto number = common::ReadDecimalDigits(text, common::DecimalReach::kInt32,
                                                  common::DecimalLead::kWhiteSpace);
    if (!number) return std::nullopt;
    return static_cast<std::int32_t>(*number);
}

// Both bounds belong to the range: with 1 to 65535 and a default of 25, "65535" is kept and
// "70000" gives 25. The default itself is returned without a range test.
std::int32_t ValidateNumberField(std::string_view fieldText, std::int32_t defaultValue,
                                 std::int32_t minimum, std::int32_t maximum) {
    if (fieldText.empty()) return defaultValue;
    std::int32_t value = common::ReadWholeNumber(fieldText);
    if (value < minimum || value > maximum) return defaultValue;
    return value;
}

// An empty text passes, so this check never stops a setting from being cleared.
bool IsPrintableText(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// Changes are not merged: two edits of one setting leave two entries, the later one further back.
void QueueChange(AdminModel& model, std::string_view verb, std::string_view settingName,
                 std::string value, const ConfigCommand& command) {
    model.PendingChanges.emplace_back(verb, settingName, std::move(value), command);
    model.ModifiedFlag = 1;
}

RecordResult RecordTextSetting(AdminModel& model, std::string& modelText, std::size_t width,
                               std::string_view controlText, std::string_view verb,
                               std::string_view settingName, const ConfigCommand& command) {
    if (controlText == modelText) return RecordResult::kUnchanged;
    // A line break or control byte would split the setting's line in the
    // file and the delta file; refuse it before anything is stored.
    if (!IsPrintableText(controlText)) return RecordResult::kRefused;
    // The length is measured with the full text because the full text is queued, even where the
    // model keeps less: with a width of 32, the model holds the first 31 characters of a
    // 40-character text.
    if (SetLineLength(command, controlText) >= common::kConfigLineLimit)
        return RecordResult::kTooLong;
    modelText.assign(controlText.substr(0, width - 1));
    QueueChange(model, verb, settingName, std::string(controlText), command);
    return RecordResult::kQueued;
}

RecordResult RecordOptSetting(AdminModel& model, std::int32_t& modelValue, std::int32_t newValue,
                              std::string_view verb, std::string_view settingName,
                              const ConfigCommand& command) {
    if (newValue == modelValue) return RecordResult::kUnchanged;
    modelValue = newValue;
    QueueChange(model, verb, settingName, newValue != 0 ? "1" : "0", command);
    return RecordResult::kQueued;
}

// Only -1 has a word of its own; 0 is queued as "0" and 25 as "25".
RecordResult RecordIntSetting(AdminModel& model, std::int32_t& modelValue, std::int32_t newValue,
                              std::string_view verb, std::string_view settingName,
                              const ConfigCommand& command) {
    if (newValue == modelValue) return RecordResult::kUnchanged;
    modelValue = newValue;
    QueueChange(model, verb, settingName, newValue == -1 ? "Disabled" : std::to_string(newValue),
                command);
    return RecordResult::kQueued;
}

RecordResult RecordLongSetting(AdminModel& model, std::int32_t& modelValue, std::int32_t newValue,
                               std::string_view verb, std::string_view settingName,
                               const ConfigCommand& command) {
    return RecordIntSetting(model, modelValue, newValue, verb, settingName, command);
}

// Nothing joins PendingChanges here, so the flag can be set while that list is empty.
void MarkModified(AdminModel& model) {
    model.ModifiedFlag = 1;
}

}  // namespace veltrane::admin
