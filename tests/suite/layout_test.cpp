// One look over every dialog and page of the suite as the window layer builds
// and opens them: no control leaves its dialog or its group box, drop-downs
// show their longest item, check boxes with their text on the left keep
// their boxes in one column, the caption fits the title bar, a modal dialog
// has no minimise or maximise button, and a dialog lies in the screen's work
// area with OK and Cancel in sight (admin_dialogs_scaled_xvfb.py runs it at
// twice the scale).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "admin/dialogs/account_password.h"
#include "admin/dialogs/auto_responder_dialog.h"
#include "admin/dialogs/domain_collector_dialogs.h"
#include "admin/dialogs/enter_data.h"
#include "admin/dialogs/ravelin_dialogs.h"
#include "admin/dialogs/resource_files.h"
#include "admin/dialogs/schedule_autocc.h"
#include "admin/dialogs/system_message_dialogs.h"
#include "admin/dialogs/user_dialogs.h"
#include "admin/model/records.h"
#include "admin/pages/form_page.h"
#include "admin/pages/grid_page.h"
#include "admin/res/res_admin.h"
#include "newsadmin/app/res_mordane.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog.h"
#include "platform/ui/layout_check.h"
#include "platform/ui/message_box.h"
#include "platform/ui/test_helpers.h"
#include "server/norvik/res_norvik.h"
#include "tests/platform/ui/ui_test_app.h"
#include "utilities/cardell/app/res_cardell.h"
#include "utilities/fennick32/app/res_fennick.h"
#include "utilities/kavrin/app/res_kavrin.h"
#include "utilities/ludwell32/app/res_ludwell.h"
#include "utilities/pelloran/app/res_pelloran.h"
#include "utilities/tollivar/app/res_tollivar.h"
#include "wizards/guide/windows/guide_pages.h"
#include "wizards/halvern/windows/halvern_pages.h"
#include "wizards/setup/windows/setup_pages.h"

