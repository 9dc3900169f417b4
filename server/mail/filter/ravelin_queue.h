// The attachment filter's queue and its thread ("POP Ravelin"): the POP3
// collector hands each downloaded message, still under its lock, to the
// queue with the name of its rule; the thread filters the messages one after
// the other and releases each one by deleting its lock.
#pragma once

#include <functional>
#include <string>

#include "server/mail/mail_context.h"

namespace veltrane::mail {

// Queues a message (its path; the extension becomes MSG) with a rule name for
// the filter thread. 1: queued, the filter thread now owns the message's lock
// and deletes it when it is done. 0: not queued (no filter thread is running,
// or the server is shutting down); the caller keeps the lock and releases the
// message itself.
int QueueRavelinFile(MailContext& context, const std::string& path, const std::string& rule);

// The filter thread's body: waits on the work signal and filters each queued
// message until shut-down, then releases whatever is still queued. wait
// pauses between open tries (milliseconds); empty: a real wait that ends
// early at shut-down.
void PopRavelin(MailContext& context, const std::function<void(int milliseconds)>& wait = {});

}  // namespace veltrane::mail
