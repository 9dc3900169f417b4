#include "common/store_form.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::common {
namespace {

struct Case {
    const char* in;
    const char* wire;   // as SMTP data or a stored message
    const char* plain;  // as a file's text
};

// Every piece split, byte by byte, gives the same as the whole.
std::string Piecewise(std::string_view text, StoreFormSource source) {
    StoreFormWriter writer(source);
    std::string out;
    for (char c : text) writer.Add(std::string_view(&c, 1), out);
    writer.Finish(out);
    return out;
}

TEST(StoreForm, EveryLineEndsInCrLfAndNoLoneDotLineIsLeft) {
    const Case cases[] = {
        {"a\r\nb", "a\r\nb", "a\r\nb"},
        {"a\nb\n", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\r\r\nb", "a\r\n\r\nb", "a\r\n\r\nb"},
        {"a\n\rb", "a\r\n\r\nb", "a\r\n\r\nb"},
        // The smuggling forms: the "." line is stuffed whichever end it has.
        {"x\n.\r\nMAIL", "x\r\n..\r\nMAIL", "x\r\n..\r\nMAIL"},
        {"x\n.\nMAIL", "x\r\n..\r\nMAIL", "x\r\n..\r\nMAIL"},
        {"x\r.\r\nMAIL", "x\r\n..\r\nMAIL", "x\r\n..\r\nMAIL"},
        {"x\r\n.\rMAIL", "x\r\n..\r\nMAIL", "x\r\n..\r\nMAIL"},
        {"x\r.\nMAIL", "x\r\n..\r\nMAIL", "x\r\n..\r\nMAIL"},
        {"x\r\n.", "x\r\n..", "x\r\n.."},
        {"x\r\n.\r", "x\r\n..\r\n", "x\r\n..\r\n"},
        // Wire form keeps its writer's stuffing on CR LF lines only.
        {"..a\r\n.b\r\n..", "..a\r\n.b\r\n..", "...a\r\n..b\r\n..."},
        {"x\n.b\n..c", "x\r\n..b\r\n...c", "x\r\n..b\r\n...c"},
        {".", "..", ".."},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const std::string in = c.in;
        EXPECT_EQ(ToStoreForm(in, StoreFormSource::kWireForm), c.wire) << in;
        EXPECT_EQ(ToStoreForm(in, StoreFormSource::kPlainText), c.plain) << in;
        EXPECT_EQ(Piecewise(in, StoreFormSource::kWireForm), c.wire) << in;
        EXPECT_EQ(Piecewise(in, StoreFormSource::kPlainText), c.plain) << in;
    }
}

TEST(StoreForm, BytesOtherThanLineEndsPassUnchanged) {
    std::string in("a\0b\x7f\xff\t", 6);
    EXPECT_EQ(ToStoreForm(in, StoreFormSource::kWireForm), in);
}

TEST(StoreForm, TextThatEndsAMessageLosesItsLastLineEndOnly) {
    EXPECT_EQ(ToStoreFormEnding("Hello\nBye\n"), "Hello\r\nBye");
    EXPECT_EQ(ToStoreFormEnding("Hello\r\nBye\r\n\r\n"), "Hello\r\nBye\r\n");
    EXPECT_EQ(ToStoreFormEnding(".\n"), "..");
    EXPECT_EQ(ToStoreFormEnding("Bye"), "Bye");
}

}  // namespace
}  // namespace veltrane::common
