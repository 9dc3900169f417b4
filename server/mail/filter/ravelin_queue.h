// The attachment filter's queue and its thread ("POP Ravelin"): the POP3
// collector hands each downloaded message, committed and still held (its lock
// and a held mark naming the rule), to the queue with the name of its rule;
// the thread filters the messages one after the other and releases each one.
// The held mark outlives the process: what a stop or a crash leaves queued is
// given back by the store's start-up recovery and filtered then.
#pragma once

#include <functional>
#include <string>

#include "server/mail/mail_context.h"

namespace veltrane::mail {

// Queues a held message (its path; the extension becomes MSG) with its held
// mark's content (the rule's name on its first line) for the filter thread, before that thread runs as well as while it
// runs. 1: queued, the filter thread releases the message once it is
// filtered. 0: not queued (no memory); the message stays held and is queued
// again at the next start.
int QueueRavelinFile(MailContext& context, const std::string& path, const std::string& rule);

// The filter thread's body: filters each queued message until shut-down,
// waiting on the work signal while the queue is empty. What is still queued
// at shut-down stays held for the next start. wait pauses between open tries
// (milliseconds); empty: a real wait that ends early at shut-down.
void PopRavelin(MailContext& context, const std::function<void(int milliseconds)>& wait = {});

}  // namespace veltrane::mail
