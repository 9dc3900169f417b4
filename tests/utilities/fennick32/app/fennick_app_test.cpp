// Fennick32's pad off-screen against a fake SMTP peer: the first-run prompt
// leading to the options with the port preset and the defaults applied at
// once, a send with reload (fresh pad, defaults from the settings file, the
// status line, minimised), a refused send that keeps the pad, the options
// round trip and ReloadPad written on close.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sys/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/extra_controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/message_box.h"
#include "platform/ui/test_helpers.h"
#include "platform/ui/wait_cursor.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/utilities_fake_streams.h"
#include "tests/support/utilities_quick_send_peer.h"
#include "utilities/fennick32/app/phone_dialog.h"
#include "utilities/fennick32/app/res_fennick.h"
#include "utilities/ludwell32/pump/pumping_connector.h"

namespace veltrane::fennick32 {
namespace {

// Makes the one application object the process may have, on the first call only, and never deletes
// it. The platform is set before the object is built, because Qt reads it then. The name and argv
// are static so that they live as long as the application.
void App() {
    static ui::Application* app = [] {
        if (!std::getenv("VELTRANE_UI_TEST_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static char name[] = "test_fennick";
        static char* argv[] = {name, nullptr};
        auto* a = new ui::Application(1, argv);
        ui::RegisterPictures(FennickPictures());
        return a;
    }();
    (void)app;
}

// Writes a picture only when the folder is given in the environment, so ordinary runs leave no
// files. A failed rendering fails the test but lets it go on.
void Snapshot(const ui::Window& w, const std::string& name) {
    if (const char* folder = std::getenv("VELTRANE_PNG_DIR")) {
        EXPECT_TRUE(w.RenderToPng(std::string(folder) + "/" + name));
    }
}

// Answers each lookup with nothing, so variables set on the machine cannot alter the pad's
// settings.
ludwell32::EnvLookup NoEnvironment() {
    return [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
}

// The tests read the outcome on the next line, so they count on the button's handler having
// finished when this returns.
void Click(ui::Dialog& d, int id) {
    d.GetDlgItemAs<ui::Button>(id)->Click();
}

// Gives each test its own registry folder, its own fake SMTP peer and a hook in place of message
// boxes. The tests set answer_ before the pad runs, and afterwards read boxes_, smtp_ and the
// registry to see what it did.
class FennickPad : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        // The hook records the box and answers it at once, so no box can block the run. It holds a
        // pointer to this fixture, which is why TearDown must put the previous hook back.
        previousHook_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& r) {
            boxes_.push_back(r.caption + ": " + r.text);
            return answer_;
        });
    }
    void TearDown() override { ui::SetMessageBoxHook(previousHook_); }
    // Stores a complete sender, so that neither the first-run question nor the warning about
    // missing options comes up. The port can be changed to reach a real listening peer.
    void StoreSender(std::string port = "2525") {
        FennickSettings s;
        s.sender = {"127.0.0.1", port, "Desk Person", "desk@veltrane.test", "veltrane.test"};
        ASSERT_TRUE(WriteFennickRegistry(s));
    }
    // A missing key and a missing value both read as (none), which can never be mistaken for a
    // stored Yes or No.
    std::string Reg(const char* name) {
        auto key = sys::RegistryKey::Open(sys::RegistryRoot::kUser, kFennickRegistryKey);
        if (!key) return "(none)";
        auto value = key->ReadString(name);
        return value ? *value : "(none)";
    }

