// Ludwell32's mailer off-screen against a fake SMTP peer: the start-up
// prompts by what the registry and the settings file give, the attachments
// dialog with the layer's file dialog (the file shown last goes first), a
// send that reloads, a refused send that keeps the mailer, and About from
// the context menu.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sys/registry.h"
#include "platform/sys/socket.h"
#include "platform/ui/application.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/message_box.h"
#include "platform/ui/test_helpers.h"
#include "platform/ui/wait_cursor.h"
#include "tests/support/sys_listen_socket.h"
#include "tests/support/sys_slow_reader.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/utilities_fake_streams.h"
#include "tests/support/utilities_quick_send_peer.h"
#include "utilities/ludwell32/app/quick_mail_dialog.h"
#include "utilities/ludwell32/app/res_ludwell.h"
#include "utilities/ludwell32/pump/pumping_connector.h"

namespace veltrane::ludwell32 {
namespace {

// The application is made on the first call and kept for the whole process, since there can be
// only one. It is not deleted, so windows can use it until the end whatever the order of the
// tests.
void App() {
    static ui::Application* app = [] {
        // The platform plugin is read when the application is constructed, so the variable has to
        // be set before that. With the display variable set, the tests run on the real screen.
        if (!std::getenv("VELTRANE_UI_TEST_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The name and the argument array are static because the application may look at them for
        // as long as it lives.
        static char name[] = "test_ludwell";
        static char* argv[] = {name, nullptr};
        auto* a = new ui::Application(1, argv);
        ui::RegisterPictures(LudwellPictures());
        return a;
    }();
    (void)app;
}

// Writes a picture only when a folder is named in the environment; otherwise it does nothing, so
// the tests need no place to write to.
void Snapshot(const ui::Window& w, const std::string& name) {
    if (const char* folder = std::getenv("VELTRANE_PNG_DIR")) {
        EXPECT_TRUE(w.RenderToPng(std::string(folder) + "/" + name));
    }
}

// Answers every lookup with nothing, so variables set on the machine can't fill in options that a
// test means to leave out.
EnvLookup NoEnvironment() {
    return [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
}

// Runs the button's handler before it returns. If the handler opens a modal dialog, the call comes
// back only when that dialog has closed, so its answer must be queued beforehand.
void Click(ui::Dialog& d, int id) {
    d.GetDlgItemAs<ui::Button>(id)->Click();
}

// Gives each test an empty registry in its own folder and a record of the message boxes. Boxes are
// answered by the hook without being shown, so an unexpected one fails a comparison instead of
// stopping the run.
class LudwellMailer : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        previousHook_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& r) {
            boxes_.push_back(r.caption + ": " + r.text);
            // Every box is answered with No, so the offer to set up the options on a first run
            // does not open a further dialog.
            return ui::kIdNo;
        });
    }
    void TearDown() override { ui::SetMessageBoxHook(previousHook_); }
    // Stores a complete set of sender options, so the mailer starts without a prompt and is able
    // to send. The port is a parameter because the test servers get theirs at run time.
    void StoreSender(std::string port = "2525") {
        LudwellSettings s;
        s.sender = {"127.0.0.1", port, "Desk Person", "desk@veltrane.test", "veltrane.test"};
        s.minimize = false;
        ASSERT_TRUE(WriteLudwellRegistry(s));
    }
    // Runs answer on the modal dialog that the next step opens.
    static void Answer(std::function<void(ui::Dialog&)> answer) {
        // The closure runs inside the event loop of the dialog opened next, and only then asks
        // which dialog is active. It holds its own copy of the answer, as the caller's may be gone
        // by then.
        ui::Application::PostClosure([answer] { answer(*ui::Dialog::ActiveModal()); });
    }
    // The file dialog answered with a path typed into its name field.
    static void ChooseFile(ui::Dialog& d, const std::string& path) {
        d.SetDlgItemText(ui::FileDialog::kIdFileName, path);
        d.OnOK();
    }

