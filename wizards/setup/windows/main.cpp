// Setup: installs the suite into a base directory and hands over to Guide or
// Halvern.
#include "platform/ui/application.h"
#include "wizards/setup/windows/setup_pages.h"
#include "wizards/shell/windows/pages.h"
#include "wizards/shell/windows/panel.h"

using namespace veltrane;

int main(int argc, char** argv) {
    ui::Application app(argc, argv);
    app.SetAppTitle("Setup");
    wizards::RegisterShellPictures();

    wizards::WizardView view(wizards::kIdSetupStart, 180, {});
    wizards::WizardFrame frame;
    wizards::SystemProgramStarter starter;
    // Runs the whole install sequence in one call, with the view passed in as its panel. The
    // lambda captures frame, view and starter by reference, so these locals must stay alive until
    // app.Run() returns.
    view.driver = [&] {
        wizards::SetupPages pages(&frame);
        wizards::MessageBoxPrompter prompter(&frame);
        wizards::RunInstallation(wizards::DefaultInstallEnvironment(), pages, prompter, view,
                                 starter);
        // The install report is dropped, so a cancelled run and a finished one both end by asking
        // the frame to exit.
        frame.PostCommand(wizards::kIdAppExit);
    };
    if (!frame.CreateWizardFrame("Veltrane Installation", view)) return 1;
    return app.Run();
}
