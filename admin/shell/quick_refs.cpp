// Reading and writing the quick-reference store.
#include "admin/shell/quick_refs.h"

#include <cctype>
#include <climits>

#include "platform/sys/registry.h"

namespace veltrane::admin {

namespace {

// A value of this many characters or more ends the reading, so 1023 is the longest accepted.
constexpr std::size_t kValueBuffer = 1024;

std::string ValueName(int n) { return "QuickRef" + std::to_string(n); }

// Page 12 named "Users, new" becomes "12,Users, new". The page comes first so that commas in the
// name survive the split.
std::string ValueText(const QuickRefEntry& entry) {
    return std::to_string(entry.page) + "," + entry.name;
}

}  // namespace

int LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The wide type holds the value past the int range. Capping at INT_MAX + 1 keeps further
    // digits from overflowing it and still lets a negative number reach INT_MIN.
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) value = INT_MAX + 1LL;  // saturate: no such page anyway
    }
    value = negative ? -value : value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::vector<QuickRefEntry> ReadQuickRefs() {
    std::vector<QuickRefEntry> entries;
    auto key = sys::RegistryKey::Open(sys::RegistryRoot::kMachine, kQuickRefKey);
    if (!key) return entries;
    for (int n = 0;; ++n) {
        auto value = key->ReadString(ValueName(n));
        // A missing number ends the list, so the writers must leave no gaps.
        if (!value || value->size() >= kValueBuffer) break;
        std::size_t comma = value->find(',');
        if (comma == std::string::npos) continue;
        entries.push_back({value->substr(comma + 1), LeadingNumber(value->substr(0, comma))});
    }
    return entries;
}

bool SaveQuickRefs(const std::vector<QuickRefEntry>& entries) {
    auto key = sys::RegistryKey::Create(sys::RegistryRoot::kMachine, kQuickRefKey);
    if (!key) return false;
    // Moves on only after a successful write, which keeps the numbers without gaps. After three
    // entries QuickRef3 is deleted, and reading stops there.
    int n = 0;
    for (const QuickRefEntry& entry : entries)
        if (key->WriteString(ValueName(n), ValueText(entry)).ok()) ++n;
    (void)key->DeleteValue(ValueName(n));
    return true;
}

void ReplaceQuickRefs(const std::vector<QuickRefEntry>& entries) {
    (void)sys::DeleteRegistryKey(sys::RegistryRoot::kMachine, kQuickRefKey);
    int n = 0;
    for (const QuickRefEntry& entry : entries) {
        // Created per entry, so an empty list creates no key; ReadQuickRefs takes a missing key as
        // no entries.
        auto key = sys::RegistryKey::Create(sys::RegistryRoot::kMachine, kQuickRefKey);
        if (key && key->WriteString(ValueName(n), ValueText(entry)).ok()) ++n;
    }
}

}  // namespace veltrane::admin