    // Must stay ahead of root_, whose initialiser uses it: members are built in the order they are
    // declared.
    test::TempFolder folder_;
    test::ScopedEnvironmentVariable root_{sys::kRegistryRootVariable, folder_.Path("reg")};
    ui::MessageBoxHook previousHook_;
    std::vector<std::string> boxes_;
    int answer_ = ui::kIdOk;
    // Shared with the connector handed to the pad, so a test can set replies beforehand and read
    // what was sent after the pad has gone.
    std::shared_ptr<test::FakeSmtpState> smtp_ = std::make_shared<test::FakeSmtpState>();
};

TEST_F(FennickPad, FirstRunAsksThenTheOptionsApplyTheirDefaultsAtOnce) {
    answer_ = ui::kIdYes;
    std::string presetPort;
    bool called = false, urgent = false;
    // The question comes once the pad is up; its Yes opens the options.
    bool optionsSeen = false;
    std::function<void()> answerOptions = [&] {
        ui::Dialog& options = *ui::Dialog::ActiveModal();
        optionsSeen = options.GetWindowText() == "Fennick Options";
        // Read before anything is entered, so it shows the port the options propose by themselves.
        presetPort = options.GetDlgItemText(id::kSmtpPort);
        options.SetDlgItemText(id::kFullName, "Desk Person");
        options.SetDlgItemText(id::kAddress, "desk@veltrane.test");
        options.SetDlgItemText(id::kSmtpHost, "127.0.0.1");
        options.CheckDlgButton(id::kDetails[kCalled], 1);
        options.CheckRadioButton(id::kUrgent, id::kLow, id::kUrgent);
        options.CheckDlgButton(id::kSendAsHtml, 1);
        Snapshot(options, "fennick_options.png");
        // Posted before OK is clicked, but it only gets its turn once the options have closed. The
        // active dialog is then the pad again, and the boxes read here show that the new defaults
        // reached it without a restart.
        ui::Application::PostClosure([&] {
            ui::Dialog& pad = *ui::Dialog::ActiveModal();
            called = pad.IsDlgButtonChecked(id::kDetails[kCalled]) == 1;
            urgent = pad.IsDlgButtonChecked(id::kUrgent) == 1;
            Click(pad, ui::kIdCancel);
        });
        Click(options, ui::kIdOk);
    };
    // Runs behind the pad's own start-up work, so inside the options' loop.
    ui::Application::PostClosure([&] { ui::Application::PostClosure(answerOptions); });
    CPhoneMessageDlg pad("", NoEnvironment(), test::FakeSmtpConnector(smtp_));
    // The closures above hold references to this test's locals. They have all run by the time this
    // returns, since the last of them is what closes the pad.
    pad.DoModal();
    EXPECT_TRUE(optionsSeen);
    // Just the question: once the options are filled in, no warning about missing ones may follow.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0],
              "Fennick Configuration: It appears that this is the first time Fennick has been run "
              "for you on this PC, would you like to set up your options now?");
    EXPECT_EQ(presetPort, "25");
    EXPECT_TRUE(called);
    EXPECT_TRUE(urgent);
    EXPECT_EQ(Reg("RealName"), "Desk Person");
    // Never typed in: the proposed port is stored like an entered one.
    EXPECT_EQ(Reg("SMTPPort"), "25");
    EXPECT_EQ(Reg("Default_Called"), "Yes");
    EXPECT_EQ(Reg("Default_Priority"), "Urgent");
    EXPECT_EQ(Reg("SendAsHTML"), "Yes");
    EXPECT_EQ(Reg("ReloadPad"), "No");  // written by Close
}

