// What a user sees as wrong in a dialog as it is built and shown: a control
// outside its dialog or its group box, a drop-down narrower than its longest
// item, check boxes with their text on the left whose boxes stand ragged, a
// caption the title bar would cut, a modal dialog that lets the window manager
// give it minimise and maximise buttons or a resize handle. Tests run it over every dialog and
// page of the suite. Part of veltrane_ui_testing, which only tests link.
#pragma once

#include <string>
#include <vector>

namespace veltrane::ui {

class Dialog;
class TabbedPropertySheet;

// One line per fault, naming the dialog's caption and the control's id;
// empty when the dialog looks right. The dialog must exist.
std::vector<std::string> LayoutFaults(const Dialog& dialog);
// The same for a shown tabbed property sheet and the pages it has made: a
// sheet is modal, so its size is fixed too.
std::vector<std::string> LayoutFaults(const TabbedPropertySheet& sheet);

}  // namespace veltrane::ui
