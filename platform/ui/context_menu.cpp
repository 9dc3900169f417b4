// Pop-up and context menus on QMenu.
#include "platform/ui/context_menu.h"

#include <QContextMenuEvent>
#include <QCursor>

#include "platform/ui/frame.h"
#include "platform/ui/internal/popup_menu.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {
namespace internal {
namespace {

// One hook for the whole process, created empty on first use. While it is empty, TrackPopupMenu
// shows a real menu.
PopupMenuHook& Hook() {
    static PopupMenuHook hook;
    return hook;
}

// Flattens the menu tree: a submenu adds its children but no entry of its own. Both vectors grow
// together, so items[i] and commands[i] describe the same entry; a separator is "-" with command
// 0.
void Describe(const std::vector<MenuItem>& items, int defaultCommand, PopupMenuRequest& out) {
    for (const MenuItem& item : items) {
        if (item.separator) {
            out.items.push_back("-");
            out.commands.push_back(0);
            continue;
        }
        std::string text = FromQ(StripMnemonic(item.text));
        if (!item.children.empty()) {
            Describe(item.children, defaultCommand, out);
            continue;
        }
        out.items.push_back(text);
        out.commands.push_back(item.id);
        if (defaultCommand != 0 && item.id == defaultCommand) out.boldItem = text;
    }
}

// Enters just the leaf actions in built.commands. A separator or submenu title has no entry there,
// so it cannot be taken for a command.
void Fill(QMenu& menu, const std::vector<MenuItem>& items, int defaultCommand, BuiltMenu& built) {
    for (const MenuItem& item : items) {
        if (item.separator) {
            menu.addSeparator();
        } else if (!item.children.empty()) {
            Fill(*menu.addMenu(MnemonicText(item.text)), item.children, defaultCommand, built);
        } else {
            QAction* action = menu.addAction(MnemonicText(item.text));
            action->setEnabled(!item.grayed);
            built.commands[action] = item.id;
            if (defaultCommand != 0 && item.id == defaultCommand) menu.setDefaultAction(action);
        }
    }
}

// Shows a context menu when its window gets a right click or the menu key.
class ContextMenuFilter : public QObject {
  public:
    // The watched widget is the parent and deletes the filter with itself. The owner is held by
    // reference, so it must still exist when a menu event arrives.
    ContextMenuFilter(Window& owner, MenuItem popup, int defaultCommand, QObject* parent)
        : QObject(parent), owner_(owner), popup_(std::move(popup)), default_(defaultCommand) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::ContextMenu) return QObject::eventFilter(watched, e);
        auto* event = static_cast<QContextMenuEvent*>(e);
        QPoint at = event->globalPos();
        if (event->reason() == QContextMenuEvent::Keyboard) {
            if (auto* widget = qobject_cast<QWidget*>(watched))
                at = widget->mapToGlobal(QPoint(0, 0));
        }
        TrackPopupMenu(owner_, popup_, {at.x(), at.y()}, default_);
        // Consumed, so the widget does not go on to open a context menu of its own.
        return true;
    }

  private:
    Window& owner_;
    MenuItem popup_;
    int default_;
};

}  // namespace

PopupMenuRequest DescribePopup(const MenuItem& popup, int defaultCommand) {
    PopupMenuRequest request;
    // A popup without children is treated as a menu whose single entry is the popup itself;
    // BuildPopupMenu does the same, so the description matches the real menu.
    Describe(popup.children.empty() ? std::vector<MenuItem>{popup} : popup.children, defaultCommand,
             request);
    return request;
}

BuiltMenu BuildPopupMenu(QMenu& menu, const MenuItem& popup, int defaultCommand) {
    BuiltMenu built;
    Fill(menu, popup.children.empty() ? std::vector<MenuItem>{popup} : popup.children,
         defaultCommand, built);
    built.request = DescribePopup(popup, defaultCommand);
    return built;
}

const PopupMenuHook& CurrentPopupHook() {
    return Hook();
}

}  // namespace internal

// Hands back the replaced hook so the caller can put it back later.
PopupMenuHook SetPopupMenuHook(PopupMenuHook hook) {
    PopupMenuHook old = std::move(internal::Hook());
    internal::Hook() = std::move(hook);
    return old;
}

// Command 0 stands for a dismissed menu or a separator and is refused here. The result tells
// whether a handler was found along the route.
bool SendCommandTo(Window& owner, int command) {
    if (command == 0) return false;
    if (auto* frame = dynamic_cast<FrameWindow*>(&owner)) return frame->ExecuteCommand(command);
    return owner.OnCmdMsg(command);
}

int TrackPopupMenu(Window& owner, const MenuItem& popup, Point screenPos, int defaultCommand) {
    int chosen = 0;
    if (const PopupMenuHook& hook = internal::CurrentPopupHook()) {
        PopupMenuRequest request = internal::DescribePopup(popup, defaultCommand);
        request.at = screenPos;
        chosen = hook(request);
    } else {
        QMenu menu(owner.impl().widget);
        internal::BuiltMenu built = internal::BuildPopupMenu(menu, popup, defaultCommand);
        QAction* action = menu.exec(QPoint(screenPos.x, screenPos.y));
        // exec returns null when the menu is dismissed. Null is not a key of the map, so chosen
        // stays 0 and nothing is sent.
        if (auto it = built.commands.find(action); it != built.commands.end()) chosen = it->second;
    }
    if (chosen != 0) SendCommandTo(owner, chosen);
    return chosen;
}

void SetContextMenu(Window& w, MenuItem popup, int defaultCommand) {
    QWidget* widget = w.impl().widget;
    if (!widget) return;
    widget->setContextMenuPolicy(Qt::DefaultContextMenu);
    // The widget owns the filter. After a second call the newest filter sees the event first and
    // consumes it, so the latest popup is the one shown.
    widget->installEventFilter(
        new internal::ContextMenuFilter(w, std::move(popup), defaultCommand, widget));
}

}  // namespace veltrane::ui
