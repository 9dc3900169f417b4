// The digest that tells a stored message again, against known answers.

#include "server/mail/collect/message_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::mail {
namespace {

std::string Digest(const std::string& text, std::size_t piece) {
    MessageDigest digest;
    for (std::size_t at = 0; at < text.size(); at += piece) digest.Add(text.substr(at, piece));
    return digest.Hex();
}

// The lengths around a block's padding boundary, whole and in pieces.
TEST(MessageDigest, GivesTheKnownSha256WhateverThePieces) {
    struct Case {
        std::string text, hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{4096}}) {
            if (c.text.size() > 100'000 && piece == 1) continue;
            EXPECT_EQ(Digest(c.text, piece), c.hex) << c.text.size() << " in " << piece;
        }
}

}  // namespace
}  // namespace veltrane::mail
