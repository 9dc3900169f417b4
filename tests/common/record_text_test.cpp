// Fields from outside in the server's records.
#include "common/record_text.h"

#include <gtest/gtest.h>

namespace veltrane::common {
namespace {

// An escaped field holds no byte that ends or cuts a line, reads back as it
// was given, and a field without control bytes or backslashes is written as
// it stands; a backslash an earlier build wrote raw stands for itself.
TEST(RecordText, FieldsAreEscapedReversiblyAndCleanOnesStayAsTheyAre) {
    const struct {
        std::string field;
        std::string written;
    } cases[] = {
        {"/drop/x y.msg", "/drop/x y.msg"},
        {"caf\xC3\xA9 ~!@#$%^&*()", "caf\xC3\xA9 ~!@#$%^&*()"},
        {"x\nServing <x@y.z>\r\nTaken q.MSG", "x\\0AServing <x@y.z>\\0D\\0ATaken q.MSG"},
        {std::string("a\0b", 3), "a\\00b"},
        {"tab\there\x7F", "tab\\09here\\7F"},
        {"back\\slash \\0A", "back\\5Cslash \\5C0A"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string written = EscapeRecordField(c.field);
        EXPECT_EQ(written, c.written);
        EXPECT_FALSE(BreaksRecordLine(written));
        EXPECT_EQ(UnescapeRecordField(written), c.field);
    }
    for (const char* raw : {"a\\b@x", "ends\\", "\\5", "\\0g", "\\0a"})
        EXPECT_EQ(UnescapeRecordField(raw), raw) << raw;
}

TEST(RecordText, LineBreaksAndNulBreakALine) {
    EXPECT_TRUE(BreaksRecordLine("a\rb"));
    EXPECT_TRUE(BreaksRecordLine("a\nb"));
    EXPECT_TRUE(BreaksRecordLine(std::string_view("a\0b", 3)));
    EXPECT_FALSE(BreaksRecordLine("a\tb\x7F c"));
}

}  // namespace
}  // namespace veltrane::common
