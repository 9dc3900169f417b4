// The self-service mailbox: mail to the server's own address carries a
// request in its Subject line ('account' 'password' 'OPTION' 'value' ...).
// After the account and password checks the server changes the account's
// full name, password, notification or forwarding settings in the user
// directory, records the change in the account's .upd file and answers with a
// notice in the mailbox; INFO and HELP send the account's details. A request
// whose password field is "(*Encrypted*)" carries a remote-control block,
// which is checked for its framing and then refused.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "server/mail/mail_context.h"
#include "server/mail/store/message_batch.h"

namespace veltrane::mail {

// How long a change waits for an account held by a POP3 session: this many
// looks, this far apart.
struct SelfServiceWait {
    int looks = 10;
    int pauseMilliseconds = 500;
};

// What a request leaves that lasts: the lines it appends to the account's
// .upd file and the messages it makes (its notice, the account's details).
struct SelfServiceActs {
    std::string updPath;  // the .upd file, open for appending as updFd
    int updFd = -1;
    std::string updLines;  // empty: nothing to append
    MessageBatch messages;

    bool empty() const { return updLines.empty() && messages.empty(); }
};

// Makes a request's acts last, all or none: false when none was made, and
// the request then changes nothing. The router gives one that records the
// acts with the message, so that a request routed again after a stop does
// not act again.
using SelfServiceCommit = std::function<bool(SelfServiceActs& acts)>;

// The acts made: the lines appended and flushed first, then the messages let
// go. False when the lines could not be written or the messages not let go.
bool MakeSelfServiceActs(SelfServiceActs& acts);

// Reads the message's header from its start and hands the first Subject
// line to ProcessSelfServiceRequest. A message without one is dropped.
// False when the request's acts could not be made (commit, when given,
// makes them; MakeSelfServiceActs otherwise).
bool HandleServerAddressedMail(MailContext& context, int messageFd,
                               const SelfServiceWait& wait = {},
                               std::string_view clientAddress = {},
                               const SelfServiceCommit& commit = {});

// Carries out the request of a subject text; messageFd is the message (or -1).
// clientAddress: the SMTP client that sent it, whose password checks wait
// after failed log-ons as its POP3 log-ons do; empty for mail from the spool
// or a pick-up folder. On every path a request for an account whose recent
// failed passwords hold it is refused without its password being looked at,
// and answered as a wrong password is: by nothing.
bool ProcessSelfServiceRequest(MailContext& context, std::string_view subject, int messageFd,
                               const SelfServiceWait& wait = {},
                               std::string_view clientAddress = {},
                               const SelfServiceCommit& commit = {});

// Checks the framing of the remote-control block in the message and refuses
// it: what such a block may ask of the server is not supported.
void ProcessRemoteControlFile(MailContext& context, int messageFd, std::string_view accountName);

}  // namespace veltrane::mail
