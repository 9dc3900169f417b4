#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/des.h"
#include "common/password_codec.h"

namespace veltrane::common {
namespace {

TEST(PasswordTextCodec, KnownTextsAndRoundTrips) {
    EXPECT_EQ(PasswordTextCodec("abc", 0), "C32687");
    EXPECT_EQ(PasswordTextCodec("C32687", 1), "abc");
    EXPECT_EQ(PasswordTextCodec("", 0), "");
    EXPECT_EQ(PasswordTextCodec("", 1), "");
    for (std::string plain : {"ab", "s3cr3t!", "a much longer pass phrase", "\xC8\xFF\x80\x01"}) {
        std::string text = EncodePasswordText(plain);
        EXPECT_EQ(text.size(), plain.size() * 2);
        EXPECT_EQ(DecodePasswordText(text), plain) << text;
    }
}

// Every one-byte password is stored as the byte and a zero (four digits: c,
// then the running sum 2c) and comes back whole, the high bytes included.
TEST(PasswordTextCodec, EveryOneBytePasswordRoundTrips) {
    for (int c = 0x01; c <= 0xFF; ++c) {
        const std::string plain(1, static_cast<char>(c));
        const std::string text = EncodePasswordText(plain);
        EXPECT_EQ(text, BytesToHex(std::string{static_cast<char>(c), static_cast<char>(2 * c)}))
            << c;
        EXPECT_EQ(DecodePasswordText(text), plain) << text;
        EXPECT_EQ(PasswordTextCodec(PasswordTextCodec(plain, 0), 1), plain) << c;
    }
}

// Two-digit texts written for one-byte passwords before (the byte doubled)
// still read back as that byte.
TEST(PasswordTextCodec, StoredTwoDigitTextsDecodeByHalving) {
    const struct {
        const char* text;
        const char* plain;
    } stored[] = {{"C2", "a"}, {"F4", "z"}, {"B4", "Z"}, {"62", "1"}, {"02", "\x01"}};
    for (const auto& s : stored) {
        EXPECT_EQ(DecodePasswordText(s.text), s.plain) << s.text;
    }
}

TEST(PasswordTextCodec, DecodesLikeTheStoredTexts) {
    // An odd digit count yields one byte more than half; a lower-case letter is
    // read as the same high nibble only in the first position of a pair.
    EXPECT_EQ(DecodePasswordText("C3268").size(), 3u);
    EXPECT_EQ(DecodePasswordText("c32687"), "abc");
    EXPECT_NE(DecodePasswordText("C3268a"), DecodePasswordText("C3268A"));
}

struct DesVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

std::string Unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

TEST(Des, PublishedVectors) {
    const DesVector vectors[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
        {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
        {"0101010101010101", "0000000000000000", "8CA64DE9C1B123A7"},
    };
    for (const DesVector& v : vectors) {
        std::string key = Unhex(v.key);
        std::string data = Unhex(v.plain);
        DesKeySchedule schedule;
        DesMakeKeys(schedule, reinterpret_cast<const std::uint8_t*>(key.data()));
        DesEncryptBlocks(schedule, reinterpret_cast<std::uint8_t*>(data.data()), 1);
        EXPECT_EQ(BytesToHex(data), v.cipher);
        DesDecryptBlocks(schedule, reinterpret_cast<std::uint8_t*>(data.data()), 1);
        EXPECT_EQ(BytesToHex(data), v.plain);
    }
}

TEST(Des, TouchesOnlyWholeBlocks) {
    std::uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    DesKeySchedule schedule;
    DesMakeKeys(schedule, key);
    std::uint8_t data[11] = {0, 1, 2, 3, 4, 5, 6, 7, 0xAA, 0xBB, 0xCC};
    DesEncryptBlocks(schedule, data, 0);
    EXPECT_EQ(data[0], 0);
    DesEncryptBlocks(schedule, data, 1);
    EXPECT_EQ(data[8], 0xAA);
    EXPECT_EQ(data[10], 0xCC);
}

// Expected texts computed independently with openssl's des-ecb.
TEST(Des, StoredPasswordForms) {
    EXPECT_EQ(MakeAccountPasswordText("alice", "secret"), "63221A8669B6176C");
    EXPECT_EQ(EncryptCollectorPassword("pass1234", "pop.example.com"), "AA48C2CB608F6771");
    EXPECT_EQ(DecryptCollectorPassword("AA48C2CB608F6771", "pop.example.com"), "pass1234");
    for (std::string pw : {"", "a", "exactly8", "longer than one block"}) {
        EXPECT_EQ(DecryptCollectorPassword(EncryptCollectorPassword(pw, "mx"), "mx"), pw);
    }
}

// A stored text counts as written under a key only when it decrypts to
// printable text followed by no more than its padding.
TEST(Des, PrintableTextUnderAKey) {
    const std::string sixteenZeros = std::string("ab") + std::string(14, '\0');
    struct Case {
        std::string stored, key;
        std::optional<std::string> text;
    } cases[] = {
        {"8080169AC410234E", "sam", "sampw"},  // keyed by the user, as the numbered layout has it
        {"8080169AC410234E", "pop.test", std::nullopt},
        {"8080169ac410234e", "sam", "sampw"},
        {EncryptCollectorPassword("exactly8", "u"), "u", "exactly8"},
        {EncryptCollectorPassword(sixteenZeros, "u"), "u", std::nullopt},  // a block of padding
        {EncryptCollectorPassword("tab\there", "u"), "u", std::nullopt},
        {EncryptCollectorPassword("", "u"), "u", std::nullopt},
        {"8080169AC410234", "sam", std::nullopt},
        {"8080169AC410234G", "sam", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecryptPrintableText(c.stored, c.key), c.text) << c.stored << " " << c.key;
    }
    EXPECT_EQ(CollectorHostName("pop.isp.example (main)"), "pop.isp.example");
    EXPECT_EQ(CollectorHostName("pop.isp.example"), "pop.isp.example");
}

}  // namespace
}  // namespace veltrane::common
