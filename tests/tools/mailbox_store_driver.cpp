// Drives the mailbox manager's store operations and the console's welcome
// message as their windows do, for the tests against a running server: the
// process can be stopped dead (SIGKILL) or held (SIGSTOP) at a step of the
// mailbox transaction.
//   mailbox_store_driver <step|-> kill|stop paste move|copy <target> <source>...
//   mailbox_store_driver <step|-> kill|stop delete <folder> <name>
//   mailbox_store_driver <step|-> kill|stop welcome <folder> <account>
// step is a number of common::MailboxStep (0 the lock taken ... 8 done), or
// "-" for none. Exit status 0 when the work was done, 1 when not.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "admin/model/change_builders.h"
#include "common/mailbox_door.h"
#include "platform/sys/path.h"
#include "utilities/cardell/store_operations.h"

namespace {

int stopAt = -1;
int stopSignal = SIGKILL;

bool StopAtStep(veltrane::common::MailboxStep step) {
    if (static_cast<int>(step) == stopAt) ::raise(stopSignal);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veltrane;
    if (argc < 5) {
        std::fprintf(stderr, "usage: see the file's head\n");
        return 2;
    }
    if (std::string_view(argv[1]) != "-") stopAt = std::atoi(argv[1]);
    stopSignal = std::string_view(argv[2]) == "stop" ? SIGSTOP : SIGKILL;
    common::SetMailboxStepHook(&StopAtStep);
    const std::string_view work = argv[3];
    if (work == "paste" && argc >= 6) {
        // The target is a mailbox folder of the base's users folder.
        const std::string target = argv[5];
        std::string folder = target;
        while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
        const std::string base = sys::FolderOf(sys::FolderOf(folder));
        cardell::MessagePaste paste(base, target, std::string_view(argv[4]) == "move");
        for (int i = 6; i < argc; ++i) (void)paste.CopyMailbox(argv[i]);
        std::printf("copied %d failed %d in use %d\n", paste.Copied(), paste.Failed(),
                    paste.FileInUse() ? 1 : 0);
        return paste.Failed() == 0 && !paste.FileInUse() ? 0 : 1;
    }
    if (work == "delete" && argc >= 6) {
        const cardell::DeleteReport report = cardell::DeleteMessages(argv[4], {argv[5]});
        return report.deleted == 1 ? 0 : 1;
    }
    if (work == "welcome" && argc >= 6) {
        admin::WelcomeMessageOptions options;
        options.create = true;
        const std::string refused = admin::WriteWelcomeMessage(argv[4], argv[5], "", false, options);
        if (!refused.empty()) std::fprintf(stderr, "%s\n", refused.c_str());
        return refused.empty() ? 0 : 1;
    }
    std::fprintf(stderr, "usage: see the file's head\n");
    return 2;
}
