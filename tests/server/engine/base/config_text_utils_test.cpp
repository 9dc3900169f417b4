// Text and file utilities shared by the readers and the mail handling.
#include <gtest/gtest.h>

#include <cstdio>

#include "server/engine/base/text_utils.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::engine {
namespace {

TEST(TextUtilsTest, ComparisonsAndSearches) {
    EXPECT_EQ(CompareStrings(nullptr, ""), -1);
    EXPECT_EQ(CompareStrings("", nullptr), -1);
    EXPECT_EQ(CompareStrings(nullptr, nullptr), 0);
    EXPECT_EQ(CompareStrings("a", "b"), -1);
    EXPECT_EQ(CompareStrings("\xe9", "a"), 1);  // bytes are unsigned
    EXPECT_EQ(FindTextNoCase("Content-Type: multipart/mixed; Boundary=x", "boundary="), 31);
    EXPECT_EQ(FindTextNoCase("abc", ""), -1);
    EXPECT_EQ(FindTextNoCase("ab", "abc"), -1);
}

TEST(TextUtilsTest, TrimsAndSplits) {
    std::string text = "  a b \r\n";
    TrimTextInPlace(text, 1);
    EXPECT_EQ(text, "a b");
    text = "  a b \r\n";
    TrimTextInPlace(text, 0);
    EXPECT_EQ(text, "a b \r\n");
    text = "\"quoted\"";
    StripQuotes(text);
    EXPECT_EQ(text, "quoted");
    text = "a\r\nb\rc\n";
    RemoveLineBreaks(text);
    EXPECT_EQ(text, "ab\rc\n");

    std::string name, value;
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

    EXPECT_EQ(SplitCommaFields("a,,c", 4), (std::vector<std::string>{"a", "", "c", ""}));
    EXPECT_EQ(SplitCommaFields("q,d,h,En,abled", 4, true),
              (std::vector<std::string>{"q", "d", "h", "En,abled"}));
    EXPECT_EQ(SplitBarList("|a||b|"), (std::vector<std::string>{"a", "b"}));
    char hex[2];
    ByteToHex(hex, 0xA5);
    EXPECT_EQ(std::string(hex, 2), "A5");
}

TEST(TextUtilsTest, LinesFromOpenFiles) {
    std::string data = "ab\r\ncd";
    FILE* file = fmemopen(data.data(), data.size(), "rb");
    std::string line;
    EXPECT_EQ(ReadLineFromHandle(file, line, 100), 0);
    EXPECT_EQ(line, "ab");
    EXPECT_EQ(ReadLineFromHandle(file, line, 100), -1);
    EXPECT_EQ(line, "cd");
    std::fclose(file);

    std::string message = "Subject: x\r\n\r\nbody";
    file = fmemopen(message.data(), message.size(), "rb");
    EXPECT_EQ(SkipHeaderBlock(file), 0);
    EXPECT_EQ(std::fgetc(file), 'b');
    std::fclose(file);
}

TEST(TextUtilsTest, DirectoryScanIgnoresCaseAndSortsByName) {
    test::TempFolder folder;
    folder.WriteFile("Box/b.MSG", "x");
    folder.WriteFile("Box/a.msg", "");
    folder.WriteFile("Box/a.msgx", "");
    folder.MakeFolder("Box/sub.msg");
    auto scan = DirScan::Open(folder.Path("box") + "/*.msg");
    ASSERT_NE(scan, nullptr);
    std::vector<std::string> names;
    while (const DirEntry* entry = scan->Next()) names.push_back(entry->name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.msg", "b.MSG", "sub.msg"}));
    EXPECT_EQ(DirScan::Open(folder.Path("Box") + "/*.zzz"), nullptr);
}

}  // namespace
}  // namespace veltrane::engine
