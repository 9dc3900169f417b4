// The account, domain, alias and replacement lines, each field written with
// the values a file may hold (Y, Yes, 1, True, E, N, blanks, a number past 31
// or 32 bits, a negative number, letters in a number, another letter case, a
// short line, an extra field): what a fresh
// console shows of the line (its page's row and the record its dialog
// edits) and what the server holds, read at its start and taken live from a
// delta file's ADD line, agree field by field.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "admin/model/admin_model.h"
#include "common/ini_line.h"
#include "platform/sys/ascii.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/engine_state.h"
#include "server/engine/live/live_update.h"
#include "tests/support/engine_fakes.h"

namespace veltrane {
namespace {

// Every entry is put into every varied field, whatever the field holds, so a switch also gets
// numbers and a number also gets words. The order matters: the account test finds one line by
// position. Entry 21 is "3000000000", and with 28 entries and variation starting at field 1, field
// 15 (the mailbox limit) begins at 14 * 28, so that line is user413. An entry added before it
// shifts the index.
const std::vector<std::string> kValues = {
    "Y",  "Yes", "yes", "1",       "0",   "True", "E",     "Enabled", "enabled", "N",
    "No", "",    "   ", " Yes",    "D",   "Discard", "discard", "R", "reply", "Postmaster",
    "2048", "3000000000", "4294967296", "99999999999999999999", "-5", "-3000000000", "12abc",
    "abc"};

using Files = std::map<std::string, std::string>;

// The keys carry the config/ folder and must match the file names in Lines exactly, because added
// lines are appended to the entry of the same name.
Files Base() {
    return {{"config/VELTRANE.DAT",
             "PrimaryDomain=veltrane.test\r\nPostmasterAddress=postmaster@veltrane.test\r\n"},
            {"config/CONNECT.DAT", ""},
            {"config/SCHEDULE.DAT", ""},
            {"config/PARSE.DAT", ""},
            {"config/DOMAIN.DAT", "HostedDomain=veltrane.test,Enabled,Postmaster\r\n"}};
}

// The lines of one kind as a table's test writes them: key, then values.
struct Lines {
    // A path as in Base(); a file that Base() lacks, such as config/USERS.DAT, is created.
    std::string file;
    std::string key;
    // The word after "ADD," in a delta file. It is kept apart from the key because the two can
    // differ: ALIAS.DAT has AliasAccount, the delta line AliasEntry.
    std::string deltaKind;
    // The text after "=", one entry for each line.
    std::vector<std::string> values;
};

class ListFieldsAccounts : public ::testing::Test, public engine::testing::EngineFixture {
  protected:
    // Owns both programs' state. The server's global structures are freed in the destructor,
    // before the unique_ptr deletes the state they belong to.
    struct Both {
        std::unique_ptr<engine::EngineState> server;
        std::unique_ptr<admin::AdminModel> console;
        Both() = default;
        // A moved-from Both has a null server, so the destructor's test keeps the structures from
        // being freed twice. Declaring this constructor also removes the implicit default one,
        // hence the line above it.
        Both(Both&&) = default;
        ~Both() {
            if (server) engine::FreeGlobalStructures(*server);
        }
    };

    // Both programs read the base with these lines added.
    Both ReadBoth(const Lines& lines) {
        Files files = Base();
        for (const std::string& value : lines.values)
            files[lines.file] += lines.key + "=" + value + "\r\n";
        for (const auto& [path, content] : files) folder.WriteFile(path, content);
        Both both;
        both.server = std::make_unique<engine::EngineState>();
        both.console = std::make_unique<admin::AdminModel>();
        // EXPECT and not ASSERT, since gtest's fatal assertions work only in functions that return
        // void.
        EXPECT_EQ(engine::InitEngineState(*both.server, kStart), 0);
        EXPECT_EQ(engine::ReadSystemConfiguration(*both.server, folder.path()), 0);
        admin::InitModelDefaults(*both.console);
        // Set before LoadAllConfig, which is given no path and finds the files through the model.
        // The model's directory ends in a slash, while the server takes the path without one.
        both.console->BaseDirectory = folder.path() + "/";
        admin::LoadAllConfig(*both.console);
        return both;
    }

