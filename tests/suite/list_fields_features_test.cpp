// The fields of the responder, Ravelin type-set, ETRN and size-exception
// lines, written by hand: what a fresh console shows (its grid cells and the
// records its dialogs edit) and what the server acts on (its entries as the
// running code uses them) must agree, value by value. Then the same lines end
// to end: a long responder line the console writes, against a running server,
// and files in the numbered layout converted by Halvern.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "admin/model/admin_model.h"
#include "admin/model/change_builders.h"
#include "admin/model/memory_console.h"
#include "admin/model/records.h"
#include "admin/model/save_and_apply.h"
#include "platform/sys/ascii.h"
#include "server/engine/base/log.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/engine_state.h"
#include "tests/suite/both_programs.h"
#include "tests/support/norvik_process.h"
#include "tests/support/sys_temp_folder.h"
#include "wizards/halvern/converter.h"
#include "wizards/halvern/upgrade.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using Files = test::ConfigFiles;
using Read = test::BothRead;

// The rule named "r" of the console, with its type sets.
const admin::RavelinRuleRecord* ConsoleRule(const admin::AdminModel& m) {
    // The name is not compared: the row taken is the first of the table. It is the rule "r"
    // because the tests that use a type set write a single RavelinRule line, so a test with
    // several rules would need a real search here.
    const admin::StringTableRow* row = m.RavelinRuleTable->GetHead();
    // An empty table gives null rather than a record, and ConsoleTypeSet passes that on as "no
    // type set", so a rule the console failed to read shows up as a missing entry and not as a
    // crash.
    return row ? row->RecordAs<admin::RavelinRuleRecord>() : nullptr;
}

// One field of a line, as the console shows it and as the server acts on it,
// each turned into one number (a switch 0 or 1, a choice by its meaning) or
// one text; none when that program holds no entry for the line.
template <class Value>
struct Row {
    // Besides labelling failures, the name is a lookup key: the Halvern test finds its rows by it,
    // so names must stay unique, and a renamed row must be renamed in that test's expected values
    // too.
    const char* name;
    // Used as the key under which ReadWith puts the written text. The spelling "RAVELIN.DAT" is
    // also compared literally by the tests to decide whether a rule line has to go in front.
    const char* file;
    const char* key;
    std::vector<std::string> fields;  // a line whose fields are all in use
    // Counted from 0 after the "=": in a responder line the address is 0 and the enabled switch is
    // 1.
    std::size_t index;                // the field under test
    // The two readers must give their values on the same scale, because the tests compare the
    // results directly. Where the programs number a thing differently, the translation belongs in
    // the row and not in the test.
    std::function<std::optional<Value>(const admin::AdminModel&)> console;
    std::function<std::optional<Value>(const engine::EngineState&)> server;
};
using FieldRow = Row<std::int64_t>;
using TextRow = Row<std::string>;

// Gives exactly 1 or 0. The console's record fields are compared as the raw numbers they hold, so
// a switch that is on must be stored there as 1; any other non-zero number counts as a
// disagreement.
std::optional<std::int64_t> Flag(bool on) {
    return on ? 1 : 0;
}

// The responder line "info@veltrane.test,...", its entry in either program.
const admin::AutoResponderRecord* ConsoleResponder(const admin::AdminModel& m, std::string* shown) {
    // Only the first row is looked at, which is enough because each test writes one responder
    // line. When there is no row, the text behind shown is left as it was, so callers test the
    // returned pointer before they use it.
    const admin::StringTableRow* row = m.AutoResponderTable->GetHead();
    if (!row) return nullptr;
    if (shown) *shown = row->Column(0);
    // The record is reached through the model's row and is not a copy, so the pointer must not be
    // used after the model it came from is gone.
    return row->RecordAs<admin::AutoResponderRecord>();
}
std::optional<engine::ResponderEntry> ServerResponder(const engine::EngineState& s) {
    // Works on a snapshot and returns a copy of its first entry, so the result stays usable after
    // the local list ends. An empty list gives no value, the counterpart of the null pointer on
    // the console's side.
    auto list = s.responders.Snapshot();
    if (list.empty()) return std::nullopt;
    return list.front();
}

const admin::RavelinTypeSetRecord* ConsoleTypeSet(const admin::AdminModel& m) {
    const admin::RavelinRuleRecord* rule = ConsoleRule(m);
    // A rule that is missing and a rule without type sets both end as null: for the rows either
    // one means that the console holds no entry for the line.
    return rule && !rule->type_sets.empty() ? rule->type_sets.front().get() : nullptr;
}
std::optional<engine::RavelinTypeSet> ServerTypeSet(const engine::EngineState& s) {
    // Takes the first set of the first rule, as ConsoleTypeSet does, so both readers speak of the
    // same line. The two emptiness tests must stay in this order, since front() of an empty list
    // is undefined.
    auto rules = s.ravelinRules.Snapshot();
    if (rules.empty() || rules.front().typeSets.empty()) return std::nullopt;
    return rules.front().typeSets.front();
}

// A type-set line whose switches are all on and whose choices are the first.
std::vector<std::string> TypeSetFields() {
    // The position in this list is the index the rows use: with the rule name at 0, the switches
    // stand at 2, 7, 10, 12, 14 and 17 and the last field, the file names, at 22. The first field
    // must stay "r", the name in the RavelinRule line the tests put in front, or the server drops
    // the set.
    return {"r",      "exe",        "E",     "A",
            "/store", "O",          "I",     "E",
            "C",      "x.txt",      "E",     "fw@veltrane.test",
            "E",      "r.txt",      "E",     "al@veltrane.test",
            "a.txt",  "E",          "login", "pw",
            "",       "text/plain", "*.exe"};
}

