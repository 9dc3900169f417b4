// The console beside a running server: a copy of the sample base whose
// listeners are moved to free loopback ports, norvik started on it and
// stopped when the test ends, and the server's log.
#pragma once

#include <signal.h>

#include <map>
#include <string>

#include "admin_shell_fixture.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/sys/spawn.h"
#include "tests/support/norvik_process.h"

namespace veltrane::admin::testing {

inline std::string ReadResolved(const std::string& path) {
    auto resolved = sys::ResolvePath(path);
    auto text = sys::ReadWholeFile(resolved ? *resolved : path);
    return text ? *text : std::string();
}

class EndToEndTest : public AdminShellTest {
  protected:
    ~EndToEndTest() override {
        if (norvik_ > 0) {
            ::kill(norvik_, SIGTERM);
            (void)sys::WaitForProgram(norvik_);
        }
    }
    void StartNorvik(const std::string& base) {
        std::string file = base + "/config/VELTRANE.DAT";
        std::string text = ReadResolved(file);
        std::string out;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(start, end - start);
            for (const char* key :
                 {"POPServerListenPort=", "SMTPServerListenPort=", "IMAPServerListenPort=",
                  "NNTPServerListenPort=", "HTTPServerListenPort=", "KavrinServerListenPort="})
                if (line.rfind(key, 0) == 0) {
                    ports[key] = test::FreeLoopbackPort();
                    line = key + std::to_string(ports[key]) + "\r\n";
                }
            out += line;
            start = end;
        }
        ASSERT_TRUE(sys::WriteFileAtomically(file, out).ok());
        auto pid = sys::StartProgram(test::NorvikPath().string(), {base});
        ASSERT_TRUE(pid.ok()) << test::NorvikPath();
        norvik_ = *pid;
        ASSERT_TRUE(ui::PumpUntil(
            [&] { return Log(base).find("Dispatcher engine started") != std::string::npos; },
            30000))
            << Log(base);
    }
    std::string Log(const std::string& base) { return ReadResolved(base + "/norvik.log"); }
    int norvik_ = 0;
    // The port each listener was given, by its key ("POPServerListenPort=").
    std::map<std::string, int> ports;
};

}  // namespace veltrane::admin::testing
