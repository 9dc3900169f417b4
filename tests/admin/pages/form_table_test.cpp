// Every control row of the form pages, walked: a new value set through the
// control, Save && Apply, and a fresh model loaded from the files holds it in
// the row's member and fresh pages show it. Every number field typed into as
// the operator does, with a value inside its range, below it, above it,
// nothing and a letter.
#include <algorithm>
#include <optional>

#include "common/setting.h"
#include "common/setting_reading.h"
#include "form_page_fixture.h"

namespace veltrane::admin {
namespace {

using testing::FormPageFixture;
using testing::WalkedRow;

class FormTableTest : public FormPageFixture {};

TEST_F(FormTableTest, EveryRowReachesItsMemberThroughTheFiles) {
    Open(PagesWithFormRows());
    const std::vector<WalkedRow> walked = SetEveryRow();
    EXPECT_GT(walked.size(), 150u);
    SaveReport report = Save();
    EXPECT_TRUE(report.problems.empty());

    // A fresh console: a model loaded from the files, and pages over it.
    AdminModel fresh;
    LoadInto(fresh);
    ExpectModelHolds(fresh, walked);
    Open(PagesWithFormRows(), fresh);
    ExpectPagesShow(walked);
}

// Every control that edits a setting names its catalogue row, and a fresh
// console starts from that row's default: the model's defaults and
// the catalogue are one fact.
TEST(FormTableCatalogue, EveryRowStartsFromItsCatalogueDefault) {
    AdminModel model;
    InitModelDefaults(model);
    for (const FormRow& row : FormRows()) {
        if (row.kind == FormKind::kInert) continue;
        const std::string where = std::to_string(row.page) + "/" + std::to_string(row.id);
        ASSERT_NE(row.catalogued, nullptr) << where;
        const common::Setting& setting = *row.catalogued;
        EXPECT_EQ(common::FindSetting(row.Key()), &setting) << where;
        EXPECT_TRUE(row.Command().Complete()) << where;
        if (row.number) {
            EXPECT_EQ(model.*row.number, common::StartingValue(setting))
                << where << " " << row.Key();
        } else {
            EXPECT_EQ(row.text.get(model), setting.defaultText) << where << " " << row.Key();
        }
    }
}

// What a number field's row says a typed text records. A text without
// digits records the setting's default, never 0.
std::int32_t ByTheRule(const FormRow& row, const std::string& typed) {
    const bool digits = typed.find_first_of("0123456789") != std::string::npos;
    if (row.kind == FormKind::kFreeNumber)
        return digits ? common::ReadWholeNumber(typed)
                      : static_cast<std::int32_t>(row.catalogued->server.FieldDefault());
    if (!digits) return row.DefaultValue();
    const std::int32_t value = common::ReadWholeNumber(typed);
    if (row.ZeroToo() && value == 0) return 0;
    return value < row.Minimum() || value > row.Maximum() ? row.DefaultValue() : value;
}

enum class Typed { kInside, kBelow, kAbove, kNothing, kLetters };
constexpr const char* kTypedNames[] = {"Inside", "Below", "Above", "Nothing", "Letters"};

// The text typed for a case; nullopt where the field has no range to leave.
std::optional<std::string> TextFor(const FormRow& row, Typed typed) {
    const bool free = row.kind == FormKind::kFreeNumber;
    const std::int64_t low = row.Minimum(), high = row.Maximum();
    switch (typed) {
        case Typed::kInside:
            // Fields of a wide range each take a value of their own: no two
            // listeners may share a port.
            return std::to_string(
                free ? 77 : low + (high - low) / 2 + 1 + (high - low > 1000 ? row.id % 100 : 0));
        case Typed::kBelow:
            if (free) return std::nullopt;
            return std::to_string(low - 1);
        case Typed::kAbove:
            if (free) return std::nullopt;
            return std::to_string(high + 1);
        case Typed::kNothing:
            return std::string();
        case Typed::kLetters:
            // The "s" of Alt+F, S pressed while the field kept the focus.
            return std::string("s");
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
        model_.*row.number = expected != row.Minimum() ? row.Minimum() : row.Minimum() + 1;
    }
    ASSERT_GT(typed.size(), 40u);
    Open(indexes);
    for (const auto& [row, text] : typed) {
        KeysAndTab(*row, text);
        EXPECT_EQ(model_.*row->number, ByTheRule(*row, text))
            << row->page << "/" << row->id << " " << row->Key() << " typed '" << text << "'";
    }
    SaveReport report = Save();
    EXPECT_TRUE(report.problems.empty());

    const std::string delta = DeltaText();
    AdminModel fresh;
    LoadInto(fresh);
    for (const auto& [row, text] : typed) {
        const std::int32_t expected = ByTheRule(*row, text);
        const std::string where = std::to_string(row->page) + "/" + std::to_string(row->id) + " " +
                                  std::string(row->Key()) + " typed '" + text + "'";
        EXPECT_EQ(fresh.*row->number, expected) << where;
        if (std::string(row->verb) != "SET") continue;
        const std::string line = std::string("\nSET,") + std::string(row->DeltaName()) + "," +
                                 (expected == -1 ? "Disabled" : std::to_string(expected)) + "\r\n";
        EXPECT_NE(delta.find(line), std::string::npos) << where << ": no " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Typed, NumberFieldTest,
                         ::testing::Values(Typed::kInside, Typed::kBelow, Typed::kAbove,
                                           Typed::kNothing, Typed::kLetters),
                         [](const ::testing::TestParamInfo<Typed>& info) {
                             return std::string(kTypedNames[static_cast<int>(info.param)]);
                         });

}  // namespace
}  // namespace veltrane::admin
