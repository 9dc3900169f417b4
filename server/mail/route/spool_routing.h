// server/mail/route: routing of mail without an envelope, by its header.
//
// Routing of mail without an envelope: the Mail Spooler pass over the spool
// folder, the Mailscan pass over the pick-up folders, the Outbox processor
// pass over the remote-domain lists, and ParseMessage, which routes one
// message by its header (dedupe, rules, local store, remote domains, the
// Outbox for outside recipients of pick-up mail, the PostMaster fallback).
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/sys/folder.h"
#include "server/engine/base/indexes.h"
#include "server/engine/runtime/services.h"
#include "server/mail/address/addresses.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/lists/auto_cc.h"
#include "server/mail/mail_context.h"
#include "server/mail/route/header_rules.h"

namespace veltrane::mail {

// The doors to the remote-domain delivery. A group for a defined remote
// domain that the host connector does not take at once (or every group,
// without the door) is queued in the Outbox with an .MSL list; without the
// second door the Outbox processor leaves such lists for a later pass.
// A sanctioned call upward (route into smtp_out; see MailHooks), filled by
// OutboundServices::FillRemoteDomainLinks.
struct RemoteDomainLinks {
    // Sends the group to the domain's host connector: the SmtpSend result
    // (0 sent), or -1 on failure. taken is called the moment the peer has
    // the message, before the connection is ended.
    std::function<int(std::vector<OutboundRecipient>& group, const std::string& sender,
                      const engine::DomainEntry& domain, int messageFd,
                      const std::function<void()>& taken)>
        sendToRemoteDomain;
    // Delivers an Outbox .MSL list: 1 finished, 0 try again.
    std::function<int(const std::string& listPath)> processDomainRecipientList;
};

// The log texts of the router's PostMaster fallback.
extern const PostmasterTexts kSpoolPostmasterTexts;

class SpoolRouting {
  public:
    explicit SpoolRouting(MailContext& context) : context_(context) {}
    SpoolRouting(const SpoolRouting&) = delete;
    SpoolRouting& operator=(const SpoolRouting&) = delete;

    // Routes one message file, the entry name of folder (see the file
    // comment). It is taken only when it is a regular file with one link,
    // never through a symbolic link and never by waiting on a FIFO; anything
    // else is left where it is. dotStuff: the file is plain text (a pick-up
    // message), brought into the store's form before any copy of it is made.
    // pickup: a refusal is logged once, and a file over the enforced inbound
    // size limit is refused to its sender.
    void ParseMessage(const sys::Folder& folder, const std::string& name, bool sendOutside,
                      bool dotStuff, bool pickup);

    // One pass each; the caller holds the pass's run mark.
    void MailSpoolerPass();
    void MailscanPass();
    void OutboxProcessorPass();

    // Fills the three spool jobs of the engine.
    void Install(engine::EngineServices& services);

    RemoteDomainLinks& remote() { return remote_; }
    DedupeList& dedupe() { return dedupe_; }
    SubscriptionFile& subscriptions() { return subscriptions_; }

  private:
    // A spool message being routed by ParseMessage (defined beside it).
    struct Routing;
    // What the message's routing record says: routed in part before, served
    // in part by the transaction that spooled it, or taken into the spool
    // from a pick-up folder.
    void ReadRecord(Routing& routing);
    // The recipients still to serve: those the record names, or the
    // header's once the duplicate check and the rules have run. False when
    // routing ends here: the message is finished, or stays as it is.
    bool FindRecipients(Routing& routing);
    // Serves the recipients (the PostMaster when nobody is left), then
    // finishes the message or keeps those still pending in its record.
    void ServeRecipients(Routing& routing);
    // The PostMaster fallback of a message nobody is left for: a PostMaster
    // in a defined remote domain joins the table; one of a hosted domain has
    // the copy stored; an outside one (or the server's own address) is sent
    // a copy through the Outbox. Without one, with one that is no address,
    // or when that fails, the copy goes to the bad-message folder. Each copy
    // joins copy, to be let go under the routing record. False when no copy
    // could be made (the message is kept).
    bool SendToPostmaster(int fd, const std::string& originator,
                          std::vector<OutboundRecipient>& table, MessageBatch& copy);
    // A message that needs nothing more: the message and then its routing
    // record, if it has one, go.
    void FinishRouted(const sys::Folder& folder, const std::string& name);
    // A message routed in part keeps the recipients still to serve, in its
    // routing record.
    void KeepPending(const sys::Folder& folder, const std::string& name,
                     const std::vector<OutboundRecipient>& pending, bool sendOutside);
    // A pick-up message (fd: in the store's form) moves into the spool with
    // a record that says so, and leaves its folder, before any recipient is
    // served: then it is routed from there. False when it could not be
    // moved (it stays for the next pass).
    bool TakeIntoSpool(const sys::Folder& folder, const std::string& name, int fd, int original);
    // A pick-up file over the inbound size limit, when it is enforced: not
    // delivered, its sender told with a notice that holds its header alone,
    // the file removed. True when it was (or is to be left, as a copy of its
    // header could not be made).
    bool RefuseTooLarge(const sys::Folder& folder, const std::string& name, const std::string& path,
                        const sys::UniqueFd& file);
    // Logs text unless path was refused by the last pass too; path is kept
    // as refused by this pass.
    void RefuseOnce(const std::string& path, const std::string& text);
    bool RefusedBefore(const std::string& path);
    void SetDue(engine::SpoolJob job, int interval);
    void Stamp(engine::SpoolJob job);

    MailContext& context_;
    RemoteDomainLinks remote_;
    DedupeList dedupe_;
    SubscriptionFile subscriptions_;
    // Held while a spool message is routed: the pick-up pass routes the
    // message it has just taken into the spool, which a spool pass running
    // beside it may find as well.
    std::mutex routeLock_;
    std::mutex refusedLock_;
    std::set<std::string> refusedFolders_;  // pick-up folders already logged as unusable
    // Pick-up entries left in place (a link, a FIFO, a file with more than
    // one link): logged in the pass that first met them, and forgotten once a
    // pass no longer meets them.
    std::set<std::string> refusedFiles_;
    std::set<std::string> refusedThisPass_;
};

}  // namespace veltrane::mail