TEST_F(FennickPad, SendWithReloadGivesAFreshPadWithTheFilesDefaults) {
    StoreSender();
    {
        // The minimise option comes from the registry and the two defaults below from the settings
        // file, so the test sees both sources at work in one pad.
        auto key = sys::RegistryKey::Create(sys::RegistryRoot::kUser, kFennickRegistryKey);
        ASSERT_TRUE(key && key->WriteString("Default_MinimizeOnSend", "Yes"));
    }
    folder_.WriteFile("f.ini", "Default-Called=yes\r\nDefault-Priority=low\r\n");
    std::vector<std::string> afterSend;
    // Each flag starts as the opposite of what is expected, so a check passes only if the value
    // was really read from the pad.
    bool calledAtStart = true, calledAfter = false, lowAfter = false, minimised = false;
    std::string timeAtStart, status;
    ui::ModalChain chain({[&](ui::Dialog& pad) {
        calledAtStart = pad.IsDlgButtonChecked(id::kDetails[kCalled]) == 1;
        timeAtStart = pad.GetDlgItemText(id::kTime);
        EXPECT_FALSE(pad.GetDlgItemAs<ui::BitmapButton>(id::kTimeButton)->GetFaceBitmap().IsNull());
        // One address without a domain and one with: the first must be completed with the sender's
        // domain, as the RCPT check below shows.
        pad.SetDlgItemText(id::kTo, "alice, bob@far.example");
        pad.SetDlgItemText(id::kCaller, "Mr Jones");
        pad.SetDlgItemText(id::kOrganisation, "Jones Ltd");
        pad.SetDlgItemText(id::kPhone, "555 0100");
        // The middle line is a lone dot, which in SMTP would end the message. It has to travel as
        // two dots for the last line to arrive.
        pad.SetDlgItemText(id::kMessage, "Call back\r\n.\r\nplease");
        pad.CheckDlgButton(id::kDetails[kPleaseCall], 1);
        pad.CheckDlgButton(id::kReload, 1);
        Snapshot(pad, "fennick_pad.png");
        // With the reload box ticked the pad outlives the send, so its controls can be read
        // straight after the click.
        Click(pad, ui::kIdOk);
        for (int control :
             {id::kTo, id::kCaller, id::kOrganisation, id::kPhone, id::kMessage, id::kTime})
            afterSend.push_back(pad.GetDlgItemText(control));
        calledAfter = pad.IsDlgButtonChecked(id::kDetails[kCalled]) == 1;
        lowAfter = pad.IsDlgButtonChecked(id::kLow) == 1;
        minimised = pad.IsIconic();
        status = pad.GetDlgItemText(id::kStatus);
        // The reload has emptied the time field, so text found here can only come from this
        // button.
        Click(pad, id::kTimeButton);
        EXPECT_FALSE(pad.GetDlgItemText(id::kTime).empty());
        Click(pad, ui::kIdCancel);
    }});
    CPhoneMessageDlg pad(folder_.Path("f.ini"), NoEnvironment(), test::FakeSmtpConnector(smtp_));
    pad.DoModal();
    EXPECT_EQ(chain.Answered(), 1);
    // The text after << is evaluated only when the check fails, that is when there is a first box
    // to show.
    EXPECT_TRUE(boxes_.empty()) << boxes_[0];
    EXPECT_FALSE(calledAtStart);  // the file's defaults wait for the reload
    EXPECT_FALSE(timeAtStart.empty());
    EXPECT_NE(smtp_->data.find("Subject: Message from: Mr Jones of Jones Ltd\r\n"),
              std::string::npos);
    EXPECT_NE(smtp_->data.find("Phone: 555 0100\r\n"), std::string::npos);
    EXPECT_NE(smtp_->data.find("  Please call\r\n"), std::string::npos);
    EXPECT_NE(smtp_->data.find("Call back\r\n..\r\nplease"), std::string::npos);
    EXPECT_NE(
        std::find(smtp_->commands.begin(), smtp_->commands.end(), "RCPT TO:<alice@veltrane.test>"),
        smtp_->commands.end());
    // All six text fields are blank, including the time, which was filled in when the pad first
    // opened.
    EXPECT_EQ(afterSend, std::vector<std::string>(6, ""));
    EXPECT_TRUE(calledAfter);
    EXPECT_TRUE(lowAfter);
    EXPECT_TRUE(minimised);
    // A match at position 0 makes this a test of the beginning only. What follows the word on is
    // left out of the comparison.
    EXPECT_EQ(status.rfind("Last status message:  Message successfully delivered on ", 0), 0u)
        << status;
    EXPECT_EQ(Reg("ReloadPad"), "Yes");
}

