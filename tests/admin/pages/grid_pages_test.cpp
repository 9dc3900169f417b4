// The plain list pages driven by control id: the Add loop through the Enter
// Data dialog, Remove, cell edits, the access modes, and what Save && Apply
// then writes.
#include <gtest/gtest.h>

#include <algorithm>

#include "admin/pages/plain_pages.h"
#include "grid_page_fixture.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/recording_canvas.h"

namespace veltrane::admin {
namespace {

using testing::GridPageFixture;
using Texts = std::vector<std::string>;

class GridPagesTest : public GridPageFixture {
  public:
    // Lines added to a configuration file's section before the model reads it.
    void AddLines(const std::string& file, const std::string& section, const std::string& lines) {
        std::string path = ConfigPath(file);
        std::string content = dir_.ReadFile(path);
        std::size_t at = content.find(section + "\r\n");
        if (at == std::string::npos)
            content += "\r\n" + section + "\r\n" + lines;
        else
            content.insert(at + section.size() + 2, lines);
        dir_.WriteFile(path, content);
    }
    void PrepareBase() override {
        AddLines("Veltrane.dat", "[Address Rejection]",
                 "MAILFROMRejectionAddress=spam@example.com\r\n"
                 "MAILFROMRejectionAddress=junk.example.com\r\n");
        AddLines("Veltrane.dat", "[Notification]",
                 "NetNotifyServer=fs1,admin," + common::EncodePasswordText("abcd") + "\r\n");
        AddLines(
            "Veltrane.dat", "[Persistent Logins]",
            "PersistentLogin=pop.example.com,joe," + common::EncodePasswordText("secret") + "\r\n");
        AddLines("etrn.dat", "[ETRN Client]",
                 "ETRNActivator=relay1.example.com,queue1,Enabled\r\n"
                 "ETRNActivator=relay2.example.com,queue2,Disabled\r\n"
                 "ETRNActivator=relay3.example.com,queue3,Enabled\r\n");
        dir_.WriteFile("config/MIMETYPE.DAT",
                       "[Text]\r\nMimeType=htm,text/html,HTML page\r\n"
                       "MIMEImageLink=text/html,html.gif,A page\r\n");
        AddLines("access.dat", "[Priveleges]", "GroupAccess=staff,Enabled,Disabled,Disabled\r\n");
        AddLines("replace.dat", "[Replace]",
                 "ReplaceRule=a@x,one\r\nReplaceRule=b@x,two\r\nReplaceRule=c@x,three\r\n"
                 "ReplaceRule=d@x,four\r\n");
    }
    // A left click on a cell of the page's grid, through its window.
    void ClickCell(int page, int row, int col) {
        CVersaGridCtrl& g = Grid(page);
        ui::Rect r;
        ASSERT_TRUE(g.GetCellRect(row, col, r));
        auto* window = dynamic_cast<ui::Window*>(g.Host());
        ASSERT_TRUE(window);
        ui::SimulateClick(*window, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
};

TEST_F(GridPagesTest, FirewallAddSkipsEmptyAndDuplicateAndKeepsAnEmptyMask) {
    Open({19});
    EXPECT_EQ(Grid(19).GetRowCount(), 1);  // the sample lists nothing: the header alone
    EXPECT_TRUE(model_.PendingChanges.empty());
    EXPECT_EQ(model_.ModifiedFlag, 0);

    // An empty address is refused at OK, naming the field, and the dialog
    // keeps what was typed; a duplicate address adds nothing.
    Answer emptyThenTyped = [](ui::Dialog& d) {
        EXPECT_EQ(RefusedOk(d, {"", "255.0.0.0"}, true),
                  "The field \"IP Address/Network\" is empty. Please type it, or press Cancel.");
        EXPECT_EQ(d.GetDlgItemText(enter_data::kEditIds[1]), "255.0.0.0");
        FillEnterData(d, {"10.9.8.0", "255.255.255.0"}, true);
    };
    EXPECT_EQ(AddRows(19, {emptyThenTyped, Enter({"10.9.8.0", "255.0.0.0"}, true),
                           Enter({"  10.1.2.3 ", ""})}),
              3);
    EXPECT_EQ(ColumnTexts(19, 0), (Texts{"10.9.8.0", "10.1.2.3"}));
    EXPECT_EQ(ColumnTexts(19, 1), (Texts{"255.255.255.0", ""}));
    EXPECT_EQ(model_.ModifiedFlag, 1);
    EXPECT_TRUE(Grid(19).GetModified());

    Choose(19, 1116, 1);  // "Deny access"
    SaveReport report = Save();
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(Values("Veltrane.dat", "[POP Firewall]", "POPAddressSecurity"),
              (Texts{"10.9.8.0,255.255.255.0", "10.1.2.3,"}));
    EXPECT_EQ(Values("Veltrane.dat", "[Firewall]", "POPSecurityMode"), Texts{"Deny"});

    AdminModel fresh;
    LoadInto(fresh);
    ASSERT_EQ(fresh.POPFirewallTable->RowCount(), 2);
    EXPECT_EQ(fresh.POPFirewallTable->GetTail()->Column(1), "");

    // Remove with nothing selected does nothing; removing every row deletes
    // every list line and leaves the mode line.
    SelectRows(19, {});
    Click(19, kIdcRemove);
    EXPECT_EQ(model_.ModifiedFlag, 0);
    SelectRows(19, {1, 2});
    Click(19, kIdcRemove);
    EXPECT_EQ(Grid(19).GetRowCount(), 1);
    EXPECT_EQ(model_.ModifiedFlag, 1);
    EXPECT_TRUE(Save().problems.empty());
    EXPECT_TRUE(Values("Veltrane.dat", "[POP Firewall]", "POPAddressSecurity").empty());
    EXPECT_EQ(Values("Veltrane.dat", "[Firewall]", "POPSecurityMode"), Texts{"Deny"});
}

TEST_F(GridPagesTest, ARejectionEditedInPlaceIsDeletedAndAddedAgain) {
    Open({71});
    ASSERT_EQ(ColumnTexts(71, 0), (Texts{"spam@example.com", "junk.example.com"}));
    Grid(71).OnEndInPlaceEdit(1, 0, "spam@example.net", 0);
    EXPECT_EQ(model_.ModifiedFlag, 1);
    EXPECT_TRUE(Save().problems.empty());
    std::string delta = DeltaText();
    EXPECT_NE(delta.find("DEL,MAILFROMRejectionAddress,spam@example.com\r\n"
                         "ADD,MAILFROMRejectionAddress,spam@example.net\r\n"),
              std::string::npos)
        << delta;
    Texts lines = Values("Veltrane.dat", "[Address Rejection]", "MAILFROMRejectionAddress");
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Texts{"junk.example.com", "spam@example.net"}));
}

// An entry that is its line's whole value loses the blanks at its ends when
// the server reads the file: typed with one, it is refused with the reason.
TEST_F(GridPagesTest, AnEntryTypedWithABlankAtEitherEndIsRefused) {
    Open({71});
    for (const std::string typed : {" ", " spam@example.net", "spam@example.net "}) {
        boxes_.clear();
        Grid(71).OnEndInPlaceEdit(1, 0, typed, 0);
        EXPECT_EQ(Grid(71).GetItemText(1, 0), "spam@example.com") << typed;
        ASSERT_EQ(boxes_.size(), 1u) << typed;
        EXPECT_NE(boxes_[0].text.find("blank"), std::string::npos) << boxes_[0].text;
    }
    EXPECT_EQ(model_.ModifiedFlag, 0);
}

TEST_F(GridPagesTest, AuditEventsSelectAColumnOnAHeaderClickAndWriteTheToggle) {
    Open({31});
    CVersaGridCtrl& g = Grid(31);
    ASSERT_GT(g.GetRowCount(), 3);
    Texts names = ColumnTexts(31, 0);
    EXPECT_FALSE(g.IsCellEditable(1, 0));
    EXPECT_EQ(List(31).GetDlgItem(kIdcAdd), nullptr);
    EXPECT_EQ(List(31).GetDlgItem(kIdcRemove), nullptr);

    ClickCell(31, 0, 0);
    EXPECT_EQ(ColumnTexts(31, 0), names);  // no sort
    for (int r = 1; r < g.GetRowCount(); ++r) EXPECT_TRUE(g.GetItemState(r, 0) & gvis::kSelected);
    EXPECT_FALSE(g.GetItemState(1, 1) & gvis::kSelected);
    EXPECT_EQ(model_.ModifiedFlag, 0);

    std::string before = g.GetItemText(2, 1);
    ClickCell(31, 2, 1);
    ASSERT_NE(g.GetItemText(2, 1), before);
    EXPECT_EQ(model_.ModifiedFlag, 1);
    ClickCell(31, 3, 1);
    ClickCell(31, 3, 1);  // on and off again: no change for that event
    // The events are switched when the server starts again, and the console says so.
    const SaveReport report = Save();
    EXPECT_EQ(report.waiting_for_start, std::vector<std::string>{"AuditEvent"});
    EXPECT_EQ(report.problems.size(), 1u);
    std::string delta = DeltaText();
    std::string value = names[1] + "," + (before == "T" ? "Disabled" : "Enabled");
    EXPECT_NE(delta.find(value), std::string::npos) << delta;
    EXPECT_EQ(delta.find(names[2] + ","), std::string::npos) << delta;
    AdminModel fresh;
    LoadInto(fresh);
    EXPECT_EQ(fresh.AuditEventTable->FindNoCase(names[1], 0)->Column(1), before == "T" ? "F" : "T");
}

TEST_F(GridPagesTest, ReplacementRulesMoveUpAndDownAndTheFileFollowsTheGrid) {
    Open({55});
    auto& page = dynamic_cast<CPropPage_RecipientReplacement&>(List(55));
    auto order = [&] { return ColumnTexts(55, 0); };
    ASSERT_EQ(order(), (Texts{"a@x", "b@x", "c@x", "d@x"}));
    EXPECT_FALSE(page.GetDlgItem(kIdcTestRule)->IsWindowEnabled());

    SelectRows(55, {1, 3});
    Click(55, kIdcMoveUp);  // the first row is selected: nothing moves
    EXPECT_EQ(order(), (Texts{"a@x", "b@x", "c@x", "d@x"}));
    EXPECT_EQ(model_.ModifiedFlag, 0);
    SelectRows(55, {2, 3});
    Click(55, kIdcMoveUp);
    EXPECT_EQ(order(), (Texts{"b@x", "c@x", "a@x", "d@x"}));
    EXPECT_EQ(ColumnTexts(55, 1), (Texts{"two", "three", "one", "four"}));
    EXPECT_TRUE(Grid(55).GetItemState(1, 0) & gvis::kSelected);
    EXPECT_TRUE(Grid(55).GetItemState(2, 0) & gvis::kSelected);
    EXPECT_FALSE(Grid(55).GetItemState(3, 0) & gvis::kSelected);
    EXPECT_EQ(model_.ModifiedFlag, 1);
    SelectRows(55, {4});
    Click(55, kIdcMoveDown);  // the last row is selected: nothing moves
    SelectRows(55, {1});
    Click(55, kIdcMoveDown);
    EXPECT_EQ(order(), (Texts{"c@x", "b@x", "a@x", "d@x"}));
    EXPECT_TRUE(Save().problems.empty());
    EXPECT_EQ(Values("replace.dat", "[Replace]", "ReplaceRule"),
              (Texts{"c@x,three", "b@x,two", "a@x,one", "d@x,four"}));

    // A header click sorts and counts as a change; the file follows.
    model_.ModifiedFlag = 0;
    ClickCell(55, 0, 1);
    EXPECT_EQ(ColumnTexts(55, 1), (Texts{"four", "one", "three", "two"}));
    EXPECT_EQ(model_.ModifiedFlag, 1);
    EXPECT_TRUE(Save().problems.empty());
    EXPECT_EQ(Values("replace.dat", "[Replace]", "ReplaceRule"),
              (Texts{"d@x,four", "a@x,one", "c@x,three", "b@x,two"}));
}

TEST_F(GridPagesTest, EnterOnAFocusedCellOfAPageOpensItsEditorWithTheCaretAtTheEnd) {
    Open({8});
    CVersaGridCtrl& grid = Grid(8);
    auto& window = *dynamic_cast<GridWindow*>(grid.Host());
    ui::Rect r;
    ASSERT_TRUE(grid.GetCellRect(1, 1, r));
    ui::SimulateClick(window, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    ASSERT_TRUE(window.HasFocus());
    ui::SimulateKey(window, ui::vk::kReturn);
    CGridCellEdit* edit = window.Editor();
    ASSERT_NE(edit, nullptr);
    ui::SimulateText(*edit, "2");
    ui::SimulateKey(*edit, ui::vk::kReturn);
    EXPECT_EQ(grid.GetItemText(1, 1), "alice2");
}

TEST_F(GridPagesTest, TheSpoolRedirectionPageLeavesTheFrameCaption) {
    Open({19, 74});
    Show(19);
    EXPECT_EQ(title_, "Veltrane Administrator - POP Service Firewall");
    Show(74);
    EXPECT_EQ(title_, "Veltrane Administrator - POP Service Firewall");
}

TEST_F(GridPagesTest, ActivatorsRemoveTheSelectedRows) {
    Open({26});
    ClickCell(26, 0, 1);  // a header sort is no change here
    EXPECT_EQ(ColumnTexts(26, 1),
              (Texts{"relay1.example.com", "relay2.example.com", "relay3.example.com"}));
    EXPECT_EQ(model_.ModifiedFlag, 0);
    SelectRows(26, {1, 3});
    Click(26, kIdcRemove);
    EXPECT_EQ(ColumnTexts(26, 1), Texts{"relay2.example.com"});
    EXPECT_TRUE(Save().problems.empty());
    EXPECT_EQ(Values("etrn.dat", "[ETRN Client]", "ETRNActivator"),
              Texts{"relay2.example.com,queue2,Disabled"});
}

// Registering a mailbox and taking it off again, each saved, leaves the
// sample's USERLINK.DAT as it was, byte for byte: the line goes into the
// file's own section, with no empty lines around it.
TEST_F(GridPagesTest, RegisteredUsersAddedAndRemovedLeaveTheirFileAsItWas) {
    const std::string original = ReadConfig("userlink.dat");
    Open({66});
    EXPECT_EQ(AddRows(66, {Enter({"carol"})}), 1);
    EXPECT_TRUE(Save().problems.empty());
    const std::string added = ReadConfig("userlink.dat");
    EXPECT_EQ(added, original + "UserName=carol\r\n");
    SelectRows(66, {static_cast<int>(Grid(66).GetRowCount()) - 1});
    Click(66, kIdcRemove);
    EXPECT_TRUE(Save().problems.empty());
    EXPECT_EQ(ReadConfig("userlink.dat"), original);
    // Nothing changed: the next save leaves the file alone.
    Click(66, kIdcRemove);
    EXPECT_TRUE(Save().problems.empty());
    EXPECT_EQ(ReadConfig("userlink.dat"), original);
}

TEST_F(GridPagesTest, PagesNothingSavesAreShownReadOnly) {
    Open({65, 67, 68});
    for (int index : {65, 67, 68}) {
        GridPage& page = List(index);
        CVersaGridCtrl& g = Grid(index);
        ASSERT_GT(g.GetRowCount(), 1) << index;
        for (int id : {kIdcAdd, kIdcRemove}) {
            ASSERT_TRUE(page.GetDlgItem(id)) << index;
            EXPECT_FALSE(page.GetDlgItem(id)->IsWindowEnabled()) << index;
        }
        for (int c = 0; c < g.GetColumnCount(); ++c) EXPECT_FALSE(g.IsCellEditable(1, c)) << index;
        SelectRows(index, {1});
        Click(index, kIdcRemove);
        EXPECT_EQ(g.GetRowCount() > 1, true);
        // A line of text on the page says why.
        const std::string file = index == 65 ? "ACCESS.DAT" : "MIMETYPE.DAT";
        const std::string why =
            "Read only: this list is read from " + file + ", which the console does not write.";
        Show(index);
        bool shown = false;
        bool serverFile = false;  // the MIME pages name the file the server reads
        for (ui::Window* c : page.Controls()) {
            shown = shown || (c->GetWindowText() == why && c->IsWindowVisible());
            serverFile = serverFile ||
                         (c->GetWindowText() == kServerMimeFileNote && c->IsWindowVisible());
        }
        EXPECT_TRUE(shown) << index;
        EXPECT_EQ(serverFile, index != 65) << index;
    }
    EXPECT_FALSE(List(65).GetDlgItem(kIdcDetails)->IsWindowEnabled());
    EXPECT_EQ(model_.ModifiedFlag, 0);
}

TEST_F(GridPagesTest, PasswordColumnsShowAsterisks) {
    Open({11, 57});
    EXPECT_EQ(AddRows(11, {[](ui::Dialog& d) {
                          EXPECT_EQ(
                              d.GetDlgItemAs<ui::Edit>(enter_data::kEditIds[2])->GetPasswordChar(),
                              '*');
                          FillEnterData(d, {"fs2", "root", "xyz"});
                      }}),
              1);
    EXPECT_EQ(AddRows(57, {[](ui::Dialog& d) {
                          // Typed in clear on this page.
                          EXPECT_EQ(
                              d.GetDlgItemAs<ui::Edit>(enter_data::kEditIds[2])->GetPasswordChar(),
                              0);
                          FillEnterData(d, {"pop2.example.com", "ann", "pw"});
                      }}),
              1);
    for (int index : {11, 57}) {
        CVersaGridCtrl& g = Grid(index);
        ASSERT_EQ(g.GetRowCount(), 3) << index;
        ui::RecordingCanvas canvas{600, 200};
        g.OnDraw(canvas);
        std::vector<std::string> drawn;
        for (const auto& op : canvas.OpsNamed("DrawText")) drawn.push_back(op.text);
        for (int r = 1; r < 3; ++r) {
            std::string password = g.GetItemText(r, 2);
            EXPECT_TRUE(g.GetItemState(r, 2) & gvis::kPassword) << index;
            EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::string(password.size(), '*')),
                      drawn.end())
                << index << " " << password;
            EXPECT_EQ(std::find(drawn.begin(), drawn.end(), password), drawn.end()) << password;
        }
    }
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
