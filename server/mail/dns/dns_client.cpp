// The DNS stub resolver and its two caches.
#include "server/mail/dns/dns_client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <random>

#include "platform/sys/address.h"
#include "platform/sys/socket.h"
#include "server/engine/base/fifo_semaphore.h"
#include "server/engine/base/log.h"

namespace veltrane::mail {

namespace {

using engine::LogEvent;
using engine::LogEventFormat;
using engine::LogEventFormat2;
using SteadyClock = std::chrono::steady_clock;

// The longest message the stream transport can carry; datagrams are read
// into a buffer of the same size so that none is cut by the kernel.
constexpr std::size_t kReplyBufferSize = 65536;
// Waits are cut into slices so that a shut-down is noticed soon.
constexpr int kWaitSliceMs = 200;

// Query ids come from the system's random source: a predictable id lets an
// outsider answer in the server's place.
std::uint16_t RandomQueryId() {
    // One source per thread, so concurrent lookups draw ids without sharing an object or taking a
    // lock.
    static thread_local std::random_device source;
    // The id field of a DNS message is 16 bits wide, so the low half of the drawn number is
    // enough.
    return static_cast<std::uint16_t>(source() & 0xFFFF);
}

// Holds a cache's semaphore for the length of a scope, so that the early returns in the cache
// methods release it too. The cache is read and changed while one of these is alive; no hold spans
// a query to a server.
class SemaphoreHold {
  public:
    explicit SemaphoreHold(engine::CFifoSemaphore* semaphore) : semaphore_(semaphore) {
        engine::AcquireFifoSemaphore(semaphore_);
    }
    ~SemaphoreHold() { engine::ReleaseFifoSemaphore(semaphore_); }
    // A copy would release the same semaphore a second time, so copying is ruled out.
    SemaphoreHold(const SemaphoreHold&) = delete;
    SemaphoreHold& operator=(const SemaphoreHold&) = delete;

  private:
    engine::CFifoSemaphore* semaphore_;
};

// Turns a setting and its switch into an optional limit: no value means that no limit applies,
// which differs from a limit of 0.
std::optional<std::int32_t> LimitInForce(const engine::AtomicFlag& inForce,
                                         const engine::AtomicInt& value) {
    if (!inForce.load()) return std::nullopt;
    return value.load();
}

int MillisecondsLeft(SteadyClock::time_point deadline) {
    // The cast drops fractions, so with 0.9 ms left the result is 0 and callers treat the deadline
    // as reached. The upper cap keeps the count inside an int, and a deadline already past gives 0
    // rather than a negative wait.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// How a stream read ended. AskOverTcp gives these different log lines, and a shut-down none.
enum class ReadOutcome { kOk, kClosed, kError, kTimedOut, kShutDown };

// Reads exactly size bytes from a stream socket before the deadline.
ReadOutcome ReadExactly(sys::Socket& socket, char* buffer, std::size_t size,
                        SteadyClock::time_point deadline, const engine::AtomicFlag& shutDown) {
    // A stream may deliver a message in pieces: for 300 bytes arriving as 100 and 200, have goes
    // 0, 100, 300 and the loop ends. A size of 0 succeeds at once without touching the socket.
    std::size_t have = 0;
    while (have < size) {
        if (shutDown.load()) return ReadOutcome::kShutDown;
        const int left = MillisecondsLeft(deadline);
        if (left == 0) return ReadOutcome::kTimedOut;
        // With 1500 ms left this waits at most 200 ms, then the loop looks at the shut-down flag
        // and the deadline again. With 50 ms left it waits 50, so the slices do not overrun the
        // deadline.
        auto got = socket.Receive(buffer + have, size - have, std::min(left, kWaitSliceMs));
        if (!got) {
            // This is the end of one slice, not of the whole wait; the check at the top of the
            // loop decides when time is up.
            if (got.error().code == ETIMEDOUT) continue;
            return ReadOutcome::kError;
        }
        // Zero bytes means the peer closed the stream. As bytes are still owed here, the message
        // is incomplete even if part of it came.
        if (*got == 0) return ReadOutcome::kClosed;
        have += *got;
    }
    return ReadOutcome::kOk;
}

// The texts of the server's error answers.
void LogResponseCode(int rcode) {
    // Callers come here with a code other than 0; a 0 would be logged as unknown.
    switch (rcode) {
        case 1:
            LogEvent(engine::kLogLimited, "DNS server response: Domain name format error");
            break;
        case 2:
            LogEvent(engine::kLogLimited, "DNS server response: Server failure");
            break;
        case 3:
            LogEvent(engine::kLogLimited, "DNS server response: Name error, domain does not exist");
            break;
        case 4:
            LogEvent(engine::kLogLimited, "DNS server response: Not implemented");
            break;
        case 5:
            LogEvent(engine::kLogLimited, "DNS server response: Refused");
            break;
        default:
            LogEvent(engine::kLogLimited, "Unknown DNS server response");
            break;
    }
}

void LogWrongId(engine::RefusalLines& lines, const std::string& server, std::uint16_t expected,
                std::uint16_t received) {
    lines.Log(engine::kLogLimited, server,
              "DNS server returned the wrong ID in query answer (" + std::to_string(expected) +
                  " -> " + std::to_string(received) + ")");
}

void LogMismatch(engine::RefusalLines& lines, const std::string& server) {
    lines.Log(engine::kLogLimited, server,
              "DNS server " + server + " answered another question, answer ignored");
}

std::uint16_t ReplyId(const std::string& reply) {
    // The id is the first two bytes, high byte first: 0x12 0x34 gives 0x1234. The casts to
    // unsigned matter where char is signed, since a byte such as 0xFF would otherwise spread its
    // sign over the high half. The reply must hold at least two bytes.
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(reply[0]) << 8) |
                                      static_cast<std::uint8_t>(reply[1]));
}

}  // namespace

