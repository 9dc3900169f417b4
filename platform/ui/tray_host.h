// What carries tray icons: the desktop's notification area by default, or a
// host a test installs. RecordingTrayHost keeps what the icons showed (every
// picture, the tooltips, each menu with its default item) and answers menus
// with the command the test chose.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/context_menu.h"
#include "platform/ui/picture.h"
#include "platform/ui/resources.h"
#include "platform/ui/types.h"

namespace veltrane::ui {

class TrayIcon;

class TrayHost {
  public:
    virtual ~TrayHost() = default;
    virtual bool IsAvailable() = 0;
    virtual bool Add(TrayIcon& icon, const Bitmap& picture, const std::string& tooltip) = 0;
    virtual void SetPicture(TrayIcon& icon, const Bitmap& picture) = 0;
    virtual void SetTooltip(TrayIcon& icon, const std::string& tooltip) = 0;
    virtual void Remove(TrayIcon& icon) = 0;
    // Shows the pop-up at the cursor; the command chosen, or 0.
    virtual int TrackMenu(TrayIcon& icon, const MenuItem& popup, int defaultCommand) = 0;
};

// Installs host for every tray icon added from now on (null: the desktop's
// again); returns the one it replaces.
TrayHost* SetTrayHost(TrayHost* host);

class RecordingTrayHost : public TrayHost {
  public:
    bool available = true;
    // The command the next menus return (0: dismissed).
    int menuAnswer = 0;

    bool IsAvailable() override { return available; }
    bool Add(TrayIcon& icon, const Bitmap& picture, const std::string& tooltip) override;
    void SetPicture(TrayIcon& icon, const Bitmap& picture) override;
    void SetTooltip(TrayIcon& icon, const std::string& tooltip) override;
    void Remove(TrayIcon& icon) override;
    int TrackMenu(TrayIcon& icon, const MenuItem& popup, int defaultCommand) override;

    bool shown = false;
    std::vector<Bitmap> pictures;  // every picture shown, in order
    std::vector<std::string> tooltips;
    std::vector<PopupMenuRequest> menus;  // each menu shown, with its bold item
    TrayIcon* icon = nullptr;             // the icon added last
};

}  // namespace veltrane::ui
