// The two batches of locks the server makes at start-up and frees last.
#include "server/engine/runtime/engine_runtime.h"

namespace veltrane::engine {

// Builds the server's two groups of semaphores and frees them again. Each group is filled in a
// local object and moved into the runtime only when complete, so the runtime's pointer never shows
// a half-made group. The second group also has a flag that tells whether it can be used.
void CreateSemaphoresFirstBatch(EngineRuntime& runtime) {
    auto batch = std::make_unique<EngineRuntime::FirstBatch>();
    batch->remoteStatusSend = CreateFifoSemaphore(1);
    batch->duplicateList = CreateFifoSemaphore(1);
    batch->dnsCache = CreateFifoSemaphore(1);
    batch->mxCache = CreateFifoSemaphore(1);
    batch->etrnLists = CreateFifoSemaphore(1);
    runtime.first = std::move(batch);
}

void CreateSemaphoresSecondBatch(EngineRuntime& runtime) {
    auto batch = std::make_unique<EngineRuntime::SecondBatch>();
    batch->outboxFileNames = CreateFifoSemaphore(1);
    batch->mailboxFileNames = CreateFifoSemaphore(1);
    batch->spoolFileNames = CreateFifoSemaphore(1);
    batch->inboundConnections = CreateFifoSemaphore(1);
    batch->outboundConnections = CreateFifoSemaphore(1);
    batch->allConnections = CreateFifoSemaphore(1);
    // Starts with no permit, so a wait blocks until the first signal; the others start with one.
    batch->attachmentFilterQueue = CreateFifoSemaphore(0);
    runtime.second = std::move(batch);
    // Raised after the move, so the flag is not seen true while the pointer is still null.
    runtime.secondBatchExists = true;
}

void ReleaseSemaphoresFirstBatch(EngineRuntime& runtime) {
    runtime.first.reset();
}

void ReleaseSemaphoresSecondBatch(EngineRuntime& runtime) {
    // Lowered before the reset, for the same reason in reverse.
    runtime.secondBatchExists = false;
    runtime.second.reset();
}

}  // namespace veltrane::engine
