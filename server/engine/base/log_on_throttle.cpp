// Per-address hold on password checks after failed log-ons.
#include "server/engine/base/log_on_throttle.h"

#include <algorithm>
#include <chrono>

namespace veltrane::engine {

// Gives each address or key its turns for password checks. RecordFailure adds or updates the entry
// that Take later reads to answer with a turn that is due now, held until a given time, or
// refused. A caller handed a held turn passes it to Wait, which sleeps until that time or a stop.
// The entries, the timings and the stop flag share one mutex, while size_ mirrors the table's size
// so that a look-up in an empty table skips the lock.
LogOnThrottle::LogOnThrottle(const sys::Clock& clock, Timings timings)
    : clock_(clock), timings_(timings) {}

void LogOnThrottle::SetTimings(const Timings& timings) {
    std::lock_guard<std::mutex> guard(mutex_);
    timings_ = timings;
}

// The hold doubles per failure up to the cap: with the defaults 2000, 4000, 8000, then 15000 ms.
// Doubling ends once the cap is reached, so a large count cannot overflow.
std::int64_t LogOnThrottle::HoldFor(int failures) const {
    if (failures <= 0) return 0;
    std::int64_t hold = timings_.firstHoldMs;
    for (int i = 1; i < failures && hold < timings_.maxHoldMs; ++i) hold *= 2;
    return std::min(hold, timings_.maxHoldMs);
}

void LogOnThrottle::ForgetQuiet(std::int64_t now) {
    std::erase_if(entries_, [&](const auto& item) {
        const Entry& entry = item.second;
        // An entry whose handed-out turns still lie ahead stays, or the next check would lose its
        // spacing from them.
        return now - entry.lastFailure >= timings_.forgetAfterMs && entry.nextTurn <= now;
    });
    size_.store(entries_.size());
}

LogOnThrottle::Turn LogOnThrottle::Take(const std::string& address, bool onlyNow) {
    if (size_.load() == 0) return {};
    const std::int64_t now = clock_.SteadyMilliseconds();
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = entries_.find(address);
    if (found == entries_.end()) return {};
    Entry& entry = found->second;
    if (now - entry.lastFailure >= timings_.forgetAfterMs && entry.nextTurn <= now) {
        entries_.erase(found);
        size_.store(entries_.size());
        return {};
    }
    // The latest of three times wins. With the defaults and one failure at 10000, a check at 10500
    // is held until 12000, and a second one at 10500 until 12250.
    const std::int64_t at =
        std::max({now, entry.lastFailure + HoldFor(entry.failures), entry.nextTurn});
    // Refusing before nextTurn moves leaves the address's queue as it was.
    if (at - now > timings_.maxQueueMs || (onlyNow && at > now)) return {Turn::kRefused, 0, 0};
    entry.nextTurn = at + timings_.spacingMs;
    if (at == now) return {};
    return {Turn::kHeld, at, at - now};
}

LogOnThrottle::Turn LogOnThrottle::Reserve(const std::string& address) {
    return Take(address, false);
}

bool LogOnThrottle::TakeTurnNow(const std::string& key) {
    return Take(key, true).kind == Turn::kNow;
}

bool LogOnThrottle::Wait(const Turn& turn, const std::atomic<bool>& stop) {
    // A refused turn passes here like one due now, so the caller tests for kRefused itself.
    if (turn.kind != Turn::kHeld) return !stop.load();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopped_ || stop.load()) return false;
        const std::int64_t left = turn.at - clock_.SteadyMilliseconds();
        if (left <= 0) return true;
        wake_.wait_for(lock, std::chrono::milliseconds(std::min(left, timings_.waitSliceMs)));
    }
}

void LogOnThrottle::RecordFailure(const std::string& address) {
    const std::int64_t now = clock_.SteadyMilliseconds();
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = entries_.find(address);
    if (found == entries_.end()) {
        if (entries_.size() >= timings_.maxAddresses) ForgetQuiet(now);
        if (entries_.size() >= timings_.maxAddresses && !entries_.empty()) {
            // Full of addresses that failed lately: the one quiet longest goes.
            auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                           [](const auto& a, const auto& b) {
                                               return a.second.lastFailure < b.second.lastFailure;
                                           });
            entries_.erase(oldest);
        }
        found = entries_.emplace(address, Entry{}).first;
        size_.store(entries_.size());
    }
    Entry& entry = found->second;
    if (entry.failures < 1000) ++entry.failures;
    entry.lastFailure = now;
}

void LogOnThrottle::Stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Set under the lock, so a waiter cannot test the flag and then miss the notify before it
        // sleeps.
        stopped_ = true;
    }
    wake_.notify_all();
}

bool LogOnThrottle::RecentlyFailed(const std::string& address) const {
    if (size_.load() == 0) return false;
    const std::int64_t now = clock_.SteadyMilliseconds();
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = entries_.find(address);
    // An entry can outlive its forgetting time until something removes it, so its age is tested
    // too.
    return found != entries_.end() && now - found->second.lastFailure < timings_.forgetAfterMs;
}

std::size_t LogOnThrottle::addressCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_.size();
}

int LogOnThrottle::failures(const std::string& address) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = entries_.find(address);
    return found == entries_.end() ? 0 : found->second.failures;
}

}  // namespace veltrane::engine
