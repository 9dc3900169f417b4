/*
 * Pins the lookup from a shell error number to its message: two known numbers give their exact
 * text, two others give a null pointer.
 */
#include "platform/sys/shell_error_text.h"

#include <gtest/gtest.h>

namespace veltrane::sys {
namespace {

TEST(ShellErrorText, KnownNumbersHaveTheirTextOthersNone) {
    EXPECT_STREQ(ShellErrorText(2), "The specified file was not found.");
    EXPECT_STREQ(ShellErrorText(31),
                 "There is no application associated with the given filename extension.");
    EXPECT_EQ(ShellErrorText(4), nullptr);
    EXPECT_EQ(ShellErrorText(42), nullptr);
}

}  // namespace
}  // namespace veltrane::sys
