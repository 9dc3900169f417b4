// Halvern: converts a configuration in the numbered layout in place.
#include "common/base_directory_lookup.h"
#include "platform/ui/application.h"
#include "wizards/halvern/upgrade.h"
#include "wizards/halvern/windows/halvern_pages.h"
#include "wizards/shell/windows/panel.h"

using namespace veltrane;

int main(int argc, char** argv) {
    // Memory that cannot be had ends the program: the conversion shows no
    // out-of-memory box.
    ui::Application app(argc, argv);
    app.SetAppTitle("Halvern");
    wizards::RegisterShellPictures();
    const std::string commandLine = common::JoinCommandLine(argc, argv);

    wizards::WizardView view(wizards::kIdWizardStart, 210,
                             wizards::UpgradePanel(wizards::UpgradeStep::Welcome));
    wizards::WizardFrame frame;
    view.driver = [&] {
        wizards::RunUpgradeWizard(common::PathSwitchValue(commandLine),
                                  common::BaseDirectoryLookup(false, commandLine), view, &frame);
        frame.PostCommand(wizards::kIdFileClose);
    };
    if (!frame.CreateWizardFrame("Veltrane 4 Upgrade Wizard", view)) return 1;
    return app.Run();
}
