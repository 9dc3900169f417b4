/*
 * Checks how Base32Text spells unsigned numbers at the edges of a digit and of the 32-bit range.
 */
#include "common/base32_text.h"

#include <gtest/gtest.h>

namespace veltrane::common {
namespace {

TEST(Base32Text, DigitsWithoutLeadingZeros) {
    EXPECT_EQ(Base32Text(0), "0");
    EXPECT_EQ(Base32Text(31), "v");
    EXPECT_EQ(Base32Text(32), "10");
    // 32 bits make six groups of five with two left over: 3, then six v's.
    EXPECT_EQ(Base32Text(0xFFFFFFFFu), "3vvvvvv");
}

}  // namespace
}  // namespace veltrane::common
