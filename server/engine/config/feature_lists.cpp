// Indexes of the ETRN server queues.
#include "server/engine/config/feature_lists.h"

namespace veltrane::engine {

void EtrnTables::Reindex() {
    byQueueName.Reset();
    byDomain.Reset();
    // The list is newest first, so of two queues with one name the one read
    // first is entered last and is the one found.
    for (const auto& queue : serverQueues) {
        byQueueName.Insert(queue->queueName, queue);
        byDomain.Insert(queue->domain, queue);
    }
}

}  // namespace veltrane::engine