namespace veltrane {
namespace {

ui::Application& App() { return ui::testing::TestApp(); }

// With VELTRANE_LAYOUT_SHOTS naming a folder (the Xvfb scripts), the
// windows users reported stay on the screen until the script took their
// picture: it reads the name from the folder's "ready" and deletes the file.
bool Pose(const std::string& name) {
    static const std::set<std::string> reported = {
        "Edit Remote Domain Settings",  "Edit Hosted Domain Settings",
        "Edit User Account",            "Edit AutoResponder",
        "Edit POP Collector",           "Edit Kavrin Control Item",
        "Connect to Veltrane Server",   "Configure Ravelin Virus Scan",
        "Configure Ravelin Attachment Storage",
        "Services",                     "message box",                 "page tree"};
    const char* dir = std::getenv("VELTRANE_LAYOUT_SHOTS");
    if (!dir || !reported.count(name)) return false;
    std::string ready = std::string(dir) + "/ready";
    std::ofstream(ready) << name;
    return ui::PumpUntil([&] { return !std::filesystem::exists(ready); }, 60000);
}

// What the window does by itself once it shows (a timer of a control that
// resizes itself, say) happens before it is judged.
void Settle() {
    ui::PumpUntil([] { return false; }, 60);
}

// Opens the dialog as its program does (modal) and reads its faults.
std::vector<std::string> FaultsOfModal(ui::Dialog& dialog) {
    std::vector<std::string> faults;
    ui::ModalChain chain({[&](ui::Dialog& d) {
        Settle();
        faults = ui::LayoutFaults(d);
        Pose(d.Template().caption);
        d.EndDialog(ui::kIdCancel);
    }});
    dialog.DoModal();
    if (chain.Answered() != 1) faults.push_back("\"" + dialog.Template().caption + "\" never opened");
    return faults;
}

void ExpectNoFaults(const std::vector<std::string>& faults) {
    for (const std::string& f : faults) ADD_FAILURE() << f;
}

struct Program {
    const char* name;
    const ui::Resources& resources;
};

TEST(SuiteLayoutTest, EveryDialogOfEveryProgramsResources) {
    App();
    for (const Program& p : {Program{"admin", admin::AdminResources()},
                             Program{"norvik", norvik::NorvikResources()},
                             Program{"kavrin", kavrin::KavrinResources()},
                             Program{"cardell", cardell::CardellResources()},
                             Program{"tollivar", tollivar::TollivarResources()},
                             Program{"pelloran", pelloran::PelloranResources()},
                             Program{"fennick32", fennick32::FennickResources()},
                             Program{"ludwell32", ludwell32::LudwellResources()},
                             Program{"mordane", newsadmin::MordaneResources()}}) {
        SCOPED_TRACE(p.name);
        for (const auto& [id, tmpl] : p.resources.dialogs) {
            ui::Dialog dialog(tmpl);
            ExpectNoFaults(FaultsOfModal(dialog));
        }
    }
}

TEST(SuiteLayoutTest, EveryItemDialogOfTheConsole) {
    App();
    admin::AutoResponderRecord responder;
    admin::RavelinTypeSetRecord typeSet;
    admin::RavelinRuleRecord rule;
    admin::SystemMessageEntry message;
    std::string folder = std::filesystem::current_path().string();
    std::vector<std::function<std::unique_ptr<ui::Dialog>()>> makers = {
        [] { return std::make_unique<admin::CSetAccountPasswordDlg>(); },
        [] {
            return std::make_unique<admin::CSetAccountPasswordDlg>(
                admin::RenamedAccountPrompt("postmaster-of-the-sales-office", "sales-postmaster"));
        },
        [&] {
            return std::make_unique<admin::CEditAutoResponderDlg>(folder, responder.attachments,
                                                                  responder.security_items);
        },
        [] { return std::make_unique<admin::CEditHostedDomainDlg>(); },
        [] { return std::make_unique<admin::CEditRemoteDomainDlg>(); },
        [] { return std::make_unique<admin::CEditKavrinControlItemDlg>(); },
        [] { return std::make_unique<admin::CPOPRedirectionDlg>(); },
        [] { return std::make_unique<admin::CEditPOPCollectorDlg>(); },
        [] { return std::make_unique<admin::CTollivarPathDlg>(); },
        [] { return std::make_unique<admin::CEnterDataDlg>(); },
        [] {
            return std::make_unique<admin::CRavelinListDlg>(admin::CRavelinListDlg::Kind::MimeTypes);
        },
        [] {
            return std::make_unique<admin::CRavelinListDlg>(admin::CRavelinListDlg::Kind::FileNames);
        },
        [] { return std::make_unique<admin::CRavelinVirusScanDlg>(nullptr); },
        [] { return std::make_unique<admin::CRavelinAttachmentStorageDlg>(); },
        [] { return std::make_unique<admin::CRavelinAttachmentRemovalDlg>(); },
        [] { return std::make_unique<admin::CRavelinAttachmentEMailDlg>(); },
        [&] { return std::make_unique<admin::CRavelinAttachmentControlDlg>(typeSet, nullptr); },
        [&] { return std::make_unique<admin::CEditRavelinTypesetDlg>(typeSet, nullptr); },
        [&] { return std::make_unique<admin::CEditRavelinRuleDlg>(rule, nullptr); },
        [&] { return std::make_unique<admin::CSelectFileDlg>(folder); },
        [] { return std::make_unique<admin::CEditResourceFileDlg>(); },
        [] { return std::make_unique<admin::CAddScheduledTimesDlg>(); },
        [] { return std::make_unique<admin::CEditAutoCCAddressDlg>(); },
        [] { return std::make_unique<admin::CSysMsgInfoDlg>(); },
        [&] { return std::make_unique<admin::CEditSysMsgDlg>(message); },
        [&] { return std::make_unique<admin::CEditSysMsgTextDlg>(message); },
        [] { return std::make_unique<admin::CEditUserAccountDlg>(); },
        [] { return std::make_unique<admin::CEditUserLinkGroupDlg>(); },
    };
    for (auto& make : makers) {
        std::unique_ptr<ui::Dialog> dialog = make();
        ExpectNoFaults(FaultsOfModal(*dialog));
    }
}

TEST(SuiteLayoutTest, EveryPageAndDialogOfTheWizards) {
    App();
    using namespace wizards;
    GuideAnswers answers;
    for (int page = 0; page <= static_cast<int>(GuidePage::Summary); ++page) {
        GuideWizardPage dialog(static_cast<GuidePage>(page), answers);
        ExpectNoFaults(FaultsOfModal(dialog));
    }
    AddDomainDialog addDomain;
    ExpectNoFaults(FaultsOfModal(addDomain));
    AddUserDialog addUser;
    ExpectNoFaults(FaultsOfModal(addUser));
    GuideCompletePage complete("Summary", true);
    ExpectNoFaults(FaultsOfModal(complete));
    UpgradeCompletePage upgraded("Summary");
    ExpectNoFaults(FaultsOfModal(upgraded));
    // Setup opens its pages itself: each is read as it opens.
    std::vector<std::string> faults;
    auto look = [&](ui::Dialog& d) {
        Settle();
        for (std::string& f : ui::LayoutFaults(d)) faults.push_back(std::move(f));
        // A picture of each page for a look, when VELTRANE_PNG_DIR names a folder.
        if (const char* dir = std::getenv("VELTRANE_PNG_DIR"))
            d.RenderToPng(std::string(dir) + "/setup_" + std::to_string(d.Template().id) + ".png");
        d.EndDialog(ui::kIdCancel);
    };
    ui::ModalChain chain({look, look, look, look, look, look, look});
    SetupPages setup;
    InstallChoices choices;
    std::string path;
    bool backup = false;
    setup.InstallDirectories(choices);
    setup.ManualsPath(path);
    setup.RunGuide();
    setup.ExistingConfiguration(backup);
    setup.RunUpgradeWizard(backup);
    setup.InstallDoneNew();
    setup.InstallDoneUpdate();
    EXPECT_EQ(chain.Answered(), 7);
    ExpectNoFaults(faults);
}

// A page inside a sheet of the console's page area, as the console shows it.
std::vector<std::string> FaultsOfPage(const ui::DialogTemplate& tmpl) {
    const ui::DialogTemplate& welcome = *admin::AdminResources().FindDialog(admin::kIddWelcome);
    ui::Rect area = ui::DialogUnitsToPixels(*welcome.controls.front().position, welcome.font);
    ui::Rect pageRect{0, 0, area.Width(), area.Height()};
    ui::Window host;
    ui::PropertyPage page(tmpl);
    ui::PropertySheet sheet("Admin");
    sheet.AddPage(&page);
    if (!host.CreateEx(nullptr, pageRect, 0, tmpl.caption) || !sheet.Create(&host, pageRect))
        return {"\"" + tmpl.caption + "\" could not be made"};
    host.ShowWindow(ui::ShowCommand::Show);
    Settle();
    std::vector<std::string> faults = ui::LayoutFaults(page);
    Pose(tmpl.caption);
    return faults;
}

TEST(SuiteLayoutTest, EveryPageOfTheConsole) {
    App();
    for (const admin::FormPageInfo& info : admin::FormPages())
        ExpectNoFaults(FaultsOfPage(admin::MakeFormTemplate(info.index)));
    for (const admin::GridPageRow& row : admin::ListTable())
        ExpectNoFaults(FaultsOfPage(admin::MakeGridTemplate(row)));
}

// Only for the pictures: a long refusal in a message box, and the console's
// page tree with a name longer than its pane.
TEST(SuiteLayoutTest, PicturesOfAMessageBoxAndThePageTree) {
    App();
    if (!std::getenv("VELTRANE_LAYOUT_SHOTS")) GTEST_SKIP() << "only for suite_layout_xvfb.py";
    std::string ready = std::string(std::getenv("VELTRANE_LAYOUT_SHOTS")) + "/ready";
    std::ofstream(ready) << "message box";
    ui::MessageBox(nullptr,
                   "The password of this POP collector holds 300 characters; a collector "
                   "password holds at most 255.\n\n" +
                       std::string(300, 'x'),
                   "Admin", ui::mb::kIconError);
    ui::Window host;
    ASSERT_TRUE(host.CreateEx(nullptr, {0, 0, 200, 240}, 0, "Page tree"));
    ui::TreeView tree(ui::cs::kHasButtons | ui::cs::kHasLines | ui::cs::kShowSelAlways);
    ASSERT_TRUE(tree.Create(host, {0, 0, 200, 240}, 1));
    ui::TreeItem top = tree.InsertItem("Configuration");
    tree.InsertItem("Routing of mail for remote domains with POP download", top);
    tree.InsertItem("Enable Services", top);
    tree.Expand(top, true);
    host.ShowWindow(ui::ShowCommand::Show);
    Pose("page tree");
}

}  // namespace
}  // namespace veltrane
