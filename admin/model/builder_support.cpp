/*
 * Works out what a list page changed against the model's table of the same list and turns it into
 * pending changes. RunKeyedList reads the grid, checks its keys, lets WalkKeyedRows match old rows
 * to new ones, composes a line for each row that differs, and only at the end replaces the table.
 * RunSingleValueList and RunAddressList are thin descriptions of simple lists, handed to it as a
 * KeyedList of callbacks. Failed checks do not stop the run; they gather in context.refused, and
 * its growth is what keeps the table and the pending changes untouched. A FieldCheck has to learn
 * the model's own texts before it judges the grid's.
 */
#include "admin/model/builder_support.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "admin/model/config_editor.h"
#include "admin/model/field_check.h"
#include "admin/model/setting_recorders.h"
#include "common/feature_lines.h"
#include "common/server_names.h"
#include "platform/sys/ascii.h"

namespace veltrane::admin {

// Only 1 counts as enabled; a batch flag of 2 reads "Disabled" like 0.
void AppendEnabledText(std::string& text, std::int32_t flag) {
    text += flag == 1 ? "Enabled" : "Disabled";
}

namespace detail {

// Tells whether the model already held this unprintable text in the same field. Printable text
// answers false at once, since Check never records it. The label is part of the lookup, so a text
// known in one field does not excuse it in another, and the zero byte keeps label and text from
// running together.
bool FieldCheck::AsRead(const std::string& text, const char* what) const {
    if (IsPrintableText(text)) return false;
    return as_read_.count(std::string(what) + '\0' + text) != 0;
}

// While learning, this only remembers unprintable text and refuses nothing. Otherwise it counts
// the text for LineFits and records a refusal, yet still returns the text, so a compose callback
// can finish its line and one run collects every refusal. The result is a reference to the
// argument, valid only as long as the caller's string.
const std::string& FieldCheck::Check(const std::string& text, const char* what, FieldRule rule) {
    if (learning_) {
        if (!IsPrintableText(text)) as_read_.insert(std::string(what) + '\0' + text);
        return text;
    }
    Count(text, what);
    if (auto refused = CheckFieldText(text, rule, title_, what, !AsRead(text, what))) {
        context_.refused.push_back(std::move(*refused));
    }
    return text;
}

// Remembers nothing while learning and passes no as-read result on, unlike Check.
const std::string& FieldCheck::Number(const std::string& text, const char* what) {
    if (learning_) return text;
    Count(text, what);
    if (auto refused = CheckFieldText(text, FieldRule::kNumber, title_, what)) {
        context_.refused.push_back(std::move(*refused));
    }
    return text;
}

// Runs the caller's compose callbacks over the stored rows, so texts are remembered under the very
// labels the later checks use. The final resize drops refusals a callback added itself, because
// what the files already hold must not block the page.
void FieldCheck::Learn(const std::function<void()>& composeAll) {
    const std::size_t refusedBefore = context_.refused.size();
    BeginLearning();
    composeAll();
    EndLearning();
    context_.refused.resize(refusedBefore);
}

// Adds up by label: two fields called "address" with 10 and 15 bytes count as one part of 25. The
// parts keep the order of their first use, which decides ties in LineFits.
void FieldCheck::Count(const std::string& text, const char* what) {
    if (learning_) return;
    for (auto& [name, size] : parts_) {
        if (name == what) {
            size += text.size();
            return;
        }
    }
    parts_.emplace_back(what, text.size());
}

bool FieldCheck::LineFits(std::string_view key, std::string_view value, std::string_view entry) {
    // The extra 1 is the "=" between key and value, so a key of 5 bytes and a value of 100 make
    // 106. A line of exactly kConfigLineLimit bytes is already too long.
    std::size_t length = key.size() + 1 + value.size();
    if (length < kConfigLineLimit) return true;
    // Every program reads these files' lines whole, whatever their length.
    const common::Setting* setting = common::FindSetting(key);
    // A key that FindSetting does not know gets no exemption and stays under the limit.
    if (setting && common::ReadsLinesOfAnyLength(setting->file)) return true;
    // A long entry is named by its start: the box shows the refusal, not the entry.
    std::string text = title_ + ": the line of \"" + common::ShownStart(entry) + "\" would be " +
                       std::to_string(length) +
                       " bytes long; a configuration line must stay under " +
                       std::to_string(kConfigLineLimit) + " bytes.";
    // Finds the field most worth shortening. The strict comparison keeps the first of equally long
    // parts, and the hint is left out when nothing with any length was counted.
    const std::pair<std::string, std::size_t>* longest = nullptr;
    for (const auto& part : parts_) {
        if (!longest || part.second > longest->second) longest = &part;
    }
    if (longest && longest->second > 0) {
        text += " Its " + longest->first + " takes " + std::to_string(longest->second) +
                " bytes: please shorten it.";
    }
    context_.refused.push_back(std::move(text));
    return false;
}

bool HasText(const std::vector<std::string>& list, std::string_view text, bool ignoreCase) {
    for (const std::string& item : list) {
        if (ignoreCase ? EqualsNoCase(item, text) : item == text) return true;
    }
    return false;
}

std::vector<GridRow> ReadGrid(const ListPage& page, int columns) {
    std::vector<GridRow> rows;
    // Starts behind the fixed rows, so index 0 of the result is the first data row. RowsText
    // relies on this when it adds 1 to an index to get the row number shown to the user.
    for (int r = page.GetFixedRowCount(); r < page.GetRowCount(); ++r) {
        GridRow row;
        for (int c = 0; c < columns; ++c) row.cells.push_back(page.GetItemText(r, c));
        row.record = page.GetItemData(r);
        rows.push_back(std::move(row));
    }
    return rows;
}

Cells CellsOf(const StringTableRow& row) {
    Cells cells;
    for (int i = 0; i < row.ColumnCount(); ++i) cells.push_back(row.Column(i));
    return cells;
}

void PrependChanges(AdminModel& model, PendingChangeList& block) {
    // Moves the entries instead of copying them: they keep their order, stand ahead of the changes
    // already waiting, and leave block empty.
    model.PendingChanges.splice(model.PendingChanges.begin(), block);
}

void AddChange(PendingChangeList& block, std::string_view verb, std::string_view kind,
               std::string value, std::optional<ConfigCommand> command) {
    block.emplace_back(verb, kind, std::move(value), std::move(command));
}

namespace {

// "row 3", "rows 1 and 4", "rows 1, 4 and 6" (data rows counted from 1).
std::string RowsText(const std::vector<std::size_t>& rows) {
    std::string text = rows.size() == 1 ? "row " : "rows ";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) text += i + 1 == rows.size() ? " and " : ", ";
        text += std::to_string(rows[i] + 1);
    }
    return text;
}

// Builds the text by which rows are compared, letter case aside. The zero byte after each cell
// keeps the cells apart; without it "ab", "c" and "a", "bc" would give the same key. Columns the
// row does not have are skipped.
std::string LowerKey(const Cells& cells, const std::vector<int>& columns) {
    std::string key;
    for (int c : columns) {
        if (c < 0 || static_cast<std::size_t>(c) >= cells.size()) continue;
        key += sys::Lower(cells[static_cast<std::size_t>(c)]);
        key += '\0';
    }
    return key;
}

std::string ShownKey(const Cells& cells, const std::vector<int>& columns) {
    std::string shown;
    for (int c : columns) {
        if (c < 0 || static_cast<std::size_t>(c) >= cells.size()) continue;
        if (!shown.empty()) shown += ", ";
        shown += "\"" + common::ShownStart(cells[static_cast<std::size_t>(c)]) + "\"";
    }
    return shown;
}

// A key of blanks is no key: the server reads the line's value trimmed of
// them, which leaves the line without its name.
bool IsBlank(const Cells& cells, int column) {
    // A column the row does not have is not blank, so a rule that names one never refuses the row.
    return column >= 0 && static_cast<std::size_t>(column) < cells.size() &&
           common::IsBlankName(cells[static_cast<std::size_t>(column)]);
}

}  // namespace

