// An icon in the desktop's notification area, where the desktop has one.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace veltrane::ui {

enum class TrayEvent { LeftButtonDown, LeftDoubleClick, RightButtonUp, MiddleButton };

class TrayIcon {
  public:
    TrayIcon();
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    static bool IsAvailable();
    // Shows the program icon with a tooltip; false (and nothing shown) when
    // the desktop has no notification area.
    bool Add(const std::string& tooltip, std::function<void(TrayEvent)> callback);
    void SetTooltip(const std::string& tooltip);
    void Remove();
    bool IsAdded() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace veltrane::ui
