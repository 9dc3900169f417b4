// The shared algorithm of the list change builders and the checks of the
// texts they write. Internal to the builders.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "admin/model/change_builders.h"
#include "admin/model/config_command.h"
#include "admin/model/field_check.h"
#include "admin/model/reader_support.h"
#include "common/delta_format.h"
#include "common/ini_line.h"
#include "common/setting.h"

namespace veltrane::admin::detail {

using common::kConfigLineLimit;

using Cells = std::vector<std::string>;

// Checks each text that goes into a configuration line before it is written.
class FieldCheck {
  public:
    FieldCheck(BuildContext& context, std::string listTitle)
        : context_(context), title_(std::move(listTitle)) {}

    // A key: the text that names the entry (before "|" in command texts).
    const std::string& Key(const std::string& text, const char* what) {
        return Check(text, what, FieldRule::kKey);
    }
    // A field of a comma-separated line.
    const std::string& Field(const std::string& text, const char* what) {
        return Check(text, what, FieldRule::kField);
    }
    // An item of a "|"-separated field.
    const std::string& Item(const std::string& text, const char* what) {
        return Check(text, what, FieldRule::kItem);
    }
    // The last field, which runs to the end of the line.
    const std::string& Last(const std::string& text, const char* what) {
        return Check(text, what, FieldRule::kLast);
    }
    // An address list entry's address (its key) and subnet mask.
    const std::string& Address(const std::string& text, const char* what) {
        return Check(text, what, FieldRule::kAddress);
    }
    const std::string& Mask(const std::string& text, const char* what) {
        return Check(text, what, FieldRule::kMask);
    }
    // The name of one of the server's ETRN queues (a key).
    const std::string& EtrnQueue(const std::string& text, const char* what) {
        return Check(text, what, FieldRule::kEtrnQueue);
    }
    // A field the server reads as a number: digits alone, within 32 bits.
    const std::string& Number(const std::string& text, const char* what);
    // A text counted towards the line's length only (checked elsewhere).
    const std::string& Counted(const std::string& text, const char* what) {
        Count(text, what);
        return text;
    }

    // The texts checked from here on make up one new line.
    void BeginLine() { parts_.clear(); }
    // While learning, the texts checked are those the files hold (the model
    // list's rows): they are remembered, not refused. A text the files hold
    // is written back unchanged, bytes the rules of typing refuse included:
    // the operator did not type it, and the server reads it.
    void BeginLearning() { learning_ = true; }
    void EndLearning() { learning_ = false; }
    // Learns the texts composeAll checks, composing the model list's rows;
    // whatever it would refuse is dropped: the operator did not type it.
    void Learn(const std::function<void()>& composeAll);
    // The readers take lines shorter than kConfigLineLimit bytes: a line
    // key=value that would be longer is refused, naming the entry and the
    // texts that take most of it. False when refused.
    bool LineFits(std::string_view key, std::string_view value, std::string_view entry);

  private:
    const std::string& Check(const std::string& text, const char* what, FieldRule rule);
    void Count(const std::string& text, const char* what);

    bool AsRead(const std::string& text, const char* what) const;

