// Start-up and shut-down of the engine.
#include "server/engine/app/norvik_server.h"

#include <cerrno>

#include "platform/sys/file.h"
#include "platform/sys/machine.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/runtime/audit.h"

namespace veltrane::engine {

namespace {

// Picks the base directory, then brings the engine up and takes it down in a fixed order.
// InitInstance locks the base, prepares state and runtime, has the reader load the configuration
// and hands over to StartEngine. The members stateInitialised_ and engineStarted_ record how far
// that got, so Shutdown can choose between the full StopEngine and merely closing files.
// StopEngine blocks in WaitForThreads, which polls ActiveThreadNames until nothing is running, and
// only then are the log, audit file and semaphores released.
std::string DropEnclosingQuotes(std::string text) {
    if (!text.empty() && text.front() == '"') text.erase(0, 1);
    if (!text.empty() && text.back() == '"') text.pop_back();
    return text;
}

// Drops trailing separators before cutting the last part: "/opt/srv/bin/" gives "/opt/srv" and
// "/srv" gives "/". A bare name without a separator gives an empty string, which the caller treats
// as no folder.
std::string CutToFolder(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    std::size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) return std::string();
    return at == 0 ? std::string("/") : path.substr(0, at);
}

}  // namespace

// A first argument that is not empty once its quotes are dropped wins. Otherwise the current
// directory is used, unless it is the program's own folder, in which case the parent is the base.
// With the program in /opt/v/bin, starting from /opt/v/bin gives /opt/v, while starting from /home
// gives /home.
std::string BaseDirectoryFromArguments(const std::vector<std::string>& arguments,
                                       const std::string& programPath,
                                       const std::string& currentDirectory) {
    if (!arguments.empty()) {
        std::string base = DropEnclosingQuotes(arguments.front());
        if (!base.empty()) return base;
    }
    std::string program_folder = CutToFolder(DropEnclosingQuotes(programPath));
    if (program_folder.empty() || !sys::EqualsNoCase(program_folder, currentDirectory))
        return currentDirectory;
    std::string parent = CutToFolder(program_folder);
    return parent.empty() ? currentDirectory : parent;
}

// The context is built from *state_ and the dispatcher from the context, so state_ has to exist
// before either. Pauses during shut-down go through wait_, which sleeps for real by default.
NorvikServer::NorvikServer(MainLoop& loop, const sys::Clock& clock, EngineServices services,
                           ConfigurationReader reader)
    : loop_(loop),
      clock_(clock),
      state_(std::make_unique<EngineState>()),
      runtime_(clock),
      log_(clock),
      services_(std::move(services)),
      reader_(std::move(reader)),
      context_{*state_, runtime_, log_, clock_, services_, jobs_},
      dispatcher_(context_),
      wait_([](int milliseconds) { sys::WaitMilliseconds(milliseconds); }) {
    log_.SetNameCounter(&runtime_.messageNameCounter);
    log_.SetBuild(state_->programBuildNumber);
    // From here on LogEvent calls can reach this log; the destructor withdraws it again.
    SetServerLog(&log_);
}

NorvikServer::~NorvikServer() {
    // Does nothing if Shutdown already ran. The join that follows also covers the path on which
    // StopEngine was never called.
    Shutdown();
    jobs_.JoinAll();
    DetachAuditContext(&context_);
    // Clears the global log only while it is still this one, so a log installed since by someone
    // else stays in place.
    if (CurrentServerLog() == &log_) SetServerLog(nullptr);
}

// Normalising and resolving let different spellings of one folder lead to the same lock file. If
// resolving fails, the normalised path serves; an empty result means there is no usable path to
// lock.
std::string BaseLockPath(const std::string& baseDirectory) {
    auto normalized = sys::NormalizePath(baseDirectory);
    if (!normalized || normalized->empty()) return std::string();
    auto resolved = sys::ResolvePath(sys::JoinPath(*normalized, kBaseLockName));
    return resolved ? *resolved : sys::JoinPath(*normalized, kBaseLockName);
}

// True means that start-up may go on, not that the lock is held. False comes with a failure
// message and means that another server has, or may have, the base.
bool NorvikServer::LockBaseDirectory(const std::string& baseDirectory,
                                     std::string& failureMessage) {
    const std::string path = BaseLockPath(baseDirectory);
    if (path.empty()) return true;
    long holder = 0;
    auto lock = sys::SingleInstanceLock::AcquireFile(path, &holder);
    if (lock.ok()) {
        // Kept in a member so the lock outlasts this call; InitInstance sees it there and does not
        // try to take it twice.
        baseLock_.emplace(std::move(*lock));
        return true;
    }
    const int code = lock.error().code;
    // This code means that another holder has the lock. Its process id goes into the message only
    // when it was found, that is when holder is above zero.
    if (code == EWOULDBLOCK) {
        failureMessage = "Another Veltrane server is already serving the base directory " +
                         baseDirectory +
                         (holder > 0 ? " (process id " + std::to_string(holder) + ")" : "") +
                         ". This one does not start.";
        return false;
    }
    // A lock file that is there but not ours: another user's server may be
    // serving the base.
    if ((code == EACCES || code == EPERM) && sys::PathExists(path)) {
        failureMessage = "The base directory " + baseDirectory +
                         " may be served by another user's Veltrane server: its lock " + path +
                         " cannot be opened. This one does not start.";
        return false;
    }
    // Any other trouble (no such folder, say) is the configuration read's to
    // report.
    return true;
}

