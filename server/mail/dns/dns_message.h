// DNS messages as the server's own resolver speaks them (RFC 1035): the query
// bytes, and the reading of a reply. Every read of a reply is bounded by the
// bytes received, so a hostile or broken answer is refused, never overrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::mail {

inline constexpr std::uint16_t kDnsTypeA = 1;
inline constexpr std::uint16_t kDnsTypeCname = 5;
inline constexpr std::uint16_t kDnsTypeMx = 15;
inline constexpr std::uint16_t kDnsClassIn = 1;
inline constexpr std::size_t kDnsHeaderSize = 12;
// An expanded name never grows past this many characters.
inline constexpr int kDnsNameLimit = 2048;

// Header flag bits.
inline constexpr std::uint16_t kDnsFlagResponse = 0x8000;
inline constexpr std::uint16_t kDnsFlagTruncated = 0x0200;
inline constexpr std::uint16_t kDnsFlagRecursionDesired = 0x0100;

using DnsBytes = std::span<const std::uint8_t>;

inline DnsBytes AsDnsBytes(std::string_view bytes) {
    return DnsBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The query for one name and type: a recursive standard query with one
// question of class IN. None when the name is illegal: empty, an empty label
// (two dots in a row, a leading or trailing dot), a label longer than 63
// bytes, a label holding a byte that is not printable, or longer than 253.
std::optional<std::string> BuildDnsQuery(std::uint16_t id, std::string_view name,
                                         std::uint16_t type);

// Expands the name that starts at position of the reply into out as dotted
// text (no trailing dot). Compression pointers are followed only backwards,
// so a loop cannot be built. Returns the length of out, or -1 (logged) when
// the name runs past the reply, loops, grows too long, or holds a label with
// a dot or a control byte.
int CheckDnsRecordBounds(DnsBytes reply, int position, std::string& out);

// The position just behind the name that starts at position (a name ends
// with its zero byte or with a 2-byte pointer); -1 when it runs past the end.
int SkipDnsName(DnsBytes reply, int position);

// One answer record; rdata is given by its place in the reply.
struct DnsRecord {
    std::string owner;
    std::uint16_t type = 0;
    std::uint16_t klass = 0;
    std::uint32_t ttl = 0;  // already read as RFC 2181 asks: above 2^31-1 counts as 0
    std::size_t rdataOffset = 0;
    std::size_t rdataLength = 0;
};

enum class DnsReplyCheck {
    kOk,
    kShort,             // less than a header
    kWrongId,           // the id is not the query's
    kNotResponse,       // QR is not set
    kQuestionMismatch,  // the question is not the one asked (name, type or class IN)
    kCorrupt,           // a name or a record runs past the end
};

struct DnsReply {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    int rcode = 0;
    bool truncated = false;
    std::uint16_t answerCount = 0;   // ANCOUNT as the header says
    std::vector<DnsRecord> answers;  // the answers read, in reply order
};

// Reads the header of a reply and, when it belongs to the question asked,
// its question and answer section. Header fields are filled as soon as the
// header is there, so the caller can log what was wrong.
DnsReplyCheck ParseDnsReply(DnsBytes reply, std::uint16_t expectedId, std::string_view name,
                            std::uint16_t type, DnsReply& out);

// The first answer of type A and class IN (4 bytes of data), as dotted text
// with its ttl.
struct DnsAddressAnswer {
    std::string address;
    std::uint32_t ttl = 0;
};
std::optional<DnsAddressAnswer> FirstAddressAnswer(const DnsReply& reply, DnsBytes bytes);

// One mail exchanger.
struct MxHostRecord {
    int preference = 0;       // the 16-bit MX preference
    std::int64_t expiry = 0;  // seconds since 1970: when this record stops being used
    std::string host;         // dotted, no trailing dot
};

// The expiry of a record of ttl seconds read at now, the ttl first raised to
// minimum and then lowered to maximum where those limits are given.
std::int64_t DnsExpiry(std::int64_t now, std::uint32_t ttl, std::optional<std::int32_t> minimum,
                       std::optional<std::int32_t> maximum);

// The exchangers of every MX answer of class IN, in reply order, each
// expiring by DnsExpiry. A record naming the root (".") is passed over;
// nullMx (when given) says whether the answer was the null MX of RFC 7505:
// its only MX record, of preference 0, names the root (the domain takes no
// mail). False (logged) when an exchange name is corrupt.
bool CollectMxHosts(const DnsReply& reply, DnsBytes bytes, std::int64_t now,
                    std::optional<std::int32_t> minimum, std::optional<std::int32_t> maximum,
                    std::vector<MxHostRecord>& out, bool* nullMx = nullptr);

// Orders exchangers as the resolver hands them out: the answers' records in
// reverse order, then stable by preference, lowest first.
void SortMxHosts(std::vector<MxHostRecord>& hosts);

}  // namespace veltrane::mail
