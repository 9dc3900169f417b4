// The texts of the server's "Status Overview" window, apart from the window:
// its rows, the connection counter texts ("3/50") and the up-time text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::engine {

struct EngineState;
class CSystemSocketManager;

struct OverviewRow {
    const char* label;
    int statusCounterId;  // -1: the row shows no counter
};

// The thirteen rows in order; rows 0 and 1 are filled by the window's timer
// and row 12 holds the build number.
const std::vector<OverviewRow>& OverviewRows();

// "59 min" under an hour, "1 hr" .. "167 hr" under a week, then "7 days":
// whole units, truncated.
std::string UpTimeText(std::int64_t seconds);

// For status counter ids 0-7: the connection count of its kind, "/" and the
// configured maximum; returns the overview row (3-10). Any other id: -1 and
// the text is left alone.
int StatusCounterText(const EngineState& state, const CSystemSocketManager& sockets,
                      int statusCounterId, std::string& text);

}  // namespace veltrane::engine
