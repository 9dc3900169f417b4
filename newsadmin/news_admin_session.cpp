// The client side of the news server's administration dialogue. Replies are
// read into a growing buffer; every read is bounded by the time-out, every
// read and send by the whole session's time limit, and lists by their lines
// and bytes. The administration lists come as the server keeps them: a line
// that begins with a full stop keeps it (a group named ".hidden" is
// ".hidden").
#include "newsadmin/news_admin_session.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace veltrane::newsadmin {

namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr std::string_view kCrLf = "\r\n";

// Whole seconds are shown as such and the rest in milliseconds, so 30000 gives "30 seconds" and
// 1500 gives "1500 milliseconds".
std::string Seconds(std::chrono::milliseconds span) {
    return span.count() % 1000 == 0 ? std::to_string(span.count() / 1000) + " seconds"
                                    : std::to_string(span.count()) + " milliseconds";
}

}  // namespace

// Turns "..x" into ".x" and leaves a lone "." as it is. The list readers below hand lines over
// untouched, so a caller that needs this applies it itself.
std::string UndoDotStuffing(std::string line) {
    if (line.size() > 1 && line[0] == '.') line.erase(0, 1);
    return line;
}

// Splits at the colon only when there is exactly one: "news:119" gives host "news" and port 119,
// while "::1" is taken whole as the host. Without a port in the text, the address keeps its
// default one.
sys::Result<ServerAddress> ParseServerAddress(std::string_view text) {
    ServerAddress address;
    std::string_view host = text;
    std::string_view port;
    if (std::size_t colon = text.find(':');
        colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty())
            return sys::MakeError("The server address \"" + std::string(text) +
                                  "\" lacks its port.");
    }
    if (host.empty()) return sys::MakeError("No server address was given.");
    address.host = std::string(host);
    if (!port.empty()) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The end check refuses trailing text such as "119x"; the range check catches 70000, which
        // fits an unsigned but would be cut short by the cast below.
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return sys::MakeError("The port \"" + std::string(port) +
                                  "\" is not a number from 1 to 65535.");
        address.port = static_cast<std::uint16_t>(value);
    }
    return address;
}

NewsAdminSession::NewsAdminSession(SessionOptions options) : options_(std::move(options)) {}

// Close mode sends nothing, so destruction does not wait for the server.
NewsAdminSession::~NewsAdminSession() {
    EndSession(EndMode::Close);
}

// Returns the offset just past the line's end, or -1 with the line untouched when no full line is
// there yet. For "200 ok\r\n2" from offset 0 the line is "200 ok" and the result 8; the "2" waits
// for more bytes.
long NewsAdminSession::TakeLine(std::string_view buffer, std::string& line, std::size_t offset) {
    if (offset >= buffer.size()) return -1;
    std::size_t end = buffer.find(kCrLf, offset);
    if (end == std::string_view::npos) return -1;
    line.assign(buffer.substr(offset, end - offset));
    return static_cast<long>(end + kCrLf.size());
}

// reply_ carries either the server's last reply or the reason of a local failure, so callers show
// one text in both cases.
bool NewsAdminSession::Fail(std::string reason) {
    reply_ = std::move(reason);
    return false;
}

std::chrono::milliseconds NewsAdminSession::Left() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                 std::chrono::steady_clock::now());
}

bool NewsAdminSession::Late() {
    return Fail("The server did not finish within " + Seconds(options_.timeLimit) + ".");
}

// Called only when no complete line is left past consumed_. One call makes at most one read, which
// may bring part of a line or several lines.
bool NewsAdminSession::Fill() {
    if (!connection_) return Fail("Not connected to the server.");
    // Lines already delivered must go first, or they would count towards the length limit below.
    if (consumed_ > 0) {
        pending_.erase(0, consumed_);
        consumed_ = 0;
    }
    // What is held here is one line without its end.
    if (pending_.size() >= options_.maxLine)
        return Fail("The server sent a line longer than " + std::to_string(options_.maxLine) +
                    " bytes.");
    const std::chrono::milliseconds left = Left();
    if (left.count() <= 0) return Late();
    std::size_t held = pending_.size();
    // The buffer grows by a full chunk for the read and is then cut to what arrived. On failure it
    // shrinks back, so that the zero filler is never parsed as text.
    pending_.resize(held + kReadChunk);
    auto got =
        connection_->Receive(pending_.data() + held, kReadChunk, std::min(options_.timeout, left));
    if (!got) {
        pending_.resize(held);
        // A read cut short by the session's limit ran out of the limit.
        if (left < options_.timeout && got.error().code == ETIMEDOUT) return Late();
        return Fail(got.error().reason);
    }
    pending_.resize(held + *got);
    if (*got == 0) return Fail("The server closed the connection.");
    return true;
}

bool NewsAdminSession::NextLine(std::string& line) {
    for (;;) {
        long next = TakeLine(pending_, line, consumed_);
        if (next >= 0) {
            consumed_ = static_cast<std::size_t>(next);
            return true;
        }
        if (!Fill()) return false;
    }
}

