// CTrayIcon: a program's one icon in the notification area, over the window
// layer's tray. It is the tray animation's TrayIconHost (pictures by icon id,
// timers 1 and 2 on an invisible window of its own, the tooltip), shows the
// tray menu on a right click and sends the menu's default command to the
// program's main window on a double click. Two variants: the activation
// tool's (frames played once) and the full one with icon schemes and the
// scan timer of the mail checker.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/tray_icon.h"
#include "utilities/tollivar/tray_animation.h"

namespace veltrane::tray {

// The callback message the icon's notifications carry.
inline constexpr unsigned kTrayCallbackMessage = 0x400 + 10;

class CTrayIcon : public tollivar::TrayIconHost {
  public:
    // The tray menu is the first pop-up of the menu whose id is the icon id.
    explicit CTrayIcon(const ui::Resources& resources);
    ~CTrayIcon() override;
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Adds the icon with the picture icon (or the one shown last) and tip;
    // false, and nothing added, when the desktop has no notification area.
    bool Create(const std::string& tip, const tollivar::IconId& icon, int iconId,
                unsigned callbackMessage = kTrayCallbackMessage);
    void RemoveIcon();
    bool IsPresent() const;
    const tollivar::IconId& GetIcon() const { return icon_; }
    std::string GetTip() const;

    // The item a double click sends, and the bold one of the menu: a command
    // id, or a position in the menu when byPosition.
    bool SetDefaultMenuItem(int item, bool byPosition);
    std::pair<int, bool> GetDefaultMenuItem() const { return {defaultItem_, byPosition_}; }

    // A notification about icon notifiedId; true when handled.
    virtual bool OnTrayMessage(int notifiedId, tollivar::TrayMouseEvent event);

    // TrayIconHost.
    void ShowIcon(const tollivar::IconId& icon) override;
    bool StartTimer(int id, int milliseconds) override;
    bool StopTimer(int id) override;
    void SetTip(std::string_view tip) override;

    // The period of a running timer, 0 when it does not run.
    int TimerPeriod(int id) const;
    // As if the timer fired (tests step an animation with it).
    void FireTimer(int id) { OnTimer(id); }
    ui::TrayIcon& Tray() { return tray_; }

  protected:
    virtual void OnTimer(int id) = 0;
    virtual bool TrayMenuEnabled() const { return true; }

  private:
    class TimerWindow;
    const ui::MenuItem* TrayMenu() const;
    int DefaultCommand(const ui::MenuItem& popup) const;

    const ui::Resources& resources_;
    ui::TrayIcon tray_;
    std::unique_ptr<TimerWindow> window_;
    std::map<int, int> timers_;  // id -> period
    tollivar::IconId icon_;
    int iconId_ = 0;
    int defaultItem_ = 0;
    bool byPosition_ = true;
};

// The activation tool's icon: an animation plays its frames once and then
// shows the icon that was up before.
class TollivarTrayIcon : public CTrayIcon {
  public:
    TollivarTrayIcon(const ui::Resources& resources, const tollivar::IconId& still)
        : CTrayIcon(resources), animation_(*this, still) {}
    tollivar::TollivarTrayAnimation& Animation() { return animation_; }

  protected:
    void OnTimer(int) override { animation_.OnTimer(); }

  private:
    tollivar::TollivarTrayAnimation animation_;
};

// The full icon: schemes, looping animations, a tray menu that can be shut
// off, and the scan timer, whose ticks run onScan unless they are skipped.
class FullTrayIcon : public CTrayIcon {
  public:
    explicit FullTrayIcon(const ui::Resources& resources)
        : CTrayIcon(resources), animation_(*this) {}
    tollivar::PelloranTrayAnimation& Animation() { return animation_; }
    std::function<void()> onScan;

  protected:
    void OnTimer(int id) override;
    bool TrayMenuEnabled() const override { return animation_.TrayMenuEnabled(); }

  private:
    tollivar::PelloranTrayAnimation animation_;
};

}  // namespace veltrane::tray
