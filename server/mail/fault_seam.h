// The mail handling's one seam for fault injection: the points where a test
// may make a step fail, stop the process dead, or count the passes, to see
// that a failure or a crash at any of them leaves nothing half made and
// serves every recipient once. The running server sets no seam; a point then
// costs one atomic load.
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
    kCount,  // the number of points
};

// What a test does at each point: true makes the step there fail, where a
// step can fail; a point that cannot fail ignores it.
using FaultSeam = bool (*)(FaultPoint point);

inline std::atomic<FaultSeam>& ActiveFaultSeam() {
    static std::atomic<FaultSeam> seam{nullptr};
    return seam;
}
// Tests only; nullptr takes the seam away.
inline void SetFaultSeam(FaultSeam seam) {
    ActiveFaultSeam().store(seam);
}
// A pass through a point: true when a test makes the step fail.
inline bool FaultAt(FaultPoint point) {
    const FaultSeam seam = ActiveFaultSeam().load(std::memory_order_relaxed);
    return seam != nullptr && seam(point);
}

}  // namespace veltrane::mail
