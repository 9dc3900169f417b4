// One table for every setting the running server takes from a delta file's
// SET line: the engine after the line equals the engine after a restart on
// the same files. Each row starts from one value in its file, takes another
// by its SET line, and is held against a fresh read of the files holding
// that other value. Whatever a live change reads differently from the start
// (a range, a fallback, a unit, a value left behind) shows as a difference.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

#include "common/password_codec.h"
#include "server/engine/config/config_readers_internal.h"
#include "server/engine/config/plain_settings.h"
#include "server/engine/live/live_update.h"
#include "tests/server/engine/fault_points.h"
#include "tests/server/engine/held_settings.h"
#include "tests/support/engine_fakes.h"

namespace veltrane::engine::testing {
namespace {

using config_detail::NamesRead;

// One value of a row: as the console's delta line gives it, and as the
// console's edit leaves it in the file.
struct Value {
    std::string delta;
    std::string file;
};

std::vector<Value> ValuesOf(const Setting& s) {
    std::vector<Value> values;
    switch (s.kind) {
        case SettingKind::kFlag:
            return {{"1", "Yes"}, {"0", "No"}};
        case SettingKind::kOption: {
            const auto count = std::count(s.options.begin(), s.options.end(), '|') + 1;
            for (std::int64_t i = 0; i < count; ++i) values.push_back({std::to_string(i), FileText(s, i)});
            return values;
        }
        case SettingKind::kText:
            return {{"alpha.example", "alpha.example"}, {"beta.example", "beta.example"}, {"", ""}};
        case SettingKind::kEncodedPassword: {
            const std::string a = common::EncodePasswordText("first-secret");
            const std::string b = common::EncodePasswordText("second-secret");
            return {{a, a}, {b, b}};
        }
        case SettingKind::kNumber:
            break;
    }
    // Each end of the range, just outside it, no value and the default.
    std::vector<std::int64_t> numbers;
    const common::SettingRange& r = s.server;
    for (std::int64_t n : {r.minimum - 1, r.minimum, r.maximum, r.maximum + 1, std::int64_t{0},
                           r.defaultValue, std::int64_t{7}, std::int64_t{64}}) {
        if (n < INT32_MIN || n > INT32_MAX) continue;
        if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
    }
    for (std::int64_t n : numbers) values.push_back({std::to_string(n), std::to_string(n)});
    return values;
}

// The lines of a dump that differ from the other's.
std::string Differences(const std::string& live, const std::string& restart) {
    std::istringstream a(live), b(restart);
    std::string la, lb, out;
    while (std::getline(a, la) && std::getline(b, lb))
        if (la != lb) out += "  live " + la + ", restart " + lb + "\n";
    return out;
}

class LiveStartupTableTest : public ::testing::Test, public EngineFixture {
  protected:
    // The base's files, the setting under test's line added to its own file.
    void WriteFiles(const Setting* s, const std::string& name, const std::string& value) {
        std::map<std::string, std::string> files = {
            {"config/PARSE.DAT", ""},
            {"config/VELTRANE.DAT",
             "PrimaryDomain=veltrane.test\r\nPostmasterAddress=postmaster@veltrane.test\r\n"},
            {"config/CONNECT.DAT", ""},
            {"config/SCHEDULE.DAT", ""},
            {"config/DOMAIN.DAT", "HostedDomain=veltrane.test,Enabled,Postmaster\r\n"},
            {"config/RAVELIN.DAT", ""},
            {"HTTP/RES/HTTP.DAT", ""},
        };
        if (s) {
            std::string& content = files[FilePath(*s)];
            // The console edits a line in place: a second line of the key never stands.
            std::istringstream in(content);
            std::string kept, line;
            while (std::getline(in, line))
                if (common::FindSetting(line.substr(0, line.find('='))) != s) kept += line + "\n";
            content = kept + name + "=" + value + "\r\n";
        }
        for (const auto& [path, content] : files) folder.WriteFile(path, content);
    }

    std::unique_ptr<EngineState> Read() {
        auto read = std::make_unique<EngineState>();
        if (InitEngineState(*read, kStart) != 0 ||
            ReadSystemConfiguration(*read, folder.path()) != 0)
            return nullptr;
        return read;
    }

    // The names the readers take each setting under.
    std::map<const Setting*, NamesRead> Entered() {
        std::map<const Setting*, NamesRead> entered;
        WatchReaderKeys([&entered](const Setting& s, NamesRead names) { entered[&s] = names; });
        WriteFiles(nullptr, "", "");
        Read();
        WatchReaderKeys(nullptr);
        return entered;
    }
};

TEST_F(LiveStartupTableTest, EverySetLineLeavesTheEngineAsARestartOnTheSameFiles) {
    const auto entered = Entered();
    for (const SettingBinding& bound : SettingBindings())
        EXPECT_EQ(entered.count(bound.setting), 1u) << bound.setting->key << " is never read";
    // Files that lack a row's key leave the row at its default.
    WriteFiles(nullptr, "", "");
    auto absent = Read();
    ASSERT_TRUE(absent);
    std::map<const Setting*, Held> held;
    for (const Held& h : HeldSettings()) held.emplace(h.setting, h);
    int rows = 0;
    for (const LiveSetting& row : LiveSettings()) {
        if (row.byOlderName) continue;
        const Setting& s = *row.setting;
        auto names = entered.find(&s);
        ASSERT_NE(names, entered.end()) << s.key << " is taken live but never read at start";
        auto h = held.find(&s);
        if (h != held.end() && !HeldWithoutDefault(&s)) {
            EXPECT_EQ(h->second.value(*absent), s.server.defaultValue) << s.key << " when absent";
        }
        const std::string name = names->second == NamesRead::kOnlyOlderNames
                                     ? FirstName(s.olderNames)
                                     : std::string(s.key);
        const std::vector<Value> values = ValuesOf(s);
        ++rows;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const Value& from = values[(i + 1) % values.size()];
            const Value& to = values[i];
            SCOPED_TRACE(std::string(s.key) + ": " + from.file + " -> " + to.delta);
            // The restart on the files the console leaves.
            WriteFiles(&s, name, to.file);
            auto restart = Read();
            if (!restart) continue;  // a value the server does not start with
            // The running server, started on the earlier value, given the line.
            WriteFiles(&s, name, from.file);
            auto running = Read();
            if (!running) continue;
            WriteFiles(&s, name, to.file);
            EngineContext live{*running, runtime, log, clock, services, jobs};
            LiveUpdate update(live);
            folder.WriteFile("change.dlt", "SRC,Veltrane Admin\r\nSET," +
                                               std::string(s.DeltaName()) + "," + to.delta +
                                               "\r\n");
            update.ScanUpdateRequests();
            ASSERT_FALSE(folder.Exists("change.dlt")) << "not applied";
            const std::string a = HeldDump(*running), b = HeldDump(*restart);
            EXPECT_TRUE(a == b) << Differences(a, b);
            FreeGlobalStructures(*running);
            FreeGlobalStructures(*restart);
        }
    }
    EXPECT_GT(rows, 200);
    FreeGlobalStructures(*absent);
}

}  // namespace
}  // namespace veltrane::engine::testing

