// The resolver's wire format: query bytes, the bounded name expansion, the
// checks of a reply, the MX order and the cache ages.
#include "server/mail/dns/dns_message.h"

#include <gtest/gtest.h>

#include "tests/server/mail/dns_fake_server.h"

namespace veltrane::mail {
namespace {

using namespace testing;

// The 32 bytes are a 12-byte header (id, flags 0x0100 for recursion desired, one question), a
// 16-byte name and four bytes of type and class. The case of the name is kept as given.
TEST(DnsQuery, BytesOfAnMxQuery) {
    auto query = BuildDnsQuery(0x1234, "mx.Example.com", kDnsTypeMx);
    ASSERT_TRUE(query);
    // The lengths 12, 16 and 4 are passed because the literals hold zero bytes, at which a plain C
    // string would end. The name is split after its \x07 and \x03 since the E and c that follow
    // are hex digits and would be read into the escapes.
    const std::string expected =
        std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) +
        std::string(
            "\x02mx\x07"
            "Example\x03"
            "com\x00",
            16) +
        std::string("\x00\x0f\x00\x01", 4);
    EXPECT_EQ(*query, expected);
    // The 18 bytes beyond the text are the header's 12, the 4 of type and class, and the name's
    // first length byte and final zero. Each dot turns into a length byte, so 14 + 18 = 32.
    EXPECT_EQ(query->size(), std::string("mx.Example.com").size() + 18);
}

// A bad name gives no query instead of a shortened one. Refused are empty labels (a trailing dot
// counts as one), a label over 63 bytes, and bytes such as a space, a colon or a line break.
TEST(DnsQuery, IllegalNamesAreRefused) {
    const std::string label63(63, 'a');
    // A label of 63 bytes is the longest that passes; the list below has the same label with one
    // more byte.
    EXPECT_TRUE(BuildDnsQuery(1, label63 + ".com", kDnsTypeA));
    for (const std::string& name :
         {std::string(), std::string("a..b"), std::string(".a"), std::string("a."),
          std::string("."), label63 + "a.com", std::string("a b.com"), std::string("mx.test:2525"),
          std::string("a\r\nb.com"), std::string(254, 'a')}) {
        EXPECT_FALSE(BuildDnsQuery(1, name, kDnsTypeA)) << name;
    }
}

// A reply whose question names "example.com" at offset 12.
const std::string kHead = Header(7, kAnswerFlags, 1, 0) + Question("example.com", kDnsTypeMx);

// The result is the length of the expanded text, not the bytes used in the reply: the plain name
// takes 18 bytes on the wire but counts 16. The root gives 0 with an empty text, which is a
// success and distinct from -1.
TEST(DnsNames, ExpansionFollowsPointersBackwardsOnly) {
    struct Case {
        const char* what;
        std::string tail;  // bytes after kHead; the name to expand starts there
        int expected;      // length, or -1
        std::string name;
        int start = 0;  // where the name starts, from the start of tail
    };
    // This is 29: header 12, the name example.com 13, type and class 4. In the third case the name
    // starts 4 bytes later, at 33, and its pointer leads back to b.example.com at 29.
    const int tailAt = static_cast<int>(kHead.size());
    const std::vector<Case> cases = {
        {"plain labels", Labels("mail.example.net"), 16, "mail.example.net"},
        {"pointer into the question", "\x04mail" + Pointer(12), 16, "mail.example.com"},
        {"pointer to a pointer",
         "\x01"
         "b" +
             Pointer(12) +
             "\x01"
             "a" +
             Pointer(static_cast<std::uint16_t>(tailAt)),
         15, "a.b.example.com", 4},
        {"root", std::string(1, '\0'), 0, ""},
        {"pointer to itself", Pointer(static_cast<std::uint16_t>(tailAt)), -1, ""},
        {"pointer forwards", Pointer(static_cast<std::uint16_t>(tailAt + 2)) + Labels("a"), -1, ""},
        {"pointer past the end", Pointer(0x3FFF), -1, ""},
        {"pointer cut in half", std::string(1, '\xC0'), -1, ""},
        {"label past the end",
         "\x3f"
         "abc",
         -1, ""},
        {"no final zero",
         "\x03"
         "abc",
         -1, ""},
        {"extended label type",
         "\x41"
         "abc",
         -1, ""},
        {"dot inside a label",
         "\x03"
         "a.b" +
             std::string(1, '\0'),
         -1, ""},
        {"control byte inside a label",
         "\x03"
         "a\nb" +
             std::string(1, '\0'),
         -1, ""},
        {"colon inside a label",
         "\x06"
         "a:2525" +
             std::string(1, '\0'),
         -1, ""},
    };
    for (const auto& c : cases) {
        const std::string reply = kHead + c.tail;
        // An old value in out shows that a success replaces the text instead of adding to it, the
        // root's empty name included.
        std::string out = "stale";
        const int got = CheckDnsRecordBounds(AsDnsBytes(reply), tailAt + c.start, out);
        EXPECT_EQ(got, c.expected) << c.what;
        if (c.expected >= 0) {
            EXPECT_EQ(out, c.name) << c.what;
        }
    }
}

TEST(DnsNames, PointerLoopsEndWithoutHanging) {
    // Two names that point at each other, and a name that points at a label
    // sequence leading back to the same pointer.
    std::string reply = kHead;
    // With a = 29, the pointer at 29 leads to 31 and the one at 31 back to 29. Started at 29 the
    // name meets a forward pointer at once; started at 31 it takes one step back first.
    const auto a = static_cast<std::uint16_t>(reply.size());
    reply += Pointer(static_cast<std::uint16_t>(a + 2)) + Pointer(a);
    std::string out;
    EXPECT_EQ(CheckDnsRecordBounds(AsDnsBytes(reply), a, out), -1);
    EXPECT_EQ(CheckDnsRecordBounds(AsDnsBytes(reply), a + 2, out), -1);

    std::string loop = kHead;
    // Here the pointer sits at 31 and leads back to 29, so its direction alone does not give the
    // loop away: each turn would add another x to the name.
    const auto b = static_cast<std::uint16_t>(loop.size());
    loop += "\x01x" + Pointer(b);
    EXPECT_EQ(CheckDnsRecordBounds(AsDnsBytes(loop), b, out), -1);
    EXPECT_EQ(CheckDnsRecordBounds(AsDnsBytes(loop), -1, out), -1);
    // One past the last byte is outside the reply, just as -1 is, and there is no length byte to
    // read.
    EXPECT_EQ(CheckDnsRecordBounds(AsDnsBytes(loop), static_cast<int>(loop.size()), out), -1);
}

// The request is id 7, example.com, MX. The cases tell replies that belong to another request
// (wrong id, no response bit, different question) from those that break off or count wrongly,
// which are kCorrupt. Less than the 12-byte header is kShort.
TEST(DnsReplyChecks, RepliesThatAreNotTheAnswerAreTold) {
    const std::string mx = MxRecord(Pointer(12), 300, 10, "\x04mail" + Pointer(12));
    struct Case {
        const char* what;
        std::string reply;
        DnsReplyCheck expected;
    };
    // Names compare without case. The cut to 27 bytes takes off the question's 2-byte class (12 +
    // 17 = 29). An error reply that leaves out the question still passes, so that its code can be
    // read.
    const std::vector<Case> cases = {
        {"a good answer", Answer(7, "example.com", kDnsTypeMx, {mx}), DnsReplyCheck::kOk},
        {"question in other case", Answer(7, "EXAMPLE.com", kDnsTypeMx, {mx}), DnsReplyCheck::kOk},
        {"short", Header(7, kAnswerFlags, 1, 0).substr(0, 11), DnsReplyCheck::kShort},
        {"wrong id", Answer(8, "example.com", kDnsTypeMx, {mx}), DnsReplyCheck::kWrongId},
        {"QR not set", Answer(7, "example.com", kDnsTypeMx, {mx}, 0x0180),
         DnsReplyCheck::kNotResponse},
        {"other name", Answer(7, "example.org", kDnsTypeMx, {mx}),
         DnsReplyCheck::kQuestionMismatch},
        {"other type", Answer(7, "example.com", kDnsTypeA, {mx}), DnsReplyCheck::kQuestionMismatch},
        {"class CH", Header(7, kAnswerFlags, 1, 0) + Question("example.com", kDnsTypeMx, 3),
         DnsReplyCheck::kQuestionMismatch},
        {"two questions",
         Header(7, kAnswerFlags, 2, 0) + Question("example.com", kDnsTypeMx) +
             Question("example.com", kDnsTypeMx),
         DnsReplyCheck::kQuestionMismatch},
        {"question cut",
         (Header(7, kAnswerFlags, 1, 0) + Question("example.com", kDnsTypeMx)).substr(0, 27),
         DnsReplyCheck::kCorrupt},
        {"more answers counted than sent",
         Header(7, kAnswerFlags, 1, 2) + Question("example.com", kDnsTypeMx) + mx,
         DnsReplyCheck::kCorrupt},
        {"rdata past the end", Answer(7, "example.com", kDnsTypeMx, {mx}).substr(0, 40),
         DnsReplyCheck::kCorrupt},
        {"error without question", Header(7, 0x8183, 0, 0), DnsReplyCheck::kOk},
    };
    for (const auto& c : cases) {
        DnsReply reply;
        EXPECT_EQ(ParseDnsReply(AsDnsBytes(c.reply), 7, "example.com", kDnsTypeMx, reply),
                  c.expected)
            << c.what;
    }
}

// A truncated or failed reply still parses as kOk, so a caller has to look at truncated and rcode
// before it takes an empty answer list as final.
TEST(DnsReplyChecks, TruncationAndErrorCodesAreReported) {
    DnsReply reply;
    // 0x8380 is the usual 0x8180 with the TC bit 0x0200 added; 0x8183 further down carries code 3,
    // NXDOMAIN, in its low four bits.
    const std::string truncated = Answer(7, "example.com", kDnsTypeA, {}, 0x8380);
    ASSERT_EQ(ParseDnsReply(AsDnsBytes(truncated), 7, "example.com", kDnsTypeA, reply),
              DnsReplyCheck::kOk);
    EXPECT_TRUE(reply.truncated);
    const std::string nxdomain = Answer(7, "example.com", kDnsTypeA, {}, 0x8183);
    ASSERT_EQ(ParseDnsReply(AsDnsBytes(nxdomain), 7, "example.com", kDnsTypeA, reply),
              DnsReplyCheck::kOk);
    EXPECT_EQ(reply.rcode, 3);
    // The same DnsReply was left truncated by the parse above, so a new parse has to reset it.
    EXPECT_FALSE(reply.truncated);
}

TEST(DnsAnswers, AddressIsTheFirstARecordOfClassIn) {
    const std::string reply = Answer(
        7, "www.example.com", kDnsTypeA,
        {Record(Pointer(12), kDnsTypeCname, 60, Labels("web.example.com")),
         Record(Labels("web.example.com"), kDnsTypeA, 60, std::string("\x0a\x00\x00\x09", 4), 3),
         ARecord(Labels("web.example.com"), 0x80000000u, 192, 0, 2, 7),
         ARecord(Labels("web.example.com"), 60, 192, 0, 2, 8)});
    DnsReply parsed;
    ASSERT_EQ(ParseDnsReply(AsDnsBytes(reply), 7, "www.example.com", kDnsTypeA, parsed),
              DnsReplyCheck::kOk);
    auto answer = FirstAddressAnswer(parsed, AsDnsBytes(reply));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->address, "192.0.2.7");
    EXPECT_EQ(answer->ttl, 0u);  // a ttl with the top bit set counts as 0

