// The engine's main loop carried by the window layer's event loop, so the
// dispatcher's timer, posted work and the windows share one UI thread.
#pragma once

#include <atomic>

#include "platform/ui/application.h"
#include "server/engine/base/main_loop.h"

namespace veltrane::norvik {

class UiMainLoop final : public engine::MainLoop {
  public:
    explicit UiMainLoop(ui::Application& app) : app_(app) {}
    void Post(std::function<void()> task) override;
    int SetTimer(int milliseconds, std::function<void()> callback) override;
    void KillTimer(int id) override;
    void Quit(int exitCode) override;
    int Run() override;

  private:
    ui::Application& app_;
    // Application timers of the engine; the windows use their own window timers.
    std::atomic<int> next_{1000};
};

}  // namespace veltrane::norvik
