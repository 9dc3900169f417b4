// The address fields of every address list the server reads, as each program
// takes them: a line in the file is held by the server's start-up readers
// exactly when the console's page shows it without a "not read by the
// server" note; a text the server would discard is refused where it is typed;
// and against a running server, such a text typed on the SMTP firewall page
// is neither written nor sent, while the entry written the way the server
// reads it takes effect.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/message_box_picture.h"
#include "server/engine/base/indexes.h"
#include "server/engine/base/log.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/engine_state.h"
#include "tests/admin/pages/grid_page_fixture.h"
#include "tests/support/norvik_process.h"

namespace veltrane::admin {
namespace {

namespace fs = std::filesystem;

struct AddressList {
    const char* file;
    const char* key;
    const char* tail;  // what follows the mask in the line
    int page;
    engine::IpSecurityList* (*held)(engine::EngineState&);
    bool shortLineHeld = false;  // a line with no comma after its address
};

const AddressList kLists[] = {
    {"VELTRANE.DAT", "POPAddressSecurity", "", 19,
     [](engine::EngineState& s) { return s.popAccess.get(); }},
    {"VELTRANE.DAT", "SMTPAddressSecurity", "", 20,
     [](engine::EngineState& s) { return s.smtpAccess.get(); }},
    {"VELTRANE.DAT", "IMAPAddressSecurity", "", 21,
     [](engine::EngineState& s) { return s.otherServiceAccess[0].get(); }},
    {"VELTRANE.DAT", "HTTPAddressSecurity", "", 23,
     [](engine::EngineState& s) { return s.otherServiceAccess[2].get(); }},
    {"VELTRANE.DAT", "KavrinAddressSecurity", "", 24,
     [](engine::EngineState& s) { return s.otherServiceAccess[3].get(); }},
    {"VELTRANE.DAT", "AntiRelayAddressSecurity", "", 35,
     [](engine::EngineState& s) { return s.antiRelay.get(); }},
    {"SCHEDULE.DAT", "PriorityRestrictIPAddress", "", 80,
     [](engine::EngineState& s) { return s.priorityRestrictIP.get(); }},
    // The size field ends at a comma, so a line of the address alone is an
    // entry of that address with no limit.
    {"CONNECT.DAT", "InboundSMTPSizeException", ",100", 70,
     [](engine::EngineState& s) { return s.inboundSizeExceptions.get(); }, true},
};

struct AddressValue {
    const char* address;
    const char* mask;
    const char* probe;   // a client the entry covers (none: the entry is discarded)
    const char* reason;  // what the console's note says of a discarded one
};

// In this order the probes of the held entries meet their own entry first.
// A mask that is no dotted mask of contiguous 1-bits (the words and numbers
// people write in switch fields among them) is read by the rule for any
// other mask: the entry covers the addresses sharing its bits up to its last
// 1-bit, here its first three parts.
const AddressValue kValues[] = {
    {"127.0.0.1/32", "", nullptr, "\"/\""},
    {"10.1.1.300", "", nullptr, "above 255"},
    {"0127.0.0.1", "", nullptr, "over three digits"},
    {"127.0.0.1 ", "", nullptr, "blank"},
    {"", "", nullptr, "empty"},
    {"99999999999", "", nullptr, "over three digits"},
    {"Y", "", nullptr, "four numbers"},
    {"Yes", "", nullptr, "four numbers"},
    {"yes", "", nullptr, "four numbers"},
    {"1", "", nullptr, "four numbers"},
    {"0", "", nullptr, "four numbers"},
    {"True", "", nullptr, "four numbers"},
    {"E", "", nullptr, "four numbers"},
    {"Enabled", "", nullptr, "four numbers"},
    {"N", "", nullptr, "four numbers"},
    {"10.1.1.3", "", "10.1.1.3", nullptr},
    {"10.1.2.0", "x", "10.1.3.5", nullptr},  // the older rule: 23 leading bits
    {"10.1.0.0", "255.255.0.0", "10.1.77.1", nullptr},
    {"10.3.1.0", "Y", "10.3.1.9", nullptr},
    {"10.3.3.0", "Yes", "10.3.3.9", nullptr},
    {"10.3.5.0", "yes", "10.3.5.9", nullptr},
    {"10.3.7.0", "1", "10.3.7.9", nullptr},
    {"10.3.9.0", "0", "10.3.9.9", nullptr},
    {"10.3.11.0", "True", "10.3.11.9", nullptr},
    {"10.3.13.0", "E", "10.3.13.9", nullptr},
    {"10.3.15.0", "Enabled", "10.3.15.9", nullptr},
    {"10.3.17.0", "N", "10.3.17.9", nullptr},
    {"10.3.21.0", "99999999999", "10.3.21.9", nullptr},
};

class ListFieldsAddress : public testing::GridPageFixture {
  public:
    void PrepareBase() override {
        fs::path config = fs::path(dir_.path()) / "config";
        smtpPort_ = test::FreeLoopbackPort();
        test::SetKeyValues(test::FindNoCase(config, "VELTRANE.DAT"),
                           {{"POPServerListenPort", std::to_string(test::FreeLoopbackPort())},
                            {"SMTPServerListenPort", std::to_string(smtpPort_)},
                            {"KavrinServerListenPort", std::to_string(test::FreeLoopbackPort())}});
    }

