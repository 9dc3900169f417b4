// server/engine/app: the dispatcher's tick, and the server's start-up and shut-down.
//
// Norvik's application object, engine side: it owns the engine state and
// drives the server's life: start-up (engine state, first locks, the
// configuration, the engine start with listeners, dispatcher and attachment
// filter) and shut-down (stop, wait for every thread, release). A failed
// start-up tears down only what was set up.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/instance_lock.h"
#include "server/engine/app/dispatcher.h"
#include "server/engine/base/main_loop.h"
#include "server/engine/runtime/services.h"

namespace veltrane::engine {

// Reads the configuration file set into the state: 0, or -1 when start-up
// must end. startAudit is called when the audit trail is switched on.
using ConfigurationReader = std::function<int(EngineState& state, const std::string& baseDirectory,
                                              std::function<void()> startAudit)>;

// The base directory from the command line: the first argument (one pair of
// enclosing double quotes dropped); without one, the current directory, or
// the parent of the program's folder when the current directory is that folder.
std::string BaseDirectoryFromArguments(const std::vector<std::string>& arguments,
                                       const std::string& programPath,
                                       const std::string& currentDirectory);

// The file in the base directory whose lock says a server serves the base;
// the system releases it when the server's process ends, however it ends.
inline constexpr const char* kBaseLockName = "norvik.lock";
std::string BaseLockPath(const std::string& baseDirectory);

class NorvikServer {
  public:
    NorvikServer(MainLoop& loop, const sys::Clock& clock, EngineServices services,
                 ConfigurationReader reader);
    ~NorvikServer();  // the shut-down path, when Shutdown has not run
    NorvikServer(const NorvikServer&) = delete;
    NorvikServer& operator=(const NorvikServer&) = delete;

    // True when the server runs; false when start-up ended, with the text the
    // user is to be shown in failureMessage (empty when there is none).
    bool InitInstance(const std::string& baseDirectory, std::string& failureMessage);
    // False, with the message for the user, when another server holds the
    // base. InitInstance takes the lock itself; the program takes it first,
    // so that a refused server shows no window but its message.
    bool LockBaseDirectory(const std::string& baseDirectory, std::string& failureMessage);
    void StartEngine();
    void StartConfiguredServices();
    // The application's shut-down path: stops the engine if it was started,
    // then releases the locks and the global structures. Runs once.
    void Shutdown();
    void StopEngine();
    // Returns when no thread kind is active any more, logging the ones it
    // waits for every 2 seconds.
    void WaitForThreads();
    // The names WaitForThreads logs after "Waiting for" (empty: none active).
    std::string ActiveThreadNames() const;

    // How the shut-down wait pauses (2000 ms between busy passes); tests replace it.
    void SetWaitFunction(std::function<void(int milliseconds)> wait) { wait_ = std::move(wait); }

    EngineState& state() { return *state_; }
    EngineRuntime& runtime() { return runtime_; }
    ServerLog& log() { return log_; }
    EngineServices& services() { return services_; }
    EngineContext& context() { return context_; }
    Dispatcher& dispatcher() { return dispatcher_; }
    bool configured() const { return configured_; }

  private:
    MainLoop& loop_;
    const sys::Clock& clock_;
    std::unique_ptr<EngineState> state_;
    EngineRuntime runtime_;
    ServerLog log_;
    EngineServices services_;
    JobThreads jobs_;
    ConfigurationReader reader_;
    EngineContext context_;
    Dispatcher dispatcher_;
    std::function<void(int)> wait_;

    std::optional<sys::SingleInstanceLock> baseLock_;
    bool stateInitialised_ = false;
    bool configured_ = false;
    bool engineStarted_ = false;
    bool shutDownDone_ = false;
};

}  // namespace veltrane::engine
