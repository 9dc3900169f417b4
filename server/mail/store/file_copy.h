// Copies between open files: whole files, counted runs, and the copy that
// dot-stuffs plain text into SMTP wire form. Each starts at the handles'
// current positions and yields after every block.
#pragma once

#include <cstdint>
#include <functional>

#include "server/mail/mail_context.h"

namespace veltrane::mail {

// Stamps a connection's activity before each block so the watchdog leaves a
// session alone while a long copy runs on its thread.
using CopyActivity = std::function<void()>;

// Bytes written, or -1 (read or write error, or shut-down).
long long CopyFileData(MailContext& context, int destination, int source,
                       const CopyActivity& activity = {});
// Bytes read, or -1. The source is plain text: the copy is in the store's
// form (every line end CR LF, every line that begins with "." stuffed).
long long CopyWithDotStuffing(MailContext& context, int destination, int source);
// Deletes every Outbox\*.req so failed messages go again with a fresh count.
void ClearRequeueFiles(MailContext& context);

// The copy buffer size of the engine state (4 KB up to 512 KB).
std::size_t CopyBufferBytes(const MailContext& context);

}  // namespace veltrane::mail
