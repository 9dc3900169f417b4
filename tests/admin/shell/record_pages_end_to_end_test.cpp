// A new domain and a new account made in the console reach the running
// server: page 1 adds a hosted domain, page 27 an account whose password is
// set through Details' "C&hange"; after Save && Apply swaks delivers to the
// account at the new domain and Python's poplib logs on with that password
// and retrieves the message.
#include <gtest/gtest.h>

#include "admin/dialogs/account_password.h"
#include "admin/dialogs/enter_data.h"
#include "admin/dialogs/user_dialogs.h"
#include "admin/res/res_admin.h"
#include "norvik_console_fixture.h"

namespace veltrane::admin::testing {
namespace {

// Sends with swaks once the SMTP listener answers, then polls the POP3
// mailbox (bounded) until a message there holds the body sent (the welcome
// message may come first).
constexpr const char* kMailScript = R"(
import poplib, socket, subprocess, sys, time
smtp, pop, user, password, recipient, marker = sys.argv[1:7]
end = time.time() + 60
while True:
    try:
        socket.create_connection(("127.0.0.1", int(smtp)), timeout=2).close()
        break
    except OSError:
        if time.time() > end:
            sys.exit("the SMTP listener never answered")
        time.sleep(0.1)
sent = subprocess.run(["swaks", "--server", "127.0.0.1:" + smtp, "--from", "dora@far.test",
                       "--to", recipient, "--body", marker], capture_output=True, timeout=60)
if sent.returncode != 0:
    sys.exit("swaks failed:\n" + sent.stdout.decode("latin-1")[-1500:])
end = time.time() + 60
while True:
    box = poplib.POP3("127.0.0.1", int(pop), timeout=20)
    box.user(user)
    box.pass_(password)
    found = any(marker.encode() in line for n in range(1, box.stat()[0] + 1)
                for line in box.retr(n)[1])
    box.quit()
    if found:
        break
    if time.time() > end:
        sys.exit("the message never reached the mailbox")
    time.sleep(0.2)
print("retrieved")
)";

void Press(ui::Dialog& d, int id) {
    d.GetDlgItemAs<ui::Button>(id)->Click();
}

TEST_F(EndToEndTest, ANewDomainAndAccountReceiveMailAndTheAccountLogsOnWithItsPassword) {
    std::string base = CopySample();
    StartNorvik(base);
    ASSERT_TRUE(Start({base}));

    // Page 1: the hosted domain.
    GridPage* domains = Sheet().Page(1);
    ASSERT_TRUE(domains);
    {
        ui::ModalChain chain({[](ui::Dialog& d) {
            d.SetDlgItemText(enter_data::kEditIds[0], "branch.test");
            Press(d, ui::kIdOk);
        }});
        Sheet().SetActivePage(1);
        Press(*domains, kIdcAdd);
        ASSERT_EQ(chain.Answered(), 1);
    }
    ASSERT_EQ(domains->Grid()->GetItemText(2, 1), "branch.test");

    // Page 27: the account, then its password through Details.
    GridPage* accounts = Sheet().Page(27);
    ASSERT_TRUE(accounts);
    CVersaGridCtrl& grid = *accounts->Grid();
    {
        ui::ModalChain chain({[](ui::Dialog& d) {
            d.SetDlgItemText(enter_data::kEditIds[0], "carol");
            d.SetDlgItemText(enter_data::kEditIds[1], "Carol Example");
            Press(d, ui::kIdOk);
        }});
        Sheet().SetActivePage(27);
        Press(*accounts, kIdcAdd);
        ASSERT_EQ(chain.Answered(), 1);
    }
    int row = grid.GetRowCount() - 1;
    ASSERT_EQ(grid.GetItemText(row, 1), "carol");
    grid.ResetSelectedRange();
    grid.SetItemState(row, 0, grid.GetItemState(row, 0) | gvis::kSelected);
    const std::string password = "Carol-Secret9";
    {
        ui::ModalChain chain({[](ui::Dialog& d) {
                                  Press(d, user_dialogs::kChangeId);
                                  Press(d, ui::kIdOk);
                              },
                              [&](ui::Dialog& d) {
                                  d.SetDlgItemText(account_password::kNewId, password);
                                  d.SetDlgItemText(account_password::kVerifyId, password);
                                  Press(d, ui::kIdOk);
                              }});
        Press(*accounts, kIdcDetails);
        ASSERT_EQ(chain.Answered(), 2);
    }

    ASSERT_TRUE(app->GetMainFrame()->ExecuteCommand(kIdSaveAndApply));
    ASSERT_TRUE(messages.empty()) << messages[0].text;
    ASSERT_TRUE(ui::PumpUntil(
        [&] {
            auto left = sys::FindFiles(base + "/*.dlt");
            return Log(base).find("Added account: carol") != std::string::npos && left &&
                   left->empty();
        },
        30000))
        << Log(base);

    std::string script = folder.Path("mail.py");
    ASSERT_TRUE(sys::WriteFileAtomically(script, kMailScript).ok());
    std::string output = folder.Path("mail.out");
    auto pid =
        sys::StartProgram("/bin/sh", {"-c", "exec python3 \"$0\" \"$@\" >\"" + output + "\" 2>&1",
                                      script, std::to_string(ports["SMTPServerListenPort="]),
                                      std::to_string(ports["POPServerListenPort="]), "carol",
                                      password, "carol@branch.test", "hello carol at the branch"});
    ASSERT_TRUE(pid.ok());
    auto status = sys::WaitForProgram(*pid);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, 0) << ReadResolved(output) << "\n" << Log(base);
    EXPECT_NE(ReadResolved(output).find("retrieved"), std::string::npos);
}

}  // namespace
}  // namespace veltrane::admin::testing
