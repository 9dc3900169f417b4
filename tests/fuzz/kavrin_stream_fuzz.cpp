// The remote console client's reading of the server's stream: the hello
// block, then log lines and 72-byte status records in pieces of any size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "utilities/kavrin/console_protocol.h"

using namespace veltrane;
using namespace veltrane::kavrin;

namespace {

// Plays the input to the console client as a server's stream: a block of fixed size is parsed as
// the hello, and what follows goes through the stream parser in equal pieces. The parser hands
// finished lines and records to this sink, which adds up the line lengths so that the total can be
// held against the bytes fed.
struct Collect : ConsoleStreamParser::Sink {
    LogListModel log{64, 1};
    std::size_t bytes = 0;
    void OnLogLine(std::string_view line) override {
        bytes += line.size();
        log.AddLine(std::string(line), false);
    }
    void OnStatusRecord(const KavrinStatusRecord& record) override {
        (void)FormatStatusRecord(record);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [choice, stream] = fuzz::TakeChoice(data, size);
    // An input shorter than the block leaves zeros at its end, so the parser always gets a full
    // block to read.
    unsigned char hello[kHelloBlockSize] = {};
    if (!stream.empty()) std::memcpy(hello, stream.data(), std::min(stream.size(), kHelloBlockSize));
    const KavrinHelloBlock block = ParseHelloBlock(hello);
    if (block.version.size() >= kHelloBlockSize) fuzz::PropertyFailed("hello version overran");
    // Bits -1 and 8 lie just outside the mask's eight, so the range check is exercised too.
    for (int bit = -1; bit <= 8; ++bit) (void)block.Grants(bit);

    // The rest arrives in pieces of the chosen size.
    const std::string_view rest = stream.substr(std::min(stream.size(), kHelloBlockSize));
    // From 1 to 97 bytes: a choice of 96 gives 97, and 97 starts again at 1.
    const std::size_t piece = 1 + choice % 97;
    ConsoleStreamParser parser;
    Collect sink;
    for (std::size_t at = 0; at < rest.size(); at += piece) {
        const std::string_view part = rest.substr(at, piece);
        parser.Feed(part.data(), part.size(), sink);
        if (parser.Held() > ConsoleStreamParser::kBufferSize)
            fuzz::PropertyFailed("the stream parser holds more than its buffer");
    }
    if (sink.bytes > rest.size()) fuzz::PropertyFailed("log lines longer than the stream");
    return 0;
}