// Refuses missing and repeated keys, but only where the grid has more of them than the model, so
// that faults already in the files do not block an unrelated edit. With two nameless rows in the
// model, a grid with two passes; a grid with three is refused, and the message names all three
// rows. The outcome shows only in context.refused, which the caller compares by size.
void CheckRowKeys(BuildContext& context, std::string_view title, const std::vector<Cells>& grid,
                  const std::vector<Cells>& model, const RowKeys& keys) {
    const std::string list(title);
    for (const auto& [column, what] : keys.required) {
        std::vector<std::size_t> rows;
        for (std::size_t r = 0; r < grid.size(); ++r)
            if (IsBlank(grid[r], column)) rows.push_back(r);
        const std::size_t before = static_cast<std::size_t>(
            std::count_if(model.begin(), model.end(), [c = column](const Cells& m) {
                return IsBlank(m, c);
            }));
        if (rows.empty() || rows.size() <= before) continue;
        context.refused.push_back(list + ": " + RowsText(rows) + (rows.size() == 1 ? " has" : " have") +
                                  " no " + what +
                                  " (blanks alone are none); the server cannot read an entry "
                                  "without one. Please enter it or remove the row.");
    }
    if (keys.unique.empty()) return;
    // Rows without a required field are kept out of the duplicate check on both sides; the loop
    // above has dealt with them.
    auto complete = [&keys](const Cells& cells) {
        return std::none_of(keys.required.begin(), keys.required.end(),
                            [&cells](const auto& req) { return IsBlank(cells, req.first); });
    };
    std::map<std::string, std::vector<std::size_t>> groups;
    // The map sorts by key, so this list keeps the order in which keys first appear in the grid,
    // and the messages follow it. An empty group marks a key seen for the first time.
    std::vector<std::string> order;
    for (std::size_t r = 0; r < grid.size(); ++r) {
        if (!complete(grid[r])) continue;
        std::string key = LowerKey(grid[r], keys.unique);
        auto& group = groups[key];
        if (group.empty()) order.push_back(key);
        group.push_back(r);
    }
    for (const std::string& key : order) {
        const std::vector<std::size_t>& rows = groups[key];
        if (rows.size() < 2) continue;
        // The same allowance for repeats: a key that stands twice in the model may stand twice in
        // the grid, but not three times. A key the model holds once or not at all is refused at
        // its second row.
        const std::size_t before = static_cast<std::size_t>(
            std::count_if(model.begin(), model.end(), [&](const Cells& m) {
                return complete(m) && LowerKey(m, keys.unique) == key;
            }));
        if (rows.size() <= before) continue;
        context.refused.push_back(list + ": " + RowsText(rows) + " hold the same " +
                                  keys.unique_what + " " + ShownKey(grid[rows[0]], keys.unique) +
                                  " (letter case aside); the server takes only one entry of "
                                  "each. Please change or remove all but one.");
    }
}

