// The resolver against scripted DNS servers on loopback: answers and caches,
// time-outs moving on through the servers, truncation answered over TCP,
// answers that are not ours, and the server's error codes.
#include "server/mail/dns/dns_client.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/server/mail/dns_fake_server.h"
#include "tests/server/mail/fault_points.h"
#include "tests/support/engine_fakes.h"

namespace veltrane::mail {
namespace {

using namespace testing;
using engine::testing::EngineFixture;

class DnsClientTest : public ::testing::Test {
  protected:
    DnsClientTest() {
        engine::CreateSemaphoresFirstBatch(engine_.runtime);
        // Retries come on top of the first attempt, so 0 gives a lookup a single attempt. Tests
        // that need more raise this themselves.
        engine_.state.dnsQueryRetries = 0;
        // Shortens the wait for a reply, which a silent server would otherwise make each attempt
        // sit out in full.
        testing::ShortenPause(FaultPoint::kDnsAttemptWait, 300);
    }

    // Points the resolver at one server on 127.0.0.1.
    void Use(const FakeDnsServer& server, int slot = 0) {
        // ASSERT_TRUE can only be used in a function returning void, so Use hands nothing back.
        ASSERT_TRUE(server.ok());
        engine_.state.dnsServer[static_cast<std::size_t>(slot)].Set("127.0.0.1");
        // One port serves all server slots, so two fake servers used together must listen on the
        // same port at different loopback addresses.
        engine_.state.dnsQueryPort = server.port();
    }

    // Must stay declared before client_: members are initialised in declaration order, and client_
    // is constructed from parts of engine_.
    EngineFixture engine_;
    DnsClient client_{engine_.state, engine_.runtime, engine_.clock};
};

// Answers A questions with 192.0.2.<n> (n counting the questions) and the ttl given.
FakeDnsServer::Handler Addresses(std::uint32_t ttl) {
    auto count = std::make_shared<int>(0);
    return [count, ttl](const DnsQuestionSeen& q) {
        ++*count;
        // Pointer(12) is a DNS compression pointer to offset 12, just past the 12-byte header,
        // where the question's name starts. The record's owner is thus whatever name was asked.
        return std::vector<std::string>{
            Answer(q.id, q.name, kDnsTypeA, {ARecord(Pointer(12), ttl, 192, 0, 2, *count)})};
    };
}

TEST_F(DnsClientTest, AddressIsResolvedCachedAndRefreshedAfterItsTtl) {
    FakeDnsServer server("127.0.0.1", 0, Addresses(300));
    Use(server);
    EXPECT_EQ(client_.DnsLookupA("www.example.com", true), "192.0.2.1");
    EXPECT_TRUE(engine_.Logged("Resolved www.example.com to 192.0.2.1"));
    EXPECT_TRUE(engine_.Logged("Caching DNS entry for www.example.com"));

    // One second short of the ttl of 300 the entry still counts.
    engine_.clock.AdvanceSeconds(299);
    EXPECT_EQ(client_.DnsLookupA("www.example.com", true), "192.0.2.1");
    EXPECT_TRUE(engine_.Logged("Using cached DNS entry for www.example.com"));
    EXPECT_EQ(server.UdpCount(), 1);

    // At exactly 300 seconds the entry has expired, so the ttl is an exclusive limit.
    engine_.clock.AdvanceSeconds(1);
    EXPECT_EQ(client_.DnsLookupA("www.example.com", true), "192.0.2.2");
    EXPECT_TRUE(engine_.Logged("Refreshing expired DNS cache entry for www.example.com"));

    // The cache not allowed: the entry is dropped and the server asked.
    EXPECT_EQ(client_.DnsLookupA("www.example.com", false), "192.0.2.3");
    EXPECT_TRUE(engine_.Logged("Removing DNS cache entry for www.example.com"));
    // Four lookups, three queries: the first, the refresh and the one with the cache not allowed.
    // Only the lookup at 299 seconds was served from the cache.
    EXPECT_EQ(server.UdpCount(), 3);
}

// The record's ttl of 300 is raised to the minimum of 86400, so the first address survives 86399
// seconds and is replaced one second later.
TEST_F(DnsClientTest, MinimumCacheAgeKeepsAShortTtlForADay) {
    engine_.state.dnsCacheMinimumAgeInForce = true;  // 86400 by default
    FakeDnsServer server("127.0.0.1", 0, Addresses(300));
    Use(server);
    EXPECT_EQ(client_.DnsLookupA("a.example.com", true), "192.0.2.1");
    engine_.clock.AdvanceSeconds(86399);
    EXPECT_EQ(client_.DnsLookupA("a.example.com", true), "192.0.2.1");
    engine_.clock.AdvanceSeconds(1);
    EXPECT_EQ(client_.DnsLookupA("a.example.com", true), "192.0.2.2");
}

TEST_F(DnsClientTest, MxListIsSortedAndCachedHostsExpireOneByOne) {
    FakeDnsServer server("127.0.0.1", 0, [](const DnsQuestionSeen& q) {
        // The less preferred host (20) is sent first, so the order checked below can only come
        // from sorting. The length byte before "backup" is a separate literal because a hex escape
        // takes in every hex digit that follows, and b, a and c are hex digits; "mail" starts with
        // none.
        return std::vector<std::string>{
            Answer(q.id, q.name, kDnsTypeMx,
                   {MxRecord(Pointer(12), 600, 20,
                             "\x06"
                             "backup" +
                                 Pointer(12)),
                    MxRecord(Pointer(12), 100, 10, "\x04mail" + Pointer(12))})};
    });
    Use(server);
    auto hosts = client_.DnsLookupMX("example.com", true);
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].host, "mail.example.com");
    EXPECT_EQ(hosts[1].host, "backup.example.com");
    EXPECT_TRUE(engine_.Logged("Located 2 MX hosts for example.com"));

