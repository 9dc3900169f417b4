// One connection to the news server in administration mode: opening it,
// sending command lines, reading status lines, lists and terminated blocks,
// and ending it. Every operation of the news administrator opens its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "common/client_time_limit.h"
#include "platform/sys/result.h"

namespace veltrane::newsadmin {

// The byte stream a session runs over.
class NewsConnection {
  public:
    virtual ~NewsConnection() = default;
    // Every byte of `data`; an error with code ETIMEDOUT when the server has
    // not taken them all within `within`.
    virtual sys::Status SendAll(std::string_view data, std::chrono::milliseconds within) = 0;
    // Up to `max` bytes of what has arrived; 0 when the server closed the
    // connection; an error when nothing arrived within the time-out.
    virtual sys::Result<std::size_t> Receive(char* data, std::size_t max,
                                             std::chrono::milliseconds timeout) = 0;
    // From any thread: a read or send waiting on the server ends at once
    // with an error, as does every one after.
    virtual void Abort() {}
};

using NewsConnector = std::function<sys::Result<std::unique_ptr<NewsConnection>>(
    const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout)>;

// Connects over TCP.
NewsConnector TcpNewsConnector();

inline constexpr std::uint16_t kNewsPort = 119;

struct ServerAddress {
    std::string host;
    std::uint16_t port = kNewsPort;
};

// "host" or "host:port" (the port defaults to 119). Fails on an empty host
// or a port that is not a number from 1 to 65535.
sys::Result<ServerAddress> ParseServerAddress(std::string_view text);

// The most lines of a list a session takes: more than a real server's
// newsgroups, users or article headers. It also bounds the round trips an
// operation makes per listed item.
inline constexpr std::size_t kMaxListLines = 100000;

struct SessionOptions {
    NewsConnector connector = TcpNewsConnector();
    // Applies to the connect and to every read.
    std::chrono::milliseconds timeout{30000};
    // The whole session, from the connect on, however the server paces it.
    std::chrono::milliseconds timeLimit = common::ClientTimeLimit();
    // The longest reply kept whole (a list read to its terminator, one line);
    // also the most bytes of a list handed on line by line.
    std::size_t maxReply = 64u << 20;
    std::size_t maxListLines = kMaxListLines;
    // The longest line taken (an article's line, a user with all its groups).
    std::size_t maxLine = 1u << 20;
};

// A line of an article as the news server sends it: the server doubled a
// leading ".", so one comes off again. Administration lists are not stuffed.
std::string UndoDotStuffing(std::string line);

enum class OpenResult { Connected, GreetingFailed, LoginFailed };
enum class EndMode { Quit, QuitWithoutReading, Close };

class NewsAdminSession {
  public:
    explicit NewsAdminSession(SessionOptions options = {});
    ~NewsAdminSession();
    NewsAdminSession(const NewsAdminSession&) = delete;
    NewsAdminSession& operator=(const NewsAdminSession&) = delete;

    // Connects, reads the greeting and logs in to administration mode.
    OpenResult OpenAdminSession(std::string_view server, std::string_view password);

    // Sends the parts of one command line followed by CR LF.
    bool Send(std::initializer_list<std::string_view> parts);
    // Sends a line of a list the client sends: a leading "." is doubled.
    bool SendListLine(std::string_view line);
    // Send, then ReadReply.
    bool Command(std::initializer_list<std::string_view> parts);

    // Reads one status line; success when its first byte is "2".
    bool ReadReply();
    // Reads the next line after a status line (the settings line of
    // "!GROUPINFO"), whether it came with the status line or after it.
    bool ReadLine(std::string& line);
    // Reads a status line and, on success, hands every line of the list
    // that follows to `handler`, as received, up to the "." line. A list
    // longer than the bounds fails once they are passed. `began`, when
    // given, tells whether the status was a success (the list began).
    bool ReadList(const std::function<void(const std::string&)>& handler, bool* began = nullptr);
    // Reads a status line and, on success, the list that follows; `block`
    // gets the status line, the lines and the "." line, each with CR LF.
    bool ReadToTerminator(std::string& block);

    void EndSession(EndMode mode);

    // The last status line (without CR LF), or what went wrong on the wire.
    const std::string& Reply() const { return reply_; }

    // Copies the text before the first CR LF at `offset` into `line` and
    // returns the offset past the CR LF; -1 when there is no complete line.
    static long TakeLine(std::string_view buffer, std::string& line, std::size_t offset = 0);

  private:
    bool Fill();
    bool NextLine(std::string& line);
    bool Fail(std::string reason);
    // The time left to the session; zero or less once its limit has passed.
    std::chrono::milliseconds Left() const;
    // Fails with the message of a session past its limit.
    bool Late();
    // Counts one more line of `bytes` bytes of a list; false past the bounds.
    bool WithinListBounds(std::size_t& lines, std::size_t& total, std::size_t bytes);

    SessionOptions options_;
    std::chrono::steady_clock::time_point deadline_;
    std::unique_ptr<NewsConnection> connection_;
    std::string pending_;
    std::size_t consumed_ = 0;
    std::string reply_;
};

}  // namespace veltrane::newsadmin