    const std::string cnameOnly =
        Answer(7, "www.example.com", kDnsTypeA,
               {Record(Pointer(12), kDnsTypeCname, 60, Labels("web.example.com"))});
    ASSERT_EQ(ParseDnsReply(AsDnsBytes(cnameOnly), 7, "www.example.com", kDnsTypeA, parsed),
              DnsReplyCheck::kOk);
    // parsed held an address from the reply before, so this also shows that a new parse drops the
    // old records.
    EXPECT_FALSE(FirstAddressAnswer(parsed, AsDnsBytes(cnameOnly)));
}

TEST(DnsAnswers, MxHostsExpandPointersAndSortByPreference) {
    // Preferences 20, 10, 10 in answer order: the later 10 comes first.
    const std::string reply =
        Answer(7, "example.com", kDnsTypeMx,
               {MxRecord(Pointer(12), 300, 20, "\x05third" + Pointer(12)),
                MxRecord(Pointer(12), 300, 10,
                         "\x05"
                         "early" +
                             Pointer(12)),
                MxRecord(Pointer(12), 300, 10, "\x04late" + Pointer(12)),
                MxRecord(Pointer(12), 300, 0, std::string(1, '\0'))});  // "." names no host
    DnsReply parsed;
    ASSERT_EQ(ParseDnsReply(AsDnsBytes(reply), 7, "example.com", kDnsTypeMx, parsed),
              DnsReplyCheck::kOk);
    std::vector<MxHostRecord> hosts;
    // With now = 1000 and neither bound given, a ttl of 300 makes the expiry 1300. The fourth
    // record's root name is left out, so three hosts remain.
    ASSERT_TRUE(CollectMxHosts(parsed, AsDnsBytes(reply), 1000, std::nullopt, std::nullopt, hosts));
    SortMxHosts(hosts);
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[0].host, "late.example.com");
    EXPECT_EQ(hosts[1].host, "early.example.com");
    EXPECT_EQ(hosts[2].host, "third.example.com");
    EXPECT_EQ(hosts[0].preference, 10);
    EXPECT_EQ(hosts[2].preference, 20);
    EXPECT_EQ(hosts[0].expiry, 1300);
}

