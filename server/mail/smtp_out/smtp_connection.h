// The line connection SMTP speaks through in either direction: the session
// over an accepted client, the sender over the connection it opened. A socket
// or a test's script stands behind it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::mail {

class SmtpConnection {
  public:
    virtual ~SmtpConnection() = default;
    // Sends every byte: 0, or -1 on failure.
    virtual int Send(std::string_view text) = 0;
    // Receives what is there: the count, 0 when the peer has closed, -1 on error.
    virtual int Receive(char* buffer, std::size_t size) = 0;
    // The client's dotted address.
    virtual std::string PeerAddress() const = 0;
    // The number in the log prefix (the socket number).
    virtual int Id() const = 0;
    // Registered SMTP client connections, this one included.
    virtual int ClientCount() const { return 1; }
    // Marks activity so an idle watchdog leaves a long transfer alone.
    virtual void Touch() {}
    virtual void SetStatusText(std::string_view) {}
    // Replaces the status lines that are given (the status overview's rows).
    virtual void SetStatusLines(std::optional<std::string_view>, std::optional<std::string_view>,
                                std::optional<std::string_view>) {}
};

}  // namespace veltrane::mail
