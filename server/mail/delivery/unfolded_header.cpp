// Unfolded header lines, and the corrupt message moved aside.
#include "server/mail/delivery/unfolded_header.h"

#include <unistd.h>

#include "server/engine/base/log.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/store/byte_reader.h"
#include "server/mail/store/file_copy.h"
#include "server/mail/store/message_store.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

int MoveCorruptMessage(MailContext& context, int fd) {
    auto bad = MessageSave::InFolder(context, context.Folder(engine::kBadMsgsDir), false);
    if (!bad) {
        LogEvent(engine::kLogNone, "Warning: Bad message create failed, message may be lost!");
        return -1;
    }
    (void)::lseek(fd, 0, SEEK_SET);
    // Whatever of the corrupt file could be read is kept, even when the copy
    // stopped short: the caller deletes the original.
    (void)CopyFileData(context, bad->fd(), fd);
    (void)bad->Commit();
    SendServerNotice(context, context.state.postmasterAddress.Value(),
                     "Veltrane server notification, Bad message created",
                     "A message has been moved to the bad messages folder.\r\n"
                     "An error was detected in the header of the message.\r\n\r\n"
                     "The file is located in " +
                         context.Folder(engine::kBadMsgsDir) + "\r\n");
    return -1;
}

}  // namespace

int ReadUnfoldedHeaderLine(MailContext& context, int fd, std::string& line) {
    line.clear();
    ByteReader reader(fd);
    bool afterCrLf = false;
    char c = 0;
    for (;;) {
        const int got = reader.Next(c);
        if (got < 0) {
            LogEvent(engine::kLogDiagnostic,
                     "Corrupt message file detected, moving to BadMsg folder (0)");
            reader.Sync();
            return MoveCorruptMessage(context, fd);
        }
        if (got == 0) return line.empty() ? 2 : 0;
        if (afterCrLf) {
            afterCrLf = false;
            if (c == ' ' || c == '\t') {
                line.resize(line.size() - 2);
                line.push_back(' ');
                continue;
            }
            reader.StepBack();
            line.resize(line.size() - 2);
            return 0;
        }
        line.push_back(c);
        const std::size_t n = line.size();
        if (c == '\n' && n >= 2 && line[n - 2] == '\r') {
            if (n == 2) return 2;
            afterCrLf = true;
        }
    }
}

}  // namespace veltrane::mail
