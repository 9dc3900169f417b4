// The server program beside a test binary, started on a base directory and
// stopped with a bounded wait, and the small helpers such tests share.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sys/path.h"
#include "tests/support/sys_wait.h"

extern char** environ;

namespace veltrane::test {

namespace fs = std::filesystem;

inline fs::path NorvikPath() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path() / "norvik";
}

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteAll(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline fs::path FindNoCase(const fs::path& folder, const std::string& name) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (sys::EqualsNoCase(entry.path().filename().string(), name)) return entry.path();
    }
    return folder / name;
}

// Gives each key's line of a configuration file the value (a key without a
// line is left out).
inline void SetKeyValues(const fs::path& file,
                         const std::vector<std::pair<std::string, std::string>>& values) {
    std::string text = ReadAll(file);
    for (const auto& [key, value] : values) {
        std::size_t at = text.rfind(key + "=", 0) == 0 ? 0 : text.find("\n" + key + "=");
        if (at == std::string::npos) continue;
        if (text[at] == '\n') ++at;
        std::size_t end = text.find_first_of("\r\n", at);
        text.replace(at, (end == std::string::npos ? text.size() : end) - at, key + "=" + value);
    }
    WriteAll(file, text);
}

// Waits for what a running server does: its conditions read files or
// connect, so they are polled every tenth of a second.
template <class Predicate>
inline bool WaitFor(Predicate predicate, int seconds) {
    return WaitUntil(predicate, std::chrono::seconds(seconds), std::chrono::milliseconds(100));
}

// A port nobody listens on now: bound to port 0, read back, released.
inline int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// A connection to a loopback port whose reads give up after 5 seconds; -1
// when nothing answers.
// From `source` when given (another loopback address, such as 127.0.0.2).
inline int ConnectLoopback(int port, const char* source = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One reply line from a connected socket, with its line end; empty when the
// peer closed first.
inline std::string ReadReplyLine(int fd) {
    std::string line;
    char c;
    while (line.size() < 4096 && ::recv(fd, &c, 1, 0) == 1) {
        line += c;
        if (c == '\n') break;
    }
    return line;
}

// The first line a loopback client reads from a port (without its line
// end), or what went wrong.
inline std::string FirstLine(int port) {
    int fd = ConnectLoopback(port);
    if (fd < 0) return "connect failed";
    std::string line;
    char c;
    while (line.size() < 512 && ::recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
    ::close(fd);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

class NorvikProcess {
  public:
    // Starts the server on base. With an output file, its standard output and
    // error are appended there, and it runs off screen, where every line of
    // its log window goes to standard error: the level-0 and level-1 lines
    // whatever the log settings, and every line within the log level.
    bool Start(const fs::path& program, const std::string& base, const fs::path& output = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string sink = output.empty() ? std::string("/dev/null") : output.string();
        const int flags = output.empty() ? O_WRONLY : O_WRONLY | O_CREAT | O_APPEND;
        posix_spawn_file_actions_addopen(&actions, 1, sink.c_str(), flags, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("QT_QPA_PLATFORM=", 0) != 0 || output.empty())
                environment.emplace_back(*e);
        if (!output.empty()) environment.emplace_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        char* argv[] = {path.data(), const_cast<char*>(base.c_str()), nullptr};
        int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }
    // Starts the server on base and waits, bounded, until its log says the
    // dispatcher runs: from then on it reads delta files and takes mail.
    bool StartAndWaitForDispatcher(const fs::path& program, const std::string& base,
                                   int seconds = 20, const fs::path& output = {}) {
        if (!Start(program, base, output)) return false;
        return WaitFor(
            [&] {
                const std::string started = "Dispatcher engine started";
                return ReadAll(FindNoCase(base, "norvik.log")).find(started) != std::string::npos ||
                       (!output.empty() && ReadAll(output).find(started) != std::string::npos);
            },
            seconds);
    }
    // SIGTERM, then a bounded wait; SIGKILL when it does not end.
    int Stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        if (WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 60)) {
            pid_ = 0;
            return status;
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return -1;
    }
    ~NorvikProcess() { Stop(); }

  private:
    pid_t pid_ = 0;
};

}  // namespace veltrane::test
