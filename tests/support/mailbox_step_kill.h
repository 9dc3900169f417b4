// Runs work in a child process that the mailbox transaction's step hook
// kills (SIGKILL) at one step, as a crash at that step would end it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/mailbox_door.h"

namespace veltrane::test {

inline common::MailboxStep& StepToKillAt() {
    static common::MailboxStep step;
    return step;
}

inline bool KillAtStep(common::MailboxStep step) {
    if (step == StepToKillAt()) ::raise(SIGKILL);
    return false;
}

// True when the kill struck.
template <class Work>
bool KilledAt(common::MailboxStep step, Work work) {
    const pid_t child = ::fork();
    if (child == 0) {
        StepToKillAt() = step;
        common::SetMailboxStepHook(&KillAtStep);
        work();
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

}  // namespace veltrane::test