    test::TempFolder folder_;
    // Must stay below folder_: members are built in the order of declaration, and this one takes
    // its path from the folder.
    test::ScopedEnvironmentVariable root_{sys::kRegistryRootVariable, folder_.Path("reg")};
    ui::MessageBoxHook previousHook_;
    std::vector<std::string> boxes_;
    // Shared between the connector and the test, so the test can set replies beforehand and read
    // the message after the send.
    std::shared_ptr<test::FakeSmtpState> smtp_ = std::make_shared<test::FakeSmtpState>();
};

// The registry stays empty throughout, so the settings file alone decides. An empty file counts as
// a first run, all three values raise no box, and a name without address and server gives the
// warning about incomplete options.
TEST_F(LudwellMailer, PromptsByWhatRegistryAndSettingsFileGive) {
    const std::string firstRun =
        "Ludwell Configuration: It appears that this is the first time Ludwell has been run for "
        "you on this PC, would you like to set up your options now?";
    const std::string incomplete =
        "Incomplete Configuration: Not all of your options have been configured, mail sending "
        "will be disabled until these have been set.";
    struct Case {
        const char* file;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"", {firstRun}},
        {"Full Name=Ann\r\nEMail Address=ann@x.test\r\nSMTP Server=127.0.0.1\r\n", {}},
        {"Full Name=Ann\r\n", {incomplete}},
    };
    for (const Case& c : cases) {
        boxes_.clear();
        folder_.WriteFile("l.ini", c.file);
        // The outer closure queues the Cancel click only once it runs itself, so the click comes a
        // turn later and falls behind whatever start-up work has been queued by then.
        ui::Application::PostClosure([] {
            ui::Application::PostClosure([] { Click(*ui::Dialog::ActiveModal(), ui::kIdCancel); });
        });
        CQuickMailDlg mailer(folder_.Path("l.ini"), NoEnvironment(),
                             test::FakeSmtpConnector(smtp_));
        mailer.DoModal();
        EXPECT_EQ(boxes_, c.boxes) << c.file;
    }
}

TEST_F(LudwellMailer, AttachmentsGoLastShownFirstAndTheMailReloads) {
    StoreSender();
    folder_.WriteFile("a.txt", "first file\r\n");
    folder_.WriteFile("b.bin", std::string("\x00\x01\x02", 3));
    std::vector<std::string> shownAgain, afterSend;
    std::vector<std::string> attachedOrder;
    std::string status, aboutCaption;
    // Serves as the answer to the attachments dialog. It adds a.txt twice and b.bin once, then
    // removes the second a.txt, which leaves a.txt, b.bin on display.
    auto files = [&](ui::Dialog& files) {
        EXPECT_EQ(files.GetWindowText(), "Attached Files");
        for (const char* name : {"a.txt", "a.txt", "b.bin"}) {
            const std::string path = folder_.Path(name);
            // Queued before the click, because the click on Add does not return until the file
            // dialog has been answered. The path is captured by value, as it belongs to this turn
            // of the loop.
            Answer([path](ui::Dialog& open) { ChooseFile(open, path); });
            Click(files, id::kAdd);
        }
        auto* list = files.GetDlgItemAs<ui::ListView>(id::kFiles);
        ASSERT_EQ(list->GetItemCount(), 3);
        // The same file may be listed twice, so the removal has to go by row and not by name;
        // otherwise both would vanish.
        list->SetItemSelected(1, true);  // the second a.txt goes again
        Click(files, id::kRemove);
        Snapshot(files, "ludwell_attachments.png");
        Click(files, ui::kIdOk);
    };
    // The whole visit to the mailer runs in this one step, from inside its modal loop. What it
    // finds is copied to the variables outside and checked after the mailer has closed.
    ui::ModalChain chain({[&](ui::Dialog& mailer) {
        mailer.SetDlgItemText(id::kTo, "alice");
        mailer.SetDlgItemText(id::kSubject, "Two files");
        mailer.SetDlgItemText(id::kMessage, "See the files.");
        // With this box ticked a successful send empties the mailer and leaves it open, which the
        // steps after the send rely on.
        mailer.CheckDlgButton(id::kReload, 1);
        Snapshot(mailer, "ludwell_mailer.png");
        Answer(files);
        Click(mailer, id::kAttach);
        // The click has returned, so the dialog is closed and its list taken over. The mailer
        // holds the order for sending, which is the reverse of the one shown: b.bin, then a.txt.
        attachedOrder = static_cast<CQuickMailDlg&>(mailer).Attachments();
        // Opening the dialog a second time must turn the order round again, so that confirming it
        // without a change does not swap the files.
        Answer([&](ui::Dialog& again) {  // shown again in the order last shown
            auto* list = again.GetDlgItemAs<ui::ListView>(id::kFiles);
            for (int i = 0; i < list->GetItemCount(); ++i)
                shownAgain.push_back(list->GetItemText(i, 0));
            Click(again, ui::kIdOk);
        });
        Click(mailer, id::kAttach);
        // The send is over when this returns, so the fields and the status line can be read
        // straight away.
        Click(mailer, ui::kIdOk);
        for (int control : {id::kTo, id::kSubject, id::kMessage})
            afterSend.push_back(mailer.GetDlgItemText(control));
        status = mailer.GetDlgItemText(id::kStatus);
        Answer([&](ui::Dialog& about) {
            aboutCaption = about.GetWindowText();
            Click(about, ui::kIdOk);
        });
        ui::SimulateContextMenu(mailer, false);
        Click(mailer, ui::kIdCancel);
    }});
    // The context menu offers About, which the user takes.
    auto previousMenu = ui::SetPopupMenuHook([](const ui::PopupMenuRequest& r) {
        return r.items == std::vector<std::string>{"About Ludwell32..."} ? id::kAbout : 0;
    });
    CQuickMailDlg mailer("", NoEnvironment(), test::FakeSmtpConnector(smtp_));
    mailer.DoModal();
    // The hook is global, so the previous one goes back before the checks, where a later test
    // could otherwise inherit it.
    ui::SetPopupMenuHook(previousMenu);
    EXPECT_EQ(chain.Answered(), 1);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(attachedOrder,
              (std::vector<std::string>{folder_.Path("b.bin"), folder_.Path("a.txt")}));
    EXPECT_EQ(shownAgain, (std::vector<std::string>{folder_.Path("a.txt"), folder_.Path("b.bin")}));
    // The positions in the message data show the order in which the files really went out. Both
    // are checked for npos first, since a missing a.txt would otherwise pass the comparison as a
    // very large position.
    const std::size_t b = smtp_->data.find("filename=\"b.bin\"");
    const std::size_t a = smtp_->data.find("filename=\"a.txt\"");
    EXPECT_NE(b, std::string::npos);
    EXPECT_NE(a, std::string::npos);
    EXPECT_LT(b, a);
    EXPECT_NE(smtp_->data.find("Subject: Two files\r\n"), std::string::npos);
    EXPECT_EQ(afterSend, std::vector<std::string>(3, ""));
    // Tests the beginning only, since what follows depends on the time of the send.
    EXPECT_EQ(status.rfind("Last status message:  Message successfully delivered on ", 0), 0u);
    EXPECT_TRUE(mailer.Attachments().empty());
    EXPECT_EQ(aboutCaption, "About Ludwell32");
}

