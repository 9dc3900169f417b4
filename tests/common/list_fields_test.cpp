// The one reading of a list line's fields: the split (short lines, blanks,
// the last field's commas) and each kind of field, with what the console's
// check says of a typed value the reading would change.
#include "common/list_fields.h"

#include <gtest/gtest.h>

namespace veltrane::common {
namespace {

TEST(ListFields, ALineSplitsAtItsCommasUntrimmedAndPaddedWithEmptyFields) {
    struct Case {
        const char* line;
        std::size_t count;
        LastField last;
        std::vector<std::string> fields;
        std::size_t written;
    };
    // The written count covers the fields the line itself held, not the padding: "a,," asked for
    // four gives four fields but three written, and an empty line still counts as one empty field.
    // With more commas than fields, kRunsToEnd keeps "b,c,d" as the last field, while kEndsAtComma
    // drops everything after "b".
    const Case cases[] = {
        {"a, b ,c", 3, LastField::kRunsToEnd, {"a", " b ", "c"}, 3},
        {"a,b", 4, LastField::kRunsToEnd, {"a", "b", "", ""}, 2},
        {"a,,", 4, LastField::kRunsToEnd, {"a", "", "", ""}, 3},
        {"", 2, LastField::kRunsToEnd, {"", ""}, 1},
        {"a,b,c,d", 2, LastField::kRunsToEnd, {"a", "b,c,d"}, 2},
        {"a,b,c,d", 2, LastField::kEndsAtComma, {"a", "b"}, 2},
        {"a,b,", 2, LastField::kEndsAtComma, {"a", "b"}, 2},
        {"a", 1, LastField::kEndsAtComma, {"a"}, 1},
    };
    for (const Case& c : cases) {
        const ListFields split = SplitListLine(c.line, c.count, c.last);
        EXPECT_EQ(split.fields, c.fields) << c.line;
        EXPECT_EQ(split.written, c.written) << c.line;
    }
    // Written takes an index from zero: "a," wrote fields 0 and 1, the second of them empty, and
    // field 2 is padding.
    EXPECT_TRUE(SplitListLine("a,", 3).Written(1));
    EXPECT_FALSE(SplitListLine("a,", 3).Written(2));
}

TEST(ListFields, SwitchesByTheirRuleInEitherCase) {
    struct Case {
        const char* value;
        bool yes, notNo, yesOrEnabled, notNoOrDisabled, enabled;
    };
    // The rules part on values they do not know: "1", "True" and the empty text are on for the two
    // kNot rules and off for the other three. Blanks are not trimmed, so " Yes" is such an unknown
    // value too. "Disabled" is on under kNotNo, which turns off only for a no.
    const Case cases[] = {
        {"Y", true, true, true, true, false},
        {"yes", true, true, true, true, false},
        {"E", false, true, true, true, true},
        {"enabled", false, true, true, true, true},
        {"N", false, false, false, false, false},
        {"Disabled", false, true, false, false, false},
        {"1", false, true, false, true, false},
        {"True", false, true, false, true, false},
        {"", false, true, false, true, false},
        {" Yes", false, true, false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadSwitchField(SwitchRule::kYes, c.value), c.yes) << c.value;
        EXPECT_EQ(ReadSwitchField(SwitchRule::kNotNo, c.value), c.notNo) << c.value;
        EXPECT_EQ(ReadSwitchField(SwitchRule::kYesOrEnabled, c.value), c.yesOrEnabled) << c.value;
        EXPECT_EQ(ReadSwitchField(SwitchRule::kNotNoOrDisabled, c.value), c.notNoOrDisabled)
            << c.value;
        EXPECT_EQ(ReadSwitchField(SwitchRule::kEnabled, c.value), c.enabled) << c.value;
    }
}

TEST(ListFields, ANumberStopsAtItsWidthAndTheConsoleSaysWhyATypedOneWouldChange) {
    constexpr NumberField kByte{0, 255};
    struct Case {
        // A reference, so the field description must outlive the table; kByte is declared ahead of
        // it for that.
        const NumberField& width;
        const char* text;
        std::int64_t read;
        const char* problem;  // nullptr: read as typed
    };
    // The reading never fails: it stops at the nearer limit, takes the digits before other text
    // ("12abc" is 12) and gives 0 where there are none. The limit is on the value and not on the
    // digit count, so the long zero-padded 42 passes. " 7" reads as 7 yet is still reported,
    // because the check wants digits only.
    const Case cases[] = {
        {kNumber32, "2147483647", 2147483647, nullptr},
        {kNumber32, "2147483648", 2147483647, "a number beyond 2147483647"},
        {kNumber32, "99999999999", 2147483647, "a number beyond 2147483647"},
        {kNumber32, "-2147483648", -2147483648LL, nullptr},
        {kNumber32, "-2147483649", -2147483648LL, "a number below -2147483648"},
        {kNumber32, "000000000000042", 42, nullptr},
        {kNumber32, "12abc", 12, "no whole number (digits only)"},
        {kNumber32, "abc", 0, "no whole number (digits only)"},
        {kNumber32, "", 0, "no whole number (digits only)"},
        {kNumber32, " 7", 7, "no whole number (digits only)"},
        {kByte, "256", 255, "a number beyond 255"},
        {kByte, "-1", 0, "a number below 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadNumberField(c.width, c.text), c.read) << c.text;
        const auto problem = NumberFieldProblem(c.width, c.text);
        // The branch is needed because a std::string must not be built from nullptr.
        if (c.problem)
            EXPECT_EQ(problem, std::string(c.problem)) << c.text;
        else
            EXPECT_EQ(problem, std::nullopt) << c.text;
    }
}

TEST(ListFields, AnOptionByItsFirstLetterElseTheUnknownOnesValue) {
    // An option's value is the place of its letter in the text: in "-MFR" the dash is 0, M is 1, F
    // is 2 and R is 3. The second member is the value for a letter not listed, so here "Header"
    // and "-" both read as 0.
    constexpr OptionField kMode{"-MFR", 0};
    constexpr OptionField kFailure{"SL", 0};
    EXPECT_EQ(ReadOptionField(kMode, "mailbox"), 1);
    EXPECT_EQ(ReadOptionField(kMode, "Redirect"), 3);
    EXPECT_EQ(ReadOptionField(kMode, "-"), 0);
    EXPECT_EQ(ReadOptionField(kMode, "Header"), 0);
    EXPECT_EQ(ReadOptionField(kFailure, "leave"), 1);
    EXPECT_EQ(ReadOptionField(kFailure, ""), 0);
    // A different fallback shows that an unknown letter takes the second member and not simply 0.
    EXPECT_EQ(ReadOptionField(OptionField{"SL", 1}, "x"), 1);
}

TEST(ListFields, ATextOfCharactersIsCutPaddedOrNoneAsItsFieldSays) {
    constexpr CharactersField kPadded{8, '0'};
    // The pad here is the number 0, not the digit '0': it means no padding, so a text shorter than
    // eight gives no value at all.
    constexpr CharactersField kWhole{8, 0};
    EXPECT_EQ(ReadCharactersField(kPadded, "1"), "10000000");
    EXPECT_EQ(ReadCharactersField(kPadded, ""), "00000000");
    EXPECT_EQ(ReadCharactersField(kPadded, "1110222233"), "11102222");
    EXPECT_EQ(ReadCharactersField(kWhole, "1111111"), std::nullopt);
    // A text that is too long is cut to eight even where a short one is refused.
    EXPECT_EQ(ReadCharactersField(kWhole, "10000000x"), "10000000");
}

}  // namespace
}  // namespace veltrane::common
