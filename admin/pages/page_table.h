// The console's 82 configuration pages described as data: index, class,
// dialog, title, the frame caption the page shows when it becomes active,
// and for a list page its grid (placeholder id, columns, the model list it
// shows and how a row's record is copied). One page class serves them all.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/model/admin_model.h"

namespace veltrane::admin {

inline constexpr int kPageCount = 82;
inline constexpr int kGeneralPage = 0;
inline constexpr int kSmtpToSpoolPage = 74;
inline constexpr int kConsoleConfigPage = 81;

// Controls that other windows read.
inline constexpr int kIdcWorkingDirectory = 1361;  // page 0
inline constexpr int kIdcCreateWelcome = 1419;     // page 29
inline constexpr int kIdcWelcomeFile = 1420;
inline constexpr int kIdcIncludesHeader = 1421;
inline constexpr int kIdcAdd = 1059;
inline constexpr int kIdcRemove = 1060;
inline constexpr int kIdcDetails = 1129;

struct GridColumn {
    const char* header;
    int width;
    bool tick = false;
    bool masked = false;     // a password column: drawn as asterisks
    bool read_only = false;  // not edited in place
};

// What a list page's rows carry: nothing, a copy of the model row's record
// owned by the page, or the model's own record (shared).
enum class RowRecord { kNone, kCopy, kShared, kRavelinRule };

struct PageInfo {
    int index;
    const char* class_name;
    int dialog;
    const char* title;
    const char* caption;  // null: the page leaves the frame's title alone
    // List pages only (grid 0: a form page).
    int grid = 0;
    std::vector<GridColumn> columns;
    std::unique_ptr<StringTable> AdminModel::*list = nullptr;
    RowRecord record = RowRecord::kNone;
    std::function<std::unique_ptr<RecordBase>(const RecordBase*)> copy_record;
    bool has_add_remove = true;
    bool has_details = false;

    bool IsListPage() const { return grid != 0; }
};

// The table, index 0 to 81.
const std::vector<PageInfo>& PageTable();

}  // namespace veltrane::admin
