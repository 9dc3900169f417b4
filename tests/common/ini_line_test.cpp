#include "common/ini_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::common {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A read-only stream over a copy of `text` (tmpfile keeps NUL bytes and needs no path).
File Stream(const std::string& text) {
    File f(std::tmpfile());
    std::fwrite(text.data(), 1, text.size(), f.get());
    std::rewind(f.get());
    return f;
}

TEST(ReadIniLine, CodesKeysAndValues) {
    struct Case {
        std::string input;
        int code;
        std::string key;
        std::string value;
    } cases[] = {
        {"", kIniEndOfFile, "", ""},
        {"Key=Value", kIniLineCut, "Key", "Value"},  // last line without a line end
        {"A=B=C\r\n", kIniLineRead, "A", "B=C"},
        {" Key = Val \r\n", kIniLineRead, " Key ", " Val "},
        {"\r\n", kIniNoEquals, "", ""},
        {"[Section]\r\n", kIniNoEquals, "[Section]", ""},
        {"; comment=x\n", kIniLineRead, "; comment", "x"},
        {"=value\n", kIniLineRead, "", "value"},
        {"Ke\ry=V\ral\n", kIniLineRead, "Key", "Val"},
    };
    for (const Case& c : cases) {
        File f = Stream(c.input);
        std::string key, value;
        EXPECT_EQ(ReadIniLine(f.get(), key, value), c.code) << c.input;
        EXPECT_EQ(key, c.key) << c.input;
        if (c.code != kIniNoEquals) {
            EXPECT_EQ(value, c.value) << c.input;
        }
    }
}

TEST(ReadIniLine, ValueLimit) {
    std::string key, value;
    File exact = Stream("K=" + std::string(1023, 'v') + "\n");
    EXPECT_EQ(ReadIniLine(exact.get(), key, value), kIniLineRead);
    EXPECT_EQ(value.size(), 1023u);

    File tooLong = Stream("K=" + std::string(1024, 'v') + "\nNext=1\n");
    EXPECT_EQ(ReadIniLine(tooLong.get(), key, value), kIniLineCut);
    EXPECT_EQ(value.size(), 1024u);

    File longKey = Stream(std::string(2000, 'k') + "=v\n");
    EXPECT_EQ(ReadIniLine(longKey.get(), key, value), kIniLineCut);
    EXPECT_EQ(key.size(), 1024u);
}

TEST(ReadIniLineLong, GrowsInSteps) {
    File f = Stream("K=" + std::string(5000, 'v') + "\r\n");
    std::string key, value;
    std::size_t capacity = 1024;
    EXPECT_EQ(ReadIniLineLong(f.get(), key, value, capacity), kIniLineRead);
    EXPECT_EQ(value.size(), 5000u);
    EXPECT_EQ(capacity, 5120u);
}

TEST(ForEachIniSetting, SkipsAndTrims) {
    File f = Stream(
        "[Options]\r\n"
        "; Skipped=1\r\n"
        "# Skipped=2\r\n"
        " Indented=3\r\n"
        "=4\r\n"
        "Empty=\r\n"
        "  \r\n"
        "First = one \r\n"
        "second=two\n"
        "Last=three");
    std::vector<std::pair<std::string, std::string>> seen;
    IniReadResult r = ForEachIniSetting(
        f.get(), [&](const std::string& k, const std::string& v) { seen.emplace_back(k, v); });
    EXPECT_FALSE(r.lineTooLong);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"First", "one"}, {"second", "two"}, {"Last", "three"}};
    EXPECT_EQ(seen, expected);
}

TEST(ForEachIniSetting, LineTooLongIsReportedAndStopsReading) {
    File f = Stream("A=1\r\nB=" + std::string(1500, 'x') + "\r\nC=3\r\n");
    int count = 0;
    IniReadResult r =
        ForEachIniSetting(f.get(), [&](const std::string&, const std::string&) { ++count; });
    EXPECT_TRUE(r.lineTooLong);
    EXPECT_EQ(count, 2);  // A, and the cut B; C is never read

    File padded = Stream("Key = " + std::string(1100, 'x') + " \r\nC=3\r\n");
    r = ForEachIniSetting(padded.get(), [](const std::string&, const std::string&) {});
    EXPECT_TRUE(r.lineTooLong);  // the cut shows before the blanks are trimmed

    File fine = Stream("A=1\r\nB=" + std::string(1500, 'x') + "\r\nC=3\r\n");
    count = 0;
    r = ForEachIniSetting(
        fine.get(), [&](const std::string&, const std::string&) { ++count; }, true);
    EXPECT_FALSE(r.lineTooLong);
    EXPECT_EQ(count, 3);
}

