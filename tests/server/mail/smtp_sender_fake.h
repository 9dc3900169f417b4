// A scripted SMTP peer for the sender's tests: the replies it gives, one per
// command (the greeting first), what it saw, and the links that open it.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/mail/smtp_out/smtp_sender.h"

namespace veltrane::mail::testing {

inline const std::string kClose = "<close>";  // the peer drops the connection instead of replying

// What the peer saw.
struct PeerRecord {
    std::vector<std::string> connects;  // host:port tried, in order
    std::vector<std::string> commands;  // lines received outside the data
    std::string data;                   // the data, terminator included
};

class ScriptedLinks;

class ScriptedPeer : public SmtpSenderChannel {
  public:
    explicit ScriptedPeer(ScriptedLinks& links);
    ~ScriptedPeer() override;

    bool Connect(const std::string& host, std::uint16_t port) override;
    int Send(std::string_view text) override;
    int Receive(char* buffer, std::size_t size) override;
    int Id() const override { return 42; }
    void SetStatusText(std::string_view text) override;
    void SetStatusLines(std::optional<std::string_view> line1,
                        std::optional<std::string_view> line2,
                        std::optional<std::string_view> line3) override;

  private:
    void Answer();

    ScriptedLinks& links_;
    std::string in_;
    std::string out_;
    bool closed_ = false;
    bool inData_ = false;
    long long dataBytes_ = 0;
};

class ScriptedLinks : public SmtpSenderLinks {
  public:
    std::deque<std::string> replies;  // the greeting first, then one per command
    std::set<std::string> unreachable;
    std::function<std::vector<MxHostRecord>(const std::string&, bool)> mx;
    std::vector<std::pair<std::string, bool>> lookups;
    std::size_t chunk = 3;         // bytes per receive, to cut replies anywhere
    long long failDataAfter = -1;  // the data send fails after this many bytes
    int senders = 0;
    // Senders of other threads, counted for the next othersFor counts.
    int others = 0;
    int othersFor = 0;
    int managerCopies = 0;
    bool refuseManagerCopy = false;  // the manager's copy cannot be made
    // Called at each connection try (a test's clock moves on here).
    std::function<void(const std::string& host)> onConnect;
    // Takes over the peer's side of every receive once the scripted replies
    // are read (a peer that drips its reply).
    std::function<int(char* buffer, std::size_t size)> receive;
    // Called with each command line as it arrives, before its reply.
    std::function<void(const std::string& command)> onCommand;
    PeerRecord record;
    // The status shown, in order: "text: ..." or "line<n>: ...".
    std::vector<std::string> status;

    int SenderCount() override { return senders + (othersFor > 0 ? (--othersFor, others) : 0); }
    std::unique_ptr<SmtpSenderChannel> OpenSender() override {
        return std::make_unique<ScriptedPeer>(*this);
    }
    std::vector<MxHostRecord> LookupMX(const std::string& domain, bool cacheAllowed) override {
        lookups.emplace_back(domain, cacheAllowed);
        return mx ? mx(domain, cacheAllowed) : std::vector<MxHostRecord>{};
    }
    bool ApplyManagerCC(int, int, MessageBatch&) override {
        ++managerCopies;
        return !refuseManagerCopy;
    }
};

inline ScriptedPeer::ScriptedPeer(ScriptedLinks& links) : links_(links) {
    ++links_.senders;
}
inline ScriptedPeer::~ScriptedPeer() {
    --links_.senders;
}

inline void ScriptedPeer::SetStatusText(std::string_view text) {
    links_.status.push_back("text: " + std::string(text));
}
inline void ScriptedPeer::SetStatusLines(std::optional<std::string_view> line1,
                                         std::optional<std::string_view> line2,
                                         std::optional<std::string_view> line3) {
    int n = 0;
    for (const auto& line : {line1, line2, line3}) {
        ++n;
        if (line) links_.status.push_back("line" + std::to_string(n) + ": " + std::string(*line));
    }
}

inline bool ScriptedPeer::Connect(const std::string& host, std::uint16_t port) {
    links_.record.connects.push_back(host + ":" + std::to_string(port));
    if (links_.onConnect) links_.onConnect(host);
    if (links_.unreachable.count(host)) return false;
    Answer();  // the greeting
    return true;
}

inline void ScriptedPeer::Answer() {
    if (links_.replies.empty()) {
        closed_ = true;
        return;
    }
    std::string reply = links_.replies.front();
    links_.replies.pop_front();
    if (reply == kClose) {
        closed_ = true;
        return;
    }
    out_ += reply;
}

inline int ScriptedPeer::Send(std::string_view text) {
    if (closed_) return -1;
    if (inData_) {
        if (links_.failDataAfter >= 0 &&
            dataBytes_ + static_cast<long long>(text.size()) > links_.failDataAfter)
            return -1;
        dataBytes_ += static_cast<long long>(text.size());
    }
    in_ += text;
    for (;;) {
        if (inData_) {
            const std::size_t end = in_.find("\r\n.\r\n");
            if (end == std::string::npos) return 0;
            links_.record.data = in_.substr(0, end + 5);
            in_.erase(0, end + 5);
            inData_ = false;
            Answer();
            continue;
        }
        const std::size_t end = in_.find("\r\n");
        if (end == std::string::npos) return 0;
        const std::string line = in_.substr(0, end);
        in_.erase(0, end + 2);
        links_.record.commands.push_back(line);
        if (links_.onCommand) links_.onCommand(line);
        const bool data = line == "DATA" && !links_.replies.empty() &&
                          links_.replies.front().rfind("354", 0) == 0;
        Answer();
        if (data) {
            inData_ = true;
            dataBytes_ = 0;
        }
    }
}

inline int ScriptedPeer::Receive(char* buffer, std::size_t size) {
    if (out_.empty() && links_.receive) return links_.receive(buffer, size);
    if (out_.empty()) return closed_ ? 0 : -1;  // nothing scripted: a read error, never a hang
    const std::size_t n = std::min({size, links_.chunk, out_.size()});
    out_.copy(buffer, n);
    out_.erase(0, n);
    return static_cast<int>(n);
}

}  // namespace veltrane::mail::testing
