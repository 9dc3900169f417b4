// The Details button of a list page edits every selected row at once: the
// rows whose first cell is selected are read from the last row upwards, the
// first gives the dialog's values, and each further row turns every value it
// disagrees on into the mixed state (a flag 2, a choice -1, a number 0, a
// text empty). After OK only the values the operator changed from what the
// dialog showed are stored, in every selected row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "admin/grid/versa_grid.h"

namespace veltrane::admin {

// How a value shows that the rows disagree, and how it is compared.
enum class Mixed {
    kFlag,       // 2 (an undecided box); stored as 0 or 1
    kChoice,     // -1 (no item, no radio button chosen)
    kNumber,     // 0
    kText,       // empty; compared without regard to case
    kExactText,  // empty; compared exactly (a password whose case matters)
};

struct DetailValue {
    std::int32_t number = 0;
    std::string text;
};
inline DetailValue NumberValue(std::int32_t n) {
    return DetailValue{n, {}};
}
inline DetailValue TextValue(std::string t) {
    return DetailValue{0, std::move(t)};
}

// The rows whose first cell is selected, from the last row up.
std::vector<int> SelectedRowsFromLast(const CVersaGridCtrl& grid);

// The values the dialog shows for several rows.
class DetailsMerge {
  public:
    explicit DetailsMerge(std::vector<Mixed> kinds) : kinds_(std::move(kinds)) {}
    // The reference row's values first, then each further row's.
    void Add(const std::vector<DetailValue>& row);
    bool Multiple() const { return rows_ > 1; }
    const std::vector<DetailValue>& Common() const { return common_; }
    // The indexes of the dialog's values that differ from what it showed.
    std::vector<std::size_t> Changed(const std::vector<DetailValue>& dialog) const;
    // What a changed value stores (a flag as 0 or 1).
    DetailValue Stored(std::size_t index, const DetailValue& dialog) const;

  private:
    bool Same(std::size_t index, const DetailValue& a, const DetailValue& b) const;

    std::vector<Mixed> kinds_;
    std::vector<DetailValue> common_;
    int rows_ = 0;
};

// One Details run over the grid's selection. read gives a row's values in
// the order of kinds; ask shows the dialog with the merged values (multiple:
// more than one row; reference: the row that gave the values) and returns
// the dialog's values after OK, nothing when cancelled; write stores one
// changed value into one row. When anything was stored the grid is marked
// modified through its callback (the console's modified mark). Returns
// whether anything was stored; nothing happens without a selected row.
bool RunDetailsWalk(
    CVersaGridCtrl& grid, const std::vector<Mixed>& kinds,
    const std::function<std::vector<DetailValue>(int row)>& read,
    const std::function<std::optional<std::vector<DetailValue>>(
        const std::vector<DetailValue>& shown, bool multiple, int reference)>& ask,
    const std::function<void(int row, std::size_t index, const DetailValue& value)>& write);

}  // namespace veltrane::admin