TEST(TextHelpers, TrimSpacesAndFindNextComma) {
    struct {
        std::string in, out;
    } trims[] = {{"", ""}, {"   ", ""}, {"  a b  ", "a b"}, {"\ta ", "\ta"}};
    for (auto& t : trims) {
        std::string s = t.in;
        TrimSpaces(s);
        EXPECT_EQ(s, t.out);
    }
    EXPECT_EQ(FindNextComma("a,b,c", 0), 1u);
    EXPECT_EQ(FindNextComma("a,b,c", 2), 3u);
    EXPECT_EQ(FindNextComma("abc", 0), std::string_view::npos);
    EXPECT_EQ(FindNextComma("", 1), std::string_view::npos);
}

TEST(ShownStart, CutsALongTextAfterFortyBytesButNeverInsideACharacter) {
    const std::string forty(40, 'a');
    EXPECT_EQ(ShownStart(forty), forty);
    EXPECT_EQ(ShownStart(forty + "b"), forty + "...");
    // "\xc3\xbc" (u with diaeresis) would be cut after its first byte.
    EXPECT_EQ(ShownStart(std::string(39, 'a') + "\xc3\xbc" + "tail"), std::string(39, 'a') + "...");
    // A Latin-1 text is shown as its letters, counted as shown.
    EXPECT_EQ(ShownStart("l\xe4ger"), "l\xc3\xa4ger");
}

// A limit of 63 bytes over characters of every length: the cut falls before
// a character that would pass it, never inside one.
TEST(WholeCharacterStart, KeepsAtMostTheLimitAndAWholeCharacterLast) {
    const std::string a62(62, 'a');
    const struct {
        std::string text;
        std::string kept;
    } cases[] = {
        {std::string(63, 'a'), std::string(63, 'a')},
        {std::string(64, 'a'), std::string(63, 'a')},
        {a62 + "\xc3\xa4", a62},  // a 2-byte character over the edge
        {std::string(61, 'a') + "\xe2\x82\xac", std::string(61, 'a')},  // 3 bytes
        {a62 + "\xf0\x9f\x93\xac", a62},                                // 4 bytes
        {std::string(60, 'a') + "\xe2\x82\xac", std::string(60, 'a') + "\xe2\x82\xac"},
        // Bytes that are no UTF-8 lose at most three.
        {std::string(70, '\xa4'), std::string(60, '\xa4')},
    };
    for (const auto& c : cases) EXPECT_EQ(WholeCharacterStart(c.text, 63), c.kept) << c.text.size();
    std::string umlauts;
    for (int i = 0; i < 70; ++i) umlauts += "\xc3\xa4";
    EXPECT_EQ(WholeCharacterStart(umlauts, 63), umlauts.substr(0, 62));
}

// A message shows a text as the grid does: UTF-8 as it stands, anything
// else as Latin-1, never a byte that would make the whole message unreadable.
TEST(ShownText, ShowsUtf8AsItStandsAndOtherBytesAsLatin1) {
    const struct {
        const char* bytes;
        const char* shown;
    } cases[] = {
        {"plain", "plain"},
        {"H\xc3\xbcgo", "H\xc3\xbcgo"},            // UTF-8
        {"G\xefna", "G\xc3\xafna"},                  // Latin-1
        {"h\xc3\xb6.test", "h\xc3\xb6.test"},
        {"\xc3", "\xc3\x83"},                         // a cut UTF-8 character
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},           // an overlong form
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // a surrogate
        {"a\tb", "a\tb"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownText(c.bytes), c.shown) << c.bytes;
}

}  // namespace
}  // namespace veltrane::common
