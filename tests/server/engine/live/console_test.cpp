#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/password_codec.h"
#include "platform/sys/socket.h"
#include "server/engine/live/live_update.h"
#include "server/engine/net/network_services.h"
#include "server/engine/net/remote_console.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/sys_wait.h"

namespace veltrane::engine {
namespace {

using testing::EngineFixture;

std::int32_t Int32At(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(v);
}

TEST(KavrinWireTest, HelloBlockCarriesVersionBuildAndFlags) {
    auto block = BuildKavrinHelloBlock("3454", 0b10100101);
    std::string bytes(block.begin(), block.end());
    std::string version = "v4.00 Public Alpha 2.02 (Build 3454)";
    EXPECT_EQ(bytes.substr(0, version.size()), version);
    EXPECT_EQ(bytes.substr(version.size(), 48 - version.size()),
              std::string(48 - version.size(), '\0'));
    EXPECT_EQ(bytes.substr(48, 8), "10100101");
    EXPECT_EQ(bytes.substr(56), std::string(8, '\0'));
    EXPECT_EQ(std::string(BuildKavrinHelloBlock("3454", 0).data() + 48, 8), "00000000");
}

TEST(KavrinWireTest, PrivilegeTextListsGrantedPrivilegesInBitOrder) {
    EXPECT_EQ(KavrinPrivilegeText(0), "Assigned priveliges for this session:\r\n");
    EXPECT_EQ(
        KavrinPrivilegeText(0b10000100),
        "Assigned priveliges for this session:\r\n  Process local mail\r\n  Run housekeeper\r\n");
}

TEST(KavrinWireTest, StatusRecordIsLittleEndianFieldByField) {
    KavrinStatus status;
    status.maxPopClients = 50;
    status.popClients = 2;
    status.maxSmtpClients = 0x01020304;
    status.smtpClients = 3;
    status.maxPopCollectors = 5;
    status.popCollectors = 1;
    status.maxSmtpSenders = 6;
    status.smtpSenders = 4;
    status.consoles = 7;
    status.text3 = "up 12345678901";  // cut to fit its 12 bytes with the zero
    auto record = BuildKavrinStatusRecord(status);
    std::string bytes(record.begin(), record.end());
    ASSERT_EQ(bytes.size(), 72u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("~\0\0\0", 4));
    const std::pair<std::size_t, std::int32_t> fields[] = {
        {4, 50}, {8, 2}, {12, 0x01020304}, {16, 3}, {20, 5}, {24, 1}, {28, 6}, {32, 4}, {36, 7}};
    for (auto [at, value] : fields) EXPECT_EQ(Int32At(bytes, at), value) << at;
    EXPECT_EQ(bytes.substr(12, 4), "\x04\x03\x02\x01");
    EXPECT_EQ(bytes.substr(40, 20), std::string(20, '\0'));
    EXPECT_EQ(bytes.substr(60, 12), std::string("up 12345678\0", 12));
}

TEST(KavrinWireTest, CommandsAreWholeTextsInAnyCase) {
    struct Case {
        const char* text;
        int bit;
    };
    for (Case c : {Case{"+LOCAL\r\n", kProcessLocal}, Case{"+local\r\n", kProcessLocal},
                   Case{"+REQ\r\n", kRequeue}, Case{"+Collect\r\n", kCollect},
                   Case{"+SEND\r\n", kSend}, Case{"+EXPORT\r\n", kExportLog},
                   Case{"+HOUSE\r\n", kHousekeeper}, Case{"quit\r\n", kKavrinQuit},
                   Case{"+LOCAL", -1}, Case{"+LOCAL\r\n+SEND\r\n", -1}, Case{"", -1}})
        EXPECT_EQ(KavrinCommandBit(c.text), c.bit) << c.text;
}

// A server with the network services on loopback, and a client.
class ConsoleTest : public ::testing::Test, public EngineFixture {
  protected:
    ConsoleTest() {
        CreateGlobalStructures(state);
        network.Install(services);
        LogOutputs outputs;
        outputs.window = [this](const std::string& line) { lines.Add(line); };
        network.FillLogOutputs(outputs);
        log.SetOutputs(outputs);
        state.bindSpecific[kKavrinListener] = true;
        state.bindAddress[kKavrinListener].Set("127.0.0.1");
        state.listenPort[kKavrinListener] = 0;
        AddPassword("admin", "secret", "11111111");
        AddPassword("viewer", "look", "11000000");
        AddPassword("nopass", "", "11111111");
        network.console().InitStatusRecord();
        // Failed log-ons hold nothing here but in the tests of that hold.
        runtime.logOnThrottle.SetTimings(testing::NoLogOnHold());
    }
    ~ConsoleTest() override {
        runtime.shutDown = true;
        for (auto& close : services.closeListener)
            if (close) close();
        jobs.JoinAll();
        FreeGlobalStructures(state);
    }
    void AddPassword(const std::string& name, const std::string& password,
                     const std::string& flags) {
        std::string line =
            "KavrinPassword," + name + "," + common::EncodePasswordText(password) + "," + flags;
        ApplyUpdateLine(context, "ADD," + line.substr(0));
    }
    std::uint16_t StartConsole() {
        EXPECT_TRUE(network.console().Start());
        const std::uint16_t port =
            test::WaitUntilListening([this] { return network.console().listenSocket(); });
        EXPECT_NE(port, 0);
        return port;
    }
    static sys::Socket Connect(std::uint16_t port) {
        auto socket = sys::Socket::ConnectTcp("127.0.0.1", port, 2000);
        EXPECT_TRUE(socket);
        return socket ? std::move(*socket) : sys::Socket();
    }
    // A connection from another loopback address (another client's).
    static sys::Socket ConnectFrom(const char* source, std::uint16_t port) {
        sys::Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        EXPECT_EQ(::bind(socket.fd(), reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        EXPECT_EQ(::connect(socket.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        return socket;
    }
    static constexpr int kDeadlineMs =
        static_cast<int>(std::chrono::milliseconds(test::kEventDeadline).count());
    // Exactly n bytes, or what came before the end or the time-out.
    static std::string Read(sys::Socket& socket, std::size_t n, int timeoutMs = kDeadlineMs) {
        std::string all;
        char buffer[4096];
        while (all.size() < n) {
            auto got = socket.Receive(buffer, std::min(sizeof buffer, n - all.size()), timeoutMs);
            if (!got || *got == 0) break;
            all.append(buffer, *got);
        }
        return all;
    }
    // The next status record, passing over the log lines before it.
    static std::string ReadRecord(sys::Socket& socket) {
        std::string held;
        for (int rounds = 0; rounds < 1000; ++rounds) {
            while (!held.empty() && held[0] != '~') {
                std::size_t end = held.find("\r\n");
                if (end == std::string::npos) break;
                held.erase(0, end + 2);
            }
            if (held.size() >= 72 && held[0] == '~') return held.substr(0, 72);
            std::string more = Read(socket, 1);
            if (more.empty()) break;
            held += more;
        }
        return held;
    }
    // True when the server closes the connection without sending anything.
    static bool ClosedWithoutData(sys::Socket& socket) {
        char buffer[16];
        auto got = socket.Receive(buffer, sizeof buffer, kDeadlineMs);
        return !got ? got.error().code == ECONNRESET : *got == 0;
    }
    sys::Socket LogOn(std::uint16_t port, const std::string& password, std::uint8_t expectedFlags) {
        sys::Socket client = Connect(port);
        EXPECT_EQ(Read(client, 7), "+PASS\r\n");
        EXPECT_TRUE(client.SendAll(password + "\r\n").ok());
        std::string hello = Read(client, 64);
        EXPECT_EQ(hello.size(), 64u);
        std::string text = KavrinPrivilegeText(expectedFlags);
        EXPECT_EQ(Read(client, text.size()), text);
        // The session logs its success just before it marks itself logged on.
        auto loggedOn = [this] {
            for (const ConnectionPtr& c : network.manager().registry(kKavrinClientKind).Snapshot())
                if (c->loggedOn()) return true;
            return false;
        };
        EXPECT_TRUE(test::WaitUntil(
            [&] { return Logged("Kavrin client logged on successfully") && loggedOn(); }));
        return client;
    }
    void WaitForConsoles(int n) {
        test::WaitUntil([&] { return network.manager().Count(kKavrinClientKind) == n; });
        EXPECT_EQ(network.manager().Count(kKavrinClientKind), n);
    }

    NetworkServices network{context};
};

TEST_F(ConsoleTest, LoggedOnConsoleReceivesLogLinesAndStatusRecords) {
    std::uint16_t port = StartConsole();
    sys::Socket client = LogOn(port, "secret", 0xFF);
    WaitForConsoles(1);
    LogEvent(kLogDiagnostic, "A line for the consoles");
    std::string line = Read(client, 80);
    EXPECT_EQ(line, "A line for the consoles" + std::string(78 - 23, ' ') + "\r\n");

    network.console().SendStatusRecord();
    std::string record = ReadRecord(client);
    ASSERT_EQ(record.size(), 72u);
    EXPECT_EQ(record[0], '~');
    EXPECT_EQ(Int32At(record, 4), 50);  // MaxPOPClients
    EXPECT_EQ(Int32At(record, 36), 1);  // this console

    // A second connection counts before it logs on, but receives no record.
    sys::Socket waiting = Connect(port);
    EXPECT_EQ(Read(waiting, 7), "+PASS\r\n");
    WaitForConsoles(2);
    network.console().SendStatusRecord();
    record = ReadRecord(client);
    EXPECT_EQ(Int32At(record, 36), 2);
    char byte;
    auto got = waiting.Receive(&byte, 1, 200);
    EXPECT_FALSE(got);  // nothing but the time-out

    EXPECT_TRUE(client.SendAll("QUIT\r\n").ok());
    EXPECT_LT(Read(client, 1 << 20).size(), 4096u);  // the server closed the stream
    WaitForConsoles(1);
    EXPECT_TRUE(Logged("Kavrin client disconnected"));
}

TEST_F(ConsoleTest, WrongEmptyOrSplitPasswordsAreAnsweredByClosing) {
    std::uint16_t port = StartConsole();
    for (std::string sent : {std::string("wrong\r\n"), std::string("\r\n"), std::string("secret\n"),
                             std::string("SECRET\r\n"), std::string("secr")}) {
        sys::Socket client = Connect(port);
        ASSERT_EQ(Read(client, 7), "+PASS\r\n");
        ASSERT_TRUE(client.SendAll(sent).ok());
        EXPECT_TRUE(ClosedWithoutData(client)) << sent;
    }
    EXPECT_TRUE(Logged("Kavrin client password failed"));
    // The line, a zero byte and padding in one send are accepted.
    sys::Socket client = Connect(port);
    ASSERT_EQ(Read(client, 7), "+PASS\r\n");
    ASSERT_TRUE(client.SendAll(std::string("look\r\n\0x", 8)).ok());
    EXPECT_EQ(Read(client, 64).substr(48, 8), "11000000");
}

TEST_F(ConsoleTest, RefusedAddressNeverReachesThePasswordPrompt) {
    IpSecurityList* list = KavrinAccessList(state);
    ASSERT_NE(list, nullptr);
    list->SetMode(SecurityMode::Deny);
    list->AddIpSecurityAddress("127.0.0.1", "");
    std::uint16_t port = StartConsole();
    sys::Socket client = Connect(port);
    EXPECT_TRUE(ClosedWithoutData(client));
    EXPECT_TRUE(Logged("Kavrin client from 127.0.0.1 denied access by firewall"));
    EXPECT_EQ(network.manager().Count(kKavrinClientKind), 0);
}

TEST_F(ConsoleTest, CommandsActOnlyUnderTheirPrivileges) {
    std::atomic<int> spooler_runs{0};
    std::atomic<int> initiator_runs{0};
    std::atomic<int> forced{-1};
    services.spoolJob[kMailSpooler] = [&spooler_runs] { ++spooler_runs; };
    services.smtpInitiator = [&](int outside) {
        forced = outside;
        ++initiator_runs;
    };
    state.enableSMTPOutExternalDomain = true;
    std::uint16_t port = StartConsole();

    sys::Socket viewer = LogOn(port, "look", 0b00000011);
    // Each command goes once the session has read the one before (a read
    // holding two is no command); the session has acted on both once QUIT
    // has ended it.
    const ConnectionPtr session = network.manager().registry(kKavrinClientKind).Snapshot().at(0);
    std::uint32_t received = session->bytesReceived();
    for (const std::string command : {"+LOCAL\r\n", "+SEND\r\n", "QUIT\r\n"}) {
        ASSERT_TRUE(viewer.SendAll(command).ok());
        received += static_cast<std::uint32_t>(command.size());
        ASSERT_TRUE(test::WaitUntil([&] { return session->bytesReceived() == received; }));
    }
    EXPECT_LT(Read(viewer, 1 << 20).size(), 4096u);  // the server closed the stream
    WaitForConsoles(0);
    EXPECT_EQ(spooler_runs.load(), 0);
    EXPECT_EQ(initiator_runs.load(), 0);
    EXPECT_FALSE(Logged("Remote Input -> Initiating local process run"));

    sys::Socket admin = LogOn(port, "secret", 0xFF);
    ASSERT_TRUE(admin.SendAll("+local\r\n").ok());
    EXPECT_TRUE(test::WaitUntil([&] { return spooler_runs.load() > 0; }));
    ASSERT_TRUE(admin.SendAll("+SEND\r\n").ok());
    EXPECT_TRUE(test::WaitUntil([&] { return initiator_runs.load() > 0; }));
    ASSERT_TRUE(admin.SendAll("+HOUSE\r\n").ok());
    EXPECT_TRUE(test::WaitUntil([&] { return Logged("Housekeeping complete"); }));
    EXPECT_EQ(spooler_runs.load(), 1);
    EXPECT_EQ(initiator_runs.load(), 1);
    EXPECT_EQ(forced.load(), 1);
    EXPECT_TRUE(Logged("Remote Input -> Initiating local process run"));
    EXPECT_TRUE(Logged("Remote Input -> Initiating HouseKeeping"));
    EXPECT_TRUE(Logged("Housekeeping complete"));
}

TEST_F(ConsoleTest, IdleConnectionIsResetAfterItsTimeOut) {
    std::uint16_t port = StartConsole();
    sys::Socket client = Connect(port);
    ASSERT_EQ(Read(client, 7), "+PASS\r\n");
    WaitForConsoles(1);
    clock.AdvanceSeconds(600);
    network.manager().WatchdogPassAll();
    EXPECT_EQ(network.manager().Count(kKavrinClientKind), 1);
    clock.AdvanceSeconds(1);
    network.manager().WatchdogPassAll();
    EXPECT_TRUE(ClosedWithoutData(client));
    WaitForConsoles(0);
    EXPECT_TRUE(Logged("Watchdog detected timeout for Kavrin Client, resetting"));
}

TEST_F(ConsoleTest, ConsoleThatStopsReadingIsDroppedAndLoggingGoesOn) {
    // A send time-out of a minute: the stuck console is dropped when its
    // queue fills, long before, and the reader's thread, however long it waits
    // its turn on a loaded machine, is never taken for a stalled one.
    network.console().SetSendTimeout(60 * 1000);
    std::uint16_t port = StartConsole();
    sys::Socket stuck = LogOn(port, "secret", 0xFF);
    sys::Socket reader = LogOn(port, "look", 0b00000011);
    int buffer = 4096;
    ::setsockopt(stuck.fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    WaitForConsoles(2);
    std::string filler(200, 'x');
    // The reader drains its stream on a thread while the log floods, counting
    // the lines it got (one a logged line).
    std::atomic<bool> stop{false};
    std::atomic<long> linesRead{0};
    std::thread drain([&] {
        char chunk[65536];
        while (!stop.load()) {
            auto got = reader.Receive(chunk, sizeof chunk, 50);
            if (got && *got > 0) linesRead += std::count(chunk, chunk + *got, '\n');
        }
    });
    // The kernel's socket buffers take some megabytes before the console
    // stalls. The flood keeps at most a quarter of a console's queue ahead of
    // what the reader got, so that the reader's queue never fills; the stuck
    // console's queue fills all the same.
    // A console is counted once it has logged on and takes the log a moment
    // later: the flood starts once the reader has a line of it.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
         linesRead.load() == 0 && std::chrono::steady_clock::now() < end;) {
        LogEvent(kLogDiagnostic, "Ready");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const long readyLines = linesRead.load();
    // A reader that gets no further for a whole deadline has lost lines:
    // the test says so instead of waiting for them for ever.
    long lastRead = -1;
    auto progressed = std::chrono::steady_clock::now();
    for (long i = 0; i < 200000 && network.manager().Count(kKavrinClientKind) == 2; ++i) {
        while (i + readyLines - linesRead.load() > 1024 &&
               network.manager().Count(kKavrinClientKind) == 2) {
            if (linesRead.load() != lastRead) {
                lastRead = linesRead.load();
                progressed = std::chrono::steady_clock::now();
            }
            if (std::chrono::steady_clock::now() - progressed >
                std::chrono::milliseconds(kDeadlineMs)) {
                stop = true;
                drain.join();
                FAIL() << "the reader got " << linesRead.load() << " of " << i
                       << " lines and no more";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        LogEvent(kLogDiagnostic, filler);
    }
    stop = true;
    drain.join();
    WaitForConsoles(1);
    EXPECT_TRUE(Logged("Kavrin client dropped: it did not read its log in time"));
    // The log goes on to the console that reads.
    LogEvent(kLogDiagnostic, "After the drop");
    std::string tail;
    char chunk[65536];
    while (tail.find("After the drop") == std::string::npos) {
        auto got = reader.Receive(chunk, sizeof chunk, kDeadlineMs);
        if (!got || *got == 0) break;
        tail.append(chunk, *got);
        if (tail.size() > 4096) tail.erase(0, tail.size() - 4096);
    }
    EXPECT_NE(tail.find("After the drop"), std::string::npos);
}

TEST_F(ConsoleTest, ConsoleThatNeverReadsHoldsUpNoWriter) {
    // A send time-out of a minute: a writer that waited on the stalled console
    // would hold the flood up that long, and the console would then be dropped
    // for its time-out instead of its full queue.
    network.console().SetSendTimeout(60 * 1000);
    std::uint16_t port = StartConsole();
    sys::Socket stuck = LogOn(port, "secret", 0xFF);
    int buffer = 4096;
    ::setsockopt(stuck.fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    WaitForConsoles(1);
    std::string filler(200, 'y');
    // Until the console is dropped: the kernel's socket buffers take some megabytes first.
    for (int i = 0; i < 200000 && network.manager().Count(kKavrinClientKind) == 1; ++i)
        LogEvent(kLogDiagnostic, filler);
    WaitForConsoles(0);
    EXPECT_TRUE(Logged("Kavrin client dropped: it did not read its log in time"));
}

TEST_F(ConsoleTest, ConnectionsAwaitingLogOnAreLimitedPerAddressAndInAll) {
    state.maxKavrinClients = 4;  // two per address
    std::uint16_t port = StartConsole();
    sys::Socket first = Connect(port);
    sys::Socket second = Connect(port);
    ASSERT_EQ(Read(first, 7), "+PASS\r\n");
    ASSERT_EQ(Read(second, 7), "+PASS\r\n");
    sys::Socket third = Connect(port);
    EXPECT_TRUE(ClosedWithoutData(third));
    EXPECT_TRUE(Logged(
        "Kavrin client from 127.0.0.1 refused: too many clients awaiting log-on from its address"));
    std::vector<sys::Socket> others;
    for (int i = 0; i < 2; ++i) {
        others.push_back(ConnectFrom("127.0.0.2", port));
        ASSERT_EQ(Read(others.back(), 7), "+PASS\r\n");
    }
    sys::Socket full = ConnectFrom("127.0.0.3", port);
    EXPECT_TRUE(ClosedWithoutData(full));
    EXPECT_TRUE(Logged("Kavrin client from 127.0.0.3 refused: too many clients awaiting log-on"));
    // A console that logs on frees its place.
    ASSERT_TRUE(first.SendAll("secret\r\n").ok());
    EXPECT_EQ(Read(first, 64).size(), 64u);
    EXPECT_TRUE(test::WaitUntil([&] { return network.console().awaitingLogOn() == 3; }));
    sys::Socket fourth = ConnectFrom("127.0.0.3", port);
    EXPECT_EQ(Read(fourth, 7), "+PASS\r\n");
}

TEST_F(ConsoleTest, RefusalsAreLoggedOncePerSecondPerAddressWithTheCountLeftOut) {
    state.maxKavrinClients = 2;  // one per address
    std::uint16_t port = StartConsole();
    sys::Socket holder = Connect(port);
    ASSERT_EQ(Read(holder, 7), "+PASS\r\n");
    auto refused = [&] {
        sys::Socket again = Connect(port);
        EXPECT_TRUE(ClosedWithoutData(again));
    };
    for (int i = 0; i < 4; ++i) refused();
    clock.AdvanceMilliseconds(1000);
    refused();
    const std::string line = "Kavrin client from 127.0.0.1 refused";
    std::vector<std::string> logged;
    int connected = 0;
    for (const std::string& l : lines.Lines()) {
        if (l.find(line) != std::string::npos) logged.push_back(l);
        if (l.find("Kavrin client connected from IP address") != std::string::npos) ++connected;
    }
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].find("not logged"), std::string::npos);
    EXPECT_NE(logged[1].find("(3 more refused, not logged)"), std::string::npos) << logged[1];
    EXPECT_EQ(connected, 1);  // the holder only
}

TEST_F(ConsoleTest, HeldPasswordsKeepTheirPlacesAndTheLastIsKeptForAddressesWithoutFailures) {
    state.maxKavrinClients = 3;  // one per address; two for addresses that failed
    network.console().SetLogOnTimeout(300);
    LogOnThrottle::Timings timings;
    timings.firstHoldMs = timings.maxHoldMs = 20000;
    runtime.logOnThrottle.SetTimings(timings);
    std::uint16_t port = StartConsole();

    // Timed from before the connection, which the server's wait follows:
    // however slow the machine, it has waited its time-out by the close.
    const auto start = std::chrono::steady_clock::now();
    sys::Socket silent = Connect(port);
    ASSERT_EQ(Read(silent, 7), "+PASS\r\n");
    EXPECT_TRUE(ClosedWithoutData(silent));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_TRUE(Logged("Kavrin failed to read client password"));

    // The first wrong password from an address is answered at once; the next
    // one waits its turn (the clock stands still) and keeps its place meanwhile.
    std::vector<sys::Socket> held;
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
        sys::Socket first = ConnectFrom(address, port);
        ASSERT_EQ(Read(first, 7), "+PASS\r\n");
        ASSERT_TRUE(first.SendAll("wrong\r\n").ok());
        EXPECT_TRUE(ClosedWithoutData(first));
        held.push_back(ConnectFrom(address, port));
        ASSERT_EQ(Read(held.back(), 7), "+PASS\r\n");
        ASSERT_TRUE(held.back().SendAll("secret\r\n").ok());
    }
    EXPECT_TRUE(test::WaitUntil([&] {
        const std::vector<std::string> logged = lines.Lines();
        return std::count_if(logged.begin(), logged.end(), [](const std::string& line) {
                   return line.find("Kavrin password check held for 20000 ms") != std::string::npos;
               }) == 2;
    }));
    EXPECT_EQ(network.console().awaitingLogOn(), 2);
    sys::Socket another = ConnectFrom("127.0.0.2", port);
    EXPECT_TRUE(ClosedWithoutData(another));
    // A third failing address finds only the place kept for the others...
    sys::Socket failing = ConnectFrom("127.0.0.4", port);
    ASSERT_EQ(Read(failing, 7), "+PASS\r\n");
    ASSERT_TRUE(failing.SendAll("wrong\r\n").ok());
    EXPECT_TRUE(ClosedWithoutData(failing));
    sys::Socket kept = ConnectFrom("127.0.0.4", port);
    EXPECT_TRUE(ClosedWithoutData(kept));
    // ...which an operator that has not failed gets at once.
    sys::Socket operatorSocket = ConnectFrom("127.0.0.5", port);
    ASSERT_EQ(Read(operatorSocket, 7), "+PASS\r\n");
    ASSERT_TRUE(operatorSocket.SendAll("secret\r\n").ok());
    EXPECT_EQ(Read(operatorSocket, 64).size(), 64u);

    // A stop ends the waits (the fixture joins every session).
    runtime.logOnThrottle.Stop();
    for (sys::Socket& socket : held) EXPECT_TRUE(ClosedWithoutData(socket));
}

TEST_F(ConsoleTest, ConsolesComingAndGoingWhileOtherThreadsLog) {
    std::uint16_t port = StartConsole();
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 3; ++t)
        loggers.emplace_back([&stop] {
            while (!stop.load()) LogEvent(kLogDiagnostic, "busy line");
        });
    for (int round = 0; round < 20; ++round) {
        sys::Socket client = Connect(port);
        char greeting[7];
        (void)client.Receive(greeting, sizeof greeting, 2000);
        (void)client.SendAll(round % 2 ? "secret\r\n" : "wrong\r\n");
        char chunk[512];
        (void)client.Receive(chunk, sizeof chunk, 50);
        network.console().SendStatusRecord();
        // Closed by the client at the end of the round, at any point of the exchange.
    }
    stop = true;
    for (auto& logger : loggers) logger.join();
    WaitForConsoles(0);
}

// An access item removed or changed ends the sessions logged on through it
// (by its name, in any case), whatever the change; a session of another item
// goes on, and so does one of an item restated as it was.
TEST_F(ConsoleTest, ARemovedOrChangedItemEndsItsSessionsAlone) {
    const std::string secret = common::EncodePasswordText("secret");
    const struct {
        std::string line;
        bool ends;
    } changes[] = {
        {"DEL,KavrinPassword,ADMIN", true},
        {"MOD,KavrinPassword,admin," + secret + ",11000000", true},
        {"ADD,KavrinPassword,Admin," + secret + ",11111110", true},  // replaces the item
        {"ADD,KavrinPassword,admin," + common::EncodePasswordText("other") + ",11111111", true},
        {"MOD,KavrinPassword,admin,,11111111", true},  // no password: the item goes
        {"ADD,KavrinPassword,ADMIN," + secret + ",11111111", false},  // as it was
        {"MOD,KavrinPassword,admin," + secret + ",11111111", false},
    };
    std::uint16_t port = StartConsole();
    auto loggedOn = [this] {
        int n = 0;
        for (const ConnectionPtr& c : network.manager().registry(kKavrinClientKind).Snapshot())
            n += c->loggedOn() ? 1 : 0;
        return n;
    };
    // Whether the stream comes to hold text, or, with none, to its end.
    auto receives = [](sys::Socket& socket, const std::string& text) {
        std::string held;
        char buffer[4096];
        for (int reads = 0; reads < 1000; ++reads) {
            auto got = socket.Receive(buffer, sizeof buffer, kDeadlineMs);
            if (!got || *got == 0) return text.empty() && (got || got.error().code == ECONNRESET);
            held.append(buffer, *got);
            if (!text.empty() && held.find(text) != std::string::npos) return true;
        }
        return false;
    };
    for (const auto& [change, ends] : changes) {
        sys::Socket admin = LogOn(port, "secret", 0xFF);
        sys::Socket viewer = LogOn(port, "look", 0b00000011);
        test::WaitUntil([&] { return loggedOn() == 2; });
        ASSERT_EQ(loggedOn(), 2) << change;

        ApplyUpdateLine(context, change);
        if (ends) {
            EXPECT_TRUE(receives(admin, "")) << change;
            WaitForConsoles(1);
        }
        LogEvent(kLogDiagnostic, "After " + change);
        EXPECT_TRUE(receives(viewer, "After " + change)) << change;
        if (!ends) {
            EXPECT_TRUE(receives(admin, "After " + change)) << change;
            ASSERT_TRUE(admin.SendAll("QUIT\r\n").ok());
        }
        ASSERT_TRUE(viewer.SendAll("QUIT\r\n").ok());
        WaitForConsoles(0);
        AddPassword("admin", "secret", "11111111");
    }
    EXPECT_TRUE(Logged("Kavrin client ended: its access item admin was removed or changed"));
}

}  // namespace
}  // namespace veltrane::engine
