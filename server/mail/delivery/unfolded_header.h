// The unfolded header line reader: one header line at a time with its
// continuation lines joined; a message that cannot be read is moved to the
// bad-message folder and the PostMaster is told.
#pragma once

#include <string>

#include "server/mail/mail_context.h"

namespace veltrane::mail {

// Reads the next header line with its continuation lines joined by one
// blank, and sets a message whose header cannot be read aside: 0 a line was
// read, 2 the header has ended, -1 the file is corrupt (it has been copied to
// the bad-message folder and the PostMaster told), -2 it is corrupt and could
// not be set aside: it stays where it is.
int ReadHeaderLineOrSetAsideForPostmaster(MailContext& context, int fd, std::string& line);

}  // namespace veltrane::mail
