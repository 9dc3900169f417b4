// Admin, the configuration console: `admin [base directory]`. Without an
// argument the base directory is ConfigDir of the machine store. Exit code
// 27 means the console started a new copy of itself.
#include "admin/shell/admin_app.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
    veltrane::ui::Application app(argc, argv);
    int code = 1;
    {
        veltrane::admin::CAdminApp admin;
        if (!admin.InitInstance(argc, argv)) return 1;
        code = app.Run();
        admin.ExitInstance();
    }
    return code;
}
