// An in-memory list page and console: what the tests (and any caller without
// windows) hand to the change builders and Save && Apply in place of grids.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "admin/model/console_seam.h"

namespace veltrane::admin {

// A heap copy of a record of type T, for MemoryListPage::LoadFrom.
template <class T>
std::unique_ptr<RecordBase> CopyRecordAs(const RecordBase* record) {
    // The cast gives null for a null record or one of another type, so the result is then no copy
    // instead of a wrong one.
    const T* typed = dynamic_cast<const T*>(record);
    return typed ? std::make_unique<T>(*typed) : nullptr;
}

// Holds the header as row 0 of the same vector as the data. The ListPage overrides take that raw
// row number, while the editing methods and Record take a data index and add 1 themselves: data
// index 0 is GetItemText's row 1. Each row owns its record.
class MemoryListPage : public ListPage {
  public:
    using Cells = std::vector<std::string>;
    using CopyRecord = std::function<std::unique_ptr<RecordBase>(const RecordBase*)>;

    // The header row is added even without cells, since the offsets of 1 elsewhere count on it.
    explicit MemoryListPage(Cells header = {}) { rows_.push_back({std::move(header), nullptr}); }

    bool GetModified() const override { return modified_; }
    int GetFixedRowCount() const override { return 1; }
    int GetRowCount() const override { return static_cast<int>(rows_.size()); }
    std::string GetItemText(int row, int column) const override {
        const Cells& cells = rows_.at(static_cast<std::size_t>(row)).cells;
        // A row may have fewer cells than the column asked for, which then reads as empty text; a
        // row number out of range throws from at().
        return static_cast<std::size_t>(column) < cells.size()
                   ? cells[static_cast<std::size_t>(column)]
                   : std::string();
    }
    RecordBase* GetItemData(int row) const override {
        // The page keeps ownership, so the pointer is good only until its row is removed or the
        // page reloaded.
        return rows_.at(static_cast<std::size_t>(row)).record.get();
    }
    void SetModified(bool modified) override { modified_ = modified; }

    // Data rows, counted from 0 after the header row.
    int DataRowCount() const { return GetRowCount() - 1; }
    void AddRow(Cells cells, std::unique_ptr<RecordBase> record = nullptr) {
        rows_.push_back({std::move(cells), std::move(record)});
        modified_ = true;
    }
    void InsertRow(int index, Cells cells, std::unique_ptr<RecordBase> record = nullptr) {
        // The index must lie between 0 and DataRowCount(); the upper end appends.
        rows_.insert(rows_.begin() + 1 + index, {std::move(cells), std::move(record)});
        modified_ = true;
    }
    void RemoveRow(int index) {
        rows_.erase(rows_.begin() + 1 + index);
        modified_ = true;
    }
    void MoveRow(int from, int to) {
        Row row = std::move(rows_[static_cast<std::size_t>(1 + from)]);
        rows_.erase(rows_.begin() + 1 + from);
        // The target index counts after the removal: with rows A, B, C, moving 0 to 2 gives B, C,
        // A, and moving 0 to 1 gives B, A, C.
        rows_.insert(rows_.begin() + 1 + to, std::move(row));
        modified_ = true;
    }
    void SetText(int index, int column, std::string text) {
        Cells& cells = rows_.at(static_cast<std::size_t>(1 + index)).cells;
        // A short row grows with empty cells: writing column 3 of a two-cell row leaves column 2
        // empty.
        if (cells.size() <= static_cast<std::size_t>(column)) cells.resize(column + 1);
        cells[static_cast<std::size_t>(column)] = std::move(text);
        modified_ = true;
    }
    template <class T>
    T* Record(int index) const {
        // Null means either no record or one of another type.
        return dynamic_cast<T*>(rows_.at(static_cast<std::size_t>(1 + index)).record.get());
    }

    // What a page does when it is first shown: one row per row of the model
    // list, with a copy of its record where `copy` is given; not modified.
    void LoadFrom(const StringTable& list, const CopyRecord& copy = nullptr) {
        // Keeps the header and destroys the old data rows with their records.
        rows_.resize(1);
        for (StringTableRow* row = list.GetHead(); row; row = row->Next()) {
            Cells cells;
            for (int i = 0; i < row->ColumnCount(); ++i) cells.push_back(row->Column(i));
            std::unique_ptr<RecordBase> record;
            if (copy && row->Record()) record = copy(row->Record());
            rows_.push_back({std::move(cells), std::move(record)});
        }
        // Loading is not an edit, so the flag is cleared last.
        modified_ = false;
    }

  private:
    struct Row {
        Cells cells;
        std::unique_ptr<RecordBase> record;
    };
    std::vector<Row> rows_;
    bool modified_ = false;
};

// Answers the seam from public fields the caller sets beforehand, and logs messages, questions and
// rereads in call order for later inspection.
class MemoryConsole : public ConsoleSeam {
  public:
    struct Message {
        std::string caption;
        std::string text;
        MessageIcon icon;
    };

    // Gives null for a page not yet made through Page(), and creates none.
    ListPage* GetListPage(int pageIndex) override {
        auto it = pages_.find(pageIndex);
        return it == pages_.end() ? nullptr : it->second.get();
    }
    MemoryListPage& Page(int pageIndex) {
        // Pages are held by pointer, so a returned reference stays valid when further pages are
        // added.
        auto& page = pages_[pageIndex];
        if (!page) page = std::make_unique<MemoryListPage>();
        return *page;
    }
    WelcomeMessageOptions GetWelcomeMessageOptions() override { return welcome; }
    void ShowMessage(std::string_view caption, std::string_view text, MessageIcon icon) override {
        messages.push_back({std::string(caption), std::string(text), icon});
    }
    bool AskYesNo(std::string_view caption, std::string_view text) override {
        // Logged apart from messages, with a fixed icon because the call brings none.
        questions.push_back({std::string(caption), std::string(text), MessageIcon::kWarning});
        return answer_yes;
    }
    void BeginWaitCursor() override { ++wait_depth; }
    void EndWaitCursor() override { --wait_depth; }
    void CommitFocusedEdit() override {
        // Calling an empty std::function would throw, so the hook is optional.
        if (on_commit_edit) on_commit_edit();
    }
    std::int64_t CurrentTime() override { return now; }
    void ListReread(int pageIndex) override { reread_pages.push_back(pageIndex); }

    WelcomeMessageOptions welcome;
    std::vector<Message> messages;
    std::vector<int> reread_pages;  // ListReread's, in order
    std::vector<Message> questions;  // AskYesNo's, answered by answer_yes
    bool answer_yes = true;
    // Back at 0 once every begin has had its end.
    int wait_depth = 0;
    std::function<void()> on_commit_edit;
    // Stands still until the caller changes it, which keeps results repeatable.
    std::int64_t now = 1000000000;

  private:
    std::map<int, std::unique_ptr<MemoryListPage>> pages_;
};

}  // namespace veltrane::admin
