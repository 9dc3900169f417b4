/*
 * Implements the DES block cipher and, on top of it, the stored forms of account and collector
 * passwords. Each password function builds an 8-byte key, has DesMakeKeys spread it into sixteen
 * round keys, runs the blocks through CryptBlocks in place and converts from or to hex text.
 * Encryption and decryption share that one routine and differ only in the order of the round keys.
 * Texts are filled up with zero bytes to whole blocks, and the decrypting functions take the first
 * zero, or the first byte that is not printable, as the end of the text.
 */
#include "common/des.h"

#include <vector>

#include "common/password_codec.h"

namespace veltrane::common {
namespace {

// The FIPS 46 tables, 1-based bit positions counted from the most significant bit.
constexpr std::uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
// The exact inverse of kInitialPermutation: that one moves bit 58 to place 1, this one moves bit 1
// back to place 58.
constexpr std::uint8_t kFinalPermutation[64] = {
    40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
    62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
    51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25};
// Widens 32 bits to 48 by using the bits at the edges of each group of four twice.
constexpr std::uint8_t kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr std::uint8_t kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                           26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                           3,  9, 19, 13, 30, 6,  22, 11, 4,  25};
// Positions 8, 16 and so on up to 64 do not occur, so the lowest bit of each key byte has no
// effect on the result.
constexpr std::uint8_t kChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                       10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                       63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                       14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr std::uint8_t kChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The steps add up to 28, the width of a half, so both halves are back at their starting position
// for the last round key.
constexpr std::uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box is four rows of sixteen laid end to end, as Feistel indexes it.
constexpr std::uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Picks bits of `in` (a value `inBits` wide) by the 1-based positions of `table`.
template <std::size_t N>
std::uint64_t Permute(std::uint64_t in, int inBits, const std::uint8_t (&table)[N]) {
    std::uint64_t out = 0;
    for (std::uint8_t position : table) {
        // Position 1 is the top bit, hence the shift by inBits - position: in a 32-bit value,
        // position 1 shifts by 31 and position 32 by 0. A wrong inBits would pick the wrong bits
        // without any error.
        out = (out << 1) | ((in >> (inBits - position)) & 1);
    }
    return out;
}

std::uint32_t Feistel(std::uint32_t right, std::uint64_t subkey) {
    std::uint64_t mixed = Permute(right, 32, kExpansion) ^ subkey;
    std::uint32_t substituted = 0;
    for (int box = 0; box < 8; ++box) {
        // Box 0 takes the top six of the 48 bits (shift 42), box 7 the lowest six (shift 0).
        auto six = static_cast<unsigned>((mixed >> (42 - 6 * box)) & 0x3F);
        // The outer two bits choose the row and the inner four the column: 101011 gives row 3 and
        // column 5, so entry 3 * 16 + 5 = 53.
        unsigned row = ((six & 0x20) >> 4) | (six & 1);
        unsigned column = (six >> 1) & 0x0F;
        substituted = (substituted << 4) | kSBoxes[box][row * 16 + column];
    }
    return static_cast<std::uint32_t>(Permute(substituted, 32, kPermutation));
}

// Works in place on 8 * blocks bytes, with nothing carried from one block to the next. The caller
// passes the keys in the order for the direction it wants.
void CryptBlocks(const std::array<std::uint64_t, 16>& keys, std::uint8_t* data,
                 std::size_t blocks) {
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint8_t* block = data + 8 * b;
        std::uint64_t value = 0;
        // The first byte becomes the highest, whatever the machine's byte order, to match the
        // tables' count from the top bit.
        for (int i = 0; i < 8; ++i) value = (value << 8) | block[i];
        value = Permute(value, 64, kInitialPermutation);
        auto left = static_cast<std::uint32_t>(value >> 32);
        auto right = static_cast<std::uint32_t>(value);
        for (std::uint64_t key : keys) {
            std::uint32_t next = left ^ Feistel(right, key);
            left = right;
            right = next;
        }
        // The halves are joined with right in front, which undoes the swap of the last round.
        // Without this, running the same loop with the keys reversed would not restore the input.
        value = Permute((static_cast<std::uint64_t>(right) << 32) | left, 64, kFinalPermutation);
        for (int i = 7; i >= 0; --i) {
            block[i] = static_cast<std::uint8_t>(value);
            value >>= 8;
        }
    }
}

std::vector<std::uint8_t> PadToBlocks(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // Rounds up to a multiple of 8: 8 bytes stay 8, 9 become 16, and an empty text has no block at
    // all.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    return bytes;
}

// The bytes of the hex pairs up to the first character that is not a hex
// digit (an odd last character is left over); false when one stopped it.
bool HexPairsToBytes(std::string_view text, std::vector<std::uint8_t>& bytes) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // Pairs read before a bad character stay in bytes: "12G4" leaves 0x12 there and returns false.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        int high = digit(text[i]);
        int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

// Only the first eight bytes count, and a shorter host is filled up with zeros: "mailhost1" and
// "mailhost2" give the same key. Letter case matters.
void HostKey(std::string_view host, std::uint8_t key[8]) {
    for (std::size_t i = 0; i < 8; ++i) {
        key[i] = i < host.size() ? static_cast<std::uint8_t>(host[i]) : 0;
    }
}

}  // namespace

