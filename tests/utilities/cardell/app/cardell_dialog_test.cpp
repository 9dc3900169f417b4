// Cardell's window off-screen on a temporary store: states and labels, the
// domain box, filters and sort; marks by key (the Ctrl state read with each
// key); emptying around a locked message; the paste; removal; the contents
// and forwarding dialogs; the last domain viewed.
#include "utilities/cardell/app/cardell_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "common/mailbox_door.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/sys/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/message_box.h"
#include "platform/ui/test_helpers.h"
#include "platform/ui/window_styles.h"
#include "tests/support/sys_temp_folder.h"
#include "utilities/cardell/app/res_cardell.h"

namespace veltrane::cardell {
namespace {

namespace fs = std::filesystem;

// Renders a window for a look when pictures are asked for.
void Snapshot(const ui::Window& w, const std::string& name) {
    // Without the variable nothing is rendered and the call has no effect, so tests can take
    // pictures freely. With it, a picture that can't be written fails the test but doesn't stop
    // it.
    if (const char* folder = std::getenv("VELTRANE_PNG_DIR")) {
        EXPECT_TRUE(w.RenderToPng(std::string(folder) + "/" + name));
    }
}

// Creates the one application object of the process on the first call; later calls find the static
// already set. It is never deleted, so it outlives every window of every test.
void App() {
    static ui::Application* app = [] {
        // Must run before the application is constructed, because Qt picks its platform plugin
        // then. It overwrites a value already set; VELTRANE_UI_TEST_DISPLAY leaves the choice to
        // the environment.
        if (!std::getenv("VELTRANE_UI_TEST_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static, like argv below, so that the pointers handed to the application stay valid after
        // the lambda returns.
        static char name[] = "test_cardell";
        static char* argv[] = {name, nullptr};
        auto* a = new ui::Application(1, argv);
        ui::RegisterPictures(CardellPictures());
        return a;
    }();
    (void)app;
}

// Gives each test a store and a settings folder of its own, with one mailbox for each state the
// list can show. Every message box is answered with answer_ and kept in boxes_, so a test sets
// answer_ before the step that asks and reads boxes_ after it. Tests write extra files first, then
// call Open, since the window reads the store as it opens.
class CardellWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        // Three fresh messages stay below the default full limit of 10 and show image 1; bob's ten
        // reach it and show image 2; carol's empty folder shows image 0.
        for (int i = 0; i < 3; ++i) Message("users/alice", i);
        for (int i = 0; i < 10; ++i) Message("users/bob", i);
        folder_.MakeFolder("users/carol");
        Message("users/dave", 0);
        // Fifteen days is one past the default limit of 14, so dave counts as overdue and shows
        // image 3.
        fs::last_write_time(folder_.Path("users/dave/m0.msg"),
                            fs::file_time_type::clock::now() - std::chrono::hours(24 * 15));
        // Holds a message, yet none of the expected lists contains this folder.
        Message("users/old mail", 0);
        Message("domain/example.net/zed", 0);
        // The hook captures this fixture, so TearDown has to put the previous one back before the
        // fixture goes.
        previousHook_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& r) {
            boxes_.push_back(r.caption + ": " + r.text);
            return answer_;
        });
    }
    void TearDown() override {
        // The window goes while the hook is still in place, so a box raised on closing would still
        // be answered. dlg_ is null if a test skipped before making a window.
        if (dlg_) dlg_->DestroyWindow();
        ui::SetMessageBoxHook(previousHook_);
    }
    void Message(const std::string& mailbox, int n) {
        // With a one-digit n the file is 20 bytes: 10 for the subject line, 4 for its line end and
        // the blank line, 6 for the body. The contents test relies on that size.
        folder_.WriteFile(mailbox + "/m" + std::to_string(n) + ".msg",
                          "Subject: " + std::to_string(n) + "\r\n\r\nbody\r\n");
    }
    CMailboxManagerDlg& Open() {
        // The folder goes in as a command line after the program name. A second call in one test
        // replaces the earlier dialog, which stands for starting the program again.
        dlg_ = std::make_unique<CMailboxManagerDlg>("cardell " + folder_.path());
        EXPECT_TRUE(dlg_->Create(nullptr, false));
        return *dlg_;
    }
    // "label=image" for every item, in list order.
    std::vector<std::string> Items() {
        std::vector<std::string> items;
        ui::IconView& list = dlg_->List();
        for (int i = 0; i < list.GetItemCount(); ++i)
            items.push_back(list.GetItemText(i) + "=" + std::to_string(list.GetItemImage(i)));
        return items;
    }
    // Looks a mailbox up by name without its count, so "bob (10)" and "bob (1)" are both found as
    // "bob". Returns -1 when no item matches; callers that pass the result straight on need the
    // mailbox to be in the list.
    int Find(const std::string& name) {
        ui::IconView& list = dlg_->List();
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (ParseLabel(list.GetItemText(i)).name == name) return i;
        return -1;
    }
    void SelectOnly(const std::string& name) {
        ui::IconView& list = dlg_->List();
        for (int i = 0; i < list.GetItemCount(); ++i) list.SetItemSelected(i, false);
        list.SetItemSelected(Find(name), true);
    }
    void Key(int vkey, unsigned modifiers = 0) {
        // The list must have the focus in an active window before the key is sent, as it would for
        // a person typing.
        ui::ActivateTopLevel(*dlg_);
        dlg_->List().SetFocus();
        ui::SimulateKey(dlg_->List(), vkey, modifiers);
    }