DnsClient::DnsClient(engine::EngineState& state, engine::EngineRuntime& runtime,
                     const sys::Clock& clock)
    : state_(state), runtime_(runtime), clock_(clock) {}

// Makes one attempt over UDP: sends the query, then reads datagrams until one matches it or the
// time runs out. Datagrams that do not match are passed over without ending the attempt, so a
// stray or forged one cannot displace the real answer. The reply is filled in when the outcome is
// kAnswered.
DnsClient::Outcome DnsClient::AskOverUdp(const Server& server, std::string_view name,
                                         std::uint16_t type, std::string& reply) {
    const bool isMx = mx(type);
    // Port 0 lets the system choose the local port. The socket lives for this attempt alone, so a
    // late answer to an earlier attempt's socket is not read here.
    auto socket = sys::Socket::OpenUdp("0.0.0.0", 0);
    if (!socket) {
        LogEvent(engine::kLogDiagnostic,
                 std::string(isMx ? "Failed to create socket for MX lookup to "
                                  : "Failed to create socket for DNS lookup to ") +
                     server.text);
        return Outcome::kRetry;
    }
    LogEventFormat(engine::kLogDiagnostic,
                   isMx ? "Connected to %s for MX lookup" : "Connected to %s for DNS lookup",
                   server.text);
    const std::uint16_t id = RandomQueryId();
    // Dereferenced unchecked: DnsLookupA and DnsLookupMX have already built a query for the same
    // name and type and turned back when that failed. A new caller of Query must do the same.
    const std::string query = *BuildDnsQuery(id, name, type);
    const std::uint16_t port = state_.dnsQueryPort.load();
    if (!socket->SendTo(server.address, port, query)) {
        LogEvent(engine::kLogNone, "Error occured while sending request to DNS server");
        return Outcome::kRetry;
    }
    // The deadline is fixed once, before the loop, so ignored datagrams do not prolong the
    // attempt.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(AttemptTimeoutMs());
    std::string buffer(kReplyBufferSize, '\0');
    for (;;) {
        if (runtime_.shutDown.load()) return Outcome::kRetry;
        const int left = MillisecondsLeft(deadline);
        if (left == 0) {
            LogEventFormat(engine::kLogLimited, "No answer from DNS server %s, query timed out",
                           server.text);
            return Outcome::kRetry;
        }
        auto got = socket->ReceiveFrom(buffer.data(), buffer.size(), std::min(left, kWaitSliceMs));
        if (!got) {
            if (got.error().code == ETIMEDOUT) continue;
            LogEvent(engine::kLogNone, "Error occured while receiving response from DNS server");
            return Outcome::kRetry;
        }
        // Datagrams from anyone but the server asked are not answers.
        if (got->address != server.address || got->port != port) continue;
        // The view covers the bytes received, not the whole buffer, which may still hold the tail
        // of an earlier, longer datagram.
        const DnsBytes bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()), got->size);
        DnsReply header;
        switch (ParseDnsReply(bytes, id, name, type, header)) {
            case DnsReplyCheck::kShort:
                continue;
            case DnsReplyCheck::kWrongId:
                LogWrongId(wrongIdLines_, server.text, id, header.id);
                continue;
            case DnsReplyCheck::kNotResponse:
            case DnsReplyCheck::kQuestionMismatch:
                LogMismatch(mismatchLines_, server.text);
                continue;
            case DnsReplyCheck::kOk:
            case DnsReplyCheck::kCorrupt:
                break;
        }
        // Tested before the corrupt case is told apart, because a reply cut short may well fail to
        // parse. The TCP exchange belongs to this same attempt and its outcome becomes the
        // attempt's, so it uses up no extra retry.
        if (header.truncated) {
            LogEventFormat(engine::kLogDiagnostic,
                           "DNS answer from %s truncated, asking again over TCP", server.text);
            return AskOverTcp(server, name, type, reply);
        }
        // A corrupt reply is passed on as answered too; the lookup parses it again and logs the
        // reason.
        reply.assign(buffer.data(), got->size);
        return Outcome::kAnswered;
    }
}

