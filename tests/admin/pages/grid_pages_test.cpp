// The plain list pages driven by control id: the Add loop through the Enter
// Data dialog, Remove, cell edits, the access modes, and what Save && Apply
// then writes.
#include <gtest/gtest.h>

#include "grid_page_fixture.h"

namespace veltrane::admin {
namespace {

using testing::GridPageFixture;
using Texts = std::vector<std::string>;

class GridPagesTest : public GridPageFixture {};

TEST_F(GridPagesTest, FirewallAddSkipsEmptyAndDuplicateAndKeepsAnEmptyMask) {
    Open({19});
    EXPECT_EQ(Grid(19).GetRowCount(), 1);  // the sample lists nothing: the header alone
    EXPECT_TRUE(model_.PendingChanges.empty());
    EXPECT_EQ(model_.ModifiedFlag, 0);

    EXPECT_EQ(
        AddRows(19,
                {Enter({"", "255.0.0.0"}, true), Enter({"mail.Example.com", "255.255.255.0"}, true),
                 Enter({"MAIL.example.COM", "255.0.0.0"}, true), Enter({"  10.1.2.3 ", ""})}),
        4);
    EXPECT_EQ(ColumnTexts(19, 0), (Texts{"mail.Example.com", "10.1.2.3"}));
    EXPECT_EQ(ColumnTexts(19, 1), (Texts{"255.255.255.0", ""}));
    EXPECT_EQ(model_.ModifiedFlag, 1);
    EXPECT_TRUE(Grid(19).GetModified());

    Choose(19, 1116, 1);  // "Deny access"
    SaveReport report = Save();
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(Values("Veltrane.dat", "[POP Firewall]", "POPAddressSecurity"),
              (Texts{"mail.Example.com,255.255.255.0", "10.1.2.3,"}));
    EXPECT_EQ(Values("Veltrane.dat", "[Firewall]", "POPSecurityMode"), Texts{"Deny"});

    AdminModel fresh;
    LoadInto(fresh);
    ASSERT_EQ(fresh.POPFirewallTable->RowCount(), 2);
    EXPECT_EQ(fresh.POPFirewallTable->GetTail()->Column(1), "");
}

TEST_F(GridPagesTest, RemovingEveryFirewallRowKeepsTheModeLine) {
    Open({35});
    ASSERT_EQ(ColumnTexts(35, 0), Texts{"127.0.0.1"});
    SelectRows(35, {});
    Click(35, kIdcRemove);  // nothing selected: nothing happens
    EXPECT_EQ(model_.ModifiedFlag, 0);
    SelectRows(35, {1});
    Click(35, kIdcRemove);
    EXPECT_EQ(Grid(35).GetRowCount(), 1);
    EXPECT_EQ(model_.ModifiedFlag, 1);
    EXPECT_TRUE(Save().problems.empty());
    EXPECT_TRUE(Values("Veltrane.dat", "[AntiRelay Firewall]", "AntiRelayAddressSecurity").empty());
    EXPECT_EQ(Values("Veltrane.dat", "[Firewall]", "AntiRelaySecurityMode"), Texts{"Allow"});
}

TEST_F(GridPagesTest, TypedTextThatCannotGoIntoItsLineIsRefusedWhereItIsTyped) {
    Open({19});
    // The Add dialog refuses a comma in the address and stays open; the
    // operator mends it and the row is added.
    bool stayedOpen = false;
    EXPECT_EQ(AddRows(19, {[&](ui::Dialog& d) {
                          FillEnterData(d, {"10.0.0.1,10.0.0.2", "255.0.0.0"});
                          stayedOpen = d.IsModal();
                          FillEnterData(d, {"10.0.0.1", "255.0.0.0"});
                      }}),
              1);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find("address"), std::string::npos) << boxes_[0].text;
    EXPECT_EQ(ColumnTexts(19, 0), Texts{"10.0.0.1"});

    // A cell edit ending with a byte outside printable ASCII keeps the old text.
    Grid(19).OnEndInPlaceEdit(1, 1, "255.0.0.0\x01", 0);
    EXPECT_EQ(Grid(19).GetItemText(1, 1), "255.0.0.0");
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_NE(boxes_[1].text.find("subnet mask"), std::string::npos) << boxes_[1].text;
    Grid(19).OnEndInPlaceEdit(1, 1, "255.255.0.0", 0);
    EXPECT_EQ(Grid(19).GetItemText(1, 1), "255.255.0.0");
}

}  // namespace
}  // namespace veltrane::admin
