// Texts of the status overview.
#include "server/norvik/status_overview.h"

#include "server/engine/config/engine_state.h"
#include "server/engine/net/socket_manager.h"

namespace veltrane::engine {

// Supplies the texts of the overview: a fixed list built on the first call and shared by reference
// afterwards, an up-time text and the counter texts. The list's order is tied to
// StatusCounterText, which finds the row of counter id n at n + 3, so POP Clients (0) is row 3 and
// SMTP Senders (7) row 10. A row put in above the counters shifts that sum.
const std::vector<OverviewRow>& OverviewRows() {
    static const std::vector<OverviewRow> rows = {
        {"Local Time", -1},    {"Up Time", -1},     {"-----------------------------", -1},
        {"POP Clients", 0},    {"SMTP Clients", 1}, {"IMAP Clients", 2},
        {"NNTP Clients", 3},   {"HTTP Clients", 4}, {"Kavrin Clients", 5},
        {"POP Collectors", 6}, {"SMTP Senders", 7}, {"-----------------------------", -1},
        {"EXE Build", -1},
    };
    return rows;
}

std::string UpTimeText(std::int64_t seconds) {
    // A negative span counts as zero and reads "0 min".
    if (seconds < 0) seconds = 0;
    if (seconds < 3600) return std::to_string(seconds / 60) + " min";
    if (seconds < 604800) return std::to_string(seconds / 3600) + " hr";
    return std::to_string(seconds / 86400) + " days";
}

int StatusCounterText(const EngineState& state, const CSystemSocketManager& sockets,
                      int statusCounterId, std::string& text) {
    struct Counter {
        int kind;
        // The table is static but the state differs per call, so it keeps a pointer to the member
        // and reads the maximum afresh.
        const AtomicInt EngineState::*maximum;
    };
    // Indexed directly by counter id, so the order must follow the ids in OverviewRows.
    static const Counter counters[] = {
        {kPopClientKind, &EngineState::maxPOPClients},
        {kSmtpClientKind, &EngineState::maxSMTPClients},
        {kImapClientKind, &EngineState::maxIMAPClients},
        {kNntpClientKind, &EngineState::maxNNTPClients},
        {kHttpClientKind, &EngineState::maxHTTPClients},
        {kKavrinClientKind, &EngineState::maxKavrinClients},
        {kPopCollectorKind, &EngineState::maximumPOPCollectors},
        {kSmtpSenderKind, &EngineState::maximumSMTPSendThreads},
    };
    // Tested before the table is indexed and before text is written.
    if (statusCounterId < 0 || statusCounterId > 7) return -1;
    const Counter& c = counters[statusCounterId];
    text = std::to_string(sockets.Count(c.kind)) + "/" + std::to_string((state.*c.maximum).load());
    return statusCounterId + 3;
}

}  // namespace veltrane::engine
