// The fake news server as a program of its own, for tests that start the news
// administrator as a process: seeded with the sample groups, users and
// articles, it prints "port N" on its first line, then every line a client
// sends as "> line", and ends on SIGINT or SIGTERM. Started with
// "--endless-users" it answers "!USERLIST" with a list that never ends, with
// "--huge-groups" "!LIST" with 60 MB of newsgroups, with "--large-article"
// every article's header (what Mordane shows first) with 60 lines of a
// million bytes, with "--endless-article" with such lines for ever, with
// "--held-article" with 20 such lines and then nothing, the answer held open:
// hostile servers for a person trying how Mordane bears them.
#include "tests/support/newsadmin_fake_server.h"

#include <signal.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked before the server's thread starts, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    namespace fake = veltrane::newsadmin::fake;
    fake::Behaviour behaviour;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--endless-users") behaviour.flood = fake::EndlessUserList();
    if (mode == "--huge-groups") behaviour.flood = fake::HugeGroupList();
    if (mode == "--large-article") behaviour.flood = fake::LargeArticle();
    if (mode == "--endless-article") behaviour.flood = fake::EndlessArticle();
    if (mode == "--held-article") behaviour.flood = fake::HeldArticle(20);
    behaviour.onLine = [](const std::string& line) {
        std::printf("> %s\n", line.c_str());
        std::fflush(stdout);
    };
    fake::Server server(fake::SampleState(), behaviour);
    std::printf("port %u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
