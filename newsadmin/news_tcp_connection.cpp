// The session's byte stream over a TCP connection of the platform layer.
#include <cerrno>

#include "newsadmin/news_admin_session.h"
#include "platform/sys/socket.h"

namespace veltrane::newsadmin {

namespace {

// Carries the session's bytes over one TCP socket. The connector returned by TcpNewsConnector
// opens the socket and moves it into a connection object, which owns it until destruction. Sending
// and receiving pass the caller's time limit on in milliseconds, and a failure gets a readable
// text while its error code is kept for the caller to test.
class TcpNewsConnection : public NewsConnection {
  public:
    explicit TcpNewsConnection(sys::Socket socket) : socket_(std::move(socket)) {}
    // A destructor has no way to report a failed close, so the status is dropped on purpose.
    ~TcpNewsConnection() override { (void)socket_.Close(); }

    sys::Status SendAll(std::string_view data, std::chrono::milliseconds within) override {
        sys::Status sent = socket_.SendAll(data, -1, static_cast<int>(within.count()));
        if (!sent)
            return sys::MakeError("Could not send to the server: " + sent.error().reason,
                                  sent.error().code);
        return {};
    }

    sys::Result<std::size_t> Receive(char* data, std::size_t max,
                                     std::chrono::milliseconds timeout) override {
        auto got = socket_.Receive(data, max, static_cast<int>(timeout.count()));
        if (got) return got;
        // Whole seconds are shown as such: 30000 gives "30 seconds.", 1500 gives "1500
        // milliseconds."
        if (got.error().code == ETIMEDOUT)
            return sys::MakeError("The server did not answer within " +
                                      (timeout.count() % 1000 == 0
                                           ? std::to_string(timeout.count() / 1000) + " seconds."
                                           : std::to_string(timeout.count()) + " milliseconds."),
                                  ETIMEDOUT);
        return sys::MakeError("Could not read from the server: " + got.error().reason,
                              got.error().code);
    }

    // Only shuts the socket down; closing it is left to the destructor.
    void Abort() override { socket_.Shutdown(); }

  private:
    sys::Socket socket_;
};

}  // namespace

NewsConnector TcpNewsConnector() {
    return [](const std::string& host, std::uint16_t port,
              std::chrono::milliseconds timeout) -> sys::Result<std::unique_ptr<NewsConnection>> {
        auto socket = sys::Socket::ConnectTcp(host, port, static_cast<int>(timeout.count()));
        // No connection object exists yet, so the connect error is handed on unchanged.
        if (!socket) return socket.error();
        return std::unique_ptr<NewsConnection>(
            std::make_unique<TcpNewsConnection>(std::move(*socket)));
    };
}

}  // namespace veltrane::newsadmin
