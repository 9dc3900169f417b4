// The one-column lists of the item dialogs: a grid shaped with one header
// row, rows appended by an "&Add" loop that drops empty and duplicate texts,
// and drop-down lists that preselect a stored name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "admin/dialogs/enter_data.h"
#include "admin/grid/versa_grid.h"
#include "platform/ui/controls.h"

namespace veltrane::admin {

// One column, one fixed header row, the given width, then the rows; the
// modified flag is cleared. Every row takes the header's text format (word
// break unless given), new rows too.
void ShapeListGrid(CVersaGridCtrl& grid, const std::string& header, int width,
                   const std::vector<std::string>& rows = {},
                   unsigned format = ui::dt::kWordBreak);
// Appends a row, shows it and returns its index (sets the modified flag).
int AppendListRow(CVersaGridCtrl& grid, const std::string& text);
// The texts of column 0 of the data rows, in row order.
std::vector<std::string> ListRows(const CVersaGridCtrl& grid);

// The "&Add" loop of a one-column list: each entered text that is neither
// empty nor equal, ignoring case, to a row's text becomes a new row; added
// hears of each new row.
void AddListRows(ui::Window* owner, CVersaGridCtrl& grid, EnterDataSetup setup,
                 const std::function<void(int row)>& added = {});

// Whether the grid's rows really differ from the list it was filled with:
// another number of rows, or an old entry no row holds (ignoring case).
// Order and letter case alone are no difference.
bool ListDiffers(const CVersaGridCtrl& grid, const std::vector<std::string>& old, int countAtOpen);

// Selects the entry equal to name ignoring case, else the empty entry (or
// none): a stored name never selects a longer one that begins with it.
// Returns the index selected.
int SelectNoCase(ui::ComboBox& list, const std::string& name);

// The name a drop-down filled by SelectNoCase stands for at OK: the stored
// name while the selection is still the one it opened on (a name the list
// does not offer opens on the empty entry and must not be cleared unasked),
// else the chosen entry's text.
std::string ChosenName(const ui::ComboBox& list, int openedOn, const std::string& stored);

}  // namespace veltrane::admin