    // Order matters here: registry_ must exist before the two variables that point into it.
    // Members are destroyed in reverse, so the dialog goes before the variables and the folders it
    // works with.
    test::TempFolder folder_;
    test::TempFolder registry_;
    test::ScopedEnvironmentVariable root_{sys::kRegistryRootVariable, registry_.path()};
    test::ScopedEnvironmentVariable userRoot_{"XDG_CONFIG_HOME", registry_.Path("user")};
    std::unique_ptr<CMailboxManagerDlg> dlg_;
    std::vector<std::string> boxes_;
    int answer_ = ui::kIdYes;
    ui::MessageBoxHook previousHook_;
};

TEST_F(CardellWindow, MailboxesByStateWithDomainsFiltersAndSort) {
    Open();
    EXPECT_EQ(Items(), (std::vector<std::string>{"alice (3)=1", "bob (10)=2", "carol=0",
                                                 "dave (1)=3", "zed (1)\n{example.net}=1"}));
    auto* domains = dlg_->GetDlgItemAs<ui::ComboBox>(id::kDomainBox);
    ASSERT_EQ(domains->GetCount(), 3);
    EXPECT_EQ(domains->GetText(0), "(all)");
    EXPECT_EQ(domains->GetText(2), "example.net");
    EXPECT_EQ(dlg_->GetDlgItemText(id::kDomainsText), "Domains in view");

    ui::SimulateChoose(*domains, 2);
    EXPECT_EQ(Items(), (std::vector<std::string>{"zed (1)\n{example.net}=1"}));
    // Entry 1 leaves out zed, the only mailbox under a domain folder, and keeps the four under
    // users.
    ui::SimulateChoose(*domains, 1);
    EXPECT_EQ(Items().size(), 4u);

    EXPECT_TRUE(ui::IsDialogMenuItemChecked(*dlg_, id::kFilterEmpty));
    EXPECT_TRUE(ui::IsDialogMenuItemChecked(*dlg_, id::kSort));
    // A checked filter means that state is shown, so choosing the command hides it. Without empty
    // and overdue, carol and dave go; zed is still out because domain entry 1 remains chosen.
    ASSERT_TRUE(ui::ChooseDialogMenuCommand(*dlg_, id::kFilterEmpty));
    ASSERT_TRUE(ui::ChooseDialogMenuCommand(*dlg_, id::kFilterOverdue));
    EXPECT_FALSE(ui::IsDialogMenuItemChecked(*dlg_, id::kFilterEmpty));
    EXPECT_TRUE(ui::IsDialogMenuItemChecked(*dlg_, id::kFilterFull));
    EXPECT_EQ(Items(), (std::vector<std::string>{"alice (3)=1", "bob (10)=2"}));
    // Carol returns, dave stays hidden: three items.
    ASSERT_TRUE(ui::ChooseDialogMenuCommand(*dlg_, id::kFilterEmpty));
    EXPECT_EQ(Items().size(), 3u);

    // Sort off: the next fill inserts byte-wise, so "Zoe" comes before "alice".
    folder_.MakeFolder("users/Zoe");
    ASSERT_TRUE(ui::ChooseDialogMenuCommand(*dlg_, id::kSort));
    EXPECT_FALSE(dlg_->Settings().sort);
    EXPECT_FALSE(ui::IsDialogMenuItemChecked(*dlg_, id::kSort));
    Key(ui::vk::kF1 + 4);  // F5
    EXPECT_EQ(Items()[0], "Zoe=0");
    // Turning the sort on reorders the list without F5. Case no longer decides, so the order is
    // alice, bob, carol, Zoe, with dave still filtered out; hence index 3.
    ASSERT_TRUE(ui::ChooseDialogMenuCommand(*dlg_, id::kSort));
    EXPECT_EQ(Items()[3], "Zoe=0");
    EXPECT_EQ(ReadCardellSettings().sort, true);
}

