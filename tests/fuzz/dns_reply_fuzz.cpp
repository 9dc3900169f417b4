// The DNS reply reader over arbitrary bytes (the same run the unit test feeds
// random and mutated answers).
#include "tests/fuzz/dns_reply_fuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    veltrane::mail::fuzz::FuzzDnsReply(data, size);
    return 0;
}