// Builds the row of one on/off field from the record's member and a predicate on the server's set.
// The predicate has to answer "is it on", so a server field with the opposite sense is inverted by
// the caller, as skipStoring is for the store switch.
FieldRow TypeSetSwitch(const char* name, std::size_t index,
                       std::int32_t admin::RavelinTypeSetRecord::*flag,
                       std::function<bool(const engine::RavelinTypeSet&)> server) {
    // Both lambdas capture their argument by value, since the row is kept and called long after
    // this function has returned.
    return {name,
            "RAVELIN.DAT",
            "RavelinTypeSetInfo",
            TypeSetFields(),
            index,
            [flag](const admin::AdminModel& m) -> std::optional<std::int64_t> {
                const auto* set = ConsoleTypeSet(m);
                if (!set) return std::nullopt;
                // The stored number is handed over unchanged and only widened to 64 bits; it is
                // not reduced to 0 or 1, so an odd value in the record is caught by the
                // comparison.
                return set->*flag;
            },
            [server](const engine::EngineState& s) -> std::optional<std::int64_t> {
                auto set = ServerTypeSet(s);
                if (!set) return std::nullopt;
                return Flag(server(*set));
            }};
}

// A choice of the type set: the console's number, and the server's number
// turned into the console's by what it means.
FieldRow TypeSetChoice(const char* name, std::size_t index,
                       std::int32_t admin::RavelinTypeSetRecord::*choice,
                       std::function<int(const engine::RavelinTypeSet&)> server) {
    // Borrows the file, key and fields of a switch row. The null member pointer and the empty
    // function given here must never be called, so both readers are replaced below before the row
    // is returned.
    FieldRow row = TypeSetSwitch(name, index, nullptr, nullptr);
    row.console = [choice](const admin::AdminModel& m) -> std::optional<std::int64_t> {
        const auto* set = ConsoleTypeSet(m);
        if (!set) return std::nullopt;
        return set->*choice;
    };
    row.server = [server](const engine::EngineState& s) -> std::optional<std::int64_t> {
        auto set = ServerTypeSet(s);
        if (!set) return std::nullopt;
        // No Flag here: a choice can be above 1, and turning it into a yes or no would make the
        // choices 1 and 2 look alike.
        return server(*set);
    };
    return row;
}

std::vector<FieldRow> Rows() {
    using TS = admin::RavelinTypeSetRecord;
    // Ten fields, 0 to 9. The empty ones at 4, 6 and 7 are the reply address and the two list
    // names; ResponderText fills them in for the rows that test them as texts.
    const std::vector<std::string> responder = {
        "info@veltrane.test", "Enabled", "Enabled", "Hello", "",
        "reply.txt",          "",        "",        "a.txt", "veltrane.test"};
    std::vector<FieldRow> rows = {
        {"responder enabled", "RESPOND.DAT", "AutoResponder", responder, 1,
         [](const admin::AdminModel& m) -> std::optional<std::int64_t> {
             std::string shown;
             if (!ConsoleResponder(m, &shown)) return std::nullopt;
             // The enabled switch is read from the grid cell and not from the record. The cell
             // holds "T" for on, and any other text counts as off.
             return Flag(shown == "T");
         },
         [](const engine::EngineState& s) -> std::optional<std::int64_t> {
             auto entry = ServerResponder(s);
             if (!entry) return std::nullopt;
             return Flag(entry->enabled);
         }},
        {"responder retain", "RESPOND.DAT", "AutoResponder", responder, 2,
         [](const admin::AdminModel& m) -> std::optional<std::int64_t> {
             const auto* record = ConsoleResponder(m, nullptr);
             if (!record) return std::nullopt;
             // Unlike the enabled switch, this one lives in the record, so the text of the row is
             // not asked for and null is passed for it.
             return record->retain_address;
         },
         [](const engine::EngineState& s) -> std::optional<std::int64_t> {
             auto entry = ServerResponder(s);
             if (!entry) return std::nullopt;
             return Flag(entry->retain);
         }},
        TypeSetSwitch("type-set store", 2, &TS::storage_enabled,
                      [](const engine::RavelinTypeSet& t) { return !t.skipStoring; }),
        TypeSetSwitch("type-set remove", 7, &TS::removal_enabled,
                      [](const engine::RavelinTypeSet& t) { return t.remove; }),
        TypeSetSwitch("type-set expand", 10, &TS::parse_replacement,
                      [](const engine::RavelinTypeSet& t) { return t.expandReplacement; }),
        TypeSetSwitch("type-set reply", 12, &TS::reply_to_originator,
                      [](const engine::RavelinTypeSet& t) { return t.reply; }),
        TypeSetSwitch("type-set alert", 14, &TS::send_alert,
                      [](const engine::RavelinTypeSet& t) { return t.alert; }),
        TypeSetSwitch("type-set virus scan", 17, &TS::virus_scan_enabled,
                      [](const engine::RavelinTypeSet& t) { return t.virusScan; }),
        TypeSetChoice("type-set storage place", 3, &TS::storage_location,
                      [](const engine::RavelinTypeSet& t) { return t.storagePlace; }),
        TypeSetChoice("type-set naming", 5, &TS::file_naming,
                      [](const engine::RavelinTypeSet& t) { return t.naming; }),
        // The console: 0 incremental ("I"), 1 overwrite ("O"), 2 do not
        // store; the server keeps "I" as 2, "O" as 0, any other as 1.
        TypeSetChoice("type-set duplicates", 6, &TS::duplicate_handling,
                      [](const engine::RavelinTypeSet& t) {
                          return t.duplicateHandling == 2 ? 0 : t.duplicateHandling == 0 ? 1 : 2;
                      }),
        TypeSetChoice("type-set removal method", 8, &TS::removal_method,
                      [](const engine::RavelinTypeSet& t) { return t.removalMethod; }),
        {"ETRN queue enabled",
         "ETRN.DAT",
         "ETRNServerQueue",
         {"q1", "client.test", "mx.client.test", "Enabled"},
         3,
         [](const admin::AdminModel& m) -> std::optional<std::int64_t> {
             const admin::StringTableRow* row = m.ETRNServerQueueTable->GetHead();
             if (!row) return std::nullopt;
             // Column 0 of the ETRN grids is the enabled mark, although the switch is the last
             // field of the line; grid columns and line fields are numbered independently.
             return Flag(row->Column(0) == "T");
         },
         [](const engine::EngineState& s) -> std::optional<std::int64_t> {
             auto tables = s.etrn.Snapshot();
             if (tables.serverQueues.empty()) return std::nullopt;
             return Flag(tables.serverQueues.front()->enabled);
         }},
        {"ETRN activator enabled",
         "ETRN.DAT",
         "ETRNActivator",
         {"mx.provider.test", "q1", "Enabled"},
         2,
         [](const admin::AdminModel& m) -> std::optional<std::int64_t> {
             const admin::StringTableRow* row = m.ETRNActivatorTable->GetHead();
             if (!row) return std::nullopt;
             return Flag(row->Column(0) == "T");
         },
         [](const engine::EngineState& s) -> std::optional<std::int64_t> {
             auto tables = s.etrn.Snapshot();
             if (tables.activators.empty()) return std::nullopt;
             // The same check as for the queues, except that the snapshot holds activators as
             // values where it holds queues through pointers, hence the dot and not the arrow.
             return Flag(tables.activators.front().enabled);
         }},
        // The limit the console shows (its text as a number: a text that is
        // not one shows what the server does not do), and the one the server
        // gives a client at 10.1.2.3, in kilobytes.
        {"size exception limit",
         "CONNECT.DAT",
         "InboundSMTPSizeException",
         {"10.1.2.3", "255.255.255.255", "2048"},
         2,
         [](const admin::AdminModel& m) -> std::optional<std::int64_t> {
             const admin::StringTableRow* row = m.SizeExceptionTable->GetHead();
             if (!row) return std::nullopt;
             const std::string& shown = row->Column(2);
             // A minus sign is let through so that "-7" is compared as a number. A cell showing
             // "abc" or blanks yields the marker below, so the row agrees only if the console
             // shows the figure the server settles on and not the text as typed.
             if (shown.empty() || shown.find_first_not_of("-0123456789") != std::string::npos)
                 return -424242;
             // Parsed as a 64-bit number because one of the written values, 99999999999, is beyond
             // the 32-bit maximum of 2,147,483,647 and would make a narrower conversion throw.
             return std::stoll(shown);
         },
         [](const engine::EngineState& s) -> std::optional<std::int64_t> {
             // The verdict of the check is of no interest, only the entry it matched. The address
             // stays empty when nothing matched, and that is how a line the server does not hold
             // is recognised.
             engine::IpSecurityEntry matched;
             (void)s.inboundSizeExceptions->CheckIpSecurity("10.1.2.3", &matched);
             if (matched.address.empty()) return std::nullopt;
             // Brings the server's value to the unit of the line: an entry kept as 2,097,152 comes
             // out as 2048, the figure written in the field. The division drops any remainder.
             return matched.value / 1024;
         }},
    };
    return rows;
}

