// The configuration line reader and the value rules every reader shares.
#include "server/engine/config/config_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::engine {
namespace {

// Feeds configuration text from memory to ReadConfigLine(), which splits one line and returns a
// result code, and to ForEachConfigSetting(), which calls back for each line that counts as a
// setting. This helper opens the text as a read-only stream and hands it to a ConfigFile. The
// stream reads the caller's buffer in place, so the string must outlive the returned file.
ConfigFile FromText(const std::string& text) {
    auto* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    return ConfigFile(file);
}

TEST(ConfigLineTest, ResultCodesOfOneLine) {
    struct Case {
        std::string text;
        int code;
        std::string key;
        std::string value;
    };
    const std::string longKey(1024, 'k');
    // The limit of 1023 characters holds for key and value separately: "K=" with 1023 characters
    // passes although the line is longer, and one more fails. The first "=" splits, later ones
    // belong to the value, and carriage returns are dropped even inside it. Without a line feed, a
    // setting gives kConfigLastLine and other text kConfigEndOfFile.
    const std::vector<Case> cases = {
        {"Key=Value\r\n", kConfigLineRead, "Key", "Value"},
        {"Key=Va\rlue\n", kConfigLineRead, "Key", "Value"},
        {"Key=a=b\n", kConfigLineRead, "Key", "a=b"},
        {"[Section]\n", kConfigNoEquals, "", ""},
        {"Key=last", kConfigLastLine, "Key", "last"},
        {"no equals", kConfigEndOfFile, "", ""},
        {longKey + "=v\n", kConfigLineTooLong, "", ""},
        {"K=" + std::string(1023, 'v') + "\n", kConfigLineRead, "K", std::string(1023, 'v')},
        {"K=" + std::string(1024, 'v') + "\n", kConfigLineTooLong, "", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        auto file = FromText(text);
        std::string key, value;
        int code = ReadConfigLine(file.get(), key, value);
        EXPECT_EQ(code, c.code) << c.text.substr(0, 40);
        // Key and value are compared only for the two codes that deliver a setting.
        if (c.code == kConfigLineRead || c.code == kConfigLastLine) {
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(ConfigLineTest, LongReaderTakesValuesOfAnyLength) {
    std::string text = "AutoCC=" + std::string(5000, 'x') + "\n";
    auto file = FromText(text);
    std::size_t length = 0;
    // The last argument lifts the length limit. The text ends in a line feed, so the end is found
    // on the next read and the code is kConfigEndOfFile.
    EXPECT_EQ(ForEachConfigSetting(
                  file.get(), [&](const std::string&, std::string& value) { length = value.size(); },
                  true),
              kConfigEndOfFile);
    EXPECT_EQ(length, 5000u);
}

TEST(ConfigLineTest, WhichLinesAreSettings) {
    std::string text =
        "  LogLevel=D\r\n"   // blank in front: not a setting
        "LogLevel = V \r\n"  // blanks around "=" and after the value are cut
        "[General=x]\r\n"    // a section header holding "=" is still skipped
        ";Comment=1\n#Other=2\n"
        "Empty=\r\n"  // empty value
        " =x\n"
        "Last=line";  // no line feed at the end
    auto file = FromText(text);
    std::vector<std::pair<std::string, std::string>> seen;
    int code = ForEachConfigSetting(
        file.get(), [&](const std::string& k, std::string& v) { seen.emplace_back(k, v); });
    EXPECT_EQ(code, kConfigLastLine);
    // Two of the eight lines reach the callback; the empty value and the empty key are skipped as
    // well.
    std::vector<std::pair<std::string, std::string>> expected = {{"LogLevel", "V"},
                                                                 {"Last", "line"}};
    EXPECT_EQ(seen, expected);
}

// A is applied before the long line is met, B is dropped, and C is never reached.
TEST(ConfigLineTest, AnOverlongLineEndsTheFileAndIsNotApplied) {
    std::string text = "A=1\nB=" + std::string(2000, 'x') + "\nC=3\n";
    auto file = FromText(text);
    std::vector<std::string> keys;
    int code = ForEachConfigSetting(file.get(),
                                    [&](const std::string& k, std::string&) { keys.push_back(k); });
    EXPECT_EQ(code, kConfigLineTooLong);
    EXPECT_EQ(keys, std::vector<std::string>{"A"});
}

}  // namespace
}  // namespace veltrane::engine
