// The domain table, the security lists and the DNS cache trie.
#include <gtest/gtest.h>

#include "server/engine/base/indexes.h"

namespace veltrane::engine {
namespace {

TEST(DomainTableTest, LookupModifyAndRemove) {
    DomainTable table;
    ASSERT_EQ(table.AddHostedDomain(ParseHostedDomainLine("Hosted.test,Enabled")), 0);
    ASSERT_EQ(table.AddRemoteDomain(ParseRemoteDomainLine("remote.test,Yes,mx1")), 0);
    // A disabled domain is accepted into the table, hence the 0, but a lookup answers Unknown just
    // as for a name that was never added. An entry without a name is refused with -1.
    ASSERT_EQ(table.AddHostedDomain(ParseHostedDomainLine("off.test,Disabled")), 0);
    EXPECT_EQ(table.AddHostedDomain(ParseHostedDomainLine(",Enabled")), -1);
    EXPECT_EQ(table.LookupDomain("hosted.TEST"), DomainLookup::Hosted);
    EXPECT_EQ(table.LookupDomain("off.test"), DomainLookup::Unknown);
    EXPECT_EQ(table.LookupDomain("nowhere.test"), DomainLookup::Unknown);

    // Names match without regard to case, so this replaces the existing entry. The list still has
    // one remote domain afterwards, now with mx2.
    ASSERT_EQ(table.ModifyRemoteDomain(ParseRemoteDomainLine("REMOTE.test,Yes,mx2")), 0);
    DomainEntry copy;
    EXPECT_EQ(table.LookupDomain("remote.test", &copy), DomainLookup::Remote);
    EXPECT_EQ(copy.destinationHost, "mx2");
    auto remotes = table.RemoteDomains();
    ASSERT_EQ(remotes.size(), 1u);
    EXPECT_EQ(remotes[0].destinationHost, "mx2");
    // The name exists, but as a remote domain; the hosted call does not reach across kinds.
    EXPECT_EQ(table.ModifyHostedDomain(ParseHostedDomainLine("remote.test,Yes")), -1);

    EXPECT_EQ(table.RemoveHostedDomain("HOSTED.test"), 0);
    EXPECT_EQ(table.LookupDomain("hosted.test"), DomainLookup::Unknown);
    EXPECT_EQ(table.RemoveHostedDomain("hosted.test"), -1);
}

// With no entries the mode alone decides, and a list whose mode was never set refuses nobody. Deny
// on an empty list refuses everyone, although with entries it refuses only those listed.
TEST(IpSecurityListTest, EmptyListAnswersWithItsMode) {
    IpSecurityList list;
    EXPECT_FALSE(list.IsIpRefused("192.0.2.1"));
    list.SetMode(SecurityMode::Deny);
    EXPECT_TRUE(list.IsIpRefused("192.0.2.1"));
}

TEST(IpSecurityListTest, ExactEntriesAndNetworks) {
    struct Case {
        const char* address;
        const char* mask;
        const char* probe;
        bool listed;
    };
    const Case cases[] = {
        {"192.0.2.7", "", "192.0.2.7", true},
        {"192.0.2.7", "", "192.0.2.8", false},
        // A contiguous dotted mask matches exactly the addresses inside it.
        {"10.1.2.0", "255.255.255.0", "10.1.2.200", true},
        {"10.1.2.0", "255.255.255.0", "10.1.3.5", false},
        {"10.0.0.0", "255.0.0.0", "10.200.1.1", true},
        // Any other mask keeps the rule of the entry's digits up to its last 1-bit.
        {"10.1.2.0", "x", "10.1.3.5", true},
        {"10.1.2.0", "255.0.255.0", "10.1.2.200", true},
        {"10.1.2.0", "x", "10.1.4.1", false},
        {"0.0.0.0", "x", "203.0.113.9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + "/" + c.mask + " ? " + c.probe);
        IpSecurityList list;
        // Each case runs in both modes over the same entry. Deny refuses what is listed and Allow
        // refuses what is not, so the two answers must be opposite.
        list.SetMode(SecurityMode::Deny);
        ASSERT_EQ(list.AddIpSecurityAddress(c.address, c.mask), 0);
        EXPECT_EQ(list.IsIpRefused(c.probe), c.listed);
        list.SetMode(SecurityMode::Allow);
        EXPECT_EQ(list.IsIpRefused(c.probe), !c.listed);
    }
    IpSecurityList list;
    // An entry must be four numbers, each at most 255; a host name or a shorter form gives -2.
    EXPECT_EQ(list.AddIpSecurityAddress("10.0.0.256", ""), -2);
    EXPECT_EQ(list.AddIpSecurityAddress("host.test", ""), -2);
    EXPECT_EQ(list.AddIpSecurityAddress("10.0.0", ""), -2);
}

TEST(AddressSecurityListTest, WholeAddressesAndDomains) {
    AddressSecurityList list;
    list.SetMode(SecurityMode::Deny);
    EXPECT_EQ(list.CheckAddressSecurity("a@b.test"), 1);  // no entries: the mode
    ASSERT_EQ(list.AddAddressSecurityEntry("spam.test"), 0);
    ASSERT_EQ(list.AddAddressSecurityEntry("joe@ok.test"), 0);
    EXPECT_EQ(list.AddAddressSecurityEntry(""), -1);
    EXPECT_EQ(list.CheckAddressSecurity("anyone@SPAM.test"), 1);
    EXPECT_EQ(list.CheckAddressSecurity("JOE@ok.test"), 1);
    EXPECT_EQ(list.CheckAddressSecurity("ann@ok.test"), 0);
}

TEST(NameSecurityListTest, ASenderPassesByTheListsMode) {
    struct Case {
        SecurityMode mode;
        const char* entry;  // none: an empty list
        const char* address;
        bool passes;
    };
    // An empty list lets every sender pass in both modes, unlike the IP and address lists, where
    // an empty Deny list refuses.
    const Case cases[] = {
        {SecurityMode::Allow, nullptr, "bob@veltrane.test", true},
        {SecurityMode::Deny, nullptr, "bob@veltrane.test", true},
        {SecurityMode::Allow, "bob@veltrane.test", "BOB@veltrane.test", true},
        {SecurityMode::Allow, "bob@veltrane.test", "alice@veltrane.test", false},
        {SecurityMode::Deny, "bob@veltrane.test", "bob@veltrane.test", false},
        {SecurityMode::Deny, "bob@veltrane.test", "alice@veltrane.test", true},
        {SecurityMode::Allow, "veltrane.test", "alice@veltrane.test", true},
        {SecurityMode::Allow, "veltrane.test", "alice@other.test", false},
        {SecurityMode::Deny, "veltrane.test", "alice@veltrane.test", false},
    };
    for (const Case& c : cases) {
        NameSecurityList list;
        list.SetMode(c.mode);
        if (c.entry) list.AddNameSecurityEntry(c.entry);
        const std::string address = c.address;
        EXPECT_EQ(list.PassesSender(address, address.substr(address.find('@') + 1)), c.passes)
            << static_cast<int>(c.mode) << " " << (c.entry ? c.entry : "(empty)") << " "
            << c.address;
    }
}

TEST(IsEmptyPathTest, Cases) {
    EXPECT_EQ(IsEmptyPath("<>"), 1);
    EXPECT_EQ(IsEmptyPath("<  >"), 1);
    // A text without angle brackets counts as an empty path too, even when it holds an address.
    EXPECT_EQ(IsEmptyPath("joe@x.test"), 1);
    EXPECT_EQ(IsEmptyPath("<joe@x.test>"), 0);
}

TEST(IndexerTest, FoldingExactAndPrefix) {
    Indexer<int> index;
    index.Insert("abc", 1);
    index.InsertExact("Mixed", 2);
    EXPECT_TRUE(index.Contains("ABC"));
    // Insert folds its key, so the entry is found in any case by Contains, yet not by FindExact,
    // even with the spelling that was inserted.
    EXPECT_EQ(index.FindExact("abc"), nullptr);
    EXPECT_NE(index.FindExact("Mixed"), nullptr);
    int old = 0;
    // Replace returns 1 when the key was there and hands the former value out through the pointer.
    EXPECT_EQ(index.Replace("Abc", 9, &old), 1);
    EXPECT_EQ(old, 1);
    EXPECT_EQ(index.Remove("abc"), 1);
    EXPECT_EQ(index.Remove("abc"), 0);
}

TEST(CharTrieIndexTest, ReversedKeysKeepShorterNames) {
    CharTrieIndex<int> cache;
    ASSERT_EQ(cache.CharTrieInit(true), 0);
    EXPECT_EQ(cache.CharTrieInit(true), -1);
    // Read from the end, example.test is the beginning of mail.example.test, so both share one
    // path in the trie. Removing the longer name must stop at the node that holds the shorter
    // one's value.
    cache.CharTrieInsert("example.test", 1);
    cache.CharTrieInsert("mail.example.test", 2);
    EXPECT_EQ(cache.CharTrieRemove("mail.example.test"), 0);
    ASSERT_NE(cache.CharTrieFind("example.test"), nullptr);
    EXPECT_EQ(*cache.CharTrieFind("example.test"), 1);
    EXPECT_EQ(cache.CharTrieRemove("mail.example.test"), -1);
    EXPECT_EQ(cache.CharTrieFind(""), nullptr);
}

}  // namespace
}  // namespace veltrane::engine