// The deadline set here covers connecting and everything later in the session, not each command.
// On failure reply_ holds the reason or the server's refusal; after a refused greeting or login
// the connection stays until EndSession.
OpenResult NewsAdminSession::OpenAdminSession(std::string_view server, std::string_view password) {
    EndSession(EndMode::Close);
    deadline_ = std::chrono::steady_clock::now() + options_.timeLimit;
    auto address = ParseServerAddress(server);
    if (!address) {
        reply_ = address.error().reason;
        return OpenResult::GreetingFailed;
    }
    auto connection = options_.connector(address->host, address->port,
                                         std::min(options_.timeout, options_.timeLimit));
    if (!connection) {
        reply_ = connection.error().reason;
        return OpenResult::GreetingFailed;
    }
    connection_ = std::move(*connection);
    if (!ReadReply()) return OpenResult::GreetingFailed;
    if (!Command({"!ADMINISTRATOR MODE ", password})) return OpenResult::LoginFailed;
    return OpenResult::Connected;
}

bool NewsAdminSession::Send(std::initializer_list<std::string_view> parts) {
    if (!connection_) return Fail("Not connected to the server.");
    std::string line;
    for (std::string_view part : parts) line += part;
    line += kCrLf;
    // A server that stops reading holds a send as a silent one holds a read.
    const std::chrono::milliseconds left = Left();
    if (left.count() <= 0) return Late();
    sys::Status sent = connection_->SendAll(line, left);
    if (!sent) return sent.error().code == ETIMEDOUT ? Late() : Fail(sent.error().reason);
    return true;
}

// Doubles a leading full stop, so ".hidden" goes out as "..hidden" and an entry "." cannot be
// taken for the end of the list.
bool NewsAdminSession::SendListLine(std::string_view line) {
    if (!line.empty() && line.front() == '.') return Send({".", line});
    return Send({line});
}

bool NewsAdminSession::Command(std::initializer_list<std::string_view> parts) {
    return Send(parts) && ReadReply();
}

// False means either that no line came or that the server's reply does not begin with '2'; in the
// second case the connection is still open.
bool NewsAdminSession::ReadReply() {
    std::string line;
    if (!NextLine(line)) return false;
    reply_ = std::move(line);
    return !reply_.empty() && reply_[0] == '2';
}

bool NewsAdminSession::ReadLine(std::string& line) {
    std::string reply = reply_;
    if (!NextLine(line)) return false;
    reply_ = std::move(reply);
    return true;
}

// The caller keeps both counters for one list. Line ends count too, so even an empty line adds 2
// bytes; a list of exactly maxListLines lines still passes.
bool NewsAdminSession::WithinListBounds(std::size_t& lines, std::size_t& total, std::size_t bytes) {
    ++lines;
    total += bytes + kCrLf.size();
    if (lines > options_.maxListLines)
        return Fail("The server's list is longer than " + std::to_string(options_.maxListLines) +
                    " lines.");
    if (total > options_.maxReply) return Fail("The server's reply is too long.");
    return true;
}

// After a failure, began tells a refused command (false) from a list that broke off (true). In the
// latter case the handler may already have received some lines, so what it gathered is incomplete.
bool NewsAdminSession::ReadList(const std::function<void(const std::string&)>& handler,
                                bool* began) {
    if (began) *began = false;
    if (!ReadReply()) return false;
    if (began) *began = true;
    std::string status = reply_;
    std::string line;
    std::size_t lines = 0;
    std::size_t total = 0;
    for (;;) {
        if (!NextLine(line)) return false;
        if (line == ".") break;
        if (!WithinListBounds(lines, total, line.size())) return false;
        handler(line);
    }
    reply_ = std::move(status);
    return true;
}

// The block holds the status line, the text and the closing "." line, each with its line end.
// After a failure midway it keeps the part read so far.
bool NewsAdminSession::ReadToTerminator(std::string& block) {
    block.clear();
    if (!ReadReply()) return false;
    block = reply_ + "\r\n";
    std::string status = reply_;
    std::string line;
    std::size_t lines = 0;
    std::size_t total = block.size();
    for (;;) {
        if (!NextLine(line)) return false;
        if (line == ".") break;
        if (!WithinListBounds(lines, total, line.size())) return false;
        block += line;
        block += kCrLf;
    }
    block += ".\r\n";
    reply_ = std::move(status);
    return true;
}

void NewsAdminSession::EndSession(EndMode mode) {
    if (!connection_) return;
    if (mode != EndMode::Close && Send({"QUIT"}) && mode == EndMode::Quit) {
        std::string saved = reply_;
        ReadReply();  // its content does not matter
        reply_ = std::move(saved);
    }
    connection_.reset();
    // Bytes left from this connection would otherwise be read as the greeting of the next one.
    pending_.clear();
    consumed_ = 0;
}

}  // namespace veltrane::newsadmin