TEST_F(LudwellMailer, ARefusedSendKeepsTheMailerAndShowsTheReport) {
    StoreSender();
    // Replaces the fake server's answer to the MAIL command, so the send fails at the sender,
    // before any message data.
    smtp_->replies["MAIL"] = "553 sender refused\r\n";
    std::string subject;
    ui::ModalChain chain({[&](ui::Dialog& mailer) {
        mailer.SetDlgItemText(id::kTo, "alice");
        mailer.SetDlgItemText(id::kSubject, "Kept");
        Click(mailer, ui::kIdOk);
        // Read after the failed send and before Cancel, while the dialog still exists. Finding the
        // subject in place shows that the mailer neither closed nor cleared its fields.
        subject = mailer.GetDlgItemText(id::kSubject);
        Click(mailer, ui::kIdCancel);
    }});
    CQuickMailDlg mailer("", NoEnvironment(), test::FakeSmtpConnector(smtp_));
    mailer.DoModal();
    EXPECT_EQ(subject, "Kept");
    ASSERT_EQ(boxes_.size(), 1u);
    // The server's own words must be in the report, not just a general notice of failure.
    EXPECT_NE(boxes_[0].find("553 sender refused"), std::string::npos) << boxes_[0];
}

// A send the user leaves ends at once, however it is left, and the mailer
// with it: against a server that says nothing after taking the connection,
// and one that takes nothing of the message, the connection is closed
// without the final dot, and no time-out box comes.
TEST_F(LudwellMailer, ALeftSendEndsAtOnceAndTheMailerWithIt) {
    enum class How { Cancel, Escape, CloseBox };
    // The three ways of leaving are tried against the silent server; the one stalled in the data
    // needs a single case, as it differs in where the send is stuck.
    const struct {
        test::QuickSendPeer::Mode mode;
        How how;
        const char* waiting;  // the status line when the user leaves
    } cases[] = {
        {test::QuickSendPeer::Mode::Silent, How::Cancel, "waiting for the server's greeting"},
        {test::QuickSendPeer::Mode::Silent, How::Escape, "waiting for the server's greeting"},
        {test::QuickSendPeer::Mode::Silent, How::CloseBox, "waiting for the server's greeting"},
        {test::QuickSendPeer::Mode::StallsInData, How::Cancel, "passing the message to the server"},
    };
    // Megabytes more than the connection holds while the server reads nothing.
    folder_.WriteFile("big.bin", std::string(8 << 20, 'b'));
    for (const auto& c : cases) {
        const std::string label = c.waiting + std::string(" ") + std::to_string(int(c.how));
        boxes_.clear();
        test::QuickSendPeer peer(c.mode);
        StoreSender(std::to_string(peer.Port()));
        const std::string status = std::string("Sending\u2026 ") + c.waiting;
        std::string shown;
        bool waitCursor = false, sendOver = false;
        ui::ModalChain chain({[&](ui::Dialog& mailer) {
            mailer.SetDlgItemText(id::kTo, "alice");
            if (c.mode == test::QuickSendPeer::Mode::StallsInData) {
                const std::string path = folder_.Path("big.bin");
                Answer([path](ui::Dialog& files) {
                    // The answers are nested as the dialogs are: the outer one runs in the
                    // attachments dialog and queues the inner one for the file dialog that its own
                    // Add click opens.
                    Answer([path](ui::Dialog& open) { ChooseFile(open, path); });
                    Click(files, id::kAdd);
                    Click(files, ui::kIdOk);
                });
                Click(mailer, id::kAttach);
            }
            // Set up before the send starts, because the click on OK below does not return while
            // it runs. The action therefore runs from the events that the send lets through as it
            // waits. The sendOver check tells the helper that there is nothing left to wait for.
            test::WhenStatusShows(
                mailer, id::kStatus, status, [&] { return sendOver; },
                [&, how = c.how] {
                    shown = mailer.GetDlgItemText(id::kStatus);
                    // Taken during the send and compared with the state afterwards: the wait
                    // cursor has to be on while the mailer waits and gone once it has closed.
                    waitCursor = ui::IsWaitCursorShown();
                    Snapshot(mailer, "ludwell_sending_" + std::to_string(int(how)) + ".png");
                    if (how == How::Cancel) Click(mailer, ui::kIdCancel);
                    if (how == How::Escape) ui::SimulateKey(mailer, ui::vk::kEscape);
                    if (how == How::CloseBox) mailer.Close();
                });
            Click(mailer, ui::kIdOk);
            sendOver = true;
        }});
        CQuickMailDlg mailer("", NoEnvironment(),
                             MakePumpingConnector(MakeTcpConnector(std::chrono::seconds(10))));
        // All three ways of leaving must end the mailer with the same result, so a caller can't
        // mistake a send that was left for one that went through.
        EXPECT_EQ(mailer.DoModal(), ui::kIdCancel) << label;
        // The text after << is evaluated only when the check fails, and then there is a box to
        // read.
        EXPECT_TRUE(boxes_.empty()) << label << ": " << boxes_[0];
        EXPECT_EQ(shown, status) << label;
        EXPECT_TRUE(waitCursor) << label;
        EXPECT_FALSE(ui::IsWaitCursorShown()) << label;
        const test::QuickSendPeer::Seen seen = peer.UntilClosed();
        EXPECT_TRUE(seen.closed) << label;
        // A dot alone on a line is what makes an SMTP server accept the message. Without it the
        // server has to discard the part it got, so a send that was left can't be delivered.
        EXPECT_EQ(seen.received.find("\r\n.\r\n"), std::string::npos) << label;
        if (c.mode == test::QuickSendPeer::Mode::Silent) {
            // The server speaks first in SMTP, so a client still waiting for the greeting must not
            // have sent a byte, not even a QUIT on leaving.
            EXPECT_EQ(seen.received, "") << label;
        }
    }
}

