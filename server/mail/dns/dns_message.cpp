// DNS query bytes and the bounded reading of replies.
#include "server/mail/dns/dns_message.h"

#include <algorithm>

#include "platform/sys/address.h"
#include "platform/sys/ascii.h"
#include "server/engine/base/log.h"

namespace veltrane::mail {

namespace {

using engine::LogEvent;

// Turns a look-up into the bytes of a DNS query and reads a reply back into checked records.
// ParseDnsReply matches the header and question against the query, then notes each answer's data
// by its offset in the reply, without copying it. FirstAddressAnswer and CollectMxHosts read
// through those offsets later, so they need the very bytes that were parsed. Names are walked in
// two ways: CheckDnsRecordBounds expands one into text, SkipDnsName finds where the record goes on
// behind it. Nothing is kept between calls.
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxName = 253;

// High byte first, as DNS wants on the wire: 0x1234 goes out as 0x12, 0x34.
void PutU16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

// Does no bounds check of its own; the caller must know that at + 1 lies inside bytes.
std::uint16_t GetU16(DnsBytes bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

std::uint32_t GetU32(DnsBytes bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(bytes[at]) << 24) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 8) | bytes[at + 3];
}

// A byte that may stand in a label of a host name we send or hand on: no
// blank, no control byte, no dot (which would change the labels when the
// name is split again) and no colon (which the connection layer would read
// as a port, letting an answer choose the port we connect to).
bool LabelByteAllowed(std::uint8_t c) {
    return c > 0x20 && c != 0x7F && c != '.' && c != ':';
}

}  // namespace

std::optional<std::string> BuildDnsQuery(std::uint16_t id, std::string_view name,
                                         std::uint16_t type) {
    // 253 characters of text become 255 bytes on the wire, with the first length byte and the
    // closing zero.
    if (name.empty() || name.size() > kMaxName) return std::nullopt;
    std::string query;
    // The 18 extra bytes are 12 of header, the first label's length byte, the closing zero, and 4
    // for type and class; every dot is replaced by a length byte.
    query.reserve(name.size() + 18);
    PutU16(query, id);
    PutU16(query, kDnsFlagRecursionDesired);
    // The four counts: one question, then no answer, authority or additional records.
    PutU16(query, 1);
    PutU16(query, 0);
    PutU16(query, 0);
    PutU16(query, 0);
    std::size_t start = 0;
    // "mail.example" becomes 4 "mail" 7 "example". A trailing dot leaves an empty last label,
    // which is refused just as "a..b" is.
    for (;;) {
        std::size_t dot = name.find('.', start);
        std::string_view label = name.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > kMaxLabel) return std::nullopt;
        for (char c : label)
            if (!LabelByteAllowed(static_cast<std::uint8_t>(c))) return std::nullopt;
        query.push_back(static_cast<char>(label.size()));
        query.append(label);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    query.push_back('\0');
    PutU16(query, type);
    PutU16(query, kDnsClassIn);
    return query;
}

// Takes the whole message, not just a record, because pointers count from the message's first
// byte. The root name gives 0 and an empty out, so callers must test for below zero. After -1, out
// may hold part of a name.
int CheckDnsRecordBounds(DnsBytes reply, int position, std::string& out) {
    out.clear();
    const int size = static_cast<int>(reply.size());
    if (position < 0 || position >= size) {
        LogEvent(engine::kLogVerbose, "DNS record bounds checker found corrupt start data");
        return -1;
    }
    // Each pointer must lead before the start of the stretch it was found
    // in; the starts therefore fall strictly and the walk always ends.
    int segmentStart = position;
    for (;;) {
        // Checked on every round, since a label may end exactly at the last byte and leave no
        // terminator to read.
        if (position >= size) {
            LogEvent(engine::kLogLimited, "DNS record bounds checker found corrupt buffer");
            return -1;
        }
        const std::uint8_t length = reply[static_cast<std::size_t>(position)];
        if (length == 0) break;
        if ((length & 0xC0) == 0xC0) {
            if (position + 1 >= size) {
                LogEvent(engine::kLogLimited, "DNS record bounds checker found corrupt buffer");
                return -1;
            }
            // The low 14 bits are the offset: C0 0C leads to 12, the first byte behind the header.
            const int target =
                ((length & 0x3F) << 8) | reply[static_cast<std::size_t>(position + 1)];
            // For a name starting at 40 with a pointer at 45, the target may be 39 at most; 40
            // would loop and 42 would land in the same stretch.
            if (target >= segmentStart) {
                LogEvent(engine::kLogLimited, "DNS record bounds checker found corrupt data");
                return -1;
            }
            position = segmentStart = target;
            continue;
        }
        if ((length & 0xC0) != 0) {  // the extended label types are not ours
            LogEvent(engine::kLogLimited, "DNS record bounds checker found corrupt data");
            return -1;
        }
        // Equality passes: the label's last byte is then the reply's last, and the next round
        // refuses the missing end.
        if (position + 1 + length > size) {
            LogEvent(engine::kLogLimited, "DNS record bounds checker found corrupt buffer");
            return -1;
        }
        // Pointers can lead through the same bytes again, so a short reply could still expand into
        // a long text. The 1 stands for the dot.
        if (static_cast<int>(out.size()) + length + 1 > kDnsNameLimit) {
            LogEvent(engine::kLogLimited, "DNS record bounds checker found corrupt data");
            return -1;
        }
        if (!out.empty()) out.push_back('.');
        for (int i = 1; i <= length; ++i) {
            const std::uint8_t c = reply[static_cast<std::size_t>(position + i)];
            if (!LabelByteAllowed(c)) {
                LogEvent(engine::kLogLimited, "DNS record bounds checker found corrupt data");
                return -1;
            }
            out.push_back(static_cast<char>(c));
        }
        position += 1 + length;
    }
    return static_cast<int>(out.size());
}

