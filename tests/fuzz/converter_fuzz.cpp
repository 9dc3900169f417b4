// The converter's reading of an older version's configuration files: the
// first byte picks the converter, the rest is the old file's content.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/setting_reading.h"
#include "tests/fuzz/fuzz_input.h"
#include "wizards/halvern/converter.h"

using namespace veltrane;
using namespace veltrane::wizards;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [choice, content] = fuzz::TakeChoice(data, size);
    // Every converter but the two that copy their files unchanged.
    const int kinds = static_cast<int>(ConverterKind::MimeTypes);
    const auto kind = static_cast<ConverterKind>(choice % kinds);
    ConversionRun run;
    run.primaryDomain = "example.com";
    run.postmasterName = "postmaster";
    std::string mainOutput;
    run.appendToMainOutput = [&mainOutput](const std::string& text) { mainOutput += text; };
    (void)ConvertText(run, kind, content);
    (void)common::ReadDecimal(content, common::DecimalReach::kTwelveDigits);
    (void)ReorderFields(content, "3120");
    return 0;
}
