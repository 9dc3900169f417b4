// Tollivar's frame, its commands and its About dialog.
#include "utilities/tollivar/app/main_frame.h"

#include "common/base_directory_lookup.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/picture.h"
#include "utilities/tollivar/app/res_tollivar.h"

namespace veltrane::tollivar {

CAboutDlg::CAboutDlg() : ui::Dialog(*TollivarResources().FindDialog(id::kAboutDialog)) {}

// Fills the picture control when the dialog opens; a template without control 1000 just shows no
// icon.
bool CAboutDlg::OnInitDialog() {
    if (auto* icon = GetDlgItemAs<ui::Picture>(1000))
        icon->SetBitmap(ui::Bitmap::Load(id::kAboutIcon));
    return true;
}

CMainFrame::CMainFrame() : trayIcon_(TollivarResources(), "IDI_TRAYICON") {}

// The icon goes first, while the frame's window still exists.
CMainFrame::~CMainFrame() {
    trayIcon_.RemoveIcon();
    DestroyWindow();
}

// The window comes before the icon. If either fails, the command line is not read and no command
// is bound; main then reports the missing notification area and ends.
bool CMainFrame::Create(std::string_view commandLine) {
    if (!CreateEx(nullptr, {0, 0, 10, 10}, 0, "Tollivar")) return false;
    if (!trayIcon_.Create(kTrayTip, "IDI_TRAYICON", id::kTrayIcon)) return false;
    trayIcon_.SetDefaultMenuItem(2, true);
    settings_ = ParseTollivarCommandLine(commandLine);
    UseInstalledTriggerFile(settings_, common::BaseDirectoryLookup(false, ""));
    BindCommand(id::kActivatePoll, [this] { OnActivatePoll(); });
    BindCommand(ui::kIdAppAbout, [] {
        CAboutDlg about;
        about.DoModal();
    });
    BindCommand(ui::kIdAppExit, [] { ui::Application::Quit(0); });
    return true;
}

// The file is written before the animation starts, so the frames show the real outcome. A failure
// is reported in no other way.
void CMainFrame::OnActivatePoll() {
    bool written = static_cast<bool>(WriteTriggerFile(settings_.triggerPath, settings_.options));
    trayIcon_.Animation().PlayResult(written);
}

}  // namespace veltrane::tollivar
