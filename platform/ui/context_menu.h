// Pop-up menus: a context menu on any window (right click or the menu key)
// and a menu tracked at a point, with an optional default item in bold. The
// chosen command reaches the owner as a menu click would. Tests answer menus
// through a hook, as they answer message boxes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/types.h"

namespace veltrane::ui {

class Window;

struct PopupMenuRequest {
    std::vector<std::string> items;  // texts as shown ("&" removed); "-" a separator
    std::vector<int> commands;       // 0 for separators
    std::string boldItem;            // the default item, empty when none
    Point at;                        // screen position
};

// Answers every pop-up menu with a command (0: dismissed); returns the
// previous hook.
using PopupMenuHook = std::function<int(const PopupMenuRequest&)>;
PopupMenuHook SetPopupMenuHook(PopupMenuHook hook);

// Shows popup's items at the screen point with defaultCommand (0: none) in
// bold; the chosen command goes to owner. Returns it, or 0.
int TrackPopupMenu(Window& owner, const MenuItem& popup, Point screenPos, int defaultCommand = 0);

// From now on a right click on w or the menu key while it has the focus
// shows popup at the cursor (or at the window's top left for the key).
void SetContextMenu(Window& w, MenuItem popup, int defaultCommand = 0);

// Sends a command to a window as its menu would: through a frame's route,
// else to the window's own command map.
bool SendCommandTo(Window& owner, int command);

}  // namespace veltrane::ui
