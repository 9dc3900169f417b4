// Fennick32, the telephone message pad: `fennick32 [settings file]`.
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "common/base_directory_lookup.h"
#include "platform/ui/application.h"
#include "platform/ui/picture.h"
#include "utilities/fennick32/app/phone_dialog.h"
#include "utilities/fennick32/app/res_fennick.h"
#include "utilities/ludwell32/pump/pumping_connector.h"

using namespace veltrane;

int main(int argc, char** argv) {
    // There is no socket library to start on Linux, so no "Windows sockets
    // initialization failed." at start-up: a socket that cannot be made shows
    // as the connection's own failure when one is tried.
    ui::Application app(argc, argv);
    app.SetAppTitle("Fennick");
    ui::RegisterPictures(fennick32::FennickPictures());
    fennick32::CPhoneMessageDlg pad(
        ludwell32::SettingsPathFromCommandLine(common::JoinCommandLine(argc, argv)),
        ludwell32::ProcessEnvironment(),
        ludwell32::MakePumpingConnector(ludwell32::MakeTcpConnector(std::chrono::seconds(30))));
    pad.DoModal();
    return 0;
}