// The values a hand-written field takes; "<short>" ends the line before it.
const char* const kValues[] = {"Y",       "Yes",   "yes",         "1",   "0",
                               "True",    "E",     "Enabled",     "N",   "   ",
                               "<short>", "Maybe", "99999999999", "abc", "-7",
                               ""};

// Gives each test a way to hand the same small set of files to both programs. A read starts from
// nothing each time, so no entry of one written value can be seen while the next is tested.
class ListFieldsFeatures : public test::BothProgramsTest {
  protected:
    // The smallest base with these files in it.
    static std::unique_ptr<Read> ReadWith(const Files& files) {
        Files all = test::SmallestBase();
        // Replaces the whole file of that name, or adds it, and never appends. The first entry a
        // reader finds is therefore the one the test wrote, which the "first row" helpers above
        // depend on.
        for (const auto& [name, content] : files) all[name] = content;
        return ReadBoth(all);
    }
};

template <class Value>
std::string Line(const Row<Value>& row, const std::string& value) {
    return test::HandWrittenLine(row.key, row.fields, row.index, value);
}

// Runs 15 rows against 16 values, so 240 separate reads. What a value ought to mean is not stated
// anywhere here: the test only demands that the two programs give it the same meaning.
TEST_F(ListFieldsFeatures, EveryFieldWrittenByHandIsShownAsTheServerActsOnIt) {
    for (const FieldRow& row : Rows()) {
        for (const char* value : kValues) {
            std::string content = Line(row, value) + "\r\n";
            // A type set belongs to a rule named in the same file, and the server drops a set
            // whose rule is absent. Without this line both programs would hold nothing and the
            // comparison would prove nothing.
            if (std::string(row.file) == "RAVELIN.DAT") content = "RavelinRule=r,R,\r\n" + content;
            auto read = ReadWith({{row.file, content}});
            SCOPED_TRACE(std::string(row.name) + " written \"" + value + "\": " + content);
            // Compares optionals, so two programs that both hold no entry agree, while an entry on
            // one side alone fails even if its value is 0.
            EXPECT_EQ(row.console(read->console), row.server(*read->server));
        }
    }
}

// Lines whose fields were all in use are read alike; the table above would
// pass on two programs that both dropped the line.
TEST_F(ListFieldsFeatures, TheLinesOfTheTableAreHeldByBothPrograms) {
    for (const FieldRow& row : Rows()) {
        // Writes the field's own value back into its place, which gives the line exactly as the
        // table lists it.
        std::string content = Line(row, row.fields[row.index]) + "\r\n";
        if (std::string(row.file) == "RAVELIN.DAT") content = "RavelinRule=r,R,\r\n" + content;
        auto read = ReadWith({{row.file, content}});
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read->serverResult, 0);
        // Has to come before the comparison: two empty optionals are equal, so only this line
        // shows that there is an entry at all. It stops the test because one unread line makes the
        // rest of the table pointless.
        ASSERT_TRUE(row.server(*read->server).has_value());
        EXPECT_EQ(row.console(read->console), row.server(*read->server));
    }
}

