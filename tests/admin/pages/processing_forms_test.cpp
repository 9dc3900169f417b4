// The scheduling form pages and the Ravelin portals, driven by control id:
// the timers' bounds, the POP/ETRN radio pair, the Pendrake password and the
// portal combos that offer the rules of another page.
#include "admin/pages/processing_pages.h"
#include "form_page_fixture.h"

namespace veltrane::admin {
namespace {

class ProcessingFormTest : public testing::FormPageFixture {
  public:
    void Prepare(FormPage& page) override {
        if (auto* portals = dynamic_cast<CPropPage_RavelinPortals*>(&page))
            portals->SetRuleSource([this] { return rules_; });
    }
    ui::ComboBox& Combo(int id) { return *Page(kRavelinPortalsPage).GetDlgItemAs<ui::ComboBox>(id); }
    std::vector<std::string> Items(int id) {
        std::vector<std::string> items;
        for (int i = 0; i < Combo(id).GetCount(); ++i) items.push_back(Combo(id).GetLBText(i));
        return items;
    }
    std::string Chosen(int id) {
        int sel = Combo(id).GetCurSel();
        return sel < 0 ? "(none)" : Combo(id).GetLBText(sel);
    }

    std::vector<std::string> rules_;
};

TEST_F(ProcessingFormTest, TooltipsGiveTheBoundsTheFieldsTake) {
    Open({47, 50, 52, 61});
    struct Tip {
        int page, id;
        const char* text;
    };
    for (const Tip& t : {Tip{47, 1227, "(range=5-604800  default=60)"},
                         Tip{47, 1231, "(range=5-604800  default=15)"},
                         Tip{50, 1247, "(range=0-16384  default=0)"},
                         Tip{50, 1249, "(range=0-16384  default=15)"},
                         Tip{52, 1264, "(range=1-240  default=1)"},
                         Tip{52, 1265, "(range=1-240  default=15)"},
                         Tip{52, 1104, ""},
                         Tip{61, 1296, "(range=1-10080  default=15)"}}) {
        Show(t.page);
        EXPECT_EQ(ui::SimulateToolTip(*Page(t.page).GetDlgItem(t.id)), t.text) << t.id;
    }
}

TEST_F(ProcessingFormTest, TheRadioPairShowsTheStoredSchedule) {
    model_.InboundMailScheduleType = 0;
    Open({61});
    EXPECT_EQ(Page(61).IsDlgButtonChecked(1008), 1);
    EXPECT_EQ(Page(61).IsDlgButtonChecked(1009), 0);
    Click(61, 1009);
    EXPECT_EQ(Page(61).IsDlgButtonChecked(1008), 0);
    EXPECT_EQ(model_.InboundMailScheduleType, 1);
    ASSERT_EQ(model_.PendingChanges.size(), 1u);
    EXPECT_EQ(model_.PendingChanges.back().command.value_or(""),
              "SET,OPT|Scheduled|Polled,InboundMailScheduleType,config\\schedule.dat,[Timers],"
              "InboundPOPProcessing");
}

TEST_F(ProcessingFormTest, PendrakeShowsThePasswordClearAndTakesWhatFitsEncoded) {
    model_.PendrakePassword = common::EncodePasswordText("secret");
    Open({52});
    EXPECT_EQ(Page(52).GetDlgItemText(1095), "secret");
    Page(52).GetDlgItem(1095)->SetFocus();
    Page(52).SetDlgItemText(1095, "");
    ui::SimulateText(*Page(52).GetDlgItem(1095), std::string(200, 'p'));
    EXPECT_EQ(Page(52).GetDlgItemText(1095).size(), 127u);
    host_.SetFocus();
    EXPECT_EQ(model_.PendrakePassword.str(), common::EncodePasswordText(std::string(127, 'p')));
    SaveReport report = Save();
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(ReadConfig("schedule.dat").find("ppp"), std::string::npos);
    EXPECT_EQ(DeltaText().find("ppp"), std::string::npos);
}

TEST_F(ProcessingFormTest, PortalsOfferTheRulesSortedAndPickAStoredRuleByItsWholeName) {
    rules_ = {"Virus", "Attachments", "Vir2"};
    model_.RavelinPortalFromSMTPLocalRule = "virus";
    model_.RavelinPortalFromSMTPRemoteRule = "Vir";
    model_.RavelinPortalFromSMTPExternalRule = "";
    Open({59});
    for (int id : kPortalComboIds)
        EXPECT_EQ(Items(id), (std::vector<std::string>{"", "Attachments", "Vir2", "Virus"})) << id;
    EXPECT_EQ(Chosen(1289), "Virus");
    EXPECT_EQ(Chosen(1287), "");
    EXPECT_EQ(Chosen(1288), "");
    EXPECT_TRUE(model_.PendingChanges.empty());
}

TEST_F(ProcessingFormTest, APortalRecordsTheChosenNameAndTheEmptyItemNone) {
    rules_ = {"Virus"};
    model_.RavelinPortalFromSMTPExternalRule = "";
    model_.RavelinPortalFromSMTPLocalRule = "Virus";
    Open({59});
    Choose(59, 1288, 1);
    Choose(59, 1289, 0);
    ASSERT_EQ(model_.PendingChanges.size(), 2u);
    EXPECT_EQ(model_.PendingChanges.front().value, "Virus");
    EXPECT_EQ(model_.PendingChanges.front().command.value_or(""),
              "SET,STR,RavelinPortalFromSMTPExternalRule,config\\ravelin.dat,[Configuration],");
    EXPECT_EQ(model_.PendingChanges.back().value, "");
    Save();
    std::vector<std::string> lines = SectionLines("ravelin.dat", "[Configuration]");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RavelinPortalFromSMTPExternalRule=Virus"),
              lines.end());
}

TEST_F(ProcessingFormTest, ShowingThePortalsAgainOffersTheRulesAsTheyStandNow) {
    rules_ = {"Virus", "Spam"};
    model_.RavelinPortalFromSMTPLocalRule = "Virus";
    model_.RavelinPortalFromSMTPRemoteRule = "Spam";
    Open({59, 3});
    Show(59);
    auto& portals = static_cast<CPropPage_RavelinPortals&>(Page(59));
    portals.AddRuleName("Archive");
    EXPECT_EQ(Items(1288), (std::vector<std::string>{"", "Archive", "Spam", "Virus"}));
    rules_ = {"Spam", "Archive"};  // "Virus" was removed
    Show(3);
    EXPECT_EQ(Items(1289).size(), 4u);  // still offered until the page is shown again
    Show(59);
    EXPECT_EQ(Items(1289), (std::vector<std::string>{"", "Archive", "Spam"}));
    EXPECT_EQ(Chosen(1289), "");
    EXPECT_EQ(Chosen(1287), "Spam");
    EXPECT_EQ(model_.RavelinPortalFromSMTPLocalRule.str(), "Virus");
    EXPECT_TRUE(model_.PendingChanges.empty());
}

}  // namespace
}  // namespace veltrane::admin