    engine_.clock.AdvanceSeconds(100);  // the preferred host's record has run out
    hosts = client_.DnsLookupMX("example.com", true);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].host, "backup.example.com");
    EXPECT_TRUE(engine_.Logged("Expired MX host entry for example.com"));
    // Still one query: the shortened list came from the cache, and losing the preferred host alone
    // does not trigger a new lookup.
    EXPECT_EQ(server.UdpCount(), 1);

    // 600 seconds in all, the ttl of the backup host. With no live host left, the whole list is
    // fetched again.
    engine_.clock.AdvanceSeconds(500);  // and now the other
    hosts = client_.DnsLookupMX("example.com", true);
    EXPECT_EQ(hosts.size(), 2u);
    EXPECT_TRUE(engine_.Logged("Refreshing expired MX cache entry for example.com"));
    EXPECT_EQ(server.UdpCount(), 2);
}

TEST_F(DnsClientTest, SilentServerTimesOutAndTheNextServerAnswers) {
    // Two servers on the same port: 127.0.0.2 never answers, 127.0.0.3 does.
    FakeDnsServer silent("127.0.0.2", 0,
                         [](const DnsQuestionSeen&) { return std::vector<std::string>{}; });
    ASSERT_TRUE(silent.ok());
    // Takes over the port the system picked for the first server, since the resolver has a single
    // port setting for all its servers.
    FakeDnsServer answering("127.0.0.3", silent.port(), Addresses(60));
    ASSERT_TRUE(answering.ok());
    engine_.state.dnsQueryPort = silent.port();
    engine_.state.dnsServer[0].Set("127.0.0.2");
    engine_.state.dnsServer[1].Set("127.0.0.3");
    engine_.state.dnsQueryRetries = 3;

    EXPECT_EQ(client_.DnsLookupA("example.com", false), "192.0.2.1");
    EXPECT_TRUE(engine_.Logged("No answer from DNS server 127.0.0.2, query timed out"));
    // One query each shows that a time-out moves on to the next server instead of asking the
    // silent one again, although three retries are allowed.
    EXPECT_EQ(silent.UdpCount(), 1);
    EXPECT_EQ(answering.UdpCount(), 1);
    // Every query carried an id of its own.
    EXPECT_NE(silent.Seen()[0].id, answering.Seen()[0].id);
}

