// The password text codec and the account and collector password texts:
// decoding any stored text must not fault, and what is encoded decodes back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/des.h"
#include "common/password_codec.h"
#include "tests/fuzz/fuzz_input.h"

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [choice, text] = fuzz::TakeChoice(data, size);
    // Any text a file may hold where a scrambled password belongs.
    (void)common::DecodePasswordText(text);
    (void)common::PasswordTextCodec(text, choice);
    const std::string host = std::string(text.substr(0, choice % 16));
    (void)common::DecryptCollectorPassword(text, host);

    // The plain text ends at a zero byte once stored, so only texts without
    // one come back whole.
    const std::string plain(text.substr(0, text.find('\0')));
    const std::string encoded = common::EncodePasswordText(plain);
    if (encoded.find_first_not_of("0123456789ABCDEF") != std::string::npos)
        fuzz::PropertyFailed("the password text is not upper-case hexadecimal");
    if (common::DecodePasswordText(encoded) != plain)
        fuzz::PropertyFailed("the password text does not decode to the password");
    if (common::DecryptCollectorPassword(common::EncryptCollectorPassword(plain, host), host) != plain)
        fuzz::PropertyFailed("the collector password does not decrypt to the password");
    (void)common::MakeAccountPasswordText(host, text);
    return 0;
}
