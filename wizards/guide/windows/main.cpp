// Guide: the first-configuration wizard of a base directory.
#include "common/base_directory_lookup.h"
#include "platform/ui/application.h"
#include "wizards/guide/windows/guide_pages.h"
#include "wizards/shell/windows/panel.h"

using namespace veltrane;

// Opens one frame around the guide's view; the driver stored in that view does the whole run over
// the command line and the registry value, then asks the frame to close.
int main(int argc, char** argv) {
    ui::Application app(argc, argv);
    app.SetAppTitle("Guide");
    wizards::RegisterShellPictures();
    const std::string commandLine = common::JoinCommandLine(argc, argv);

    wizards::WizardView view(wizards::kIdWizardStart, 180, wizards::GuideInitialPanel());
    wizards::WizardFrame frame;
    wizards::SystemProgramStarter starter;
    // Captures main's locals by reference, which holds because they live until app.Run() returns.
    view.driver = [&] {
        wizards::RunConfigurationGuide(common::PathSwitchValue(commandLine),
                                       common::BaseDirectoryLookup(false, commandLine), view,
                                       starter, &frame);
        frame.PostCommand(wizards::kIdFileClose);
    };
    if (!frame.CreateWizardFrame("Veltrane Configuration Guide", view)) return 1;
    return app.Run();
}
