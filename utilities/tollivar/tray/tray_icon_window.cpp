// The tray icon over the window layer: pictures by icon id, the timers of an
// invisible window, the menu and the double click.
#include "utilities/tollivar/tray/tray_icon_window.h"

#include <cctype>

#include "common/setting_reading.h"
#include "platform/ui/application.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/picture.h"
#include "platform/ui/window.h"

namespace veltrane::tray {

// Receives the timers; never shown.
class CTrayIcon::TimerWindow : public ui::Window {
  public:
    // Has no parent and exists only to own timers. The owner holds this window through a
    // unique_ptr, so the reference back to it stays valid as long as the window does.
    explicit TimerWindow(CTrayIcon& owner) : owner_(owner) { CreateEx(nullptr, {0, 0, 10, 10}, 0); }
    // Reaches the virtual OnTimer of the concrete icon class, which passes the tick to its
    // animation.
    void OnTimer(unsigned id) override { owner_.OnTimer(static_cast<int>(id)); }

  private:
    CTrayIcon& owner_;
};

namespace {

// An id made of digits alone, such as "141", loads by number; "IDI_TRAYICON0" loads by name. An
// empty id counts as a name, since an empty loop would otherwise leave it numeric.
ui::Bitmap IconPicture(const tollivar::IconId& icon) {
    bool numeric = !icon.empty();
    for (char c : icon) numeric = numeric && std::isdigit(static_cast<unsigned char>(c));
    return numeric ? ui::Bitmap::Load(common::ReadWholeNumber(icon)) : ui::Bitmap::LoadNamed(icon);
}

tollivar::TrayMouseEvent MouseEvent(ui::TrayEvent event) {
    switch (event) {
        case ui::TrayEvent::RightButtonUp:
            return tollivar::TrayMouseEvent::RightButtonUp;
        case ui::TrayEvent::LeftDoubleClick:
            return tollivar::TrayMouseEvent::LeftDoubleClick;
        default:
            return tollivar::TrayMouseEvent::Other;
    }
}

}  // namespace

// Keeps only a reference, so the resources must outlive the icon.
CTrayIcon::CTrayIcon(const ui::Resources& resources) : resources_(resources) {}

CTrayIcon::~CTrayIcon() {
    RemoveIcon();
    if (window_) window_->DestroyWindow();
}

bool CTrayIcon::Create(const std::string& tip, const tollivar::IconId& icon, int iconId,
                       unsigned /*callbackMessage*/) {
    // A second Create while the icon is up fails and leaves the tip, picture and id as they were.
    if (IsPresent() || !ui::TrayIcon::IsAvailable()) return false;
    if (!window_) window_ = std::make_unique<TimerWindow>(*this);
    iconId_ = iconId;
    // An empty icon keeps the one last given to ShowIcon, which records it even before the icon is
    // added.
    if (!icon.empty()) icon_ = icon;
    int id = iconId;
    // The callback holds this object's address, one reason the class cannot be copied, and its own
    // copy of the id, which OnTrayMessage compares with iconId_.
    if (!tray_.Add(tip, [this, id](ui::TrayEvent e) { OnTrayMessage(id, MouseEvent(e)); }))
        return false;
    ui::Bitmap picture = IconPicture(icon_);
    // A picture that fails to load does not undo the icon; Create still succeeds.
    if (!picture.IsNull()) tray_.SetPicture(picture);
    return true;
}

void CTrayIcon::RemoveIcon() {
    tray_.Remove();
}

bool CTrayIcon::IsPresent() const {
    return tray_.IsAdded();
}

std::string CTrayIcon::GetTip() const {
    return tray_.GetTooltip();
}

const ui::MenuItem* CTrayIcon::TrayMenu() const {
    auto menu = resources_.menus.find(iconId_);
    if (menu == resources_.menus.end() || menu->second.popups.empty()) return nullptr;
    return &menu->second.popups.front();
}

// Gives the command id to mark as default in the menu. A position outside the menu yields 0 here,
// while ResolveTrayMessage answers a double click on it with -1.
int CTrayIcon::DefaultCommand(const ui::MenuItem& popup) const {
    if (!byPosition_) return defaultItem_;
    if (defaultItem_ < 0 || defaultItem_ >= static_cast<int>(popup.children.size())) return 0;
    return popup.children[static_cast<std::size_t>(defaultItem_)].id;
}

bool CTrayIcon::SetDefaultMenuItem(int item, bool byPosition) {
    if (item == defaultItem_ && byPosition == byPosition_) return true;
    defaultItem_ = item;
    byPosition_ = byPosition;
    // The new default is stored even when no menu is found; the result only tells whether there is
    // one now.
    return TrayMenu() != nullptr;
}

bool CTrayIcon::OnTrayMessage(int notifiedId, tollivar::TrayMouseEvent event) {
    const ui::MenuItem* popup = TrayMenu();
    std::vector<int> commands;
    if (popup) {
        // Keeps one entry per item, separators included, so that an index here equals the position
        // in the menu.
        for (const ui::MenuItem& item : popup->children) commands.push_back(item.id);
    }
    tollivar::TrayMessageAction action = tollivar::ResolveTrayMessage(
        iconId_, notifiedId, event, TrayMenuEnabled(), defaultItem_, byPosition_, commands);
    if (!action.handled) return false;
    ui::Application* app = ui::Application::Instance();
    ui::Window* target = app ? app->GetMainWindow() : nullptr;
    // Still handled: there is no main window to receive a command, or the event asks for nothing,
    // as with a menu that is shut off.
    if (!target || (!action.showMenu && action.command == 0)) return true;
    // A menu that is missing makes the click do nothing.
    if (!popup) return false;
    if (action.showMenu) {
        // A -1 command falls through both branches, so the double click is handled but sends
        // nothing.
        tray_.TrackPopupMenu(*popup, DefaultCommand(*popup), target);
    } else if (action.command != -1) {
        ui::SendCommandTo(*target, action.command);
    }
    return true;
}

void CTrayIcon::ShowIcon(const tollivar::IconId& icon) {
    icon_ = icon;
    // Before Create only the id is remembered, and Create then loads the picture for it.
    if (!IsPresent()) return;
    ui::Bitmap picture = IconPicture(icon);
    if (!picture.IsNull()) tray_.SetPicture(picture);
}

bool CTrayIcon::StartTimer(int id, int milliseconds) {
    if (!window_) window_ = std::make_unique<TimerWindow>(*this);
    if (milliseconds <= 0) return false;
    window_->SetTimer(static_cast<unsigned>(id), static_cast<unsigned>(milliseconds));
    // Starting a running id again overwrites its period, so the map holds one entry per timer.
    timers_[id] = milliseconds;
    return true;
}

bool CTrayIcon::StopTimer(int id) {
    auto it = timers_.find(id);
    // The map decides whether a timer runs; an unknown id never reaches the window.
    if (it == timers_.end()) return false;
    timers_.erase(it);
    if (window_) window_->KillTimer(static_cast<unsigned>(id));
    return true;
}

int CTrayIcon::TimerPeriod(int id) const {
    auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second;
}

void CTrayIcon::SetTip(std::string_view tip) {
    tray_.SetTooltip(std::string(tip));
}

void FullTrayIcon::OnTimer(int id) {
    if (id == tollivar::kAnimationTimer) {
        animation_.OnAnimationTick();
    } else if (id == tollivar::kScanTimer) {
        // The tick goes through the animation even when onScan is empty, so the skip count still
        // runs down. The inner test is needed because calling an empty std::function throws.
        animation_.OnScanTick([this] {
            if (onScan) onScan();
        });
    }
}

}  // namespace veltrane::tray
