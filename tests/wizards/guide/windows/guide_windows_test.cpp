// Guide's pages driven off the screen by control id: a router run and a mail
// server run through every check's message box, going back and forth, adding
// and removing in both lists, then writing the configuration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/message_box.h"
#include "platform/ui/test_helpers.h"
#include "tests/platform/ui/ui_test_app.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/wizards_windows_helpers.h"
#include "wizards/guide/windows/guide_pages.h"

namespace veltrane::wizards {
namespace {

namespace ids = guide_ids;

using Boxes = test::MessageBoxAnswers;

using Panel = test::RecordingPanel;

// Notes each program it is asked to start and reports success, so a run can show that nothing was
// launched.
struct Starter : ProgramStarter {
    std::vector<std::string> programs;
    int Start(const std::string& program, const std::vector<std::string>&,
              const std::string&) override {
        programs.push_back(program);
        return 0;
    }
};

using Answer = std::function<void(ui::Dialog&)>;

using test::Press;
// Next is the dialog's OK button, and so this also confirms the add dialogs. On the last page the
// same button leads on to Admin, and the pages are left with Cancel instead.
void Next(ui::Dialog& d) {
    Press(d, ui::kIdOk);
}
void Previous(ui::Dialog& d) {
    Press(d, kIdPrevious);
}
void Choose(ui::Dialog& d, int id, int index) {
    ui::SimulateChoose(*d.GetDlgItem(id), index);
}
// Reads the first column from top to bottom, so comparing the result checks the order of the list
// as well as its entries.
std::vector<std::string> ListTexts(ui::Dialog& d, int id) {
    auto* list = d.GetDlgItemAs<ui::ListView>(id);
    std::vector<std::string> texts;
    for (int i = 0; i < list->GetItemCount(); ++i) texts.push_back(list->GetItemText(i, 0));
    return texts;
}

// A page answer that first checks the page's IDD.
// A picture of a page for a look, when VELTRANE_PNG_DIR names a folder.
void Snapshot(ui::Window& w, const std::string& name) {
    if (const char* dir = std::getenv("VELTRANE_PNG_DIR"))
        w.RenderToPng(std::string(dir) + "/" + name);
}

// "&?" stands at the bottom left, on the line of the other buttons, which
// keep the right.
void HelpAtTheBottomLeft(ui::Dialog& d) {
    ui::Rect help = d.GetDlgItem(kIdHelp)->GetWindowRect();
    ui::Rect next = d.GetDlgItem(ui::kIdOk)->GetWindowRect();
    ui::Rect cancel = d.GetDlgItem(ui::kIdCancel)->GetWindowRect();
    // The left margin is 7 dialog units, turned into pixels with the page's own font, so the check
    // holds whatever the font size.
    EXPECT_EQ(help.left, ui::DialogUnitsToPixels({7, 0, 0, 0}, d.Template().font).left);
    EXPECT_EQ(help.top, next.top);
    EXPECT_LT(help.right, next.left);
    // The space to the right of Cancel must equal the space to the left of help. In a client area
    // 400 wide with help starting at 10, Cancel has to end at 390.
    EXPECT_EQ(d.GetClientRect().right - cancel.right, help.left);
}

// A page answer that first checks the page's IDD and that its "&?" covers
// nothing; with VELTRANE_PNG_DIR set it takes the page's picture.
Answer On(int idd, std::function<void(ui::Dialog&)> body) {
    // The page number and the body are copied into the answer, since it runs long after this call
    // has returned. Whatever the body itself holds by reference must live until the run is over. A
    // wrong page number is only noted, so the body still runs and can close the dialog.
    return [idd, body](ui::Dialog& d) {
        EXPECT_EQ(d.Template().id, idd) << d.GetWindowText();
        test::ExpectHelpCoversNothing(d);
        Snapshot(d, "guide_page_" + std::to_string(idd) + ".png");
        body(d);
    };
}

// Next with the page's input missing: the box comes, the page stays.
void RefusedWith(ui::Dialog& d, Boxes& boxes, const std::string& text) {
    // The count is taken before the press, so an older box with the same text cannot pass for a
    // new one. That the page stayed is seen from it still being the active modal dialog.
    std::size_t before = boxes.seen.size();
    Next(d);
    ASSERT_EQ(boxes.seen.size(), before + 1) << text;
    EXPECT_EQ(boxes.LastText(), text);
    EXPECT_EQ(ui::Dialog::ActiveModal(), &d);
}

// The text is copied into the answer and so outlives the argument. With another set, the add
// dialog comes back after this entry, and the list of answers must have one more for it.
Answer AddDomain(const std::string& text, bool another) {
    return On(152, [=](ui::Dialog& d) {
        d.SetDlgItemText(ids::kAddField, text);
        d.CheckDlgButton(ids::kAddAnother, another);
        Next(d);
    });
}

Answer AddUser(const std::string& email, const std::string& password, bool another) {
    return On(159, [=](ui::Dialog& d) {
        // Each new add dialog must start empty, without the name of the account before. This also
        // means AddUser cannot answer a dialog that is shown again after a refusal.
        EXPECT_EQ(d.GetDlgItemText(ids::kAddField), "");
        d.SetDlgItemText(ids::kAddPassword, password);
        d.CheckDlgButton(ids::kMatchNetware, 1);
        // The match box is ticked before the address is typed, and the address is entered as
        // simulated typing, because the check below is that the NetWare field followed it.
        ui::SimulateText(*d.GetDlgItem(ids::kAddField), email);
        EXPECT_EQ(d.GetDlgItemText(ids::kAddNetware), email);
        d.CheckDlgButton(ids::kAddAnother, another);
        Next(d);
    });
}

// Closes the dialog directly, without looking at its number. It ends a series of add dialogs that
// would otherwise keep coming back.
Answer CancelDialog() {
    return [](ui::Dialog& d) { d.EndDialog(ui::kIdCancel); };
}

TEST(GuideWindows, RouterRun) {
    ui::testing::TestApp();
    test::TempFolder temp;
    Boxes boxes;
    Panel panel;
    Starter starter;
    // The answers stand in the order in which the dialogs open, not in the order they close. A
    // dialog opened from inside a page therefore comes after that page's answer, though it is
    // finished before that answer returns.
    std::vector<Answer> answers = {
        On(134,
           [](ui::Dialog& d) {
               HelpAtTheBottomLeft(d);
               Snapshot(d, "guide_welcome.png");
               Next(d);
           }),
        On(150,
           [&](ui::Dialog& d) {
               HelpAtTheBottomLeft(d);
               d.SetDlgItemText(kIdBaseDirectoryField, temp.Path("base"));
               // The reply must be waiting before Next is pressed, because the box opens and
               // closes within that press. The same holds for the other places that set
               // boxes.answers.
               boxes.answers = {ui::kIdYes};
               Next(d);
           }),
        On(136,
           [&](ui::Dialog& d) {
               RefusedWith(d, boxes, "You must select a server mode");
               d.CheckDlgButton(ids::kMessageRouter, 1);
               Next(d);
           }),
        On(138,
           [&](ui::Dialog& d) {
               RefusedWith(d, boxes, "You must enter a primary domain");
               d.SetDlgItemText(ids::kPrimaryDomain, "example.com");
               d.CheckDlgButton(ids::kMoreThanOneDomain, 1);
               Next(d);
           }),
        On(139,
           [&](ui::Dialog& d) {
               Press(d, ids::kAdd);  // the add dialogs below answer this
               EXPECT_EQ(ListTexts(d, ids::kDomainList),
                         (std::vector<std::string>{"other.org", "gone.net"}));
               // Row 1 is the second entry, gone.net. Removing it leaves a list that the page must
               // still show after the user has gone on and come back.
               d.GetDlgItemAs<ui::ListView>(ids::kDomainList)->SetItemSelected(1, true);
               Press(d, ids::kRemove);
               EXPECT_EQ(ListTexts(d, ids::kDomainList), (std::vector<std::string>{"other.org"}));
               Next(d);
           }),
        AddDomain("other.org", true),
        AddDomain("OTHER.ORG", true),    // already there in another case: skipped
        AddDomain("example.com", true),  // the primary domain: skipped
        AddDomain("gone.net", true),
        CancelDialog(),
        On(1028, [](ui::Dialog& d) { Previous(d); }),
        On(139,
           [](ui::Dialog& d) {
               EXPECT_EQ(ListTexts(d, ids::kDomainList), (std::vector<std::string>{"other.org"}));
               Next(d);
           }),
        On(1028,
           [](ui::Dialog& d) {
               d.CheckDlgButton(ids::kRoutingYes, 1);
               Next(d);
           }),
        On(149,
           [&](ui::Dialog& d) {
               EXPECT_TRUE(d.GetDlgItem(ids::kBindAddress)->IsWindowEnabled());
               RefusedWith(
                   d, boxes,
                   "You must either enter the IP address for Veltrane to bind to, or select "
                   "all IP addresses");
               d.SetDlgItemText(ids::kBindAddress, "10.0.0.5");
               Next(d);
           }),
        On(142,
           [&](ui::Dialog& d) {
               RefusedWith(
                   d, boxes,
                   "You must provide the IP address or DNS name of the server that Veltrane "
                   "to route mail to");
               // This is the address Veltrane itself was bound to on the page before, so mail
               // would be routed back to its sender. The page refuses it until another address is
               // given.
               d.SetDlgItemText(ids::kRemoteSystem, "10.0.0.5");
               Next(d);
               EXPECT_EQ(boxes.seen.back().caption, "Message Loop Problem");
               d.SetDlgItemText(ids::kRemoteSystem, "10.0.0.9");
               Next(d);
           }),
        On(143,
           [&](ui::Dialog& d) {
               EXPECT_TRUE(d.GetDlgItem(ids::kOutgoing)->IsWindowVisible());
               // The two methods are checked one after the other: with both missing only the
               // incoming one is named, and the outgoing one only after the first is chosen.
               RefusedWith(d, boxes, "You must select an incoming mail method");
               Choose(d, ids::kIncoming, 0);
               RefusedWith(d, boxes, "You must select an outbound mail method");
               // These choices decide the pages that follow. Outgoing method 1 connects directly
               // and brings the page for DNS servers; incoming method 0 collects by POP and brings
               // the page for the POP account.
               Choose(d, ids::kOutgoing, 1);
               Next(d);
           }),
        On(161,
           [&](ui::Dialog& d) {
               RefusedWith(d, boxes, "Direct connections require at least one DNS server");
               // An address that is present but malformed gets a box of its own, different from
               // the one for a missing address.
               d.SetDlgItemText(ids::kDns1, "999.1.2.x");
               Next(d);
               EXPECT_EQ(boxes.seen.back().caption, "Invalid Address");
               EXPECT_EQ(ui::Dialog::ActiveModal(), &d);
               d.SetDlgItemText(ids::kDns1, "10.0.0.1");
               Next(d);
           }),
        On(153,
           [](ui::Dialog& d) {
               // The fields are filled and the page is left backwards, so that its second showing
               // can tell whether going back stored them.
               d.SetDlgItemText(ids::kPopServer, "pop.isp.net");
               d.SetDlgItemText(ids::kPopUser, "wild");
               d.SetDlgItemText(ids::kPopPassword, "card");
               Previous(d);
           }),
        On(161,
           [](ui::Dialog& d) {
               EXPECT_EQ(d.GetDlgItemText(ids::kDns1), "10.0.0.1");
               Next(d);
           }),
        On(153,
           [](ui::Dialog& d) {
               EXPECT_EQ(d.GetDlgItemText(ids::kPopUser), "wild");  // kept by Previous
               Next(d);
           }),
        On(157,
           [](ui::Dialog& d) {
               d.CheckDlgButton(ids::kSlow, 1);
               Next(d);
           }),
        On(145,
           [](ui::Dialog& d) {
               // Nothing was chosen here yet: a router starts with entry 3, while the mail server
               // run finds entry 1 at the same place.
               EXPECT_EQ(d.GetDlgItemAs<ui::ComboBox>(ids::kUserLookup)->GetCurSel(), 3);
               Next(d);
           }),
        On(148,
           [&](ui::Dialog& d) {
               d.SetDlgItemText(ids::kPostmaster, "postmaster");
               RefusedWith(d, boxes,
                           "The Postmaster address must be specified as a full e-mail address");
               d.SetDlgItemText(ids::kPostmaster, "pm@Example.com");
               RefusedWith(d, boxes, "The Postmaster address must be from a specified domain");
               d.SetDlgItemText(ids::kPostmaster, "pm@OTHER.org");
               Next(d);
           }),
        On(162,
           [&](ui::Dialog& d) {
               EXPECT_NE(
                   d.GetDlgItemText(ids::kSummaryText).find("Server will act as message router"),
                   std::string::npos);
               // Cancel asks first, and No must leave the user on the summary with everything
               // entered, so that Next still writes the configuration.
               boxes.answers = {ui::kIdNo};
               Press(d, ui::kIdCancel);
               EXPECT_EQ(boxes.seen.back().caption, "Are You Sure?");
               EXPECT_EQ(ui::Dialog::ActiveModal(), &d);
               Next(d);
           }),
        On(163,
           [](ui::Dialog& d) {
               // With nothing to launch the button is disabled, and the sentence speaks only of
               // finishing. The test of the complete page below covers the other wording.
               EXPECT_FALSE(d.GetDlgItem(ui::kIdOk)->IsWindowEnabled());  // no admin installed
               EXPECT_EQ(d.GetDlgItemText(ids::kCompleteLine1),
                         "Configuration guide complete.  Press 'Finish' to exit.");
               // One paragraph above the summary, as wide as it.
               ui::Rect text = d.GetDlgItem(ids::kCompleteLine1)->GetWindowRect();
               ui::Rect summary = d.GetDlgItem(ids::kCompleteText)->GetWindowRect();
               EXPECT_LE(text.bottom, summary.top);
               EXPECT_EQ(text.left, summary.left);
               EXPECT_EQ(text.right, summary.right);
               Snapshot(d, "guide_complete.png");
               // On this page Cancel is the way to finish; the configuration has been written by
               // now and stays.
               Press(d, ui::kIdCancel);
           }),
    };
    // The chain has to be in place before the guide opens its first page, since each modal dialog
    // takes the next answer from it.
    ui::ModalChain chain(answers);
    // The first argument is empty, so the guide has no base directory yet and shows page 150 to
    // ask for one.
    GuideRunResult run = RunConfigurationGuide("", "", panel, starter);
    // An equal count shows that every listed dialog really appeared; a page skipped by the guide
    // would leave answers over.
    EXPECT_EQ(chain.Answered(), static_cast<int>(answers.size()));
    ASSERT_TRUE(run.written);
    // Of the four domains typed, two were skipped and one was removed again, which leaves one in
    // the result.
    EXPECT_EQ(run.answers.additionalDomains, (std::vector<std::string>{"other.org"}));
    EXPECT_TRUE(std::filesystem::exists(temp.Path("base/config/VELTRANE.DAT")));
    EXPECT_TRUE(starter.programs.empty());
    EXPECT_EQ(panel.titles.front(), "Welcome to the Veltrane configuration guide");
    EXPECT_EQ(panel.titles.back(), "Configuration Summary");
}

// The mail server run writes where VELTRANE_GUIDE_BASE says when it is set
// (the end-to-end test then starts the server on it).
TEST(GuideWindows, MailServerRun) {
    ui::testing::TestApp();
    test::TempFolder temp;
    const char* kept = std::getenv("VELTRANE_GUIDE_BASE");
    const std::string base = kept ? kept : temp.Path("mail base");
    Boxes boxes;
    Panel panel;
    Starter starter;
    std::vector<Answer> answers = {
        On(134, [](ui::Dialog& d) { Next(d); }),
        // From the command line: no base-directory page.
        On(136,
           [](ui::Dialog& d) {
               d.CheckDlgButton(ids::kMailServer, 1);
               Next(d);
           }),
        On(138,
           [&](ui::Dialog& d) {
               // Two kinds of bad domain: one with a comma is refused outright, while one that
               // looks like an e-mail address brings a question. Answering No keeps the page open
               // for a correction.
               d.SetDlgItemText(ids::kPrimaryDomain, "bad domain,x");
               Next(d);
               EXPECT_EQ(boxes.LastText(),
                         "The domain \"bad domain,x\" holds a comma, which the configuration "
                         "files use to separate fields.");
               EXPECT_EQ(ui::Dialog::ActiveModal(), &d);
               d.SetDlgItemText(ids::kPrimaryDomain, "user@example.com");
               boxes.answers = {ui::kIdNo};
               Next(d);
               EXPECT_EQ(boxes.seen.back().caption, "Invalid Domain");
               EXPECT_EQ(ui::Dialog::ActiveModal(), &d);
               d.SetDlgItemText(ids::kPrimaryDomain, "example.com");
               Next(d);
           }),
        On(143,
           [](ui::Dialog& d) {
               // Incoming method 2 takes mail directly and outgoing method 0 sends through a relay
               // host. So this run has pages 156, 158 and 155, and no page for a POP account.
               Choose(d, ids::kIncoming, 2);
               Choose(d, ids::kOutgoing, 0);
               Next(d);
           }),
        On(156,
           [&](ui::Dialog& d) {
               EXPECT_FALSE(d.GetDlgItem(ids::kDns1)->IsWindowEnabled());
               // Mail comes straight from the internet: protected from the start.
               EXPECT_TRUE(d.IsDlgButtonChecked(ids::kAntiRelay));
               // Each press turns the MX lookup over, and the DNS fields follow it at once. While
               // it is on, a server is required; the second press turns it off, and Next then goes
               // through without one.
               Press(d, ids::kMxLookup);
               EXPECT_TRUE(d.GetDlgItem(ids::kDns1)->IsWindowEnabled());
               RefusedWith(d, boxes, "MX security requires at least one DNS server");
               Press(d, ids::kMxLookup);
               EXPECT_FALSE(d.GetDlgItem(ids::kDns1)->IsWindowEnabled());
               Next(d);
           }),
        On(158,
           [](ui::Dialog& d) {
               d.CheckDlgButton(ids::kForwardToPostmaster, 1);
               Next(d);
           }),
        On(155,
           [&](ui::Dialog& d) {
               RefusedWith(
                   d, boxes,
                   "You must provide the address of the relay host for sending outbound mail");
               d.SetDlgItemText(ids::kIspRelay, "smtp.isp.net");
               Next(d);
           }),
        On(145,
           [](ui::Dialog& d) {
               EXPECT_EQ(d.GetDlgItemAs<ui::ComboBox>(ids::kUserLookup)->GetCurSel(), 1);
               Next(d);
           }),
        On(147,
           [](ui::Dialog& d) {
               Press(d, ids::kAdd);
               // Typed as joe, anna, gone but listed as anna, gone, joe: the list is kept in
               // alphabetical order. Row 1, removed next, is therefore "gone".
               EXPECT_EQ(ListTexts(d, ids::kUserList),
                         (std::vector<std::string>{"anna", "gone", "joe"}));
               d.GetDlgItemAs<ui::ListView>(ids::kUserList)->SetItemSelected(1, true);
               Press(d, ids::kRemove);
               EXPECT_EQ(ListTexts(d, ids::kUserList), (std::vector<std::string>{"anna", "joe"}));
               Next(d);
           }),
        AddUser("joe", "pw-joe", true),
        AddUser("anna", "pw-anna", true),
        AddUser("JOE", "other", true),    // already there: skipped
        AddUser("bad,name", "pw", true),  // refused with a box, then shown again
        On(159,
           [&](ui::Dialog& d) {
               EXPECT_EQ(boxes.seen.back().caption, kGuideAccountRefusedCaption);
               // After a refusal the dialog comes back with the text as typed, so the user can
               // mend it. AddUser expects an empty field, which is why this dialog has an answer
               // of its own.
               EXPECT_EQ(d.GetDlgItemText(ids::kAddField), "bad,name");
               d.SetDlgItemText(ids::kAddField, "gone");
               // The NetWare field still belongs to the refused name, so it is given the new one
               // as well.
               d.SetDlgItemText(ids::kAddNetware, "gone");
               d.SetDlgItemText(ids::kAddPassword, "pw-gone");
               // The tick for another account is not set here, yet one more dialog follows: it was
               // kept from the refused entry.
               Next(d);
           }),
        AddUser("../evil", "pw", true),  // its mailbox folder would leave users
        On(159,
           [&](ui::Dialog& d) {
               EXPECT_EQ(boxes.LastText(),
                         "The e-mail account \"../evil\" holds a \"/\" or \"\\\", which would "
                         "put its mailbox folder outside the users folder.");
               EXPECT_EQ(d.GetDlgItemText(ids::kAddField), "../evil");
               // Cancelling drops the refused account along with the dialog; the accounts added
               // before it remain in the list.
               d.EndDialog(ui::kIdCancel);
           }),
        On(148,
           [&](ui::Dialog& d) {
               // The postmaster's mailbox must be a listed account.
               d.SetDlgItemText(ids::kPostmaster, "postmaster@example.com");
               std::size_t shown = boxes.seen.size();
               Next(d);
               // The domain is a known one, so only the missing account can be the reason for this
               // box. The count makes sure that the caption read next belongs to a new box and not
               // to one from an earlier page.
               ASSERT_EQ(boxes.seen.size(), shown + 1);
               EXPECT_EQ(boxes.seen.back().caption, "Invalid Address");
               d.SetDlgItemText(ids::kPostmaster, "joe@example.com");
               Next(d);
           }),
        On(162, [](ui::Dialog& d) { Next(d); }),
        On(163, [](ui::Dialog& d) { Press(d, ui::kIdCancel); }),
    };
    ui::ModalChain chain(answers);
    // The base directory is handed over as the first argument, which is what makes the guide skip
    // the page asking for it.
    GuideRunResult run = RunConfigurationGuide(base, "", panel, starter);
    EXPECT_EQ(chain.Answered(), static_cast<int>(answers.size()));
    ASSERT_TRUE(run.written);
    // Three accounts were accepted and "gone" was removed. The count must be right before the
    // first entry is read.
    ASSERT_EQ(run.answers.userAccounts.size(), 2u);
    // The result keeps the order of the list, with anna first. Her NetWare name was never typed;
    // it came from the match box.
    EXPECT_EQ(run.answers.userAccounts[0].netwareAccount, "anna");
    EXPECT_TRUE(std::filesystem::exists(base + "/config/VELTRANE.DAT"));
}

TEST(GuideWindows, TheCompletePageSaysItsSentenceAsOneParagraph) {
    ui::testing::TestApp();
    std::string shown;
    bool wraps = false;
    ui::ModalChain chain({[&](ui::Dialog& d) {
        shown = d.GetDlgItemText(ids::kCompleteLine1);
        ui::Rect text = d.GetDlgItem(ids::kCompleteLine1)->GetWindowRect();
        // The text is measured while the dialog is still open and the outcome kept for after it
        // has closed. A field taller than a button has room for more than one line.
        wraps = text.Height() > d.GetDlgItem(ui::kIdOk)->GetWindowRect().Height();
        Snapshot(d, "guide_complete_admin.png");
        Press(d, ui::kIdCancel);
    }});
    // The second argument says that Admin was found, which changes the sentence from the one in
    // the router run. The page is opened by itself, without the guide around it.
    GuideCompletePage page("Configuration Creation Summary\r\n", true);
    page.DoModal();
    EXPECT_EQ(shown,
              "Configuration guide complete.  You may now continue on to the Veltrane "
              "administration tool or finish.");
    EXPECT_TRUE(wraps);  // room for its two lines
}

TEST(GuideWindows, CancelWritesNothing) {
    ui::testing::TestApp();
    test::TempFolder temp;
    Boxes boxes;
    Panel panel;
    Starter starter;
    ui::ModalChain chain({On(134, [](ui::Dialog& d) { Next(d); }), On(136, [&](ui::Dialog& d) {
                              boxes.answers = {ui::kIdYes};
                              Press(d, ui::kIdCancel);
                              // Cancelling this early has a caption of its own; on the summary
                              // page the same button asks "Are You Sure?".
                              EXPECT_EQ(boxes.seen.back().caption, "But we only just started");
                          })});
    GuideRunResult run = RunConfigurationGuide(temp.Path("base"), "", panel, starter);
    EXPECT_FALSE(run.written);
    // The base directory was known from the start, yet no folder was made: nothing touches the
    // disk until the summary has been confirmed.
    EXPECT_FALSE(temp.Exists("base"));
}

}  // namespace
}  // namespace veltrane::wizards
