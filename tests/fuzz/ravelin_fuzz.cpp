// libFuzzer entry for the attachment filter's MIME walk (not built by
// default): clang++ -fsanitize=fuzzer,address -I. tests/fuzz/ravelin_fuzz.cpp
// server/mail/ravelin_filter.cpp plus the engine library.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/mail/ravelin_filter.h"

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