// Does not follow pointers, because the record goes on behind the pointer and not at its target: a
// name that is just C0 0C at 29 gives 31.
int SkipDnsName(DnsBytes reply, int position) {
    const int size = static_cast<int>(reply.size());
    if (position < 0) return -1;
    while (position < size) {
        const std::uint8_t length = reply[static_cast<std::size_t>(position)];
        if (length == 0) return position + 1;
        if ((length & 0xC0) == 0xC0) return position + 2 <= size ? position + 2 : -1;
        if ((length & 0xC0) != 0) return -1;
        position += 1 + length;
    }
    return -1;
}

// kOk does not mean there are answers: the caller must still look at rcode and truncated. After
// kCorrupt, out may hold the records read before the bad one.
DnsReplyCheck ParseDnsReply(DnsBytes reply, std::uint16_t expectedId, std::string_view name,
                            std::uint16_t type, DnsReply& out) {
    out = DnsReply{};
    if (reply.size() < kDnsHeaderSize) return DnsReplyCheck::kShort;
    out.id = GetU16(reply, 0);
    out.flags = GetU16(reply, 2);
    out.rcode = out.flags & 0x0F;
    out.truncated = (out.flags & kDnsFlagTruncated) != 0;
    const std::uint16_t questions = GetU16(reply, 4);
    out.answerCount = GetU16(reply, 6);
    // Tested before anything else in the header, so a stray reply counts as a wrong id whatever
    // else is odd about it.
    if (out.id != expectedId) return DnsReplyCheck::kWrongId;
    if ((out.flags & kDnsFlagResponse) == 0) return DnsReplyCheck::kNotResponse;
    if (((out.flags >> 11) & 0x0F) != 0) return DnsReplyCheck::kQuestionMismatch;  // not a query

    // A server that could not read our query may leave the question out of
    // its error reply; every other reply must echo it.
    if (questions == 0 && out.rcode != 0) return DnsReplyCheck::kOk;
    if (questions != 1) return DnsReplyCheck::kQuestionMismatch;
    std::string asked;
    if (CheckDnsRecordBounds(reply, static_cast<int>(kDnsHeaderSize), asked) < 0)
        return DnsReplyCheck::kCorrupt;
    int position = SkipDnsName(reply, static_cast<int>(kDnsHeaderSize));
    if (position < 0 || static_cast<std::size_t>(position) + 4 > reply.size())
        return DnsReplyCheck::kCorrupt;
    // Letter case is ignored. The expanded name has no trailing dot, which fits the names
    // BuildDnsQuery accepts.
    if (!sys::EqualsNoCase(asked, name) ||
        GetU16(reply, static_cast<std::size_t>(position)) != type ||
        GetU16(reply, static_cast<std::size_t>(position) + 2) != kDnsClassIn)
        return DnsReplyCheck::kQuestionMismatch;
    position += 4;
    // A truncated reply may stop in the middle of a record, so its answers are left unread rather
    // than reported as corrupt.
    if (out.truncated) return DnsReplyCheck::kOk;

    // A header count larger than the records present ends as kCorrupt once position reaches the
    // end of the reply.
    for (std::uint16_t i = 0; i < out.answerCount; ++i) {
        DnsRecord record;
        if (CheckDnsRecordBounds(reply, position, record.owner) < 0) return DnsReplyCheck::kCorrupt;
        position = SkipDnsName(reply, position);
        // The fixed part behind the owner name is 10 bytes: type 2, class 2, ttl 4, data length 2.
        if (position < 0 || static_cast<std::size_t>(position) + 10 > reply.size())
            return DnsReplyCheck::kCorrupt;
        const auto at = static_cast<std::size_t>(position);
        record.type = GetU16(reply, at);
        record.klass = GetU16(reply, at + 2);
        record.ttl = GetU32(reply, at + 4);
        if (record.ttl > 0x7FFFFFFFu) record.ttl = 0;
        record.rdataLength = GetU16(reply, at + 8);
        record.rdataOffset = at + 10;
        if (record.rdataOffset + record.rdataLength > reply.size()) return DnsReplyCheck::kCorrupt;
        // The next record is found from the stated data length, whatever the data holds.
        position = static_cast<int>(record.rdataOffset + record.rdataLength);
        out.answers.push_back(std::move(record));
    }
    return DnsReplyCheck::kOk;
}

