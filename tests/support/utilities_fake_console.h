// A remote-console server on loopback for the console client's tests: it
// speaks one session from a script, in small pieces with pauses between them,
// and hangs up after "+HOUSE" (or, flooding, after its last log line).
// Record() makes a status record; FloodLine() the flood's lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sys/socket.h"
#include "tests/support/sys_listen_socket.h"

namespace veltrane::test {

using namespace std::chrono_literals;

inline std::string Record(std::int32_t popNow, std::int32_t popMax, const char* upTime) {
    std::string r(72, '\0');
    r[0] = '~';
    auto put = [&](int offset, std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b) r[offset + b] = static_cast<char>((u >> (8 * b)) & 0xff);
    };
    put(4, popMax);
    put(8, popNow);
    std::memcpy(&r[60], upTime, std::strlen(upTime));
    return r;
}

// Line n of a flood, `length` bytes before its CR LF: "Line <n> xxx...".
inline std::string FloodLine(std::size_t n, std::size_t length) {
    std::string line = "Line " + std::to_string(n) + " ";
    line.resize(std::max(length, line.size()), 'x');
    return line;
}

// A console server on loopback that speaks one session from a script and
// splits what it sends into small pieces with pauses between them.
class FakeConsoleServer {
  public:
    explicit FakeConsoleServer(std::string password) : password_(std::move(password)) {
        auto s = test::ListenTcp("127.0.0.1", 0);
        EXPECT_TRUE(s.ok());
        listener_ = std::move(*s);
        port_ = listener_.LocalPort();
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeConsoleServer() {
        listener_.Shutdown();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    std::string Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::string stream;  // what follows the hello block, set before the client connects
    std::string privileges = "11111111";
    // After the stream, FloodLine()s of floodLineLength bytes, sent as fast
    // as the client takes them until floodBytes have gone; then it hangs up.
    std::size_t floodBytes = 0;
    std::size_t floodLineLength = 1000;
    std::size_t FloodLines() const { return floodBytes / (floodLineLength + 2); }

  private:
    void Run() {
        auto accepted = test::Accept(listener_);
        if (!accepted) return;
        sys::Socket c = std::move(*accepted);
        (void)c.SendAll("+PASS\r\n");
        char buffer[4096];
        auto n = c.Receive(buffer, sizeof buffer, 5000);
        if (!n || std::string(buffer, *n) != password_ + "\r\n") return;  // closes: refused
        std::string hello(64, '\0');
        std::memcpy(hello.data(), "v4.00 test", 10);
        std::memcpy(&hello[48], privileges.data(), 8);
        const std::string all = hello + "Assigned priveliges for this session:\r\n" + stream;
        for (std::size_t pos = 0; pos < all.size(); pos += 30) {
            (void)c.SendAll(all.substr(pos, 30));
            std::this_thread::sleep_for(2ms);
        }
        if (floodBytes > 0) {
            std::string batch;
            for (std::size_t n = 1; n <= FloodLines(); ++n) {
                batch += FloodLine(n, floodLineLength) + "\r\n";
                if (batch.size() < (1u << 20) && n < FloodLines()) continue;
                if (!c.SendAll(batch)) return;
                batch.clear();
            }
            return;
        }
        for (;;) {
            auto got = c.Receive(buffer, sizeof buffer, 5000);
            if (!got || *got == 0) break;
            std::lock_guard lock(mutex_);
            received_.append(buffer, *got);
            if (received_.find("+HOUSE\r\n") != std::string::npos) break;  // the server hangs up
        }
    }

    std::string password_;
    sys::Socket listener_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string received_;
};

}  // namespace veltrane::test
