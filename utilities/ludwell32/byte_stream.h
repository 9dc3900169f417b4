// The connection the small network clients talk through: whole sends, receives
// with a time-out. Real connections come from MakeTcpConnector; tests hand in
// their own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sys/result.h"

namespace veltrane::ludwell32 {

class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // Sends every byte or fails (code ETIMEDOUT when the peer stops taking them).
    virtual sys::Status SendAll(std::string_view bytes) = 0;
    // The same, and code ETIMEDOUT too when the bytes are not all taken
    // within `limit`, however the peer paces them. Streams that never wait
    // on a peer may leave it as it is.
    virtual sys::Status SendWithin(std::string_view bytes, std::chrono::milliseconds limit) {
        (void)limit;
        return SendAll(bytes);
    }
    // What has arrived, up to `maximum` bytes; an empty text when the peer
    // closed the connection; an error (code ETIMEDOUT on a time-out) otherwise.
    virtual sys::Result<std::string> Receive(std::size_t maximum,
                                             std::chrono::milliseconds timeout) = 0;
};

// Opens a connection to a host name or dotted address and a port.
using StreamConnector =
    std::function<sys::Result<std::unique_ptr<ByteStream>>(const std::string& host, int port)>;

// TCP connections with the given connect time-out; a send the peer takes
// nothing of for `sendStall` fails with code ETIMEDOUT.
StreamConnector MakeTcpConnector(std::chrono::milliseconds connectTimeout,
                                 std::chrono::milliseconds sendStall = std::chrono::seconds(60));

}  // namespace veltrane::ludwell32
