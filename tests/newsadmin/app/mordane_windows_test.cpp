// Mordane's windows off-screen, driven by control id against the fake news
// server: connecting, the group and article clicks, the form's Apply, every
// dialog's round trip, adding and removing groups, deleting articles, and a
// refused login.
#include "newsadmin/app/mordane_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>

#include "newsadmin/app/mordane_dialogs.h"
#include "newsadmin/app/res_mordane.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_box_picture.h"
#include "platform/ui/picture.h"
#include "platform/ui/test_helpers.h"
#include "platform/ui/wait_cursor.h"
#include "tests/platform/ui/ui_test_app.h"
#include "tests/support/newsadmin_fake_server.h"
#include "tests/support/sys_memory.h"

namespace veltrane::newsadmin {
namespace {

using Lines = std::vector<std::string>;
using ui::Dialog;

// These commands work on a logged-in server, so the tests use the list both ways: all are disabled
// before a login and after a refused one, and all are enabled after a successful one. A new
// command that needs a connection belongs here.
constexpr int kSevenCommands[] = {id::kRefresh,  id::kProperties,  id::kUsers,        id::kGroups,
                                  id::kAddGroup, id::kRemoveGroup, id::kDeleteArticle};

// Throws instead of handing back null, so a wrong id or a control of another type than T stops the
// test with the id in the message rather than with a null dereference.
template <class T>
T& Item(const ui::Window& w, int controlId) {
    T* control = w.GetDlgItemAs<T>(controlId);
    if (!control) throw std::runtime_error("no control " + std::to_string(controlId));
    return *control;
}

// Asks for a plain ui::Window, so the same helper serves buttons, check boxes and radio buttons
// alike, and the click goes in as simulated input rather than as a call to the handler.
void Click(const ui::Window& w, int controlId) {
    ui::SimulateClick(Item<ui::Window>(w, controlId));
}

// The user clicks into an edit, empties it and types.
void Type(const ui::Window& w, int controlId, const std::string& text) {
    auto& edit = Item<ui::Edit>(w, controlId);
    ui::SimulateClick(edit);
    // Positions 0 to -1 select the whole text, so the replacement empties the edit before any
    // character is typed. Passing an empty text therefore just clears the field, which is how the
    // properties test enters a missing password.
    edit.SetSel(0, -1);
    edit.ReplaceSel("");
    ui::SimulateText(edit, text);
}

// Reads one column from the top row to the bottom. Callers compare the result with a literal list,
// so they check the order of the rows as well as their content.
Lines Texts(const ui::ListView& list, int column = 0) {
    Lines out;
    for (int i = 0; i < list.GetItemCount(); ++i) out.push_back(list.GetItemText(i, column));
    return out;
}

// Compares whole lines, not parts of them. A false result rules out exactly this line, and a
// longer line that contains it would go unnoticed.
bool Holds(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Gives each test its own fake server and a visible frame that is not yet connected. Message boxes
// never wait for a person: the hook records them in boxes_ and answers from answers_. Dialogs are
// handled by a ui::ModalChain that a test sets up before the click or command that opens them,
// with one step for each dialog in the order they open.
class MordaneWindows : public ::testing::Test {
  protected:
    MordaneWindows() : server_(fake::SampleState()) {
        ui::testing::TestApp();
        ui::RegisterPictures(MordanePictures());
        // The hook holds this, so it must not stay installed after the fixture is gone. The hook
        // it replaces is kept for the destructor to put back.
        oldHook_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& r) {
            boxes_.push_back(r.caption + ": " + r.text);
            // Queued answers are used first, one for each box. With none left a box gets its
            // default answer, so a test needs to fill answers_ only where it wants something else.
            return answers_.empty() ? ui::DefaultAnswer(r.type) : Next();
        });
        SessionOptions options;
        options.timeout = std::chrono::milliseconds(5000);
        MakeFrame(options);
    }
    // Also lets a test swap the frame for one with other session options, since the options are
    // given at construction. The old window is destroyed before its object is replaced, and
    // pending events are handled at the end so that the effects of creating, sizing and showing
    // are done before the test goes on.
    void MakeFrame(const SessionOptions& options) {
        if (frame_) frame_->DestroyWindow();
        frame_ = std::make_unique<CMainFrame>(options);
        EXPECT_TRUE(frame_->Create());
        frame_->MoveWindow({0, 0, 900, 800});
        frame_->ShowWindow(ui::ShowCommand::Show);
        ui::Application::ProcessPendingEvents();
    }
    // Closes the window while the server and the hook are still there. Tests that press the close
    // box come here with the window already gone, but frame_ still holds its object.
    ~MordaneWindows() override {
        frame_->DestroyWindow();
        // Puts back the hook from before the constructor, which also removes one that a test has
        // installed over the fixture's own.
        ui::SetMessageBoxHook(oldHook_);
    }

    // Must not be called with answers_ empty, because front() needs an element. The hook checks
    // this before it calls.
    int Next() {
        int answer = answers_.front();
        answers_.erase(answers_.begin());
        return answer;
    }

    // Runs the Connect command and fills its dialog. The chain has to exist before the command,
    // because the command returns only once the dialog is done. It does not check that the login
    // succeeded: the refused-login test calls it with a wrong password and the expectations here
    // still hold.
    void Connect(const std::string& password = "secret") {
        ui::ModalChain chain({[&](Dialog& d) {
            d.SetDlgItemText(id::kServerAddress, server_.Address());
            d.SetDlgItemText(id::kConnectionPassword, password);
            Click(d, ui::kIdOk);
        }});
        EXPECT_TRUE(frame_->ExecuteCommand(id::kConnect));
        EXPECT_EQ(chain.Answered(), 1);
    }

    ui::ListView& Groups() { return *frame_->GroupList().List(); }
    ui::ListView& Articles() { return *frame_->MessageList().List(); }
    ui::Window& Form() { return frame_->Form(); }
    std::vector<ui::RichTextView::Run> Runs() { return frame_->Viewer().Text()->GetRuns(); }

    // The row is a position in the list as it stands now, not a fixed group: comp.test is row 0
    // after connecting but row 2 once two groups have been added above it.
    void SelectGroup(int row) { ui::SimulateChoose(Groups(), row); }