// Runs up to the point where the engine is working, or returns false with the reason in
// failureMessage. After a failure Shutdown is still the way to clean up, and the destructor calls
// it.
bool NorvikServer::InitInstance(const std::string& baseDirectory, std::string& failureMessage) {
    failureMessage.clear();
    // Before anything touches the base, its log above all: a second server
    // on a served base would empty the running one's log and share its queues.
    if (!baseLock_ && !LockBaseDirectory(baseDirectory, failureMessage)) return false;
    if (InitEngineState(*state_, clock_.Now()) != 0) {
        failureMessage = "Memory failure during startup";
        return false;
    }
    // Set only after success, because Shutdown frees the global structures on the strength of it.
    stateInitialised_ = true;
    runtime_.liveThreads = 0;
    CreateSemaphoresFirstBatch(runtime_);

    configured_ = true;
    // Must precede the reader, which is handed startAudit and can write the first audit event
    // while it is still reading.
    SetAuditContext(&context_);
    auto startAudit = [this] {
        // The file is rolled before the start-up event is written, so that the event has a file to
        // go to.
        RollAuditFile(context_, false);
        AuditEventHook(kAuditStartup, "", "", 0);
    };
    // A missing reader counts as a failed read.
    if (!reader_ || reader_(*state_, baseDirectory, startAudit) != 0) {
        sys::YieldThread();
        failureMessage = "Configuration read failed, enable/check log for details";
        configured_ = false;
        return false;
    }
    StartEngine();
    return true;
}

void NorvikServer::StartEngine() {
    // Set before any other step, so that a later Shutdown takes the full StopEngine path.
    engineStarted_ = true;
    dispatcher_.liveUpdate().CleanAdminUpdateFiles();
    if (services_.beforeServicesStart) services_.beforeServicesStart();
    CreateSemaphoresSecondBatch(runtime_);
    // The store is recovered before the listeners start and before the first tick, so neither
    // clients nor periodic jobs meet it half recovered.
    if (services_.recoverStore) services_.recoverStore();
    // The readings and the look through every mailbox free far more than the
    // server keeps; the allocator would hold on to it for good.
    sys::ReturnFreeMemory();
    StartConfiguredServices();
    sys::WaitMilliseconds(100);
    sys::YieldThread();
    // Ticks can begin only now, after the configured listeners have been started.
    dispatcher_.Start(loop_);
    LogEvent(kLogDiagnostic, "Turning on ravelin engine");
    StartFlaggedJob(context_, runtime_.attachmentFilterRunning, "POP Ravelin",
                    services_.attachmentFilter);
}

void NorvikServer::StartConfiguredServices() {
    LogEvent(kLogDiagnostic, "Starting configured services");
    struct Service {
        ListenerIndex listener;
        const char* text;
    };
    // Listeners start in the order of this table, and one that is not enabled is passed over
    // without a log line.
    static const Service kOrder[] = {{kPopListener, "Spawning POP server"},
                                     {kImapListener, "Spawning IMAP server"},
                                     {kHttpListener, "Spawning HTTP server"},
                                     {kSmtpListener, "Spawning SMTP server"},
                                     {kKavrinListener, "Spawning Kavrin server"}};
    for (const Service& service : kOrder) {
        if (!state_->serviceEnabled[service.listener].load()) continue;
        LogEvent(kLogDiagnostic, service.text);
        if (services_.startListener[service.listener]) services_.startListener[service.listener]();
        sys::YieldThread();
    }
    LogEvent(kLogDiagnostic, "Service startup completed");
}

void NorvikServer::StopEngine() {
    // Raised before anything is stopped, so that code checking it can already see the end coming.
    runtime_.shutDown = true;
    runtime_.logOnThrottle.Stop();
    // The dispatcher goes first; a later tick could otherwise start new jobs while the threads are
    // being waited for. Its Shutdown also gives back the live-thread count that would keep
    // WaitForThreads from finishing.
    dispatcher_.Stop();
    for (ListenerIndex listener : {kPopListener, kSmtpListener, kImapListener, kNntpListener,
                                   kHttpListener, kKavrinListener})
        if (services_.closeListener[listener]) services_.closeListener[listener]();
    // Releases the filter's queue semaphore so that a filter job blocked on it can wake and end.
    // The wait below lasts as long as attachmentFilterRunning is set.
    if (runtime_.secondBatchExists.load() && runtime_.second)
        runtime_.second->attachmentFilterQueue->Release();

    LogEvent(kLogNone, "Waiting for threads to exit...");
    WaitForThreads();
    wait_(200);
    LogEvent(kLogNone, "Veltrane is shutting down and releasing resources...");
    // Every thread has ended; join them before anything they used goes.
    jobs_.JoinAll();

    sys::YieldThread();
    AuditEventHook(kAuditShutdown, "", "", 0);  // the shut-down, while the day's file is still open
    CloseAuditFile(runtime_);
    log_.Close();
    runtime_.released = true;
    // Released only after all jobs are joined, since a thread could otherwise still be using these
    // semaphores.
    if (runtime_.secondBatchExists.load()) {
        ReleaseSemaphoresSecondBatch(runtime_);
        wait_(200);
    }
    runtime_.stopState = 2;
}

