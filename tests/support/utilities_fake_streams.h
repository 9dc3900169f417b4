// In-process peers for the companion programs' network clients: an SMTP server
// that answers by verb and keeps what it received, and a scripted peer that
// answers each line with the next reply of a list.
#pragma once

#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utilities/ludwell32/byte_stream.h"

namespace veltrane::test {

// Shared state, so a test keeps hold of it after the stream went to the client.
struct FakeSmtpState {
    std::map<std::string, std::string> replies = {{"GREETING", "220 fake ready\r\n"},
                                                  {"HELO", "250 hello\r\n"},
                                                  {"MAIL", "250 sender ok\r\n"},
                                                  {"RCPT", "250 recipient ok\r\n"},
                                                  {"DATA", "354 go ahead\r\n"},
                                                  {"END", "250 queued\r\n"},
                                                  {"QUIT", "221 bye\r\n"},
                                                  {"RSET", "250 reset\r\n"}};
    std::string silentAfter;  // a verb after which the peer says nothing more
    std::vector<std::string> commands;
    std::string data;  // the message as it came over the wire, dot-stuffed
    bool dataEnded = false;
    bool connected = false;
};

class FakeSmtpPeer : public ludwell32::ByteStream {
  public:
    explicit FakeSmtpPeer(std::shared_ptr<FakeSmtpState> state) : state_(std::move(state)) {
        out_ = state_->replies["GREETING"];
    }

    sys::Status SendAll(std::string_view bytes) override {
        in_ += bytes;
        for (;;) {
            if (inData_) {
                const auto end = in_.find("\r\n.\r\n");
                if (end == std::string::npos) return {};
                state_->data = in_.substr(0, end);
                state_->dataEnded = true;
                in_.erase(0, end + 5);
                inData_ = false;
                Answer("END");
                continue;
            }
            const auto end = in_.find("\r\n");
            if (end == std::string::npos) return {};
            std::string line = in_.substr(0, end);
            in_.erase(0, end + 2);
            state_->commands.push_back(line);
            std::string verb = line.substr(0, line.find_first_of(" :"));
            Answer(verb);
            if (verb == "DATA" && state_->replies["DATA"].rfind("354", 0) == 0) inData_ = true;
        }
    }

    sys::Result<std::string> Receive(std::size_t maximum, std::chrono::milliseconds) override {
        if (out_.empty()) {
            if (closed_) return std::string();
            return sys::MakeError("timed out", ETIMEDOUT);
        }
        std::string piece = out_.substr(0, maximum);
        out_.erase(0, piece.size());
        return piece;
    }

  private:
    void Answer(const std::string& verb) {
        if (silent_) return;
        out_ += state_->replies[verb];
        if (!state_->silentAfter.empty() && verb == state_->silentAfter) silent_ = true;
        if (verb == "QUIT") closed_ = true;
    }

    std::shared_ptr<FakeSmtpState> state_;
    std::string in_;
    std::string out_;
    bool inData_ = false;
    bool silent_ = false;
    bool closed_ = false;
};

inline ludwell32::StreamConnector FakeSmtpConnector(std::shared_ptr<FakeSmtpState> state,
                                                    int* port = nullptr) {
    return [state, port](const std::string&,
                         int p) -> sys::Result<std::unique_ptr<ludwell32::ByteStream>> {
        if (port) *port = p;
        if (p <= 0) return sys::MakeError("refused", ECONNREFUSED);
        state->connected = true;
        return std::unique_ptr<ludwell32::ByteStream>(std::make_unique<FakeSmtpPeer>(state));
    };
}

// Answers the n-th line the client sends with replies[n + 1]; replies[0] is
// the greeting. Runs out: the peer closes the connection.
class ScriptedPeer : public ludwell32::ByteStream {
  public:
    ScriptedPeer(std::deque<std::string> replies, std::vector<std::string>* sent)
        : replies_(std::move(replies)), sent_(sent) {
        Next();
    }
    sys::Status SendAll(std::string_view bytes) override {
        in_ += bytes;
        for (auto end = in_.find("\r\n"); end != std::string::npos; end = in_.find("\r\n")) {
            if (sent_) sent_->push_back(in_.substr(0, end));
            in_.erase(0, end + 2);
            Next();
        }
        return {};
    }
    sys::Result<std::string> Receive(std::size_t maximum, std::chrono::milliseconds) override {
        if (out_.empty()) return std::string();
        std::string piece = out_.substr(0, maximum);
        out_.erase(0, piece.size());
        return piece;
    }

  private:
    void Next() {
        if (replies_.empty()) return;
        out_ += replies_.front();
        replies_.pop_front();
    }
    std::deque<std::string> replies_;
    std::vector<std::string>* sent_;
    std::string in_;
    std::string out_;
};

}  // namespace veltrane::test
