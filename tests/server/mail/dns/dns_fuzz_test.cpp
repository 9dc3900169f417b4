// Feeds the DNS reply reader thousands of random and mutated answers, so
// that every CI run (and the AddressSanitizer build) exercises the fuzz
// target's path: nothing may crash, hang or read outside the reply.
#include <gtest/gtest.h>

#include <random>

#include "tests/fuzz/dns_reply_fuzz.h"
#include "tests/server/mail/dns_fake_server.h"

namespace veltrane::mail {
namespace {

using namespace testing;

std::vector<std::string> Seeds() {
    return {
        Answer(0x4242, "example.com", kDnsTypeMx,
               {MxRecord(Pointer(12), 300, 20, "\x05third" + Pointer(12)),
                MxRecord(Pointer(12), 300, 10, "\x04mail" + Pointer(12))}),
        Answer(0x0101, "example.com", kDnsTypeA,
               {Record(Pointer(12), kDnsTypeCname, 60, "\x03www" + Pointer(12)),
                ARecord(Pointer(29), 60, 192, 0, 2, 7)}),
        Answer(0x0202, "example.com", kDnsTypeA, {}, 0x8380),
        Answer(0x0303, "example.com", kDnsTypeMx, {}, 0x8183),
    };
}

void Feed(const std::string& bytes) {
    fuzz::FuzzDnsReply(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(DnsFuzz, MutatedAnswersAreReadSafely) {
    std::mt19937 random(20261214);
    const auto seeds = Seeds();
    for (const auto& seed : seeds) Feed(seed);
    for (int round = 0; round < 4000; ++round) {
        std::string bytes = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 5) {
                case 0:
                    bytes[at] = static_cast<char>(random());
                    break;  // any byte
                case 1:
                    bytes[at] = static_cast<char>(0xC0 | (random() & 1));
                    break;  // pointer
                case 2:
                    bytes.resize(at);
                    break;  // cut short
                case 3:
                    bytes[at] = static_cast<char>(random() % 64);
                    break;  // a length
                case 4:
                    bytes.insert(at, 1, static_cast<char>(random()));
                    break;
            }
        }
        Feed(bytes);
    }
}

TEST(DnsFuzz, RandomBytesAreReadSafely) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 600, '\0');
        for (auto& c : bytes) c = static_cast<char>(random());
        if (bytes.size() >= 4 && round % 2 == 0) {
            bytes[2] = '\x81';  // looks like an answer: reach the question and records
            bytes[3] = '\x80';
            bytes[4] = '\0';
            if (bytes.size() > 5) bytes[5] = '\x01';
        }
        Feed(bytes);
    }
}

}  // namespace
}  // namespace veltrane::mail
