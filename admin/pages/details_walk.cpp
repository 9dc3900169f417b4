// The multi-row Details walk.
#include "admin/pages/details_walk.h"

namespace veltrane::admin {

std::vector<int> SelectedRowsFromLast(const CVersaGridCtrl& grid) {
    std::vector<int> rows;
    // The loop stops above the grid's fixed rows, so these can never be read or written as data.
    // Going upwards makes element 0 the lowest selected row, which RunDetailsWalk passes to ask as
    // the reference.
    for (int r = grid.GetRowCount() - 1; r >= grid.GetFixedRowCount(); --r)
        if (grid.GetItemState(r, 0) & gvis::kSelected) rows.push_back(r);
    return rows;
}

bool DetailsMerge::Same(std::size_t index, const DetailValue& a, const DetailValue& b) const {
    switch (kinds_[index]) {
        case Mixed::kText:
            return CompareTexts(a.text, b.text, true) == 0;
        case Mixed::kExactText:
            return a.text == b.text;
        default:
            return a.number == b.number;
    }
}

void DetailsMerge::Add(const std::vector<DetailValue>& row) {
    ++rows_;
    if (rows_ == 1) {
        common_ = row;
        // Pads a short first row with default values, or cuts a long one, so common_ holds one
        // entry per kind and later calls can index it by kind.
        common_.resize(kinds_.size());
        return;
    }
    for (std::size_t i = 0; i < kinds_.size() && i < row.size(); ++i) {
        // Once a value is mixed it stays mixed: for a flag, rows 1, 0, 1 give 1, then 2, and the
        // third row differs from 2 and sets 2 again.
        if (Same(i, common_[i], row[i])) continue;
        switch (kinds_[i]) {
            case Mixed::kFlag:
                common_[i] = NumberValue(2);
                break;
            case Mixed::kChoice:
                common_[i] = NumberValue(-1);
                break;
            case Mixed::kNumber:
                common_[i] = NumberValue(0);
                break;
            case Mixed::kText:
            case Mixed::kExactText:
                common_[i] = TextValue({});
                break;
        }
    }
}

std::vector<std::size_t> DetailsMerge::Changed(const std::vector<DetailValue>& dialog) const {
    std::vector<std::size_t> changed;
    // A mixed value the operator leaves alone equals common_ and is not reported, so the rows keep
    // their differing values.
    for (std::size_t i = 0; i < kinds_.size() && i < dialog.size(); ++i)
        if (!Same(i, common_[i], dialog[i])) changed.push_back(i);
    return changed;
}

DetailValue DetailsMerge::Stored(std::size_t index, const DetailValue& dialog) const {
    if (kinds_[index] == Mixed::kFlag) return NumberValue(dialog.number != 0 ? 1 : 0);
    return dialog;
}

bool RunDetailsWalk(
    CVersaGridCtrl& grid, const std::vector<Mixed>& kinds,
    const std::function<std::vector<DetailValue>(int row)>& read,
    const std::function<std::optional<std::vector<DetailValue>>(
        const std::vector<DetailValue>& shown, bool multiple, int reference)>& ask,
    const std::function<void(int row, std::size_t index, const DetailValue& value)>& write) {
    std::vector<int> rows = SelectedRowsFromLast(grid);
    if (rows.empty()) return false;
    DetailsMerge merge(kinds);
    // Reading all rows before the dialog opens and before the first write keeps stored answers out
    // of the merge.
    for (int r : rows) merge.Add(read(r));
    std::optional<std::vector<DetailValue>> answer = ask(merge.Common(), merge.Multiple(), rows[0]);
    if (!answer) return false;
    std::vector<std::size_t> changed = merge.Changed(*answer);
    if (changed.empty()) return false;
    for (int r : rows)
        for (std::size_t i : changed) write(r, i, merge.Stored(i, (*answer)[i]));
    // Called once, after the last write, and not reached when the dialog is cancelled or nothing
    // changed.
    grid.NotifyModified();
    return true;
}

}  // namespace veltrane::admin