// A null MX needs a single record, the root as its exchange and preference 0, together. In the two
// other cases with a root, that record merely adds no host.
TEST(DnsAnswers, OnlyALoneRootExchangeAtPreferenceZeroIsANullMx) {
    const std::string root(1, '\0');
    struct Case {
        const char* what;
        std::vector<std::string> records;
        bool nullMx;
        std::size_t hosts;
    };
    const Case cases[] = {
        {"the root alone at 0", {MxRecord(Pointer(12), 300, 0, root)}, true, 0},
        {"the root alone at 10", {MxRecord(Pointer(12), 300, 10, root)}, false, 0},
        {"the root beside a host",
         {MxRecord(Pointer(12), 300, 0, root),
          MxRecord(Pointer(12), 300, 10, "\x02mx" + Pointer(12))},
         false,
         1},
        {"a host alone", {MxRecord(Pointer(12), 300, 0, "\x02mx" + Pointer(12))}, false, 1},
    };
    for (const Case& c : cases) {
        const std::string reply = Answer(7, "example.com", kDnsTypeMx, c.records);
        DnsReply parsed;
        ASSERT_EQ(ParseDnsReply(AsDnsBytes(reply), 7, "example.com", kDnsTypeMx, parsed),
                  DnsReplyCheck::kOk)
            << c.what;
        std::vector<MxHostRecord> hosts;
        // Starts as the opposite of what is expected, so the call has to write the flag in both
        // directions to pass.
        bool nullMx = !c.nullMx;
        ASSERT_TRUE(CollectMxHosts(parsed, AsDnsBytes(reply), 0, std::nullopt, std::nullopt, hosts,
                                   &nullMx))
            << c.what;
        EXPECT_EQ(nullMx, c.nullMx) << c.what;
        EXPECT_EQ(hosts.size(), c.hosts) << c.what;
    }
}

