// Mordane, the news administrator: one window that administers a news
// server over its administration commands.
#include "newsadmin/app/mordane_windows.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
    // There is no socket library to start on Linux, so no "Windows sockets
    // initialization failed." at start-up: a socket that cannot be made shows
    // as the connection's own failure. Nothing is kept in the registry store
    // and there is no recent-file list: Mordane opens no files. Memory that
    // cannot be had ends the program; there is no out-of-memory box.
    veltrane::ui::Application app(argc, argv);
    veltrane::newsadmin::CMordaneApp mordane(app);
    if (!mordane.InitInstance()) return 1;
    return app.Run();
}