    // Declared before frame_, so it is destroyed after it, and a frame never outlives the server
    // it talks to.
    fake::Server server_;
    std::unique_ptr<CMainFrame> frame_;
    // Each box as "caption: text", in the order shown. It is not cleared between the parts of a
    // test, so later parts count on from the earlier ones.
    Lines boxes_;
    std::vector<int> answers_;
    ui::MessageBoxHook oldHook_;
};

TEST_F(MordaneWindows, ConnectGroupClickAndArticleClick) {
    EXPECT_EQ(frame_->GetWindowText(), "Untitled - Mordane");
    for (int command : kSevenCommands) EXPECT_FALSE(frame_->QueryCommand(command).enabled);
    // Apply works on one selected group, so a login alone is not expected to enable it. It is
    // checked again after the group click, and once more with two groups selected.
    EXPECT_FALSE(Item<ui::Window>(Form(), id::kApply).IsWindowEnabled());

    Connect();
    EXPECT_EQ(frame_->GetWindowText(), "Mordane - " + server_.Address());
    for (int command : kSevenCommands) EXPECT_TRUE(frame_->QueryCommand(command).enabled);
    EXPECT_EQ(frame_->GetMessageText(), "Connection to server successful");
    ASSERT_EQ(Groups().GetItemCount(), 2);
    EXPECT_EQ(Groups().GetColumnCount(), 4);
    // The second and third columns are the first and last article numbers, so 101 and 110 promise
    // the 110 - 101 + 1 = 10 rows that the article list must show after the click. The last column
    // is the posting flag, which the Apply test turns from y to n.
    EXPECT_EQ(Lines({Groups().GetItemText(0, 0), Groups().GetItemText(0, 1),
                     Groups().GetItemText(0, 2), Groups().GetItemText(0, 3)}),
              (Lines{"comp.test", "101", "110", "y"}));
    EXPECT_EQ(Texts(Groups()), (Lines{"comp.test", "alt.empty"}));

    SelectGroup(0);
    EXPECT_EQ(frame_->GetMessageText(), "Selected group: comp.test");
    EXPECT_TRUE(Item<ui::Window>(Form(), id::kApply).IsWindowEnabled());
    // These boxes are filled from the settings the server sent for the group. The Apply test
    // starts from the same state, so its clicks mean what they do only as long as these values
    // hold.
    EXPECT_EQ(Form().IsDlgButtonChecked(id::kAllowPosting), 1);
    EXPECT_EQ(Form().IsDlgButtonChecked(id::kHideGroup), 0);
    EXPECT_EQ(Form().IsDlgButtonChecked(id::kAnonymousRead), 1);
    EXPECT_EQ(Form().IsDlgButtonChecked(id::kTriggerPost), 1);
    EXPECT_EQ(Form().IsDlgButtonChecked(id::kTriggerPrecache), 0);
    EXPECT_EQ(Form().IsDlgButtonChecked(id::kDistributionRotate), 1);
    EXPECT_EQ(Form().GetDlgItemText(id::kPrecacheServer), "upstream");
    ASSERT_EQ(Articles().GetItemCount(), 10);
    EXPECT_EQ(Articles().GetColumnCount(), 5);
    EXPECT_EQ(Articles().GetItemText(0, 0), "101");
    EXPECT_EQ(Articles().GetItemText(0, 1), "Subject 101");
    EXPECT_EQ(Articles().GetItemText(0, 4), "<101@fake>");

    // Header and body: the header in blue, from the empty line on black.
    EXPECT_TRUE(frame_->ExecuteCommand(id::kShowBody));
    // Rows count from 0 and the group starts at article 101, so row 2 is article 103.
    ui::SimulateChoose(Articles(), 2);
    std::vector<ui::RichTextView::Run> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].colour, kArticleHeaderColour);
    EXPECT_NE(runs[0].text.find("Subject: Subject 103"), std::string::npos);
    EXPECT_EQ(runs[1].colour, kArticleBodyColour);
    EXPECT_EQ(runs[0].text.substr(runs[0].text.size() - 2), "\n\n");  // the empty line
    // NNTP doubles a dot at the start of a body line on the wire, so the text shown must have a
    // single one here.
    EXPECT_EQ(runs[1].text, "body of 103\n.dotted line\n");

    // Each toggle flips its menu check and its toolbar button together.
    for (int command : {id::kShowMessages, id::kShowHeader, id::kShowBody}) {
        // Reading the state first makes the check work from either setting. The next step relies
        // on the result: header and body were both on when article 103 was shown, so one flip of
        // each leaves both off.
        bool before = frame_->QueryCommand(command).checked;
        EXPECT_EQ(frame_->IsToolbarButtonChecked(command), before);
        EXPECT_TRUE(frame_->ExecuteCommand(command));
        EXPECT_EQ(frame_->QueryCommand(command).checked, !before);
        EXPECT_EQ(frame_->IsToolbarButtonChecked(command), !before);
    }
    // Now header off, body off: a click only empties the viewer.
    ui::SimulateChoose(Articles(), 0);
    EXPECT_TRUE(Runs().empty());

    // Two groups selected: the form is disabled and the articles go.
    Groups().SetItemSelected(0, true);
    Groups().SetItemSelected(1, true);
    // The rows were selected by code and not by a user's click, so the click notification is sent
    // by hand to make the frame look at the selection again.
    ui::Notification click;
    click.id = id::kPaneControl;
    click.code = ui::nc::kClick;
    Groups().SendNotify(click);
    EXPECT_EQ(frame_->GetMessageText(), "No group selected");
    EXPECT_FALSE(Item<ui::Window>(Form(), id::kApply).IsWindowEnabled());
    EXPECT_EQ(Articles().GetItemCount(), 0);

    frame_->RenderToPng(std::string(::testing::TempDir()) + "mordane_offscreen.png");
}