    fs::path ConfigFile(const char* name) {
        return test::FindNoCase(fs::path(dir_.path()) / "config", name);
    }
    void AppendLines(const char* file, const std::string& lines) {
        fs::path path = ConfigFile(file);
        test::WriteAll(path, test::ReadAll(path) + "\r\n" + lines);
    }

    int smtpPort_ = 0;
};

TEST_F(ListFieldsAddress, TheConsoleMarksExactlyTheEntriesTheServerDoesNotHold) {
    for (const AddressList& list : kLists) {
        std::string lines;
        for (const AddressValue& v : kValues)
            lines += std::string(list.key) + "=" + v.address + "," + v.mask + list.tail + "\r\n";
        lines += std::string(list.key) + "=10.3.99.1\r\n";  // a short line
        AppendLines(list.file, lines);
    }
    engine::EngineState server;
    ASSERT_EQ(engine::InitEngineState(server, 1'700'000'000), 0);
    ASSERT_EQ(engine::ReadSystemConfiguration(server, dir_.path()), 0);
    AdminModel console;
    LoadInto(console);

    for (const AddressList& list : kLists) {
        SCOPED_TRACE(list.key);
        Open({list.page}, console);
        CVersaGridCtrl& grid = Grid(list.page);
        const int note = grid.GetColumnCount() - 1;
        engine::IpSecurityList& held = *list.held(server);
        for (const AddressValue& v : kValues) {
            SCOPED_TRACE(std::string("\"") + v.address + "\",\"" + v.mask + "\"");
            int row = grid.GetFixedRowCount();
            while (row < grid.GetRowCount() && grid.GetItemText(row, 0) != v.address) ++row;
            ASSERT_LT(row, grid.GetRowCount()) << "the console does not show the line";
            EXPECT_EQ(grid.GetItemText(row, 1), v.mask);
            const std::string shown = grid.GetItemText(row, note);

            bool serverHolds = false;
            for (const engine::IpSecurityEntry& e : held.Entries())
                serverHolds = serverHolds || e.address == v.address;
            const bool toldUnread = shown.rfind("not read by the server: ", 0) == 0;
            EXPECT_EQ(serverHolds, !toldUnread) << "the console's note: " << shown;
            if (v.probe) {
                engine::IpSecurityEntry matched;
                held.CheckIpSecurity(v.probe, &matched);
                EXPECT_EQ(matched.address, v.address) << "the server's entry covers " << v.probe;
                // A held entry is noted only when its mask is read by the
                // older rule, with what the server admits.
                if (!shown.empty()) {
                    EXPECT_EQ(shown.rfind("older rule: admits ", 0), 0u) << shown;
                }
            } else {
                EXPECT_FALSE(serverHolds);
                EXPECT_EQ(shown.rfind("not read by the server: ", 0), 0u) << shown;
                EXPECT_NE(shown.find(v.reason), std::string::npos) << shown;
            }
        }

        // The short line: an entry of its address where the server holds
        // one; else no row, and told as not read when the console opens.
        SCOPED_TRACE("the short line");
        engine::IpSecurityEntry matched;
        held.CheckIpSecurity("10.3.99.1", &matched);
        EXPECT_EQ(matched.address == "10.3.99.1", list.shortLineHeld);
        int row = grid.GetFixedRowCount();
        while (row < grid.GetRowCount() && grid.GetItemText(row, 0) != "10.3.99.1") ++row;
        EXPECT_EQ(row < grid.GetRowCount(), list.shortLineHeld);
        if (row < grid.GetRowCount()) {
            EXPECT_EQ(grid.GetItemText(row, note), "");
        }
        const auto told = std::find_if(
            console.UnreadConfigLines.begin(), console.UnreadConfigLines.end(),
            [&](const AdminModel::UnreadLine& l) { return l.key == list.key; });
        EXPECT_EQ(told != console.UnreadConfigLines.end(), !list.shortLineHeld);
        if (told != console.UnreadConfigLines.end()) {
            EXPECT_EQ(told->value, "10.3.99.1");
            EXPECT_NE(told->reason.find("no comma"), std::string::npos) << told->reason;
        }
    }
}

// A line with an empty address is a row of its own with its note: the
// entries after it are shown, and a change saved on the page keeps them all.
TEST_F(ListFieldsAddress, AnEmptyAddressLineHidesNoEntryAfterIt) {
    AppendLines("VELTRANE.DAT", "SMTPAddressSecurity=,\r\nSMTPAddressSecurity=10.9.9.9,\r\n");
    LoadInto(model_);
    Open({20});
    EXPECT_EQ(ColumnTexts(20, 0), (std::vector<std::string>{"", "10.9.9.9"}));
    EXPECT_EQ(ColumnTexts(20, 2),
              (std::vector<std::string>{"not read by the server: is empty", ""}));
    ASSERT_EQ(AddRows(20, {Enter({"10.8.8.8", "", "", ""})}), 1);
    SaveReport saved = Save();
    ASSERT_TRUE(saved.problems.empty()) << saved.problems.front();
    std::vector<std::string> written;
    std::istringstream file(test::ReadAll(ConfigFile("VELTRANE.DAT")));
    for (std::string line; std::getline(file, line);)
        if (line.rfind("SMTPAddressSecurity=", 0) == 0) written.push_back(line.substr(20));
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{",\r", "10.8.8.8,\r", "10.9.9.9,\r"}));
}

TEST_F(ListFieldsAddress, ATextTheServerWouldDiscardIsRefusedWhereItIsTyped) {
    const std::array<std::string, 4> typed[] = {
        {"127.0.0.1/32", "", "100", ""},
        {"10.1.1.300", "", "100", ""},
        {"0127.0.0.1", "", "100", ""},
        {"10.1.0.0", "255.0.255.0", "100", ""},
    };
    for (const AddressList& list : kLists) {
        SCOPED_TRACE(list.key);
        Open({list.page});
        const int rows = Grid(list.page).GetRowCount();
        for (const auto& texts : typed) {
            SCOPED_TRACE(texts[0] + "," + texts[1]);
            std::string said;
            AddRows(list.page, {[&](ui::Dialog& d) {
                        said = RefusedOk(d, texts);
                        d.GetDlgItemAs<ui::Button>(ui::kIdCancel)->Click();
                    }});
            EXPECT_NE(said.find("\"" + (texts[1].empty() ? texts[0] : texts[1]) + "\""),
                      std::string::npos)
                << said;
            EXPECT_NE(said.find(texts[1].empty() ? "is not read by the server" : "subnet mask"),
                      std::string::npos)
                << said;
        }
        EXPECT_EQ(Grid(list.page).GetRowCount(), rows);
        // Pasted into the cells of a row: refused, the row keeps its texts.
        if (rows > Grid(list.page).GetFixedRowCount()) {
            CVersaGridCtrl& grid = Grid(list.page);
            const std::string address = grid.GetItemText(1, 0), mask = grid.GetItemText(1, 1);
            grid.PasteTextToGrid({1, 0}, "127.0.0.1/32\t255.0.255.0");
            EXPECT_EQ(grid.GetItemText(1, 0), address);
            EXPECT_EQ(grid.GetItemText(1, 1), mask);
            grid.PasteTextToGrid({1, 0}, "127.0.0.1 ");
            EXPECT_EQ(grid.GetItemText(1, 0), address);
        }
        // The add dialog takes its fields without their outer blanks, as the
        // server reads the address then.
        ASSERT_EQ(AddRows(list.page, {Enter({"10.77.0.1 ", "", "100", ""})}), 1);
        const int added = Grid(list.page).GetRowCount() - 1;
        EXPECT_EQ(Grid(list.page).GetItemText(added, 0), "10.77.0.1");
        EXPECT_EQ(Grid(list.page).GetItemText(added, Grid(list.page).GetColumnCount() - 1), "");
    }
}

// The reply to the greeting of an SMTP connection from 127.0.0.1.
std::string Greeting(int port) {
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return "connect failed";
    std::string line = test::ReadReplyLine(fd);
    (void)!::send(fd, "QUIT\r\n", 6, MSG_NOSIGNAL);
    ::close(fd);
    return line;
}

TEST_F(ListFieldsAddress, OnTheSmtpFirewallPageANetworkTypedWithASlashIsRefusedAndNothingSent) {
    fs::path main = ConfigFile("VELTRANE.DAT");
    test::SetKeyValues(main, {{"SMTPSecurityMode", "Deny"}});
    AppendLines("VELTRANE.DAT", "SMTPAddressSecurity=10.9.9.9,\r\n");
    LoadInto(model_);
    test::NorvikProcess server;
    auto log = [&] { return test::ReadAll(test::FindNoCase(dir_.path(), "norvik.log")); };
    ASSERT_TRUE(server.StartAndWaitForDispatcher(test::NorvikPath(), dir_.path())) << log();
    ASSERT_EQ(Greeting(smtpPort_).rfind("220", 0), 0u);
    const std::string before = test::ReadAll(main);

    Open({20});
    std::string said;
    AddRows(20, {[&](ui::Dialog& d) {
                said = RefusedOk(d, {"127.0.0.1/32", "", "", ""});
                d.GetDlgItemAs<ui::Button>(ui::kIdCancel)->Click();
            }});
    EXPECT_EQ(said,
              "SMTP Service Firewall: the address \"127.0.0.1/32\" is not read by the server: it "
              "holds a \"/\" (a network is written as its address and a subnet mask).");
    // The box as the operator sees it (its picture in VELTRANE_GRID_PNG_DIR
    // when asked for, else in the test's folder).
    const char* pictures = std::getenv("VELTRANE_GRID_PNG_DIR");
    ui::RenderedMessageBox box =
        ui::RenderMessageBox(said, "", ui::mb::kOk | ui::mb::kIconWarning,
                             (pictures ? std::string(pictures) : dir_.path()) + "/refusal.png");
    EXPECT_TRUE(box.saved && box.textFits);
    SaveReport refused = Save();
    EXPECT_EQ(refused.delta_lines, 0);
    EXPECT_TRUE(refused.delta_file.empty());
    EXPECT_EQ(test::ReadAll(main), before) << "nothing is written";
    EXPECT_EQ(Greeting(smtpPort_).rfind("220", 0), 0u) << "nothing reached the server";
    EXPECT_EQ(log().find("Malformed security"), std::string::npos);

    // The entry as the server reads it: the one address, its mask all ones.
    ASSERT_EQ(AddRows(20, {Enter({"127.0.0.1", "255.255.255.255", "", ""})}), 1);
    SaveReport saved = Save();
    ASSERT_TRUE(saved.problems.empty()) << saved.problems.front();
    EXPECT_EQ(saved.delta_lines, 1);
    EXPECT_NE(test::ReadAll(main).find("SMTPAddressSecurity=127.0.0.1,255.255.255.255"),
              std::string::npos);
    EXPECT_TRUE(test::WaitFor([&] { return Greeting(smtpPort_).rfind("421", 0) == 0; }, 60))
        << log();
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace veltrane::admin