// The text fields, as written, each as one text: a list's items joined with
// "|", a file the server looks for in the resource folder by its bare name.
std::string Joined(const std::vector<std::string>& items) {
    std::string joined;
    // The separator goes in only once something has been joined: {"a", "b"} gives "a|b" and {"a",
    // ""} gives "a|", but {"", "a"} gives plain "a".
    for (const std::string& item : items) joined += (joined.empty() ? "" : "|") + item;
    return joined;
}
std::string Joined(const admin::StringTable& table) {
    std::vector<std::string> items;
    // The console keeps such lists as tables with the item in column 0. They are first turned into
    // a vector so that both programs' lists are joined by one and the same rule and differ only if
    // their items do.
    for (auto* row = table.GetHead(); row; row = row->Next()) items.push_back(row->Column(0));
    return Joined(items);
}
std::string AsWritten(const engine::EngineState& s, const std::optional<std::string>& text) {
    // Relies on the base folder being kept with its closing slash, since "resource/" is added
    // straight to it.
    const std::string resource = s.folders[engine::kBaseDir] + "resource/";
    const std::string value = text.value_or("");
    // Only a prefix is taken off: with the base "/tmp/b/", "/tmp/b/resource/reply.txt" becomes
    // "reply.txt", and a value outside the folder is left alone. A text the server never set
    // becomes "", so it equals an empty text in the console.
    return value.rfind(resource, 0) == 0 ? value.substr(resource.size()) : value;
}

TextRow ResponderText(const char* name, std::size_t index,
                      std::function<std::string(const admin::AutoResponderRecord&,
                                                const std::string& shown)>
                          console,
                      std::function<std::string(const engine::EngineState&,
                                                const engine::ResponderEntry&)>
                          server) {
    // All ten fields are filled and the two lists hold two items each, so that a reader that took
    // a neighbouring field or only the first item of a list would give a different text.
    return {name,
            "RESPOND.DAT",
            "AutoResponder",
            {"info@veltrane.test", "Enabled", "Enabled", "Hello", "back@veltrane.test", "reply.txt",
             "news@veltrane.test", "old@veltrane.test", "a.txt|b.txt", "veltrane.test|far.test"},
            index,
            [console](const admin::AdminModel& m) -> std::optional<std::string> {
                const admin::StringTableRow* row = m.AutoResponderTable->GetHead();
                if (!row) return std::nullopt;
                // The address is passed beside the record because the responder address row
                // compares the text in the grid, column 1, while the other rows use the record.
                return console(*row->RecordAs<admin::AutoResponderRecord>(), row->Column(1));
            },
            [server](const engine::EngineState& s) -> std::optional<std::string> {
                auto entry = ServerResponder(s);
                if (!entry) return std::nullopt;
                return server(s, *entry);
            }};
}

TextRow TypeSetText(const char* name, std::size_t index,
                    std::function<std::string(const admin::RavelinTypeSetRecord&)> console,
                    std::function<std::string(const engine::EngineState&,
                                              const engine::RavelinTypeSet&)>
                        server) {
    std::vector<std::string> fields = TypeSetFields();
    // A second MIME type makes the field a real list, so the row checks the splitting and the
    // order of the items. Index 21 must follow any change of order in TypeSetFields.
    fields[21] = "text/plain|image/gif";
    return {name,
            "RAVELIN.DAT",
            "RavelinTypeSetInfo",
            fields,
            index,
            [console](const admin::AdminModel& m) -> std::optional<std::string> {
                const auto* set = ConsoleTypeSet(m);
                if (!set) return std::nullopt;
                return console(*set);
            },
            [server](const engine::EngineState& s) -> std::optional<std::string> {
                auto set = ServerTypeSet(s);
                if (!set) return std::nullopt;
                return server(s, *set);
            }};
}

// One column of the first row of an ETRN grid, and a text of the server's
// first entry of that list.
TextRow EtrnText(const char* name, const char* key, std::vector<std::string> fields,
                 std::size_t index, int column,
                 std::function<std::optional<std::string>(const engine::EtrnTables&)> server) {
    // The key decides which of the two console tables is read. The caller has to pass a server
    // function for the same list, as nothing here checks that the two belong together.
    const bool queue = std::string(key) == "ETRNServerQueue";
    return {name,
            "ETRN.DAT",
            key,
            std::move(fields),
            index,
            [queue, column](const admin::AdminModel& m) -> std::optional<std::string> {
                const admin::StringTableRow* row =
                    (queue ? m.ETRNServerQueueTable : m.ETRNActivatorTable)->GetHead();
                if (!row) return std::nullopt;
                // The column is given separately from the field index because the grid has its own
                // order: the queue name is field 0 of the line but column 2 of the grid.
                return row->Column(column);
            },
            [server](const engine::EngineState& s) { return server(s.etrn.Snapshot()); }};
}

