// The hop count of a message's header, a byte at a time.
#include "server/mail/smtp_in/hop_count.h"

#include <gtest/gtest.h>

#include "server/mail/smtp_in/smtp_session.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

int Hops(std::string_view data, const std::string& ownHost = "example.com") {
    HopCounter counter(ownHost);
    for (char c : data) counter.Put(c);
    return counter.Finish();
}

std::string Repeated(std::string_view text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

TEST(HopCounter, CountsTheReceivedFieldsOfTheHeaderOnly) {
    struct Case {
        std::string data;
        int hops;
    };
    const Case cases[] = {
        {"", 0},
        {"Subject: none\r\n\r\nReceived: quoted\r\n", 0},
        {"Received: a\r\nReceived: b\r\n\r\nbody\r\n", 2},
        // A folded field is one field.
        {"Received: from a\r\n by b;\r\n Mon, 1 Jan 2024 00:00:00 +0000\r\nSubject: s\r\n\r\n", 1},
        {"received : a\r\nRECEIVED:b\r\n\r\n", 2},
        {"Received-SPF: pass\r\nX-Received: x\r\nReceived\r\n\r\n", 0},
        {"Subject: s\r\n\r\n" + Repeated("Received: in the body\r\n", 50), 0},
        {"Received: a\nReceived: b\n\nReceived: c\n", 2},
        // A header with no end, its last line without a line end.
        {"Received: a\r\nReceived: b", 2},
        {"Received: " + std::string(20000, 'x') + "\r\n" + Repeated(" folded\r\n", 3000) + "\r\n",
         1},
        {"X-Long: " + std::string(20000, 'x') + "\r\nReceived: a\r\n\r\n", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Hops(c.data), c.hops) << c.data.substr(0, 80);
}

// The fields this server writes for one pass with many recipients are one
// hop; fields that only look alike, or are someone else's, each count.
TEST(HopCounter, ARunThisServerSplitForOnePassCountsOnce) {
    testing::MailFixture f;
    auto header = [&f](const std::string& helo, int recipients, int first = 0) {
        std::vector<std::string> addresses;
        for (int i = first; i < first + recipients; ++i)
            addresses.push_back("user" + std::to_string(i) + "@domain-number-" + std::to_string(i) +
                                ".test");
        return ComposeReceivedHeader(f.context, helo, "127.0.0.1", true, addresses);
    };
    const std::string twoFields = header("relay.test", 8);
    const std::string fourFields = header("relay.test", 20);
    const auto fields = [](const std::string& text) {
        int n = 0;
        for (std::size_t at = 0; (at = text.find("Received: ", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    ASSERT_EQ(fields(twoFields), 2);
    ASSERT_EQ(fields(fourFields), 4);
    // A first address that takes the running length just past the bound.
    const std::string splitAtTheBound = header(std::string(106, 'h'), 2);
    ASSERT_EQ(fields(splitAtTheBound), 2);
    ASSERT_EQ(fields(header(std::string(105, 'h'), 2)), 1);
    const std::string older =
        "Received: from far.test by near.test; Mon, 1 Jan 2024 00:00:00 +0000\r\n";
    std::string elsewhere = twoFields;
    for (std::size_t at; (at = elsewhere.find("by example.com")) != std::string::npos;)
        elsewhere.replace(at, 14, "by other.test");
    std::string interrupted = twoFields;
    interrupted.insert(interrupted.find("Received: ", 1), "X-Between: x\r\n");
    std::string otherDate = twoFields;
    otherDate.replace(otherDate.rfind("\r\n", otherDate.size() - 3) + 3, 3, "Xxx");

    struct Case {
        const char* name;
        std::string header;
        int hops;
    };
    const Case cases[] = {
        {"a split pass", twoFields, 1},
        {"a pass split in four", fourFields, 1},
        {"a pass split at the bound", splitAtTheBound, 1},
        {"a split pass after an older hop", twoFields + older, 2},
        {"two passes, each split", header("relay.test", 8, 100) + twoFields + older, 3},
        {"a split pass another host wrote", elsewhere, 2},
        {"another field inside the run", interrupted, 2},
        {"a later date", otherDate, 2},
        // Alike in all but the split: two passes of one recipient each.
        {"two passes within one second", header("relay.test", 1) + header("relay.test", 1), 2},
        {"two passes just within the bound",
         header(std::string(105, 'h'), 1) + header(std::string(105, 'h'), 1), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hops(c.header + "Subject: s\r\n\r\nbody\r\n"), c.hops) << c.name << "\n"
                                                                         << c.header;
}

}  // namespace
}  // namespace veltrane::mail