// Other record types are passed over, so a reply with a CNAME first and an A record second gives
// the address of the second.
std::optional<DnsAddressAnswer> FirstAddressAnswer(const DnsReply& reply, DnsBytes bytes) {
    for (const DnsRecord& record : reply.answers) {
        if (record.type != kDnsTypeA || record.klass != kDnsClassIn || record.rdataLength != 4)
            continue;
        if (record.rdataOffset + 4 > bytes.size()) return std::nullopt;
        std::uint32_t network = 0;
        auto* raw = reinterpret_cast<std::uint8_t*>(&network);
        // Copying byte by byte keeps the wire order in memory, whatever the host's own byte order.
        for (int i = 0; i < 4; ++i)
            raw[i] = bytes[record.rdataOffset + static_cast<std::size_t>(i)];
        return DnsAddressAnswer{sys::FormatIpAddress(network), record.ttl};
    }
    return std::nullopt;
}

// The maximum is applied last and wins if the limits cross: ttl 30 with minimum 600 and maximum
// 300 gives now + 300.
std::int64_t DnsExpiry(std::int64_t now, std::uint32_t ttl, std::optional<std::int32_t> minimum,
                       std::optional<std::int32_t> maximum) {
    std::int64_t seconds = ttl;
    if (minimum && seconds < *minimum) seconds = *minimum;
    if (maximum && seconds > *maximum) seconds = *maximum;
    return now + seconds;
}

// Appends to out without clearing it; on false, the exchangers read before the corrupt record stay
// in it, and nullMx stays false.
bool CollectMxHosts(const DnsReply& reply, DnsBytes bytes, std::int64_t now,
                    std::optional<std::int32_t> minimum, std::optional<std::int32_t> maximum,
                    std::vector<MxHostRecord>& out, bool* nullMx) {
    int records = 0;
    bool rootAtZero = false;
    if (nullMx) *nullMx = false;
    for (const DnsRecord& record : reply.answers) {
        if (record.type != kDnsTypeMx || record.klass != kDnsClassIn) continue;
        // The smallest MX data is 3 bytes: 2 of preference and 1 for the root name.
        if (record.rdataLength < 3 || record.rdataOffset + record.rdataLength > bytes.size()) {
            LogEvent(engine::kLogLimited, "MX record return structure corrupt, lookup terminated");
            return false;
        }
        MxHostRecord host;
        host.preference = GetU16(bytes, record.rdataOffset);
        // Gets the whole reply, since an exchange name may point back to a name outside its own
        // record.
        if (CheckDnsRecordBounds(bytes, static_cast<int>(record.rdataOffset + 2), host.host) < 0) {
            LogEvent(engine::kLogLimited, "MX record return structure corrupt, lookup terminated");
            return false;
        }
        // Counts root records too, so a root record beside a real exchanger makes 2 and is not
        // taken for a null MX.
        ++records;
        if (host.host.empty()) {  // "no mail here" names no exchanger to try
            rootAtZero = rootAtZero || host.preference == 0;
            continue;
        }
        host.expiry = DnsExpiry(now, record.ttl, minimum, maximum);
        out.push_back(std::move(host));
    }
    if (nullMx) *nullMx = records == 1 && rootAtZero;
    return true;
}

void SortMxHosts(std::vector<MxHostRecord>& hosts) {
    // Reply order a(10), b(10), c(5) is handed out as c, b, a. The sort must be stable, or the
    // reversed order among equal preferences would be lost.
    std::reverse(hosts.begin(), hosts.end());
    std::stable_sort(hosts.begin(), hosts.end(), [](const MxHostRecord& a, const MxHostRecord& b) {
        return a.preference < b.preference;
    });
}

}  // namespace veltrane::mail
