// Places per client address.
#include "server/engine/net/address_places.h"

#include <algorithm>
#include <utility>

#include "server/engine/base/log.h"

namespace veltrane::engine {

// Counts places per address and in total under one mutex, and hands each one out as a move-only
// Place that gives it back when released or destroyed. Take raises both counts and Give lowers
// them; a moved-from Place has no owner, so a place is given back once. AdmitPending draws on
// these counts for mail clients and turns a refused Take into a reply.
AddressPlaces::Place::Place(Place&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      address_(std::move(other.address_)),
      refusal_(other.refusal_) {}

AddressPlaces::Place& AddressPlaces::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        // The place held so far goes back first; overwriting owner_ without this would leave its
        // counts raised for good.
        Release();
        owner_ = std::exchange(other.owner_, nullptr);
        address_ = std::move(other.address_);
        refusal_ = other.refusal_;
    }
    return *this;
}

void AddressPlaces::Place::Release() {
    // owner_ is cleared before Give runs, so a second Release, or the destructor after one, does
    // nothing.
    if (owner_) std::exchange(owner_, nullptr)->Give(address_);
}

AddressPlaces::Place AddressPlaces::Take(const std::string& address, int perAddress, int total) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Checked before the address's own share, so kTotal is the answer when both are used up.
    if (total_ >= total) return Place(Refusal::kTotal);
    auto found = held_.find(address);
    const int held = found == held_.end() ? 0 : found->second;
    if (held >= perAddress) return Place(Refusal::kAddress);
    if (found == held_.end())
        held_.emplace(address, 1);
    else
        ++found->second;
    ++total_;
    return Place(this, address);
}

void AddressPlaces::Give(const std::string& address) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = held_.find(address);
    if (found == held_.end()) return;
    --total_;
    if (--found->second <= 0) held_.erase(found);
}

int AddressPlaces::Held(const std::string& address) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = held_.find(address);
    return found == held_.end() ? 0 : found->second;
}

int AddressPlaces::total() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return total_;
}

PendingAdmission AdmitPending(AddressPlaces& places, int socket, const std::string& peer,
                              int maxClients, const std::string& refusedLine,
                              std::string_view reply) {
    PendingAdmission admission;
    if (peer == kLocalProgramsAddress) return admission;
    // With maxClients 5 the share is 5 / 2 = 2; with 1 the division gives 0, which max lifts to 1.
    admission.place =
        std::make_shared<AddressPlaces::Place>(places.Take(peer, std::max(1, maxClients / 2)));
    if (*admission.place) return admission;
    admission.refused = true;
    RefuseConnection(places.refusalLines(), kLogLimited, socket, peer, refusedLine, reply);
    return admission;
}

}  // namespace veltrane::engine