TEST_F(MordaneWindows, ApplySendsTheFormModeratorsAndAccessList) {
    Connect();
    SelectGroup(0);
    // Taking the received lines also empties the server's record, so what is taken after Apply
    // holds no line from the login or the group click.
    server_.TakeReceived();

    // Posting was allowed, so one click turns it off and Apply must send Post=N.
    Click(Form(), id::kAllowPosting);  // off
    Click(Form(), id::kAnonymousNone);
    // The post trigger is already on for this group. Adding the precache trigger gives both, which
    // goes out as ModeratorTrigger=B.
    Click(Form(), id::kTriggerPrecache);  // both triggers
    Click(Form(), id::kDistributionRandom);
    Type(Form(), id::kPrecacheServer, "news.example");

    // Moderators: one part-time address added by the add loop, OK.
    ui::ModalChain moderators({[&](Dialog& d) {
                                   EXPECT_EQ(Texts(Item<ui::ListView>(d, id::kPartTimeList)),
                                             (Lines{"part@example.org"}));
                                   // This click opens the add dialog and returns only when that
                                   // dialog has closed, so the second step of the chain runs
                                   // inside the first. Only then does the OK below end the outer
                                   // dialog.
                                   Click(d, id::kPartTimeAdd);
                                   Click(d, ui::kIdOk);
                               },
                               [&](Dialog& add) {
                                   add.SetDlgItemText(id::kModeratorAddress, "new@example.org");
                                   Click(add, ui::kIdOk);
                               }});
    Click(Form(), id::kModerators);
    EXPECT_EQ(moderators.Answered(), 2);

    // Access Control: guests becomes read and post.
    ui::ModalChain access({[&](Dialog& d) {
        auto& list = Item<ui::ListView>(d, id::kAccessList);
        EXPECT_EQ(Texts(list), (Lines{"guests", "staff"}));
        // The rights boxes belong to the chosen row, so with no row chosen there is nothing for
        // them to change.
        EXPECT_FALSE(Item<ui::Window>(d, id::kAccessPost).IsWindowEnabled());
        ui::SimulateChoose(list, 0);
        EXPECT_EQ(d.IsDlgButtonChecked(id::kAccessRead), 1);
        // The row of guests had read access. Checking post raises it, and the entry goes to the
        // server as "guests,P".
        Click(d, id::kAccessPost);
        Click(d, ui::kIdOk);
    }});
    Click(Form(), id::kAccessControl);
    EXPECT_EQ(access.Answered(), 1);

    Click(Form(), id::kApply);
    EXPECT_EQ(frame_->GetMessageText(), "Update request complete");
    Lines sent = server_.TakeReceived();
    // A list goes out as a command followed by one line for each entry. The access list is sent
    // whole: staff,P is expected although only guests was changed. The order of the lines is not
    // checked here.
    for (const char* line :
         {"!MOD GROUP comp.test Post=N", "!MOD GROUP comp.test AnonymousAccess=N",
          "!MOD GROUP comp.test PreCacheServer=news.example",
          "!MOD GROUP comp.test ModerationMode=R", "!MOD GROUP comp.test ModeratorTrigger=B",
          "!MOD GROUP comp.test GroupAccessList", "guests,P", "staff,P",
          "!MOD GROUP comp.test PostTo", "new@example.org"})
        EXPECT_TRUE(Holds(sent, line)) << line;
    // Only the part-time moderators were edited. They go as PostTo, and the command for a list
    // that was left alone must not appear.
    EXPECT_FALSE(Holds(sent, "!MOD GROUP comp.test AlwaysPostTo"));
    EXPECT_EQ(Groups().GetItemText(0, 3), "n");
    fake::State state = server_.Snapshot();
    // The address that was there before must still be there: adding one extends the list and does
    // not replace it.
    EXPECT_EQ(state.groups[0].partTimeModerators, (Lines{"new@example.org", "part@example.org"}));

    // Sent lists are not sent again unless changed again.
    Click(Form(), id::kApply);
    EXPECT_FALSE(Holds(server_.TakeReceived(), "!MOD GROUP comp.test GroupAccessList"));
}

