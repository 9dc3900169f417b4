// The application object of a windowed program: it owns the one UI thread's
// event loop. Any thread may post a closure or a numbered thread message to
// that loop; everything else here is called on the UI thread. Leaving the
// loop returns the exit code given to Quit.
//
// With no display (neither DISPLAY nor WAYLAND_DISPLAY set, and no platform
// chosen through QT_QPA_PLATFORM) the program runs on the off-screen
// platform: windows exist and paint, but nobody sees them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/command.h"

namespace veltrane::ui {

class Window;

class Application : public CommandTarget {
  public:
    Application(int argc, char** argv);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The one live application, or null.
    static Application* Instance();

    // Runs the event loop until Quit; returns the exit code.
    int Run();
    // Leaves the event loop, and any modal loop running inside it, with this
    // code. Any thread.
    static void Quit(int exitCode);
    // Runs what is already queued (posted closures, timers, painting) and
    // returns; the "yield" of long operations on the UI thread, and of tests.
    static void ProcessPendingEvents();
    // The same, but the user's input (keys, clicks, shortcuts) is held, in
    // order, until the loop next runs without this: an operation that waits
    // on the UI thread keeps its windows painted while no command can start.
    // A window's close request is not held: OnClose runs during the wait.
    static void ProcessPendingEventsExceptInput();

    // Any thread: fn runs on the UI thread, in posting order per thread.
    // Dropped when no application exists (any more).
    static void PostClosure(std::function<void()> fn);
    // Any thread: the thread-message handler gets (msg, wParam, lParam) on the
    // UI thread. Returns false when no application exists.
    static bool PostThreadMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    using ThreadMessageHandler = std::function<void(unsigned, std::uintptr_t, std::intptr_t)>;
    void SetThreadMessageHandler(ThreadMessageHandler handler);

    static bool IsUiThread();
    // True when running on the off-screen platform (no display).
    static bool IsHeadless();

    // Application timers: fn runs on the UI thread every periodMs until killed.
    // Setting an existing id restarts it with the new period and function.
    // Any thread; from another thread the change takes effect on the UI thread.
    void SetTimer(unsigned id, unsigned periodMs, std::function<void()> fn);
    void KillTimer(unsigned id);

    void SetMainWindow(Window* window);
    Window* GetMainWindow() const;

    // The program's name, the default caption of its message boxes.
    void SetAppTitle(const std::string& title);
    const std::string& GetAppTitle() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Picks the off-screen platform when there is no display. Application's
// constructor calls it; exposed so a program can decide before that.
void SelectPlatformForEnvironment();

}  // namespace veltrane::ui
