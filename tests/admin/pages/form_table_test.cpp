// Every control row of the form pages, walked: a new value set through the
// control, Save && Apply, and a fresh model loaded from the files holds it in
// the row's member. Every number field typed into as the operator does, with
// a value inside its range, below it, above it and nothing.
#include <algorithm>
#include <optional>

#include "common/setting.h"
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

// Every control that edits a setting names its catalogue row, and a fresh
// console starts from that row's console default: the model's defaults and
// the catalogue are one fact.
TEST(FormTableCatalogue, EveryRowStartsFromItsCatalogueDefault) {
    AdminModel model;
    InitModelDefaults(model);
    for (const FormRow& row : FormRows()) {
        if (row.kind == FormKind::kInert) continue;
        const std::string where = std::to_string(row.page) + "/" + std::to_string(row.id);
        ASSERT_NE(row.catalogued, nullptr) << where;
        const common::Setting& setting = *row.catalogued;
        EXPECT_EQ(common::FindSetting(row.key), &setting) << where;
        if (row.number)
            EXPECT_EQ(model.*row.number, setting.console.defaultValue) << where << " " << row.key;
        else
            EXPECT_EQ(row.text.get(model), setting.defaultText) << where << " " << row.key;
    }
}

// What a number field's row says a typed text records.
std::int32_t ByTheRule(const FormRow& row, const std::string& typed) {
    if (row.kind == FormKind::kFreeNumber) return ReadWholeNumber(typed);
    if (typed.empty()) return row.defaultValue;
    const std::int32_t value = ReadWholeNumber(typed);
    if (row.zeroToo && value == 0) return 0;
    return value < row.minimum || value > row.maximum ? row.defaultValue : value;
}

enum class Typed { kInside, kBelow, kAbove, kNothing };
constexpr const char* kTypedNames[] = {"Inside", "Below", "Above", "Nothing"};

// The text typed for a case; nullopt where the field has no range to leave.
std::optional<std::string> TextFor(const FormRow& row, Typed typed) {
    const bool free = row.kind == FormKind::kFreeNumber;
    const std::int64_t low = row.minimum, high = row.maximum;
    switch (typed) {
        case Typed::kInside:
            return std::to_string(free ? 77 : low + (high - low) / 2 + 1);
        case Typed::kBelow:
            if (free) return std::nullopt;
            return std::to_string(low - 1);
        case Typed::kAbove:
            if (free) return std::nullopt;
            return std::to_string(high + 1);
        case Typed::kNothing:
            return std::string();
    }
    return std::nullopt;
}

class NumberFieldTest : public FormPageFixture, public ::testing::WithParamInterface<Typed> {
  public:
    // Into the field, everything in it typed over (or deleted), then Tab on
    // to the next control: the keys an operator presses.
    void KeysAndTab(const FormRow& row, const std::string& text) {
        Show(row.page);
        ui::Window* field = Page(row.page).GetDlgItem(row.id);
        ASSERT_TRUE(field) << row.page << "/" << row.id;
        field->SetFocus();
        ASSERT_TRUE(field->HasFocus()) << row.page << "/" << row.id;
        ui::SimulateKey(*field, 'A', ui::mk::kControl);
        if (text.empty())
            ui::SimulateKey(*field, ui::vk::kDelete);
        else
            ui::SimulateText(*field, text);
        ASSERT_EQ(Page(row.page).GetDlgItemText(row.id), text) << row.page << "/" << row.id;
        ui::SimulateKey(*field, ui::vk::kTab);
        ASSERT_FALSE(field->HasFocus()) << row.page << "/" << row.id;
    }
};

TEST_P(NumberFieldTest, RecordsAndWritesWhatTheFieldsRuleSays) {
    std::vector<int> indexes;
    std::vector<std::pair<const FormRow*, std::string>> typed;
    for (const FormRow& row : FormRows()) {
        if (!row.IsNumberField()) continue;
        std::optional<std::string> text = TextFor(row, GetParam());
        if (!text) continue;
        typed.push_back({&row, *text});
        if (std::find(indexes.begin(), indexes.end(), row.page) == indexes.end())
            indexes.push_back(row.page);
        // The model holds another value, so that leaving the field records.
        const std::int32_t expected = ByTheRule(row, *text);
        model_.*row.number = expected != row.minimum ? row.minimum : row.minimum + 1;
    }
    ASSERT_GT(typed.size(), 40u);
    Open(indexes);
    for (const auto& [row, text] : typed) {
        KeysAndTab(*row, text);
        EXPECT_EQ(model_.*row->number, ByTheRule(*row, text))
            << row->page << "/" << row->id << " " << row->key << " typed '" << text << "'";
    }
    SaveReport report = Save();
    EXPECT_TRUE(report.problems.empty());

    const std::string delta = DeltaText();
    AdminModel fresh;
    LoadInto(fresh);
    for (const auto& [row, text] : typed) {
        const std::int32_t expected = ByTheRule(*row, text);
        const std::string where = std::to_string(row->page) + "/" + std::to_string(row->id) +
                                  " " + row->key + " typed '" + text + "'";
        EXPECT_EQ(fresh.*row->number, expected) << where;
        if (std::string(row->verb) != "SET") continue;
        const std::string line = std::string("\nSET,") + row->setting + "," +
                                 (expected == -1 ? "Disabled" : std::to_string(expected)) + "\r\n";
        EXPECT_NE(delta.find(line), std::string::npos) << where << ": no " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Typed, NumberFieldTest,
                         ::testing::Values(Typed::kInside, Typed::kBelow, Typed::kAbove,
                                           Typed::kNothing),
                         [](const ::testing::TestParamInfo<Typed>& info) {
                             return std::string(kTypedNames[static_cast<int>(info.param)]);
                         });

}  // namespace
}  // namespace veltrane::admin
