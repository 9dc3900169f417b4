/*
 * Numbers the delta files and formats their lines. ChooseDeltaNumber scores the names already
 * there with DeltaNameValue and goes one past the highest; EncodeDeltaNumber turns such a number
 * into name text.
 */
#include "admin/model/delta_writing.h"

#include <algorithm>

#include "common/base32_text.h"
#include "platform/sys/ascii.h"

namespace veltrane::admin {

std::string EncodeDeltaNumber(std::uint32_t number) {
    return common::Base32Text(number);
}

std::int32_t DeltaNameValue(std::string_view fileName) {
    if (fileName.size() < 4) return 0;
    std::string_view stem = fileName.substr(0, fileName.size() - 4);
    std::uint32_t sum = 0;
    std::uint32_t weight = 1;
    // The last character weighs 1, the one before it 32: "10.DLT" gives 0 * 1 + 1 * 32 = 32.
    for (std::size_t i = stem.size(); i-- > 0;) {
        const char c = sys::Lower(stem[i]);
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        if (c >= 'a' && c <= 'z') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        sum += digit * weight;
        weight *= 32;
    }
    return static_cast<std::int32_t>(sum);
}

std::uint32_t ChooseDeltaNumber(const std::vector<std::string>& existingNames,
                                std::int64_t secondsSince1970) {
    if (existingNames.empty()) return static_cast<std::uint32_t>(secondsSince1970);
    std::int32_t largest = 0;
    // Starting from 0, names whose value wrapped to a negative number never win.
    for (const std::string& name : existingNames) largest = std::max(largest, DeltaNameValue(name));
    // Converted before the addition, so 2147483647 becomes 2147483648 without signed overflow.
    return static_cast<std::uint32_t>(largest) + 1;
}

std::string DeltaLine(const PendingChange& change) {
    return common::DeltaLine(change.verb.str(), change.setting_name.str(), change.value);
}

}  // namespace veltrane::admin
