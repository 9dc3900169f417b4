// Readers of a stored message's header: the value of one named field, the
// originator field, and the check of a recipient list file.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/thread.h"
#include "server/mail/mail_context.h"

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

// Scans from the file's current position for a header field whose name (with
// its colon, "REPLY-TO:") matches without regard to case. The value starts one
// byte after the name and runs, folded lines included, up to the CR of the
// field's last line (callers trim). None when the header or the file ends
// first. lineStart receives the position where the matching line begins. The
// file is left at the start of the line after the field.
std::optional<std::string> HeaderLineScan(std::string_view name, int fd,
                                          bool* memoryFailed = nullptr,
                                          std::int64_t* lineStart = nullptr);

// The value of the first field named in the originator list ("FROM:",
// "SENDER:" ...): the rest of that one line after the colon and one more
// character. Rewinds first. bufferSize bounds the name that is collected.
std::optional<std::string> ScanForFromLine(int fd, const std::vector<std::string>& originatorFields,
                                           std::size_t bufferSize = 512);
// The same with the engine's originator list.
std::optional<std::string> ScanForFromLine(MailContext& context, int fd);

// 0 when the recipient list is well formed, 1 when it is not. Leaves the file
// at its start.
int CheckRecipientFile(int fd);

}  // namespace veltrane::mail
