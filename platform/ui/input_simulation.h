// Synthetic user input for tests. The events
// take the same way as real ones: a click moves the focus first, so the
// control that had it reports its loss before the click is reported. Part of
// veltrane_ui_testing, which only tests link.
#pragma once

#include <string>

#include "platform/ui/types.h"

namespace veltrane::ui {

class Window;

// p in the window's client coordinates; {-1, -1} means its centre.
void SimulateClick(Window& w, Point p = {-1, -1}, unsigned modifiers = 0);
void SimulateKey(Window& w, int vkey, unsigned modifiers = 0);
// Types text into the window that has the focus, or into w.
void SimulateText(Window& w, const std::string& text);
// Text typed, and a click on w's centre, as the window system hands them to
// w's top-level window: they take the way real input takes from there (held
// while an operation waits, for one). Nothing is processed afterwards.
void SimulateSystemText(Window& w, const std::string& text);
void SimulateSystemClick(Window& w);
// The user picks entry index of a drop-down list, list box or list view.
void SimulateChoose(Window& list, int index);
// The user double-clicks entry index of a list box with the mouse.
void SimulateDoubleClickItem(Window& list, int index);
// The mouse rests on w: returns the tooltip then shown (empty: none).
std::string SimulateToolTip(Window& w);
// Activates the top-level window of w (focus events need an active window).
void ActivateTopLevel(Window& w);
// A right click on w's centre, or the menu key (byKey) on w.
void SimulateContextMenu(Window& w, bool byKey);
// A left-button drag on w from one client point to another, each step
// measured from where the window stands then: a drag that moves the window
// itself (EnableDragByBody).
void SimulateWindowDrag(Window& w, Point from, Point to);

}  // namespace veltrane::ui
