// Every list page with an Add button, walked: a row added through its Enter
// Data dialog, Save && Apply, and a fresh model loaded from the files finds
// the row in the page's list.
#include <algorithm>
#include <set>

#include "admin/dialogs/dialog_support.h"
#include "admin/pages/page_table.h"
#include "grid_page_fixture.h"

namespace veltrane::admin {
namespace {

using testing::GridPageFixture;

// Pages whose Add needs more than the Enter Data dialog (their own tests
// add rows); one line each.
const std::set<int> kOwnAddTest = {60};  // the scheduled-times dialog: processing_pages_test

class GridTableTest : public GridPageFixture {};

TEST(ListTable, HoldsOneRowPerListPageOfThePageTable) {
    std::vector<int> listPages, rows;
    for (const PageInfo& p : PageTable())
        if (p.list) listPages.push_back(p.index);
    for (const GridPageRow& r : ListTable()) {
        rows.push_back(r.index);
        EXPECT_EQ(r.page.index, r.index);
        EXPECT_EQ(FindListRow(r.index), &r);
        EXPECT_FALSE(r.columns.empty()) << r.index;
        EXPECT_TRUE(r.list) << r.index;
    }
    EXPECT_EQ(rows, listPages);
}

// A text for field f of a page's Add dialog that its column takes: an
// address, a mask or a number where the column holds one, else a word naming
// the field.
std::string TypedText(const GridPageRow& row, std::size_t f, const char* suffix) {
    CellRule rule = CellRule::kNone;
    for (std::size_t c = 0; c < row.add.cells.size() && c < row.columns.size(); ++c)
        if (!row.add.cells[c].tick && row.add.cells[c].field == static_cast<int>(f))
            rule = row.columns[c].rule;
    if (rule == CellRule::kAddress)
        return "10." + std::to_string(row.index) + "." + std::to_string(f) + ".1";
    if (rule == CellRule::kMask) return "255.255.255.0";
    if (rule == CellRule::kNumber) return std::to_string(1000 + row.index);
    return "p" + std::to_string(row.index) + "f" + std::to_string(f) + suffix;
}

// The list pages whose Add opens the Enter Data dialog, and their indexes.
std::pair<std::vector<const GridPageRow*>, std::vector<int>> PagesAddingThroughEnterData() {
    std::vector<const GridPageRow*> rows;
    std::vector<int> indexes;
    for (const GridPageRow& row : ListTable()) {
        if (!row.HasAdd() || row.read_only || kOwnAddTest.count(row.index)) continue;
        rows.push_back(&row);
        indexes.push_back(row.index);
    }
    return {rows, indexes};
}

TEST_F(GridTableTest, EveryAddButtonAddsARowThatSurvivesSaveAndReload) {
    const auto [rows, indexes] = PagesAddingThroughEnterData();
    ASSERT_GE(rows.size(), 20u);
    Open(indexes);

    // The cells each page's new row should have, from the texts typed.
    std::map<int, std::vector<std::string>> expected;
    for (const GridPageRow* row : rows) {
        std::array<std::string, 4> texts;
        std::array<int, 4> ticks{-1, -1, -1, -1};
        for (std::size_t f = 0; f < 4; ++f) {
            if (!*row->add.fields[f].label) continue;
            if (row->add.fields[f].check)
                ticks[f] = f % 2;  // both states appear across the pages
            else
                texts[f] = TypedText(*row, f, ".Example");
        }
        int before = Grid(row->index).GetRowCount();
        EXPECT_EQ(AddRows(row->index, {Enter(texts, false, ticks)}), 1) << row->index;
        ASSERT_EQ(Grid(row->index).GetRowCount(), before + 1) << row->index;
        std::vector<std::string> cells;
        for (const NewCell& c : row->add.cells)
            cells.push_back(c.tick ? (ticks[static_cast<std::size_t>(c.field)] == 1 ? "T" : "F")
                                   : texts[static_cast<std::size_t>(c.field)]);
        expected[row->index] = cells;
    }
    SaveReport report = Save();
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();

    AdminModel fresh;
    LoadInto(fresh);
    for (const GridPageRow* row : rows) {
        const StringTable& list = *(fresh.*row->list);
        const std::vector<std::string>& cells = expected[row->index];
        bool found = false;
        for (StringTableRow* r = list.GetHead(); r && !found; r = r->Next()) {
            found = true;
            for (std::size_t c = 0; c < cells.size(); ++c)
                found = found && static_cast<int>(c) < r->ColumnCount() &&
                        CompareTexts(r->Column(static_cast<int>(c)), cells[c], true) == 0;
        }
        EXPECT_TRUE(found) << "page " << row->index << ": " << cells[0];
    }
}

// Every Add dialog refuses OK while a field its new row needs is empty: a
// message names the field, the dialog stays open holding everything typed,
// and no row is added.
TEST_F(GridTableTest, EveryAddDialogRefusesAnEmptyRequiredFieldAndKeepsWhatWasTyped) {
    const auto [rows, indexes] = PagesAddingThroughEnterData();
    Open(indexes);
    int refusals = 0;
    for (const GridPageRow* row : rows) {
        for (int required : row->add.required) {
            const AddField& field = row->add.fields[static_cast<std::size_t>(required)];
            ASSERT_TRUE(*field.label && !field.check) << row->index << " field " << required;
            std::array<std::string, 4> texts;
            for (std::size_t f = 0; f < 4; ++f)
                if (*row->add.fields[f].label && !row->add.fields[f].check &&
                    static_cast<int>(f) != required)
                    texts[f] = TypedText(*row, f, "");
            const std::string where = std::to_string(row->index) + " " + field.label;
            const int before = Grid(row->index).GetRowCount();
            std::string said;
            std::array<std::string, 4> shown;
            EXPECT_EQ(AddRows(row->index,
                              {[&](ui::Dialog& d) {
                                  said = RefusedOk(d, texts);
                                  for (std::size_t f = 0; f < 4; ++f)
                                      shown[f] = d.GetDlgItemText(enter_data::kEditIds[f]);
                                  Cancel()(d);
                              }}),
                      1)
                << where;
            EXPECT_EQ(said, EmptyFieldMessage(field.label)) << where;
            EXPECT_EQ(shown, texts) << where;
            EXPECT_EQ(Grid(row->index).GetRowCount(), before) << where;
            ++refusals;
        }
    }
    EXPECT_GE(refusals, 30);
}

}  // namespace
}  // namespace veltrane::admin
