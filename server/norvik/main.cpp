// Norvik, the mail server. Until the engine is in place this only says so.
#include <cstdio>

int main(int argc, char** argv) {
    std::fprintf(stderr, "norvik: the server engine is not built yet (base directory: %s)\n",
                 argc > 1 ? argv[1] : ".");
    return 0;
}
