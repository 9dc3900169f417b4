// The mail handling's one seam for fault injection: the points where a test
// may make a step fail, stop the process dead, count the passes, or shorten
// a wait, to see that a failure or a crash at any of them leaves nothing half
// made and serves every recipient once. The running server sets no seam; a
// point then costs one atomic load.
#pragma once

#include <atomic>

namespace veltrane::mail {

enum class FaultPoint {
    kNone,
    // The steps of a store commit, in the order they come (a test walks them).
    kFlushData,
    kWriteCompanion,
    kFlushCompanion,
    kRemoveMark,
    kFlushFolder,
    kReleaseLock,
    kWriteBatchRecord,
    kRemoveBatchRecord,
    kTakeBack,  // a message that failed is about to be removed
    // A message was made durable: was it on disk before it was acknowledged?
    kMessageDurable,
    // A new message with a lock has one of its two files made, not yet both.
    kNamingMessage,
    // A routing pass.
    kRoutingTakenIntoSpool,  // a pick-up message is whole in the spool, its file not yet removed
    kRoutingCommitting,      // the record names the copies, which are not yet let go
    kRoutingCommitted,       // the copies are let go, the record not yet written again
    kRoutingRemoving,        // every recipient is served, the message not yet removed
    kRoutingRemovingRecord,  // the message is removed, its record not yet
    // The Ravelin filter's run over a held message.
    kFilterWriteCopy,
    kFilterFlushCopy,
    kFilterCommitMessages,
    kFilterReplace,
    kFilterFlushFolder,
    // Waits.
    kDnsAttemptWait,  // how long one DNS query waits for its answer
    // Every flush of the store's files and folders to disk: true leaves the
    // flush out and counts it done. For the fuzz targets only, whose store
    // lives and dies with the process; a flush that fails has its own point
    // above.
    kLeaveOutFlush,
    kCount,  // the number of points
};

class FaultSeam {
  public:
    // A pass through point: true makes the step there fail, where a step can
    // fail; a point that cannot fail ignores it.
    virtual bool Fails(FaultPoint point) = 0;
    // The milliseconds to wait at a wait point, given the product's own.
    virtual int Pause(FaultPoint point, int milliseconds) = 0;

  protected:
    ~FaultSeam() = default;
};

inline std::atomic<FaultSeam*>& ActiveFaultSeam() {
    static std::atomic<FaultSeam*> seam{nullptr};
    return seam;
}
// Tests only; nullptr takes the seam away.
inline void SetFaultSeam(FaultSeam* seam) {
    ActiveFaultSeam().store(seam);
}
inline bool FaultAt(FaultPoint point) {
    FaultSeam* seam = ActiveFaultSeam().load(std::memory_order_relaxed);
    return seam != nullptr && seam->Fails(point);
}
inline int PauseAt(FaultPoint point, int milliseconds) {
    FaultSeam* seam = ActiveFaultSeam().load(std::memory_order_relaxed);
    return seam != nullptr ? seam->Pause(point, milliseconds) : milliseconds;
}

}  // namespace veltrane::mail
