// For tests of the companion programs' message composers: a stream that keeps
// every byte a writer sends, and the sent text turned back into what the
// composer wrote before dot-stuffing.
#pragma once

#include <string>

#include "utilities/ludwell32/byte_stream.h"

namespace veltrane::test {

// Keeps what is sent; never receives anything.
struct CaptureStream : ludwell32::ByteStream {
    std::string out;
    sys::Status SendAll(std::string_view bytes) override {
        out.append(bytes);
        return {};
    }
    sys::Result<std::string> Receive(std::size_t, std::chrono::milliseconds) override {
        return std::string();
    }
};

// The composer's text before dot-stuffing: what the server must store.
inline std::string Unstuffed(const std::string& wire) {
    std::string out;
    bool lineStart = true;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (lineStart && wire[i] == '.') ++i;
        if (i >= wire.size()) break;
        out += wire[i];
        lineStart = wire[i] == '\n';
    }
    return out;
}

}  // namespace veltrane::test
