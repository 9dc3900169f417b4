// Measures how many small files this disk takes per second as a durable mail
// server stores them. Usage: disk_probe DIR THREADS SECONDS SIZE [MODE]
//   rename (the default): each file is written, flushed and renamed into place.
//   marked: each file is made beside a mark, written and its data flushed;
//     then the mark is removed and the folder flushed: two flushes one after
//     the other, as a store needs that must never show a cut-short copy as
//     whole (the second may only start once the first has ended).
//   ordered: the same, but the data is only written out (sync_file_range)
//     before the mark goes, and the folder's flush is the one commit of the
//     journal that makes both durable, in order, where the journal keeps it
//     (ext4 with its journal, XFS): what Norvik's store does there.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

enum class Flush { kAll, kData, kWriteOut };

bool WriteAndFlush(const std::string& path, const std::string& body, Flush flush) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    constexpr unsigned kWriteAndWait =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    const bool written =
        ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
    const bool ok = written && (flush == Flush::kAll    ? ::fsync(fd)
                                : flush == Flush::kData ? ::fdatasync(fd)
                                                        : ::sync_file_range(fd, 0, 0, kWriteAndWait)) == 0;
    return ::close(fd) == 0 && ok;
}

bool RenameOne(const std::string& dir, const std::string& stem, const std::string& body) {
    const std::string tmp = dir + "/t" + stem + ".tmp";
    return WriteAndFlush(tmp, body, Flush::kAll) &&
           ::rename(tmp.c_str(), (dir + "/f" + stem + ".msg").c_str()) == 0;
}

bool MarkedOne(const std::string& dir, int folder, const std::string& stem,
               const std::string& body, Flush flush) {
    const std::string mark = dir + "/f" + stem + ".mark";
    const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::close(fd) != 0) return false;
    return WriteAndFlush(dir + "/f" + stem + ".msg", body, flush) && ::unlink(mark.c_str()) == 0 &&
           ::fsync(folder) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: disk_probe DIR THREADS SECONDS SIZE [rename|marked|ordered]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int threads = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const std::string body(static_cast<size_t>(std::atol(argv[4])), 'x');
    const std::string mode = argc == 6 ? argv[5] : "rename";
    const bool marked = mode != "rename";
    const Flush dataFlush = mode == "ordered" ? Flush::kWriteOut : Flush::kData;
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0) {
        std::perror("disk_probe");
        return 1;
    }
    std::atomic<long> total{0};
    std::atomic<bool> failed{false};
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            long n = 0;
            while (std::chrono::steady_clock::now() < end) {
                const std::string stem = std::to_string(t) + "-" + std::to_string(n);
                if (!(marked ? MarkedOne(dir, folder, stem, body, dataFlush)
                             : RenameOne(dir, stem, body))) {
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
