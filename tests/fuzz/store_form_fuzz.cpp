// The store's line-end rule over any bytes a client or a file can give: the
// result never holds a bare CR or LF, never a line that is a lone "." (it
// would end the data at a next hop), and the same comes out whatever pieces
// the input arrives in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/store_form.h"
#include "tests/fuzz/fuzz_input.h"

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [choice, text] = fuzz::TakeChoice(data, size);
    const auto source = (choice & 1) ? common::StoreFormSource::kPlainText
                                     : common::StoreFormSource::kWireForm;
    const std::string whole = common::ToStoreForm(text, source);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const bool cr = whole[i] == '\r', lf = whole[i] == '\n';
        if ((cr && (i + 1 >= whole.size() || whole[i + 1] != '\n')) ||
            (lf && (i == 0 || whole[i - 1] != '\r')))
            fuzz::PropertyFailed("a bare CR or LF is left");
        const bool lineStart = i == 0 || whole[i - 1] == '\n';
        if (lineStart && whole[i] == '.' &&
            (i + 1 == whole.size() || whole.compare(i + 1, 2, "\r\n") == 0))
            fuzz::PropertyFailed("a lone \".\" line is left");
    }
    const std::size_t step = 1 + choice % 7;
    common::StoreFormWriter writer(source);
    std::string pieces;
    for (std::size_t i = 0; i < text.size(); i += step) writer.Add(text.substr(i, step), pieces);
    writer.Finish(pieces);
    if (pieces != whole) fuzz::PropertyFailed("pieces give another result than the whole");
    return 0;
}