TEST_F(CardellWindow, MarksFollowTheKeysWithTheCtrlStateOfEachKey) {
    Open();
    SelectOnly("bob");
    Key('X', ui::mk::kControl);
    // A mark shifts the state's image: bob is full, image 2, and Ctrl+X adds 4.
    EXPECT_EQ(dlg_->List().GetItemImage(Find("bob")), 6);
    Key('C', ui::mk::kControl);
    // Ctrl+C adds 8 to the state's image and replaces the earlier mark; both together would give
    // 14.
    EXPECT_EQ(dlg_->List().GetItemImage(Find("bob")), 10);
    Key('C');  // a plain C is no command
    Key('X');
    EXPECT_EQ(dlg_->List().GetItemImage(Find("bob")), 10);
    SelectOnly("dave");
    Key('X', ui::mk::kControl);
    Snapshot(*dlg_, "cardell_marks.png");
    SelectOnly("carol");
    Key('X', ui::mk::kControl);
    Key('A', ui::mk::kControl);  // clears every mark, selected or not
    EXPECT_EQ(dlg_->List().GetItemImage(Find("dave")), 3);
    EXPECT_EQ(dlg_->List().GetItemImage(Find("bob")), 2);
    // The item data holds the mark, and 0 means none.
    EXPECT_EQ(dlg_->List().GetItemData(Find("carol")), 0);
}

TEST_F(CardellWindow, EmptyingKeepsALockedMessageAndCountsWhatIsLeft) {
    // Locks m4.msg alone: a lock file shares the message's name and differs in the extension.
    folder_.WriteFile("users/bob/m4.LCK", "lck");
    Open();
    SelectOnly("alice");
    dlg_->List().SetItemSelected(Find("bob"), true);
    Key(ui::vk::kDelete);
    // One confirmation covers both selected mailboxes, and one notice follows for the locked
    // message.
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].substr(0, 15), "Confirm Delete:");
    EXPECT_EQ(boxes_[1], "Files In Use: " + std::string(kLockedNotDeletedText));
    EXPECT_EQ(dlg_->List().GetItemText(Find("alice")), "alice");
    // The label shows the one message left at once, as a refresh does.
    EXPECT_EQ(dlg_->List().GetItemText(Find("bob")), "bob (1)");
    Snapshot(*dlg_, "cardell_emptied.png");
    EXPECT_FALSE(folder_.Exists("users/alice/m0.msg"));
    EXPECT_TRUE(folder_.Exists("users/bob/m4.msg"));
    // The messages after the locked one are still deleted; a lock doesn't end the run.
    EXPECT_FALSE(folder_.Exists("users/bob/m5.msg"));
    // A refresh counts the files again and must agree with the label set by the deletion.
    Key(ui::vk::kF1 + 4);
    EXPECT_EQ(dlg_->List().GetItemText(Find("bob")), "bob (1)");
}

