// libFuzzer entry for the DNS reply reader. Not part of the default build;
// build it with clang from the source folder, for example:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -I. \
//     tests/fuzz/dns_reply_fuzz.cpp server/mail/dns_message.cpp \
//     server/engine/log.cpp server/engine/time_text.cpp platform/sys/*.cpp -o dns_reply_fuzz
// and run ./dns_reply_fuzz (add -max_total_time=60 for a bounded run).
#include "tests/fuzz/dns_reply_fuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    veltrane::mail::fuzz::FuzzDnsReply(data, size);
    return 0;
}
