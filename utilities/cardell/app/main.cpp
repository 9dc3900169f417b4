// Cardell, the mailbox manager: `cardell [base directory]`. Any number of
// copies may run.
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/picture.h"
#include "utilities/cardell/app/cardell_dialog.h"
#include "utilities/cardell/app/res_cardell.h"

using namespace veltrane;

int main(int argc, char** argv) {
    ui::Application app(argc, argv);
    app.SetAppTitle("Cardell");
    ui::RegisterPictures(cardell::CardellPictures());
    // Only the first argument counts; one holding a blank stays whole.
    std::string line = "cardell";
    if (argc > 1) {
        std::string argument = argv[1];
        line += " " + (argument.find(' ') == std::string::npos ? argument : "\"" + argument + "\"");
    }
    cardell::CMailboxManagerDlg dialog(line);
    dialog.DoModal();
    return 0;
}
