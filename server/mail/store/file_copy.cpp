// File copy helpers.
#include "server/mail/store/file_copy.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/store_form.h"
#include "platform/sys/file.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/mail/store/message_files.h"

namespace veltrane::mail {

namespace {

// Copies between open descriptors one block at a time, counting the bytes taken from the source.
// Both copies size their blocks from the engine state, look for shut-down before each read, and
// take a read shorter than the block as the end of the source. The source must therefore be a file
// whose reads fall short only at its end. A copy that fails returns -1 and leaves in the
// destination what was already written.
long long ReadSome(int fd, char* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

std::size_t CopyBufferBytes(const MailContext& context) {
    const int size = context.state.copyBufferSize.load();
    // A size of 100 gives 4096, while 256 stays 256, so the halved blocks of the dot-stuffing copy
    // are at least 128 bytes.
    return size >= 256 ? static_cast<std::size_t>(size) : 4096;
}

long long CopyFileData(MailContext& context, int destination, int source,
                       const CopyActivity& activity) {
    std::vector<char> buffer(CopyBufferBytes(context));
    long long total = 0;
    for (;;) {
        if (context.ShuttingDown()) return -1;
        const long long got = ReadSome(source, buffer.data(), buffer.size());
        if (got < 0) return -1;
        if (got > 0) {
            if (activity) activity();
            if (!sys::WriteAll(destination,
                               std::string_view(buffer.data(), static_cast<std::size_t>(got)))
                     .ok())
                return -1;
            total += got;
            sys::YieldThread();
        }
        // With a 4096-byte buffer a file of 8192 bytes takes three reads, the last of them giving
        // 0.
        if (static_cast<std::size_t>(got) < buffer.size()) break;
    }
    return total;
}

long long CopyWithDotStuffing(MailContext& context, int destination, int source) {
    const std::size_t chunk = CopyBufferBytes(context) / 2;
    std::vector<char> input(chunk);
    std::string output;
    long long total = 0;
    common::StoreFormWriter storeForm(common::StoreFormSource::kPlainText);
    for (;;) {
        if (context.ShuttingDown()) return -1;
        const long long got = ReadSome(source, input.data(), chunk);
        if (got < 0) return -1;
        output.clear();
        storeForm.Add(std::string_view(input.data(), static_cast<std::size_t>(got)), output);
        total += got;
        const bool last = static_cast<std::size_t>(got) < chunk;
        // Finish comes before the write, so that what it adds goes out with the last block, also
        // when the last read gave 0 bytes.
        if (last) storeForm.Finish(output);
        if (!output.empty() && !sys::WriteAll(destination, output).ok()) return -1;
        sys::YieldThread();
        if (last) break;
    }
    return total;
}

void ClearRequeueFiles(MailContext& context) {
    // A pattern meant as one: every retry record of the Outbox goes, so that
    // each queued message is tried again at once.
    (void)sys::DeleteMatchingFiles(
        CompanionPattern(context.Folder(engine::kOutboxDir), Companion::kRequeue));
}

}  // namespace veltrane::mail
