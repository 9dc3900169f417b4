// Real connections for the small clients, over the platform's sockets.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/sys/socket.h"
#include "utilities/ludwell32/byte_stream.h"

namespace veltrane::ludwell32 {
namespace {

// Makes a ByteStream over one TCP socket for each host and port it is asked for. The connector
// keeps both time limits, checks the port, connects, and moves the socket into a stream that owns
// it from then on. Failures travel back as results, either from the port check or passed on from
// the socket. The stall limit stays with the stream and goes along with both kinds of send.
class TcpStream : public ByteStream {
  public:
    TcpStream(sys::Socket socket, std::chrono::milliseconds sendStall)
        : socket_(std::move(socket)), sendStall_(sendStall) {}

    sys::Status SendAll(std::string_view bytes) override {
        return socket_.SendAll(bytes, static_cast<int>(sendStall_.count()));
    }

    sys::Status SendWithin(std::string_view bytes, std::chrono::milliseconds limit) override {
        // The 64-bit count is clamped before it is narrowed to int: -5 ms becomes 0, and a count
        // above INT_MAX stays at INT_MAX instead of wrapping.
        return socket_.SendAll(
            bytes, static_cast<int>(sendStall_.count()),
            static_cast<int>(std::clamp<std::int64_t>(limit.count(), 0, INT_MAX)));
    }

    sys::Result<std::string> Receive(std::size_t maximum,
                                     std::chrono::milliseconds timeout) override {
        std::string buffer(maximum, '\0');
        auto n = socket_.Receive(buffer.data(), maximum, static_cast<int>(timeout.count()));
        if (!n) return n.error();
        // Cut to the count received, or the caller would get the unused zero bytes as data.
        buffer.resize(*n);
        return buffer;
    }

  private:
    sys::Socket socket_;
    std::chrono::milliseconds sendStall_;
};

}  // namespace

StreamConnector MakeTcpConnector(std::chrono::milliseconds connectTimeout,
                                 std::chrono::milliseconds sendStall) {
    return [connectTimeout, sendStall](const std::string& host,
                                       int port) -> sys::Result<std::unique_ptr<ByteStream>> {
        // Tested before the cast to 16 bits, which would turn 65561 into port 25.
        if (port < 1 || port > 65535) return sys::MakeError("no such port", EINVAL);
        auto socket = sys::Socket::ConnectTcp(host, static_cast<std::uint16_t>(port),
                                              static_cast<int>(connectTimeout.count()));
        if (!socket) return socket.error();
        return std::unique_ptr<ByteStream>(
            std::make_unique<TcpStream>(std::move(*socket), sendStall));
    };
}

}  // namespace veltrane::ludwell32
