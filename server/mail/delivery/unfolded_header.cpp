// Unfolded header lines, and the corrupt message moved aside.
#include "server/mail/delivery/unfolded_header.h"

#include "server/engine/base/log.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/store/byte_reader.h"

namespace veltrane::mail {

using engine::LogEvent;

int ReadHeaderLineOrSetAsideForPostmaster(MailContext& context, int fd, std::string& line) {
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
            // The caller deletes the original only once it is set aside (-1);
            // one that cannot be stays where it is (-2).
            return MoveToBadMessages(context, fd,
                                     "An error was detected in the header of the message.")
                       ? -1
                       : -2;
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