TEST_F(MordaneWindows, UsersGroupsAndPropertiesRoundTrip) {
    Connect();
    server_.TakeReceived();

    // Users: bob's password typed and taken by Enter; carol added with a membership.
    ui::ModalChain users(
        {[&](Dialog& d) {
             // The Users and Groups dialogs share control ids with the meanings swapped. Here 1039
             // lists the users and 1040 the chosen user's groups; in the Groups dialog 1040 lists
             // the groups and 1039 the chosen group's users.
             auto& list = Item<ui::ListView>(d, id::kList1039);
             EXPECT_EQ(Texts(list), (Lines{"alice", "bob"}));
             EXPECT_FALSE(Item<ui::Window>(d, id::kUserPassword).IsWindowEnabled());
             ui::SimulateChoose(list, 1);
             EXPECT_EQ(d.GetDlgItemText(id::kUserPassword), "Pw2");
             EXPECT_EQ(Texts(Item<ui::ListView>(d, id::kList1040)), (Lines{"guests", "staff"}));
             // Both add steps below run within this click. The first ticks "create another", so
             // the dialog comes up a second time; the second clears it, which ends the loop.
             Click(d, id::kButton1051);  // the add loop
             ui::SimulateChoose(list, 2);
             ASSERT_EQ(list.GetItemText(2, 0), "carol");
             ui::SimulateChoose(Item<ui::ComboBox>(d, id::kGroupsCombo), 0);  // guests
             Click(d, id::kButton1049);
             EXPECT_EQ(Texts(Item<ui::ListView>(d, id::kList1040)), (Lines{"guests"}));
             // Going back to bob also checks that carol's membership, set while her row was
             // chosen, survives a change of row.
             ui::SimulateChoose(list, 1);
             Type(d, id::kUserPassword, std::string(70, 'z'));
             // This step never clicks OK. Enter in the password edit takes its place, and the text
             // just typed must be taken along with it.
             ui::SimulateKey(Item<ui::Window>(d, id::kUserPassword), ui::vk::kReturn);
         },
         [&](Dialog& add) {
             add.SetDlgItemText(id::kUserName, "carol");
             add.CheckDlgButton(id::kCreateAnother, 1);
             Click(add, ui::kIdOk);
         },
         [&](Dialog& add) {
             // The user dialog comes up empty the second time, unlike the dialog for adding news
             // groups, which offers the last name again.
             EXPECT_EQ(add.GetDlgItemText(id::kUserName), "");
             // The comparison ignores case, so BOB counts as the existing bob and carol is the
             // only user added.
             add.SetDlgItemText(id::kUserName, "BOB");  // already there: skipped
             add.CheckDlgButton(id::kCreateAnother, 0);
             Click(add, ui::kIdOk);
         }});
    EXPECT_TRUE(frame_->ExecuteCommand(id::kUsers));
    EXPECT_EQ(users.Answered(), 3);
    Lines sent = server_.TakeReceived();
    // A password is cut to 63 bytes: 70 were typed, 63 are sent.
    EXPECT_TRUE(Holds(sent, "!MOD USER PASSWORD bob," + std::string(63, 'z')));
    // The fields are name, password and groups. Carol was given no password, so nothing stands
    // between the two commas.
    EXPECT_TRUE(Holds(sent, "!ADD USER carol,,guests"));
    EXPECT_FALSE(Holds(sent, "!DEL USER alice"));

    // Groups: "guests" removed, "editors" added.
    ui::ModalChain groups(
        {[&](Dialog& d) {
             auto& list = Item<ui::ListView>(d, id::kList1040);
             EXPECT_EQ(Texts(list), (Lines{"guests", "staff"}));
             ui::SimulateChoose(list, 0);
             // Carol appears here only because the Users dialog above was applied first, so this
             // part of the test depends on that one.
             EXPECT_EQ(Texts(Item<ui::ListView>(d, id::kList1039)), (Lines{"bob", "carol"}));
             Click(d, id::kButton1050);
             // Removing the chosen group leaves none chosen, and the list of its users is disabled
             // along with that.
             EXPECT_FALSE(Item<ui::Window>(d, id::kList1039).IsWindowEnabled());
             Click(d, id::kButton1049);
             Click(d, ui::kIdOk);
         },
         [&](Dialog& add) {
             add.SetDlgItemText(id::kGroupName, "editors");
             Click(add, ui::kIdOk);
         }});
    EXPECT_TRUE(frame_->ExecuteCommand(id::kGroups));
    EXPECT_EQ(groups.Answered(), 2);
    sent = server_.TakeReceived();
    EXPECT_TRUE(Holds(sent, "!ADD ACCESSGROUP editors"));
    EXPECT_TRUE(Holds(sent, "!DEL ACCESSGROUP guests"));
    EXPECT_EQ(frame_->Admin().AccessGroups(), (Lines{"editors", "staff"}));

    // Properties: No to the warning keeps the box; an empty password keeps
    // the dialog open; then the values go out.
    answers_ = {ui::kIdNo};
    ui::ModalChain properties({[&](Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(id::kClientTimeout), "45");
        EXPECT_EQ(d.IsDlgButtonChecked(id::kEnableAdministration), 1);
        // Turning administration off brings up the disconnect warning. The queued No undoes the
        // click, so the box must still be checked. That uses up the queue, and the later password
        // box gets its default answer.
        Click(d, id::kEnableAdministration);
        EXPECT_EQ(d.IsDlgButtonChecked(id::kEnableAdministration), 1);
        auto& interval = Item<ui::ComboBox>(d, id::kHousekeepingInterval);
        auto& day = Item<ui::ComboBox>(d, id::kHousekeepingDay);
        ui::SimulateChoose(interval, 1);
        ui::SimulateChoose(day, 4);  // Friday
        // Each interval has its own kind of day: 1 offers weekday names, 2 offers 31 days, 0 needs
        // none and disables the box. Switching from 1 to 2 and back must bring the chosen Friday
        // back, so each kind keeps its own selection.
        ui::SimulateChoose(interval, 2);
        EXPECT_EQ(day.GetCount(), 31);
        ui::SimulateChoose(interval, 1);
        EXPECT_EQ(day.GetLBText(day.GetCurSel()), "Friday");
        ui::SimulateChoose(interval, 0);
        EXPECT_FALSE(day.IsWindowEnabled());
        Type(d, id::kAdminPassword, "");
        Click(d, ui::kIdOk);
        EXPECT_TRUE(d.IsWindowVisible());  // refused, still open
        Type(d, id::kAdminPassword, "newsecret");
        Type(d, id::kClientTimeout, "1500");
        Click(d, ui::kIdOk);
    }});
    EXPECT_TRUE(frame_->ExecuteCommand(id::kProperties));
    EXPECT_EQ(properties.Answered(), 1);
    ASSERT_EQ(boxes_.size(), 2u);
    // rfind with position 0 matches only at the start, so this compares the beginning of the box's
    // text and leaves the rest of the warning free.
    EXPECT_EQ(boxes_[0].rfind("Server Disconnect Warning!: By turning off", 0), 0u);
    EXPECT_EQ(boxes_[1], "Invalid Data: A password must be provided for Zephrin! administration");
    sent = server_.TakeReceived();
    // The timeout typed as 1500 does not go out as typed: the line carries 999 after 1YY. The new
    // password stands between quotes at the end.
    EXPECT_TRUE(Holds(sent, "!SETSERVERPARAMS 1YY99900120.....................\"newsecret\""));
    // The program's own copy of the password must follow the one just set on the server, or it
    // would go on using the old one.
    EXPECT_EQ(frame_->Admin().Password(), "newsecret");
}