// Makes one attempt over TCP, either because the transport setting asks for it or because a UDP
// answer was truncated. A connection carries one query and is closed when the socket goes out of
// scope.
DnsClient::Outcome DnsClient::AskOverTcp(const Server& server, std::string_view name,
                                         std::uint16_t type, std::string& reply) {
    const bool isMx = mx(type);
    const std::uint16_t port = state_.dnsQueryPort.load();
    auto socket = sys::Socket::ConnectTcp(server.text, port, AttemptTimeoutMs());
    if (!socket) {
        LogEventFormat(engine::kLogDiagnostic,
                       isMx ? "Failed to connect to %s for MX lookup"
                            : "Failed to connect to %s for DNS lookup",
                       server.text);
        return Outcome::kRetry;
    }
    LogEventFormat(engine::kLogDiagnostic,
                   isMx ? "Connected to %s for MX lookup" : "Connected to %s for DNS lookup",
                   server.text);
    const std::uint16_t id = RandomQueryId();
    const std::string query = *BuildDnsQuery(id, name, type);
    std::string framed;
    // Over TCP a DNS message is preceded by its length in two bytes, high byte first: a query of
    // 300 bytes is sent as 1, 44 and then the query. Prefix and query go out in one send.
    framed.push_back(static_cast<char>(query.size() >> 8));
    framed.push_back(static_cast<char>(query.size() & 0xFF));
    framed += query;
    if (!socket->SendAll(framed)) {
        LogEvent(engine::kLogNone, "Error occured while sending request to DNS server");
        return Outcome::kRetry;
    }
    // One deadline covers both the length prefix and the body. Connecting had a timeout of its
    // own, so a TCP attempt can last longer than a single timeout.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(AttemptTimeoutMs());
    char prefix[2];
    ReadOutcome outcome = ReadExactly(*socket, prefix, 2, deadline, runtime_.shutDown);
    std::string buffer;
    if (outcome == ReadOutcome::kOk) {
        // Two bytes give at most 65535, which bounds the allocation below. A length of 0 reads
        // nothing and leaves an empty buffer for ParseDnsReply to judge.
        const std::size_t length =
            (static_cast<std::uint8_t>(prefix[0]) << 8) | static_cast<std::uint8_t>(prefix[1]);
        buffer.assign(length, '\0');
        outcome = ReadExactly(*socket, buffer.data(), length, deadline, runtime_.shutDown);
    }
    switch (outcome) {
        case ReadOutcome::kOk:
            break;
        case ReadOutcome::kShutDown:
            return Outcome::kRetry;
        case ReadOutcome::kTimedOut:
            LogEventFormat(engine::kLogLimited, "No answer from DNS server %s, query timed out",
                           server.text);
            return Outcome::kRetry;
        case ReadOutcome::kClosed:
            LogEvent(engine::kLogNone,
                     isMx ? "Error occured while receiving response from DNS server"
                          : "Connection closed while receiving response from DNS server");
            return Outcome::kRetry;
        case ReadOutcome::kError:
            LogEvent(engine::kLogNone, "Error occured while receiving response from DNS server");
            return Outcome::kRetry;
    }
    DnsReply header;
    // Unlike the UDP loop, a reply that does not match ends the attempt: this connection was
    // opened for a single query, so there is no other answer to wait for.
    switch (ParseDnsReply(AsDnsBytes(buffer), id, name, type, header)) {
        case DnsReplyCheck::kShort:
            LogEvent(engine::kLogNone, "Error occured while receiving response from DNS server");
            return Outcome::kRetry;
        case DnsReplyCheck::kWrongId:
            LogWrongId(wrongIdLines_, server.text, id, header.id);
            return Outcome::kRetry;
        case DnsReplyCheck::kNotResponse:
        case DnsReplyCheck::kQuestionMismatch:
            LogMismatch(mismatchLines_, server.text);
            return Outcome::kRetry;
        case DnsReplyCheck::kOk:
        case DnsReplyCheck::kCorrupt:
            break;
    }
    reply = std::move(buffer);
    return Outcome::kAnswered;
}

