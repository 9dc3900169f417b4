// A scripted DNS server on a loopback address for the resolver's tests: it
// answers UDP and TCP on the same port with whatever its handler returns,
// and builders for the bytes of crafted replies.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/address.h"
#include "platform/sys/socket.h"
#include "tests/support/sys_listen_socket.h"

namespace veltrane::mail::testing {

// --- Reply bytes -------------------------------------------------------------

inline std::string U16(std::uint16_t v) {
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}
inline std::string U32(std::uint32_t v) {
    return U16(v >> 16) + U16(v & 0xFFFF);
}

// A name as labels with its zero byte ("" is the root).
inline std::string Labels(const std::string& dotted) {
    // For example mx.test becomes 2 mx 4 test 0. Lengths are not held to 63, and an empty label
    // comes out as a zero byte, which ends the name early, so a caller has to pass a well-formed
    // name.
    std::string out;
    std::size_t start = 0;
    while (start < dotted.size()) {
        std::size_t dot = dotted.find('.', start);
        if (dot == std::string::npos) dot = dotted.size();
        out.push_back(static_cast<char>(dot - start));
        out += dotted.substr(start, dot - start);
        start = dot + 1;
    }
    out.push_back('\0');
    return out;
}
// The two top bits mark a pointer and leave 14 for the offset, which must stay below 0x4000;
// Pointer(12) is C0 0C.
inline std::string Pointer(std::uint16_t offset) {
    return U16(0xC000 | offset);
}

inline std::string Header(std::uint16_t id, std::uint16_t flags, std::uint16_t qd, std::uint16_t an,
                          std::uint16_t ns = 0, std::uint16_t ar = 0) {
    return U16(id) + U16(flags) + U16(qd) + U16(an) + U16(ns) + U16(ar);
}
inline std::string Question(const std::string& name, std::uint16_t type, std::uint16_t klass = 1) {
    return Labels(name) + U16(type) + U16(klass);
}
// The data length is taken from rdata, so a record built here agrees with itself. A test that
// wants a broken one cuts the finished bytes or gives the header a wrong count.
inline std::string Record(const std::string& ownerBytes, std::uint16_t type, std::uint32_t ttl,
                          const std::string& rdata, std::uint16_t klass = 1) {
    return ownerBytes + U16(type) + U16(klass) + U32(ttl) +
           U16(static_cast<std::uint16_t>(rdata.size())) + rdata;
}
inline std::string ARecord(const std::string& ownerBytes, std::uint32_t ttl, unsigned a, unsigned b,
                           unsigned c, unsigned d) {
    return Record(ownerBytes, 1, ttl,
                  std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                              static_cast<char>(d)});
}
inline std::string MxRecord(const std::string& ownerBytes, std::uint32_t ttl,
                            std::uint16_t preference, const std::string& exchangeBytes) {
    return Record(ownerBytes, 15, ttl, U16(preference) + exchangeBytes);
}

// A normal answer: the question echoed (at offset 12, so Pointer(12) names
// it), then the answer records given.
inline constexpr std::uint16_t kAnswerFlags = 0x8180;
inline std::string Answer(std::uint16_t id, const std::string& name, std::uint16_t type,
                          const std::vector<std::string>& records,
                          std::uint16_t flags = kAnswerFlags) {
    std::string out =
        Header(id, flags, 1, static_cast<std::uint16_t>(records.size())) + Question(name, type);
    for (const auto& r : records) out += r;
    return out;
}

// --- The server --------------------------------------------------------------

struct DnsQuestionSeen {
    std::uint16_t id = 0;
    std::string name;
    std::uint16_t type = 0;
    // Not read from the query: Handle sets it from the socket the question came in on.
    bool tcp = false;
};

inline bool ReadQuestion(const std::string& query, DnsQuestionSeen& seen) {
    // 17 is the least a question takes: header 12, a root name's single zero, type 2 and class 2.
    if (query.size() < 17) return false;
    seen.id = static_cast<std::uint16_t>((static_cast<std::uint8_t>(query[0]) << 8) |
                                         static_cast<std::uint8_t>(query[1]));
    std::size_t at = 12;
    seen.name.clear();
    while (at < query.size() && query[at] != 0) {
        std::size_t length = static_cast<std::uint8_t>(query[at]);
        if (!seen.name.empty()) seen.name += ".";
        // substr stops at the end of the query, so a length that runs past it reads nothing
        // outside. The position then lies beyond the end and the check after the loop refuses the
        // query.
        seen.name += query.substr(at + 1, length);
        at += 1 + length;
    }
    if (at + 5 > query.size()) return false;
    seen.type = static_cast<std::uint16_t>((static_cast<std::uint8_t>(query[at + 1]) << 8) |
                                           static_cast<std::uint8_t>(query[at + 2]));
    return true;
}

// One thread serves both sockets and calls the handler, so a handler runs beside the test's own
// thread and must guard what they share. ok() tells whether the sockets were opened; without them
// there is no thread either.
class FakeDnsServer {
  public:
    // The replies to send for one question, in order (none: stay silent).
    using Handler = std::function<std::vector<std::string>(const DnsQuestionSeen&)>;

