// Lines the server acts on otherwise than written, as the console's pages
// show them: masks it reads by the older rule are noted with what it admits,
// a responder list that begins with "|" is shown whole and kept by an edit,
// and the pick-up folders' priority switch carries the hint that the server
// does not act on it.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "admin/dialogs/auto_responder_dialog.h"
#include "admin/dialogs/enter_data.h"
#include "admin/dialogs/list_grid.h"
#include "platform/ui/input_simulation.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/engine_state.h"
#include "tests/admin/pages/grid_page_fixture.h"

namespace veltrane::admin {
namespace {

using Texts = std::vector<std::string>;

constexpr int kSMTPFirewallPage = 20;
constexpr int kMailScanPage = 37;
constexpr int kRespondersPage = 53;

class ListFieldsPages : public testing::GridPageFixture {
  public:
    void PrepareBase() override {
        const std::string main = ConfigPath("VELTRANE.DAT");
        std::string text = dir_.ReadFile(main);
        const std::string mode = "SMTPSecurityMode=Allow\r\n";
        text.insert(text.find(mode) + mode.size(),
                    "SMTPAddressSecurity=127.0.0.8,255.255.255.0,extra\r\n"
                    "SMTPAddressSecurity=127.0.0.32,255.0.255.0\r\n"
                    "SMTPAddressSecurity=127.0.1.0,255.255.255.0\r\n");
        dir_.WriteFile(main, text);
        dir_.WriteFile(ConfigPath("RESPOND.DAT"), "[AutoResponders]\r\n" + Responder() + "\r\n");
        dir_.WriteFile(ConfigPath("MAILSCAN.DAT"),
                       "[Scan Directories]\r\nScanDir=/srv/pickup,,,y\r\n");
    }
    static std::string Responder() {
        return "AutoResponder=att@veltrane.test,Enabled,Yes,Reply att,,,,,|/x/a.txt,"
               "|bob@veltrane.test";
    }
    static void Picture(GridPage& page, const char* name) {
        if (const char* pictures = std::getenv("VELTRANE_GRID_PNG_DIR")) {
            EXPECT_TRUE(page.RenderToPng(std::string(pictures) + "/" + name));
        }
    }
};

// The server admits .8 to .15 and .32 to .63 by these masks; the page says
// so beside them, and notes nothing beside a mask it reads as written.
TEST_F(ListFieldsPages, MasksReadByTheOlderRuleAreNotedWithWhatTheServerAdmits) {
    auto server = std::make_unique<engine::EngineState>();
    ASSERT_EQ(engine::InitEngineState(*server, 1'700'000'000), 0);
    ASSERT_EQ(engine::ReadSystemConfiguration(*server, dir_.path()), 0);
    auto admitted = [&server](const std::string& address) {
        engine::IpSecurityEntry matched;
        (void)server->smtpAccess->CheckIpSecurity(address, &matched);
        return matched.address;
    };
    EXPECT_EQ(admitted("127.0.0.7"), "");
    EXPECT_EQ(admitted("127.0.0.8"), "127.0.0.8");
    EXPECT_EQ(admitted("127.0.0.15"), "127.0.0.8");
    EXPECT_EQ(admitted("127.0.0.16"), "");
    EXPECT_EQ(admitted("127.0.0.63"), "127.0.0.32");
    EXPECT_EQ(admitted("127.0.0.64"), "");

    Open({kSMTPFirewallPage});
    EXPECT_EQ(ColumnTexts(kSMTPFirewallPage, 2),
              (Texts{"older rule: admits 127.0.0.8 to 127.0.0.15",
                     "older rule: admits 127.0.0.32 to 127.0.0.63", ""}));
    Picture(List(kSMTPFirewallPage), "older_masks.png");
    EXPECT_EQ(Save().delta_lines, 0);
}

// The responder's lists begin with "|": the dialog shows the attachment and
// the security item the server acts on; an ordinary edit keeps both, and a
// save without one leaves the line as it was.
TEST_F(ListFieldsPages, AResponderListBeginningWithABarIsShownWholeAndKeptByAnEdit) {
    Open({kRespondersPage});
    auto details = [this](std::function<void(CEditAutoResponderDlg&)> inside) {
        SelectRows(kRespondersPage, {1});
        return ClickWith(kRespondersPage, kIdcDetails, {[inside](ui::Dialog& d) {
                             inside(dynamic_cast<CEditAutoResponderDlg&>(d));
                         }});
    };
    Texts attachments, security;
    ASSERT_EQ(details([&](CEditAutoResponderDlg& d) {
                  attachments = ListRows(d.attachmentGrid);
                  security = ListRows(d.securityGrid);
                  if (const char* pictures = std::getenv("VELTRANE_GRID_PNG_DIR")) {
                      EXPECT_TRUE(d.RenderToPng(std::string(pictures) + "/responder_bar.png"));
                  }
                  d.GetDlgItemAs<ui::Button>(ui::kIdCancel)->Click();
              }),
              1);
    EXPECT_EQ(attachments, Texts{"/x/a.txt"});
    EXPECT_EQ(security, Texts{"bob@veltrane.test"});
    EXPECT_EQ(Save().delta_lines, 0);
    EXPECT_EQ(Values("RESPOND.DAT", "[AutoResponders]", "AutoResponder"),
              Texts{Responder().substr(std::string("AutoResponder=").size())});

    // An ordinary edit: another security item.
    SelectRows(kRespondersPage, {1});
    ASSERT_EQ(ClickWith(kRespondersPage, kIdcDetails,
                        {[](ui::Dialog& d) {
                             d.GetDlgItemAs<ui::Button>(auto_responder::kAddSecurityId)->Click();
                             d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
                         },
                         [](ui::Dialog& e) {
                             e.SetDlgItemText(enter_data::kEditIds[0], "carol@veltrane.test");
                             e.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
                         }}),
              2);
    SaveReport saved = Save();
    ASSERT_TRUE(saved.problems.empty()) << saved.problems.front();
    const Texts lines = Values("RESPOND.DAT", "[AutoResponders]", "AutoResponder");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("/x/a.txt"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("bob@veltrane.test|carol@veltrane.test"), std::string::npos)
        << lines[0];
}

// A priority written "y" is off for the server (it takes the word Yes), and
// so it is shown; the switch carries the hint that the server does not act
// on it, on the grid and in the Add dialog.
TEST_F(ListFieldsPages, ThePickUpPriorityIsShownAsReadAndHintedAsNotActedOn) {
    Open({kMailScanPage});
    EXPECT_EQ(ColumnTexts(kMailScanPage, 3), Texts{"F"});
    EXPECT_EQ(ui::SimulateToolTip(*List(kMailScanPage).GetDlgItem(1152)),
              std::string("Priority Mail: ") + kNotActedOnText);
    std::string tip;
    AddRows(kMailScanPage, {[&tip](ui::Dialog& d) {
                tip = ui::SimulateToolTip(*d.GetDlgItem(enter_data::kYesNoIds[3]));
                d.GetDlgItemAs<ui::Button>(ui::kIdCancel)->Click();
            }});
    EXPECT_EQ(tip, kNotActedOnText);
    Picture(List(kMailScanPage), "pickup_priority.png");
    EXPECT_EQ(Save().delta_lines, 0);
}

}  // namespace
}  // namespace veltrane::admin
