/*
 * Divides by 32 until nothing is left, putting each digit in front: 33 gives 1, then 1, so "11".
 */
#include "common/base32_text.h"

namespace veltrane::common {

std::string Base32Text(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[value % 32]);
        value /= 32;
    } while (value != 0);
    return digits;
}

}  // namespace veltrane::common
