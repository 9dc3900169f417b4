// Unfolded header lines, and the corrupt message moved aside.
#include "server/mail/delivery/unfolded_header.h"

#include "server/engine/base/log.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/store/byte_reader.h"
#include "server/mail/store/store_upkeep.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

// The caller deletes the original only once its copy is whole (-1): a copy
// that cannot be made whole is made not at all, and the original stays (-2).
int MoveCorruptMessage(MailContext& context, int fd) {
    if (!CopyToBadMessages(context, fd)) {
        LogEvent(engine::kLogNone, "Warning: Bad message create failed, message may be lost!");
        return -2;
    }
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