std::vector<TextRow> TextRows() {
    using R = admin::AutoResponderRecord;
    using E = engine::ResponderEntry;
    using TS = admin::RavelinTypeSetRecord;
    using T = engine::RavelinTypeSet;
    using S = engine::EngineState;
    const std::vector<std::string> queue = {"q1", "client.test", "mx.client.test", "Enabled"};
    const std::vector<std::string> activator = {"mx.provider.test", "q1", "Enabled"};
    // Wraps a function that takes one entry into one that takes the tables, and answers "no entry"
    // for an empty list. The rows below can then name just the member they compare.
    auto firstQueue = [](auto text) {
        return [text](const engine::EtrnTables& t) -> std::optional<std::string> {
            if (t.serverQueues.empty()) return std::nullopt;
            // The entry is dereferenced here, so the functions passed in take a queue by reference
            // and need not know that the snapshot holds pointers.
            return text(*t.serverQueues.front());
        };
    };
    auto firstActivator = [](auto text) {
        return [text](const engine::EtrnTables& t) -> std::optional<std::string> {
            if (t.activators.empty()) return std::nullopt;
            return text(t.activators.front());
        };
    };
    // Each row pairs a field index with the same field in both programs. Responder and type-set
    // texts pass through AsWritten on the server's side, because a file name may be held there
    // with the resource folder in front; lists and the responder address are compared as they are.
    return {
        ResponderText(
            "responder address", 0, [](const R&, const std::string& shown) { return shown; },
            [](const S&, const E& e) { return e.address; }),
        ResponderText(
            "responder subject", 3,
            [](const R& r, const std::string&) { return std::string(r.subject); },
            [](const S& s, const E& e) { return AsWritten(s, e.subject); }),
        ResponderText(
            "responder reply address", 4,
            [](const R& r, const std::string&) { return std::string(r.reply_address); },
            [](const S& s, const E& e) { return AsWritten(s, e.replyAddress); }),
        ResponderText(
            "responder message file", 5,
            [](const R& r, const std::string&) { return std::string(r.message_file); },
            [](const S& s, const E& e) { return AsWritten(s, e.messageFile); }),
        ResponderText(
            "responder subscribe list", 6,
            [](const R& r, const std::string&) { return std::string(r.subscribe_to); },
            [](const S& s, const E& e) { return AsWritten(s, e.subscribeList); }),
        ResponderText(
            "responder unsubscribe list", 7,
            [](const R& r, const std::string&) { return std::string(r.unsubscribe_from); },
            [](const S& s, const E& e) { return AsWritten(s, e.unsubscribeList); }),
        ResponderText(
            "responder attachments", 8,
            [](const R& r, const std::string&) { return Joined(r.attachments); },
            [](const S&, const E& e) { return Joined(e.attachments); }),
        ResponderText(
            "responder security items", 9,
            [](const R& r, const std::string&) { return Joined(r.security_items); },
            [](const S&, const E& e) { return Joined(e.security); }),
        TypeSetText(
            "type-set storage path", 4, [](const TS& t) { return t.storage_path; },
            [](const S& s, const T& t) { return AsWritten(s, t.storagePath); }),
        TypeSetText(
            "type-set replacement file", 9, [](const TS& t) { return t.replacement_file; },
            [](const S& s, const T& t) { return AsWritten(s, t.replacementFile); }),
        TypeSetText(
            "type-set forward address", 11, [](const TS& t) { return t.send_to_address; },
            [](const S& s, const T& t) { return AsWritten(s, t.forwardAddress); }),
        TypeSetText(
            "type-set reply file", 13, [](const TS& t) { return t.reply_message_file; },
            [](const S& s, const T& t) { return AsWritten(s, t.replyFile); }),
        TypeSetText(
            "type-set alert address", 15, [](const TS& t) { return t.alert_address; },
            [](const S& s, const T& t) { return AsWritten(s, t.alertAddress); }),
        TypeSetText(
            "type-set alert file", 16, [](const TS& t) { return t.alert_message_file; },
            [](const S& s, const T& t) { return AsWritten(s, t.alertFile); }),
        TypeSetText(
            "type-set scanner login", 18, [](const TS& t) { return t.scanner_login; },
            [](const S& s, const T& t) { return AsWritten(s, t.scannerLogin); }),
        TypeSetText(
            "type-set scanner password", 19, [](const TS& t) { return t.scanner_password; },
            [](const S& s, const T& t) { return AsWritten(s, t.scannerPassword); }),
        TypeSetText(
            "type-set infection rule", 20, [](const TS& t) { return t.infection_rule; },
            [](const S& s, const T& t) { return AsWritten(s, t.infectionRule); }),
        TypeSetText(
            "type-set MIME types", 21, [](const TS& t) { return Joined(t.mime_types); },
            [](const S&, const T& t) { return Joined(t.mimeTypes); }),
        TypeSetText(
            "type-set file names", 22, [](const TS& t) { return Joined(t.file_names); },
            [](const S&, const T& t) { return Joined(t.fileNamePatterns); }),
        EtrnText("ETRN queue name", "ETRNServerQueue", queue, 0, 2,
                 firstQueue([](const engine::EtrnServerQueue& q) { return q.queueName; })),
        EtrnText("ETRN queue domain", "ETRNServerQueue", queue, 1, 1,
                 firstQueue([](const engine::EtrnServerQueue& q) { return q.domain; })),
        EtrnText("ETRN queue destination", "ETRNServerQueue", queue, 2, 3,
                 firstQueue([](const engine::EtrnServerQueue& q) { return q.destinationHost; })),
        EtrnText("ETRN activator server", "ETRNActivator", activator, 0, 1,
                 firstActivator([](const engine::EtrnActivator& a) { return a.serverHost; })),
        EtrnText("ETRN activator queue", "ETRNActivator", activator, 1, 2,
                 firstActivator([](const engine::EtrnActivator& a) { return a.queueName; })),
    };
}