TEST_F(FennickPad, ARefusedSendKeepsThePadAndShowsTheReport) {
    StoreSender();
    // Replaces the peer's usual answer to RCPT, so the send fails after the connection and the
    // sender have been accepted.
    smtp_->replies["RCPT"] = "550 no such user here\r\n";
    std::string caller, status;
    bool open = false;
    ui::ModalChain chain({[&](ui::Dialog& pad) {
        pad.SetDlgItemText(id::kTo, "nobody");
        pad.SetDlgItemText(id::kCaller, "Mrs Smith");
        Click(pad, ui::kIdOk);
        // The pad must still be running after the refusal, with the caller's name in place, so
        // that the user can correct the address and try again.
        open = pad.IsModal();
        caller = pad.GetDlgItemText(id::kCaller);
        status = pad.GetDlgItemText(id::kStatus);
        Click(pad, ui::kIdCancel);
    }});
    CPhoneMessageDlg pad("", NoEnvironment(), test::FakeSmtpConnector(smtp_));
    pad.DoModal();
    EXPECT_TRUE(open);
    EXPECT_EQ(caller, "Mrs Smith");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("550 no such user here"), std::string::npos) << boxes_[0];
    EXPECT_EQ(status.rfind("Last status message:  ", 0), 0u) << status;
    // The refusal comes before the message text, so the peer must never have seen the end of one.
    EXPECT_FALSE(smtp_->dataEnded);
}

// Close pressed while a send waits on a server that says nothing ends the
// send at once and then the pad, ReloadPad written first.
TEST_F(FennickPad, CloseDuringASendEndsItAndThePad) {
    // A real listening socket that accepts and then stays silent, so the send is sure to be
    // waiting when Close is pressed.
    test::QuickSendPeer peer(test::QuickSendPeer::Mode::Silent);
    StoreSender(std::to_string(peer.Port()));
    const std::string greeting = "Sending\u2026 waiting for the server's greeting";
    std::string shown;
    bool waitCursor = false, sendOver = false;
    ui::ModalChain chain({[&](ui::Dialog& pad) {
        pad.SetDlgItemText(id::kTo, "alice");
        pad.SetDlgItemText(id::kCaller, "Mr Jones");
        pad.CheckDlgButton(id::kReload, 1);
        // Arranged before the send is started, because the click on OK below does not return until
        // the send is over. The closure runs from the event loop kept going during the wait, and
        // sendOver tells the watcher that the send has ended.
        test::WhenStatusShows(
            pad, id::kStatus, greeting, [&] { return sendOver; },
            [&] {
                shown = pad.GetDlgItemText(id::kStatus);
                // Read while the send is still waiting: after the click on OK returns it would be
                // too late.
                waitCursor = ui::IsWaitCursorShown();
                Snapshot(pad, "fennick_sending.png");
                Click(pad, ui::kIdCancel);
            });
        Click(pad, ui::kIdOk);
        sendOver = true;
    }});
    // The pumping connector is essential here: a plain one would block the thread during the wait,
    // and the press on Close would never be handled.
    CPhoneMessageDlg pad(
        "", NoEnvironment(),
        ludwell32::MakePumpingConnector(ludwell32::MakeTcpConnector(std::chrono::seconds(10))));
    // The pad ends as cancelled although OK was pressed first, and without a box reporting the
    // broken send.
    EXPECT_EQ(pad.DoModal(), ui::kIdCancel);
    EXPECT_TRUE(boxes_.empty()) << boxes_[0];
    EXPECT_EQ(shown, greeting);
    EXPECT_TRUE(waitCursor);
    EXPECT_EQ(Reg("ReloadPad"), "Yes");
    // Waits for the peer to see the connection end. Nothing may have been received, since an SMTP
    // client speaks only after the greeting.
    const test::QuickSendPeer::Seen seen = peer.UntilClosed();
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.received, "");
}

// Every limit the suite sets on a multi-line edit, typed and pasted past.
TEST_F(FennickPad, TheMessageKeepsItsLimitWhenTypedAndPastedPast) {
    StoreSender();
    struct Limited {
        int control;
        int limit;
    };
    // A further limited field needs a row here and another 1024, or its own limit, in the two
    // expected lists at the end.
    const Limited limited[] = {{id::kMessage, 1024}};
    // 76 characters past the limit, so a field without one would show 1100.
    const std::string tooLong(1100, 'x');
    std::vector<std::size_t> typed, pasted;
    ui::ModalChain chain({[&](ui::Dialog& pad) {
        for (const Limited& l : limited) {
            auto* edit = pad.GetDlgItemAs<ui::Edit>(l.control);
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->GetLimitText(), l.limit);
            // Emptied before typing and again before pasting, so that each size is the result of
            // one way of entry alone.
            pad.SetDlgItemText(l.control, "");
            // Puts the focus on the field, as the typing that follows goes through simulated input
            // and not through the dialog.
            ui::SimulateClick(*edit);
            ui::SimulateText(*edit, tooLong);
            typed.push_back(pad.GetDlgItemText(l.control).size());
            pad.SetDlgItemText(l.control, "");
            ASSERT_TRUE(ui::SetClipboardText(tooLong));
            ui::SimulateKey(*edit, 'V', ui::mk::kControl);
            pasted.push_back(pad.GetDlgItemText(l.control).size());
        }
        Snapshot(pad, "fennick_full_message.png");
        Click(pad, ui::kIdCancel);
    }});
    CPhoneMessageDlg pad("", NoEnvironment(), test::FakeSmtpConnector(smtp_));
    pad.DoModal();
    EXPECT_EQ(typed, (std::vector<std::size_t>{1024}));
    EXPECT_EQ(pasted, (std::vector<std::size_t>{1024}));
}

