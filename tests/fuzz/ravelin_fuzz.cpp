// The attachment filter's MIME walk over an arbitrary message, with a rule
// that matches executables and every application type, and base64 and
// quoted-printable decoding of every section it meets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/mail/filter/ravelin_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const veltrane::engine::RavelinRuleDef rule = [] {
        veltrane::engine::RavelinRuleDef r;
        r.name = "Fuzz";
        veltrane::engine::RavelinTypeSet set;
        set.ruleName = "Fuzz";
        set.fileNamePatterns = {"*.exe"};
        set.mimeTypes = {"application/*"};
        set.remove = true;
        set.removalMethod = 0;
        r.typeSets.push_back(set);
        return r;
    }();
    veltrane::mail::RavelinRun run;
    run.rule = &rule;
    run.actions = [](const veltrane::mail::RavelinSection& section,
                     const veltrane::engine::RavelinTypeSet&) {
        (void)veltrane::mail::DecodeBase64(section.body);
        (void)veltrane::mail::DecodeQuotedPrintable(section.body);
    };
    std::string message(reinterpret_cast<const char*>(data), size);
    (void)veltrane::mail::RunRavelinText(message, run);
    return 0;
}