TEST_F(CardellWindow, PasteMovesTheCutMailboxesIntoTheTarget) {
    folder_.WriteFile("users/dave/m0.lck", "lck");  // in use: stays
    Open();
    SelectOnly("alice");
    dlg_->List().SetItemSelected(Find("dave"), true);
    Key('C', ui::mk::kControl);
    SelectOnly("alice");
    Key('V', ui::mk::kControl);  // a cut mailbox is no target
    EXPECT_EQ(boxes_.back(),
              "Invalid Selection: You may only move messages into mailboxes that are not flagged "
              "for deletion or copy");
    SelectOnly("carol");
    // The chain has to be in place before the key is sent, because the paste dialog is modal and
    // Key returns only after it has closed.
    ui::ModalChain chain({[](ui::Dialog& d) {
        // The box is already checked, so accepting the dialog as it stands makes the paste a move.
        EXPECT_EQ(d.IsDlgButtonChecked(id::kDeleteAfterCopy), 1);
        d.OnOK();
    }});
    Key('V', ui::mk::kControl);
    EXPECT_EQ(chain.Answered(), 1);
    EXPECT_FALSE(dlg_->Busy());
    // New names are eight hex digits counting up from 3e8, which is 1000; alice's three messages
    // become 1000, 1001 and 1002.
    for (const char* name : {"000003e8.msg", "000003e9.msg", "000003ea.msg"})
        EXPECT_TRUE(folder_.Exists(std::string("users/carol/") + name)) << name;
    // 1003 would be a fourth message, the one from dave, which was held back by its lock.
    EXPECT_FALSE(folder_.Exists("users/carol/000003eb.msg"));
    EXPECT_FALSE(folder_.Exists("users/carol/000003e8.LCK"));
    EXPECT_FALSE(folder_.Exists("users/alice/m0.msg"));
    EXPECT_TRUE(folder_.Exists("users/dave/m0.msg"));
    EXPECT_EQ(boxes_.back(), "Files In Use: " + std::string(kFilesInUseText));
    EXPECT_EQ(dlg_->List().GetItemText(Find("carol")), "carol (3)");
    // Image 0 shows both that alice is empty and that her copy mark is gone; with the mark it
    // would be 8.
    EXPECT_EQ(dlg_->List().GetItemImage(Find("alice")), 0);
    EXPECT_EQ(dlg_->GetDlgItemText(id::kDomainsText), "Domains in view");
}

TEST_F(CardellWindow, EscapeCancelsAPasteAndLeavesNoPartialFile) {
    // Large enough that the copy takes more than one block, which gives the posted closure a
    // chance to run part way.
    folder_.WriteFile("users/alice/big.msg", std::string(400000, 'x'));
    Open();
    SelectOnly("alice");
    Key('C', ui::mk::kControl);
    SelectOnly("carol");
    std::string askedWhileBusy;
    ui::ModalChain chain({[&](ui::Dialog& d) {
        // Posted, not called: the copy starts only after this handler returns. The references stay
        // valid because Key below doesn't return until the paste has ended.
        d.OnOK();
        // Reaches the list between two blocks of the copy.
        ui::Application::PostClosure([&] {
            askedWhileBusy = dlg_->Busy() ? "busy" : "idle";
            Key(ui::vk::kEscape);
        });
    }});
    Key('V', ui::mk::kControl);
    // Shows that Escape arrived during the copy; "idle" would mean it came too early or too late
    // to test cancelling. The question that follows gets answer_, which is Yes.
    EXPECT_EQ(askedWhileBusy, "busy");
    EXPECT_EQ(boxes_.back(),
              "Cancel Mailbox Copy: Are you sure you want to cancel the current message copy "
              "operation?");
    EXPECT_FALSE(dlg_->Busy());
    EXPECT_TRUE(folder_.Exists("users/alice/big.msg"));
    EXPECT_EQ(dlg_->List().GetItemText(Find("carol")),
              "carol");  // nothing arrived whole or in part
}