    // A second engine, started on the base alone, given every line by a
    // delta file's ADD line.
    std::unique_ptr<engine::EngineState> TakenLive(const Lines& lines) {
        Files files = Base();
        // Indexing creates an empty entry when Base() has none, so the write below replaces the
        // file ReadBoth left in the same folder. DOMAIN.DAT keeps its base line. Without this the
        // engine would already hold the lines at its start, and the ADD lines would prove nothing.
        // Call this after ReadBoth, whose results are in memory by then.
        files[lines.file];  // without the lines
        for (const auto& [path, content] : files) folder.WriteFile(path, content);
        auto live = std::make_unique<engine::EngineState>();
        EXPECT_EQ(engine::InitEngineState(*live, kStart), 0);
        EXPECT_EQ(engine::ReadSystemConfiguration(*live, folder.path()), 0);
        engine::EngineContext c{*live, runtime, log, clock, services, jobs};
        // The delta line carries the value the file holds: the readers of
        // the files take it without its outer blanks.
        for (std::string value : lines.values) {
            common::TrimSpaces(value);
            // For the first hosted domain this is "ADD,HostedDomain,h0,Y,Discard".
            engine::ApplyUpdateLine(c, "ADD," + lines.deltaKind + "," + value);
        }
        // The caller must call FreeGlobalStructures on the result; unlike Both, the bare pointer
        // does not do it.
        return live;
    }
};

// Nothing is quoted, so a comma inside a field yields further fields when the line is read.
std::string Join(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
    return line;
}

// Every value in every field of a base line, and the short, long and odd lines.
std::vector<std::string> Variants(const std::vector<std::string>& base, std::size_t firstField,
                                  const std::string& prefix) {
    std::vector<std::string> lines;
    // Counts on across the fields, so each line gets a name of its own and none replaces another
    // in the maps keyed by name. Field 0 holds that name, so firstField must be at least 1.
    int n = 0;
    for (std::size_t field = firstField; field < base.size(); ++field)
        for (const std::string& value : kValues) {
            std::vector<std::string> fields = base;
            fields[0] = prefix + std::to_string(n++);
            fields[field] = value;
            lines.push_back(Join(fields));
        }
    // Name and second field only, as in "usershort,Joe Bloggs"; the base needs at least two
    // fields.
    std::vector<std::string> shortLine(base.begin(), base.begin() + 2);
    shortLine[0] = prefix + "short";
    lines.push_back(Join(shortLine));
    lines.push_back(prefix + "bare");
    std::vector<std::string> longer = base;
    longer[0] = prefix + "extra";
    // One string, but its comma makes two surplus fields in the written line.
    longer.push_back("extra,field");
    lines.push_back(Join(longer));
    return lines;
}

// ---- UserAccount

std::string Account(bool enabled, const std::vector<std::string>& texts,
                    const std::vector<bool>& switches, std::int64_t limit) {
    // Both programs' records are reduced to one text, so a mismatch prints readable fields.
    // Account(true, {"a", "b"}, {true, false}, 5) gives "enabled=1 limit=5 switches=10 [a] [b]".
    // The brackets make outer blanks visible. Switches and texts have no labels, so both callers
    // must pass them in the same order.
    std::ostringstream out;
    out << "enabled=" << enabled << " limit=" << limit << " switches=";
    for (bool on : switches) out << on;
    for (const std::string& text : texts) out << " [" << text << "]";
    return out.str();
}

std::map<std::string, std::string> ServerAccounts(const engine::EngineState& state) {
    // Keyed by the upper-case name, which makes the comparison independent of the order each
    // program keeps. The name as spelled is still among the texts, so a difference in case is
    // found.
    std::map<std::string, std::string> accounts;
    for (const engine::UserRecord& r : state.users->Users())
        accounts[sys::Upper(r.accountName)] = Account(
            r.enabled,
            {r.accountName, r.fullName, r.mailStoreDirectory, r.passwordText, r.netNotifyAccount,
             r.forwardTo, r.autoPrintQueue, r.ravelinRule},
            {r.userUpdate, r.netNotify, r.forwarding, r.forwardExternal, r.keepCopy,
             r.forwardAsAttachment, r.useNetWarePassword},
            r.mailboxSizeLimitKb);
    return accounts;
}

std::map<std::string, std::string> ConsoleAccounts(const admin::AdminModel& model) {
    std::map<std::string, std::string> accounts;
    for (auto* row = model.UserAccountTable->GetHead(); row; row = row->Next()) {
        const auto& r = *row->RecordAs<admin::UserAccountRecord>();
        // The enabled mark, name and full name come from the page's row, the rest from the record
        // behind it.
        accounts[sys::Upper(row->Column(1))] = Account(
            row->Column(0) == "T",
            {row->Column(1), row->Column(2), r.mail_store_directory.str(), r.password.str(),
             r.net_notify_account.str(), r.forward_to.str(), r.print_queue.str(),
             r.ravelin_rule.str()},
            {r.remote_user_update != 0, r.net_notify != 0, r.forwarding != 0,
             r.forward_external != 0, r.keep_copy != 0, r.forward_as_attachment != 0,
             r.netware_password != 0},
            r.mailbox_size_limit);
    }
    return accounts;
}

TEST_F(ListFieldsAccounts, EveryAccountFieldIsShownAsTheServerHoldsIt) {
    Lines lines{"config/USERS.DAT", "UserAccount", "UserAccount",
                Variants({"joe", "Joe Bloggs", "joe", "ABCDEF0123", "Enabled", "Disabled",
                          "Enabled", "ws1", "No", "No", "Yes", "No", "fwd@x.test", "queue", "No",
                          "100", "Rule"},
                         1, "user")};
    Both both = ReadBoth(lines);
    const auto server = ServerAccounts(*both.server);
    // Two maps that both lack a line would still be equal; the count shows that every line, the
    // short and bare ones included, became an account.
    ASSERT_EQ(server.size(), lines.values.size());
    EXPECT_EQ(ConsoleAccounts(*both.console), server);
    auto live = TakenLive(lines);
    EXPECT_EQ(ServerAccounts(*live), server);
    engine::FreeGlobalStructures(*live);
    // The limit past 32 bits reads as its bound, never wrapped.
    EXPECT_NE(server.at("USER" + std::to_string(14 * kValues.size() + 21)).find("limit=2147483647"),
              std::string::npos);
}

// ---- HostedDomain and RemoteDomain

std::string Domain(const std::string& name, bool enabled, const std::string& host, bool lookUp,
                   int action, const std::string& forward) {
    std::ostringstream out;
    out << name << " enabled=" << enabled << " host=[" << host << "] lookup=" << lookUp
        << " action=" << action << " forward=[" << forward << "]";
    return out.str();
}

std::vector<std::string> ServerDomains(const engine::EngineState& state, bool hosted) {
    // A vector and not a map, so the two programs must also agree on the order of the domains.
    std::vector<std::string> domains;
    for (const engine::DomainEntry& d :
         hosted ? state.domains->HostedDomains() : state.domains->RemoteDomains())
        domains.push_back(Domain(d.name, d.enabled, d.destinationHost, d.lookUpLocalUsers,
                                 static_cast<int>(d.action), d.forwardAccountName));
    return domains;
}

std::vector<std::string> ConsoleDomains(const admin::AdminModel& model, bool hosted) {
    std::vector<std::string> domains;
    if (hosted) {
        // A hosted domain shows no host, look-up or forward account here, so the fixed blanks
        // require the server to hold these empty or off. The action is compared as a number, which
        // ties the console's values to those of the server's enum.
        for (auto* row = model.HostedDomainTable->GetHead(); row; row = row->Next())
            domains.push_back(Domain(row->Column(1), row->Column(0) == "T", "", false,
                                     row->RecordAs<admin::HostedDomainRecord>()->action, ""));
    } else {
        for (auto* row = model.RemoteDomainTable->GetHead(); row; row = row->Next()) {
            const auto& r = *row->RecordAs<admin::RemoteDomainRecord>();
            domains.push_back(Domain(row->Column(1), row->Column(0) == "T", row->Column(2),
                                     r.use_local_users != 0, r.action, r.forward_account.str()));
        }
    }
    return domains;
}

TEST_F(ListFieldsAccounts, EveryDomainFieldIsShownAsTheServerHoldsIt) {
    for (const bool hosted : {true, false}) {
        SCOPED_TRACE(hosted ? "HostedDomain" : "RemoteDomain");
        const std::string key = hosted ? "HostedDomain" : "RemoteDomain";
        Lines lines{"config/DOMAIN.DAT", key, key,
                    hosted ? Variants({"h.test", "Enabled", "Discard"}, 1, "h")
                           : Variants({"r.test", "Enabled", "host.test", "Enabled", "Reply", "joe"},
                                      1, "r")};
        Both both = ReadBoth(lines);
        const auto server = ServerDomains(*both.server, hosted);
        // Base() already has one hosted domain, veltrane.test, and no remote one: 2 * 28 + 3 lines
        // give 60 hosted domains, 5 * 28 + 3 give 143 remote ones.
        EXPECT_EQ(server.size(), lines.values.size() + (hosted ? 1 : 0));
        EXPECT_EQ(ConsoleDomains(*both.console, hosted), server);
        auto live = TakenLive(lines);
        EXPECT_EQ(ServerDomains(*live, hosted), server);
        engine::FreeGlobalStructures(*live);
    }
}

// ---- AliasAccount and ReplaceRule

TEST_F(ListFieldsAccounts, AliasesAndRulesAreShownAsTheServerHoldsThem) {
    Lines aliases{"config/ALIAS.DAT", "AliasAccount", "AliasEntry",
                  {"boss,joe", "Boss2,JOE", "two,joe,extra", " spaced , joe ", "nocomma",
                   "chain,boss"}};
    Both both = ReadBoth(aliases);
    std::map<std::string, std::string> shown;
    for (auto* row = both.console->AliasTable->GetHead(); row; row = row->Next())
        shown[row->Column(0)] = row->Column(1);
    // The server is asked only for names the console shows, and a name it lacks is left out, which
    // makes the maps differ. The count catches the reverse, an alias that the server alone holds.
    auto held = [&shown](const engine::EngineState& s) {
        std::map<std::string, std::string> targets;
        for (const auto& [name, target] : shown)
            if (auto found = s.users->FindAliasTarget(name)) targets[name] = *found;
        EXPECT_EQ(s.users->AliasCount(), shown.size());
        return targets;
    };
    EXPECT_EQ(held(*both.server), shown);
    // Only the first comma divides the line; the rest belongs to the target.
    EXPECT_EQ(shown.at("two"), "joe,extra");
    // Six lines give five aliases, since "nocomma" names no target.
    EXPECT_EQ(shown.size(), 5u);
    auto live = TakenLive(aliases);
    EXPECT_EQ(held(*live), shown);
    engine::FreeGlobalStructures(*live);

    Lines rules{"config/REPLACE.DAT", "ReplaceRule", "ReplaceRule",
                {"*@old.test,*@new.test", "a@x.test,b@x.test,c", "nocomma", ",empty@x.test"}};
    Both ruled = ReadBoth(rules);
    std::vector<std::pair<std::string, std::string>> consoleRules, serverRules;
    for (auto* row = ruled.console->ReplaceRuleTable->GetHead(); row; row = row->Next())
        consoleRules.emplace_back(row->Column(0), row->Column(1));
    // The strings are copied out within the callback, so the comparison does not depend on the
    // list afterwards.
    ruled.server->replaceRules.Read([&](const auto& list) {
        for (const auto& rule : list) serverRules.emplace_back(rule.pattern, rule.replacement);
        return 0;
    });
    // Compared in order as well as content.
    EXPECT_EQ(consoleRules, serverRules);
    // Four lines give three rules, and the comparison above requires both programs to leave out
    // the same one.
    EXPECT_EQ(serverRules.size(), 3u);
}

}  // namespace
}  // namespace veltrane
