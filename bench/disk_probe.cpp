// Measures how many small files this disk takes per second when each is
// written, flushed to disk and renamed into place, as a durable mail server
// does for every accepted message. Usage: disk_probe DIR THREADS SECONDS SIZE
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: disk_probe DIR THREADS SECONDS SIZE\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int threads = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const std::string body(static_cast<size_t>(std::atol(argv[4])), 'x');
    std::atomic<long> total{0};
    std::atomic<bool> failed{false};
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            long n = 0;
            while (std::chrono::steady_clock::now() < end) {
                const std::string tmp = dir + "/t" + std::to_string(t) + "-" + std::to_string(n) + ".tmp";
                const std::string fin = dir + "/f" + std::to_string(t) + "-" + std::to_string(n) + ".msg";
                const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || ::write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size()) ||
                    ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), fin.c_str()) != 0) {
                    failed = true;
                    return;
                }
                ++n;
            }
            total += n;
        });
    }
    for (auto& th : pool) th.join();
    if (failed) {
        std::perror("disk_probe");
        return 1;
    }
    std::printf("%.1f\n", total / seconds);
    return 0;
}
