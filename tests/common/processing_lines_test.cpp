// The pick-up folder, AutoCC, Ravelin rule and MIME table lines: one table of
// values written by hand, each read as every program reads it, written back
// by the one writer and read again to the same meaning.
#include "common/processing_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/password_codec.h"

namespace veltrane::common {
namespace {

// What a line means, as one text, so that one table covers every kind.
std::string Meaning(const ScanDirLine& l) {
    return l.folder + "|" + l.login + "|" + l.password + "|" + (l.priority ? "on" : "off") + "|" +
           (l.ServerPath() ? "server " + l.ServerName() : "local") + "|" + l.SearchPattern();
}
std::string Meaning(const AutoCCLine& l) {
    std::string text = l.address + "|";
    for (bool on : l.options) text += on ? '1' : '0';
    for (const auto& t : l.targets) text += "|" + t;
    return text + (l.notRead.empty() ? "" : " (not read: " + std::string(l.notRead) + ")");
}
std::string Meaning(const RavelinRuleLine& l) {
    return l.name + "|" + l.marker + "|" + l.description;
}
std::string Meaning(const std::optional<MimeTypeLine>& l) {
    return l ? l->first + "|" + l->second + "|" + l->third : "none";
}
std::string Meaning(const std::optional<MimeImageLinkLine>& l) {
    return l ? l->pattern + "|" + l->second + "|" + l->third : "none";
}

struct Case {
    const char* key;
    std::string value;
    std::string meaning;
};

std::string Read(const Case& c) {
    const std::string key = c.key;
    if (key == "ScanDir") return Meaning(ReadScanDirLine(c.value));
    if (key == "AutoCC") return Meaning(ReadAutoCCLine(c.value));
    if (key == "RavelinRule") return Meaning(ReadRavelinRuleLine(c.value));
    if (key == "MimeType") return Meaning(ReadMimeTypeLine(c.value));
    return Meaning(ReadMimeImageLinkLine(c.value));
}

// The value the one writer gives for what was read; none where no program
// writes the line back (a line no program reads).
std::optional<std::string> Written(const Case& c) {
    const std::string key = c.key;
    if (key == "ScanDir") return WriteScanDirLine(ReadScanDirLine(c.value));
    if (key == "AutoCC") {
        AutoCCLine line = ReadAutoCCLine(c.value);
        if (!line.notRead.empty()) return std::nullopt;
        return WriteAutoCCLine(line);
    }
    if (key == "RavelinRule") return WriteRavelinRuleLine(ReadRavelinRuleLine(c.value));
    // Nothing writes these lines back: the fields as read, joined again.
    if (key == "MimeType") {
        auto line = ReadMimeTypeLine(c.value);
        return line ? std::optional(line->first + "," + line->second + "," + line->third)
                    : std::nullopt;
    }
    auto line = ReadMimeImageLinkLine(c.value);
    return line ? std::optional(line->pattern + "," + line->second + "," + line->third)
                : std::nullopt;
}

const std::string kPw = EncodePasswordText("pw");

TEST(ProcessingLines, HandWrittenValuesReadAndWriteBackToTheSameMeaning) {
    const std::string local = "/srv/pickup|bob|";
    const Case cases[] = {
        // The priority switch is the word Yes alone, in any case.
        {"ScanDir", "/srv/pickup,bob,,Yes", local + "|on|local|/srv/pickup\\*.MSG"},
        {"ScanDir", "/srv/pickup,bob,,yes", local + "|on|local|/srv/pickup\\*.MSG"},
        {"ScanDir", "/srv/pickup,bob,,YES", local + "|on|local|/srv/pickup\\*.MSG"},
        {"ScanDir", "/srv/pickup,bob,,Y", local + "|off|local|/srv/pickup\\*.MSG"},
        {"ScanDir", "/srv/pickup,bob,,1", local + "|off|local|/srv/pickup\\*.MSG"},
        {"ScanDir", "/srv/pickup,bob,,0", local + "|off|local|/srv/pickup\\*.MSG"},
        {"ScanDir", "/srv/pickup,bob,,True", local + "|off|local|/srv/pickup\\*.MSG"},
        {"ScanDir", "/srv/pickup,bob,,E", local + "|off|local|/srv/pickup\\*.MSG"},
        {"ScanDir", "/srv/pickup,bob,,Enabled", local + "|off|local|/srv/pickup\\*.MSG"},
        {"ScanDir", "/srv/pickup,bob,,N", local + "|off|local|/srv/pickup\\*.MSG"},
        {"ScanDir", "/srv/pickup,bob,,No", local + "|off|local|/srv/pickup\\*.MSG"},
        {"ScanDir", "/srv/pickup,bob,,Yes ", local + "|off|local|/srv/pickup\\*.MSG"},
        {"ScanDir", "/srv/pickup,bob,,   ", local + "|off|local|/srv/pickup\\*.MSG"},
        // An extra field is not read; a short line lacks the rest.
        {"ScanDir", "/srv/pickup,bob,,Yes,extra", local + "|on|local|/srv/pickup\\*.MSG"},
        {"ScanDir", "/srv/pickup/", "/srv/pickup/|||off|local|/srv/pickup/*.MSG"},
        {"ScanDir", "C:\\PICKUP\\", "C:\\PICKUP\\|||off|local|C:\\PICKUP\\*.MSG"},
        // A server path keeps its name; an empty login leaves the password as it is.
        {"ScanDir", "SRV/VOL:MAIL,," + kPw + ",Yes",
         "SRV/VOL:MAIL||pw|on|server SRV|SRV/VOL:MAIL\\*.MSG"},
        {"ScanDir", "SRV\\VOL:MAIL,joe," + kPw + ",no",
         "SRV\\VOL:MAIL|joe|pw|off|server SRV|SRV\\VOL:MAIL\\*.MSG"},

        // AutoCC: each switch is on for "1" alone; nine characters at the least.
        {"AutoCC", "list@veltrane.test,1100000000000000,a@x.test|b@x.test",
         "list@veltrane.test|11000|a@x.test|b@x.test"},
        {"AutoCC", "list@veltrane.test,Y1E10yes10,a@x.test", "list@veltrane.test|01010|a@x.test"},
        {"AutoCC", "list@veltrane.test,111110000,a@x.test,c@x.test",
         "list@veltrane.test|11111|a@x.test,c@x.test"},
        {"AutoCC", "list@veltrane.test,  1 1    ,a@x.test", "list@veltrane.test|00101|a@x.test"},
        {"AutoCC", "list@veltrane.test,a@x.test||b@x.test",
         "list@veltrane.test|00000 (not read: " + std::string(kAutoCCWithoutTargets) + ")"},
        {"AutoCC", "list@veltrane.test,11111,a@x.test",
         "list@veltrane.test|11111|a@x.test (not read: " + std::string(kAutoCCOptionsShort) + ")"},
        {"AutoCC", "list@veltrane.test,11111111,a@x.test",
         "list@veltrane.test|11111|a@x.test (not read: " + std::string(kAutoCCOptionsShort) + ")"},
        {"AutoCC", "list@veltrane.test,111111111,",
         "list@veltrane.test|11111 (not read: " + std::string(kAutoCCWithoutTargets) + ")"},
        {"AutoCC", "list@veltrane.test",
         "list@veltrane.test|00000 (not read: " + std::string(kAutoCCOptionsShort) + ")"},
        {"AutoCC", "LIST@Veltrane.Test,0000000001,|a@x.test||b|",
         "LIST@Veltrane.Test|00000|a@x.test|b"},

        // A rule: the name before the first comma; the description runs on.
        {"RavelinRule", "Inbound,R,Checks, then stores", "Inbound|R|Checks, then stores"},
        {"RavelinRule", "Inbound", "Inbound||"},
        {"RavelinRule", "inbound,r,", "inbound|r|"},
        {"RavelinRule", "  Inbound ,Yes,99999999999", "  Inbound |Yes|99999999999"},

        // The MIME tables need both commas; the last field runs on.
        {"MimeType", "htm,text/html,1", "htm|text/html|1"},
        {"MimeType", "htm,text/html,-7,abc", "htm|text/html|-7,abc"},
        {"MimeType", "htm,text/html", "none"},
        {"MimeType", ",,", "||"},
        {"MIMEImageLink", "*,unknown.gif,1", "*|unknown.gif|1"},
        {"MIMEImageLink", "*.TXT,text.gif,4294967296,x", "*.TXT|text.gif|4294967296,x"},
        {"MIMEImageLink", "*.txt", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(Read(c), c.meaning);
        auto written = Written(c);
        if (!written) continue;
        EXPECT_EQ(Read({c.key, *written, ""}), c.meaning) << *written;
    }
}

// What the writers put in the files: the words and digits every program has
// always written.
TEST(ProcessingLines, WritersKeepTheWrittenForm) {
    EXPECT_EQ(WriteScanDirLine({"SRV/VOL:MAIL", "joe", "pw", true}),
              "SRV/VOL:MAIL,joe," + kPw + ",Yes");
    EXPECT_EQ(WriteScanDirLine({"/srv/pickup", "", "", false}), "/srv/pickup,,,No");
    AutoCCLine cc;
    cc.address = "list@veltrane.test";
    cc.options = {true, false, true, false, true};
    cc.targets = {"a@x.test", "b@x.test"};
    EXPECT_EQ(WriteAutoCCLine(cc), "list@veltrane.test,1010100000000000,a@x.test|b@x.test");
    EXPECT_EQ(WriteRavelinRuleLine({"Inbound", "R", "desc"}), "Inbound,R,desc");
}

// SUBSCRBE.DAT replayed line by line: each change meets the members as the
// lines before it left them, the newest addition in front.
TEST(ProcessingLines, SubscriptionChangesReplayInFileOrder) {
    using Members = std::vector<std::string>;
    const struct {
        const char* what;
        Members members;
        std::vector<std::pair<const char*, const char*>> lines;  // key, value
        std::vector<int> results;
        Members expected;
    } cases[] = {
        {"the first of equal members goes first",
         {"a@x", "A@x", "b@x"},
         {{"list@x", "-A@X"}, {"list@x", "-a@x"}},
         {-1, -1},
         {"b@x"}},
        {"additions go in front, newest first, and go again",
         {"a@x"},
         {{"list@x", "+c@x"}, {"list@x", "+d@x"}, {"list@x", "-C@x"}, {"list@x", "+c@x"}},
         {1, 1, -1, 1},
         {"c@x", "d@x", "a@x"}},
        {"an address held in any case is not added again",
         {"a@x"},
         {{"LIST@x", "+A@X"}, {"list@x", "+"}, {"list@x", ""}, {"other@x", "+z@x"}},
         {0, 0, 0, 0},
         {"a@x"}},
        {"one taken out and added comes in front; any first character takes out",
         {"a@x", "b@x"},
         {{"list@x", "-b@x"}, {"list@x", "+b@x"}, {"list@x", "xa@x"}, {"list@x", "-a@x"}},
         {-1, 1, -1, 0},
         {"b@x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Members members = c.members;
        Members second = {"s@x"};  // a later entry of the same address takes nothing
        std::vector<SubscribedList> lists = {{"list@x", &members}, {"List@X", &second}};
        std::vector<int> results;
        {
            SubscriptionReplay replay(lists);
            for (const auto& [key, value] : c.lines) results.push_back(replay.Apply(key, value));
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(members, c.expected);
        EXPECT_EQ(second, Members{"s@x"});
    }
}

}  // namespace
}  // namespace veltrane::common
