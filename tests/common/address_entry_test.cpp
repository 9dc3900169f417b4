// An address list entry read the one way: which texts are addresses, how
// each kind of mask matches, and the reason given for a text that is not.
#include "common/address_entry.h"

#include <gtest/gtest.h>

namespace veltrane::common {
namespace {

// The result is dereferenced unchecked, so the text must be a well-formed dotted address; a
// table's nullptr must not reach this helper.
std::uint32_t Ip(const char* text) {
    return *ParseDottedAddress(text);
}

TEST(AddressEntryTest, AnAddressTheServerDiscardsIsGivenItsReason) {
    struct Case {
        const char* address;
        const char* reason;  // a word the reason holds
    };
    // The reason is matched as a part of the message, so the rest of its wording may change.
    // Length is judged apart from value: 0127 fails for its four digits, while 300 has three and
    // fails for its size.
    const Case cases[] = {
        {"127.0.0.1/32", "\"/\""},
        {"127.0.0.1 ", "blank"},
        {" 127.0.0.1", "blank"},
        {"10.1.1.300", "above 255"},
        {"0127.0.0.1", "over three digits"},
        {"10.0.0", "four numbers"},
        {"10.0.0.1.2", "four numbers"},
        {"host.test", "four numbers"},
        {"10..0.1", "four numbers"},
        {"", "empty"},
    };
    for (const Case& c : cases) {
        // The empty mask leaves the address as the one possible cause of a refusal.
        AddressReading r = ReadAddressEntry(c.address, "");
        EXPECT_FALSE(r.entry) << c.address;
        EXPECT_NE(r.problem.find(c.reason), std::string::npos) << c.address << ": " << r.problem;
    }
}

TEST(AddressEntryTest, EachKindOfMaskMatchesItsAddresses) {
    struct Case {
        const char* address;
        const char* mask;
        AddressMatch match;
        const char* inside;
        const char* outside;
    };
    const Case cases[] = {
        {"10.1.2.3", "", AddressMatch::kExact, "10.1.2.3", "10.1.2.4"},
        {"010.001.002.003", "", AddressMatch::kExact, "10.1.2.3", "10.1.2.4"},
        {"10.1.2.0", "255.255.255.0", AddressMatch::kNetwork, "10.1.2.200", "10.1.3.5"},
        {"0.0.0.0", "0.0.0.0", AddressMatch::kNetwork, "192.0.2.1", nullptr},
        // Any other mask: the entry's digits up to its last 1-bit (23 here).
        {"10.1.2.0", "x", AddressMatch::kOlderRule, "10.1.3.5", "10.1.4.1"},
        {"10.1.2.0", "255.0.255.0", AddressMatch::kOlderRule, "10.1.3.5", "10.2.2.0"},
        {"10.0.0.0", "255.0.0.0 ", AddressMatch::kOlderRule, "11.9.9.9", "12.0.0.0"},
    };
    for (const Case& c : cases) {
        AddressReading r = ReadAddressEntry(c.address, c.mask);
        ASSERT_TRUE(r.entry) << c.address << "," << c.mask;
        EXPECT_EQ(r.entry->match, c.match) << c.address << "," << c.mask;
        EXPECT_TRUE(r.entry->Matches(Ip(c.inside))) << c.address << "," << c.mask;
        // The all-zero mask matches every address, so its row has no outside one to try.
        if (c.outside) {
            EXPECT_FALSE(r.entry->Matches(Ip(c.outside))) << c.address << "," << c.mask;
        }
    }
}

TEST(AddressEntryTest, ALineIsSplitAtItsFirstComma) {
    std::string address, mask;
    AddressReading r = ReadAddressLine("10.0.0.0,255.0.0.0", &address, &mask);
    ASSERT_TRUE(r.entry);
    EXPECT_EQ(address, "10.0.0.0");
    EXPECT_EQ(mask, "255.0.0.0");
    EXPECT_EQ(r.entry->match, AddressMatch::kNetwork);

    // A valid address alone is still no entry: the comma is required even when no mask follows.
    r = ReadAddressLine("10.0.0.1", &address, &mask);
    EXPECT_FALSE(r.entry);
    EXPECT_TRUE(r.no_comma);
    EXPECT_EQ(address, "10.0.0.1");

    // Here the comma is present and the blank before it is the fault; the address comes back
    // untrimmed, so the blank can be shown.
    r = ReadAddressLine("127.0.0.1 ,", &address, &mask);
    EXPECT_FALSE(r.entry);
    EXPECT_FALSE(r.no_comma);
    EXPECT_EQ(address, "127.0.0.1 ");
}

TEST(AddressEntryTest, OnlyAnEmptyOrContiguousMaskIsTakenWhenTyped) {
    for (const char* good : {"", "255.255.255.0", "255.255.255.255", "0.0.0.0", "255.128.0.0"})
        EXPECT_FALSE(TypedMaskProblem(good)) << good;
    for (const char* bad : {"255.0.255.0", "24", "/24", "255.255.255.0 ", "x", "255.255.255.256"})
        EXPECT_TRUE(TypedMaskProblem(bad)) << bad;
}

}  // namespace
}  // namespace veltrane::common
