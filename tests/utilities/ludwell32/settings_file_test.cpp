/*
 * Checks the reading of a settings file: how %NAME% references are expanded, which lines are
 * passed on as key and value, and how the file's path is taken from a command line.
 * SettingsFile::Read hands each usable line to a callback and returns how many it used. The
 * expansion style given to it also decides what becomes of a line with an unknown variable.
 */
#include "utilities/ludwell32/settings_file.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/sys_temp_folder.h"

namespace veltrane::ludwell32 {
namespace {

// Names are matched through KeyIs, so "%username%" finds USERNAME. The value of PCT looks like a
// reference itself, to show that inserted text is left as it is.
EnvLookup Env() {
    return [](std::string_view name) -> std::optional<std::string> {
        static const std::map<std::string, std::string> vars = {{"USERNAME", "ann"},
                                                                {"PCT", "%USERNAME%"}};
        for (const auto& [k, v] : vars) {
            if (KeyIs(k, name)) return v;
        }
        return std::nullopt;
    };
}

// For an unknown name, MailCheck puts in nothing and keeps the rest, while QuickSend gives no
// value at all. At a percent sign with no partner, MailCheck keeps the text and QuickSend cuts it
// there: "a%b" becomes "a".
TEST(ExpandEnvironmentRefs, BothStyles) {
    struct Case {
        std::string in;
        std::optional<std::string> mailCheck;
        std::optional<std::string> quickSend;
    } cases[] = {
        {"%username%@example.org", "ann@example.org", "ann@example.org"},
        {"%NOSUCH%Mail", "Mail", std::nullopt},
        {"a%b", "a%b", "a"},
        {"%PCT%x", "%USERNAME%x", "%USERNAME%x"},  // inserted text is not expanded again
        {"100%%", "100", std::nullopt},            // "%%" names an empty variable: unknown
        {"plain", "plain", "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandEnvironmentRefs(c.in, EnvRefStyle::MailCheck, Env()), c.mailCheck) << c.in;
        EXPECT_EQ(ExpandEnvironmentRefs(c.in, EnvRefStyle::QuickSend, Env()), c.quickSend) << c.in;
    }
    // QuickSend results are cut to 1023 characters, here from 2000.
    EXPECT_EQ(ExpandEnvironmentRefs(std::string(2000, 'x'), EnvRefStyle::QuickSend, Env())->size(),
              1023u);
}

TEST(SettingsFile, UsesOnlyProperLinesAndTheLastLineWithoutItsEnd) {
    test::TempFolder folder;
    // Three lines count. The indented one, the comment, the two without an equals sign, the blank
    // value and the unknown variable are passed over. Spaces around key and value are trimmed, and
    // a repeated key is handed on again in file order with its own spelling.
    folder.WriteFile("s.ini",
                     "[Section]\r\n"
                     "POPServer=mail.example.org\r\n"
                     "  POPServer=indented.example.org\r\n"
                     ";SMTP Server=comment\r\n"
                     "no equals sign\r\n"
                     "SMTP Port=   \r\n"
                     "Full Name=%NOSUCH%\r\n"
                     "popserver = Later.Example.Org \n"
                     "SMTP Server=last.example.org");
    std::vector<std::pair<std::string, std::string>> got;
    const int used = SettingsFile::Read(
        folder.Path("s.ini"), EnvRefStyle::QuickSend, Env(),
        [&](const std::string& k, const std::string& v) { got.emplace_back(k, v); });
    EXPECT_EQ(used, 3);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"POPServer", "mail.example.org"},
                       {"popserver", "Later.Example.Org"},
                       {"SMTP Server", "last.example.org"}}));
}

TEST(SettingsFile, StopsAtATooLongLineAndIgnoresAMissingFile) {
    test::TempFolder folder;
    // The overlong B line ends the reading, so C is not reported although its line is good; A was
    // handed over before that.
    folder.WriteFile("s.ini", "A=1\r\nB=" + std::string(1100, 'v') + "\r\nC=3\r\n");
    std::vector<std::string> keys;
    SettingsFile::Read(folder.Path("s.ini"), EnvRefStyle::MailCheck, Env(),
                       [&](const std::string& k, const std::string&) { keys.push_back(k); });
    EXPECT_EQ(keys, (std::vector<std::string>{"A"}));
    EXPECT_EQ(SettingsFile::Read(folder.Path("none.ini"), EnvRefStyle::MailCheck, Env(),
                                 [](const std::string&, const std::string&) {}),
              0);
}

TEST(SettingsFile, PathFromTheCommandLine) {
    // The path is the second argument, with or without quotes, and what follows it is ignored. A
    // single space separates the two: with two spaces the result is empty.
    EXPECT_EQ(SettingsPathFromCommandLine("fennick32 /etc/f.ini"), "/etc/f.ini");
    EXPECT_EQ(SettingsPathFromCommandLine("\"/opt/my apps/fennick32\" \"/etc/my f.ini\" x"),
              "/etc/my f.ini");
    EXPECT_EQ(SettingsPathFromCommandLine("fennick32  /etc/f.ini"), "");
    EXPECT_EQ(SettingsPathFromCommandLine("fennick32"), "");
}

}  // namespace
}  // namespace veltrane::ludwell32
