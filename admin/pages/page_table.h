// The console's 82 configuration pages: index, class, dialog, title and the
// frame caption the page shows when it becomes active. The form table and
// the list table (form_page.h, grid_page.h) say what each page holds.
#pragma once

#include <string>
#include <vector>

namespace veltrane::admin {

inline constexpr int kGeneralPage = 0;
inline constexpr int kConsoleConfigPage = 81;

// Controls that other windows read.
inline constexpr int kIdcWorkingDirectory = 1361;  // page 0
inline constexpr int kIdcCreateWelcome = 1419;     // page 29
inline constexpr int kIdcWelcomeFile = 1420;
inline constexpr int kIdcIncludesHeader = 1421;

struct PageInfo {
    int index;
    const char* class_name;
    int dialog;
    const char* title;
    const char* caption;  // null: the page leaves the frame's title alone
    bool list;            // a list page (with a grid)
};

// The table, index 0 to 81.
const std::vector<PageInfo>& PageTable();

}  // namespace veltrane::admin