// The text fields, with the same values and with texts longer than any
// field of the console's dialogs takes: the console shows what the server
// uses, whole. (A line of 1,024 bytes or more in ETRN.DAT keeps the server
// from starting: the console then shows none of it.)
TEST_F(ListFieldsFeatures, EveryTextFieldIsShownWholeAsTheServerUsesIt) {
    // The 16 hand-written values plus two long ones, of 604 and 2,000 bytes. Over 24 text rows
    // that makes 432 reads.
    std::vector<std::string> values(std::begin(kValues), std::end(kValues));
    values.push_back("Re: " + std::string(600, 'w'));
    values.push_back(std::string(2000, 'l'));
    for (const TextRow& row : TextRows()) {
        for (const std::string& value : values) {
            std::string content = Line(row, value) + "\r\n";
            if (std::string(row.file) == "RAVELIN.DAT") content = "RavelinRule=r,R,\r\n" + content;
            auto read = ReadWith({{row.file, content}});
            // The value is cut to 40 characters in the label, with its full size beside it, so a
            // failure on a 2,000-byte text stays readable.
            SCOPED_TRACE(std::string(row.name) + " written \"" + value.substr(0, 40) + "\" (" +
                         std::to_string(value.size()) + " bytes)");
            // A server that refused to start acts on nothing, so whatever it had read up to then
            // does not count as an entry. The console passes only if it shows no entry either.
            const auto server = read->serverResult == 0 ? row.server(*read->server) : std::nullopt;
            const auto console = row.console(read->console);
            EXPECT_EQ(console.has_value(), server.has_value());
            if (console && server) {
                EXPECT_EQ(console->size(), server->size());
                // Written as a truth test so that a failure does not print both texts; the sizes
                // compared above already tell a cut text from a changed one.
                EXPECT_TRUE(*console == *server);
            }
        }
    }
}

// Lines the server drops are no entries in the console either: each is told
// as not read by the server, with the reason.
TEST_F(ListFieldsFeatures, LinesTheServerDropsAreToldAsUnread) {
    // Each line breaks one rule: the queue has three of its four fields, the activator two of its
    // three, and the type set names the rule "other" while the file only has "r".
    auto read = ReadWith({{"ETRN.DAT",
                           "ETRNServerQueue=q1,d.test,Enabled\r\n"
                           "ETRNActivator=mx.provider.test,Enabled\r\n"},
                          {"RAVELIN.DAT",
                           "RavelinRule=r,R,\r\n"
                           "RavelinTypeSetInfo=other,exe,E,A\r\n"}});
    EXPECT_TRUE(read->server->etrn.Snapshot().serverQueues.empty());
    EXPECT_TRUE(read->server->etrn.Snapshot().activators.empty());
    EXPECT_FALSE(ServerTypeSet(*read->server).has_value());
    EXPECT_EQ(read->console.ETRNServerQueueTable->RowCount(), 0);
    EXPECT_EQ(read->console.ETRNActivatorTable->RowCount(), 0);
    EXPECT_EQ(ConsoleTypeSet(read->console), nullptr);
    std::vector<std::string> told;
    for (const auto& line : read->console.UnreadConfigLines)
        told.push_back(admin::UnreadLineText(line));
    // The order counts as well: the two lines of the ETRN file are told in the order they stand,
    // and the line of the Ravelin file after them.
    EXPECT_EQ(told, (std::vector<std::string>{
                        "config\\etrn.dat: ETRNServerQueue=q1,d.test,Enabled: not read by the "
                        "server: the line lacks some of its fields",
                        "config\\etrn.dat: ETRNActivator=mx.provider.test,Enabled: not read by the "
                        "server: the line lacks some of its fields",
                        "config\\Ravelin.dat: RavelinTypeSetInfo=other,exe,E,A: not read by the "
                        "server: the file has no rule of that name"}));
}

// A line the server cannot read whole is no setting to either program: the
// console does not show its cut start, and warns that the server will not
// start; a responder or type-set line of any length is read whole by both.
TEST_F(ListFieldsFeatures, LongLinesAreReadAsTheServerReadsThem) {
    // Cut at 1,024 bytes, the line would still be a queue, and an enabled one.
    auto cut = ReadWith({{"ETRN.DAT", "ETRNServerQueue=q1,d.test,h.test,Enabled" +
                                          std::string(1100, 'x') + "\r\n"}});
    // The server must fail to start here, not merely skip the line; the empty table and the
    // damaged-file entry checked below are the console's side of the same outcome.
    EXPECT_NE(cut->serverResult, 0);
    EXPECT_EQ(cut->console.ETRNServerQueueTable->RowCount(), 0);
    // Asserted and not just expected, since front() on the next line needs an element.
    ASSERT_EQ(cut->console.DamagedConfigFiles.size(), 1u);
    EXPECT_EQ(cut->console.DamagedConfigFiles.front().file, "config\\etrn.dat");

    std::string security;
    // Builds 120 items, and the line after the loop adds the 121st without a closing "|", so no
    // empty item follows it. The text comes to 1,930 + 13 = 1,943 bytes, well past the 1,024 at
    // which an ETRN line fails.
    for (int i = 0; i < 120; ++i) security += "user" + std::to_string(i) + "@far.test|";
    security += "veltrane.test";
    auto whole =
        ReadWith({{"RESPOND.DAT",
                   "AutoResponder=info@veltrane.test,Enabled,No,Hi,,,,,," + security + "\r\n"},
                  {"RAVELIN.DAT",
                   "RavelinRule=r,R,\r\nRavelinTypeSetInfo=r,exe,E,A,,O,I,E,C,,D,,D,,D,,,D,,,,," +
                       security + "\r\n"}});
    EXPECT_EQ(whole->serverResult, 0);
    EXPECT_TRUE(whole->console.DamagedConfigFiles.empty());
    auto responder = ServerResponder(*whole->server);
    ASSERT_TRUE(responder.has_value());
    // The full count proves that the line was not cut: had either program stopped at 1,024 bytes,
    // well under 121 items would be left.
    EXPECT_EQ(responder->security.size(), 121u);
    const auto* record = ConsoleResponder(whole->console, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->security_count, 121);
    auto set = ServerTypeSet(*whole->server);
    ASSERT_TRUE(set.has_value());
    // The same text sits in the last field of the type set, index 22, so the fields in front must
    // keep their number of commas for the list to land among the file names.
    EXPECT_EQ(set->fileNamePatterns.size(), 121u);
    ASSERT_NE(ConsoleTypeSet(whole->console), nullptr);
    EXPECT_EQ(ConsoleTypeSet(whole->console)->file_name_count, 121);
}

