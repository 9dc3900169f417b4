// The form pages driven by control id: what each kind of control queues, what
// Save && Apply then writes into the file and the delta file, and the pages'
// own rules.
#include <algorithm>
#include <functional>

#include "admin/model/config_editor.h"
#include "admin/pages/grid_page.h"
#include "common/settings_catalogue.h"
#include "form_page_fixture.h"

namespace veltrane::admin {
namespace {

using testing::FormPageFixture;

// The whole line has to match, so looking for "LogRollDay=6" is not satisfied by a line
// "LogRollDay=60".
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind with a start position of 0 can only match at the beginning of the line, so a key that
// merely appears later in a line does not count. The caller appends "=" to the key, which keeps a
// longer key with the same beginning from matching.
bool StartsAnyWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// One row of kCases, filled by position, so the order of the members is part of the table's
// format. A row may leave out the last two, which then become nullptr and 0. The two belong
// together: field is read only when shown is given.
struct Case {
    const char* name;
    int page;
    // May be nullptr, which makes an empty function that the test skips. Otherwise it gives the
    // model a value other than the one the act should record, because a control left at the
    // model's value queues nothing.
    std::function<void(AdminModel&)> before;  // before the page is made
    // Takes the base fixture because FormCaseTest has Case as its parameter and is declared only
    // afterwards. The acts cast the reference back to reach what they need.
    std::function<void(FormPageFixture&)> act;
    const char* queued;  // the value text queued; nullptr: nothing queued
    const char* file;
    const char* section;
    const char* line;             // the file line after saving
    // Must be "" and not nullptr when there is no older key: the test reads its first character
    // for each row, even for those that queue nothing.
    const char* oldKey;           // a line of this key is gone after saving
    const char* deltaLine;        // nullptr: no delta line
    const char* shown = nullptr;  // the field's text after leaving it
    int field = 0;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. Without
// it a failure would show the bytes of the struct instead of the case's name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already brings the GoogleTest base class, so only WithParamInterface is added for
// GetParam(). Using TestWithParam here would bring in a second testing::Test.
class FormCaseTest : public FormPageFixture, public ::testing::WithParamInterface<Case> {
  public:
    // A public way in for the free function Typed, which the table's lambdas call from outside the
    // class.
    void Type(int page, int id, const std::string& text) { TypeAndLeave(page, id, text); }
};

// Each row runs the same path: prepare the model and perhaps the file, open the page, act, look at
// the queue, save, then read the file and the delta back. The early steps use ASSERT because the
// later ones would read nonsense, or an empty vector, if they failed.
TEST_P(FormCaseTest, QueuesTheChangeAndSaveWritesFileAndDelta) {
    const Case& c = GetParam();
    // Has to come before Open, since the page fills its controls from the model.
    if (c.before) c.before(model_);
    if (*c.oldKey) {
        // The file also holds a line under the setting's older name.
        std::string path = ConfigPath(c.file);
        std::string content = dir_.ReadFile(path);
        size_t at = content.find(std::string(c.section) + "\r\n");
        // Without this stop, npos would wrap around in the sum below: with "[Connections]" (13
        // characters) npos + 13 + 2 becomes 14, and the line would be inserted at an unrelated
        // place.
        ASSERT_NE(at, std::string::npos);
        // The 2 steps over the section line's "\r\n", so the old key becomes the first line of its
        // section. For "[Connections]" that is 15 characters after the bracket, giving
        // "AllowPOPClients=1" directly below the heading.
        content.insert(at + std::string(c.section).size() + 2, std::string(c.oldKey) + "=1\r\n");
        dir_.WriteFile(path, content);
        RememberConfigFiles(model_);  // as the console read it
    }
    // Empties the queue before the page opens, so that whatever is in it at the next check can
    // only come from filling the controls.
    model_.PendingChanges.clear();
    Open({c.page});
    ASSERT_TRUE(model_.PendingChanges.empty()) << "filling recorded something";
    c.act(*this);
    // Rows that expect no change end here. Their file, section and line are empty strings and are
    // never used.
    if (!c.queued) {
        EXPECT_TRUE(model_.PendingChanges.empty());
        return;
    }
    // Guards the back() below, which is undefined on an empty vector.
    ASSERT_FALSE(model_.PendingChanges.empty());
    // Looks at the last change alone. The queued text can differ from the file's: the combo row
    // queues "2" where the file gets "Routed and Hosted", and a check box queues "1" where the
    // file gets "Yes".
    EXPECT_EQ(model_.PendingChanges.back().value, c.queued);
    if (c.shown) {
        EXPECT_EQ(Page(c.page).GetDlgItemText(c.field), c.shown);
    }

    SaveReport report = Save();
    EXPECT_TRUE(report.problems.empty());
    // Reads the section back from the saved file, not from the model, so the writing itself is
    // under test.
    std::vector<std::string> lines = SectionLines(c.file, c.section);
    EXPECT_TRUE(Contains(lines, c.line)) << c.line;
    // Saving under the current key must also take away the line planted above; otherwise the
    // section would hold the setting twice under two names.
    if (*c.oldKey) {
        EXPECT_FALSE(StartsAnyWith(lines, std::string(c.oldKey) + "="));
    }
    std::string delta = DeltaText();
    // The "\r\n" appended to the expected text pins the end of the value, so
    // "SET,LogRollDayOfWeek,6" would not match a line ending in 60. Rows with nullptr check that
    // the file's line has not found its way into the delta.
    if (c.deltaLine)
        EXPECT_NE(delta.find(std::string(c.deltaLine) + "\r\n"), std::string::npos) << delta;
    else
        EXPECT_EQ(delta.find(c.line), std::string::npos) << delta;
}

// The cast holds only for a FormCaseTest object. That is the case for the acts in kCases, which
// the parameterised test calls with itself; passing another fixture would be undefined behaviour.
void Typed(FormPageFixture& f, int page, int id, const std::string& text) {
    static_cast<FormCaseTest&>(f).Type(page, id, text);
}

// A number outside its range becomes the default, not the nearest limit: WatchDogCycle takes 10 to
// 86400, and a typed 5 is recorded as 15, not 10. Digits before letters count ("12abc" gives 12),
// while empty text or letters alone give the default. OfflineLogSize also accepts 0 beside its
// range, so 0 stays but 5 becomes 50. A value of -1 is queued and written as "Disabled" while the
// field shows "-1". The delta's name may differ from the file's key, as LogRollDayOfWeek does for
// LogRollDay.
const Case kCases[] = {
    {"CheckWithOldKey", 18, [](AdminModel& m) { m.EnablePOPServer = 0; },
     [](FormPageFixture& f) { static_cast<FormCaseTest&>(f).Click(18, 1064); }, "1", "Veltrane.dat",
     "[Connections]", "EnablePOPServer=Yes", "AllowPOPClients", "SET,EnablePOPServer,1"},
    {"OptCombo", 76, [](AdminModel& m) { m.VeltraneServerScope = 0; },
     [](FormPageFixture& f) { static_cast<FormCaseTest&>(f).Choose(76, 1140, 2); }, "2",
     "Veltrane.dat", "[Advanced]", "VeltraneServerScope=Routed and Hosted", "",
     "SET,VeltraneServerScope,2"},
    {"IndexCombo", 7, [](AdminModel& m) { m.LogRollDay = 0; },
     [](FormPageFixture& f) { static_cast<FormCaseTest&>(f).Choose(7, 1019, 6); }, "6",
     "Veltrane.dat", "[Logging]", "LogRollDay=6", "", "SET,LogRollDayOfWeek,6"},
    {"IndexComboWithOldKey", 7, [](AdminModel& m) { m.LogWriteMode = 0; },
     [](FormPageFixture& f) { static_cast<FormCaseTest&>(f).Choose(7, 1020, 1); }, "1",
     "Veltrane.dat", "[Logging]", "LogWriteMode=1", "LogMethod", "SET,LogWriteMode,1"},
    {"NumberEmptyTakesDefault", 13, [](AdminModel& m) { m.POPCollectorTimeout = 5; },
     [](FormPageFixture& f) { Typed(f, 13, 1079, ""); }, "10", "Veltrane.dat", "[TimeOuts]",
     "POPCollectorTimeout=10", "POPInTimeOut", "SET,POPCollectTimeout,10", "10", 1079},
    {"NumberLettersTakeDefault", 13, [](AdminModel& m) { m.POPCollectorTimeout = 5; },
     [](FormPageFixture& f) { Typed(f, 13, 1079, "abc"); }, "10", "Veltrane.dat", "[TimeOuts]",
     "POPCollectorTimeout=10", "", "SET,POPCollectTimeout,10", "10", 1079},
    {"NumberZeroBelowRange", 13, [](AdminModel& m) { m.DNSQueryTimeout = 5; },
     [](FormPageFixture& f) { Typed(f, 13, 1082, "0"); }, "3", "Veltrane.dat", "[TimeOuts]",
     "DNSQueryTimeout=3", "DNSTimeOut", "SET,DNSQueryTimeout,3", "3", 1082},
    {"NumberStopsAtLetters", 13, [](AdminModel& m) { m.POPCollectorTimeout = 5; },
     [](FormPageFixture& f) { Typed(f, 13, 1079, "12abc"); }, "12", "Veltrane.dat", "[TimeOuts]",
     "POPCollectorTimeout=12", "", "SET,POPCollectTimeout,12", "12", 1079},
    {"NumberOutOfRange", 13, [](AdminModel& m) { m.WatchDogCycle = 30; },
     [](FormPageFixture& f) { Typed(f, 13, 1449, "5"); }, "15", "Veltrane.dat", "[TimeOuts]",
     "WatchDogCycle=15", "", "SET,WatchdogCycle,15", "15", 1449},
    {"RetryDefaultsToThree", 13, [](AdminModel& m) { m.SocketRetries = 7; },
     [](FormPageFixture& f) { Typed(f, 13, 1050, ""); }, "3", "Veltrane.dat", "[TimeOuts]",
     "SocketRetries=3", "", "SET,SocketConnectionRetries,3", "3", 1050},
    {"MinusOneIsDisabled", 17, [](AdminModel& m) { m.DNSCacheMinimumAge = 100; },
     [](FormPageFixture& f) { Typed(f, 17, 1055, ""); }, "Disabled", "Veltrane.dat", "[DNS]",
     "DNSCacheMinimumAge=Disabled", "", "SET,DNSCacheMinimumAge,Disabled", "-1", 1055},
    {"LongNumber", 69, [](AdminModel& m) { m.MaxSMTPInboundMessageSize = 10240; },
     [](FormPageFixture& f) { Typed(f, 69, 1415, "99999999"); }, "99999999", "connect.dat",
     "[Options]", "MaxSMTPInboundMessageSize=99999999", "MaxInKb",
     "SET,MaxSMTPInboundMessageSize,99999999"},
    {"FreeNumber", 38, [](AdminModel& m) { m.LineWrapAt = 10; },
     [](FormPageFixture& f) { Typed(f, 38, 1221, "72x"); }, "72", "Veltrane.dat", "[Printing]",
     "LineWrapAt=72", "", "SET,LineWrapAt,72", "72", 1221},
    {"OfflineLogSizeZero", 7, [](AdminModel& m) { m.OfflineLogSize = 50; },
     [](FormPageFixture& f) { Typed(f, 7, 1446, "0"); }, "0", "Veltrane.dat", "[Logging]",
     "OfflineLogSize=0", "", "SET,OfflineLogSize,0", "0", 1446},
    {"OfflineLogSizeFive", 7, [](AdminModel& m) { m.OfflineLogSize = 0; },
     [](FormPageFixture& f) { Typed(f, 7, 1446, "5"); }, "50", "Veltrane.dat", "[Logging]",
     "OfflineLogSize=50", "", "SET,OfflineLogSize,50", "50", 1446},
    {"CodecPassword", 73, [](AdminModel& m) { m.SolvanePassword = ""; },
     [](FormPageFixture& f) { Typed(f, 73, 1095, "secret"); }, "D83BAD1286F9", "Veltrane.dat",
     "[Management]", "SolvanePassword=D83BAD1286F9", "", "SET,SolvanePassword,D83BAD1286F9"},
    {"CodecPasswordUnchanged", 73,
     [](AdminModel& m) { m.SolvanePassword = common::EncodePasswordText("secret"); },
     [](FormPageFixture& f) { Typed(f, 73, 1095, "secret"); }, nullptr, "", "", "", "", ""},
    {"RadioScheduledWithOldKey", 61, [](AdminModel& m) { m.InboundMailScheduleType = 1; },
     [](FormPageFixture& f) { static_cast<FormCaseTest&>(f).Click(61, 1008); }, "0",
     "schedule.dat", "[Timers]", "InboundMailScheduleType=Scheduled", "InboundPOPProcessing",
     "SET,InboundMailScheduleType,0"},
    {"RadioPolled", 61, [](AdminModel& m) { m.InboundMailScheduleType = 0; },
     [](FormPageFixture& f) { static_cast<FormCaseTest&>(f).Click(61, 1009); }, "1",
     "schedule.dat", "[Timers]", "InboundMailScheduleType=Polled", "",
     "SET,InboundMailScheduleType,1"},
    {"RadioAlreadyChosen", 61, [](AdminModel& m) { m.InboundMailScheduleType = 1; },
     [](FormPageFixture& f) { static_cast<FormCaseTest&>(f).Click(61, 1009); }, nullptr, "", "",
     "", "", ""},
    {"CycleWithOldKey", 61, [](AdminModel& m) { m.InboundTollivaringCycle = 15; },
     [](FormPageFixture& f) { Typed(f, 61, 1296, "30"); }, "30", "schedule.dat", "[Timers]",
     "InboundTollivaringCycle=30", "ProcessRemote", "SET,InboundTollivaringCycle,30"},
    {"TimerBelowFiveTakesDefault", 47, [](AdminModel& m) { m.ProcessLocal = 30; },
     [](FormPageFixture& f) { Typed(f, 47, 1227, "3"); }, "60", "schedule.dat", "[Timers]",
     "ProcessLocal=60", "", "SET,ProcessLocal,60", "60", 1227},
    {"TimerOfFive", 47, [](AdminModel& m) { m.ScanForSystemUpdates = 15; },
     [](FormPageFixture& f) { Typed(f, 47, 1231, "5"); }, "5", "schedule.dat", "[Timers]",
     "ScanForSystemUpdates=5", "", "SET,ScanForSystemUpdates,5", "5", 1231},
    {"OutboundAge", 50, [](AdminModel& m) { m.MaxMailAge = 5; },
     [](FormPageFixture& f) { Typed(f, 50, 1249, "16385"); }, "15", "schedule.dat", "[Timers]",
     "MaxMailAge=15", "", "SET,MaxMailAge,15", "15", 1249},
    {"PendrakePassword", 52, [](AdminModel& m) { m.PendrakePassword = ""; },
     [](FormPageFixture& f) { Typed(f, 52, 1095, "secret"); }, "D83BAD1286F9", "schedule.dat",
     "[Pendrake]", "PendrakePassword=D83BAD1286F9", "", "SET,PendrakePassword,D83BAD1286F9"},
    {"PendrakePasswordUnchanged", 52,
     [](AdminModel& m) { m.PendrakePassword = common::EncodePasswordText("secret"); },
     [](FormPageFixture& f) { Typed(f, 52, 1095, "secret"); }, nullptr, "", "", "", "", ""},
    // Its older name, EnableManagerInboundCC, also stands for the inbound SMTP
    // copies and stays in the file (the editor's tests show where the key goes).
    {"ManagerCC", 56, [](AdminModel& m) { m.EnableManagerDownloadCC = 0; },
     [](FormPageFixture& f) { static_cast<FormCaseTest&>(f).Click(56, 1277); }, "1",
     "Veltrane.dat", "[ManagerCC]", "EnableManagerDownloadCC=Yes", "",
     "SET,EnableManagerDownloadCC,1"},
    {"IgnoreCheck", 28, [](AdminModel& m) { m.Batch_EnableForwarding = 0; },
     [](FormPageFixture& f) { static_cast<FormCaseTest&>(f).Click(28, 1132); }, "1", "Veltrane.dat",
     "[Batch Processing]", "Batch_EnableForwarding=Yes", "", nullptr},
    {"IgnoreText", 29, nullptr, [](FormPageFixture& f) { Typed(f, 29, 1420, "welcome.txt"); },
     "welcome.txt", "Veltrane.dat", "[User Account Creation]", "WelcomeFile=welcome.txt", "",
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, FormCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest accepts only unique names of letters, digits and
                             // underscores here, which is why the case names have no spaces.
                             return std::string(info.param.name);
                         });

class FormPageTest : public FormPageFixture {};

TEST_F(FormPageTest, AnUndecidedBatchBoxIsKeptAsDefaultAndReadBack) {
    // Starts unchecked, so the third state can only be reached by clicking.
    model_.Batch_AccountEnabled = 0;
    Open({28});
    Show(28);
    auto* box = Page(28).GetDlgItemAs<ui::Button>(1139);
    // The typed lookup's result is dereferenced next, so a missing box has to end the test here.
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->IsThreeState());
    // Three clicks are enough to pass through the three states in whatever order they come. The
    // limit also ends the loop for a box that never reaches 2.
    for (int i = 0; i < 3 && box->GetCheck() != 2; ++i) Click(28, 1139);
    ASSERT_FALSE(model_.PendingChanges.empty());
    EXPECT_EQ(model_.PendingChanges.back().value, "2");
    Save();
    // The third state is stored as a word: 2 in the queue is "Default" in the file, and the fresh
    // model below has to turn it back into 2.
    EXPECT_TRUE(Contains(SectionLines("Veltrane.dat", "[Batch Processing]"),
                         "Batch_AccountEnabled=Default"));
    AdminModel fresh;
    LoadInto(fresh);
    EXPECT_EQ(fresh.Batch_AccountEnabled, 2);
    // The batch switch itself is the page's alone.
    EXPECT_EQ(Page(28).IsDlgButtonChecked(1138), 0);
    Click(28, 1138);
    EXPECT_EQ(Page(28).IsDlgButtonChecked(1138), 1);
    // Zero shows two things at once: Save emptied the queue, and the click on the batch switch
    // added nothing to it.
    EXPECT_EQ(model_.PendingChanges.size(), 0u);
}

// A control the server never acts on stays enabled and keeps recording its
// key, promises no restart, and its tooltip says the server does not act on
// it; a control the server acts on says nothing of the kind.
TEST_F(FormPageTest, ControlsTheServerNeverActsOnSaySo) {
    Open({36, 3});
    Click(36, 1211);
    // The second click puts the box back where it was, yet both clicks are expected in the queue:
    // changes to one key are neither merged nor cancelled out.
    Click(36, 1211);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(Page(36).GetDlgItem(1211)->IsWindowEnabled());
    EXPECT_EQ(model_.PendingChanges.size(), 2u);
    EXPECT_EQ(ui::SimulateToolTip(*Page(36).GetDlgItem(1211)), kNotActedOnText);
    EXPECT_EQ(ui::SimulateToolTip(*Page(36).GetDlgItem(1208)), "");
    // Nothing serves NNTP: its switch and its port say so beside their range.
    Open({18, 12});
    // Control ids are unique only within a page: 1067 is the switch on page 18 and the port on
    // page 12. The switch's tip is the bare sentence, while the port's has a range in front, hence
    // the search in the next check.
    EXPECT_EQ(ui::SimulateToolTip(*Page(18).GetDlgItem(1067)), kNotActedOnText);
    EXPECT_NE(ui::SimulateToolTip(*Page(12).GetDlgItem(1067)).find(kNotActedOnText),
              std::string::npos);
    EXPECT_EQ(ui::SimulateToolTip(*Page(18).GetDlgItem(1066)), "");
    // The services the system lacks: the server takes their values and logs
    // them, but nothing acts on them. Their lists say so on grid and buttons.
    Open({44, 52, 38, 9, 73, 11, 57, 27});
    // Pairs of page and control id. The loop searches for the sentence inside the tip, so a
    // control may say more than that.
    const std::pair<int, int> hinted[] = {
        {44, 1173}, {52, 1262}, {52, 1104},    {38, 1226},       {9, 1039},  {9, 1042},
        {73, 1095}, {11, 1284}, {11, kIdcAdd}, {11, kIdcRemove}, {57, 1285}, {57, kIdcAdd}};
    for (auto [page, id] : hinted)
        EXPECT_NE(ui::SimulateToolTip(*Page(page).GetDlgItem(id)).find(kNotActedOnText),
                  std::string::npos)
            << page << " " << id;
    // The accounts' grid names the one field of its lines the server ignores.
    EXPECT_EQ(ui::SimulateToolTip(*Page(27).GetDlgItem(1127)), kAccountEnabledHint);
    // Every control's hint follows its catalogue row.
    for (const FormRow& row : FormRows()) {
        // A row without a catalogue entry has no flag to compare its hint with.
        if (!row.catalogued) continue;
        // Comparing the two truth values checks both directions: a missing hint fails, and so does
        // a hint on a setting that has an effect.
        EXPECT_EQ(row.Tooltip().find(kNotActedOnText) != std::string::npos,
                  row.catalogued->withoutEffect)
            << row.Key();
    }
}

// The settings the server takes and stores without any effect, and those
// the console writes and the server never reads: each control that edits
// one (a field, a box, a list's grid) says the server does not act on it.
TEST_F(FormPageTest, EveryControlOfASettingWithoutEffectSaysSo) {
    const char* const kWithoutEffect[] = {
        // Taken and stored, acted on by nothing.
        "RealTimeMonitorDisplay", "PersistentLogin", "NetNotifyServer", "PrintDisplayType",
        "PrintSuppressType", "PrintLogin", "PrintPassword", "LineWrapAt", "LineWrapEnd",
        "ResetPrinter", "WrapLines", "HoldJobs", "PrintBanner", "PrintConfigured",
        "RemoteVersionCheck", "RemoteCheckFullUpgrade", "RemoteVersionRecipientAddress",
        "ManagerBandwidth", "UserLinkNotify", "UserLinkWelcome", "UserLinkCopyForward",
        "UserLinkForwardAttached", "AutoCreateUsers", "IntegrateNetWareGroups",
        "ForceNetWarePasswordIntegration", "PurgeMSGFiles", "EnableHousekeeperPurge", "UseNETDB",
        "EnableNNTPPrecache", "ClientDisconnectTime",
        // Written by the console, never read by the server.
        "OfflineLogSize", "KavrinBandwidth", "RemoteVersionCheckRequestUpgrade", "NNTPPrecachePort",
        "NNTPSecurityMode", "NNTPAddressSecurity",
        // The NetNotify default of the accounts the console makes in a batch.
        "Batch_EnableNetNotify",
        // A default no account the console makes is given.
        "DefaultPassword"};
    std::vector<std::pair<int, int>> controls;  // page, control id
    for (const char* key : kWithoutEffect) {
        const common::Setting* setting = common::FindSetting(key);
        // Stops before the pointer is dereferenced, and names the key that the catalogue does not
        // know.
        ASSERT_NE(setting, nullptr) << key;
        EXPECT_TRUE(setting->withoutEffect) << key;
        // Compares addresses, since rows and FindSetting point to the same catalogue entries. One
        // setting may contribute several controls, from the form rows here and from the list
        // pages' grids below.
        for (const FormRow& row : FormRows())
            if (row.catalogued == setting) controls.emplace_back(row.page, row.id);
        for (const GridPageRow& row : ListTable())
            if (row.setting == setting) controls.emplace_back(row.index, row.grid);
    }
    // A page with several such controls is listed once for each of them, as page 64 is, so Open
    // receives repeated indexes.
    std::vector<int> pages;
    for (auto [page, id] : controls) pages.push_back(page);
    Open(pages);
    for (auto [page, id] : controls) {
        Show(page);
        EXPECT_NE(ui::SimulateToolTip(*Page(page).GetDlgItem(id)).find(kNotActedOnText),
                  std::string::npos)
            << "page " << page << " control " << id;
    }
    // Kavrin bandwidth, the NetWare passwords, the six UserLink defaults, the
    // purge boxes, NETDB.NLM, both printing MIME lists and the batch
    // NetNotify box among them.
    const std::pair<int, int> named[] = {{32, 1172}, {78, 1439}, {64, 1097}, {64, 1133}, {64, 1164},
                                         {64, 1367}, {64, 1130}, {64, 1131}, {45, 1177}, {45, 1178},
                                         {16, 1053}, {39, 1153}, {40, 1153}, {28, 1131}};
    // The loop over the controls would pass without checking anything if the collecting above
    // found none. These known pairs make sure that it really picked them up.
    for (auto control : named)
        EXPECT_NE(std::find(controls.begin(), controls.end(), control), controls.end())
            << "page " << control.first << " control " << control.second;
}

TEST_F(FormPageTest, ARefusedTextShowsTheMessageAndTheModelsTextAgain) {
    model_.PrimaryDomain = "example.com";
    Open({3});
    TypeAndLeave(3, 1012, "exa\tmple.org");
    // Exactly one message, and the stop protects the index on the next line.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, kRefusedTextMessage);
    EXPECT_EQ(Page(3).GetDlgItemText(1012), "example.com");
    // The refused text leaves no trace: the tab character keeps it out of the queue, and the field
    // goes back to "example.com".
    EXPECT_TRUE(model_.PendingChanges.empty());
}

TEST_F(FormPageTest, TooltipsNameTheRangeAndNoneOnOtherControls) {
    Open({17, 7, 46, 13});
    Show(17);
    // The first dash is a minus sign and the second separates the limits: the range runs from -1
    // to 31536000.
    EXPECT_EQ(ui::SimulateToolTip(*Page(17).GetDlgItem(1055)), "(range=-1-31536000  default=-1)");
    // A control without a range has an empty tip, not one with empty brackets.
    EXPECT_EQ(ui::SimulateToolTip(*Page(17).GetDlgItem(1054)), "");
    Show(7);
    // The lone 0 stands before the range because it is allowed although it lies below 10. The two
    // OfflineLogSize rows of kCases rely on this.
    EXPECT_EQ(ui::SimulateToolTip(*Page(7).GetDlgItem(1446)),
              "(range=0, 10-10000  default=50)  This server does not act on this setting");
    Show(46);
    EXPECT_EQ(ui::SimulateToolTip(*Page(46).GetDlgItem(1236)), "(range=0-256  default=0)");
    Show(13);
    EXPECT_EQ(ui::SimulateToolTip(*Page(13).GetDlgItem(1449)), "(range=10-86400  default=15)");
}

TEST_F(FormPageTest, StartUpEndsOnTheWelcomeCaptionThenEachPageNamesItsOwn) {
    // Puts the fixture in the state before start-up has finished. Opening three pages must then
    // still leave the welcome caption, whichever page was made last.
    initialised_ = false;
    Open({0, 3, 13});
    EXPECT_EQ(title_, "Veltrane Administrator - Welcome");
    initialised_ = true;
    Show(13);
    EXPECT_EQ(title_, "Veltrane Administrator - TCP Timeouts");
    Show(0);
    EXPECT_EQ(title_, "Veltrane Administrator - Welcome");
}

TEST_F(FormPageTest, WelcomePageShowsTheWorkingDirectory) {
    Open({0});
    // Page returns the common base type; the cast relies on index 0 being the welcome page.
    auto& general = static_cast<CPropPage_General&>(Page(0));
    EXPECT_EQ(general.GetDlgItemText(1361), model_.BaseDirectory);
    // An empty path shows the placeholder. The flag adds the command line suffix, as the second
    // call shows.
    general.SetWorkingDirectory("", false);
    EXPECT_EQ(general.GetDlgItemText(1361), "(not configured)");
    general.SetWorkingDirectory("/srv/veltrane", true);
    EXPECT_EQ(general.GetDlgItemText(1361), "/srv/veltrane (command line set)");
}

TEST_F(FormPageTest, RangeChecksStopLeavingOnlyAfterStartUp) {
    model_.NotifyConnections = 300;                      // out of range in the file
    // 21 characters, against the 16 that the field on page 14 accepts.
    model_.IP_POPBindAddress = "1234567890.1234567890";  // longer than the field takes
    initialised_ = false;
    Open({9, 14, 3});
    // Both bad values are in the model by now, but while start-up is running no page may complain
    // about them.
    EXPECT_TRUE(boxes_.empty());
    initialised_ = true;
    // Typed, then the focus moves on: the field keeps what was typed, so the
    // check on leaving sees it.
    TypeThenClick(9, 1041, "300", 1042);
    EXPECT_EQ(Page(9).GetDlgItemText(1041), "300");
    // A false result means the sheet stayed on page 9: the failed check vetoes the change of page.
    EXPECT_FALSE(sheet_->SetActivePage(SheetIndexOf(3)));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Please enter an integer between 1 and 255.");
    // Within 1 to 255, so the same check now lets the page go, and page 14 with its overlong
    // address becomes the active one.
    Page(9).SetDlgItemText(1041, "4");
    EXPECT_TRUE(sheet_->SetActivePage(SheetIndexOf(14)));
    // The address was never typed, only loaded, and still holds the page: the check looks at what
    // the field contains, not at whether it was edited.
    EXPECT_FALSE(sheet_->SetActivePage(SheetIndexOf(3)));
    EXPECT_EQ(boxes_.back().text, "Please enter no more than 16 characters.");
}

TEST_F(FormPageTest, OnlyTheSafetyNetsOwnValueIsCheckedOnLeaving) {
    Open({42, 3});
    Show(42);
    Page(42).SetDlgItemText(1240, "5000");
    // 5000 in field 1240 does not hold the page back, although a number above 365 in field 1168
    // does so below.
    EXPECT_TRUE(sheet_->SetActivePage(SheetIndexOf(3)));
    TypeThenClick(42, 1168, "400", 1240);
    EXPECT_EQ(Page(42).GetDlgItemText(1168), "400");
    EXPECT_FALSE(sheet_->SetActivePage(SheetIndexOf(3)));
    EXPECT_EQ(boxes_.back().text, "Please enter an integer between 1 and 365.");
}

TEST_F(FormPageTest, TextFieldsTakeNoMoreThanTheirWidth) {
    Open({14, 9, 73, 3});
    Show(14);
    // Typing stops at the field's width, so of the 40 digits no more than 16 may remain. The limit
    // applies to typing; a longer value from the model still gets its message on leaving, as the
    // range test shows.
    ui::SimulateText(*Page(14).GetDlgItem(1076), std::string(40, '1'));
    EXPECT_LE(Page(14).GetDlgItemText(1076).size(), 16u);
}

TEST_F(FormPageTest, UserDefaultsGiveTheWelcomeOptionsAsTheyStand) {
    Open({29});
    auto& defaults = static_cast<CPropPage_UserCreateDefaults&>(Page(29));
    // The two boxes are given opposite states, so reading one in place of the other would fail the
    // checks below. Nothing is saved: the options come straight from the controls.
    defaults.CheckDlgButton(1419, 1);
    defaults.SetDlgItemText(1420, "welcome.txt");
    defaults.CheckDlgButton(1421, 0);
    WelcomeMessageOptions options = defaults.WelcomeOptions();
    EXPECT_TRUE(options.create);
    EXPECT_EQ(options.file, "welcome.txt");
    EXPECT_FALSE(options.includes_header);
}

TEST_F(FormPageTest, CommitFocusedEditRecordsTheFieldBeingTyped) {
    model_.PrimaryDomain = "example.com";
    Open({3});
    Show(3);
    Page(3).GetDlgItem(1012)->SetFocus();
    // The text changes while the field keeps the focus, so the usual recording on leaving has not
    // happened yet.
    Page(3).SetDlgItemText(1012, "example.org");
    Page(3).CommitFocusedEdit();
    // The model takes the value at once, without a Save.
    EXPECT_EQ(model_.PrimaryDomain.str(), "example.org");
}

// kCases holds the encoded text as a literal. If the encoder's result changed, this test would
// point to the cause directly.
TEST(FormTable, ThePasswordCaseHoldsTheCodecsText) {
    EXPECT_EQ(common::EncodePasswordText("secret"), "D83BAD1286F9");
}

TEST(FormTable, EveryPageIsAFormPageAndNoListPageIs) {
    // Has to be adjusted whenever a form page is added or removed.
    EXPECT_EQ(FormPages().size(), 41u);
    for (int index : {1, 2, 5, 19, 27, 31, 74}) EXPECT_FALSE(IsFormPage(index));
    AdminModel model;
    // Asking for a list page gives a null pointer, so a caller has to check the result before
    // using it.
    EXPECT_EQ(MakeFormPage(27, model), nullptr);
    for (const FormPageInfo& p : FormPages()) {
        // Set by the first row that names this page. A form page without a single row would have
        // no control for the table-driven tests to reach.
        bool any = false;
        for (const FormRow& r : FormRows()) any |= r.page == p.index;
        EXPECT_TRUE(any) << p.index;
    }
}

}  // namespace
}  // namespace veltrane::admin
