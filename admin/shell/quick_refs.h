// The quick references in the machine store: values "QuickRef0",
// "QuickRef1" ... each "page,name" (only the first comma separates), read
// until the first value that cannot be read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltrane::admin {

inline constexpr const char* kQuickRefKey = "Software\\Trenmoor\\Veltrane\\Admin\\QuickRefs";

struct QuickRefEntry {
    std::string name;
    int page = 0;
};

// The stored entries in number order; a value without a comma is skipped.
std::vector<QuickRefEntry> ReadQuickRefs();
// After Add: every entry from number 0 on, then the first number past the
// last is deleted. False when the key cannot be created.
bool SaveQuickRefs(const std::vector<QuickRefEntry>& entries);
// After Edit with OK: the key goes with all its values, then each entry is
// stored from 0 on; an entry whose key cannot be made stays unstored.
void ReplaceQuickRefs(const std::vector<QuickRefEntry>& entries);

// A number read as the C library reads it: blanks, a sign, digits up to the
// first other character; 0 without digits.
int LeadingNumber(std::string_view text);

}  // namespace veltrane::admin
