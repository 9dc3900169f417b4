// Details (or Edit) then OK without a change changes nothing, on every list
// page whose table row gives it that button: the dialog is opened through
// the page's button, on one row and on several, over rows that hold values
// other than the defaults in every field. The console stays unmarked, Save &
// Apply finds nothing to queue and the files stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "admin/model/save_and_apply.h"
#include "admin/pages/grid_page.h"
#include "admin_shell_fixture.h"
#include "common/des.h"
#include "common/password_codec.h"
#include "platform/ui/controls.h"

namespace veltrane::admin::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::map<std::string, std::string> Snapshot(const std::string& base) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(base))
        if (e.is_regular_file()) files[e.path().string()] = ReadAll(e.path());
    return files;
}

void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Collector lines in delivery modes 1, 2 and 3, every flag on, every text
// set, a rule the Ravelin page lists and one it does not.
std::string Collector(const std::string& server, const std::string& mode, const std::string& rule) {
    return "POPCollector=" + server + ",login," + "Enabled," +
           common::EncryptCollectorPassword("Secret-" + server, server) +
           ",Yes,Yes,500,Yes,Yes,Yes,Yes,100," + mode +
           ",box,fwd@far.test,redirect.far.test,from@far.test,to@far.test,Leave," + rule + "\r\n";
}

class DetailsUnchangedTest : public AdminShellTest {
  protected:
    std::string MakeBase() {
        std::string base = CopySample();
        std::string config = base + "/config/";
        Append(config + "DOMAIN.DAT",
               "RemoteDomain=far.test,Enabled,mx.far.test,Enabled,Discard,farbox\r\n"
               "RemoteDomain=near.test,Disabled,mx.near.test,Enabled,Reply,nearbox\r\n");
        // Hosted domains stand before the remote section: rewrite the file.
        std::string domains = ReadAll(config + "DOMAIN.DAT");
        domains.replace(domains.find("[Remote Domains]"), 0,
                        "HostedDomain=reply.test,Enabled,Reply\r\n"
                        "HostedDomain=drop.test,Disabled,Discard\r\n");
        std::ofstream(config + "DOMAIN.DAT", std::ios::binary) << domains;
        Append(config + "USERS.DAT",
               "UserAccount=dora,Dora Day,dorastore,AB12CD,Enabled,Enabled,Enabled,dnote,Yes,Yes,"
               "Yes,Yes,dora@far.test,queue1,Yes,2048,Strict\r\n"
               "UserAccount=ed,Ed Eel,edstore,EF3456,Disabled,Enabled,Enabled,enote,Yes,Yes,Yes,"
               "Yes,ed@far.test,queue2,Yes,4096,GoneRule\r\n");
        Append(config + "CONNECT.DAT", Collector("pop1.far.test", "Mailbox", "Strict") +
                                           Collector("pop2.far.test", "Forward", "GoneRule") +
                                           Collector("pop3.far.test", "Redirect", "Loose"));
        Append(config + "VELTRANE.DAT",
               "[Management]\r\nKavrinPassword=operator," + common::EncodePasswordText("Op-Secret") +
                   ",10110101\r\n"
                   "[Tollivar]\r\nTollivarPath=trigger/one.trg,01011020\r\n"
                   "TollivarPath=trigger/two.trg,10101201\r\n");
        Append(config + "RESPOND.DAT",
               "AutoResponder=away@veltrane.test,Enabled,Enabled,Away,reply@far.test,away.txt,"
               "list@veltrane.test,gone@veltrane.test,a1.txt|a2.txt,far.test|near.test\r\n"
               "AutoResponder=info@veltrane.test,Disabled,Enabled,Info,info@far.test,info.txt,"
               "gone@veltrane.test,list@veltrane.test,b1.txt,veltrane.test\r\n");
        Append(config + "AUTOCC.DAT",
               "AutoCC=list@veltrane.test,111110000,t1@far.test|t2@far.test\r\n"
               "AutoCC=watch@veltrane.test,010100000,t3@far.test\r\n");
        Append(config + "RAVELIN.DAT",
               "RavelinRule=Strict,R,Strict rule\r\nRavelinRule=Loose,X,Loose rule\r\n"
               "RavelinTypeSetInfo=Strict,Programs,E,P,attach/store,I,D,E,R,repl.txt,E,"
               "sec@veltrane.test,E,reply.txt,E,alert@veltrane.test,alert.txt,E,scan,scanpw,"
               "GoneRule,application/x-exe|application/zip,*.exe|*.com\r\n");
        return base;
    }

    // Selects the rows first to last by their first cell.
    static void Select(CVersaGridCtrl& grid, int first, int last) {
        // As a click and a Shift+click on rows: every cell of each row.
        grid.SetSelectedRange(first, 0, last, grid.GetColumnCount() - 1, false);
    }
};

TEST_F(DetailsUnchangedTest, OKWithoutAChangeStoresNothingOnAnyPage) {
    std::string base = MakeBase();
    ASSERT_TRUE(Start({base}));
    ASSERT_TRUE(app->model.DamagedConfigFiles.empty());
    const auto before = Snapshot(base);

    std::vector<int> pages;
    for (const GridPageRow& row : ListTable()) {
        bool button = row.details;
        for (const ui::ControlTemplate& c : row.extra_controls) button = button || c.id == kIdcDetails;
        if (button && !row.read_only) pages.push_back(row.index);
    }
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 27, 32, 33, 48, 53, 54, 58, 62}));

    // The rules page first, so that the item dialogs offer its rules.
    Sheet().SetActivePage(58);
    for (int index : pages) {
        Sheet().SetActivePage(index);
        GridPage* page = Sheet().Page(index);
        ASSERT_TRUE(page && page->Grid()) << index;
        CVersaGridCtrl& grid = *page->Grid();
        int first = grid.GetFixedRowCount();
        int last = grid.GetRowCount() - 1;
        ASSERT_GE(last, first + 1) << "page " << index << " needs two rows";
        // The last row (the fixture's), then every row.
        for (int from : {last, first}) {
            Select(grid, from, last);
            ASSERT_TRUE(page->GetDlgItem(kIdcDetails)->IsWindowEnabled()) << index;
            std::string caption;
            ui::ModalChain chain({[&](ui::Dialog& d) {
                caption = d.GetWindowText();
                d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
            }});
            page->GetDlgItemAs<ui::Button>(kIdcDetails)->Click();
            // Tollivar's Details and the system messages' Edit take one row only.
            bool oneRowOnly = index == 33 || index == 62;
            EXPECT_EQ(chain.Answered(), oneRowOnly && from != last ? 0 : 1) << index;
            EXPECT_TRUE(messages.empty()) << index << " " << caption << ": " << messages[0].text;
            EXPECT_EQ(app->model.ModifiedFlag, 0) << "page " << index << ", " << caption;
            messages.clear();
        }
    }

    SaveReport report = OnSaveAndApply(app->model, *app->GetMainFrame());
    EXPECT_EQ(report.delta_lines, 0);
    EXPECT_EQ(report.delta_file, "");
    EXPECT_TRUE(report.problems.empty());
    const auto after = Snapshot(base);
    for (const auto& [path, content] : before) {
        auto it = after.find(path);
        ASSERT_NE(it, after.end()) << path;
        EXPECT_EQ(it->second, content) << path;
    }
    EXPECT_EQ(after.size(), before.size());
}

}  // namespace
}  // namespace veltrane::admin::testing
