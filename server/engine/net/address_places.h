// Places counted per client address: how many connections each address holds
// in a stage where they only keep others waiting (awaiting log-on, not yet
// sending mail), so that no one address takes every place of a service. It
// also spaces out the log lines of the service's refused connections per
// address (RefusalLines). Only addresses that hold a place are kept.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/sys/clock.h"
#include "server/engine/net/refusal_lines.h"

namespace veltrane::engine {

// Local programs (and the bench) connect from here; they are not limited
// per address.
inline constexpr std::string_view kLocalProgramsAddress = "127.0.0.1";

class AddressPlaces {
  public:
    enum class Refusal { kNone, kAddress, kTotal };

    // One place held by an address, given back by Release or when it goes.
    // An empty place says why it was refused.
    class Place {
      public:
        Place() = default;
        Place(Place&& other) noexcept;
        Place& operator=(Place&& other) noexcept;
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place() { Release(); }

        explicit operator bool() const { return owner_ != nullptr; }
        Refusal refusal() const { return refusal_; }
        void Release();

      private:
        friend class AddressPlaces;
        Place(AddressPlaces* owner, std::string address)
            : owner_(owner), address_(std::move(address)) {}
        explicit Place(Refusal refusal) : refusal_(refusal) {}

        AddressPlaces* owner_ = nullptr;
        std::string address_;
        Refusal refusal_ = Refusal::kNone;
    };

    explicit AddressPlaces(const sys::Clock& clock) : refusals_(clock) {}
    AddressPlaces(const AddressPlaces&) = delete;
    AddressPlaces& operator=(const AddressPlaces&) = delete;

    // A place for the address while it holds fewer than perAddress and all
    // addresses together fewer than total; an empty place otherwise.
    Place Take(const std::string& address, int perAddress, int total = INT_MAX);

    int Held(const std::string& address) const;
    int total() const;

    // Where the service's refused connections are logged (these, its
    // firewall's, its total of clients'), at most once a second per address.
    RefusalLines& refusalLines() { return refusals_; }

  private:
    void Give(const std::string& address);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, int> held_;
    int total_ = 0;
    RefusalLines refusals_;
};

// What a mail listener decides for a connection from peer: until its session
// is under way it counts against its address's share, half of maxClients, so
// idle connections from one address cannot keep every other client out. The
// result is a place to give the session (none for local programs), or a
// refusal already sent with reply, logged and closed.
struct PendingAdmission {
    bool refused = false;
    std::shared_ptr<AddressPlaces::Place> place;
};
PendingAdmission AdmitPending(AddressPlaces& places, int socket, const std::string& peer,
                              int maxClients, const std::string& refusedLine,
                              std::string_view reply);

}  // namespace veltrane::engine
