// Command maps: numbered commands from menus, toolbars and accelerators are
// bound to handlers by id, as a message map binds them. A command that no
// target in the routing chain binds is shown disabled.
#pragma once

#include <functional>
#include <map>

namespace veltrane::ui {

// What an update handler may change about a menu item or toolbar button.
struct CommandUI {
    int id = 0;
    bool enabled = true;
    bool checked = false;
    bool checkable = false;  // set by the handler when it calls SetCheck
    void Enable(bool on) { enabled = on; }
    void SetCheck(bool on) {
        checkable = true;
        checked = on;
    }
};

class CommandTarget {
  public:
    virtual ~CommandTarget() = default;

    void BindCommand(int id, std::function<void()> handler) { commands_[id] = std::move(handler); }
    void BindCommandUpdate(int id, std::function<void(CommandUI&)> handler) {
        updates_[id] = std::move(handler);
    }
    void UnbindCommand(int id) {
        commands_.erase(id);
        updates_.erase(id);
    }

    // Runs the handler of id; false when this target has none.
    virtual bool OnCmdMsg(int id) {
        auto it = commands_.find(id);
        if (it == commands_.end()) return false;
        auto handler = it->second;  // the handler may rebind itself
        handler();
        return true;
    }
    // Fills ui when this target binds id; false when it does not.
    virtual bool OnUpdateCmdMsg(CommandUI& ui) {
        auto it = commands_.find(ui.id);
        if (it == commands_.end()) return false;
        ui.enabled = true;
        auto up = updates_.find(ui.id);
        if (up != updates_.end()) up->second(ui);
        return true;
    }

  private:
    std::map<int, std::function<void()>> commands_;
    std::map<int, std::function<void(CommandUI&)>> updates_;
};

}  // namespace veltrane::ui
