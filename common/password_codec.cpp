#include "common/password_codec.h"

#include <cstdint>

namespace veltrane::common {
namespace {

// A digit whose code is above 0x40 is a letter digit; anything else counts as
// a decimal digit. Lower-case letters and stray bytes are not refused: they
// give odd values, and the text decodes to whatever those make.
int DigitValue(unsigned char digit) {
    return digit > 0x40 ? digit - 55 : digit - 48;
}

}  // namespace

std::string BytesToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string EncodePasswordText(std::string_view plain) {
    if (plain.empty()) return {};
    // A one-byte text goes in as the byte followed by a zero: the plain
    // algorithm cannot carry one byte, but every decoder of it reads c, 0
    // back as c (the text ends at the zero).
    std::string padded;
    if (plain.size() == 1) {
        padded = std::string(plain) + '\0';
        plain = padded;
    }
    std::string rotated(plain.substr(1));
    rotated.push_back(plain.front());
    auto sum = static_cast<std::uint8_t>(plain.front());
    for (char& c : rotated) {
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
        c = static_cast<char>(sum);
    }
    return BytesToHex(rotated);
}

std::string DecodePasswordText(std::string_view text) {
    if (text.empty()) return {};
    std::size_t count = (text.size() + 1) / 2;
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        int high = DigitValue(static_cast<unsigned char>(text[2 * i]));
        // With an odd number of digits the last one pairs with the terminator.
        int low =
            2 * i + 1 < text.size() ? DigitValue(static_cast<unsigned char>(text[2 * i + 1])) : -48;
        bytes[i] = static_cast<char>(static_cast<std::uint8_t>(high * 16 + low));
    }
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    if (count == 1) {
        // A text of two digits holds a one-byte password doubled: it is
        // read back by halving.
        bytes[0] = static_cast<char>(at(0) / 2);
    } else {
        for (std::size_t i = count - 1; i > 0; --i) {
            bytes[i] = static_cast<char>(static_cast<std::uint8_t>(at(i) - at(i - 1)));
        }
        bytes[0] = static_cast<char>(static_cast<std::uint8_t>(at(0) - at(count - 1)));
        // bytes[count-1] now holds the first plain byte: rotate right by one.
        char first = bytes[count - 1];
        bytes.pop_back();
        bytes.insert(bytes.begin(), first);
    }
    std::size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    return bytes;
}

std::string PasswordTextCodec(std::string_view input, int mode) {
    return mode == 0 ? EncodePasswordText(input) : DecodePasswordText(input);
}

}  // namespace veltrane::common
