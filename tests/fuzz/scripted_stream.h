// The companions' connection with the fuzz input as the peer's whole side,
// in pieces of a chosen size; what the program sends is dropped, the end of
// the input is the peer closing.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "tests/fuzz/scripted_connection.h"
#include "utilities/ludwell32/byte_stream.h"

namespace veltrane::fuzz {

class ScriptedStream : public ludwell32::ByteStream {
  public:
    ScriptedStream(std::string_view replies, std::size_t piece) : bytes_(replies, piece) {}
    sys::Status SendAll(std::string_view) override { return {}; }
    sys::Result<std::string> Receive(std::size_t maximum, std::chrono::milliseconds) override {
        return std::string(bytes_.Next(maximum));
    }

  private:
    ScriptedBytes bytes_;
};

// A connector whose every connection hears the same replies.
inline ludwell32::StreamConnector ScriptedConnector(std::string_view replies, std::size_t piece) {
    return [replies, piece](const std::string&, int) -> sys::Result<std::unique_ptr<ludwell32::ByteStream>> {
        return std::unique_ptr<ludwell32::ByteStream>(
            std::make_unique<ScriptedStream>(replies, piece));
    };
}

}  // namespace veltrane::fuzz