// A file in the numbered layout whose switches say Yes or No, converted by
// Halvern: a fresh console shows each field as the server acts on it, and
// both keep what the numbered layout means (on for a value beginning with Y);
// the summary says the switches are written in the current form.
TEST_F(ListFieldsFeatures, HalvernsConvertedSwitchesAreShownAsTheServerActsOnThem) {
    struct Case {
        const char* file;
        wizards::ConverterKind kind;
        std::string older;
        // Holds the meaning as fixed numbers, so the converted file is checked against what the
        // older one said and not only for agreement between the two programs.
        std::map<std::string, std::int64_t> meant;  // by the table's field names
        const char* note;
    };
    // Older type-set fields 1, 3, 10, 14, 16 and 19 are its switches.
    auto typeSet = [](const std::map<int, std::string>& switches) {
        // Makes an older type-set line from the switches a case cares about. The type name is
        // field 0, the fields 1 to 21 follow, and a field not given is empty except field 4, which
        // becomes "A".
        std::string line = "RavelinMimeTypeInfo=exe";
        for (int i = 1; i <= 21; ++i) {
            auto it = switches.find(i);
            line += "," + (it != switches.end() ? it->second : std::string(i == 4 ? "A" : ""));
        }
        // The rule line comes first so that the set has a rule to belong to, and the MIME type
        // line stands after the type line it goes with.
        return "[Rules]\r\nRavelinRule=r,R,\r\n" + line + "\r\nRavelinMimeType=text/plain\r\n";
    };
    const Case cases[] = {
        {"RESPOND.DAT",
         wizards::ConverterKind::Respond,
         "[AutoResponders]\r\nResponderAddress1=info@veltrane.test\r\nEnabled1=Yes\r\n"
         "RetainRecipient1=Yes\r\nSubject1=Hi\r\nReplyTo1=back@veltrane.test\r\n"
         "MessagePath1=reply.rsc\r\nSubscribe1=news@veltrane.test\r\n"
         "UnSubscribe1=old@veltrane.test\r\nAttachFile1=a.txt\r\nSecureRecipient1=far.test\r\n",
         {{"responder enabled", 1}, {"responder retain", 1}},
         "Auto-responder switches are now written Enabled or Disabled"},
        {"RESPOND.DAT",
         wizards::ConverterKind::Respond,
         "[AutoResponders]\r\nResponderAddress1=info@veltrane.test\r\nEnabled1=yes\r\n"
         "RetainRecipient1=Enabled\r\nSubject1=Hi\r\n",
         {{"responder enabled", 1}, {"responder retain", 0}},
         "Auto-responder switches are now written Enabled or Disabled"},
        {"RAVELIN.DAT",
         wizards::ConverterKind::Ravelin,
         typeSet({{3, "Yes"}, {1, "No"}, {19, "yes"}, {14, "Enabled"}, {16, "Y"}, {10, "N"}}),
         {{"type-set store", 1},
          {"type-set remove", 0},
          {"type-set expand", 1},
          {"type-set reply", 0},
          {"type-set alert", 1},
          {"type-set virus scan", 0},
          {"type-set storage place", 0}},
         "Ravelin type-set switches are now written E or D"},
    };
    const std::vector<FieldRow> rows = Rows();
    for (const Case& c : cases) {
        // A new run for each case, so the note looked for in the summary at the end can only come
        // from this conversion and not from an earlier one.
        wizards::ConversionRun run;
        const std::string converted = wizards::ConvertText(run, c.kind, "\r\n" + c.older);
        auto read = ReadWith({{c.file, converted}});
        SCOPED_TRACE(converted);
        EXPECT_EQ(read->serverResult, 0);
        for (const auto& [name, meant] : c.meant) {
            SCOPED_TRACE(name);
            // The names are matched by their text, as one side is a std::string. A name in a case
            // that no row carries ends the test at the assertion below and does not read past the
            // end.
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [&name](const FieldRow& r) { return r.name == name; });
            ASSERT_NE(row, rows.end());
            // "Enabled" in the older file means off, because it does not begin with Y, although it
            // is the word for on in the current form. The second case therefore expects retain to
            // be 0, which a conversion that copied the word across would turn into 1.
            EXPECT_EQ(row->server(*read->server), meant);
            EXPECT_EQ(row->console(read->console), meant);
        }
        // And every other field of the file's lines, switch or text.
        for (const FieldRow& row : rows)
            if (std::string(row.file) == c.file) {
                // The fields without an expected meaning, such as those the conversion fills in
                // itself, must still be read alike by both programs.
                EXPECT_EQ(row.console(read->console), row.server(*read->server)) << row.name;
            }
        for (const TextRow& row : TextRows())
            if (std::string(row.file) == c.file) {
                EXPECT_EQ(row.console(read->console), row.server(*read->server)) << row.name;
            }
        EXPECT_NE(wizards::UpgradeSummaryText(run, {}).find(c.note), std::string::npos);
    }
}

// Mail to a responder's address, from alice, who receives the reply.
std::string SendToResponder(int port) {
    // Holds one whole SMTP conversation in step: each command is sent only after the reply to the
    // previous one has been read, beginning with the server's greeting. A failed connection gives
    // a text without "250", so the caller's check fails with it.
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return "connect failed";
    auto send = [fd](const std::string& text) { (void)!::send(fd, text.data(), text.size(), 0); };
    std::string replies = test::ReadReplyLine(fd);
    for (const char* line : {"HELO client.test\r\n", "MAIL FROM:<alice@veltrane.test>\r\n",
                             "RCPT TO:<info@veltrane.test>\r\n", "DATA\r\n"}) {
        send(line);
        replies += test::ReadReplyLine(fd);
    }
    // The empty line ends the header and the line with a lone dot ends the message; without the
    // dot the server would go on waiting for text and the next read would get no reply.
    send("Subject: question\r\n\r\nHello\r\n.\r\n");
    replies += test::ReadReplyLine(fd);
    send("QUIT\r\n");
    replies += test::ReadReplyLine(fd);
    ::close(fd);
    return replies;
}

