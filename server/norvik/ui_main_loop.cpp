// The engine's main loop on the window layer.
#include "server/norvik/ui_main_loop.h"

namespace veltrane::norvik {

// Hands the engine's loop calls to the window layer's application; only SetTimer adds something of
// its own, the timer's id.
void UiMainLoop::Post(std::function<void()> task) {
    ui::Application::PostClosure(std::move(task));
}

int UiMainLoop::SetTimer(int milliseconds, std::function<void()> callback) {
    // The atomic step gives callers on different threads different ids: 1000 first, then 1001.
    // KillTimer does not give an id back for reuse.
    int id = next_.fetch_add(1);
    app_.SetTimer(static_cast<unsigned>(id), static_cast<unsigned>(milliseconds),
                  std::move(callback));
    return id;
}

void UiMainLoop::KillTimer(int id) {
    app_.KillTimer(static_cast<unsigned>(id));
}

void UiMainLoop::Quit(int exitCode) {
    ui::Application::Quit(exitCode);
}

int UiMainLoop::Run() {
    return app_.Run();
}

}  // namespace veltrane::norvik
