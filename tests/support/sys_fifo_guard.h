// Runs a step that may open a FIFO nobody writes to. Code that waits on it
// would hang the test; the step runs in a thread of its own, and a reader
// still caught at the deadline is let go by opening the FIFO for writing,
// so the test fails instead.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>
#include <utility>

#include "tests/support/sys_wait.h"

namespace veltrane::test {

template <class Step>
auto WithoutWaitingOn(const std::string& fifo, Step step) {
    auto running = std::async(std::launch::async, std::move(step));
    if (running.wait_for(kEventDeadline) == std::future_status::timeout) {
        ADD_FAILURE() << "waited on the FIFO " << fifo;
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    return running.get();
}

}  // namespace veltrane::test