void DesMakeKeys(DesKeySchedule& schedule, const std::uint8_t key[8]) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | key[i];
    std::uint64_t halves = Permute(value, 64, kChoice1);
    // The 56 chosen bits split into two halves of 28, each kept in the low bits of a 32-bit word.
    auto c = static_cast<std::uint32_t>(halves >> 28) & 0x0FFFFFFF;
    auto d = static_cast<std::uint32_t>(halves) & 0x0FFFFFFF;
    for (int round = 0; round < 16; ++round) {
        for (int r = 0; r < kRotations[round]; ++r) {
            // Rotates within 28 bits: the top bit, number 27, comes back in at bit 0, and the mask
            // drops what was shifted past the half.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        std::uint64_t joined = (static_cast<std::uint64_t>(c) << 28) | d;
        schedule.encrypt[round] = Permute(joined, 56, kChoice2);
    }
    // Decryption is the same sixteen rounds with the keys taken last to first.
    for (int round = 0; round < 16; ++round) schedule.decrypt[round] = schedule.encrypt[15 - round];
}

void DesEncryptBlocks(const DesKeySchedule& schedule, std::uint8_t* data, std::size_t blocks) {
    CryptBlocks(schedule.encrypt, data, blocks);
}

void DesDecryptBlocks(const DesKeySchedule& schedule, std::uint8_t* data, std::size_t blocks) {
    CryptBlocks(schedule.decrypt, data, blocks);
}

// The password serves as the key and the account name as the text enciphered, so the result
// depends on both: a renamed account, or one spelled in another case, needs its text made anew.
std::string MakeAccountPasswordText(std::string_view accountName, std::string_view password) {
    std::uint8_t key[8] = {};
    for (std::size_t i = 0; i < password.size(); ++i) {
        // Bytes past the eighth are added onto the key from its start, modulo 256, so every
        // character counts: in "abcdefghi" the i falls on the a, and key[0] is 97 + 105 = 202.
        key[i % 8] = static_cast<std::uint8_t>(key[i % 8] + static_cast<std::uint8_t>(password[i]));
    }
    DesKeySchedule schedule;
    DesMakeKeys(schedule, key);
    std::vector<std::uint8_t> bytes = PadToBlocks(accountName);
    DesEncryptBlocks(schedule, bytes.data(), bytes.size() / 8);
    return BytesToHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The host is used as given, so a field with a comment must go through CollectorHostName first, or
// a short host would get a key that CollectorLine::Password does not use.
std::string EncryptCollectorPassword(std::string_view password, std::string_view host) {
    std::uint8_t key[8];
    HostKey(host, key);
    DesKeySchedule schedule;
    DesMakeKeys(schedule, key);
    std::vector<std::uint8_t> bytes = PadToBlocks(password);
    DesEncryptBlocks(schedule, bytes.data(), bytes.size() / 8);
    return BytesToHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string DecryptCollectorPassword(std::string_view storedText, std::string_view host) {
    std::vector<std::uint8_t> bytes;
    // The result is not looked at: a bad character ends the text there, and the pairs before it
    // are still deciphered. DecryptPrintableText refuses such a text instead.
    HexPairsToBytes(storedText, bytes);
    std::uint8_t key[8];
    HostKey(host, key);
    DesKeySchedule schedule;
    DesMakeKeys(schedule, key);
    DesDecryptBlocks(schedule, bytes.data(), bytes.size() / 8);
    std::string plain(bytes.begin(), bytes.end());
    // Drops the padding: "secret" comes back as six letters and two zeros. Nothing here tells a
    // wrong host from the right one; it just yields other bytes.
    std::size_t zero = plain.find('\0');
    if (zero != std::string::npos) plain.resize(zero);
    return plain;
}

// "mail1 (old)" gives "mail1"; without " (" the find returns npos and the whole field is kept. The
// view points into hostField.
std::string_view CollectorHostName(std::string_view hostField) {
    return hostField.substr(0, hostField.find(" ("));
}

std::optional<std::string> DecryptPrintableText(std::string_view storedText,
                                                std::string_view keyText) {
    // Sixteen hex digits make one 8-byte block, so any other length cannot be whole blocks.
    if (storedText.empty() || storedText.size() % 16 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    if (!HexPairsToBytes(storedText, bytes)) return std::nullopt;
    std::uint8_t key[8];
    HostKey(keyText, key);
    DesKeySchedule schedule;
    DesMakeKeys(schedule, key);
    DesDecryptBlocks(schedule, bytes.data(), bytes.size() / 8);
    // Counts the leading printable ASCII characters; what follows them has to be padding.
    std::size_t length = 0;
    while (length < bytes.size() && bytes[length] >= 0x20 && bytes[length] <= 0x7E) ++length;
    // The padding fills up the last block only: a whole block of zeros, or a
    // byte that is neither text nor padding, means another key.
    if (length == 0 || bytes.size() - length >= 8) return std::nullopt;
    // Nine characters fill two blocks with seven bytes over, and all seven must be zero.
    for (std::size_t i = length; i < bytes.size(); ++i) {
        if (bytes[i] != 0) return std::nullopt;
    }
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace veltrane::common
