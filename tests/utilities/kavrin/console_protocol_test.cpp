/*
 * Pins down the console's wire format and the list that shows its log, without a network. Records
 * and hello blocks are built byte by byte in memory, parsed, and compared with the texts a user
 * would see. The stream tests feed the same bytes whole and in pieces to a parser that keeps
 * unfinished data between calls, and gather its callbacks in one ordered list. The last tests add
 * numbered lines to small list models, so that each line's text tells which lines were dropped and
 * where the view stands.
 */
#include "utilities/kavrin/console_protocol.h"

#include <gtest/gtest.h>

#include <cstring>

namespace veltrane::kavrin {
namespace {

// A status record written byte by byte as the server does.
std::string Record(std::initializer_list<std::int32_t> values, std::string t1 = "",
                   std::string t2 = "", std::string t3 = "") {
    // Nine numbers fill bytes 4 to 39, right up to the first text at 40; the texts take 10, 10 and
    // 12 bytes, which ends the record at 72. A tenth number would be overwritten by the first
    // text.
    std::string r(72, '\0');
    r[0] = '~';
    int i = 1;
    for (std::int32_t v : values) {
        const auto u = static_cast<std::uint32_t>(v);
        // Low byte first whatever the host's byte order: 300000 is 0x000493E0 and goes out as E0
        // 93 04 00. As the ninth value it has i at 9 and so lands in bytes 36 to 39.
        for (int b = 0; b < 4; ++b) r[4 * i + b] = static_cast<char>((u >> (8 * b)) & 0xff);
        ++i;
    }
    // A longer text is cut to its field so that it can't run into the next one; a shorter one
    // leaves the zeros from the constructor behind it.
    std::memcpy(&r[40], t1.data(), std::min<std::size_t>(t1.size(), 10));
    std::memcpy(&r[50], t2.data(), std::min<std::size_t>(t2.size(), 10));
    std::memcpy(&r[60], t3.data(), std::min<std::size_t>(t3.size(), 12));
    return r;
}

// Both callbacks append to one list, so a test sees the order of lines and records relative to
// each other. The prefix tells the two kinds apart.
struct Collect : ConsoleStreamParser::Sink {
    std::vector<std::string> events;
    void OnLogLine(std::string_view line) override { events.push_back("L:" + std::string(line)); }
    void OnStatusRecord(const KavrinStatusRecord& r) override {
        events.push_back("R:" + FormatStatusRecord(r).popClients);
    }
};

// The limit comes before the current number in the record but after it on display: 50, 3 becomes
// "3/50". The last byte of a text field is not shown, so ten characters come out as nine and the
// twelve-byte up time as eleven.
TEST(StatusRecord, FieldsAreReadLittleEndianAndTextsAreCut) {
    const std::string r =
        Record({50, 3, 20, 2, 4, 1, 8, 0, 300000}, "0123456789", "ab", "up 3 days longer");
    const auto rec = ParseStatusRecord(reinterpret_cast<const unsigned char*>(r.data()));
    EXPECT_EQ(rec.values[0], 126);  // the "~" byte read as a number
    const StatusDisplay d = FormatStatusRecord(rec);
    EXPECT_EQ(d.popClients, "3/50");
    EXPECT_EQ(d.smtpClients, "2/20");
    EXPECT_EQ(d.popWorkers, "1/4");
    EXPECT_EQ(d.smtpWorkers, "0/8");
    EXPECT_EQ(d.activeManagers, "300000");
    EXPECT_EQ(d.localUpdate, "012345678");
    EXPECT_EQ(d.remoteUpdate, "ab");
    EXPECT_EQ(d.upTime, "up 3 days l");
    // The first number passed to Record is values[1], because slot 0 holds the marker.
    const std::string negative = Record({-2});
    EXPECT_EQ(ParseStatusRecord(reinterpret_cast<const unsigned char*>(negative.data())).values[1],
              -2);
}

TEST(HelloBlock, VersionAndPrivileges) {
    std::string h(64, '\0');
    // The version text is 36 bytes long and zeros follow it up to the privileges at byte 48, so
    // the parsed version must stop at the first zero.
    std::memcpy(h.data(), "v4.00 Public Alpha 2.02 (Build 3454)", 36);
    std::memcpy(&h[48], "11011100", 8);
    const auto hello = ParseHelloBlock(reinterpret_cast<const unsigned char*>(h.data()));
    EXPECT_EQ(hello.version, "v4.00 Public Alpha 2.02 (Build 3454)");
    EXPECT_TRUE(hello.Grants(CommandPrivilegeBit(ConsoleCommand::Requeue)));
    EXPECT_FALSE(hello.Grants(CommandPrivilegeBit(ConsoleCommand::Local)));
    EXPECT_FALSE(hello.Grants(CommandPrivilegeBit(ConsoleCommand::House)));
    EXPECT_EQ(CommandText(ConsoleCommand::Collect), "+COLLECT\r\n");
}

TEST(StreamParser, RecordsAndLinesInAnySplit) {
    const std::string rec = Record({10, 1});
    // The "~" inside the second line must stay text, since a record can begin only where a line
    // could. Two records back to back check that one may directly follow another.
    const std::string stream =
        "first line\r\n" + rec + "second ~ line\r\n" + rec + rec + "tail\r\n";
    // Whole, byte by byte, and at every single split point the result is the same.
    Collect whole;
    ConsoleStreamParser p;
    p.Feed(stream.data(), stream.size(), whole);
    EXPECT_EQ(whole.events, (std::vector<std::string>{"L:first line", "R:1/10", "L:second ~ line",
                                                      "R:1/10", "R:1/10", "L:tail"}));
    // The cut runs from 1 to size - 1, so neither part is empty and each line end, record and
    // marker is split at every place.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        Collect c;
        ConsoleStreamParser q;
        q.Feed(stream.data(), cut, c);
        q.Feed(stream.data() + cut, stream.size() - cut, c);
        ASSERT_EQ(c.events, whole.events) << cut;
        // The stream ends on a complete line, so nothing may be left waiting whatever the cut was.
        EXPECT_EQ(q.Held(), 0u);
    }
    Collect bytes;
    ConsoleStreamParser b;
    for (char ch : stream) b.Feed(&ch, 1, bytes);
    EXPECT_EQ(bytes.events, whole.events);
}

// 30 and 42 bytes make exactly 72. After the first part no event may come, neither a record nor
// the bytes as text.
TEST(StreamParser, ARecordWaitsForItsSeventySecondByte) {
    const std::string rec = Record({7, 5});
    Collect c;
    ConsoleStreamParser p;
    p.Feed(rec.data(), 30, c);
    EXPECT_TRUE(c.events.empty());
    p.Feed(rec.data() + 30, 42, c);
    EXPECT_EQ(c.events, (std::vector<std::string>{"R:5/7"}));
}

TEST(StreamParser, UnendedDataIsShownBeforeItOverflows) {
    Collect c;
    ConsoleStreamParser p;
    const std::string chunk(ConsoleStreamParser::kReceiveSize, 'x');
    p.Feed(chunk.data(), chunk.size() - 1, c);
    EXPECT_TRUE(c.events.empty());
    p.Feed("yy", 2, c);  // now 65537 bytes held without a line end
    ASSERT_EQ(c.events.size(), 1u);
    // The event is the two characters of "L:", the 65535 bytes of the first feed and the two of
    // the second. Nothing is dropped when the held data is given out early.
    EXPECT_EQ(c.events[0].size(), 2 + ConsoleStreamParser::kReceiveSize + 1);
    EXPECT_EQ(p.Held(), 0u);
    p.Feed("rest\r\n", 6, c);
    EXPECT_EQ(c.events.back(), "L:rest");
}

TEST(LogList, RolloverRules) {
    LogListModel dropFirst(10, 1);
    for (int i = 0; i < 30; ++i) {
        dropFirst.AddLine(std::to_string(i), false);
        ASSERT_LE(dropFirst.Lines().size(), 11u);
    }
    EXPECT_EQ(dropFirst.Lines().front(), "19");
    EXPECT_EQ(dropFirst.Lines().back(), "29");

    LogListModel clear(10, 0);
    for (int i = 0; i < 11; ++i) clear.AddLine(std::to_string(i), false);
    EXPECT_EQ(clear.Lines().size(), 11u);
    // The twelfth line finds 11 in the list and empties it, and is itself lost too: the list is
    // empty afterwards, not one line long.
    clear.AddLine("11", false);
    EXPECT_TRUE(clear.Lines().empty());
    clear.AddLine("12", false);
    EXPECT_EQ(clear.Lines(), (std::vector<std::string>{"12"}));
}

TEST(LogList, ALockedViewKeepsItsLines) {
    LogListModel list(10, 1);
    list.SetVisibleRows(3);
    for (int i = 0; i < 11; ++i) list.AddLine(std::to_string(i), false);
    // Eleven lines with three visible rows put the top at 11 - 3 = 8, the end of the list.
    EXPECT_EQ(list.TopIndex(), 8);
    list.SetTopIndex(4);  // the user looks at lines 4 to 6
    // The list is already over its limit, so this drops line "0" and everything moves up by one.
    // The top index has to move with it for "4" to stay the first visible line.
    list.AddLine("11", true);
    EXPECT_EQ(list.Lines()[list.TopIndex()], "4");
    list.AddLine("12", true);
    EXPECT_EQ(list.Lines()[list.TopIndex()], "4");
    // A line added this way scrolls to the end even though the user was looking elsewhere.
    list.AddLineShown("Disconnected from server");
    EXPECT_EQ(list.TopIndex(), static_cast<int>(list.Lines().size()) - 3);
}

}  // namespace
}  // namespace veltrane::kavrin