TEST_F(CardellWindow, TheListFollowsTheWindowsSize) {
    Open();
    const ui::Rect before = dlg_->List().GetWindowRect();
    const ui::Rect window = dlg_->GetWindowRect();
    // Only the right and bottom edges move, by 120 and 80, and the list should take up exactly
    // that growth.
    dlg_->MoveWindow({window.left, window.top, window.right + 120, window.bottom + 80});
    // The new layout may arrive through the event loop, so events are pumped until the width fits.
    // The checks below report the failure if it never does.
    ui::PumpUntil([&] { return dlg_->List().GetWindowRect().Width() == before.Width() + 120; });
    EXPECT_EQ(dlg_->List().GetWindowRect().Width(), before.Width() + 120);
    EXPECT_EQ(dlg_->List().GetWindowRect().Height(), before.Height() + 80);
}

TEST_F(CardellWindow, CommittingRemovesTheMarkedMailboxes) {
    folder_.WriteFile("config/USERS.DAT", "UserAccount=carol,carol,Carol,x,Enabled\r\n");
    folder_.WriteFile("config/USERLINK.DAT", "[Registered Users]\r\nUserName=carol\r\n");
    Open();
    SelectOnly("carol");
    Key('X', ui::mk::kControl);
    // Ctrl+X only marks; the folder is removed by this command, once the confirmation is answered
    // with Yes.
    ASSERT_TRUE(ui::ChooseDialogMenuCommand(*dlg_, id::kCommitDeletions));
    EXPECT_FALSE(folder_.Exists("users/carol"));
    EXPECT_TRUE(folder_.Exists("~reset.tmp"));
    // The entry is blanked in place: ";Erased " has the same eight characters as "UserName", so
    // the file keeps its length.
    EXPECT_EQ(folder_.ReadFile("config/USERLINK.DAT"), "[Registered Users]\r\n;Erased =carol\r\n");
    EXPECT_EQ(Find("carol"), -1);
}