TEST_F(DnsClientTest, RetriesEndAfterTheConfiguredNumber) {
    FakeDnsServer silent("127.0.0.1", 0,
                         [](const DnsQuestionSeen&) { return std::vector<std::string>{}; });
    Use(silent);
    engine_.state.dnsQueryRetries = 2;
    EXPECT_FALSE(client_.DnsLookupA("example.com", true));
    // The first attempt plus two retries. With one server configured, each retry returns to it.
    EXPECT_EQ(silent.UdpCount(), 3);
    EXPECT_TRUE(
        engine_.Logged("DNS lookup failed, could not connect to any configured DNS servers"));
}

TEST_F(DnsClientTest, TruncatedAnswerIsAskedAgainOverTcp) {
    FakeDnsServer server("127.0.0.1", 0, [](const DnsQuestionSeen& q) {
        // 0x8380 contains the answer bit 0x8000 and the truncation bit 0x0200. The reply holds no
        // records, so the host found below can only have come over TCP.
        if (!q.tcp) return std::vector<std::string>{Answer(q.id, q.name, q.type, {}, 0x8380)};
        return std::vector<std::string>{Answer(
            q.id, q.name, kDnsTypeMx, {MxRecord(Pointer(12), 60, 5, "\x02mx" + Pointer(12))})};
    });
    Use(server);
    auto hosts = client_.DnsLookupMX("big.example.com", true);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].host, "mx.big.example.com");
    EXPECT_EQ(server.UdpCount(), 1);
    // Retries are 0 here, so the repeat over TCP is part of the same attempt and does not use up a
    // retry.
    EXPECT_EQ(server.TcpCount(), 1);
}

TEST_F(DnsClientTest, StreamTransportAsksOverTcp) {
    engine_.state.dnsTransport = 1;
    FakeDnsServer server("127.0.0.1", 0, Addresses(60));
    Use(server);
    EXPECT_EQ(client_.DnsLookupA("example.com", true), "192.0.2.1");
    EXPECT_EQ(server.TcpCount(), 1);
    EXPECT_EQ(server.UdpCount(), 0);
}

TEST_F(DnsClientTest, AnswersThatAreNotOursAreIgnored) {
    // Before the real answer: one with another id, one to another question,
    // one without the answer flag.
    FakeDnsServer server("127.0.0.1", 0, [](const DnsQuestionSeen& q) {
        // The cast wraps 65535 + 1 to 0, so the id differs from the one asked for every value.
        const auto other = static_cast<std::uint16_t>(q.id + 1);
        return std::vector<std::string>{
            Answer(other, q.name, kDnsTypeA, {ARecord(Pointer(12), 60, 6, 6, 6, 6)}),
            Answer(q.id, "evil.example.org", kDnsTypeA, {ARecord(Pointer(12), 60, 6, 6, 6, 6)}),
            Answer(q.id, q.name, kDnsTypeA, {ARecord(Pointer(12), 60, 6, 6, 6, 6)}, 0x0180),
            Answer(q.id, q.name, kDnsTypeA, {ARecord(Pointer(12), 60, 192, 0, 2, 1)})};
    });
    Use(server);
    // All four replies answer one query and no retry is allowed, so the client must go on reading
    // after each reply it rejects. Accepting a wrong one would show as 6.6.6.6.
    EXPECT_EQ(client_.DnsLookupA("example.com", true), "192.0.2.1");
    EXPECT_TRUE(engine_.Logged("DNS server returned the wrong ID in query answer ("));
    EXPECT_TRUE(engine_.Logged("DNS server 127.0.0.1 answered another question, answer ignored"));
}

