// A delta line as the console writes it reads back, field by field, as the
// server splits it: the value keeps its commas.
#include "common/delta_format.h"

#include <gtest/gtest.h>

namespace veltrane::common {
namespace {

TEST(DeltaFormat, LineReadsBackAsItWasWritten) {
    struct Case {
        std::string_view name;
        std::string_view value;
    } cases[] = {{"AliasEntry", "bob,robert"}, {"PostmasterAddress", ""}, {"LogLevel", "2"}};
    for (const Case& c : cases) {
        std::string line = DeltaLine(kDeltaSet, c.name, c.value);
        ASSERT_TRUE(line.ends_with("\r\n")) << line;
        line.resize(line.size() - 2);
        auto verb = SplitDeltaFields(line);
        ASSERT_TRUE(verb) << line;
        EXPECT_EQ(verb->first, kDeltaSet);
        auto name = SplitDeltaFields(verb->rest);
        ASSERT_TRUE(name) << line;
        EXPECT_EQ(name->first, c.name);
        EXPECT_EQ(name->rest, c.value);
    }
    EXPECT_FALSE(SplitDeltaFields("SET"));
    EXPECT_EQ(kDeltaFirstLine.size(), 20u);  // what the server's clean-up compares
}

}  // namespace
}  // namespace veltrane::common