TEST_F(CardellWindow, ContentsDeleteMessagesAndEditTheForwardingFile) {
    folder_.WriteFile("users/alice/USERLINK.DAT", "NetNotify=no\r\nForwardOn=yes\r\n");
    Open();
    SelectOnly("alice");
    std::vector<std::string> rows;
    // The second handler runs inside the first: clicking the userlink button opens the forwarding
    // dialog, and the click returns once that has closed. Only then is the contents dialog closed.
    ui::ModalChain chain({[&](ui::Dialog& d) {
                              auto* list = d.GetDlgItemAs<ui::ListView>(id::kMessageList);
                              for (int i = 0; i < list->GetItemCount(); ++i)
                                  rows.push_back(list->GetItemText(i, 0) + " " +
                                                 list->GetItemText(i, 2));
                              EXPECT_EQ(list->GetItemText(0, 1).size(), 24u);
                              Snapshot(d, "cardell_contents.png");
                              list->SetItemSelected(0, true);
                              ui::ChooseDialogMenuCommand(d, id::kDeleteMessage);
                              EXPECT_EQ(list->GetItemCount(), 2);
                              d.GetDlgItemAs<ui::Button>(id::kUserlinkButton)->Click();
                              ui::ChooseDialogMenuCommand(d, id::kContentsClose);
                          },
                          [](ui::Dialog& d) {
                              Snapshot(d, "cardell_userlink.png");
                              EXPECT_EQ(d.IsDlgButtonChecked(id::kNetNotify), 0);
                              EXPECT_EQ(d.IsDlgButtonChecked(id::kForwardMail), 1);
                              // The file has no KeepCopy line, so the checked box comes from the
                              // default.
                              EXPECT_EQ(d.IsDlgButtonChecked(id::kKeepCopy), 1);
                              d.SetDlgItemText(id::kForwardAddress, "a@example.org");
                              d.OnOK();
                          }});
    dlg_->OnListDblClk();
    EXPECT_EQ(chain.Answered(), 2);
    // Sorted so that the check doesn't depend on the order in which the messages were listed.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"m0.msg 20", "m1.msg 20", "m2.msg 20"}));
    // Saving writes all five keys with values in capitals, including KeepCopy and ForwardAttached,
    // which the old file lacked.
    EXPECT_EQ(folder_.ReadFile("users/alice/USERLINK.DAT"),
              "NetNotify=NO\r\nKeepCopy=YES\r\nForwardOn=YES\r\nForwardTo=a@example.org\r\n"
              "ForwardAttached=NO\r\n");
    EXPECT_EQ(dlg_->List().GetItemText(Find("alice")), "alice (2)");  // refilled
}

TEST_F(CardellWindow, OptionsAreStoredAndAboutShows) {
    Open();
    std::string about;
    // The first handler answers the options dialog opened by Ctrl+O, the second the about box
    // opened from the menu further down.
    ui::ModalChain chain({[&](ui::Dialog& d) {
                              Snapshot(d, "cardell_options.png");
                              EXPECT_EQ(d.GetDlgItemText(id::kOptionsFull), "10");
                              EXPECT_EQ(d.GetDlgItemText(id::kOptionsOld), "14");
                              d.SetDlgItemText(id::kOptionsFull, "0");
                              d.SetDlgItemText(id::kOptionsOld, "3");
                              d.OnOK();
                          },
                          [&](ui::Dialog& d) {
                              about = d.GetWindowText();
                              Snapshot(d, "cardell_about.png");
                              d.EndDialog(ui::kIdOk);
                          }});
    Key('O', ui::mk::kControl);
    EXPECT_EQ(dlg_->Settings().limits.fullMailboxLimit, 10);  // below 1: the default
    EXPECT_EQ(dlg_->Settings().limits.expiredMailLimit, 3);
    // Read back from the stored settings, not from the dialog: the base directory given at the
    // start is kept along with the limits.
    EXPECT_EQ(ReadCardellSettings().baseDirectory, folder_.path());
    EXPECT_EQ(ReadCardellSettings().limits.expiredMailLimit, 3);
    EXPECT_EQ(dlg_->List().GetItemImage(Find("alice")), kCurrent);  // not refreshed yet
    ASSERT_TRUE(ui::ChooseDialogMenuCommand(*dlg_, id::kAbout));
    EXPECT_EQ(about, "About Mailbox Manager");
    EXPECT_EQ(chain.Answered(), 2);
}

TEST_F(CardellWindow, ExitAsksAboutMarksAndTheDomainViewedComesBack) {
    Open();
    ui::SimulateChoose(*dlg_->GetDlgItemAs<ui::ComboBox>(id::kDomainBox), 2);
    SelectOnly("zed");
    Key('X', ui::mk::kControl);
    // No must be set before OnOK, which asks because zed is still marked; the marked mailbox then
    // stays on disk.
    answer_ = ui::kIdNo;
    dlg_->OnOK();
    EXPECT_EQ(
        boxes_.back(),
        "Confirm Delete: One or more mailboxes have been marked for removal, do you want them "
        "deleted now?");
    EXPECT_TRUE(folder_.Exists("domain/example.net/zed"));
    dlg_->DestroyWindow();
    // A new dialog object has only the stored settings to go by, so finding example.net chosen and
    // zed alone in the list shows that the domain was saved.
    Open();
    EXPECT_EQ(dlg_->GetDlgItemAs<ui::ComboBox>(id::kDomainBox)->GetWindowText(), "example.net");
    EXPECT_EQ(Items().size(), 1u);
}

