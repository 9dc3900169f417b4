// One table over every catalogued setting that both the server and the console
// hold: the same base directory, read by the server's start-up readers and by
// the console's model, must give the same value through the setting's row,
// whether the file lacks the key, names it by an older name or holds a value
// out of range. Files in the numbered layout are also read directly and through Halvern's
// conversion, and the server must take the same ports, bind addresses and
// switches from both. Other tables of settings (accounts, collectors, domains)
// belong here too, as further cases of the same fixture.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "admin/model/admin_model.h"
#include "admin/model/config_command.h"
#include "admin/model/config_editor.h"
#include "admin/model/model_members.h"
#include "common/password_codec.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "server/engine/base/log.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/engine_state.h"
#include "tests/server/engine/held_settings.h"
#include "tests/suite/both_programs.h"
#include "tests/support/sys_temp_folder.h"
#include "wizards/halvern/converter.h"

namespace veltrane {
namespace {

using common::Setting;
using common::SettingKind;
namespace settings = common::settings;

using Files = test::ConfigFiles;
using test::SmallestBase;

// The file of config/ a row lives in, as the server spells it.
std::string FileOf(const Setting& s) {
    return sys::Upper(s.file);
}

std::string OptionWord(const Setting& s, std::int64_t index) {
    std::string_view words = s.options;
    for (std::int64_t i = 0; i < index; ++i) {
        std::size_t bar = words.find('|');
        if (bar == std::string_view::npos) return {};
        words.remove_prefix(bar + 1);
    }
    return std::string(words.substr(0, words.find('|')));
}

// How a file writes the value of the row (a number, Yes or No, a word).
std::string ValueText(const Setting& s, std::int64_t value) {
    switch (s.kind) {
        case SettingKind::kFlag:
            return value ? "Yes" : "No";
        case SettingKind::kOption:
            return OptionWord(s, value);
        default:
            return std::to_string(value);
    }
}

std::vector<std::string> Names(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        std::size_t bar = list.find('|');
        names.emplace_back(list.substr(0, bar));
        if (bar == std::string_view::npos) break;
        list.remove_prefix(bar + 1);
    }
    return names;
}

using Read = test::BothRead;

class SettingsRoundTrip : public test::BothProgramsTest {
  protected:
    // The rows both programs hold as a number, flag or option.
    struct Pair {
        const Setting* setting;
        std::function<std::int64_t(const engine::EngineState&)> server;
        std::int32_t admin::AdminModel::*console;
    };
    static const std::vector<Pair>& Pairs() {
        static const std::vector<Pair> pairs = [] {
            std::vector<Pair> out;
            for (const engine::testing::Held& h : engine::testing::HeldSettings()) {
                if (auto member = admin::CatalogueNumberMember(*h.setting))
                    out.push_back({h.setting, h.value, member});
            }
            return out;
        }();
        return pairs;
    }

    // The server's value of the row as the console represents it.
    static std::int64_t ServerValue(const Pair& p, const engine::EngineState& s) {
        const common::ConsoleDifference& d = p.setting->consoleDifference;
        if (d.kind == common::ConsoleDifference::kDisabledAsNumber) {
            bool inForce = p.setting == &settings::DNSCacheMinimumAge ? s.dnsCacheMinimumAgeInForce
                           : p.setting == &settings::DNSCacheMaximumAge
                               ? s.dnsCacheMaximumAgeInForce
                           : p.setting == &settings::MXCacheMinimumAge ? s.mxCacheMinimumAgeInForce
                                                                       : s.mxCacheMaximumAgeInForce;
            if (!inForce) return d.disabledValue;
        }
        return p.server(s);
    }

    // Two rows nothing acts on are read in two ways, each program its own,
    // and are not compared: the server reads the console's KavrinBandwidth
    // only as the flag ManagerBandwidth, and RealTimeMonitorDisplay, a number
    // in the console, as a Yes/No flag.
    static bool ReadInTwoWays(const Setting& s) {
        return &s == &settings::KavrinBandwidth || &s == &settings::RealTimeMonitorDisplay;
    }

    // Every pair agrees, or the mismatches are named.
    static void ExpectAgree(const Read& r, const std::string& where,
                            const std::set<const Setting*>& only = {}) {
        for (const Pair& p : Pairs()) {
            if (ReadInTwoWays(*p.setting)) continue;
            if (!only.empty() && !only.count(p.setting)) continue;
            EXPECT_EQ(r.console.*p.console, ServerValue(p, *r.server))
                << where << ": " << p.setting->key << " (console, server)";
        }
    }