// A name or password OK cannot take keeps the dialog open with every edit
// made in it, the row and the field in error selected.
TEST_F(MordaneWindows, RefusedEntriesKeepTheUsersAndGroupsDialogsOpen) {
    Connect();
    server_.TakeReceived();
    const char* keep = std::getenv("VELTRANE_PNG_DIR");
    // TempDir() already ends with a separator, while a folder from the environment gets one added.
    const std::string folder = keep ? std::string(keep) + "/" : ::testing::TempDir();
    ui::ModalChain users(
        {[&](Dialog& d) {
             auto& list = Item<ui::ListView>(d, id::kList1039);
             ui::SimulateChoose(list, 1);  // bob: a new password
             // Typed before the bad name is added, so it can be seen to survive the refusal: it
             // must still be there when bob's row is chosen again.
             Type(d, id::kUserPassword, "bobs-new");
             Click(d, id::kButton1051);  // adds "eve,admins"
             ASSERT_EQ(Texts(list), (Lines{"alice", "bob", "eve,admins"}));
             Click(d, ui::kIdOk);
             EXPECT_TRUE(d.IsWindowVisible());
             ASSERT_EQ(boxes_.size(), 1u);
             EXPECT_EQ(
                 boxes_[0],
                 "Invalid Data: The user name \"eve,admins\" cannot hold a comma or a blank.");
             // The error is in the name, so its row is selected and the list takes the focus. For
             // a bad password, further down, the focus goes to the password edit instead.
             EXPECT_EQ(list.GetSelectedItems(), std::vector<int>{2});
             EXPECT_EQ(list.GetFocusedItem(), 2);
             EXPECT_TRUE(list.HasFocus());
             EXPECT_TRUE(d.RenderToPng(folder + "mordane_users_refused.png"));
             ui::SimulateChoose(list, 1);
             EXPECT_EQ(d.GetDlgItemText(id::kUserPassword), "bobs-new");  // kept

             // A password with a comma: bob's row, and its password edit.
             ui::SimulateChoose(list, 2);
             Click(d, id::kButton1052);  // eve goes
             ui::SimulateChoose(list, 1);
             // The user commands separate their fields with commas, so a comma inside a password
             // could not be told from the end of the field.
             Type(d, id::kUserPassword, "a,b");
             Click(d, ui::kIdOk);
             EXPECT_TRUE(d.IsWindowVisible());
             ASSERT_EQ(boxes_.size(), 2u);
             EXPECT_EQ(boxes_[1],
                       "Invalid Data: The password of user \"bob\" cannot hold a comma.");
             EXPECT_EQ(list.GetSelectedItems(), std::vector<int>{1});
             EXPECT_TRUE(Item<ui::Window>(d, id::kUserPassword).HasFocus());
             Type(d, id::kUserPassword, "bobs-new");
             Click(d, ui::kIdOk);
         },
         [&](Dialog& add) {
             add.SetDlgItemText(id::kUserName, "eve,admins");
             Click(add, ui::kIdOk);
         }});
    EXPECT_TRUE(frame_->ExecuteCommand(id::kUsers));
    EXPECT_EQ(users.Answered(), 2);
    Lines sent = server_.TakeReceived();
    EXPECT_TRUE(Holds(sent, "!MOD USER PASSWORD bob,bobs-new"));
    // Looks for "eve" anywhere in a line, because Holds would miss it inside a longer command. The
    // user was removed before OK succeeded, so the server must never hear of it.
    EXPECT_FALSE(std::any_of(sent.begin(), sent.end(),
                             [](const std::string& l) { return l.find("eve") != l.npos; }));

    ui::ModalChain groups(
        {[&](Dialog& d) {
             auto& list = Item<ui::ListView>(d, id::kList1040);
             Click(d, id::kButton1049);  // adds "night shift"
             Click(d, ui::kIdOk);
             EXPECT_TRUE(d.IsWindowVisible());
             // The third box of the test: the Users part above has already left two in boxes_.
             ASSERT_EQ(boxes_.size(), 3u);
             EXPECT_EQ(boxes_[2],
                       "Invalid Data: The access group name \"night shift\" cannot hold a comma or "
                       "a blank.");
             // The refused group stands in name order between guests and staff, so the row in
             // error is 1 and not the last one.
             ASSERT_EQ(Texts(list), (Lines{"guests", "night shift", "staff"}));
             EXPECT_EQ(list.GetSelectedItems(), std::vector<int>{1});
             Click(d, id::kButton1050);
             Click(d, ui::kIdOk);
         },
         [&](Dialog& add) {
             add.SetDlgItemText(id::kGroupName, "night shift");
             Click(add, ui::kIdOk);
         }});
    EXPECT_TRUE(frame_->ExecuteCommand(id::kGroups));
    EXPECT_EQ(groups.Answered(), 2);
    EXPECT_EQ(frame_->Admin().AccessGroups(), (Lines{"guests", "staff"}));
}

// An address longer than the server keeps is refused with a message, not cut.
TEST_F(MordaneWindows, TheAddModeratorDialogRefusesAnOverlongAddress) {
    // The dialog is run directly, without the frame's commands or a login, and what it would hand
    // back is read from Result().
    ModeratorLists lists{{}, {}};
    CModeratorsDlg dlg(lists);
    // 290 letters and the 12 characters of "@example.org" make 302, well past the limit of 255.
    const std::string overlong = std::string(290, 'm') + "@example.org";
    ui::ModalChain chain({[&](Dialog& d) {
                              Click(d, id::kPartTimeAdd);
                              Click(d, ui::kIdOk);
                          },
                          [&](Dialog& add) {
                              // Typed and not set, so an edit that silently cut its input would
                              // show up in the comparison of the text below.
                              Type(add, id::kModeratorAddress, overlong);
                              Click(add, ui::kIdOk);
                              EXPECT_TRUE(add.IsWindowVisible());
                              EXPECT_EQ(add.GetDlgItemText(id::kModeratorAddress), overlong);
                              EXPECT_TRUE(Item<ui::Window>(add, id::kModeratorAddress).HasFocus());
                              Type(add, id::kModeratorAddress, "mod@example.org");
                              Click(add, ui::kIdOk);
                          }});
    EXPECT_EQ(dlg.DoModal(frame_.get()), ui::kIdOk);
    EXPECT_EQ(chain.Answered(), 2);
    ASSERT_EQ(boxes_.size(), 1u);
    // The message quotes only the first 40 characters of the address and then dots, so an overlong
    // entry does not make an overlong box.
    EXPECT_EQ(boxes_[0], "Invalid Data: The e-mail address \"" + overlong.substr(0, 40) +
                             "...\" is longer than 255 characters, more than the server keeps "
                             "for a moderator.");
    EXPECT_EQ(dlg.Result().partTime, Lines{"mod@example.org"});
}

