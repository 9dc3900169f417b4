// The mail handling's seam for fault injection beyond the store: the points
// where a test may make a step fail, stop the process dead, count the
// passes, or shorten a wait, to see that a failure or a crash at any of them
// leaves nothing half made and serves every recipient once. The mechanism is
// the engine's. The store's own steps, in every store folder, are the one
// hook of the message steps (common::MailboxStep).
#pragma once

#include "server/engine/base/fault_seam.h"

namespace veltrane::mail {

enum class FaultPoint {
    kNone,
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
    kCount,              // the number of points
};

using FaultSeam = engine::FaultSeamOf<FaultPoint>;
using engine::FaultAt;
using engine::PauseAt;
using engine::SetFaultSeam;

}  // namespace veltrane::mail
