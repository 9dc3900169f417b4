// The keyed walk of the list builders: it finds each row through its key and
// pairs exactly the rows that a walk restarting at the head after every drop
// pairs, so the changes written are the same, in the same order.
#include <random>

#include "admin/model/builder_support.h"
#include "builder_fixture.h"
#include "platform/sys/ascii.h"
#include "tests/support/sys_thread_time.h"

namespace veltrane::admin {
namespace {

using detail::KeyedWalk;
using detail::WalkKeyedRows;

// The reference walk: every drop starts again at the model list's head, and
// every lookup scans the grid from its first row.
KeyedWalk RestartingWalk(const std::vector<std::string>& modelKeys,
                         const std::vector<std::string>& gridKeys, bool walkAll, bool pairs,
                         const std::function<bool(std::size_t, std::size_t)>& equal,
                         const std::function<bool(std::size_t, std::size_t)>& modMatch) {
    KeyedWalk walk;
    walk.dropped.assign(modelKeys.size(), false);
    walk.paired.assign(modelKeys.size(), std::nullopt);
    walk.used.assign(gridKeys.size(), false);
    for (std::size_t i = 0; i < modelKeys.size();) {
        bool dropped = false;
        if (!walk.dropped[i]) {
            for (std::size_t w = 0; w < gridKeys.size(); ++w) {
                if (walk.used[w] || !sys::EqualsNoCase(modelKeys[i], gridKeys[w])) continue;
                if (equal(i, w)) {
                    walk.dropped[i] = true;
                    walk.used[w] = true;
                    dropped = true;
                }
                if (dropped || !walkAll) break;
            }
        }
        i = dropped ? 0 : i + 1;
    }
    if (!pairs) return walk;
    for (std::size_t i = 0; i < modelKeys.size(); ++i) {
        if (walk.dropped[i]) continue;
        for (std::size_t w = 0; w < gridKeys.size(); ++w) {
            if (walk.used[w] || !sys::EqualsNoCase(modelKeys[i], gridKeys[w])) continue;
            if (!modMatch || modMatch(i, w)) {
                walk.paired[i] = w;
                walk.used[w] = true;
            }
            break;
        }
    }
    return walk;
}

// A row: its key and the value the equality (and the MOD match) compare.
struct Row {
    std::string key;
    std::string value;
};

void ExpectSameWalk(const std::vector<Row>& model, const std::vector<Row>& grid,
                    const std::string& what) {
    std::vector<std::string> modelKeys, gridKeys;
    for (const Row& r : model) modelKeys.push_back(r.key);
    for (const Row& r : grid) gridKeys.push_back(r.key);
    auto equal = [&](std::size_t m, std::size_t w) { return model[m].value == grid[w].value; };
    // The ETRN lists pair only rows whose queue (here: the value's first
    // letter) agrees.
    auto match = [&](std::size_t m, std::size_t w) {
        return model[m].value.substr(0, 1) == grid[w].value.substr(0, 1);
    };
    for (bool walkAll : {false, true}) {
        for (bool pairs : {false, true}) {
            for (bool withMatch : {false, true}) {
                std::function<bool(std::size_t, std::size_t)> modMatch;
                if (withMatch) modMatch = match;
                KeyedWalk expected =
                    RestartingWalk(modelKeys, gridKeys, walkAll, pairs, equal, modMatch);
                KeyedWalk actual =
                    WalkKeyedRows(modelKeys, gridKeys, walkAll, pairs, equal, modMatch);
                SCOPED_TRACE(what + (walkAll ? " walk_all" : "") + (pairs ? " MOD" : "") +
                             (withMatch ? " match" : ""));
                EXPECT_EQ(actual.dropped, expected.dropped);
                EXPECT_EQ(actual.paired, expected.paired);
                EXPECT_EQ(actual.used, expected.used);
            }
        }
    }
}

TEST(KeyedWalk, PairsTheRowsTheRestartingWalkPaired) {
    const struct {
        const char* what;
        std::vector<Row> model, grid;
    } cases[] = {
        {"nothing changed", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}},
        {"a row removed from the top", {{"a", "1"}, {"b", "2"}, {"c", "3"}},
         {{"b", "2"}, {"c", "3"}}},
        {"a value changed", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "9"}}},
        {"renamed", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"x", "2"}}},
        {"letter case", {{"Alice", "1"}}, {{"alice", "1"}}},
        {"added", {{"a", "1"}}, {{"a", "1"}, {"b", "2"}}},
        {"two of a day swapped", {{"Mo", "08:00"}, {"Mo", "09:00"}},
         {{"Mo", "09:00"}, {"Mo", "08:00"}}},
        {"a new time above one of its day", {{"Mo", "09:00"}},
         {{"Mo", "07:00"}, {"Mo", "09:00"}}},
        {"a drop frees a later row for an earlier one",
         {{"k", "2"}, {"k", "1"}, {"k", "3"}}, {{"k", "1"}, {"k", "2"}, {"k", "4"}}},
        {"three of a key rotated", {{"k", "a1"}, {"k", "b2"}, {"k", "c3"}},
         {{"k", "c3"}, {"k", "a1"}, {"k", "b2"}}},
        {"equal keys, changed values", {{"k", "a1"}, {"K", "a2"}}, {{"k", "a3"}, {"k", "b1"}}},
        {"empty lists", {}, {}},
        {"everything removed", {{"a", "1"}, {"b", "2"}}, {}},
    };
    for (const auto& c : cases) ExpectSameWalk(c.model, c.grid, c.what);
}

