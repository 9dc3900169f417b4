// The page navigator's fixed entries: the hierarchy by area and the
// alphabetical list of settings and functions, each entry naming the page it
// shows (-1: a group). Grouping by first letter is computed from the list.
#pragma once

#include <string>
#include <vector>

namespace veltrane::admin {

inline constexpr int kGroupItem = -1;

struct TreeEntry {
    const char* text;
    int page;
    std::vector<TreeEntry> children;
};

// "Select by page".
const std::vector<TreeEntry>& PageHierarchy();
// The way to a page in "Select by page", its entries joined by " > "
// ("Auditing > Events"); empty for a page it does not hold.
std::string PagePath(int page);
// "All", in order.
const std::vector<TreeEntry>& AlphabeticalEntries();

// The letter groups of a list whose entries stand together by first letter:
// a new group whenever the first character differs (without regard to case)
// from the current group's.
struct LetterGroup {
    std::string letter;
    std::vector<const TreeEntry*> entries;
};
std::vector<LetterGroup> GroupByLetter(const std::vector<TreeEntry>& entries);

}  // namespace veltrane::admin