// Gets the raw reply to a question from the configured servers, trying them in turn. The name must
// already have passed BuildDnsQuery. No value means that no attempt was answered or that the
// server is shutting down.
std::optional<std::string> DnsClient::Query(std::string_view name, std::uint16_t type) {
    const bool isMx = mx(type);
    std::vector<Server> servers;
    // The settings are read afresh for each query, so a changed server list takes effect at the
    // next lookup. Empty entries are skipped silently, malformed ones with a log line; if none is
    // left, the failure below is logged without an attempt.
    for (const auto& setting : state_.dnsServer) {
        std::string text = setting.Value();
        if (text.empty()) continue;
        auto address = sys::ParseIpAddress(text);
        if (!address) {
            LogEventFormat(engine::kLogNone, "DNS server %s is malformed", text);
            continue;
        }
        servers.push_back(Server{std::move(text), *address});
    }
    if (!servers.empty()) {
        // A negative setting counts as 0. Retries come on top of the first attempt, so 2 retries
        // make 3 attempts in all, not 3 for each server.
        const int retries = std::max(0, static_cast<int>(state_.dnsQueryRetries.load()));
        const bool stream = state_.dnsTransport.load() == 1;
        for (int attempt = 0; attempt <= retries; ++attempt) {
            if (runtime_.shutDown.load()) return std::nullopt;
            // The attempts go round the list: with two servers and 3 attempts the order is first,
            // second, first. With fewer attempts than servers the last ones are not asked.
            const Server& server = servers[static_cast<std::size_t>(attempt) % servers.size()];
            std::string reply;
            Outcome outcome = stream ? AskOverTcp(server, name, type, reply)
                                     : AskOverUdp(server, name, type, reply);
            // An answer that carries an error code counts as answered as well, so the remaining
            // servers are not asked; the lookup reports the code.
            if (outcome == Outcome::kAnswered) return reply;
        }
    }
    LogEvent(engine::kLogNone,
             isMx ? "MX lookup failed, could not connect to any configured DNS servers"
                  : "DNS lookup failed, could not connect to any configured DNS servers");
    return std::nullopt;
}

// Gives the cached address while it is still valid, and otherwise removes the entry so that the
// lookup starts afresh. A lookup that may not use the cache also removes what it finds, which
// affects later lookups that may.
std::optional<std::string> DnsClient::CachedAddress(std::string_view host, bool cacheAllowed) {
    // Held from the find to the removal, so the record behind the found pointer cannot be replaced
    // by another holder in between.
    SemaphoreHold hold(runtime_.first ? runtime_.first->dnsCache.get() : nullptr);
    const auto* found = state_.dnsCache.CharTrieFind(host);
    if (!found) return std::nullopt;
    if (state_.enableDNSCache.load() && cacheAllowed) {
        // An entry whose expiry equals the present second is already expired, the same boundary as
        // for mail exchangers.
        if ((*found)->expiry > clock_.Now()) {
            LogEvent(engine::kLogDiagnostic, "Using cached DNS entry for " + std::string(host));
            return (*found)->address;
        }
        LogEvent(engine::kLogDiagnostic,
                 "Refreshing expired DNS cache entry for " + std::string(host));
    } else {
        LogEvent(engine::kLogDiagnostic, "Removing DNS cache entry for " + std::string(host));
    }
    state_.dnsCache.CharTrieRemove(host);
    return std::nullopt;
}

