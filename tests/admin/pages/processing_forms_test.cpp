// The scheduling form pages driven by control id: the timers' bounds, the
// POP/ETRN radio pair and the Pendrake password.
#include "form_page_fixture.h"

namespace veltrane::admin {
namespace {

class ProcessingFormTest : public testing::FormPageFixture {};

TEST_F(ProcessingFormTest, TooltipsGiveTheBoundsTheFieldsTake) {
    Open({47, 50, 52, 61});
    struct Tip {
        int page, id;
        const char* text;
    };
    // A case compares the whole tip, so a changed bound, default or note fails it. The page is
    // shown before its control is asked for the tip, and a failure prints the control id.
    for (const Tip& t :
         {Tip{47, 1227, "(range=5-604800  default=60)"},
          Tip{47, 1231,
              "(range=5-604800  default=15)  This server does not act on this "
              "setting"},
          Tip{50, 1247, "(range=0-16384  default=0)"}, Tip{50, 1249, "(range=0-16384  default=15)"},
          // Nothing acts on Pendrake's settings: they say so too.
          Tip{52, 1264,
              "(range=1-240  default=1)  This server does not act on "
              "this setting"},
          Tip{52, 1265,
              "(range=1-240  default=15)  This server does not act on "
              "this setting"},
          Tip{52, 1104, "This server does not act on this setting"},
          Tip{61, 1296, "(range=1-10080  default=15)"}}) {
        Show(t.page);
        EXPECT_EQ(ui::SimulateToolTip(*Page(t.page).GetDlgItem(t.id)), t.text) << t.id;
    }
}

TEST_F(ProcessingFormTest, TheRadioPairShowsTheStoredSchedule) {
    // Set before Open, so the page starts from a stored 0; 0 stands for button 1008 and 1 for
    // button 1009.
    model_.InboundMailScheduleType = 0;
    Open({61});
    EXPECT_EQ(Page(61).IsDlgButtonChecked(1008), 1);
    EXPECT_EQ(Page(61).IsDlgButtonChecked(1009), 0);
    // One click does three things without a Save: it clears the other button, puts 1 into the
    // model and queues a single command.
    Click(61, 1009);
    EXPECT_EQ(Page(61).IsDlgButtonChecked(1008), 0);
    EXPECT_EQ(model_.InboundMailScheduleType, 1);
    // These two stop the test on failure, since the next check takes the last change and follows
    // its command pointer.
    ASSERT_EQ(model_.PendingChanges.size(), 1u);
    ASSERT_TRUE(model_.PendingChanges.back().command);
    EXPECT_EQ(model_.PendingChanges.back().command->Text(),
              "SET,OPT|Scheduled|Polled,InboundMailScheduleType,config\\schedule.dat,[Timers],"
              "InboundPOPProcessing");
}

TEST_F(ProcessingFormTest, PendrakeShowsThePasswordClearAndTakesWhatFitsEncoded) {
    // The model holds the encoded form, while the page decodes it for the edit.
    model_.PendrakePassword = common::EncodePasswordText("secret");
    Open({52});
    EXPECT_EQ(Page(52).GetDlgItemText(1095), "secret");
    Page(52).GetDlgItem(1095)->SetFocus();
    Page(52).SetDlgItemText(1095, "");
    // The edit is emptied first, so of the 200 typed characters the count left is the limit
    // itself: 127.
    ui::SimulateText(*Page(52).GetDlgItem(1095), std::string(200, 'p'));
    EXPECT_EQ(Page(52).GetDlgItemText(1095).size(), 127u);
    // The model is compared only after the focus has left the edit.
    host_.SetFocus();
    EXPECT_EQ(model_.PendrakePassword.str(), common::EncodePasswordText(std::string(127, 'p')));
    SaveReport report = Save();
    EXPECT_TRUE(report.problems.empty());
    // The password is 127 times the letter p, so even a short clear piece of it in the file or the
    // delta would contain "ppp".
    EXPECT_EQ(ReadConfig("schedule.dat").find("ppp"), std::string::npos);
    EXPECT_EQ(DeltaText().find("ppp"), std::string::npos);
}

}  // namespace
}  // namespace veltrane::admin
