// The DES block cipher (FIPS 46) in ECB mode over whole 8-byte blocks, and the
// two ways the suite forms keys and texts with it: account password texts and
// stored collector passwords.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::common {

struct DesKeySchedule {
    std::array<std::uint64_t, 16> encrypt{};  // 48-bit subkeys in order of use
    std::array<std::uint64_t, 16> decrypt{};
};

// Byte 0 of the key holds key bits 1 to 8, most significant first; parity
// bits are ignored.
void DesMakeKeys(DesKeySchedule& schedule, const std::uint8_t key[8]);
// Each block is taken big-endian (byte 0 is the most significant byte).
void DesEncryptBlocks(const DesKeySchedule& schedule, std::uint8_t* data, std::size_t blocks);
void DesDecryptBlocks(const DesKeySchedule& schedule, std::uint8_t* data, std::size_t blocks);

// The stored password text of an account: the key folded from the password
// (each byte added in turn to key byte index % 8), the account name padded with
// zero bytes to a multiple of eight encrypted, written as upper-case hex.
std::string MakeAccountPasswordText(std::string_view accountName, std::string_view password);

// Collector passwords are keyed with the first eight bytes of the outside
// host's name (zero-padded). The stored text is upper-case hex of the password
// padded with zero bytes to a multiple of eight and encrypted.
std::string EncryptCollectorPassword(std::string_view password, std::string_view host);
// Decodes the hex text, decrypts its whole blocks, and ends the result at the
// decoded length and at its first zero byte.
std::string DecryptCollectorPassword(std::string_view storedText, std::string_view host);

// A collector's host, which its password is keyed with and its UID list named
// after: the host field up to a " (" that begins a comment.
std::string_view CollectorHostName(std::string_view hostField);

// The text stored under a key formed as a collector's (the first eight bytes
// of keyText, zero-filled), when it decrypts to printable text followed only
// by its zero padding; none for anything else (not whole hex blocks, another
// key, binary bytes). Tells whether a stored text was written under that key.
std::optional<std::string> DecryptPrintableText(std::string_view storedText,
                                                std::string_view keyText);

}  // namespace veltrane::common