// Works like CachedAddress, but the hosts of a domain expire one by one: the expired ones are
// dropped and the rest still answer. Only when none is left is the whole entry removed and the
// domain asked for again.
std::optional<std::vector<MxHostRecord>> DnsClient::CachedExchangers(std::string_view domain,
                                                                     bool cacheAllowed) {
    SemaphoreHold hold(runtime_.first ? runtime_.first->mxCache.get() : nullptr);
    const auto* found = state_.mxCache.CharTrieFind(domain);
    if (!found) return std::nullopt;
    if (state_.enableMXCache.load() && cacheAllowed) {
        const std::int64_t now = clock_.Now();
        // Cached records are shared as const, so the pruning is done on a copy and the stored
        // record stays as it was for others who hold it.
        auto kept = std::make_shared<engine::DnsCacheRecord>(**found);
        auto& hosts = kept->hosts;
        const auto before = hosts.size();
        for (auto it = hosts.begin(); it != hosts.end();) {
            if (it->expiry <= now) {
                LogEvent(engine::kLogDiagnostic,
                         "Expired MX host entry for " + std::string(domain));
                // Erasing returns the next element; advancing as well would skip a host.
                it = hosts.erase(it);
            } else {
                ++it;
            }
        }
        if (!hosts.empty()) {
            // Taken before the record is moved into the cache, since hosts is a reference into
            // that record. Of three hosts with one expired, two are returned and the record is
            // replaced; with none expired the cache is left untouched.
            std::vector<MxHostRecord> copy = hosts;
            if (hosts.size() != before)
                state_.mxCache.CharTrieInsert(
                    domain, std::shared_ptr<const engine::DnsCacheRecord>(std::move(kept)));
            LogEvent(engine::kLogDiagnostic, "Using cached MX entry for " + std::string(domain));
            return copy;
        }
        LogEvent(engine::kLogDiagnostic,
                 "Refreshing expired MX cache entry for " + std::string(domain));
    } else {
        LogEvent(engine::kLogDiagnostic, "Removing MX cache entry for " + std::string(domain));
    }
    state_.mxCache.CharTrieRemove(domain);
    return std::nullopt;
}

namespace {

// Looks for text, not for a valid address: a malformed server counts as set here and is turned
// down later, in Query.
bool AnyServerSet(const engine::EngineState& state) {
    return std::any_of(state.dnsServer.begin(), state.dnsServer.end(),
                       [](const engine::SharedText& text) { return !text.Value().empty(); });
}

}  // namespace

// Resolves a host to an IPv4 address in a fixed order: servers configured, cache, legal name,
// query, checks, cache again. Without a configured server even a cached address is not given.
std::optional<std::string> DnsClient::DnsLookupA(std::string_view host, bool cacheAllowed) {
    if (!AnyServerSet(state_)) {
        LogEvent(engine::kLogNone, "No DNS servers configured, DNS lookup disabled");
        return std::nullopt;
    }
    if (auto cached = CachedAddress(host, cacheAllowed)) return cached;
    // A trial build with id 0, thrown away: it tests that the name can be put into a query, which
    // the transports then rely on.
    if (!BuildDnsQuery(0, host, kDnsTypeA)) {
        LogEvent(engine::kLogNone, "DNS lookup failed, domain name is illegal");
        return std::nullopt;
    }
    auto bytes = Query(host, kDnsTypeA);
    if (!bytes) return std::nullopt;

    DnsReply reply;
    // The id was checked when the reply arrived and is not kept, so the reply's own id is passed
    // and that test holds by itself. The parse is repeated for its fields.
    const DnsReplyCheck check =
        ParseDnsReply(AsDnsBytes(*bytes), ReplyId(*bytes), host, kDnsTypeA, reply);
    // The error code and the answer count are judged before the structure, so a refusal or an
    // empty answer is logged as what it is even if the parse also found a fault.
    if (reply.rcode != 0) {
        LogResponseCode(reply.rcode);
        return std::nullopt;
    }
    if (reply.answerCount == 0) {
        LogEventFormat(engine::kLogLimited, "DNS record not found (%s)", host);
        return std::nullopt;
    }
    if (check != DnsReplyCheck::kOk) {
        LogEvent(engine::kLogLimited, "DNS record return structure corrupt, lookup terminated");
        return std::nullopt;
    }
    auto answer = FirstAddressAnswer(reply, AsDnsBytes(*bytes));
    if (!answer) return std::nullopt;
    LogEventFormat2(engine::kLogDiagnostic, "Resolved %s to ", host, answer->address);
    if (state_.enableDNSCache.load()) {
        LogEvent(engine::kLogDiagnostic, "Caching DNS entry for " + std::string(host));
        auto record = std::make_shared<engine::DnsCacheRecord>();
        record->domain = std::string(host);
        record->address = answer->address;
        // The expiry comes from the present time and the answer's time to live; the minimum and
        // maximum ages take part only where their switches are on.
        record->expiry =
            DnsExpiry(clock_.Now(), answer->ttl,
                      LimitInForce(state_.dnsCacheMinimumAgeInForce, state_.dnsCacheMinimumAge),
                      LimitInForce(state_.dnsCacheMaximumAgeInForce, state_.dnsCacheMaximumAge));
        // Taken once the record is complete, so other lookups wait for the insertion alone. Two
        // threads that miss the same host may both query it, and both then store a result.
        SemaphoreHold hold(runtime_.first ? runtime_.first->dnsCache.get() : nullptr);
        state_.dnsCache.CharTrieInsert(host, std::shared_ptr<const engine::DnsCacheRecord>(record));
    }
    return answer->address;
}

