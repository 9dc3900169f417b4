// A buffered reader of a message file's bytes from its current position,
// shared by the header readers of the store and the unfolded-line reader of
// local delivery.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/sys/thread.h"

namespace veltrane::mail {

// Reads bytes from the current position; Sync() leaves the file just after
// the last byte handed out.
class ByteReader {
  public:
    explicit ByteReader(int fd) : fd_(fd) {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        position_ = at < 0 ? 0 : at;
    }
    ~ByteReader() { Sync(); }
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    // 1 a byte, 0 end of file, -1 read error.
    int Next(char& c) {
        if (next_ == size_) {
            ssize_t n;
            do {
                n = ::read(fd_, buffer_, sizeof buffer_);
            } while (n < 0 && errno == EINTR);
            if (n < 0) return -1;
            if (n == 0) return 0;
            size_ = static_cast<std::size_t>(n);
            next_ = 0;
        }
        c = buffer_[next_++];
        ++position_;
        if (++count_ % 17 == 0) sys::YieldThread();
        return 1;
    }
    void StepBack() {
        if (next_ > 0) {
            --next_;
            --position_;
        }
    }
    std::int64_t position() const { return position_; }
    void Sync() { (void)::lseek(fd_, static_cast<off_t>(position_), SEEK_SET); }

  private:
    int fd_;
    char buffer_[4096];
    std::size_t size_ = 0;
    std::size_t next_ = 0;
    std::int64_t position_ = 0;
    std::uint64_t count_ = 0;
};

}  // namespace veltrane::mail