// A flood of answers that are not ours, with the right id or with another
// one, costs the log a line a second per server, and the right answer sent
// behind it still counts.
TEST_F(DnsClientTest, AFloodOfAnswersNotOursIsLoggedSpacedAndTheRightAnswerStillCounts) {
    constexpr int kFlood = 5000;
    // All 5001 replies have to be read within one attempt, as retries are 0.
    testing::ShortenPause(FaultPoint::kDnsAttemptWait, 30000);  // the flood takes its time
    struct Case {
        const char* name;
        std::function<std::string(const DnsQuestionSeen&, int)> notOurs;
        const char* line;  // what each logged line holds
    };
    const Case cases[] = {
        {"wrong id",
         [](const DnsQuestionSeen& q, int i) {
             // With i from 1 to 5000 the sum, even when it wraps at 65536, never comes back to the
             // real id.
             return Answer(static_cast<std::uint16_t>(q.id + i), q.name, kDnsTypeA,
                           {ARecord(Pointer(12), 60, 6, 6, 6, 6)});
         },
         "wrong ID"},
        {"another question",
         [](const DnsQuestionSeen& q, int i) {
             return Answer(q.id, "q" + std::to_string(i) + ".evil.example", kDnsTypeA,
                           {ARecord(Pointer(12), 60, 6, 6, 6, 6)});
         },
         "answered another question"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the lines of the previous case, so the counts below start from zero.
        engine_.lines.Clear();
        FakeDnsServer server("127.0.0.1", 0, [&c](const DnsQuestionSeen& q) {
            std::vector<std::string> replies;
            for (int i = 1; i <= kFlood; ++i) replies.push_back(c.notOurs(q, i));
            replies.push_back(
                Answer(q.id, q.name, kDnsTypeA, {ARecord(Pointer(12), 60, 192, 0, 2, 1)}));
            return replies;
        });
        Use(server);
        // Searches the log afresh on each call, so the second call also finds the line from the
        // first lookup.
        auto floodLines = [&] {
            std::vector<std::string> found;
            for (const auto& line : engine_.lines.Lines())
                if (line.find(c.line) != std::string::npos) found.push_back(line);
            return found;
        };
        // The cache is not allowed in either lookup, so the second one meets a flood of its own.
        EXPECT_EQ(client_.DnsLookupA("example.com", false), "192.0.2.1");
        // The test clock stands still during the flood: the first reply is logged and the other
        // 4999 are only counted.
        EXPECT_EQ(floodLines().size(), 1u);

        // A second later the next one is logged with the count left out.
        engine_.clock.AdvanceSeconds(1);
        EXPECT_EQ(client_.DnsLookupA("example.com", false), "192.0.2.1");
        const auto lines = floodLines();
        ASSERT_EQ(lines.size(), 2u);
        // The count left over from the first flood, 5000 - 1 = 4999, is reported by the first line
        // logged in the second.
        EXPECT_NE(lines[1].find("(" + std::to_string(kFlood - 1) + " more "), std::string::npos)
            << lines[1];
        EXPECT_NE(lines[1].find("not logged)"), std::string::npos) << lines[1];
        // Both cases share client_ and the server address, so time moves past the spacing before
        // the next case expects a line.
        engine_.clock.AdvanceSeconds(1);
    }
}

TEST_F(DnsClientTest, ServerErrorsAreLoggedAndFinal) {
    struct Case {
        std::uint16_t flags;
        const char* text;
    };
    // The low four bits of the flags hold the response code: 0x8183 gives 3, 0x8182 gives 2,
    // 0x8185 gives 5, and 0x8189 gives 9, which falls to the unknown text.
    for (const Case& c : {Case{0x8183, "DNS server response: Name error, domain does not exist"},
                          Case{0x8182, "DNS server response: Server failure"},
                          Case{0x8185, "DNS server response: Refused"},
                          Case{0x8189, "Unknown DNS server response"}}) {
        FakeDnsServer server("127.0.0.1", 0, [&c](const DnsQuestionSeen& q) {
            return std::vector<std::string>{Answer(q.id, q.name, q.type, {}, c.flags)};
        });
        Use(server);
        // Retries are allowed on purpose: the single query counted below then proves that an error
        // reply ends the lookup.
        engine_.state.dnsQueryRetries = 3;
        EXPECT_TRUE(client_.DnsLookupMX("nowhere.example", true).empty());
        EXPECT_TRUE(engine_.Logged(c.text)) << c.text;
        EXPECT_EQ(server.UdpCount(), 1) << c.text;
    }
}

TEST_F(DnsClientTest, EmptyAndCorruptAnswersGiveNothing) {
    // The last reply is built by hand: bytes 6 and 7, the answer count in a DNS header, are
    // replaced by 1, and one record is appended after the question.
    FakeDnsServer server("127.0.0.1", 0, [](const DnsQuestionSeen& q) {
        if (q.name == "empty.example")
            return std::vector<std::string>{Answer(q.id, q.name, q.type, {})};
        if (q.name == "cname.example")
            return std::vector<std::string>{Answer(
                q.id, q.name, q.type, {Record(Pointer(12), kDnsTypeCname, 60, Labels("x.y"))})};
        // An answer record whose owner points at itself.
        return std::vector<std::string>{Answer(q.id, q.name, q.type, {}).substr(0, 6) + U16(1) +
                                        Answer(q.id, q.name, q.type, {}).substr(8) + Pointer(30) +
                                        U16(1) + U16(1) + U32(60) + U16(4) + "abcd"};
    });
    Use(server);
    EXPECT_TRUE(client_.DnsLookupMX("empty.example", true).empty());
    EXPECT_TRUE(engine_.Logged("MX record not found (empty.example)"));
    // A reply holding only a CNAME yields no address.
    EXPECT_FALSE(client_.DnsLookupA("cname.example", true));
    // The length of this name matters. Header 12, encoded name 14 and type plus class 4 make 30,
    // the offset where the appended record begins, so Pointer(30) refers to itself. A name of
    // another length would point elsewhere.
    EXPECT_FALSE(client_.DnsLookupA("loop.example", true));
    EXPECT_TRUE(engine_.Logged("DNS record return structure corrupt, lookup terminated"));
}

TEST_F(DnsClientTest, MalformedServerIsSkippedAndIllegalNamesAreNotAsked) {
    FakeDnsServer server("127.0.0.1", 0, Addresses(60));
    // Slot 1 leaves slot 0 free for the malformed address, which is met first. The lookup succeeds
    // with retries at 0, so skipping that entry does not cost the only attempt.
    Use(server, 1);
    engine_.state.dnsServer[0].Set("999.1.2.3");
    EXPECT_EQ(client_.DnsLookupA("example.com", true), "192.0.2.1");
    EXPECT_TRUE(engine_.Logged("DNS server 999.1.2.3 is malformed"));

    EXPECT_FALSE(client_.DnsLookupA("example..com", true));
    EXPECT_TRUE(engine_.Logged("DNS lookup failed, domain name is illegal"));
    // A trailing dot is refused as well, though example.com itself was resolved above.
    EXPECT_TRUE(client_.DnsLookupMX("example.com.", true).empty());
    EXPECT_TRUE(engine_.Logged("MX lookup failed, domain name is illegal"));
    // Only the first lookup reached the server; both illegal names were turned down before any
    // query.
    EXPECT_EQ(server.UdpCount(), 1);
}

// Use is not called, so no server slot is filled. The A lookup then gives a false result and the
// MX lookup an empty list, each with its own log line.
TEST_F(DnsClientTest, NoServerConfiguredDisablesLookups) {
    EXPECT_FALSE(client_.DnsLookupA("example.com", true));
    EXPECT_TRUE(engine_.Logged("No DNS servers configured, DNS lookup disabled"));
    EXPECT_TRUE(client_.DnsLookupMX("example.com", true).empty());
    EXPECT_TRUE(engine_.Logged("No DNS servers configured, MX lookup disabled"));
}

}  // namespace
}  // namespace veltrane::mail
