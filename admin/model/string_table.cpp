/*
 * Keeps the ordered rows of a table and moves, searches and sorts through them. New rows enter
 * through InsertRow, which fits the texts to the column count and gives the row its table and its
 * own list position; Next, Prev and DeleteRow rely on both. The list owns the rows and each row
 * owns its record, so erasing a row frees a record that was not moved out first. The cursor is a
 * plain pointer, reset when its row is deleted or the table is cleared.
 */
#include "admin/model/string_table.h"

#include <algorithm>

#include "platform/sys/ascii.h"

namespace veltrane::admin {

StringTableRow* StringTableRow::Next() const {
    auto it = self_;
    ++it;
    return it == table_->rows_.end() ? nullptr : &*it;
}

// Stepping back from the first list position is undefined, so begin is tested before the iterator
// moves.
StringTableRow* StringTableRow::Prev() const {
    if (self_ == table_->rows_.begin()) return nullptr;
    auto it = self_;
    --it;
    return &*it;
}

// Building a std::string from a null pointer is undefined, hence the test.
std::string DupStringOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

int CompareTexts(std::string_view a, std::string_view b, bool ignoreCase) {
    if (ignoreCase) return sys::CompareNoCase(a, b);
    const int order = a.compare(b);  // by unsigned bytes, a text before the longer ones it begins
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// A count of 0 or -3 becomes 1, so the cast to size_t in InsertRow never meets a negative number.
StringTable::StringTable(int columnCount, bool ownsRecords)
    : column_count_(std::max(columnCount, 1)), owns_records_(ownsRecords) {}

StringTable::~StringTable() {
    Clear(owns_records_);
}

// With three columns, the texts "a" and "b" give "a", "b" and an empty text. Each row gets exactly
// column_count_ columns, so the lookups need to test an index against that count alone.
StringTableRow* StringTable::InsertRow(std::list<StringTableRow>::iterator where,
                                       const std::vector<std::string>& texts) {
    std::vector<std::string> columns(static_cast<std::size_t>(column_count_));
    for (std::size_t i = 0; i < columns.size() && i < texts.size(); ++i) columns[i] = texts[i];
    auto it = rows_.emplace(where, std::move(columns));
    it->table_ = this;
    // The position exists only once the row is in the list, and it stays valid until that row is
    // erased, even when Sort moves it.
    it->self_ = it;
    return &*it;
}

namespace {
std::vector<std::string> ToTexts(std::initializer_list<const char*> texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const char* t : texts) out.push_back(DupStringOrEmpty(t));
    return out;
}
}  // namespace

StringTableRow* StringTable::AddRow(std::initializer_list<const char*> texts) {
    return InsertRow(rows_.end(), ToTexts(texts));
}
StringTableRow* StringTable::AddRow(const std::vector<std::string>& texts) {
    return InsertRow(rows_.end(), texts);
}
StringTableRow* StringTable::PrependRow(std::initializer_list<const char*> texts) {
    return InsertRow(rows_.begin(), ToTexts(texts));
}
StringTableRow* StringTable::PrependRow(const std::vector<std::string>& texts) {
    return InsertRow(rows_.begin(), texts);
}

// If the row is none or belongs to another table, the record is freed on return, as it was passed
// by value. Contains reads the row, so a pointer to a deleted row must not be passed.
void StringTable::AttachRecord(StringTableRow* row, std::unique_ptr<RecordBase> record) {
    if (!Contains(row)) return;
    row->record_ = std::move(record);
}

std::unique_ptr<RecordBase> StringTable::TakeRecord(StringTableRow* row) {
    if (!Contains(row)) return nullptr;
    return std::move(row->record_);
}

int StringTable::DeleteRow(StringTableRow* row, bool freeRecord,
                           std::unique_ptr<RecordBase>* keptRecord) {
    // Deleting the only row also returns 0, so the result alone does not tell that case from
    // nothing done.
    if (rows_.empty() || !Contains(row)) return 0;
    if (cursor_ == row) cursor_ = nullptr;
    // The record must leave the row before erase, which would destroy it with the row.
    if (!freeRecord && keptRecord) *keptRecord = std::move(row->record_);
    rows_.erase(row->self_);
    return RowCount();
}

int StringTable::DeleteCursorRow(bool freeRecord, std::unique_ptr<RecordBase>* keptRecord) {
    return DeleteRow(cursor_, freeRecord, keptRecord);
}

int StringTable::RemoveHead(bool freeRecord, std::unique_ptr<RecordBase>* keptRecord) {
    return DeleteRow(GetHead(), freeRecord, keptRecord);
}

int StringTable::RemoveTail(bool freeRecord, std::unique_ptr<RecordBase>* keptRecord) {
    return DeleteRow(GetTail(), freeRecord, keptRecord);
}

void StringTable::Clear(bool freeRecord, std::vector<std::unique_ptr<RecordBase>>* keptRecords) {
    // Either flag frees the records, even when keptRecords is given. Kept records are appended to
    // what the vector already holds, and rows without one are skipped, so positions need not match
    // row numbers.
    if (!(freeRecord || owns_records_) && keptRecords) {
        for (auto& row : rows_) {
            if (row.record_) keptRecords->push_back(std::move(row.record_));
        }
    }
    rows_.clear();
    cursor_ = nullptr;
}

// Stepping past the last row leaves no cursor, and one more call then starts again at the head, so
// a loop must stop at the first none.
StringTableRow* StringTable::MoveNext() {
    cursor_ = cursor_ ? cursor_->Next() : GetHead();
    return cursor_;
}

StringTableRow* StringTable::MovePrev() {
    cursor_ = cursor_ ? cursor_->Prev() : GetTail();
    return cursor_;
}

// The pointer leads into the row's own text and lasts only until that column is replaced or the
// row is deleted.
const char* StringTable::GetColumn(int index) const {
    if (!cursor_ || index < 0 || index >= column_count_) return nullptr;
    return cursor_->columns_[static_cast<std::size_t>(index)].c_str();
}

int StringTable::ReplaceColumnText(const char* text, int index) {
    if (!cursor_ || index < 0 || index >= column_count_) return 0;
    cursor_->columns_[static_cast<std::size_t>(index)] = DupStringOrEmpty(text);
    return 1;
}

// The start row is searched too: to go on after a match, pass the match's Next(), since passing
// the match finds it again.
StringTableRow* StringTable::FindFrom(std::string_view text, int index, int caseFlag,
                                      StringTableRow* start) const {
    if (index < 0 || index >= column_count_ || !Contains(start)) return nullptr;
    for (StringTableRow* row = start; row; row = row->Next()) {
        if (CompareTexts(row->Column(index), text, caseFlag == 1) == 0) return row;
    }
    return nullptr;
}

void StringTable::Sort(int index, int caseFlag) {
    if (rows_.size() < 2 || index < 0 || index >= column_count_) return;
    const bool ignoreCase = caseFlag != 1;
    // Exchange passes: a pair out of order swaps places (the rows move, with
    // their records), equal texts never do, so the sort keeps the order of
    // equal rows and a sort on a second column after the first orders by both.
    bool exchanged = true;
    // The last pass makes no exchange, which proves every neighbouring pair is in order. For 3, 2,
    // 1 the passes give 2, 3, 1, then 2, 1, 3, then 1, 2, 3, and a fourth changes nothing.
    while (exchanged) {
        exchanged = false;
        auto it = rows_.begin();
        while (it != rows_.end()) {
            auto next = std::next(it);
            if (next == rows_.end()) break;
            if (CompareTexts(it->Column(index), next->Column(index), ignoreCase) > 0) {
                // splice relinks the row without copying it, so row pointers, the cursor and each
                // self_ stay valid.
                rows_.splice(it, rows_, next);  // `next` now stands before `it`
                exchanged = true;
                ++it;  // go on with the row after the exchanged pair
            } else {
                it = next;
            }
        }
    }
}

}  // namespace veltrane::admin