namespace veltrane::engine::testing {
namespace {

// The lists and files without a line handler of their own are read again
// after the delta file: what the console wrote is in force at once, each
// list replaced in one step, and the timers of a changed interval fall due
// by the new one.
TEST_F(LiveStartupTableTest, ListsAndFilesWithoutHandlersAreReadAgainAtOnce) {
    WriteFiles(nullptr, "", "");
    auto running = Read();
    ASSERT_TRUE(running);
    EngineContext live{*running, runtime, log, clock, services, jobs};
    LiveUpdate update(live);
    runtime.spoolDue[kMailscan] = kStart + 60;
    struct Case {
        const char* file;     // as the console leaves it
        const char* content;
        const char* deltaLine;
        std::function<bool(const EngineState&)> holds;
    };
    const Case cases[] = {
        {"config/RESPOND.DAT",
         "AutoResponder=info@veltrane.test,Enabled,No,Thanks,,INFO.TXT,,,,\r\n",
         "ADD,AutoResponder,info@veltrane.test,Enabled,No,Thanks,,INFO.TXT,,,,",
         [](const EngineState& s) {
             return s.responders.Read([](const auto& l) {
                 return l.size() == 1 && l[0].address == "info@veltrane.test" && l[0].enabled;
             });
         }},
        {"config/AUTOCC.DAT", "AutoCC=alice@veltrane.test,010000000,bob@veltrane.test\r\n",
         "ADD,AutoCC,alice@veltrane.test,010000000,bob@veltrane.test",
         [](const EngineState& s) {
             return s.autoCC.Read([](const auto& l) {
                 return l.size() == 1 && l[0].targets == std::vector<std::string>{"bob@veltrane.test"};
             });
         }},
        {"config/SCHEDULE.DAT",
         "ProcessMailscanDirs=5\r\nPriorityRestrictModeIPAddress=Deny\r\n"
         "PriorityRestrictIPAddress=127.0.0.1,\r\nProcessAt=Mo 08:30\r\n",
         "SET,ProcessMailscanDirs,5",
         [this](const EngineState& s) {
             return s.processMailscanDirs == 5 && runtime.spoolDue[kMailscan] == kStart + 5 &&
                    s.priorityRestrictIP->IsIpRefused("127.0.0.1") &&
                    s.processAt.Read([](const auto& l) { return l.size() == 1; });
         }},
        {"config/VELTRANE.DAT",
         "PrimaryDomain=veltrane.test\r\nPostmasterAddress=postmaster@veltrane.test\r\n"
         "ManagerCCMailbox=bob@veltrane.test\r\nTollivarPath=/srv/poll.tmp,11110000\r\n",
         "SET,ManagerCCMailbox,bob@veltrane.test",
         [](const EngineState& s) {
             return s.managerCCMailbox.Value() == "bob@veltrane.test" &&
                    s.tollivarPaths.Read([](const auto& l) { return l.size() == 1; });
         }},
        {"config/SYSM0001.TXT", ";Do not manually edit\r\nEnabled=Yes\r\nSubject=Edited\r\nBody\r\n",
         "LOADSYSM,SYSM0001.TXT,Data Modified",
         [](const EngineState& s) {
             return s.systemMessages.Read(
                 [](const auto& slots) { return slots[0].subject == std::string("Edited"); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deltaLine);
        EXPECT_FALSE(c.holds(*running));
        folder.WriteFile(c.file, c.content);
        folder.WriteFile("change.dlt", std::string("SRC,Veltrane Admin\r\n") + c.deltaLine + "\r\n");
        update.ScanUpdateRequests();
        ASSERT_FALSE(folder.Exists("change.dlt")) << "not applied";
        EXPECT_TRUE(c.holds(*running));
    }
    FreeGlobalStructures(*running);
}

// A SET line's number keeps twelve digits: a size in bytes passes 32 bits
// whole before the row's range is applied.
TEST(SetLineNumbers, TwelveDigitsCount) {
    EXPECT_EQ(DeltaNumber("4294967296"), 4294967296LL);
    EXPECT_EQ(DeltaNumber(" -99999999999999"), -999999999999LL);
    EXPECT_EQ(DeltaNumber("+x"), 0);
}

}  // namespace
}  // namespace veltrane::engine::testing
