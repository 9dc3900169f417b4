// The delta file's name number and lines.
#include "admin/model/delta_writing.h"

#include <gtest/gtest.h>

namespace veltrane::admin {
namespace {

TEST(DeltaName, TimeInBaseThirtyTwoWhenNoFileWaits) {
    EXPECT_EQ(EncodeDeltaNumber(ChooseDeltaNumber({}, 1000000000)), "tplig0");
    EXPECT_EQ(EncodeDeltaNumber(0), "0");
    EXPECT_EQ(EncodeDeltaNumber(0xFFFFFFFFu), "3vvvvvv");
}

TEST(DeltaName, OneMoreThanTheLargestWaitingName) {
    struct Case {
        std::vector<std::string> names;
        const char* next;
    } cases[] = {
        {{"1abcdef.DLT", "1abcdeg.DLT"}, "1abcdeh"},
        {{"1abcdev.DLT"}, "1abcdf0"},
        {{"1ABCDEF.DLT"}, "1abcdeg"},
        // Names that read as 0 or less count as 0: the next number is 1.
        {{"----.DLT"}, "1"},
        {{"vvvvvvv.DLT"}, "1"},  // reads as -1 in 32-bit signed arithmetic
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeDeltaNumber(ChooseDeltaNumber(c.names, 1000000000)), c.next)
            << c.names.front();
    }
}

TEST(DeltaName, ValueReadsLettersBeyondVAndWraps) {
    EXPECT_EQ(DeltaNameValue("z.DLT"), 35);
    EXPECT_EQ(DeltaNameValue("10.dlt"), 32);
    EXPECT_EQ(DeltaNameValue(".DLT"), 0);
}

TEST(DeltaLine, VerbNameAndValueWithItsCommas) {
    EXPECT_EQ(DeltaLine(PendingChange("ADD", "AliasEntry", "bob,robert", std::nullopt)),
              "ADD,AliasEntry,bob,robert\r\n");
    EXPECT_EQ(kDeltaFirstLine, "SRC,Veltrane Admin\r\n");
}

}  // namespace
}  // namespace veltrane::admin
