// What a user sees as wrong in a dialog as it is built and shown: a control
// outside its dialog (or the form it scrolls) or its group box, a drop-down
// narrower than its longest item, check boxes with their text on the left
// whose boxes stand ragged, a caption the title bar would cut, a modal dialog
// that lets the window manager give it minimise and maximise buttons or a
// resize handle, a window that leaves the screen's work area, and OK or
// Cancel out of sight. Tests run it over every dialog and page of the suite.
// Part of veltrane_ui_testing, which only tests link.
#pragma once

#include <string>
#include <vector>

namespace veltrane::ui {

class Dialog;
class TabbedPropertySheet;
class Window;

// Whether all of a shown window can be seen: nothing that holds it cuts it
// (a scrolled form shows a part of itself) and it lies in the work area.
bool IsWhollyShown(const Window& w);

// One line per fault, naming the dialog's caption and the control's id;
// empty when the dialog looks right. The dialog must exist.
std::vector<std::string> LayoutFaults(const Dialog& dialog);
// The same for a shown tabbed property sheet and the pages it has made: a
// sheet is modal, so its size is fixed too.
std::vector<std::string> LayoutFaults(const TabbedPropertySheet& sheet);

}  // namespace veltrane::ui