// Matches model rows to grid rows of the same key, letter case aside, and changes nothing itself.
// The caller reads the result by index: a dropped model row is unchanged, a paired one was
// modified, and one that is neither was deleted; a grid row not marked used is new. Unchanged rows
// are taken out first and pairs are made from the rest, so a grid row serves at most one model
// row.
KeyedWalk WalkKeyedRows(const std::vector<std::string>& modelKeys,
                        const std::vector<std::string>& gridKeys, bool walkAll, bool pairs,
                        const std::function<bool(std::size_t, std::size_t)>& equal,
                        const std::function<bool(std::size_t, std::size_t)>& modMatch) {
    KeyedWalk walk;
    walk.dropped.assign(modelKeys.size(), false);
    walk.paired.assign(modelKeys.size(), std::nullopt);
    walk.used.assign(gridKeys.size(), false);
    // The rows of each key, in list order. Rows of different keys never
    // meet, so each key's rows are walked on their own.
    struct Group {
        std::vector<std::size_t> model;
        std::vector<std::size_t> grid;
        std::size_t first_free = 0;  // no grid row before it is free
    };
    std::unordered_map<std::string, Group> groups;
    // Pointers into the map stay good while it grows, because an unordered_map does not move its
    // elements when it rehashes.
    std::vector<Group*> ofModel;
    for (std::size_t m = 0; m < modelKeys.size(); ++m) {
        Group& group = groups[sys::Lower(modelKeys[m])];
        group.model.push_back(m);
        ofModel.push_back(&group);
    }
    for (std::size_t w = 0; w < gridKeys.size(); ++w) {
        // A grid key that no model row has gets no group; its row stays unused and becomes an
        // addition.
        auto found = groups.find(sys::Lower(gridKeys[w]));
        if (found != groups.end()) found->second.grid.push_back(w);
    }
    // first_free only moves forward, which is right because a used row is never freed again. It
    // also spares rescanning the taken rows of a long group.
    auto firstFree = [&walk](Group& group) -> std::optional<std::size_t> {
        while (group.first_free < group.grid.size() && walk.used[group.grid[group.first_free]])
            ++group.first_free;
        if (group.first_free == group.grid.size()) return std::nullopt;
        return group.grid[group.first_free];
    };

    for (auto& [name, group] : groups) {
        if (group.grid.empty()) continue;
        // The two ways differ when an early row changed. Take one key with model values 10, 20 and
        // grid values 30, 20. With walkAll the two 20s drop out and 10 is left to pair with 30.
        // Without it the walk stops at 30, which equals no model row, and both model rows go on to
        // pairing.
        if (walkAll) {
            // A row that found no equal row keeps finding none as rows are
            // taken: one pass in list order makes every drop.
            for (std::size_t m : group.model) {
                for (std::size_t w : group.grid) {
                    if (walk.used[w] || !equal(m, w)) continue;
                    walk.dropped[m] = true;
                    walk.used[w] = true;
                    break;
                }
            }
            continue;
        }
        // Every row of the key finds the same grid row, the first free one:
        // the first model row equal to it drops out with it, and the next
        // free row is looked at, until none is equal.
        while (auto w = firstFree(group)) {
            bool dropped = false;
            for (std::size_t m : group.model) {
                if (walk.dropped[m] || !equal(m, *w)) continue;
                walk.dropped[m] = true;
                walk.used[*w] = true;
                dropped = true;
                break;
            }
            if (!dropped) break;
        }
    }
    // Without pairing, a changed row counts as a deletion and an addition.
    if (!pairs) return walk;
    for (std::size_t m = 0; m < modelKeys.size(); ++m) {
        if (walk.dropped[m]) continue;
        Group& group = *ofModel[m];
        auto w = firstFree(group);
        // A pair that modMatch turns down leaves the grid row free, so the next model row of the
        // key is offered the same one. The refused model row stays unpaired and is deleted.
        if (!w || (modMatch && !modMatch(m, *w))) continue;
        walk.paired[m] = w;
        walk.used[*w] = true;
    }
    return walk;
}