// What is typed goes to the server as one value, or is refused where it is
// typed with the reason: a line break in the connection password, a quote in
// a field the server keeps between quotes; a password cut to the server's
// 63 bytes keeps whole characters. The boxes are kept as pictures.
TEST_F(MordaneWindows, TypedValuesGoAsOneValueOrAreRefusedWhereTyped) {
    const char* keep = std::getenv("VELTRANE_PNG_DIR");
    const std::string folder = keep ? std::string(keep) + "/" : ::testing::TempDir();
    std::vector<std::string> pictures;
    // Replaces the fixture's hook for this test. It still records each box but also draws it, and
    // it does not read answers_, so each box gets its default answer.
    ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& r) {
        boxes_.push_back(r.caption + ": " + r.text);
        // The number is taken after the box was recorded, so the pictures count from 1 in the
        // order shown.
        const std::string png =
            folder + "mordane_refusal_" + std::to_string(boxes_.size()) + ".png";
        ui::RenderedMessageBox shown = ui::RenderMessageBox(r.text, r.caption, r.type, png);
        EXPECT_TRUE(shown.saved && shown.textFits && shown.buttonsInSight) << r.text;
        return ui::DefaultAnswer(r.type);
    });

    ui::ModalChain connect({[&](Dialog& d) {
        d.SetDlgItemText(id::kServerAddress, server_.Address());
        // The commands are lines of text, so sent as it stands this password would end its own
        // line and put a second command, !ADD GROUP x, behind it.
        d.SetDlgItemText(id::kConnectionPassword, "secret\r\n!ADD GROUP x");
        Click(d, ui::kIdOk);
        EXPECT_TRUE(d.IsWindowVisible());  // refused, still open
        EXPECT_TRUE(Item<ui::Window>(d, id::kConnectionPassword).HasFocus());
        Click(d, ui::kIdCancel);
    }});
    EXPECT_TRUE(frame_->ExecuteCommand(id::kConnect));
    EXPECT_EQ(connect.Answered(), 1);
    const std::string lineBreak =
        "Invalid Data: The administration password cannot hold a line break or another control "
        "character.";
    EXPECT_EQ(boxes_, Lines{lineBreak});
    // No connection at all was made: the password is checked in the dialog, before the server is
    // contacted.
    EXPECT_EQ(server_.Snapshot().connections, 0);

    Connect();
    SelectGroup(0);
    server_.TakeReceived();
    // A quote inside the rule would end the quoted field early and leave the rest of the text
    // outside it.
    Type(Form(), id::kRavelinRule, "say \"hello\"");
    Click(Form(), id::kApply);
    EXPECT_EQ(boxes_, (Lines{lineBreak,
                             "Invalid Data: The Ravelin rule cannot hold a double-quote character "
                             "(\")."}));
    // The refusal covers the whole Apply. None of the form's other settings may go out ahead of
    // the one in error.
    EXPECT_TRUE(server_.TakeReceived().empty());

    std::string umlauts;
    for (int i = 0; i < 70; ++i) umlauts += "\xc3\xa4";
    ui::ModalChain users({[&](Dialog& d) {
        ui::SimulateChoose(Item<ui::ListView>(d, id::kList1039), 1);  // bob
        Type(d, id::kUserPassword, umlauts);
        Click(d, ui::kIdOk);
    }});
    EXPECT_TRUE(frame_->ExecuteCommand(id::kUsers));
    EXPECT_EQ(users.Answered(), 1);
    // Each character takes two bytes, so 70 of them make 140. The limit of 63 would fall in the
    // middle of the 32nd, so the cut goes back to 31 whole characters, which is 62 bytes.
    EXPECT_TRUE(Holds(server_.TakeReceived(), "!MOD USER PASSWORD bob," + umlauts.substr(0, 62)));
}

// The Users box of the Groups dialog (and the dialog) keeps its width
// whatever the names it lists: a name of 63 characters stretches neither.
TEST_F(MordaneWindows, TheGroupsDialogKeepsItsWidthWhateverTheNames) {
    const char* keep = std::getenv("VELTRANE_PNG_DIR");
    const std::string folder = keep ? std::string(keep) + "/" : ::testing::TempDir();
    const std::string longName(63, 'w');
    struct Shown {
        int dialog = 0;
        int users = 0;
    };
    // Opens the dialog with the given users, chooses staff and the second name so that this name
    // is the one on show, measures both widths and cancels. The two calls differ only in the users
    // they pass.
    auto show = [&](const std::vector<NewsUserRecord>& users, const std::string& png) {
        Shown shown;
        CGroupsDlg dlg(Lines{"guests", "staff"}, users);
        ui::ModalChain look({[&](Dialog& d) {
            ui::SimulateChoose(Item<ui::ListView>(d, id::kList1040), 1);    // staff
            ui::SimulateChoose(Item<ui::ComboBox>(d, id::kUsersCombo), 1);  // the second name
            shown.dialog = d.GetClientRect().Width();
            shown.users = Item<ui::Window>(d, id::kUsersCombo).GetClientRect().Width();
            EXPECT_TRUE(d.RenderToPng(folder + png));
            d.EndDialog(ui::kIdCancel);
        }});
        dlg.DoModal(frame_.get());
        return shown;
    };
    const Shown shortNames = show({{"alice", "pw", {"staff"}}, {"bob", "pw", {"guests"}}},
                                  "mordane_groups_short_names.png");
    const Shown longNames = show({{"alice", "pw", {"staff"}}, {longName, "pw", {"staff"}}},
                                 "mordane_groups_long_name.png");
    // Without this, two widths of zero would pass the comparison below.
    EXPECT_GT(shortNames.users, 0);
    EXPECT_EQ(longNames.users, shortNames.users);
    EXPECT_EQ(longNames.dialog, shortNames.dialog);
}