// Against a server that answers, the message goes once and the mailer ends.
TEST_F(LudwellMailer, ASendToAnAnsweringServerGoesOnce) {
    test::QuickSendPeer peer(test::QuickSendPeer::Mode::Honest);
    StoreSender(std::to_string(peer.Port()));
    ui::ModalChain chain({[&](ui::Dialog& mailer) {
        mailer.SetDlgItemText(id::kTo, "alice");
        mailer.SetDlgItemText(id::kMessage, "Once.");
        Click(mailer, ui::kIdOk);
    }});
    CQuickMailDlg mailer("", NoEnvironment(),
                         MakePumpingConnector(MakeTcpConnector(std::chrono::seconds(10))));
    // No reload is ticked here, so a successful send closes the mailer by itself and the chain
    // needs no Cancel.
    EXPECT_EQ(mailer.DoModal(), ui::kIdOk);
    EXPECT_TRUE(boxes_.empty()) << boxes_[0];
    const test::QuickSendPeer::Seen seen = peer.UntilClosed();
    EXPECT_EQ(seen.messages, 1);
    const std::size_t data = seen.received.find("DATA\r\n");
    ASSERT_NE(data, std::string::npos) << seen.received;
    // The search starts one character past the first hit, so any further DATA would be found.
    // Together with the message count this rules out a second try.
    EXPECT_EQ(seen.received.find("DATA\r\n", data + 1), std::string::npos) << seen.received;
    // The body, the final dot and QUIT must follow one another directly, with the line end after
    // "Once." supplied by the mailer.
    EXPECT_NE(seen.received.find("Once.\r\n.\r\nQUIT\r\n"), std::string::npos) << seen.received;
}

