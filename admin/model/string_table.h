// The one list type of the console's configuration model: an ordered list of
// rows, each a fixed number of text columns plus, optionally, one attached
// record holding the fields a grid does not show. Iteration goes through the
// table's own cursor (ResetCursor, then MoveNext until it returns none).
#pragma once

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::admin {

// Base of every record that can hang on a row; records are destroyed through it.
class RecordBase {
  public:
    RecordBase() = default;
    RecordBase(const RecordBase&) = default;
    RecordBase& operator=(const RecordBase&) = default;
    virtual ~RecordBase() = default;
};

class StringTable;

class StringTableRow {
  public:
    const std::string& Column(int index) const { return columns_[static_cast<size_t>(index)]; }
    int ColumnCount() const { return static_cast<int>(columns_.size()); }

    // The attached record, or none.
    RecordBase* Record() const { return record_.get(); }
    template <class T>
    T* RecordAs() const {
        return dynamic_cast<T*>(record_.get());
    }

    StringTableRow* Next() const;
    StringTableRow* Prev() const;

    explicit StringTableRow(std::vector<std::string> columns) : columns_(std::move(columns)) {}

  private:
    friend class StringTable;

    std::vector<std::string> columns_;
    std::unique_ptr<RecordBase> record_;
    const StringTable* table_ = nullptr;
    std::list<StringTableRow>::iterator self_;
};

// A heap copy of the text, or of the empty text when there is none.
std::string DupStringOrEmpty(const char* text);

class StringTable {
  public:
    // `ownsRecords`: clearing or destroying the table also frees the records.
    StringTable(int columnCount, bool ownsRecords);
    ~StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    int ColumnCount() const { return column_count_; }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    bool OwnsRecords() const { return owns_records_; }

    // Rows. A missing text (none) is stored as an empty text; texts beyond the
    // column count are ignored, missing ones are empty.
    StringTableRow* AddRow(std::initializer_list<const char*> texts);
    StringTableRow* AddRow(const std::vector<std::string>& texts);
    StringTableRow* PrependRow(std::initializer_list<const char*> texts);
    StringTableRow* PrependRow(const std::vector<std::string>& texts);

    // Attaches a record to a row of this table, replacing (and freeing) any
    // record the row had. The row holds the record from now on.
    void AttachRecord(StringTableRow* row, std::unique_ptr<RecordBase> record);
    // Detaches the row's record and hands it to the caller (none when it has none).
    std::unique_ptr<RecordBase> TakeRecord(StringTableRow* row);

    // Unlinks and frees the row. Its record is freed when `freeRecord` is set;
    // otherwise it is handed to `keptRecord` (a record nobody keeps is freed
    // all the same rather than lost). Returns the new row count; 0 and nothing
    // done when the table is empty or the row is none.
    int DeleteRow(StringTableRow* row, bool freeRecord,
                  std::unique_ptr<RecordBase>* keptRecord = nullptr);
    int DeleteCursorRow(bool freeRecord, std::unique_ptr<RecordBase>* keptRecord = nullptr);
    int RemoveHead(bool freeRecord, std::unique_ptr<RecordBase>* keptRecord = nullptr);
    int RemoveTail(bool freeRecord, std::unique_ptr<RecordBase>* keptRecord = nullptr);
    // Frees every row. Records are freed when `freeRecord` is set or the table
    // owns its records; otherwise they are handed to `keptRecords` in row
    // order (and freed when nobody keeps them).
    void Clear(bool freeRecord, std::vector<std::unique_ptr<RecordBase>>* keptRecords = nullptr);

    // Cursor.
    void ResetCursor() { cursor_ = nullptr; }
    StringTableRow* MoveNext();
    StringTableRow* MovePrev();
    StringTableRow* MoveFirst() { return cursor_ = GetHead(); }
    StringTableRow* MoveLast() { return cursor_ = GetTail(); }
    void SetCursor(StringTableRow* row) { cursor_ = row; }
    StringTableRow* GetHead() const {
        return rows_.empty() ? nullptr : const_cast<StringTableRow*>(&rows_.front());
    }
    StringTableRow* GetTail() const {
        return rows_.empty() ? nullptr : const_cast<StringTableRow*>(&rows_.back());
    }
    StringTableRow* GetCursor() const { return cursor_; }

    // Text of a column of the cursor row; none without a cursor.
    const char* GetColumn(int index) const;
    RecordBase* GetCursorRecord() const { return cursor_ ? cursor_->Record() : nullptr; }
    // Replaces a column of the cursor row: 1 done, 0 without a cursor.
    int ReplaceColumnText(const char* text, int index);

    // Search. Case flag 1 ignores case, any other value compares exactly.
    StringTableRow* FindFrom(std::string_view text, int index, int caseFlag,
                             StringTableRow* start) const;
    StringTableRow* FindNoCase(std::string_view text, int index) const {
        return FindFrom(text, index, 1, GetHead());
    }
    StringTableRow* FindExact(std::string_view text, int index) const {
        return FindFrom(text, index, 0, GetHead());
    }
    StringTableRow* FindNextNoCase(std::string_view text, StringTableRow* start, int index) const {
        return FindFrom(text, index, 1, start);
    }
    StringTableRow* FindNextExact(std::string_view text, StringTableRow* start, int index) const {
        return FindFrom(text, index, 0, start);
    }

    // Stable ascending sort on a column. Case flag 1 compares exactly, any
    // other value ignores case: the opposite of FindFrom's flag.
    void Sort(int index, int caseFlag);

  private:
    friend class StringTableRow;
    StringTableRow* InsertRow(std::list<StringTableRow>::iterator where,
                              const std::vector<std::string>& texts);
    bool Contains(const StringTableRow* row) const { return row && row->table_ == this; }

    int column_count_;
    // std::list keeps every row at its address while rows come and go or are
    // relinked by Sort; the table's head, tail and count follow from it.
    std::list<StringTableRow> rows_;
    StringTableRow* cursor_ = nullptr;
    bool owns_records_;
};

// Byte-wise comparison on unsigned values; `ignoreCase` folds A-Z to a-z first.
int CompareTexts(std::string_view a, std::string_view b, bool ignoreCase);

}  // namespace veltrane::admin
