// Mordane, the news administrator: one window that administers a news
// server over its administration commands.
#include "newsadmin/app/mordane_windows.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
    veltrane::ui::Application app(argc, argv);
    veltrane::newsadmin::CMordaneApp mordane(app);
    if (!mordane.InitInstance()) return 1;
    return app.Run();
}
