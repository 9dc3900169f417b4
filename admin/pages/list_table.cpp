// The list table: the rows each part of the console contributes, in page
// order, each given its page's class, dialog and titles from the page table.
#include <algorithm>

#include "admin/pages/grid_page.h"
#include "admin/pages/page_table.h"

namespace veltrane::admin {

namespace {

std::vector<GridPageRow> BuildListTable() {
    std::vector<GridPageRow> rows;
    for (auto part : {PlainListRows, RecordListRows, ProcessingListRows})
        for (GridPageRow& r : part()) rows.push_back(std::move(r));
    std::sort(rows.begin(), rows.end(),
              [](const GridPageRow& a, const GridPageRow& b) { return a.index < b.index; });
    for (GridPageRow& r : rows) {
        const PageInfo& info = PageTable()[static_cast<std::size_t>(r.index)];
        r.page = FormPageInfo{info.index, info.class_name, info.dialog, info.title, info.caption};
    }
    return rows;
}

}  // namespace

const std::vector<GridPageRow>& ListTable() {
    static const std::vector<GridPageRow> table = BuildListTable();
    return table;
}

const GridPageRow* FindListRow(int pageIndex) {
    for (const GridPageRow& r : ListTable())
        if (r.index == pageIndex) return &r;
    return nullptr;
}

}  // namespace veltrane::admin
