// The fake news server as a program of its own, for tests that start the news
// administrator as a process: seeded with the sample groups, users and
// articles, it prints "port N" on its first line, then every line a client
// sends as "> line", and ends on SIGINT or SIGTERM.
#include "tests/support/newsadmin_fake_server.h"

#include <signal.h>

#include <cstdio>
#include <string>

int main() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked before the server's thread starts, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    veltrane::newsadmin::fake::Behaviour behaviour;
    behaviour.onLine = [](const std::string& line) {
        std::printf("> %s\n", line.c_str());
        std::fflush(stdout);
    };
    veltrane::newsadmin::fake::Server server(veltrane::newsadmin::fake::SampleState(), behaviour);
    std::printf("port %u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