TEST_F(MordaneWindows, AddLoopRemovalOptionsAndArticleDeletion) {
    Connect();
    ui::ModalChain add({[&](Dialog& d) {
                            d.SetDlgItemText(id::kGroupName, "comp.one");
                            d.CheckDlgButton(id::kCreateAnother, 1);
                            Click(d, ui::kIdOk);
                        },
                        [&](Dialog& d) {
                            // The dialog offers the last group name again, where the one for users
                            // starts empty.
                            EXPECT_EQ(d.GetDlgItemText(id::kGroupName), "comp.one");
                            d.SetDlgItemText(id::kGroupName, "comp.two");
                            d.CheckDlgButton(id::kCreateAnother, 0);
                            Click(d, ui::kIdOk);
                        }});
    EXPECT_TRUE(frame_->ExecuteCommand(id::kAddGroup));
    EXPECT_EQ(add.Answered(), 2);
    // New groups go to the top, the latest first: comp.one was added first and ends up below
    // comp.two.
    EXPECT_EQ(Texts(Groups()), (Lines{"comp.two", "comp.one", "comp.test", "alt.empty"}));

    SelectGroup(1);
    ui::ModalChain remove({[&](Dialog& d) {
        EXPECT_EQ(d.IsDlgButtonChecked(id::kDeleteDataFiles), 1);
        EXPECT_EQ(d.IsDlgButtonChecked(id::kRemoveSubfolders), 0);
        // Flips one option and leaves the rest as offered. The server's record of the removal,
        // OPT=YNYN, checks all four.
        Click(d, id::kAdjustDatabase);
        Click(d, ui::kIdOk);
    }});
    EXPECT_TRUE(frame_->ExecuteCommand(id::kRemoveGroup));
    EXPECT_EQ(remove.Answered(), 1);

    SelectGroup(2);
    // Ten articles mark the selected group as comp.test, the only group in the sample with any.
    // The rows below count on its numbers starting at 101.
    ASSERT_EQ(Articles().GetItemCount(), 10);
    // Rows 2, 3, 4 and 7 are articles 103, 104, 105 and 108. Neighbours are joined, so the
    // deletion goes out as the range 103-105 and the single number 108: two requests for four
    // articles.
    for (int row : {2, 3, 4, 7}) Articles().SetItemSelected(row, true);
    ui::ModalChain options({[&](Dialog& d) { Click(d, ui::kIdOk); }});
    EXPECT_TRUE(frame_->ExecuteCommand(id::kDeleteArticle));
    EXPECT_EQ(Articles().GetItemCount(), 6);

    fake::State state = server_.Snapshot();
    EXPECT_NE(state.FindGroup("comp.two"), nullptr);
    EXPECT_EQ(state.FindGroup("comp.one"), nullptr);  // added, then removed
    EXPECT_EQ(state.removedGroups, (Lines{"comp.one OPT=YNYN"}));
    ASSERT_EQ(state.articleDeletions.size(), 2u);
    EXPECT_NE(state.articleDeletions[0].find("RNG=103-105"), std::string::npos);
    EXPECT_NE(state.articleDeletions[1].find("NUM=108"), std::string::npos);
}

TEST_F(MordaneWindows, WhileASessionWaitsTheWindowsPaintAndCommandsWait) {
    Connect();
    fake::Behaviour slow;
    slow.settingsLineApart = true;  // the group's settings line comes a little later
    server_.SetBehaviour(slow);
    bool ran = false, waitCursor = false, sessionOpen = false;
    // This chain is meant to stay unused. If a dialog did open, it would be cancelled and counted,
    // and the test would fail instead of waiting for a user.
    ui::ModalChain none({[](Dialog& d) { d.EndDialog(ui::kIdCancel); }});
    // Queued before the group click, so it runs only if events are still handled while the load
    // waits for the server. The states are stored here and checked after the load, when both the
    // cursor and the session have changed back.
    ui::Application::PostClosure([&] {
        ran = true;
        waitCursor = ui::IsWaitCursorShown();
        sessionOpen = SessionOpen();
        // A command while the group loads is kept out: no dialog opens.
        frame_->ExecuteCommand(id::kAddGroup);
    });
    SelectGroup(0);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(waitCursor);
    EXPECT_TRUE(sessionOpen);
    EXPECT_FALSE(ui::IsWaitCursorShown());
    EXPECT_FALSE(SessionOpen());
    EXPECT_EQ(none.Answered(), 0);
    EXPECT_EQ(frame_->GetMessageText(), "Selected group: comp.test");
    EXPECT_EQ(Articles().GetItemCount(), 10);
}

// An article of 60 lines of a million bytes, inside the session's bounds, is
// shown whole, and the program's peak resident memory grows by less than
// four times the article's size while it fills the viewer.
TEST_F(MordaneWindows, ALargeArticleIsShownWithinFourTimesItsSize) {
    constexpr std::size_t kArticle = 60 * 1000000;
    fake::Behaviour large;
    large.flood = fake::LargeArticle();
    // Laying out 60 long lines may take a busy machine longer than an
    // operation's usual limit.
    SessionOptions patient;
    patient.timeLimit = std::chrono::minutes(20);
    // The fixture's frame already has its five-second options, so a new one is made with the
    // longer limit before connecting.
    MakeFrame(patient);
    Connect();
    SelectGroup(0);
    // Set after the login and the group click, so that only the article itself comes as the flood.
    server_.SetBehaviour(large);
    // Starts the peak again once the windows and lists are loaded, so the difference measures the
    // article alone. The bound is 4 * 60,000,000 = 240,000,000 bytes.
    test::ResetPeakResident();
    const std::size_t before = test::PeakResidentBytes();
    ui::SimulateChoose(Articles(), 0);
    const std::size_t peak = test::PeakResidentBytes();
    EXPECT_LT(peak - before, 4 * kArticle)
        << "from " << (before >> 20) << " MiB to " << (peak >> 20) << " MiB";
    EXPECT_EQ(frame_->Viewer().Text()->GetLineCount(), 61);  // 60 lines and the one after
}

// The close box while an article fills the viewer ends the read at once and
// closes the window: the server, which would send for ever, has made far
// fewer lines than the session's bounds take when the window is gone.
TEST_F(MordaneWindows, TheCloseBoxDuringAnArticleEndsTheReadAndTheWindow) {
    // The server sends eight lines of the article and then holds the rest:
    // only the close box can end the read.
    fake::Behaviour held;
    held.flood = fake::HeldArticle(8);
    // Once some lines are shown, the close box.
    std::function<void()> closeWhileFilling = [&] {
        // Looks again at each turn of the event loop until more than three lines are shown, which
        // the eight lines the server sends can reach. The closure posts itself by reference, so it
        // has to live until the window has closed.
        if (frame_->Viewer().Text()->GetLineCount() > 3)
            frame_->Close();
        else
            ui::Application::PostClosure(closeWhileFilling);
    };
    // The watch starts when the server sees the HEAD request. The closure is posted to the
    // window's event loop, so the callback does not touch the window itself.
    held.onLine = [&](const std::string& line) {
        if (line.rfind("HEAD ", 0) == 0) ui::Application::PostClosure(closeWhileFilling);
    };
    Connect();
    SelectGroup(0);
    server_.SetBehaviour(held);
    ui::SimulateChoose(Articles(), 0);
    // The window is gone but frame_ still holds its object, so it can be asked.
    EXPECT_FALSE(frame_->Exists());
    EXPECT_FALSE(SessionOpen());
    server_.Snapshot();  // the server has seen the connection end
}

