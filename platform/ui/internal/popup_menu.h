// Internal to platform/ui: a QMenu made of a pop-up's items, shared by the
// context menus and the tray.
#pragma once

#include <QMenu>
#include <map>

#include "platform/ui/context_menu.h"

namespace veltrane::ui::internal {

struct BuiltMenu {
    std::map<QAction*, int> commands;
    PopupMenuRequest request;  // what the menu shows, for hooks and hosts
};

// Fills menu with popup's items (sub-pop-ups included); the item of
// defaultCommand becomes the menu's default, drawn in bold.
BuiltMenu BuildPopupMenu(QMenu& menu, const MenuItem& popup, int defaultCommand);
// What a pop-up shows, without making a menu.
PopupMenuRequest DescribePopup(const MenuItem& popup, int defaultCommand);
// The installed pop-up hook, or null.
const PopupMenuHook& CurrentPopupHook();

}  // namespace veltrane::ui::internal
