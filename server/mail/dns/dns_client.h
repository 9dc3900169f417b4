// server/mail/dns: DNS messages and the resolver that asks for A and MX records.
//
// The server's own DNS stub resolver: A and MX look-ups against the
// configured DNS servers over UDP or TCP, with the A and MX caches of the
// engine state. A query that gets no answer in time is asked again, moving
// on through the configured servers; a truncated UDP answer is asked again
// over TCP; an answer counts only when it comes from the server asked, with
// the query's random id, and echoes the question.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/clock.h"
#include "server/engine/config/engine_state.h"
#include "server/engine/net/refusal_lines.h"
#include "server/engine/runtime/engine_runtime.h"
#include "server/mail/dns/dns_message.h"
#include "server/mail/fault_seam.h"

namespace veltrane::engine {

// One cached answer: an A answer (address and its expiry) or an MX answer
// (its exchangers, each with its own expiry, in the order handed out).
struct DnsCacheRecord {
    std::string domain;
    std::int64_t expiry = 0;
    std::string address;
    std::vector<mail::MxHostRecord> hosts;
};

}  // namespace veltrane::engine

namespace veltrane::mail {

class DnsClient {
  public:
    DnsClient(engine::EngineState& state, engine::EngineRuntime& runtime, const sys::Clock& clock);

    // The dotted address of a host name, or none. cacheAllowed: an unexpired
    // cached answer may be used (otherwise a cached one is dropped).
    std::optional<std::string> DnsLookupA(std::string_view host, bool cacheAllowed);
    // The mail exchangers of a domain, lowest preference first; empty for
    // none (no server, no answer, no MX record, a corrupt reply, a null MX).
    // nullMx (when given) says whether the answer was a null MX: the domain
    // takes no mail.
    std::vector<MxHostRecord> DnsLookupMX(std::string_view domain, bool cacheAllowed,
                                          bool* nullMx = nullptr);

  private:
    struct Server {
        std::string text;
        std::uint32_t address = 0;  // network byte order
    };
    enum class Outcome { kAnswered, kRetry };

    bool mx(std::uint16_t type) const { return type == kDnsTypeMx; }
    // How long one query waits for its answer before it is asked again.
    static int AttemptTimeoutMs() { return PauseAt(FaultPoint::kDnsAttemptWait, 5000); }
    // Runs the queries of one look-up; the accepted reply's bytes, or none.
    std::optional<std::string> Query(std::string_view name, std::uint16_t type);
    Outcome AskOverUdp(const Server& server, std::string_view name, std::uint16_t type,
                       std::string& reply);
    Outcome AskOverTcp(const Server& server, std::string_view name, std::uint16_t type,
                       std::string& reply);
    std::optional<std::string> CachedAddress(std::string_view host, bool cacheAllowed);
    std::optional<std::vector<MxHostRecord>> CachedExchangers(std::string_view domain,
                                                              bool cacheAllowed);

    engine::EngineState& state_;
    engine::EngineRuntime& runtime_;
    const sys::Clock& clock_;
    // A server that floods answers not ours (wrong ids, other questions)
    // costs the log a line a second of each kind, per server: a reader busy
    // writing lines would leave the right answer to be dropped meanwhile.
    engine::RefusalLines wrongIdLines_{clock_, "more answers with a wrong ID, not logged"};
    engine::RefusalLines mismatchLines_{clock_, "more answers to another question, not logged"};
};

}  // namespace veltrane::mail