// Only the first call has an effect, so an explicit call followed by the destructor's is fine.
void NorvikServer::Shutdown() {
    if (shutDownDone_) return;
    shutDownDone_ = true;
    configured_ = false;
    if (engineStarted_) {
        StopEngine();
    } else {
        // Start-up ended before the engine ran: no thread exists, so only the
        // files the configuration reading may have opened are closed.
        runtime_.shutDown = true;
        CloseAuditFile(runtime_);
        log_.Close();
        runtime_.released = true;
    }
    ReleaseSemaphoresFirstBatch(runtime_);
    if (stateInitialised_) FreeGlobalStructures(*state_);
}

// Returns one string such as ": SMTP client: Dispatcher", built from connection counts, running
// flags and run marks. WaitForThreads relies on it being empty exactly when nothing is found
// running, and appends it to its log line as it stands.
std::string NorvikServer::ActiveThreadNames() const {
    const EngineRuntime& runtime = runtime_;
    auto connections = [this](ConnectionKind kind) {
        return services_.connectionCount ? services_.connectionCount(kind) : 0;
    };
    std::string names;
    auto add = [&](bool active, const char* name) {
        if (active) names += name;
    };
    add(connections(ConnectionKind::kSmtpClient) > 0, ": SMTP client");
    add(connections(ConnectionKind::kPopClient) > 0, ": POP client");
    add(connections(ConnectionKind::kImapClient) > 0, ": IMAP client");
    add(connections(ConnectionKind::kNntpClient) > 0, ": NNTP client");
    add(connections(ConnectionKind::kHttpClient) > 0, ": HTTP client");
    add(connections(ConnectionKind::kPopCollect) > 0, ": POP Collect");
    add(runtime.senderThreadsRunning.load() > 0, ": SMTP Work Thread");
    add(runtime.smtpInitiatorRunning.load(), ": SMTP Connect");
    add(runtime.listenerRunning[kSmtpListener].load(), ": SMTP server");
    add(runtime.listenerRunning[kPopListener].load(), ": POP server");
    add(runtime.listenerRunning[kNntpListener].load(), ": NNTP server");
    add(runtime.listenerRunning[kKavrinListener].load() || connections(ConnectionKind::kKavrin) > 0,
        ": Kavrin");
    add(runtime.dispatcherRunning.load(), ": Dispatcher");
    add(runtime.prePingRunning.load(), ": PrePing ");
    add(runtime.popCollectionRunning.load(), ": POP Collection");
    bool spool_busy = false;
    // One busy mark is enough, and several still give a single entry.
    for (const RunMark& mark : runtime.spoolRunMarks) spool_busy = spool_busy || !mark.IsFree();
    add(spool_busy, ": Spool Process");
    add(runtime.housekeeperRunning.load(), ": Housekeeper");
    add(runtime.etrnActivatorRunning.load(), ": ETRN client");
    add(runtime.attachmentFilterRunning.load(), ": Ravelin System");
    // A job thread no flag names (a hung spool run released by the hang
    // check, a trigger-file run) is waited for here as well.
    add(runtime.liveThreads.load() != 0 || (names.empty() && jobs_.Running() > 0),
        ": System internals");
    return names;
}

// Has no time limit and returns only after enough quiet passes in a row: two if nothing was ever
// found running, three once something was. Any busy pass starts that count again, so a thread that
// shows up between two looks is still waited for.
void NorvikServer::WaitForThreads() {
    int busy_passes = 0;
    bool found_any = false;
    int quiet_in_row = 0;
    for (;;) {
        std::string names = ActiveThreadNames();
        if (names.empty()) {
            ++quiet_in_row;
            if (quiet_in_row >= (found_any ? 3 : 2)) return;
            sys::YieldThread();
            continue;
        }
        quiet_in_row = 0;
        found_any = true;
        ++busy_passes;
        if (services_.watchdogPass) services_.watchdogPass();
        LogEvent(kLogNone, "Waiting for" + names);
        // The hint appears on busy passes 51, 62, 73 and so on. With 2000 ms waited after each
        // pass, the first comes after about 100 seconds.
        if (busy_passes >= 51 && (busy_passes - 51) % 11 == 0) {
            LogEvent(kLogNone, "Press 'K' if you want to break active IP processes");
            LogEvent(kLogNone, "Press 'CTRL-K' if you want to forcibly shut down Veltrane");
        }
        wait_(2000);
    }
}

}  // namespace veltrane::engine
