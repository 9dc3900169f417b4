// For the quick senders' window tests: a mail server on loopback, on a
// thread of its own, that takes one connection and then says nothing, or
// answers up to DATA and then takes nothing of the message, or answers as a
// server does; and a way to act inside a send's wait once the status line
// says what the send waits for.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/sys/socket.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/support/sys_listen_socket.h"
#include "tests/support/sys_wait.h"

namespace veltrane::test {

class QuickSendPeer {
  public:
    enum class Mode {
        Silent,        // the connection taken, not a byte said
        StallsInData,  // 220, 250s and 354; then nothing read until UntilClosed
        Honest,        // every command answered, each message taken with 250
    };
    // What the peer saw of the connection once the client let it go.
    struct Seen {
        std::string received;  // every byte the client sent
        bool closed = false;   // the client closed the connection
        int messages = 0;      // messages taken (Honest)
    };

    explicit QuickSendPeer(Mode mode)
        : mode_(mode), listener_(ListenTcp("127.0.0.1", 0).value()), port_(listener_.LocalPort()) {
        // A small window, so that a message of a few megabytes fills it.
        int size = 4096;
        (void)::setsockopt(listener_.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        thread_ = std::thread([this] { seen_.set_value(Serve()); });
    }
    ~QuickSendPeer() {
        listener_.Shutdown();
        Release();
        thread_.join();
    }
    QuickSendPeer(const QuickSendPeer&) = delete;
    QuickSendPeer& operator=(const QuickSendPeer&) = delete;

    std::uint16_t Port() const { return port_; }

    // Lets a stalled peer read on, and waits until the client has let the
    // connection go (or the deadline that only ends a hang has passed).
    Seen UntilClosed() {
        Release();
        std::future<Seen> seen = seen_.get_future();
        if (seen.wait_for(kEventDeadline * 2) != std::future_status::ready) return {};
        return seen.get();
    }

  private:
    static constexpr int kWaitMs = static_cast<int>(kEventDeadline.count() * 1000);

    void Release() {
        if (!released_) {
            released_ = true;
            release_.set_value();
        }
    }

    Seen Serve() {
        Seen seen;
        auto accepted = Accept(listener_);
        if (!accepted) return seen;
        sys::Socket& s = *accepted;
        std::string pending;
        bool inData = false;
        // Reads one piece into pending and seen; false when the client closed.
        auto read = [&] {
            char buffer[65536];
            auto n = s.Receive(buffer, sizeof buffer, kWaitMs);
            if (!n || *n == 0) {
                seen.closed = n.ok() || n.error().code == ECONNRESET;
                return false;
            }
            pending.append(buffer, *n);
            seen.received.append(buffer, *n);
            return true;
        };
        if (mode_ != Mode::Silent) {
            (void)s.SendAll("220 test peer\r\n", kWaitMs);
            for (;;) {
                if (inData) {
                    const std::size_t end = pending.find("\r\n.\r\n");
                    if (end == std::string::npos) {
                        if (!read()) return seen;
                        continue;
                    }
                    pending.erase(0, end + 5);
                    inData = false;
                    ++seen.messages;
                    (void)s.SendAll("250 taken\r\n", kWaitMs);
                    continue;
                }
                const std::size_t end = pending.find("\r\n");
                if (end == std::string::npos) {
                    if (!read()) return seen;
                    continue;
                }
                const std::string verb = pending.substr(0, 4);
                pending.erase(0, end + 2);
                if (verb == "QUIT") {
                    (void)s.SendAll("221 bye\r\n", kWaitMs);
                    break;
                }
                if (verb != "DATA") {
                    (void)s.SendAll("250 ok\r\n", kWaitMs);
                    continue;
                }
                (void)s.SendAll("354 go ahead\r\n", kWaitMs);
                if (mode_ == Mode::StallsInData) {
                    release_.get_future().wait();
                    break;
                }
                inData = true;
            }
        }
        while (read()) {
        }
        return seen;
    }

    Mode mode_;
    sys::Socket listener_;
    std::uint16_t port_;
    std::promise<void> release_;
    bool released_ = false;
    std::promise<Seen> seen_;
    std::thread thread_;
};

// Runs act on the UI thread once the control statusId of dialog shows
// status, as a user who reads it; when the send is over first (over() holds:
// it never said so), act runs then, so the test never hangs.
inline void WhenStatusShows(ui::Window& dialog, int statusId, std::string status,
                            std::function<bool()> over, std::function<void()> act) {
    ui::Application::PostClosure([&dialog, statusId, status, over, act] {
        if (dialog.GetDlgItemText(statusId) == status || over()) {
            act();
            return;
        }
        WhenStatusShows(dialog, statusId, status, over, act);
    });
}

}  // namespace veltrane::test