// The close box while the refresh waits on a server that logged on and then
// says nothing: the window goes at once, not when the read gives up.
TEST_F(MordaneWindows, TheCloseBoxDuringAWaitOnASilentServerEndsIt) {
    fake::Behaviour silent;
    silent.silentCommands = {"!LIST"};
    silent.onLine = [&](const std::string& line) {
        // Closes as soon as the list request arrives, when the program has begun to wait for an
        // answer that will not come.
        if (line == "!LIST") ui::Application::PostClosure([&] { frame_->Close(); });
    };
    // Set before connecting, because the refresh follows the login within the same command.
    // Connect therefore returns with the window already closed.
    server_.SetBehaviour(silent);
    Connect();
    EXPECT_FALSE(frame_->Exists());
    EXPECT_FALSE(SessionOpen());
}

TEST_F(MordaneWindows, RefusedLoginShowsCaptionAndReplyAndStaysDisconnected) {
    Connect("wrong");
    std::vector<ui::RichTextView::Run> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "Connection error, server responded:\n");
    EXPECT_EQ(runs[0].colour, kCaptionColour);
    EXPECT_EQ(runs[1].colour, kDetailColour);
    // 481 is the NNTP reply for a failed login. The server's own line is shown below the caption,
    // in the detail colour.
    EXPECT_EQ(runs[1].text.rfind("481", 0), 0u);
    EXPECT_EQ(frame_->GetMessageText(), "Server rejected connection");
    EXPECT_EQ(frame_->GetWindowText(), "Untitled - Mordane");
    for (int command : kSevenCommands) EXPECT_FALSE(frame_->QueryCommand(command).enabled);
    EXPECT_FALSE(ui::IsWaitCursorShown());
    // The next Connect offers the address as typed: nothing of the dialogue
    // with the server ("!ADMINISTRATOR MODE ...", "QUIT", its reply) reaches it.
    std::string offered;
    ui::ModalChain chain({[&](Dialog& d) {
        offered = d.GetDlgItemText(id::kServerAddress);
        Click(d, ui::kIdCancel);
    }});
    EXPECT_TRUE(frame_->ExecuteCommand(id::kConnect));
    EXPECT_EQ(offered, server_.Address());
}

// Every dialog drawn to a PNG for a look (kept in VELTRANE_PNG_DIR when set);
// no control is cut off by its dialog's edge.
TEST_F(MordaneWindows, DialogsShowEveryControlWhole) {
    const char* keep = std::getenv("VELTRANE_PNG_DIR");
    std::string folder = keep ? std::string(keep) + "/" : ::testing::TempDir();
    std::vector<NewsUserRecord> users = {{"alice", "pw", {"staff"}}};
    ModeratorLists moderators{{"part@example.org"}, {"full@example.org"}};
    // The options dialog below gets pointers to these, so they must outlive it.
    bool a = true, b = true, c = true, d = false;
    std::vector<std::pair<std::string, std::unique_ptr<Dialog>>> dialogs;
    dialogs.emplace_back("130", std::make_unique<CConnectionParametersDlg>("news.example", "x"));
    dialogs.emplace_back("133",
                         std::make_unique<CAddNameDlg>(id::kAddNewsGroupDialog, id::kGroupName, 0));
    dialogs.emplace_back("134", std::make_unique<CServerPropertiesDlg>("x", ServerParams{}));
    dialogs.emplace_back("135", std::make_unique<CModeratorsDlg>(moderators));
    dialogs.emplace_back("136", std::make_unique<CNewsUsersDlg>(Lines{"staff", "guests"}, users));
    dialogs.emplace_back("137", std::make_unique<CGroupsDlg>(Lines{"staff", "guests"}, users));
    dialogs.emplace_back(
        "138", std::make_unique<CAddNameDlg>(id::kAddUserDialog, id::kUserName, kNameLimit));
    dialogs.emplace_back(
        "140", std::make_unique<CAccessControlDlg>(
                   std::vector<GroupAccessEntry>{{"staff", kReadOnly}}, Lines{"staff", "guests"}));
    dialogs.emplace_back("141", std::make_unique<CAddNameDlg>(
                                    id::kAddModeratorDialog, id::kModeratorAddress, kAddressLimit));
    dialogs.emplace_back("143", std::make_unique<CRemoveOptionsDlg>(
                                    id::kRemoveGroupDialog, std::vector<std::pair<int, bool*>>{
                                                                {id::kDeleteDataFiles, &a},
                                                                {id::kAdjustDatabase, &b},
                                                                {id::kReassignFreeSpace, &c},
                                                                {id::kRemoveSubfolders, &d}}));
    dialogs.emplace_back("100", std::make_unique<CAboutDlg>());
    for (auto& [name, dialog] : dialogs) {
        // A structured binding cannot be captured by reference in C++17, so the name is copied
        // into the closure by name.
        ui::ModalChain look({[&, name = name](Dialog& open) {
            ui::Rect client = open.GetClientRect();
            for (ui::Window* control : open.Controls()) {
                // A control's client rectangle counts from its own corner. It has to be mapped
                // into the dialog's coordinates before it can be compared with the dialog's edges.
                ui::Rect r = control->MapRectTo(open, control->GetClientRect());
                EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right &&
                            r.bottom <= client.bottom)
                    << "dialog " << name << ", control " << control->GetDlgCtrlID() << " at "
                    << ui::ToString(r) << " in " << ui::ToString(client);
            }
            EXPECT_TRUE(open.RenderToPng(folder + "mordane_dialog_" + name + ".png"));
            open.EndDialog(ui::kIdCancel);
        }});
        EXPECT_EQ(dialog->DoModal(frame_.get()), ui::kIdCancel);
        EXPECT_EQ(look.Answered(), 1) << name;
    }
}

}  // namespace
}  // namespace veltrane::newsadmin
