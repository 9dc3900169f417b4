// The mail handling's one seam for fault injection: the points where a test
// may make a step fail, stop the process dead, count the passes, or shorten
// a wait, to see that a failure or a crash at any of them leaves nothing half
// made and serves every recipient once. The mechanism is the engine's.
#pragma once

#include "server/engine/base/fault_seam.h"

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
    kDnsAttemptWait,     // how long one DNS query waits for its answer
    kPopEmptyLinePause,  // how long a POP3 session pauses after an empty line
    // Every flush of the store's files and folders to disk: true leaves the
    // flush out and counts it done. For the fuzz targets only, whose store
    // lives and dies with the process; a flush that fails has its own point
    // above.
    kLeaveOutFlush,
    kCount,  // the number of points
};

using FaultSeam = engine::FaultSeamOf<FaultPoint>;
using engine::FaultAt;
using engine::PauseAt;
using engine::SetFaultSeam;

}  // namespace veltrane::mail
