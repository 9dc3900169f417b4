// The dispatcher: the server's 500 ms clock on the main thread. Each tick
// starts the periodic jobs that are due and not running, rolls the audit and
// log files, notices hung spool jobs, and runs the delta-file and trigger-file
// scans and the remote-console status send.
#pragma once

#include "server/engine/base/main_loop.h"
#include "server/engine/live/live_update.h"
#include "server/engine/runtime/dispatcher_timers.h"
#include "server/engine/runtime/services.h"

namespace veltrane::engine {

// The dispatcher's outbound step: starts the SMTP initiator (not forced)
// while sending to outside domains is on and sending by mailbox limit or
// mail age is on; the initiator decides itself whether anything is due and
// never runs twice at once. True when it started.
bool StartOutboundRun(EngineContext& context);

class Dispatcher {
  public:
    explicit Dispatcher(EngineContext& context) : context_(context), liveUpdate_(context) {}

    // InitDispatcher, then a 500 ms timer on the loop; logs "Dispatcher engine started".
    void Start(MainLoop& loop);
    // Kills the timer, waits for a running tick, then ShutdownDispatcher.
    void Stop();

    void Init();
    void Shutdown();
    // One tick; public so tests drive ticks directly.
    void Tick();

    // The next due time of the inbound run.
    TimeValue NextDueTime(TimeValue now) const;

    // The console's delta files: applied on every tick.
    LiveUpdate& liveUpdate() { return liveUpdate_; }

  private:
    void CheckSpoolerHang(TimeValue now);

    EngineContext& context_;
    LiveUpdate liveUpdate_;
    MainLoop* loop_ = nullptr;
    int timer_ = 0;
};

}  // namespace veltrane::engine