// Takes one list page from its grid to pending changes. Nothing lasting happens to the table, the
// page or the model's changes before the test for refusals near the end, so every step up to there
// may add to context.refused and carry on.
void RunKeyedList(BuildContext& context, const KeyedList& list) {
    // Stands before the early return, so the kind is tied to its page even when that page is not
    // open or not modified.
    context.kind_pages[list.kind] = list.page;
    ListPage* page = context.seam.GetListPage(list.page);
    if (!page || !page->GetModified()) return;
    StringTable& table = *(context.model.*list.list);
    std::vector<GridRow> grid = ReadGrid(*page, table.ColumnCount());
    // Earlier lists may have left refusals in the same context; comparing with this count tells
    // whether this list added its own.
    const std::size_t refusedBefore = context.refused.size();
    {
        // Works on a copy to fill in what the list left open: the key column is then both required
        // and unique, and the message borrows the first required field's name for the key.
        RowKeys keys = list.keys;
        if (keys.required.empty()) keys.required.push_back({list.key_column, "key"});
        if (keys.unique.empty()) {
            keys.unique = {list.key_column};
            keys.unique_what = keys.required.front().second;
        }
        std::vector<Cells> shown;
        for (const GridRow& g : grid) shown.push_back(g.cells);
        std::vector<Cells> held;
        for (StringTableRow* row = table.GetHead(); row; row = row->Next())
            held.push_back(CellsOf(*row));
        CheckRowKeys(context, list.title, shown, held, keys);
    }

    struct ModelRow {
        Cells cells;
        const RecordBase* record;
    };
    std::vector<ModelRow> model;
    std::vector<Cells> before;
    // Copies the cells in table order, so that an index here is also the index WalkKeyedRows uses.
    // The record pointers still belong to the table's rows and are good only until the table is
    // cleared.
    for (StringTableRow* row = table.GetHead(); row; row = row->Next()) {
        model.push_back({CellsOf(*row), row->Record()});
        before.push_back(model.back().cells);
    }
    auto key = [&](const Cells& cells) -> const std::string& {
        return cells[static_cast<std::size_t>(list.key_column)];
    };
    auto storedKey = [&](const Cells& cells) {
        return list.stored_key ? list.stored_key(cells) : key(cells);
    };
    std::vector<std::string> modelKeys, gridKeys;
    for (const ModelRow& row : model) modelKeys.push_back(key(row.cells));
    for (const GridRow& g : grid) gridKeys.push_back(key(g.cells));
    std::function<bool(std::size_t, std::size_t)> modMatch;
    if (list.mod_match)
        modMatch = [&](std::size_t m, std::size_t w) {
            return list.mod_match(model[m].cells, grid[w].cells);
        };
    // Pairs are asked for only when the list has a modify command; without one there would be no
    // command to write for them.
    const KeyedWalk walk = WalkKeyedRows(
        modelKeys, gridKeys, list.walk_all, list.mod_prefix.has_value(),
        [&](std::size_t m, std::size_t w) {
            return list.equal(model[m].cells, model[m].record, grid[w].cells, grid[w].record);
        },
        modMatch);
    const std::vector<bool>& used = walk.used;

    FieldCheck check(context, list.title);
    // What the files hold: written back unchanged, it is not checked as typed.
    check.Learn([&] {
        for (const ModelRow& row : model) (void)list.compose(row.cells, row.record, check);
    });
    const std::string& fileKey = list.add_prefix.key;
    // Modified and added lines alike are measured under the key of the add command. The answer of
    // LineFits is not needed here, since a line that does not fit leaves a refusal that stops the
    // run later.
    auto composeLine = [&](const GridRow& g) {
        check.BeginLine();
        std::string value = list.compose(g.cells, g.record, check);
        check.LineFits(fileKey, value, key(g.cells));
        return value;
    };
    // The keys the grid's rows name, for lists whose server holds an entry
    // once however many lines name it.
    std::unordered_set<std::string> gridStoredKeys;
    if (list.held_once)
        for (const GridRow& g : grid) gridStoredKeys.insert(sys::Lower(storedKey(g.cells)));
    PendingChangeList block;
    // Gets one entry for each change put in block, in the same order: first modifications and
    // deletions in model order, then additions in grid order. The finish callback receives both.
    std::vector<KeyOp> ops;
    for (std::size_t m = 0; m < model.size(); ++m) {
        const ModelRow& row = model[m];
        if (walk.dropped[m]) continue;
        const std::optional<std::size_t>& pair = walk.paired[m];
        std::string stored = storedKey(row.cells);
        if (pair) {
            const GridRow& g = grid[*pair];
            std::string value = composeLine(g);
            std::string_view verb = common::kDeltaMod;
            // When the server did not hold the old row, there is nothing for it to modify: the
            // change is told as an addition if it holds the new row, and as ignored otherwise. The
            // file command stays a modification, because the line exists in the file.
            if (list.held && !list.held(row.record))
                verb = list.held(g.record) ? common::kDeltaAdd : kIgnoredChange;
            AddChange(block, verb, list.kind, value, *list.mod_prefix + stored + "|" + value);
            ops.push_back({KeyVerb::kModify, key(row.cells), key(g.cells)});
        } else {
            // The list may choose a shorter text to show, but the command below still uses the
            // stored key, which has to find the line.
            std::string value = list.del_value ? list.del_value(row.cells) : stored;
            const bool stays = (list.held && !list.held(row.record)) ||
                               (list.held_once && gridStoredKeys.count(sys::Lower(stored)) != 0);
            // The file loses the line either way; the server only an entry it
            // holds, and none that another line keeps.
            AddChange(block, stays ? kIgnoredChange : common::kDeltaDel, list.kind,
                      std::move(value), list.del_prefix + stored);
            ops.push_back({KeyVerb::kDelete, key(row.cells), {}});
        }
    }
    std::vector<std::size_t> added;
    for (std::size_t w = 0; w < grid.size(); ++w) {
        if (used[w]) continue;
        std::string value = composeLine(grid[w]);
        AddChange(block, common::kDeltaAdd, list.kind, value, list.add_prefix + value);
        ops.push_back({KeyVerb::kAdd, {}, key(grid[w].cells)});
        added.push_back(w);
    }
    // Runs before the test below, so it is also called in a dry run or after a refusal, and a
    // refusal it adds still counts.
    if (list.finish) list.finish(block, before, grid, ops);

    // A dry run or a refusal ends here: block is thrown away, the page stays modified and the
    // table keeps its old rows, so the user can correct the entry and try again.
    if (context.dry_run || context.refused.size() != refusedBefore) return;
    if (list.after_add) {
        for (std::size_t w : added) list.after_add(grid[w]);
    }
    // The table now takes over the grid's rows, unchanged ones included. The record pointers
    // gathered in model must not be used past this point.
    table.Clear(true);
    for (const GridRow& g : grid) {
        StringTableRow* row = table.AddRow(g.cells);
        // Records come back only through the copy callback; a list without one gets rows with no
        // record.
        if (list.copy && g.record) table.AttachRecord(row, list.copy(g.record));
    }
    // Without this the next run would take up the same page again.
    page->SetModified(false);
    PrependChanges(context.model, block);
}

