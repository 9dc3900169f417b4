// What the change builders and Save && Apply need of the console's windows,
// as small interfaces: a list page's grid (modified flag, rows, cell texts,
// the record of a row), the welcome-message options of the user defaults
// page, message boxes, the wait cursor and the clock. The grid control
// implements ListPage; MemoryListPage (memory_console.h) serves tests.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "admin/model/string_table.h"

namespace veltrane::admin {

class ListPage {
  public:
    virtual ~ListPage() = default;
    virtual bool GetModified() const = 0;
    virtual int GetFixedRowCount() const = 0;
    virtual int GetRowCount() const = 0;  // fixed rows included
    virtual std::string GetItemText(int row, int column) const = 0;
    // The item data of column 0: the row's record, owned by the page; none
    // for a list without records. The local domains page hands its
    // unknown-recipient action as a HostedDomainRecord.
    virtual RecordBase* GetItemData(int row) const = 0;
    virtual void SetModified(bool modified) = 0;
};

// The user defaults page's "&Create welcome message", its welcome file and
// "Includes &header", read when accounts are added.
struct WelcomeMessageOptions {
    bool create = false;
    std::string file;
    bool includes_header = false;
};

enum class MessageIcon { kInformation, kWarning, kError };

class ConsoleSeam {
  public:
    virtual ~ConsoleSeam() = default;
    // The grid of the page at this index, or none when it has none.
    virtual ListPage* GetListPage(int pageIndex) = 0;
    virtual WelcomeMessageOptions GetWelcomeMessageOptions() = 0;
    virtual void ShowMessage(std::string_view caption, std::string_view text, MessageIcon icon) = 0;
    // A warning with Yes and No, No the default: true for Yes.
    virtual bool AskYesNo(std::string_view caption, std::string_view text) = 0;
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    // Makes the window that has the keyboard focus record what was typed into
    // it, as if it lost the focus.
    virtual void CommitFocusedEdit() {}
    // Whether that window shows a typed text it has not recorded yet.
    virtual bool HasUncommittedEdit() { return false; }
    // How a message names a setting to the operator: the caption of the
    // control that edits it and its page; the key where no page edits it.
    virtual std::string NameOfSetting(std::string_view key) { return std::string(key); }
    virtual std::int64_t CurrentTime() { return static_cast<std::int64_t>(std::time(nullptr)); }
    // The model's list of the page at this index was read again from its
    // file: the page shows it anew.
    virtual void ListReread(int pageIndex) { (void)pageIndex; }
};

}  // namespace veltrane::admin
