/*
 * Turns a general grid into a one-column list and ties it to the entry dialog. The item dialogs
 * shape and fill a grid at opening, let the add loop append to it, and read the rows back at OK.
 * The drop-down pair works the same way: the index returned when a name is selected has to be kept
 * and handed back at OK.
 */
#include "admin/dialogs/list_grid.h"

#include "platform/ui/dc.h"

namespace veltrane::admin {

void ShapeListGrid(CVersaGridCtrl& grid, const std::string& header, int width,
                   const std::vector<std::string>& rows, unsigned format) {
    grid.SetRowCount(1);
    grid.SetColumnCount(1);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(0);
    GridItem item;
    item.row = 0;
    item.col = 0;
    item.mask = gvif::kText | gvif::kFormat;
    item.format = format;
    item.text = header;
    grid.SetItem(item);
    grid.SetColumnWidth(0, width);
    for (const auto& text : rows) grid.InsertRow(text, -1);
    grid.SetModified(false);
}

int AppendListRow(CVersaGridCtrl& grid, const std::string& text) {
    int row = grid.InsertRow(text, -1);
    grid.InvalidateCell(CellId{row, 0});
    grid.EnsureVisible(row, 0);
    return row;
}

std::vector<std::string> ListRows(const CVersaGridCtrl& grid) {
    std::vector<std::string> texts;
    for (int r = grid.GetFixedRowCount(); r < grid.GetRowCount(); ++r)
        texts.push_back(grid.GetItemText(r, 0));
    return texts;
}

void AddListRows(ui::Window* owner, CVersaGridCtrl& grid, EnterDataSetup setup,
                 const std::function<void(int row)>& added) {
    CEnterDataDlg dlg;
    dlg.SetupFields(std::move(setup));
    RunEnterDataLoop(dlg, owner, [&](const CEnterDataDlg& d) {
        const std::string& text = d.values[0];
        // Refuses silently: the loop just goes on to the next entry.
        if (text.empty() || grid.FindRow(text, 0) >= 0) return;
        int row = AppendListRow(grid, text);
        if (added) added(row);
    });
}

// Example: {a, b} turned into {a, c} still counts two rows, but b is not found, so it differs.
bool ListDiffers(const CVersaGridCtrl& grid, const std::vector<std::string>& old, int countAtOpen) {
    if (grid.GetRowCount() - grid.GetFixedRowCount() != countAtOpen) return true;
    for (const auto& entry : old)
        if (grid.FindRow(entry, 0) < 0) return true;
    return false;
}

int SelectNoCase(ui::ComboBox& list, const std::string& name) {
    // The -1 starts the search at the top of the list.
    int index = list.FindStringExact(-1, name);
    if (index < 0) index = list.FindStringExact(-1, "");
    list.SetCurSel(index);
    return index;
}

std::string ChosenName(const ui::ComboBox& list, int openedOn, const std::string& stored) {
    int sel = list.GetCurSel();
    if (sel == openedOn) return stored;
    return sel >= 0 ? list.GetText(sel) : std::string();
}

}  // namespace veltrane::admin
