// Every control row of the form pages, walked: a new value set through the
// control, Save && Apply, and a fresh model loaded from the files holds it in
// the row's member.
#include <algorithm>

#include "form_page_fixture.h"

namespace veltrane::admin {
namespace {

using testing::FormPageFixture;

class FormTableTest : public FormPageFixture {};

int ItemCount(const FormRow& row) {
    int count = 1;
    for (const char* p = row.items; *p; ++p) count += *p == '|';
    return count;
}

TEST_F(FormTableTest, EveryRowReachesItsMemberThroughTheFiles) {
    // The form pages, and the list pages with form controls beside their grids.
    std::vector<int> indexes;
    for (const FormRow& row : FormRows())
        if (std::find(indexes.begin(), indexes.end(), row.page) == indexes.end())
            indexes.push_back(row.page);
    Open(indexes);
    struct Expected {
        const FormRow* row;
        std::int32_t number = 0;
        std::string text;
    };
    std::vector<Expected> expected;
    for (const FormRow& row : FormRows()) {
        Expected e{&row};
        std::int32_t v = row.number ? model_.*row.number : 0;
        switch (row.kind) {
            case FormKind::kInert:
            case FormKind::kTextCombo:  // offers what another page holds: tested with it
                continue;
            case FormKind::kCheck:
                e.number = v == 1 ? 0 : 1;
                Click(row.page, row.id);
                break;
            case FormKind::kThreeState: {
                e.number = v == 1 ? 0 : 1;
                auto* box = Page(row.page).GetDlgItemAs<ui::Button>(row.id);
                for (int i = 0; i < 3 && box->GetCheck() != e.number; ++i) Click(row.page, row.id);
                break;
            }
            case FormKind::kCombo: {
                int item = ((v - row.value + 1) % ItemCount(row) + ItemCount(row)) % ItemCount(row);
                e.number = item + row.value;
                Choose(row.page, row.id, item);
                break;
            }
            case FormKind::kRadio:
                // The buttons of a group share their member: the last click holds.
                e.number = row.value;
                Click(row.page, row.id);
                for (Expected& earlier : expected)
                    if (earlier.row->number == row.number) earlier.number = row.value;
                break;
            case FormKind::kNumber:
            case FormKind::kLongNumber:
                e.number = v == row.minimum + 1 ? row.minimum + 2 : row.minimum + 1;
                TypeAndLeave(row.page, row.id, std::to_string(e.number));
                break;
            case FormKind::kFreeNumber:
                e.number = v == 77 ? 78 : 77;
                TypeAndLeave(row.page, row.id, std::to_string(e.number));
                break;
            case FormKind::kText:
                e.text = "t" + std::to_string(row.id) + "p" + std::to_string(row.page);
                TypeAndLeave(row.page, row.id, e.text);
                break;
            case FormKind::kCodecPassword:
                TypeAndLeave(row.page, row.id, "pw" + std::to_string(row.id));
                e.text = common::EncodePasswordText("pw" + std::to_string(row.id));
                break;
        }
        expected.push_back(e);
    }
    EXPECT_GT(expected.size(), 150u);
    SaveReport report = Save();
    EXPECT_TRUE(report.problems.empty());

    AdminModel fresh;
    LoadInto(fresh);
    for (const Expected& e : expected) {
        const FormRow& row = *e.row;
        std::string where = std::to_string(row.page) + "/" + std::to_string(row.id) + " " + row.key;
        if (row.number)
            EXPECT_EQ(fresh.*row.number, e.number) << where;
        else
            EXPECT_EQ(row.text.get(fresh), e.text) << where;
    }
}

}  // namespace
}  // namespace veltrane::admin
