// Page 55's moves: a selected row swaps texts and states with its
// neighbour, so a block of selected rows moves together and stays selected.
#include "admin/pages/plain_pages.h"

#include "admin/model/setting_recorders.h"
#include "platform/ui/controls.h"
#include "platform/ui/extra_controls.h"

namespace veltrane::admin {

// The static's initialiser runs on the first call alone, so the pictures are registered once
// however many buttons or pages ask for them.
void UsePagePictures() {
    static const bool registered = [] {
        ui::RegisterPictures(PagePictures());
        return true;
    }();
    (void)registered;
}

// The pictures are registered before any button loads one by its id. Each button is looked up on
// its own, so a dialog with just one of the two still gets that one faced and sized.
void FaceMoveButtons(ui::Window& parent, int up, int down) {
    UsePagePictures();
    if (auto* button = parent.GetDlgItemAs<ui::BitmapButton>(up)) {
        button->LoadBitmaps(kIdbMoveUp, kIdbMoveUpPressed, kIdbMoveUpFocus);
        button->SizeToContent();
    }
    if (auto* button = parent.GetDlgItemAs<ui::BitmapButton>(down)) {
        button->LoadBitmaps(kIdbMoveDown, kIdbMoveDownPressed, kIdbMoveDownFocus);
        button->SizeToContent();
    }
}

bool CPropPage_RecipientReplacement::OnInitDialog() {
    GridPage::OnInitDialog();
    FaceMoveButtons(*this, kIdcMoveUp, kIdcMoveDown);
    BindNotify(kIdcMoveUp, ui::nc::kClicked, [this](ui::Notification&) { OnMoveUp(); });
    BindNotify(kIdcMoveDown, ui::nc::kClicked, [this](ui::Notification&) { OnMoveDown(); });
    return true;
}

// Needs row + 1 to exist; both callers keep to that. The selection is part of the cell state, so
// swapping states along with texts carries it to the new place.
void CPropPage_RecipientReplacement::SwapWithNext(int row) {
    CVersaGridCtrl& grid = *Grid();
    for (int c = 0; c < grid.GetColumnCount(); ++c) {
        // Held before the row is overwritten, for writing into the row below.
        std::string text = grid.GetItemText(row, c);
        unsigned state = grid.GetItemState(row, c);
        grid.SetItemText(row, c, grid.GetItemText(row + 1, c));
        grid.SetItemState(row, c, grid.GetItemState(row + 1, c));
        grid.SetItemText(row + 1, c, text);
        grid.SetItemState(row + 1, c, state);
        grid.RedrawCell(row, c);
        grid.RedrawCell(row + 1, c);
    }
}

void CPropPage_RecipientReplacement::OnMoveUp() {
    CVersaGridCtrl& grid = *Grid();
    const int first = grid.GetFixedRowCount();
    // With a selected first row the rest of a block would close up against it instead of moving
    // with it, so the whole move is dropped. The row count test covers a grid with no data rows,
    // where the first row can't be asked for its state.
    if (grid.GetRowCount() <= first || (grid.GetItemState(first, 0) & gvis::kSelected)) return;
    CellId focus = grid.GetFocusCell();
    // Must run from the top down. With rows 3 and 4 selected, row 3 swaps with 2 and then row 4
    // with 3, leaving 2 and 3 selected. From the bottom up, 4 and 3 would merely change places
    // first and the block would be split.
    for (int r = first + 1; r < grid.GetRowCount(); ++r)
        if (grid.GetItemState(r, 0) & gvis::kSelected) SwapWithNext(r - 1);
    // A focus on the first data row or above stays put, so it can't slip into the fixed rows.
    if (focus.row > first) grid.SetFocusCell(focus.row - 1, focus.col);
    MarkModified(model_);
    grid.SetModified(true);
}

void CPropPage_RecipientReplacement::OnMoveDown() {
    CVersaGridCtrl& grid = *Grid();
    const int first = grid.GetFixedRowCount();
    const int last = grid.GetRowCount() - 1;
    if (last < first || (grid.GetItemState(last, 0) & gvis::kSelected)) return;
    CellId focus = grid.GetFocusCell();
    // The reverse order of OnMoveUp, for the same reason: from the top down, a selected row would
    // be met again at its new place and carried on to the end. Starting at last - 1 keeps the swap
    // partner r + 1 inside the grid.
    for (int r = last - 1; r >= first; --r)
        if (grid.GetItemState(r, 0) & gvis::kSelected) SwapWithNext(r);
    if (focus.row >= first && focus.row < last) grid.SetFocusCell(focus.row + 1, focus.col);
    MarkModified(model_);
    grid.SetModified(true);
}

}  // namespace veltrane::admin

namespace veltrane::admin {

namespace {

// The longest name among the hosted domains the server serves.
std::string LongestLocalDomain(const AdminModel& model) {
    // Stays empty when there is no table or no row qualifies, which TooLong takes as nothing to
    // measure against.
    std::string longest;
    const StringTable* hosted = model.HostedDomainTable.get();
    for (StringTableRow* row = hosted ? hosted->GetHead() : nullptr; row; row = row->Next()) {
        // The column count is tested first because both columns are read below. Rows with anything
        // but "T" in the first column don't count.
        if (row->ColumnCount() < 2 || row->Column(0) != "T") continue;
        if (row->Column(1).size() > longest.size()) longest = row->Column(1);
    }
    return longest;
}

}  // namespace

// The 1 stands for the "@". With a longest domain of 20 characters, a name of 234 gives exactly
// 255 and passes, while 235 gives 256 and is refused. Without a local domain no name is refused.
std::optional<std::string> CPropPage_Aliasing::TooLong(const std::string& name) const {
    const std::string domain = LongestLocalDomain(model_);
    const std::size_t length = name.size() + 1 + domain.size();
    if (domain.empty() || length <= kLongestAddress) return std::nullopt;
    return "Aliasing: the alias \"" + name + "@" + domain + "\" would be an address of " +
           std::to_string(length) + " characters; the server takes none longer than " +
           std::to_string(kLongestAddress) + ". Please enter a shorter alias name.";
}

bool CPropPage_Aliasing::OnInitDialog() {
    GridPage::OnInitDialog();
    // The check calls TooLong each time, so it measures against the domains the model holds at
    // that moment, not those at page start.
    Grid()->SetColumnExtraCheck(0, [this](const std::string& text) { return TooLong(text); });
    return true;
}

std::optional<std::string> CPropPage_Aliasing::PageNote(
    const std::vector<std::string>& cells) const {
    if (cells.empty() || !TooLong(cells[0])) return std::nullopt;
    return "never matched: address over " + std::to_string(kLongestAddress) + " characters";
}

// Puts the length test behind the check the base setup has for the first field. That check is
// copied out first, because the new one replaces it in the same slot and has to call it. The
// earlier refusal wins; an empty check is skipped.
EnterDataSetup CPropPage_Aliasing::MakeAddSetup() const {
    EnterDataSetup s = GridPage::MakeAddSetup();
    FieldCheck line = s.checks[0];
    s.checks[0] = [this, line](const std::string& text) -> std::optional<std::string> {
        if (line) {
            if (auto refused = line(text)) return refused;
        }
        return TooLong(text);
    };
    return s;
}

}  // namespace veltrane::admin