// The program's own connections keep a send's whole limit, however slowly
// the server takes the bytes.
TEST_F(LudwellMailer, ItsConnectionsEndASlowSendAtItsLimit) {
    auto listener = test::ListenTcp("127.0.0.1", 0).value();
    // Built from the same two connectors as in the mailer tests above. The five seconds are for
    // connecting and are separate from the 300 ms given to the send.
    auto stream = MakePumpingConnector(MakeTcpConnector(std::chrono::seconds(5)))(
        "127.0.0.1", listener.LocalPort());
    ASSERT_TRUE(stream.ok()) << stream.error().reason;
    auto server = test::Accept(listener).value();
    sys::Status sent;
    {
        // The reader lives in this inner block, so it has finished with the server's socket before
        // the result is checked.
        test::SlowReader reader(server);
        // 32 << 20 is 33554432 bytes, too many to pass in 300 ms to a slow reader. Some bytes do
        // get through all the time, so a limit that started anew with each bit of progress would
        // not end the send.
        sent = (*stream)->SendWithin(std::string(32 << 20, 'z'), std::chrono::milliseconds(300));
    }
    ASSERT_FALSE(sent.ok());
    // The code has to name the time-out, as a connection broken for another reason would fail the
    // send as well.
    EXPECT_EQ(sent.error().code, ETIMEDOUT) << sent.error().reason;
}

}  // namespace
}  // namespace veltrane::ludwell32

namespace veltrane::ludwell32 {
namespace {

// Through a running norvik (companions_mailers_xvfb.py starts it): two files
// from VELTRANE_OUT_DIR attached in the dialog, sent to alice.
TEST_F(LudwellMailer, NorvikTakesTwoAttachments) {
    const char* port = std::getenv("VELTRANE_NORVIK_SMTP_PORT");
    const char* out = std::getenv("VELTRANE_OUT_DIR");
    // Both variables are needed: the port to send to and the folder that holds the two files.
    if (!port || !out) GTEST_SKIP() << "needs a running norvik";
    LudwellSettings s;
    s.sender = {"127.0.0.1", port, "Desk Person", "desk@veltrane.test", "veltrane.test"};
    ASSERT_TRUE(WriteLudwellRegistry(s));
    ui::ModalChain chain({[&](ui::Dialog& mailer) {
        mailer.SetDlgItemText(id::kTo, "alice");
        mailer.SetDlgItemText(id::kSubject, "Two attachments");
        // The middle line is a single dot, which would end the message early if it went out as it
        // stands; SMTP has the sender double a leading dot and the server take it off again.
        mailer.SetDlgItemText(id::kMessage, "Both files.\r\n.\r\nEnd.");
        // Queued before the click on Attach, like the other answers. The pointer can be captured
        // as it is, since it refers to the environment and not to a local text.
        Answer([out](ui::Dialog& files) {
            for (const char* name : {"one.bin", "two.txt"}) {
                const std::string path = std::string(out) + "/" + name;
                Answer([path](ui::Dialog& open) { ChooseFile(open, path); });
                Click(files, id::kAdd);
            }
            Click(files, ui::kIdOk);
        });
        Click(mailer, id::kAttach);
        Click(mailer, ui::kIdOk);
    }});
    CQuickMailDlg mailer("", NoEnvironment(),
                         MakePumpingConnector(MakeTcpConnector(std::chrono::seconds(10))));
    EXPECT_EQ(mailer.DoModal(), ui::kIdOk);  // sent, so the mailer ended
    EXPECT_TRUE(boxes_.empty()) << boxes_[0];
}

}  // namespace
}  // namespace veltrane::ludwell32
