// An icon in the desktop's notification area, where the desktop has one: its
// picture (one frame of an animation at a time), its tooltip, a pop-up menu at
// the cursor with a default item in bold, and the clicks on it reported to
// its owner. A TrayHost (tray_host.h) carries the icon: the desktop's
// notification area, or a recording host in tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/picture.h"
#include "platform/ui/resources.h"

namespace veltrane::ui {

class Window;

enum class TrayEvent { LeftButtonDown, LeftDoubleClick, RightButtonUp, MiddleButton };

// The longest tooltip a tray icon shows; longer texts are cut.
constexpr std::size_t kTrayTipLength = 63;

class TrayIcon {
  public:
    TrayIcon();
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Whether the desktop at hand (or the test's host) has a notification area.
    static bool IsAvailable();
    // Shows the icon (the program icon until SetPicture) with a tooltip;
    // false (and nothing shown) when there is no notification area.
    bool Add(const std::string& tooltip, std::function<void(TrayEvent)> callback);
    // Shows another picture (an animation frame); false when not added.
    bool SetPicture(const Bitmap& picture);
    // Cut to its first kTrayTipLength characters; false when not added.
    bool SetTooltip(const std::string& tooltip);
    std::string GetTooltip() const;
    // Takes the icon out of the area and puts it back, keeping its state.
    void Hide();
    void Show();
    void Remove();
    bool IsAdded() const;

    // The pop-up menu at the cursor, with defaultCommand (0: none) in bold.
    // The chosen command goes to owner as a menu click would (its command
    // map); returns it, or 0 when the menu was dismissed.
    int TrackPopupMenu(const MenuItem& popup, int defaultCommand, Window* owner);

    // The host reports a click on the icon; the owner's callback runs.
    void ReportEvent(TrayEvent event);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace veltrane::ui