// An auto-responder added the console's way: its message file chosen from
// the resource folder (the console writes the bare name) and a security list
// that makes its line 2,000 bytes and more. The running server answers with
// the file's text at once, and again after a restart on the saved files.
TEST_F(ListFieldsFeatures, AResponderTheConsoleWritesAnswersWithItsFileLiveAndAfterARestart) {
    const fs::path norvik = test::NorvikPath();
    if (!fs::exists(norvik)) GTEST_SKIP() << "norvik is not built beside this test";
    test::TempFolder dir;
    const int smtpPort = test::FreeLoopbackPort();
    const fs::path base = test::SampleBaseOnPorts(dir, smtpPort);
    test::SetKeyValues(test::FindNoCase(base / "config", "SCHEDULE.DAT"), {{"ProcessLocal", "5"}});
    fs::create_directories(base / "resource");
    // The sentence must stay the same as the one replies() looks for, since it is the only sign
    // that the answer carries this file's text.
    test::WriteAll(base / "resource" / "reply1.rsc", "Our office answers within a day.\r\n");

    const fs::path output = fs::path(dir.path()) / "norvik.out";
    auto log = [&] { return test::ReadAll(output); };
    // Counts the files in alice's folder that hold the sentence, one for each file however often
    // it occurs. The error code keeps a folder that does not exist yet from throwing, so before
    // any delivery the count is 0.
    auto replies = [&] {
        int found = 0;
        std::error_code error;
        for (const auto& e : fs::directory_iterator(base / "users" / "alice", error))
            found += test::ReadAll(e.path()).find("Our office answers within a day.") !=
                     std::string::npos;
        return found;
    };
    test::NorvikProcess server;
    // The server is up before the console saves anything, so the first answer can only come from
    // the change taken in while it runs.
    ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, base.string(), 30, output)) << log();

    admin::AdminModel model;
    admin::InitModelDefaults(model);
    // LoadAllConfig gets nothing but the model, so the folder must be set before it is called, and
    // after the defaults are filled in. It ends in a slash, as folder names are joined to it
    // directly.
    model.BaseDirectory = base.string() + "/";
    admin::LoadAllConfig(model);
    admin::MemoryConsole console;
    auto record = std::make_unique<admin::AutoResponderRecord>();
    record->subject = "Thank you";
    record->message_file = "reply1.rsc";
    // A hundred addresses of 23 or 24 bytes are 2,390 bytes before separators, enough to take the
    // line over the 2,000 bytes checked below.
    for (int i = 0; i < 100; ++i)
        record->security_items.AddRow(
            std::vector<std::string>{"someone" + std::to_string(i) + "@elsewhere.test"});
    // The item that lets alice in: the others are all at elsewhere.test, while she writes from
    // veltrane.test.
    record->security_items.AddRow(std::vector<std::string>{"veltrane.test"});
    // The count is kept apart from the table and must match it: 100 addresses and the domain make
    // 101.
    record->security_count = 101;
    record->security_list_edited = 1;
    record->unchanged = 0;
    // The cells are the ones ConsoleResponder reads: the enabled mark, then the address. The page
    // takes over the record, so it must be complete before this call and is empty here afterwards.
    console.Page(admin::pages::kAutoResponders)
        .AddRow({"T", "info@veltrane.test"}, std::move(record));
    admin::SaveReport report = admin::OnSaveAndApply(model, console);
    ASSERT_TRUE(report.problems.empty()) << report.problems.front();
    const std::string respond = test::ReadAll(test::FindNoCase(base / "config", "RESPOND.DAT"));
    const std::size_t at = respond.find("AutoResponder=info@veltrane.test,Enabled,");
    ASSERT_NE(at, std::string::npos) << respond;
    // Measures the line from its key to its line end. Should this drop below 2,000 the test would
    // still get its answers but would no longer cover a long line.
    EXPECT_GE(respond.find('\n', at) - at, 2000u);
    // The commas on both sides show that the field is the bare name, with no folder in front.
    EXPECT_NE(respond.find(",reply1.rsc,"), std::string::npos);
    // The mail must wait until the change file is gone, the sign that the server has taken it;
    // sent sooner, it could arrive before the responder exists. An empty file name would stand for
    // the base folder itself, which exists, and so fail here.
    ASSERT_TRUE(test::WaitFor([&] { return !fs::exists(base / report.delta_file); }, 60)) << log();

    EXPECT_NE(SendToResponder(smtpPort).find("250"), std::string::npos);
    // The reply is delivered some time after the message is accepted, hence the wait. The count is
    // compared exactly, so two answers to one question would fail too.
    EXPECT_TRUE(test::WaitFor([&] { return replies() == 1; }, 60)) << log();

    // Started again, the server answers from the saved files alone.
    EXPECT_EQ(server.Stop(), 0);
    // The log and the captured output of the first run are moved out of the way, so what is waited
    // for and searched from here on was written by the second run.
    fs::remove(test::FindNoCase(base, "norvik.log"));
    fs::rename(output, fs::path(dir.path()) / "first.out");
    ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, base.string(), 30, output)) << log();
    EXPECT_NE(SendToResponder(smtpPort).find("250"), std::string::npos);
    // Alice still has the answer from before the restart, so one new answer makes two.
    EXPECT_TRUE(test::WaitFor([&] { return replies() == 2; }, 60)) << log();
    EXPECT_EQ(log().find("[Message file not located]"), std::string::npos);
}

}  // namespace
}  // namespace veltrane
