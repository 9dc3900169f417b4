// Text utilities shared by the mail handling.
#include <gtest/gtest.h>

#include "server/engine/base/text_utils.h"

namespace veltrane::engine {
namespace {

TEST(TextUtilsTest, TrimsAndSplits) {
    std::string text = "  a b \r\n";
    // Mode 1 trims both ends, mode 0 only the start.
    TrimTextInPlace(text, 1);
    EXPECT_EQ(text, "a b");
    text = "  a b \r\n";
    TrimTextInPlace(text, 0);
    EXPECT_EQ(text, "a b \r\n");

    std::string name, value;
    // Returns the number of characters used, 8 for "RET=FULL", so a caller can go on behind them.
    // Blank text gives 0, a space before the = gives -1.
    EXPECT_EQ(SplitNameValue("RET=FULL ENVID=abc", name, value), 8);
    EXPECT_EQ(name, "RET");
    EXPECT_EQ(value, "FULL");
    EXPECT_EQ(SplitNameValue("RET =FULL", name, value), -1);
    EXPECT_EQ(SplitNameValue("   ", name, value), 0);

    std::string drive, directory, file;
    SplitPath("C:\\Data\\*.txt", drive, directory, file);
    EXPECT_EQ(drive, "C:");
    EXPECT_EQ(directory, "\\Data\\");
    EXPECT_EQ(file, "*.txt");

    // Missing fields are filled up with empty ones. With true, the last field keeps the rest,
    // commas included.
    EXPECT_EQ(SplitCommaFields("a,,c", 4), (std::vector<std::string>{"a", "", "c", ""}));
    EXPECT_EQ(SplitCommaFields("q,d,h,En,abled", 4, true),
              (std::vector<std::string>{"q", "d", "h", "En,abled"}));
    char hex[2];
    // Writes two digits and no terminator.
    ByteToHex(hex, 0xA5);
    EXPECT_EQ(std::string(hex, 2), "A5");
}

}  // namespace
}  // namespace veltrane::engine