TEST_F(FennickPad, IncompleteSettingsWarnAndSendNothing) {
    FennickSettings s;
    // A name but no server or address: enough that this is no first run, not enough to send.
    s.sender.fullName = "Only A Name";
    ASSERT_TRUE(WriteFennickRegistry(s));
    std::string status;
    ui::ModalChain chain({[&](ui::Dialog& pad) {
        pad.SetDlgItemText(id::kTo, "alice");
        Click(pad, ui::kIdOk);
        status = pad.GetDlgItemText(id::kStatus);
        Click(pad, ui::kIdCancel);
    }});
    CPhoneMessageDlg pad("", NoEnvironment(), test::FakeSmtpConnector(smtp_));
    pad.DoModal();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0],
              "Incomplete Configuration: Not all of your options have been configured, "
              "mail sending will be disabled until these have been set.");
    EXPECT_EQ(status, "Last status message:  Options not configured");
    // The send must stop at the settings check: the fake peer notes a connection even if nothing
    // is said on it.
    EXPECT_FALSE(smtp_->connected);
}

}  // namespace
}  // namespace veltrane::fennick32

namespace veltrane::fennick32 {
namespace {

// Through a running norvik (companions_mailers_xvfb.py starts it): the pad
// sends to alice as text, then, with HTML on, as the card.
TEST_F(FennickPad, NorvikTakesTextAndHtml) {
    const char* port = std::getenv("VELTRANE_NORVIK_SMTP_PORT");
    // Leaves the test as skipped, not failed, on machines where no server has been started.
    if (!port) GTEST_SKIP() << "needs a running norvik";
    FennickSettings s;
    s.sender = {"127.0.0.1", port, "Desk Person", "desk@veltrane.test", "veltrane.test"};
    ASSERT_TRUE(WriteFennickRegistry(s));
    for (bool html : {false, true}) {
        {
            // Stored before this round's pad is created, so that the pad starts with the format
            // under test. The block closes the key first.
            auto key = sys::RegistryKey::Create(sys::RegistryRoot::kUser, kFennickRegistryKey);
            ASSERT_TRUE(key && key->WriteString("SendAsHTML", html ? "Yes" : "No"));
        }
        ui::ModalChain chain({[&](ui::Dialog& pad) {
            pad.SetDlgItemText(id::kTo, "alice");
            pad.SetDlgItemText(id::kCaller, html ? "Card Caller" : "Text Caller");
            pad.SetDlgItemText(id::kPhone, "555 0199");
            pad.SetDlgItemText(id::kMessage, "Ring back today.");
            // Cleared outright and not left to the stored setting: with a reload the pad would
            // stay open after the send, and DoModal would not return.
            pad.CheckDlgButton(id::kReload, 0);
            Click(pad, ui::kIdOk);
        }});
        CPhoneMessageDlg pad(
            "", NoEnvironment(),
            ludwell32::MakePumpingConnector(ludwell32::MakeTcpConnector(std::chrono::seconds(10))));
        EXPECT_EQ(pad.DoModal(), ui::kIdOk);  // sent, so the pad ended
        EXPECT_TRUE(boxes_.empty()) << boxes_[0];
    }
}

}  // namespace
}  // namespace veltrane::fennick32