    // Listens on address; port 0 picks a free port for UDP and takes the same
    // for TCP.
    FakeDnsServer(const std::string& address, std::uint16_t port, Handler handler)
        : handler_(std::move(handler)) {
        // A port free for UDP may be taken for TCP, so both are opened as locals and kept as a
        // pair: a valid udp_ means that tcp_ was opened too. With port 0 the next try can get
        // another port.
        for (int tries = 0; tries < 20 && !udp_.valid(); ++tries) {
            auto udp = sys::Socket::OpenUdp(address, port);
            if (!udp) continue;
            auto tcp = test::ListenTcp(address, udp->LocalPort());
            if (!tcp) continue;
            udp_ = std::move(*udp);
            tcp_ = std::move(*tcp);
        }
        // Started in the body, when the members declared after thread_ (stop_, mutex_, seen_)
        // exist, since Run uses them at once.
        if (udp_.valid()) thread_ = std::thread([this] { Run(); });
    }
    ~FakeDnsServer() {
        // The flag has to be set before the join, or Run would not end. The join comes before the
        // sockets and the list the thread uses are destroyed.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    bool ok() const { return udp_.valid(); }
    std::uint16_t port() const { return udp_.LocalPort(); }
    std::vector<DnsQuestionSeen> Seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    int UdpCount() const { return Count(false); }
    int TcpCount() const { return Count(true); }

  private:
    int Count(bool tcp) const {
        int n = 0;
        for (const auto& q : Seen()) n += q.tcp == tcp ? 1 : 0;
        return n;
    }
    std::vector<std::string> Handle(const std::string& query, bool tcp) {
        DnsQuestionSeen seen;
        if (!ReadQuestion(query, seen)) return {};
        seen.tcp = tcp;
        {
            // The lock covers the list alone, so a handler that asks Seen() does not deadlock. The
            // question is recorded before its reply goes out, so a client holding the answer finds
            // it counted.
            std::lock_guard lock(mutex_);
            seen_.push_back(seen);
        }
        return handler_(seen);
    }
    void Run() {
        std::string buffer(65536, '\0');
        while (!stop_) {
            pollfd fds[2] = {{udp_.fd(), POLLIN, 0}, {tcp_.fd(), POLLIN, 0}};
            // An idle server notices stop_ after at most about 20 ms.
            if (::poll(fds, 2, 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                auto got = udp_.ReceiveFrom(buffer.data(), buffer.size(), 0);
                if (got) {
                    std::size_t sent = 0;
                    for (const auto& reply : Handle(buffer.substr(0, got->size), false)) {
                        if (++sent % 32 == 0) WaitForRoom(got->port);
                        (void)udp_.SendTo(got->address, got->port, reply);
                    }
                }
            }
            if (fds[1].revents & POLLIN) {
                auto client = test::Accept(tcp_);
                if (client) ServeTcp(*client);
            }
        }
    }
    void ServeTcp(sys::Socket& client) {
        std::string query;
        char chunk[4096];
        // The first test must come first, because LengthOf reads two bytes. A query of 32 bytes is
        // complete at 34.
        while (query.size() < 2 || query.size() < 2u + LengthOf(query)) {
            // An error or an early close ends the connection without a reply. UDP questions wait
            // meanwhile, as the same thread serves both.
            auto got = client.Receive(chunk, sizeof chunk, 2000);
            if (!got || *got == 0) return;
            query.append(chunk, *got);
        }
        for (const auto& reply : Handle(query.substr(2, LengthOf(query)), true))
            (void)client.SendAll(U16(static_cast<std::uint16_t>(reply.size())) + reply);
    }
    // A long run of datagrams waits while the asker's receive queue is well
    // filled, so the kernel drops none of them (loopback has no flow control).
    void WaitForRoom(std::uint16_t port) {
        // The deadline keeps a client that stopped reading from holding the server for good.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop_ && QueuedFor(port) > 65536 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    // The bytes waiting in the receive queue of the UDP socket on port.
    static unsigned long QueuedFor(std::uint16_t port) {
        // Linux lists its IPv4 UDP sockets here. Where the table cannot be opened the result is 0,
        // and replies go out without waiting.
        std::FILE* table = std::fopen("/proc/net/udp", "r");
        if (!table) return 0;
        char line[512];
        unsigned long queued = 0;
        while (std::fgets(line, sizeof line, table)) {
            unsigned localPort = 0;
            unsigned long tx = 0;
            unsigned long rx = 0;
            // Ports and queue sizes are hexadecimal. The heading line yields fewer than three
            // values and is passed over. Sockets are told apart by port alone, not by address.
            if (std::sscanf(line, " %*d: %*x:%x %*x:%*x %*x %lx:%lx", &localPort, &tx, &rx) == 3 &&
                localPort == port)
                queued = rx;
        }
        std::fclose(table);
        return queued;
    }
    // framed must hold at least two bytes. The casts keep a byte over 0x7F from turning negative:
    // 01 2C is 300.
    static std::size_t LengthOf(const std::string& framed) {
        return (static_cast<std::uint8_t>(framed[0]) << 8) | static_cast<std::uint8_t>(framed[1]);
    }

    Handler handler_;
    sys::Socket udp_;
    sys::Socket tcp_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<DnsQuestionSeen> seen_;
};

}  // namespace veltrane::mail::testing