    using M = admin::AdminModel;
    using E = const engine::EngineState&;
    using ES = engine::EngineState;
    // One list the server reads, and the lines written for it.
    struct ListCase {
        const Setting* row;
        std::string full, shortLine;  // shortLine empty: the list has one field
        std::function<std::size_t(E)> server;
        std::unique_ptr<admin::StringTable> M::*console;
        bool set = false;      // the server holds an entry once however often it is written
        std::size_t base = 0;  // entries of the smallest base, in both
        // A record by its name: the server takes the first of two lines (and
        // does not start); the console shows the second too, noted.
        bool keyed = false;
        std::vector<std::string> dropped;  // values both pass by (a line lacking what it needs)
        std::string other;                 // a whole line of another form both take as an entry
        std::string context;               // a whole line the entries need, no entry itself
        // The console's entries where they are not the rows of `console`.
        std::function<std::size_t(const M&)> shownBy;
    };
    // The size of a list the engine state holds.
    static std::function<std::size_t(E)> Size(auto ES::*member) {
        return [member](E s) { return (s.*member).Read([](const auto& l) { return l.size(); }); };
    }

    // For each list: its line, a line of blanks, the line again, its short
    // line, the line both pass by and the line of another form. The console
    // shows an entry for every line the server acts on, and no other.
    void ExpectEveryLineShown(const std::vector<ListCase>& lists) {
        for (const ListCase& l : lists) {
            SCOPED_TRACE(std::string(l.row->key));
            Files files = SmallestBase();
            const std::string key = std::string(l.row->key) + "=";
            std::string& file = files[FileOf(*l.row)];
            file += key + l.full + "\r\n" + key + "   \r\n" + key + l.full + "\r\n";
            if (!l.shortLine.empty()) file += key + l.shortLine + "\r\n";
            for (const std::string& value : l.dropped) file += key + value + "\r\n";
            if (!l.other.empty()) file += l.other + "\r\n";
            if (!l.context.empty()) file += l.context + "\r\n";
            auto r = ReadBoth(files);
            // A record written twice stops the server's start-up, which names
            // it in the log; it holds the first all the same.
            if (!l.keyed) {
                ASSERT_EQ(r->serverResult, 0);
            }
            const std::size_t shown =
                l.shownBy ? l.shownBy(r->console)
                          : static_cast<std::size_t>((r->console.*l.console)->RowCount());
            const std::size_t acted = l.server(*r->server);
            const std::size_t lines = 2 + (l.shortLine.empty() ? 0 : 1) + (l.other.empty() ? 0 : 1);
            // Every line shown, the copy as well; the server holds the copy
            // once where its list is a set, and of a record written twice
            // the first.
            EXPECT_EQ(shown, l.base + lines);
            EXPECT_EQ(acted, l.base + (l.set || l.keyed ? lines - 1 : lines));
        }
    }
};

// A base without the key: the console shows what the server runs.
TEST_F(SettingsRoundTrip, AKeyTheFilesLackShowsWhatTheServerRuns) {
    auto r = ReadBoth(SmallestBase());
    ASSERT_EQ(r->serverResult, 0);
    ExpectAgree(*r, "absent");
}

// Each older name, holding a value other than the default, is read by both
// programs as the same setting.
TEST_F(SettingsRoundTrip, EveryOlderNameIsReadTheSameWayByBoth) {
    for (const Pair& p : Pairs()) {
        const Setting& s = *p.setting;
        if (ReadInTwoWays(s)) continue;
        for (const std::string& older : Names(s.olderNames)) {
            std::int64_t value =
                s.kind == SettingKind::kNumber
                    ? (s.server.defaultValue + 1 <= s.server.maximum ? s.server.defaultValue + 1
                                                                     : s.server.defaultValue - 1)
                    : (s.server.defaultValue == 0 ? 1 : 0);
            if (s.defaultIsNone) value = s.server.minimum + 1;
            Files files = SmallestBase();
            files[FileOf(s)] += older + "=" + ValueText(s, value) + "\r\n";
            auto r = ReadBoth(files);
            ASSERT_EQ(r->serverResult, 0) << older;
            ExpectAgree(*r, older, {&s});
            EXPECT_EQ(ServerValue(p, *r->server), value) << older << " is not read for " << s.key;
        }
    }
}

// The POP ports' older names, with two different values, name two ports.
TEST_F(SettingsRoundTrip, PopInIsTheCollectionPortAndPopOutTheListeningPort) {
    Files files = SmallestBase();
    files["VELTRANE.DAT"] += "POP_In=2110\r\nPOP_Out=1110\r\n";
    auto r = ReadBoth(files);
    ASSERT_EQ(r->serverResult, 0);
    EXPECT_EQ(r->server->listenPort[engine::kPopListener], 1110);
    EXPECT_EQ(r->server->popCollectionPort, 2110);
    EXPECT_EQ(r->console.POPServerListenPort, 1110);
    EXPECT_EQ(r->console.POPCollectionPort, 2110);
}

// The older single lines of the bind addresses and switches cover the six
// listeners, the remote console's among them, in both programs.
TEST_F(SettingsRoundTrip, OlderBindingLinesCoverTheSixListenersInBoth) {
    Files files = SmallestBase();
    files["VELTRANE.DAT"] += "IP_Binding=Manual\r\nIP_Address=10.1.2.3\r\n";
    auto r = ReadBoth(files);
    ASSERT_EQ(r->serverResult, 0);
    const admin::AdminModel& m = r->console;
    const std::int32_t switches[] = {m.IP_POPBinding,  m.IP_SMTPBinding, m.IP_IMAPBinding,
                                     m.IP_NNTPBinding, m.IP_HTTPBinding, m.IP_KavrinBinding};
    const std::string addresses[] = {m.IP_POPBindAddress.str(),  m.IP_SMTPBindAddress.str(),
                                     m.IP_IMAPBindAddress.str(), m.IP_NNTPBindAddress.str(),
                                     m.IP_HTTPBindAddress.str(), m.IP_KavrinBindAddress.str()};
    for (int i = 0; i < engine::kListenerCount; ++i) {
        SCOPED_TRACE(std::string(engine::kListenerSettings[i].binding->key));
        EXPECT_TRUE(r->server->bindSpecific[i]);
        EXPECT_EQ(switches[i], 1);
        EXPECT_EQ(r->server->bindAddress[i].Value(), "10.1.2.3");
        EXPECT_EQ(addresses[i], "10.1.2.3");
    }

    files = SmallestBase();
    files["VELTRANE.DAT"] += "RemoteBindIP=10.9.8.7\r\n";
    r = ReadBoth(files);
    EXPECT_EQ(r->server->bindAddress[engine::kKavrinListener].Value(), "10.9.8.7");
    EXPECT_EQ(r->console.IP_KavrinBindAddress.str(), "10.9.8.7");
}

// An older name several rows share (ClientTimeOut, EnableManagerInboundCC):
// the console saving one row of the group leaves every other row meaning what
// it meant, to both programs, and the saved row takes its value although its
// own key stood above the older line (the last line read wins).
TEST_F(SettingsRoundTrip, SavingOneRowOfASharedOlderNameKeepsTheOthers) {
    std::map<std::string, std::vector<const Pair*>> groups;
    for (const Pair& p : Pairs())
        for (const std::string& older : Names(p.setting->olderNames))
            groups[sys::Upper(older)].push_back(&p);
    std::size_t shared = 0;
    for (const auto& [older, rows] : groups) {
        if (rows.size() < 2) continue;
        ++shared;
        const Setting& first = *rows.front()->setting;
        // A value every row of the group takes, other than its default.
        const std::string held = first.kind == SettingKind::kNumber ? "5" : "Yes";
        for (const Pair* saved : rows) {
            const Setting& s = *saved->setting;
            for (bool keyAbove : {false, true}) {
                SCOPED_TRACE(std::string(s.key) + (keyAbove ? ", its key above " : ", ") + older);
                Files files = SmallestBase();
                std::string& file = files[FileOf(s)];
                if (keyAbove) file += std::string(s.key) + "=" + ValueText(s, 1) + "\r\n";
                file += older + "=" + held + "\r\n";
                auto before = ReadBoth(files);
                ASSERT_EQ(before->serverResult, 0);

                // The console's save of the one row: 8 minutes, or off.
                const std::int64_t value = s.kind == SettingKind::kNumber ? 8 : 0;
                file = admin::PrepareConfigText(file);
                ASSERT_TRUE(
                    admin::EditConfigText(file, admin::SetCommand(s), std::to_string(value)));
                auto after = ReadBoth(files);
                ASSERT_EQ(after->serverResult, 0);
                for (const Pair* row : rows) {
                    const std::int64_t expected =
                        row == saved ? value : ServerValue(*row, *before->server);
                    EXPECT_EQ(ServerValue(*row, *after->server), expected)
                        << row->setting->key << " (server)\n"
                        << file;
                    EXPECT_EQ(after->console.*row->console, expected)
                        << row->setting->key << " (console)\n"
                        << file;
                }
            }
        }
    }
    EXPECT_GE(shared, 2u);
}

// A value out of range, above and below, is taken as the server takes it.
TEST_F(SettingsRoundTrip, AValueOutOfRangeIsTakenAsTheServerTakesIt) {
    for (const Pair& p : Pairs()) {
        const Setting& s = *p.setting;
        if (s.kind != SettingKind::kNumber || s.server.minimum >= s.server.maximum) continue;
        for (std::int64_t value : {s.server.maximum + 1, s.server.minimum - 1}) {
            if (value > INT32_MAX || value < INT32_MIN) continue;
            Files files = SmallestBase();
            files[FileOf(s)] += std::string(s.key) + "=" + std::to_string(value) + "\r\n";
            auto r = ReadBoth(files);
            ASSERT_EQ(r->serverResult, 0) << s.key;
            ExpectAgree(*r, s.key.data() + std::string("=") + std::to_string(value), {&s});
        }
    }
}

// Values an administrator writes by hand, each one written for every row at
// once: both programs take each as the server does (a switch by its rule, an
// option by its first letter in either case, a number clamped to 32 bits, a
// value of blanks skipped).
TEST_F(SettingsRoundTrip, AValueWrittenByHandIsReadTheSameWayByBoth) {
    for (const std::string value :
         {"0", "1", "12", "yes", "True", "abc", "   ", "99999999999", "-7", "-1"}) {
        Files files = SmallestBase();
        std::set<const Setting*> written;
        for (const Pair& p : Pairs()) {
            if (ReadInTwoWays(*p.setting)) continue;
            files[FileOf(*p.setting)] += std::string(p.setting->key) + "=" + value + "\r\n";
            written.insert(p.setting);
        }
        auto r = ReadBoth(files);
        ASSERT_EQ(r->serverResult, 0) << value;
        ExpectAgree(*r, "'" + value + "'", written);
        if (value[0] == '-') {
            // A negative cache age is no age in force.
            EXPECT_FALSE(r->server->dnsCacheMinimumAgeInForce) << value;
            EXPECT_FALSE(r->server->mxCacheMaximumAgeInForce) << value;
        }
    }
}

// A line of blanks after a value leaves the value before it, in both.
TEST_F(SettingsRoundTrip, ALineOfBlanksLeavesTheValueBeforeIt) {
    Files files = SmallestBase();
    std::set<const Setting*> written;
    for (const Pair& p : Pairs()) {
        const Setting& s = *p.setting;
        if (ReadInTwoWays(s)) continue;
        written.insert(&s);
        std::int64_t value = s.kind == SettingKind::kNumber ? s.server.FieldDefault() + 1
                                                            : (s.server.defaultValue == 0 ? 1 : 0);
        files[FileOf(s)] += std::string(s.key) + "=" + ValueText(s, value) + "\r\n" +
                            std::string(s.key) + "=   \r\n";
    }
    auto r = ReadBoth(files);
    ASSERT_EQ(r->serverResult, 0);
    ExpectAgree(*r, "value, then blanks", written);
    EXPECT_EQ(r->console.EnablePOPServer, 1);
}

// Every option word, in upper and in lower case, reads as its own option.
TEST_F(SettingsRoundTrip, OptionWordsAreReadWithoutRegardToCase) {
    for (bool upper : {true, false}) {
        for (std::int64_t index = 0; index < 5; ++index) {
            Files files = SmallestBase();
            std::set<const Setting*> written;
            for (const Pair& p : Pairs()) {
                const Setting& s = *p.setting;
                if (s.kind != SettingKind::kOption || ReadInTwoWays(s)) continue;
                std::string word = OptionWord(s, index);
                if (word.empty()) continue;
                files[FileOf(s)] += std::string(s.key) + "=" +
                                    (upper ? sys::Upper(word) : sys::Lower(word)) + "\r\n";
                written.insert(&s);
            }
            auto r = ReadBoth(files);
            ASSERT_EQ(r->serverResult, 0);
            ExpectAgree(
                *r, (upper ? "upper case, option " : "lower case, option ") + std::to_string(index),
                written);
            for (const Pair& p : Pairs())
                if (written.count(p.setting)) {
                    EXPECT_EQ(r->console.*p.console, index) << p.setting->key << " " << upper;
                }
        }
    }
}

// The list lines the server reads: a short line (the fields it lacks filled
// as the server fills them), a blank line and a line written twice. The
// console shows an entry for every line the server acts on.
TEST_F(SettingsRoundTrip, EveryListLineTheServerActsOnIsShownByTheConsole) {
    using List = ListCase;
    const std::string password = common::EncodePasswordText("secret");
    const std::vector<List> lists = {
        {&settings::MAILFROMRejectionAddress, "spam@bad.test", "",
         [](E s) { return s.senderRejection->Size(); }, &M::MailFromRejectionTable, true},
        {&settings::RCPTTORejectionAddress, "nobody@bad.test", "",
         [](E s) { return s.recipientRejection->Size(); }, &M::RcptToRejectionTable, true},
        {&settings::SMTPToSpoolDir, "spooled", "", Size(&ES::smtpToSpoolDir),
         &M::SpoolRedirectTable},
        {&settings::To, "X-TO:", "", Size(&ES::parseTo), &M::ParseToTable},
        {&settings::From, "X-FROM:", "", Size(&ES::parseFrom), &M::ParseFromTable},
        {&settings::SMTPAddressSecurity, "10.0.0.1,255.255.255.255", "",
         [](E s) { return s.smtpAccess->Size(); }, &M::SMTPFirewallTable},
        {&settings::RavelinRule, "Strip,R,Takes attachments out", "Block", Size(&ES::ravelinRules),
         &M::RavelinRuleTable},
        {&settings::AutoResponder, "info@veltrane.test,Enabled,No,Re: info,,info.txt,,,,",
         "help@veltrane.test,Enabled,No,Help", Size(&ES::responders), &M::AutoResponderTable},
        {&settings::ScanDir, "C:\\PICKUP,,,Yes", "C:\\DROP", Size(&ES::scanFolders),
         &M::ScanDirTable},
        {&settings::InboundSMTPSizeException, "10.0.0.1,255.255.255.255,100", "10.0.0.2,255.0.0.0",
         [](E s) { return s.inboundSizeExceptions->Size(); }, &M::SizeExceptionTable},
        {&settings::KavrinPassword, "admin," + password + ",11111111", "viewer," + password,
         Size(&ES::kavrinPasswords), &M::KavrinAccessTable},
        {&settings::POPCollector,
         "pop.outside.test,anna,Enabled,,No,No,0,No,No,No,No,0,Mailbox,anna,,,,,Leave,",
         "pop2.outside.test,bert", Size(&ES::popCollectors), &M::POPCollectorTable},
        {&settings::ProcessAt, "Mo 08:30", "tu-09:05", Size(&ES::processAt), &M::ScheduleTable},
        {&settings::AntiRelayAddressSecurity, "10.0.0.1,255.255.255.255", "",
         [](E s) { return s.antiRelay->Size(); }, &M::AntiRelayTable},
        {&settings::PriorityHeaderField, "X-PRIORITY:", "", Size(&ES::priorityHeaderField),
         &M::PriorityHeaderTable},
        {&settings::TollivarPath, "/trigger/one,11102222", "", Size(&ES::tollivarPaths),
         &M::TollivarPathTable},
        {&settings::HostedDomain, "two.test,Enabled,Postmaster", "three.test",
         [](E s) { return s.domains->HostedDomains().size(); }, &M::HostedDomainTable, false, 1},
        {&settings::RemoteDomain, "r.test,Enabled,mx.r.test,Enabled,Postmaster,", "r2.test,Enabled",
         [](E s) { return s.domains->RemoteDomains().size(); }, &M::RemoteDomainTable},
    };
    ExpectEveryLineShown(lists);
}

// The other lists the server reads, as above, with the lines both pass by:
// an address list's line without its mask's comma, an AutoCC line without
// all nine option digits, a replacement rule without its comma. (An AutoCC
// entry without a target is shown, not acted on: a new list before its first
// address.) A replacement line under another key is a rule with the key as its
// pattern, and a record written twice is the first. A Ravelin type set
// belongs to the rule it names, in either letter case.
//
// Not here: AuditEvent (a switch per event, no list of entries), IP_Binding
// and IP_Address (the listeners' bindings, compared in
// HalvernKeepsThePortsAndBindingsAnOlderFileMeant), the access groups (the server's Group, Access
// and Update lines, the console's GroupAccess: one file read two ways, acted on by neither),
// MimeType and MIMEImageLink (the server's from its HTTP resource folder, the console's from a file
// of its own), and UserName and NNTPAddressSecurity, which the server does not read.
TEST_F(SettingsRoundTrip, EveryLineOfTheOtherListsTheServerActsOnIsShownByTheConsole) {
    using List = ListCase;
    auto ip = [](std::unique_ptr<engine::IpSecurityList> ES::*list) {
        return [list](E s) { return (s.*list)->Size(); };
    };
    auto other = [](std::size_t i) { return [i](E s) { return s.otherServiceAccess[i]->Size(); }; };
    const std::string password = common::EncodePasswordText("secret");
    auto ravelinTypeSets = [](E s) {
        return s.ravelinRules.Read([](const auto& rules) {
            std::size_t sets = 0;
            for (const auto& rule : rules) sets += rule.typeSets.size();
            return sets;
        });
    };
    const std::string account = "anna,Anna,anna," + password + ",Enabled,,,,,,,,,,,0,";
    const std::vector<List> lists = {
        {&settings::ReplaceRule,
         "*@a.test,*@b.test",
         "",
         Size(&ES::replaceRules),
         &M::ReplaceRuleTable,
         false,
         0,
         false,
         {"nocomma"},
         "*@old.test=*@new.test"},
        {&settings::AutoCC,
         "list@veltrane.test,1100000000000000,a@x.test|b@x.test",
         "",
         Size(&ES::autoCC),
         &M::AutoCCTable,
         false,
         0,
         false,
         {"short@veltrane.test,11000,a@x.test"}},
        {&settings::PriorityRestrictIPAddress,
         "10.0.0.1,255.255.255.255",
         "",
         ip(&ES::priorityRestrictIP),
         &M::PriorityRestrictIPTable,
         false,
         0,
         false,
         {"10.0.0.3"}},
        {&settings::PriorityRestrictEMailAddress, "boss@veltrane.test", "",
         [](E s) { return s.priorityRestrictEMail->Size(); }, &M::PriorityRestrictAddressTable},
        {&settings::POPAddressSecurity,
         "10.0.0.1,255.255.255.255",
         "",
         ip(&ES::popAccess),
         &M::POPFirewallTable,
         false,
         0,
         false,
         {"10.0.0.3"}},
        {&settings::IMAPAddressSecurity,
         "10.0.0.1,",
         "",
         other(0),
         &M::IMAPFirewallTable,
         false,
         0,
         false,
         {"10.0.0.3"}},
        {&settings::HTTPAddressSecurity,
         "10.0.0.1,255.0.0.0",
         "",
         other(2),
         &M::HTTPFirewallTable,
         false,
         0,
         false,
         {"10.0.0.3"}},
        {&settings::KavrinAddressSecurity,
         "127.0.0.1,255.255.255.255",
         "",
         other(3),
         &M::KavrinFirewallTable,
         false,
         0,
         false,
         {"10.0.0.3"}},
        {&settings::PrintDisplayType, "text/plain", "", Size(&ES::printDisplayType),
         &M::PrintDisplayTypeTable},
        {&settings::PrintSuppressType, "image/gif", "", Size(&ES::printSuppressType),
         &M::PrintSuppressTypeTable},
        // Their short line ("host" alone) is not written: the server holds it
        // without acting on it, and the console does not show it.
        {&settings::PersistentLogin, "fs1,anna," + password, "", Size(&ES::persistentLogin),
         &M::PersistentLoginTable},
        {&settings::NetNotifyServer, "fs2,bert," + password, "", Size(&ES::netNotifyServer),
         &M::NetNotifyServerTable},
        {&settings::ETRNActivator,
         "etrn.outside.test,queue1,Enabled",
         "",
         [](E s) { return s.etrn.Read([](const auto& t) { return t.activators.size(); }); },
         &M::ETRNActivatorTable,
         false,
         0,
         false,
         {"etrn.outside.test,queue2"}},
        {&settings::ETRNServerQueue,
         "q1,d.test,mx.d.test,Enabled",
         "",
         [](E s) { return s.etrn.Read([](const auto& t) { return t.serverQueues.size(); }); },
         &M::ETRNServerQueueTable,
         false,
         0,
         false,
         {"q2,d2.test,mx.d2.test"}},
        {&settings::UserAccount, account, "carl", [](E s) { return s.users->UserCount(); },
         &M::UserAccountTable, false, 0, true},
        {&settings::AliasAccount,
         "boss,anna",
         "",
         [](E s) { return s.users->AliasCount(); },
         &M::AliasTable,
         false,
         0,
         true,
         {"nocomma"}},
        {&settings::RavelinTypeSetInfo,
         "Strip,Programs,E,P,store,I,D,E,R,repl.txt,E,sec@veltrane.test,E,reply.txt,E,"
         "alert@veltrane.test,alert.txt,E,scan,scanpw,Gone,application/zip,*.exe",
         "strip",
         ravelinTypeSets,
         nullptr,
         false,
         0,
         false,
         {},
         "",
         "RavelinRule=Strip,R,x",
         [](const M& m) {
             std::size_t sets = 0;
             for (const auto* row = m.RavelinRuleTable->GetHead(); row; row = row->Next())
                 sets += row->RecordAs<admin::RavelinRuleRecord>()->type_sets.size();
             return sets;
         }},
    };
    ExpectEveryLineShown(lists);
}

// The action letter of a domain line (and a remote domain's look-up switch)
// in either letter case: the console holds what the server acts on.
TEST_F(SettingsRoundTrip, ADomainLinesActionIsReadWithoutRegardToCase) {
    using engine::DomainAction;
    struct Case {
        const char* field;
        DomainAction action;
    };
    for (const Case& c :
         {Case{"discard", DomainAction::Discard}, Case{"D", DomainAction::Discard},
          Case{"reply", DomainAction::Reply}, Case{"Reply", DomainAction::Reply},
          Case{"postmaster", DomainAction::Postmaster}, Case{"x", DomainAction::Postmaster}}) {
        for (const char* lookUp : {"enabled", "Yes", "Disabled"}) {
            SCOPED_TRACE(std::string(c.field) + ", look-up " + lookUp);
            Files files = SmallestBase();
            files["DOMAIN.DAT"] += "HostedDomain=two.test,Enabled," + std::string(c.field) +
                                   "\r\nRemoteDomain=r.test,Enabled,mx.r.test," + lookUp + "," +
                                   c.field + ",fwd\r\n";
            auto r = ReadBoth(files);
            ASSERT_EQ(r->serverResult, 0);
            const auto hosted = r->server->domains->HostedDomains();
            const auto remote = r->server->domains->RemoteDomains();
            ASSERT_EQ(hosted.size(), 2u);
            ASSERT_EQ(remote.size(), 1u);
            EXPECT_EQ(hosted.back().action, c.action);
            EXPECT_EQ(remote.back().action, c.action);
            const auto* hostedShown =
                r->console.HostedDomainTable->GetTail()->RecordAs<admin::HostedDomainRecord>();
            const auto* remoteShown =
                r->console.RemoteDomainTable->GetTail()->RecordAs<admin::RemoteDomainRecord>();
            ASSERT_TRUE(hostedShown && remoteShown);
            EXPECT_EQ(hostedShown->action, static_cast<std::int32_t>(c.action));
            EXPECT_EQ(remoteShown->action, static_cast<std::int32_t>(c.action));
            EXPECT_EQ(remoteShown->use_local_users, remote.back().lookUpLocalUsers ? 1 : 0);
        }
    }
}

// Files in the numbered layout, read by the server directly and after Halvern's
// conversion: the same ports, bind addresses and binding switches; but the
// remote console, bound by its own line there (RemoteBindIP, an address),
// which the single binding line never reached.
TEST_F(SettingsRoundTrip, HalvernKeepsThePortsAndBindingsAnOlderFileMeant) {
    const std::string older =
        "PrimaryDomain=veltrane.test\r\nRemotePostMasterName=postmaster@veltrane.test\r\n"
        "POP_In=2110\r\nPOP_Out=1110\r\nSMTP_In=2525\r\nRemoteManagePort=13977\r\n"
        "IP_Binding=Manual\r\nIP_Address=10.1.2.3\r\nRemoteBindIP=10.9.8.7\r\n";
    for (const std::string& main :
         {older, older + "IP_SMTPBinding=Automatic\r\n",
          std::string("PrimaryDomain=veltrane.test\r\nRemotePostMasterName=p@veltrane.test\r\n"
                      "RemoteBindIP=10.9.8.7\r\n")}) {
        Files direct = SmallestBase();
        direct["VELTRANE.DAT"] = main;
        wizards::ConversionRun run;
        Files converted = SmallestBase();
        converted["VELTRANE.DAT"] =
            wizards::ConvertText(run, wizards::ConverterKind::MainConfig, main);
        auto a = ReadBoth(direct);
        auto b = ReadBoth(converted);
        ASSERT_EQ(a->serverResult, 0);
        ASSERT_EQ(b->serverResult, 0) << converted["VELTRANE.DAT"];
        const engine::EngineState& x = *a->server;
        const engine::EngineState& y = *b->server;
        for (int i = 0; i < engine::kListenerCount; ++i) {
            SCOPED_TRACE(std::string(engine::kListenerSettings[i].port->key) + "\n" +
                         converted["VELTRANE.DAT"]);
            EXPECT_EQ(y.listenPort[i], x.listenPort[i]);
            if (i == engine::kKavrinListener) {
                EXPECT_TRUE(y.bindSpecific[i]);
                EXPECT_EQ(y.bindAddress[i].Value(), "10.9.8.7");
                continue;
            }
            EXPECT_EQ(y.bindSpecific[i], x.bindSpecific[i]);
            if (x.bindSpecific[i]) {
                EXPECT_EQ(y.bindAddress[i].Value(), x.bindAddress[i].Value());
            }
        }
        EXPECT_EQ(y.popCollectionPort, x.popCollectionPort);
        // The console shows the converted file as the server runs it.
        EXPECT_EQ(b->console.POPServerListenPort, y.listenPort[engine::kPopListener]);
        EXPECT_EQ(b->console.IP_KavrinBindAddress.str(),
                  y.bindAddress[engine::kKavrinListener].Value());
    }
}

// Every older name, written in lower case as an administrator may have
// typed it: the server takes the same value from the numbered file as from the
// one Halvern makes of it, and the console shows that value.
TEST_F(SettingsRoundTrip, HalvernKeepsWhatEveryOlderNameMeantInAnyCase) {
    const std::map<std::string, wizards::ConverterKind> kinds = {
        {"VELTRANE.DAT", wizards::ConverterKind::MainConfig},
        {"SCHEDULE.DAT", wizards::ConverterKind::Schedule},
        {"CONNECT.DAT", wizards::ConverterKind::Connect}};
    for (const Pair& p : Pairs()) {
        const Setting& s = *p.setting;
        if (ReadInTwoWays(s) || !kinds.count(FileOf(s))) continue;
        for (const std::string& older : Names(s.olderNames)) {
            std::int64_t value = s.kind == SettingKind::kNumber
                                     ? s.server.FieldDefault() + 1
                                     : (s.server.defaultValue == 0 ? 1 : 0);
            if (s.defaultIsNone) value = s.server.minimum + 1;
            Files direct = SmallestBase();
            direct[FileOf(s)] += sys::Lower(older) + "=" + ValueText(s, value) + "\r\n";
            Files converted = SmallestBase();
            wizards::ConversionRun run;
            converted[FileOf(s)] =
                wizards::ConvertText(run, kinds.at(FileOf(s)), "\r\n" + direct[FileOf(s)]);
            auto a = ReadBoth(direct);
            auto b = ReadBoth(converted);
            ASSERT_EQ(a->serverResult, 0) << older;
            ASSERT_EQ(b->serverResult, 0) << older << "\n" << converted[FileOf(s)];
            EXPECT_EQ(ServerValue(p, *a->server), value) << older;
            EXPECT_EQ(ServerValue(p, *b->server), value) << older << "\n" << converted[FileOf(s)];
            EXPECT_EQ(b->console.*p.console, value) << older;
        }
    }
}

// The older outbound mode "scheduled" still sends once converted: what the
// server does with both triggers absent.
TEST_F(SettingsRoundTrip, HalvernKeepsOutboundMailSentForTheScheduledMode) {
    wizards::ConversionRun run;
    Files files = SmallestBase();
    files["SCHEDULE.DAT"] = wizards::ConvertText(run, wizards::ConverterKind::Schedule,
                                                 "OutboundSMTPProcessing=Scheduled\r\n");
    auto converted = ReadBoth(files);
    auto absent = ReadBoth(SmallestBase());
    ASSERT_EQ(converted->serverResult, 0);
    EXPECT_TRUE(converted->server->outboundMailSentOnMailboxLimit);
    EXPECT_FALSE(converted->server->outboundMailSentOnMailAge);
    EXPECT_EQ(converted->server->outboundMailSentOnMailboxLimit.load(),
              absent->server->outboundMailSentOnMailboxLimit.load());
    EXPECT_EQ(converted->console.OutboundMailSentOnMailboxLimit, 1);
    EXPECT_EQ(converted->console.OutboundMailSentOnMailAge, 0);
}

// The Ravelin portals: an older unknown-sender rule becomes the external one,
// and a portal that was switched off names no rule.
TEST_F(SettingsRoundTrip, HalvernKeepsWhatTheRavelinPortalsMeant) {
    struct Case {
        std::string older;
        std::string local, remote, external;
    };
    const Case cases[] = {
        {"RavelinPortalFromSMTPLocalEnabled=Yes\r\nRavelinPortalFromSMTPLocalRule=A\r\n"
         "RavelinPortalFromSMTPRemoteEnabled=No\r\nRavelinPortalFromSMTPRemoteRule=B\r\n"
         "RavelinPortalFromSMTPUnknownEnabled=Yes\r\nRavelinPortalFromSMTPUnknownRule=C\r\n",
         "A", "", "C"},
        {"RavelinPortalFromSMTPUnknownEnabled=No\r\nRavelinPortalFromSMTPUnknownRule=C\r\n", "", "",
         ""},
        {"RavelinPortalFromSMTPExternalRule=D\r\nRavelinPortalFromSMTPUnknownRule=C\r\n", "", "",
         "D"},
    };
    for (const Case& c : cases) {
        wizards::ConversionRun run;
        Files files = SmallestBase();
        files["RAVELIN.DAT"] = wizards::ConvertText(run, wizards::ConverterKind::Ravelin, c.older);
        auto r = ReadBoth(files);
        SCOPED_TRACE(files["RAVELIN.DAT"]);
        ASSERT_EQ(r->serverResult, 0);
        EXPECT_EQ(r->server->ravelinPortalFromSMTPLocalRule.Value(), c.local);
        EXPECT_EQ(r->server->ravelinPortalFromSMTPRemoteRule.Value(), c.remote);
        EXPECT_EQ(r->server->ravelinPortalFromSMTPExternalRule.Value(), c.external);
        EXPECT_EQ(r->console.RavelinPortalFromSMTPExternalRule.str(), c.external);
    }
}

}  // namespace
}  // namespace veltrane