// Lists drawn at random from few keys and values, so that keys repeat and
// drops free rows for one another in every way.
TEST(KeyedWalk, PairsAsTheRestartingWalkOnListsDrawnAtRandom) {
    std::mt19937 random(87);
    auto draw = [&](int rows) {
        std::vector<Row> list;
        for (int r = 0; r < rows; ++r) {
            std::string key(1, static_cast<char>("abcABC"[random() % 6]));
            std::string value(1, static_cast<char>("xy"[random() % 2]));
            value += static_cast<char>('0' + random() % 3);
            list.push_back({key, value});
        }
        return list;
    };
    for (int round = 0; round < 400; ++round) {
        ExpectSameWalk(draw(static_cast<int>(random() % 9)), draw(static_cast<int>(random() % 9)),
                       "round " + std::to_string(round));
    }
}

// A model and a console of their own for each size measured.
struct AccountsPage {
    test::TempFolder dir;
    AdminModel model;
    MemoryConsole console;

    explicit AccountsPage(int accounts) {
        dir.MakeFolder("config");
        model.BaseDirectory = dir.path() + "/";
        InitModelDefaults(model);
        for (int i = 0; i < accounts; ++i) {
            std::string name = "user" + std::to_string(10000 + i);
            StringTableRow* row = model.UserAccountTable->AddRow({"T", name, name});
            auto record = std::make_unique<UserAccountRecord>();
            record->mail_store_directory = name;
            model.UserAccountTable->AttachRecord(row, std::move(record));
        }
        console.Page(pages::kUserAccounts)
            .LoadFrom(*model.UserAccountTable, CopyRecordAs<UserAccountRecord>);
    }
};

// A fifth of the accounts removed from the top and the last one renamed: the
// builder gives a DEL for each removed row, in order, and the last row's MOD;
// eight times the rows cost the builder about eight times the work, where a
// walk restarting at the head after every drop costs sixty-four times.
TEST(KeyedWalkCost, RemovingRowsNearTheTopCostsInProportionToTheRows) {
    // The builder's processor time for that many accounts.
    auto removeFromTheTop = [](int accounts) {
        const int removed = accounts / 5;
        AccountsPage rig(accounts);
        MemoryListPage& page = rig.console.Page(pages::kUserAccounts);
        for (int i = 0; i < removed; ++i) page.RemoveRow(0);
        page.SetText(accounts - removed - 1, 2, "Last One");

        BuildContext context{rig.model, rig.console, false, {}, {}};
        const double took = test::ThreadSecondsOf([&] { BuildUserAccountChanges(context); });
        const Lines changes = ShowAll(rig.model.PendingChanges);
        EXPECT_EQ(changes.size(), static_cast<std::size_t>(removed + 1)) << accounts;
        for (int i = 0; i < removed && i < static_cast<int>(changes.size()); ++i) {
            EXPECT_EQ(changes[static_cast<std::size_t>(i)].rfind(
                          "DEL UserAccount user" + std::to_string(10000 + i) + " |", 0),
                      0u)
                << changes[static_cast<std::size_t>(i)];
        }
        const std::string last =
            "MOD UserAccount user" + std::to_string(10000 + accounts - 1) + ",Last One,";
        EXPECT_TRUE(!changes.empty() && changes.back().rfind(last, 0) == 0)
            << (changes.empty() ? "no changes" : changes.back());
        EXPECT_EQ(rig.model.UserAccountTable->RowCount(), accounts - removed);
        return took;
    };
    const double few = test::LeastOf(2, [&] { return removeFromTheTop(1250); });
    const double many = test::LeastOf(2, [&] { return removeFromTheTop(10000); });
    EXPECT_LT(many, 24 * few) << "1,250 accounts " << few << " s, 10,000 accounts " << many << " s";
}

}  // namespace
}  // namespace veltrane::admin