// Describes a list whose single column is both key and content. It sets no modify command, so a
// renamed entry is a deletion and an addition. With heldOnce, removing one of two lines that name
// the same entry is told as ignored, because the remaining line keeps the entry in force.
void RunSingleValueList(BuildContext& context, int page,
                        std::unique_ptr<StringTable> AdminModel::*list, const char* title,
                        const char* kind, ConfigCommand delPrefix, ConfigCommand addPrefix,
                        bool heldOnce) {
    KeyedList l;
    l.held_once = heldOnce;
    l.page = page;
    l.list = list;
    l.title = title;
    l.kind = kind;
    l.del_prefix = delPrefix;
    l.add_prefix = addPrefix;
    // The keys have already matched, and there is nothing else to compare. Changing "Joe" to "joe"
    // therefore writes no change, though the table takes the new spelling.
    l.equal = [](const Cells&, const RecordBase*, const Cells&, const RecordBase*) { return true; };
    l.compose = [](const Cells& g, const RecordBase*, FieldCheck& check) {
        return check.Last(g[0], "entry");
    };
    l.keys = {{{0, "entry"}}, {0}, "entry"};
    RunKeyedList(context, l);
}

// Describes a list of address and mask, keyed by the address alone. A new mask on the same address
// is a modification; a new address is a deletion and an addition.
void RunAddressList(BuildContext& context, int page, std::unique_ptr<StringTable> AdminModel::*list,
                    const char* title, const char* kind, ConfigCommand modPrefix,
                    ConfigCommand delPrefix, ConfigCommand addPrefix) {
    KeyedList l;
    l.page = page;
    l.list = list;
    l.title = title;
    l.kind = kind;
    l.mod_prefix = modPrefix;
    l.del_prefix = delPrefix;
    l.add_prefix = addPrefix;
    // The walk compares only rows with the same address, so the mask alone decides whether a row
    // is unchanged.
    l.equal = [](const Cells& m, const RecordBase*, const Cells& g, const RecordBase*) {
        return EqualsNoCase(m[1], g[1]);
    };
    l.compose = [](const Cells& g, const RecordBase*, FieldCheck& check) {
        return check.Address(g[0], "address") + "," + check.Mask(g[1], "subnet mask");
    };
    // One address may stand in several lines with different masks: a MOD or
    // DEL names the whole stored line, not the first line of the address.
    l.stored_key = [](const Cells& m) { return m[0] + "," + m[1]; };
    // The change shows only the address, while its command carries the mask too, through
    // stored_key.
    l.del_value = [](const Cells& m) { return m[0]; };
    l.keys = {{{0, "address"}}, {0}, "address"};
    RunKeyedList(context, l);
}

namespace {

// Gives a text a pointer that stays valid for the rest of the run: a set does not move its
// elements, and nothing is erased from this one. Equal texts share one pointer, so it grows only
// with the number of different texts.
const char* Kept(std::string text) {
    static std::set<std::string> kept;
    return kept.insert(std::move(text)).first->c_str();
}

}  // namespace

// The name is copied into a kept string because KeyedList::kind and its like are set from plain
// character pointers, which a temporary string would leave dangling.
const char* DeltaKind(const common::Setting& setting) {
    return Kept(std::string(setting.DeltaName()));
}

}  // namespace detail
}  // namespace veltrane::admin