// One unreadable exchange name fails the whole list, although ok.example.com before it can be
// read, so a caller must go by the result and not by what hosts holds.
TEST(DnsAnswers, CorruptExchangeNameFailsTheList) {
    const std::string reply =
        Answer(7, "example.com", kDnsTypeMx,
               {MxRecord(Pointer(12), 300, 10, Labels("ok.example.com")),
                Record(Pointer(12), kDnsTypeMx, 300, U16(5) + Pointer(0x3000))});
    DnsReply parsed;
    // Parsing still says kOk: the record's length is right, and the pointer to 0x3000 lies inside
    // its data, where CollectMxHosts is the one to expand it.
    ASSERT_EQ(ParseDnsReply(AsDnsBytes(reply), 7, "example.com", kDnsTypeMx, parsed),
              DnsReplyCheck::kOk);
    std::vector<MxHostRecord> hosts;
    EXPECT_FALSE(CollectMxHosts(parsed, AsDnsBytes(reply), 0, std::nullopt, std::nullopt, hosts));
}

// The arguments are now, ttl, lower bound and upper bound. A ttl of 300 is raised to 86400, 900000
// is lowered to 604800, and where the bounds clash the upper one wins.
TEST(DnsAges, TtlIsClampedAndExpiryDoesNotWrap) {
    EXPECT_EQ(DnsExpiry(1000, 300, std::nullopt, std::nullopt), 1300);
    EXPECT_EQ(DnsExpiry(1000, 300, 86400, std::nullopt), 1000 + 86400);
    EXPECT_EQ(DnsExpiry(1000, 900000, std::nullopt, 604800), 1000 + 604800);
    EXPECT_EQ(DnsExpiry(1000, 10, 86400, 3600), 1000 + 3600);  // raised, then lowered
    const std::int64_t late = 2147483000;                      // near the end of 32-bit time
    // 2147483000 is 647 short of the signed 32-bit limit, so the sum 4294966647 needs 64-bit
    // arithmetic; wrapped to 32 bits it would be negative and the entry would seem long expired.
    EXPECT_EQ(DnsExpiry(late, 0x7FFFFFFF, std::nullopt, std::nullopt), late + 0x7FFFFFFFLL);
    EXPECT_GT(DnsExpiry(late, 604800, std::nullopt, std::nullopt), late);
}

}  // namespace
}  // namespace veltrane::mail
