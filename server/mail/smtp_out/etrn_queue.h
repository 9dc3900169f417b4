// ETRN in both directions: the activator asks peers to start the queues they
// hold for this server, and a queue run hands every message held in one of
// this server's ETRN queue folders to the outbound sender, addressed to the
// queue's destination host.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/mail/mail_context.h"
#include "server/mail/smtp_out/outbound_queue.h"

namespace veltrane::mail {

struct EtrnLinks {
    // One "Outbox file exec" attempt, run on the calling thread; it deletes
    // the message's lock when it ends.
    std::function<void(const OutboxExecArgument&)> exec;
    // SendEtrnRequest(queue, host); its result is not looked at.
    std::function<void(const std::string& queue, const std::string& host)> sendRequest;
};

// One pass per queue at a time: a second ETRN for a queue whose pass is still
// going waits for it, and then finds the delivered messages gone.
class EtrnPassLocks {
  public:
    std::shared_ptr<std::mutex> ForQueue(const std::string& upperName);

  private:
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<std::mutex>> queues_;
};

// At most one run of a queue going and one waiting behind it, so the
// threads ETRN starts are bounded by the queues, never by the commands: an
// ETRN for a queue whose run already waits is folded into that run, which
// still sends what arrived while the going one was under way.
class EtrnRuns {
  public:
    // True when the caller is to start a run of the queue (none is going);
    // false when the request was folded into the going or the waiting run.
    bool Request(const std::string& upperName);
    // The end of one pass of the queue's run: true when a waiting request
    // asks for one more pass (it is taken now); false when the queue's run
    // ends (also when stop is set: what waits is dropped with it).
    bool NextPass(const std::string& upperName, bool stop);

  private:
    std::mutex lock_;
    std::map<std::string, bool> going_;  // queue -> a run waits behind the going one
};

// Delivers the held messages of one queue (name compared without regard to
// case, the folder named as configured). Each message is locked exclusively
// before it is handed over; a message already locked is passed over. Returns
// the number of messages handed over, or -1 when the queue is unknown or
// disabled or sending to outside domains is off.
int RunEtrnQueue(MailContext& context, EtrnLinks& links, EtrnPassLocks& passes,
                 const std::string& queueName);

// RunEtrnQueue until no request waits behind it (the body of the thread a
// request that Request let through starts).
void RunEtrnQueuePasses(MailContext& context, EtrnLinks& links, EtrnPassLocks& passes,
                        EtrnRuns& runs, const std::string& queueName);

// Whether ETRN for queueName may start a run (configured and enabled, and
// sending to outside domains on).
bool EtrnQueueRunnable(MailContext& context, const std::string& queueName);

// Sends ETRN for every enabled activator entry to its host, in reverse of
// the configured order. Returns the number of requests sent.
int EtrnActivator(MailContext& context, EtrnLinks& links);

}  // namespace veltrane::mail