// Finds a domain's mail exchangers along the same path as DnsLookupA. An empty list stands for
// failure as well as for no hosts; nullMx, when given, is passed to CollectMxHosts to tell more.
std::vector<MxHostRecord> DnsClient::DnsLookupMX(std::string_view domain, bool cacheAllowed,
                                                 bool* nullMx) {
    // Cleared first, so the early returns and a cache hit leave a defined value in the caller's
    // variable.
    if (nullMx) *nullMx = false;
    if (!AnyServerSet(state_)) {
        LogEvent(engine::kLogNone, "No DNS servers configured, MX lookup disabled");
        return {};
    }
    if (auto cached = CachedExchangers(domain, cacheAllowed)) return std::move(*cached);
    if (!BuildDnsQuery(0, domain, kDnsTypeMx)) {
        LogEvent(engine::kLogNone, "MX lookup failed, domain name is illegal");
        return {};
    }
    auto bytes = Query(domain, kDnsTypeMx);
    if (!bytes) return {};

    DnsReply reply;
    const DnsReplyCheck check =
        ParseDnsReply(AsDnsBytes(*bytes), ReplyId(*bytes), domain, kDnsTypeMx, reply);
    if (reply.rcode != 0) {
        LogResponseCode(reply.rcode);
        return {};
    }
    if (reply.answerCount == 0) {
        LogEventFormat(engine::kLogLimited, "MX record not found (%s)", domain);
        return {};
    }
    if (check != DnsReplyCheck::kOk) {
        LogEvent(engine::kLogLimited, "DNS record return structure corrupt, lookup terminated");
        return {};
    }
    std::vector<MxHostRecord> hosts;
    if (!CollectMxHosts(reply, AsDnsBytes(*bytes), clock_.Now(),
                        LimitInForce(state_.mxCacheMinimumAgeInForce, state_.mxCacheMinimumAge),
                        LimitInForce(state_.mxCacheMaximumAgeInForce, state_.mxCacheMaximumAge),
                        hosts, nullMx))
        return {};
    LogEventFormat2(engine::kLogDiagnostic, "Located %s MX hosts for ",
                    std::to_string(hosts.size()), domain);
    // Sorted before it is stored, so a later cache hit gives the hosts in the same order; pruning
    // keeps that order.
    SortMxHosts(hosts);
    // An empty list is not cached, so the next lookup for such a domain asks the servers again.
    if (!hosts.empty() && state_.enableMXCache.load()) {
        LogEvent(engine::kLogDiagnostic, "Caching MX entry for " + std::string(domain));
        auto record = std::make_shared<engine::DnsCacheRecord>();
        record->domain = std::string(domain);
        record->hosts = hosts;
        SemaphoreHold hold(runtime_.first ? runtime_.first->mxCache.get() : nullptr);
        state_.mxCache.CharTrieInsert(domain,
                                      std::shared_ptr<const engine::DnsCacheRecord>(record));
    }
    return hosts;
}

}  // namespace veltrane::mail
