// The delta file: one short text file per Save && Apply in the base
// directory that tells the running server what changed. Its name is a base-32
// number; it is written under ".DL~" and renamed to ".DLT" when complete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "admin/model/pending_change.h"
#include "common/delta_format.h"

namespace veltrane::admin {

using common::kDeltaFirstLine;

// The number in base 32 (digits 0-9, a-v), without leading zeros.
std::string EncodeDeltaNumber(std::uint32_t number);

// The value of an existing delta file's name: lower-cased, the extension
// dropped, read from the right ("0"-"9" 0-9, "a"-"z" 10-35, anything else 0),
// each character 32 times the weight of the one to its right, in 32-bit
// signed arithmetic that wraps.
std::int32_t DeltaNameValue(std::string_view fileName);

// The name number for the next file: the time when no "*.DLT" name exists,
// else one more than the largest value among the names (at least 1).
std::uint32_t ChooseDeltaNumber(const std::vector<std::string>& existingNames,
                                std::int64_t secondsSince1970);

// The line of a change: verb, setting name and value joined by commas, CR LF.
std::string DeltaLine(const PendingChange& change);

}  // namespace veltrane::admin
