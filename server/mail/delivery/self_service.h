// The self-service mailbox: mail to the server's own address carries a
// request in its Subject line ('account' 'password' 'OPTION' 'value' ...).
// After the account and password checks the server changes the account's
// full name, password, notification or forwarding settings in the user
// directory, records the change in the account's .upd file and answers with a
// notice in the mailbox; INFO and HELP send the account's details. A request
// whose password field is "(*Encrypted*)" carries a remote-control block,
// which is checked for its framing and then refused.
#pragma once

#include <string_view>

#include "server/mail/mail_context.h"

namespace veltrane::mail {

// How long a change waits for an account held by a POP3 session: this many
// looks, this far apart.
struct SelfServiceWait {
    int looks = 10;
    int pauseMilliseconds = 500;
};

// Reads the message's header from its start and hands the first Subject
// line to ProcessSelfServiceRequest. A message without one is dropped.
void HandleServerAddressedMail(MailContext& context, int messageFd,
                               const SelfServiceWait& wait = {},
                               std::string_view clientAddress = {});

// Carries out the request of a subject text; messageFd is the message (or -1).
// clientAddress: the SMTP client that sent it, whose password checks wait
// after failed log-ons as its POP3 log-ons do; empty for mail from the spool
// or a pick-up folder. On every path a request for an account whose recent
// failed passwords hold it is refused without its password being looked at,
// and answered as a wrong password is: by nothing.
void ProcessSelfServiceRequest(MailContext& context, std::string_view subject, int messageFd,
                               const SelfServiceWait& wait = {},
                               std::string_view clientAddress = {});

// Checks the framing of the remote-control block in the message and refuses
// it: what such a block may ask of the server is not supported.
void ProcessRemoteControlFile(MailContext& context, int messageFd, std::string_view accountName);

}  // namespace veltrane::mail
