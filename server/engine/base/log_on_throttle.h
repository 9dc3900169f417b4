// Slows password guessing down per source address (or per account name,
// where a check has no address and cannot wait). After a failed log-on
// from an address, that address's next password checks wait their turn: none
// before a hold after its last failure (growing with each failure up to a
// cap), and no two closer together than a short spacing, however many
// connections the address opens. An address that never failed costs one
// look-up and never waits; a quiet address is forgotten; the table of
// addresses is bounded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/sys/clock.h"

namespace veltrane::engine {

class LogOnThrottle {
  public:
    struct Timings {
        std::int64_t firstHoldMs = 2000;  // after the first failure; doubles with each one
        std::int64_t maxHoldMs = 15000;
        std::int64_t spacingMs = 250;  // one address checks at most four passwords a second
        std::int64_t forgetAfterMs = 5 * 60 * 1000;  // quiet this long: the address starts clean
        // A check whose turn would come later than this is refused unchecked,
        // so one address can keep only so many connections waiting.
        std::int64_t maxQueueMs = 30000;
        std::size_t maxAddresses = 4096;
        // A wait looks at the clock and the stop flag at least this often,
        // so a stop that did not come through Stop still ends it soon.
        std::int64_t waitSliceMs = 100;
    };
    static Timings Defaults() { return {}; }

    explicit LogOnThrottle(const sys::Clock& clock = sys::SystemClock(),
                           Timings timings = Defaults());
    LogOnThrottle(const LogOnThrottle&) = delete;
    LogOnThrottle& operator=(const LogOnThrottle&) = delete;

    void SetTimings(const Timings& timings);

    struct Turn {
        enum Kind { kNow, kHeld, kRefused } kind = kNow;
        std::int64_t at = 0;      // kHeld: the steady time (ms) at which the check may run
        std::int64_t holdMs = 0;  // kHeld: how long from now
    };
    // Takes the address's next turn for one password check.
    Turn Reserve(const std::string& address);
    // For a check that cannot wait: takes the key's turn when it is due now
    // and says so; false, and nothing reserved, when it would be held.
    bool TakeTurnNow(const std::string& key);
    // Waits for a held turn without holding anything else; false when Stop
    // was called or stop became true (the caller ends its session).
    bool Wait(const Turn& turn, const std::atomic<bool>& stop);
    // A password check from the address failed.
    void RecordFailure(const std::string& address);
    // Ends every wait at once, and every later one.
    void Stop();

    // A log-on from the address failed within the time it is remembered.
    bool RecentlyFailed(const std::string& address) const;

    std::size_t addressCount() const;
    int failures(const std::string& address) const;

  private:
    struct Entry {
        int failures = 0;
        std::int64_t lastFailure = 0;  // steady ms
        std::int64_t nextTurn = 0;     // the earliest turn not yet given out
    };
    // The key's next turn; onlyNow: refused rather than held.
    Turn Take(const std::string& key, bool onlyNow);
    std::int64_t HoldFor(int failures) const;  // under mutex_
    void ForgetQuiet(std::int64_t now);        // under mutex_

    const sys::Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Timings timings_;
    std::unordered_map<std::string, Entry> entries_;
    // entries_.size(), read without the lock: while no address has failed,
    // a check costs nothing more than this load.
    std::atomic<std::size_t> size_{0};
    bool stopped_ = false;
};

}  // namespace veltrane::engine
