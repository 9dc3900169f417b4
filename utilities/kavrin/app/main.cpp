// Kavrin, the remote console: one dialog that logs on to a running server,
// follows its log and counters and sends its commands.
#include "platform/ui/application.h"
#include "platform/ui/picture.h"
#include "utilities/kavrin/app/kavrin_dialog.h"
#include "utilities/kavrin/app/res_kavrin.h"

using namespace veltrane;

int main(int argc, char** argv) {
    // There is no socket library to start on Linux, so no "Windows sockets
    // initialization failed." at start-up: a socket that cannot be made shows
    // as the connection's own failure when one is tried.
    ui::Application app(argc, argv);
    app.SetAppTitle("Kavrin");
    ui::RegisterPictures(kavrin::KavrinPictures());
    kavrin::CRemoteConsoleDlg dialog;
    dialog.DoModal();
    return 0;
}
