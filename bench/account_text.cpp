// Prints the stored password text of an account, so the benchmark can add
// accounts to a throw-away USERS.DAT. Usage: account_text NAME PASSWORD
#include <cstdio>

#include "common/des.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: account_text NAME PASSWORD\n");
        return 2;
    }
    std::printf("%s\n", veltrane::common::MakeAccountPasswordText(argv[1], argv[2]).c_str());
    return 0;
}
