// server/engine/runtime: the running server's state and doors, audit trail, the jobs it starts.
//
// The running server's own state beside its settings: the shut-down flag, the
// live-thread counter, the running flags and run marks of the jobs, the
// dispatcher's due times, the locks of both start-up batches and the audit
// trail's day. Everything here is shared between threads, so flags, counters
// and times are atomics and a job start is one compare-and-swap.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "server/engine/base/fifo_semaphore.h"
#include "server/engine/base/log_on_throttle.h"
#include "server/engine/config/engine_state.h"

namespace veltrane::engine {

enum SpoolJob : int { kMailSpooler = 0, kOutboxProcessor = 1, kMailscan = 2, kSpoolJobCount = 3 };

struct EngineRuntime {
    // The log-on throttles time their holds by the engine's clock.
    explicit EngineRuntime(const sys::Clock& clock = sys::SystemClock())
        : logOnThrottle(clock), selfServiceAccounts(clock) {}

    // Shut-down: once set never cleared; every waiting loop reads it.
    AtomicFlag shutDown{false};
    AtomicFlag released{false};
    AtomicInt stopState{0};  // 0 running, 2 stopped
    // Listeners, sessions, the socket watchdog and the dispatcher count
    // themselves here while they run.
    AtomicInt liveThreads{0};

    // Jobs: set by whoever starts the job (compare-and-swap), cleared by the
    // job's thread as it ends.
    AtomicFlag socketWatchdogRunning{false};
    AtomicFlag mailboxSweepRunning{false};
    AtomicFlag housekeeperRunning{false};
    AtomicFlag logExportRunning{false};
    AtomicFlag popCollectionRunning{false};
    AtomicFlag etrnActivatorRunning{false};
    AtomicFlag smtpInitiatorRunning{false};
    AtomicFlag attachmentFilterRunning{false};
    AtomicFlag prePingRunning{false};
    AtomicInt senderThreadsRunning{0};
    std::array<AtomicFlag, kListenerCount> listenerRunning{};
    // Mail Spooler, Outbox processor, Mailscan.
    std::array<RunMark, kSpoolJobCount> spoolRunMarks;

    // Dispatcher.
    AtomicFlag dispatcherRunning{false};
    AtomicFlag tickRunning{false};
    AtomicTime watchdogDue{0};  // 0: the first tick starts the watchdog
    AtomicTime mailboxSweepDue{0};
    AtomicTime nextHousekeeping{0};
    AtomicTime inboundDue{0};
    std::array<AtomicTime, kSpoolJobCount> spoolDue{};
    std::array<AtomicTime, kSpoolJobCount> spoolLastIdle{};  // when each job was last seen idle
    // Trigger files left in place by the last scan (a link, a FIFO, a file
    // with more than one link), so that each is logged once. Only the
    // dispatcher's tick reads and writes it.
    std::set<std::string> refusedTriggerFiles;

    // Password checks of POP3, the remote console and self-service requests
    // over SMTP, held per address after failed log-ons; the stop ends its
    // waits.
    LogOnThrottle logOnThrottle;
    // Self-service password failures per account, whatever the path of the
    // request (SMTP, the spool, a pick-up folder): a request for an account
    // whose turn has not come is refused unchecked, nothing waits.
    LogOnThrottle selfServiceAccounts;

    // Message names (shared by the mail store and the log's roll-over names).
    std::atomic<int> messageNameCounter{0};

    // First batch (made before the configuration is read).
    struct FirstBatch {
        std::unique_ptr<CFifoSemaphore> remoteStatusSend;
        std::unique_ptr<CFifoSemaphore> duplicateList;
        std::unique_ptr<CFifoSemaphore> dnsCache;
        std::unique_ptr<CFifoSemaphore> mxCache;
        std::unique_ptr<CFifoSemaphore> etrnLists;
        ReaderPool rules;
        ReaderPool responders;
        ReaderPool autoCC;
        ReaderPool priorityFields;
    };
    std::unique_ptr<FirstBatch> first;
    // Second batch (made when the engine starts).
    struct SecondBatch {
        std::unique_ptr<CFifoSemaphore> outboxFileNames;
        std::unique_ptr<CFifoSemaphore> mailboxFileNames;
        std::unique_ptr<CFifoSemaphore> spoolFileNames;
        std::unique_ptr<CFifoSemaphore> inboundConnections;
        std::unique_ptr<CFifoSemaphore> outboundConnections;
        std::unique_ptr<CFifoSemaphore> allConnections;
        std::unique_ptr<CFifoSemaphore> attachmentFilterQueue;  // a signal: made with 0 permits
    };
    std::unique_ptr<SecondBatch> second;
    AtomicFlag secondBatchExists{false};

    // The attachment filter's queue: message paths with their rule names,
    // added by the collectors (and by the start-up recovery) and taken in
    // order by the filter thread, which releases each queued message. Each
    // message is held on disk too, so what the queue holds at a stop or a
    // crash comes back at the next start.
    struct AttachmentFilterItems {
        std::mutex lock;
        std::deque<std::pair<std::string, std::string>> items;  // path, rule
    } attachmentFilterItems;

    // Audit trail: the open file and the day's counters and peaks.
    struct Audit {
        std::mutex lock;  // the audit file lock: guards fd, dayText and the roll-over
        int fd = -1;
        std::string dayText;  // calendar text of the day of the last roll-over
        AtomicFlag open{false};
        AtomicFlag startedAtMidnight{false};
        std::atomic<std::int32_t> totalEvents{0};
        // Messages and bytes: sent external, collected from the internet, sent
        // to named hosts, collected by clients, received from clients, stored locally.
        std::array<std::atomic<std::int32_t>, 6> messages{};
        std::array<std::atomic<std::int32_t>, 6> bytes{};
        // Peaks: POP clients, IMAP clients, SMTP clients, SMTP connections,
        // POP mail waiting; each with the time it was reached.
        std::array<std::atomic<std::int32_t>, 5> peaks{};
        std::array<AtomicTime, 5> peakTimes{};
    } audit;
};

void CreateSemaphoresFirstBatch(EngineRuntime& runtime);
void CreateSemaphoresSecondBatch(EngineRuntime& runtime);
void ReleaseSemaphoresFirstBatch(EngineRuntime& runtime);
void ReleaseSemaphoresSecondBatch(EngineRuntime& runtime);

}  // namespace veltrane::engine