    BuildContext& context_;
    std::string title_;
    bool learning_ = false;
    // What each kind of text holds in the files, where it holds a byte the
    // rules of typing refuse: what, a zero byte, the text.
    std::unordered_set<std::string> as_read_;
    // The bytes each kind of text takes in the line being built.
    std::vector<std::pair<std::string, std::size_t>> parts_;
};

bool HasText(const std::vector<std::string>& list, std::string_view text, bool ignoreCase);

// Every data row of a page: its cells and its record (the page's own).
struct GridRow {
    Cells cells;
    RecordBase* record = nullptr;
};
std::vector<GridRow> ReadGrid(const ListPage& page, int columns);
Cells CellsOf(const StringTableRow& row);

// Puts a builder's changes in front of the pending list.
void PrependChanges(AdminModel& model, PendingChangeList& block);

void AddChange(PendingChangeList& block, std::string_view verb, std::string_view kind,
               std::string value, std::optional<ConfigCommand> command);

// What a builder queued, by key, in queue order.
enum class KeyVerb {
    kModify,  // a MOD from the old key to the new
    kDelete,  // a DEL of the old key
    kAdd,     // an ADD of the new key
};
struct KeyOp {
    KeyVerb verb;
    std::string old_key;
    std::string new_key;
};

// What makes a list's rows entries the server can read: the columns that
// must hold text, and the columns that together name an entry, which no two
// rows may share (compared without regard to letter case, as the server and
// the page's "&Add" compare them).
struct RowKeys {
    std::vector<std::pair<int, const char*>> required;  // column, what it holds
    std::vector<int> unique;
    const char* unique_what = "";  // what the unique columns are called
};

// Refuses (into context.refused) every row of grid with an empty required
// text and every group of rows that share a name, each with its rows
// numbered as the page shows them. A problem the model's list (what the
// files held when read or last saved) has as often is left alone: the
// operator did not make it here.
void CheckRowKeys(BuildContext& context, std::string_view title, const std::vector<Cells>& grid,
                  const std::vector<Cells>& model, const RowKeys& keys);

// A list with the shared algorithm: key column compared without regard to
// case, drop-out of equal pairs, MOD (when there is a MOD prefix) or DEL for
// the model rows left, ADD for the grid rows left, then the model list
// becomes the grid.
struct KeyedList {
    int page = 0;
    std::unique_ptr<StringTable> AdminModel::*list = nullptr;
    const char* title = "";
    const char* kind = "";
    // The heads of the list's edits; the entry follows each.
    std::optional<ConfigCommand> mod_prefix;
    ConfigCommand del_prefix;
    ConfigCommand add_prefix;
    int key_column = 0;
    // The texts each row must hold and the names no two rows may share
    // (none: the key column for both).
    RowKeys keys;
    // Drop-out looks at every grid row with the row's key, not the first only.
    bool walk_all = false;
    // The server holds an entry once however many lines name it: removing
    // one of two equal lines leaves its entry in force, so the server is
    // told of the removal only when no line of the entry stays.
    bool held_once = false;
    // Whether the server holds the entry of a row with this record (none:
    // every row's). A row it does not hold has no entry to modify or
    // delete: its line is replaced in the file, and the server is told of
    // an ADD once the row reads as an entry, of nothing before.
    std::function<bool(const RecordBase* record)> held;
    // Besides the key, what a MOD pair must share (the ETRN lists' queue).
    std::function<bool(const Cells& model, const Cells& grid)> mod_match;
    // Whether a pair with equal keys is unchanged.
    std::function<bool(const Cells& model, const RecordBase* modelRecord, const Cells& grid,
                       const RecordBase* gridRecord)>
        equal;
    // The entry's line value, composed from a grid row.
    std::function<std::string(const Cells& grid, const RecordBase* record, FieldCheck& check)>
        compose;
    // How a MOD or DEL names the stored entry (default: the key column).
    std::function<std::string(const Cells& model)> stored_key;
    // A DEL's value text (default: stored_key).
    std::function<std::string(const Cells& model)> del_value;
    // A copy of a row's record; none for lists without records.
    std::function<std::unique_ptr<RecordBase>(const RecordBase*)> copy;
    // Runs after each ADD is queued (the user builder makes the mailbox).
    std::function<void(const GridRow& row)> after_add;
    // Appends further changes once MOD, DEL and ADD are made (the replacement
    // rules' moves): the previous model rows and the grid rows.
    std::function<void(PendingChangeList& block, const std::vector<Cells>& before,
                       const std::vector<GridRow>& grid, const std::vector<KeyOp>& ops)>
        finish;
};

void RunKeyedList(BuildContext& context, const KeyedList& list);

// How the rows of a keyed list pair up. Keys are compared without regard to
// letter case. Drop-out: a model row and the grid row it finds by key drop
// out together when equal says they are unchanged; a model row finds the
// first grid row of its key not yet taken (with walk_all, the first such row
// that is equal). A drop can let an earlier model row of the same key find
// another grid row, and it is looked at again. Then, when the list has MODs,
// every model row left is paired with the first grid row of its key not yet
// taken, when mod_match (if any) admits them. Each row is found through its
// key, so the walk costs in proportion to the rows.
struct KeyedWalk {
    std::vector<bool> dropped;  // per model row
    std::vector<std::optional<std::size_t>> paired;  // per model row: its MOD's grid row
    std::vector<bool> used;  // per grid row: dropped or paired
};
KeyedWalk WalkKeyedRows(const std::vector<std::string>& modelKeys,
                        const std::vector<std::string>& gridKeys, bool walkAll, bool pairs,
                        const std::function<bool(std::size_t, std::size_t)>& equal,
                        const std::function<bool(std::size_t, std::size_t)>& modMatch);

// A one-column list with DEL (exact line) and ADD only.
void RunSingleValueList(BuildContext& context, int page,
                        std::unique_ptr<StringTable> AdminModel::*list, const char* title,
                        const char* kind, ConfigCommand delPrefix, ConfigCommand addPrefix,
                        bool heldOnce = false);

// A two-column address list (address and mask) with MOD, DEL and ADD.
void RunAddressList(BuildContext& context, int page, std::unique_ptr<StringTable> AdminModel::*list,
                    const char* title, const char* kind, ConfigCommand modPrefix,
                    ConfigCommand delPrefix, ConfigCommand addPrefix);

template <class T>
std::unique_ptr<RecordBase> CopyAs(const RecordBase* record) {
    const T* typed = dynamic_cast<const T*>(record);
    return typed ? std::make_unique<T>(*typed) : std::make_unique<T>();
}

template <class T>
const T& RecordOr(const RecordBase* record) {
    static const T empty{};
    const T* typed = dynamic_cast<const T*>(record);
    return typed ? *typed : empty;
}

// The name a catalogued setting's delta line carries, living as long as the
// program.
const char* DeltaKind(const common::Setting& setting);

}  // namespace veltrane::admin::detail