// Against a running norvik's base directory
// (tests/integration/companions_windows_norvik.py, after swaks delivered two
// messages to alice and one to bob): alice is current with two messages;
// emptying her mailbox keeps the message under a lock; a paste moves bob's
// message into her mailbox under lock files of its own.
TEST_F(CardellWindow, NorvikMailboxesEmptyAndPaste) {
    const char* base = std::getenv("VELTRANE_NORVIK_BASE");
    if (!base) GTEST_SKIP() << "no norvik given";
    // Built by hand because Open would use the fixture's temporary store instead of the given base
    // directory.
    dlg_ = std::make_unique<CMailboxManagerDlg>(std::string("cardell ") + base);
    ASSERT_TRUE(dlg_->Create(nullptr, false));
    dlg_->ShowWindow(ui::ShowCommand::Show);
    EXPECT_EQ(dlg_->List().GetItemText(Find("alice")), "alice (2)");
    EXPECT_EQ(dlg_->List().GetItemImage(Find("alice")), kCurrent);
    EXPECT_EQ(dlg_->List().GetItemText(Find("bob")), "bob (1)");
    if (const char* png = std::getenv("VELTRANE_PNG_DIR")) {
        SelectOnly("bob");
        // The condition is never true, so events are pumped for the whole time limit and the
        // window can finish painting before the picture.
        ui::PumpUntil([] { return false; }, 300);
        EXPECT_TRUE(dlg_->RenderToPng(std::string(png) + "/cardell_icons.png"));
    }

    const std::string alice = MailboxFolder(base, "alice", "");
    std::vector<MessageEntry> messages = ListMailboxMessages(alice);
    ASSERT_EQ(messages.size(), 2u);
    const std::string held = sys::JoinPath(alice, messages[0].name);
    const std::string lock = common::CompanionName(held, common::Companion::kLock);
    // The test takes the lock itself, before the deletion, so that exactly this message must
    // survive.
    ASSERT_TRUE(sys::WriteFileAtomically(lock, "lck"));
    SelectOnly("alice");
    Key(ui::vk::kDelete);
    EXPECT_EQ(boxes_.back(), "Files In Use: " + std::string(kLockedNotDeletedText));
    EXPECT_EQ(dlg_->List().GetItemText(Find("alice")), "alice (1)");
    ASSERT_EQ(ListMailboxMessages(alice).size(), 1u);
    EXPECT_EQ(ListMailboxMessages(alice)[0].name, messages[0].name);
    // Released before the paste, otherwise the last loop would find the test's own lock.
    ASSERT_TRUE(sys::DeleteFile(lock));

    Key(ui::vk::kF1 + 4);
    SelectOnly("bob");
    Key('C', ui::mk::kControl);
    SelectOnly("alice");
    ui::ModalChain chain({[](ui::Dialog& d) { d.OnOK(); }});
    Key('V', ui::mk::kControl);
    EXPECT_EQ(chain.Answered(), 1);
    // The message that was held plus the one moved from bob make two.
    EXPECT_EQ(dlg_->List().GetItemText(Find("alice")), "alice (2)");
    EXPECT_EQ(dlg_->List().GetItemText(Find("bob")), "bob");
    for (const MessageEntry& m : ListMailboxMessages(alice))
        EXPECT_FALSE(IsLocked(sys::JoinPath(alice, m.name))) << m.name;
}

}  // namespace
}  // namespace veltrane::cardell
