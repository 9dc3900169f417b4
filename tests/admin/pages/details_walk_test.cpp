// The multi-row Details walk on a grid without a window: which rows it
// reads and in what order, the mixed values, and that only what the
// operator changed is stored.
#include "admin/pages/details_walk.h"

#include <gtest/gtest.h>

namespace veltrane::admin {
namespace {

// Rows of a flag, a choice, a number, a text and an exact text.
struct Values {
    int flag, choice, number;
    std::string text, exact;
};
const std::vector<Mixed> kKinds = {Mixed::kFlag, Mixed::kChoice, Mixed::kNumber, Mixed::kText,
                                   Mixed::kExactText};

class DetailsWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        grid_.SetColumnCount(1);
        grid_.SetFixedRowCount(1);
        grid_.SetRowCount(1);
        for (std::size_t i = 0; i < rows_.size(); ++i) grid_.InsertRow("row" + std::to_string(i));
        grid_.SetModified(false);
        grid_.SetModifiedCallback([this] { ++marks_; });
    }
    void Select(std::vector<int> rows) {
        grid_.ResetSelectedRange();
        for (int r : rows) grid_.SetItemState(r, 0, grid_.GetItemState(r, 0) | gvis::kSelected);
    }
    // Runs the walk; the dialog answers with answer (nothing: Cancel).
    bool Run(std::optional<std::vector<DetailValue>> answer) {
        return RunDetailsWalk(
            grid_, kKinds,
            [this](int row) {
                read_.push_back(row);
                const Values& v = rows_[static_cast<std::size_t>(row - 1)];
                return std::vector<DetailValue>{NumberValue(v.flag), NumberValue(v.choice),
                                                NumberValue(v.number), TextValue(v.text),
                                                TextValue(v.exact)};
            },
            [&](const std::vector<DetailValue>& shown, bool multiple, int reference) {
                shown_ = shown;
                multiple_ = multiple;
                reference_ = reference;
                return answer;
            },
            [this](int row, std::size_t index, const DetailValue& value) {
                Values& v = rows_[static_cast<std::size_t>(row - 1)];
                switch (index) {
                    case 0:
                        v.flag = value.number;
                        break;
                    case 1:
                        v.choice = value.number;
                        break;
                    case 2:
                        v.number = value.number;
                        break;
                    case 3:
                        v.text = value.text;
                        break;
                    default:
                        v.exact = value.text;
                        break;
                }
            });
    }

    CVersaGridCtrl grid_;
    std::vector<Values> rows_ = {{1, 2, 500, "Alpha", "Secret"},
                                 {0, 2, 700, "ALPHA", "secret"},
                                 {1, 0, 500, "beta", "Secret"}};
    std::vector<int> read_;
    std::vector<DetailValue> shown_;
    bool multiple_ = false;
    int reference_ = -1;
    int marks_ = 0;
};

TEST_F(DetailsWalkTest, NothingSelectedShowsNoDialog) {
    Select({});
    bool asked = false;
    EXPECT_FALSE(RunDetailsWalk(
        grid_, kKinds, [](int) { return std::vector<DetailValue>{}; },
        [&](const std::vector<DetailValue>&, bool, int) {
            asked = true;
            return std::optional<std::vector<DetailValue>>();
        },
        [](int, std::size_t, const DetailValue&) {}));
    EXPECT_FALSE(asked);
}

TEST_F(DetailsWalkTest, DisagreeingRowsShowMixedValuesFromTheLastRowUp) {
    Select({1, 2});
    EXPECT_FALSE(Run(std::nullopt));  // cancelled: nothing stored
    EXPECT_EQ(read_, (std::vector<int>{2, 1}));
    EXPECT_EQ(reference_, 2);
    EXPECT_TRUE(multiple_);
    EXPECT_EQ(shown_[0].number, 2);      // flags differ
    EXPECT_EQ(shown_[1].number, 2);      // choices agree
    EXPECT_EQ(shown_[2].number, 0);      // numbers differ
    EXPECT_EQ(shown_[3].text, "ALPHA");  // texts agree but for case
    EXPECT_EQ(shown_[4].text, "");       // exact texts differ in case
    EXPECT_EQ(marks_, 0);
}

TEST_F(DetailsWalkTest, OnlyWhatTheOperatorChangedIsStoredInEveryRow) {
    Select({1, 2, 3});
    // Mixed flag left mixed, choice set, number left 0, text in other case
    // only, exact text typed.
    EXPECT_TRUE(Run(std::vector<DetailValue>{NumberValue(2), NumberValue(1), NumberValue(0),
                                             TextValue(""), TextValue("New")}));
    EXPECT_EQ(marks_, 1);
    EXPECT_TRUE(grid_.GetModified());
    EXPECT_EQ(rows_[0].flag, 1);
    EXPECT_EQ(rows_[1].flag, 0);
    EXPECT_EQ(rows_[0].number, 500);
    EXPECT_EQ(rows_[1].number, 700);
    EXPECT_EQ(rows_[0].text, "Alpha");
    for (const Values& v : rows_) {
        EXPECT_EQ(v.choice, 1);
        EXPECT_EQ(v.exact, "New");
    }

    // One row: a case change of an exact text is a change, of a text none;
    // a flag is stored as 0 or 1.
    Select({2});
    EXPECT_TRUE(Run(std::vector<DetailValue>{NumberValue(5), NumberValue(1), NumberValue(700),
                                             TextValue("alpha"), TextValue("NEW")}));
    EXPECT_FALSE(multiple_);
    EXPECT_EQ(rows_[1].flag, 1);
    EXPECT_EQ(rows_[1].text, "ALPHA");
    EXPECT_EQ(rows_[1].exact, "NEW");
    // The dialog confirmed as shown stores nothing.
    EXPECT_FALSE(Run(std::vector<DetailValue>{NumberValue(1), NumberValue(1), NumberValue(700),
                                              TextValue("ALPHA"), TextValue("NEW")}));
    EXPECT_EQ(marks_, 2);
}

}  // namespace
}  // namespace veltrane::admin
