// Delivery status notifications.
#include "server/mail/delivery/delivery_notifications.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/store_form.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "server/engine/base/log.h"
#include "server/engine/base/text_utils.h"
#include "server/engine/config/system_message_slots.h"
#include "server/mail/address/addresses.h"
#include "server/mail/store/file_copy.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"
#include "server/mail/store/server_messages.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

// Builds and stores the report that tells a sender what became of a message.
// SendReturnNotification picks the recipients to report with ChooseReported, applies the sender's
// wishes with ReadSenderNotify, and opens the new message through OpenNoticeMessage before any
// text is made. The text is then joined from a header, a part for people, a part for programs and
// the returned message, which share one boundary string. NoticeContent carries the choices between
// these steps, and the Kind derived from it steers the wording. The helpers after the choice rely
// on at least one recipient being reported.
enum class Kind { Success, Failure, Mixed, Delay };

// originalRecipient comes from ORCPT and is empty when the client gave none or its parameters are
// not read.
struct Reported {
    std::string address;
    std::string originalRecipient;
    int status;
};

// The one test that sorts recipients into the success and failure sides. Other statuses count as
// failures, so a status added for a new kind of delivery has to be entered here.
bool IsSuccess(int status) {
    return status == kRelayedNonDsn || status == kStoredLocally;
}

// The short remark behind an address in a list of failed recipients. A status without a text gives
// an empty string, and the line then holds the address alone.
const char* Reason(int status) {
    switch (status) {
        case 3:
            return "  (The mailbox does not exist on this system)";
        case 6:
            return "  (Message size exceeds remote limit)";
        case 7:
            return "  (This mail server experienced critical problems during processing)";
        case 8:
            return "  (Access denied when attempting to send message)";
        case 9:
            return "  (Remote system does not allow message routing)";
        case 10:
            return "  (Remote system would not accept message for recipient)";
        default:
            return "";
    }
}

// The longer text for a notice about a single recipient, where no list with the short remarks is
// printed. Statuses without a text add nothing.
const char* StatusExplanation(int status) {
    switch (status) {
        case 1:
            return "Additional Info:\r\nYour message was delivered to a mail server that does\r\n"
                   "not support message notification.  This may be the\r\n"
                   "only confirmation you receive.  If you require delivery\r\n"
                   "notification for this recipient you should ask for\r\n"
                   "written confirmation in future.\r\n";
        case 2:
            return "Additional Info:\r\nYour message was delivered to the POP3 mailbox of\r\n"
                   "a user local to this system.  Although the message\r\n"
                   "has been successfully stored in the local mailbox\r\n"
                   "this is not a guarantee of actual delivery.  You\r\n"
                   "should ask for written receipt personally to ensure\r\n"
                   "delivery has taken place.\r\n";
        case 3:
            return "Reason:\r\n\r\nThe mailbox does not exist on this system.\r\n";
        case 6:
            return "Reason:\r\n\r\nMessage size exceeds outbound routing limit.\r\n";
        case 7:
            return "Reason:\r\n\r\nThis mail server experienced critical problems\r\n"
                   "while processing your message.\r\n";
        case 8:
            return "Reason:\r\n\r\nAccess denied when attempting to send message.\r\n";
        case 9:
            return "Reason:\r\n\r\nRemote system does not allow message routing.\r\n";
        case 10:
            return "Reason:\r\n\r\nRemote system would not accept message for recipient.\r\n";
        default:
            return "";
    }
}

// One line for each recipient of the side asked for, in the order of entries. A mixed notice calls
// it twice, once per side, and so splits the same list without sorting it.
std::string EntryLines(const std::vector<Reported>& entries, bool wantSuccess) {
    std::string text;
    for (const auto& e : entries) {
        if (IsSuccess(e.status) != wantSuccess) continue;
        text += "<" + e.address + ">";
        if (wantSuccess) {
            if (e.status == kRelayedNonDsn) text += "  (delivered to non-DSN-aware mailer)";
        } else {
            text += Reason(e.status);
        }
        text += "\r\n";
    }
    return text;
}

// entries must not be empty: with a single recipient the text names entries[0] directly.
std::string TextPart(Kind kind, const std::vector<Reported>& entries, const std::string& envelopeId,
                     const std::optional<std::string>& noticeText) {
    // Ends in one blank in both forms, "Your message " or "Your message (id X) ", so the phrases
    // added below start without one.
    const std::string your =
        "Your message " + (envelopeId.empty() ? std::string() : "(id " + envelopeId + ") ");
    const bool several = entries.size() > 1;
    std::string text;
    switch (kind) {
        case Kind::Delay:
            // A delay notice carries the caller's text here, at the top. ReadablePart leaves delay
            // out when it adds that text for other kinds, so it does not appear twice.
            if (noticeText) text += "\r\n" + *noticeText + "\r\n";
            text += your;
            if (several) {
                text += "had transient delivery problems.  Recipients deferred were:\r\n\r\n";
                for (const auto& e : entries) text += "<" + e.address + ">\r\n";
            } else {
                text += "to " + entries[0].address + "\r\nhad transient delivery problems.\r\n";
            }
            break;
        case Kind::Failure:
            text += your + "failed to be delivered";
            if (several)
                text += " to:\r\n\r\n" + EntryLines(entries, false);
            else
                text += "\r\nto " + entries[0].address + ".\r\n";
            break;
        // Needs one success and one failure, hence two entries at least, so there is no wording
        // for a single recipient.
        case Kind::Mixed:
            text += your + "failed to be delivered to:\r\n\r\n" + EntryLines(entries, false);
            text += "\r\nand was successfully delivered to:\r\n\r\n" + EntryLines(entries, true);
            break;
        case Kind::Success:
            text += your + "was successfully delivered";
            if (several)
                text += " to:\r\n\r\n" + EntryLines(entries, true);
            else
                text += "\r\nto " + entries[0].address + ".\r\n";
            break;
    }
    return text;
}

// Reads from the start whatever the offset was, and leaves the offset where reading stopped; a
// caller that cares must save and restore it.
std::string ReadAll(MailContext& context, int fd, bool headerOnly) {
    std::string content;
    std::vector<char> buffer(CopyBufferBytes(context));
    (void)::lseek(fd, 0, SEEK_SET);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // An interrupted read is tried again. Another error is logged and what was read so far is
        // returned, so a notice can go out with a shortened text.
        if (n < 0) {
            if (errno == EINTR) continue;
            LogEvent(engine::kLogNone,
                     "Critical Error!  Failed to read from disk during return notify");
            break;
        }
        if (n == 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(n));
        if (headerOnly) {
            // The whole content is searched again after each read, so a blank line split between
            // two reads is still found. The four bytes kept hold the header's last line end and
            // the blank line. Without a blank line the whole file is returned.
            const std::size_t end = content.find("\r\n\r\n");
            if (end != std::string::npos) {
                content.resize(end + 4);
                break;
            }
        }
    }
    return content;
}

// What a notice reports, chosen from the entries and the sender's parameters.
struct NoticeContent {
    std::vector<Reported> reported;
    // Settled in three steps, later ones winning: ChooseReported sets it from the defaults, RET in
    // the sender's parameters overrides that, and the setting that forbids full returns clears it
    // last.
    bool fullMessage = false;
    // Together with anyFailure this gives the Kind. Both are set only for entries that reach
    // reported.
    bool anySuccess = false;
    bool anyFailure = false;
    // The ENVID value, empty when none was given.
    std::string envelopeId;
};

// A recipient's RCPT TO parameters: NOTIFY turns its success and failure
// notices on or off, ORCPT names its original address. False (logged) when
// they hold anything else or are malformed.
bool ReadRecipientNotify(std::string_view rest, bool& success, bool& failure,
                         std::string& original) {
    // success and failure come in holding the defaults and are changed in place, so parameters
    // without NOTIFY leave the defaults standing.
    for (;;) {
        std::string name;
        std::string value;
        // A positive result is the length to step over, 0 means that nothing is left, and a
        // negative one marks text that cannot be read as a parameter.
        const int used = engine::SplitNameValue(rest, name, value);
        if (used == 0) return true;
        bool legal = used > 0 && !value.empty();
        if (legal && sys::EqualsNoCase(name, "NOTIFY")) {
            bool never = false;
            bool other = false;
            for (const auto& word : engine::SplitCommaFields(value, 64)) {
                // Empty fields, as in "SUCCESS,,FAILURE", are passed over and do not make the list
                // illegal.
                if (word.empty()) continue;
                if (sys::EqualsNoCase(word, "NEVER"))
                    never = true;
                else if (sys::EqualsNoCase(word, "SUCCESS"))
                    success = other = true;
                else if (sys::EqualsNoCase(word, "FAILURE"))
                    failure = other = true;
                else if (sys::EqualsNoCase(word, "DELAY"))
                    other = true;
                else
                    legal = false;
            }
            // NEVER may not stand beside another word. DELAY sets other for this test alone and
            // changes neither flag.
            if (never && other) legal = false;
            if (never) success = failure = false;
        } else if (legal && sys::EqualsNoCase(name, "ORCPT")) {
            // Leading blanks are dropped. In a value of blanks only the search finds nothing, and
            // the minimum turns that into the value's size, which gives an empty address instead
            // of an exception.
            original = value.substr(std::min(value.find_first_not_of(' '), value.size()));
        } else {
            legal = false;
        }
        if (!legal) {
            LogEvent(engine::kLogNone, "Illegal notify options found during return notification");
            return false;
        }
        rest = rest.substr(static_cast<std::size_t>(used));
    }
}

// The entries the notice reports: those whose notice the settings and their
// recipients' parameters ask for. False when a recipient's parameters are
// illegal: no notice is sent.
bool ChooseReported(const engine::EngineState& state, const std::vector<RecipientStatus>& entries,
                    NoticeContent& content) {
    // These keep the log to one line per side, however many recipients have their notices switched
    // off.
    bool loggedSuccessOff = false;
    bool loggedFailureOff = false;
    for (const auto& entry : entries) {
        // Read afresh for each recipient, since the parameters of one must not carry over to the
        // next.
        bool success = state.smtpNotifyDefaultSuccess.load();
        bool failure = state.smtpNotifyDefaultFailure.load();
        std::string original;
        // When the settings override the client, the parameters are not looked at: illegal ones do
        // not stop the notice, and no original address is reported.
        if (!state.smtpNotifyOverrideClient.load() && entry.parameters &&
            !ReadRecipientNotify(*entry.parameters, success, failure, original))
            return false;
        // Stands after the parameter check, so illegal parameters stop the whole notice even for a
        // recipient that would not be reported.
        if (entry.status == kDeliveredDsnHost) continue;
        const bool isSuccess = IsSuccess(entry.status);
        if (isSuccess ? state.smtpNotifyDefaultSuccessFullMessage.load()
                      : state.smtpNotifyDefaultFailureFullMessage.load())
            content.fullMessage = true;
        if (isSuccess && !success) {
            if (!loggedSuccessOff)
                LogEvent(engine::kLogDiagnostic, "Success notification disabled, receipt not sent");
            loggedSuccessOff = true;
            continue;
        }
        if (!isSuccess && !failure) {
            if (!loggedFailureOff)
                LogEvent(engine::kLogDiagnostic, "Failure notification disabled, receipt not sent");
            loggedFailureOff = true;
            continue;
        }
        content.reported.push_back({entry.address, original, entry.status});
        (isSuccess ? content.anySuccess : content.anyFailure) = true;
    }
    return true;
}

// The sender's MAIL FROM parameters: RET asks for the whole message or its
// header, ENVID names the envelope. False (logged) when they are illegal and
// the settings allow no invalid options: no notice is sent.
bool ReadSenderNotify(const engine::EngineState& state,
                      const std::optional<std::string>& mailParameters, NoticeContent& content) {
    // A message without sender parameters goes straight to the check of the full-return setting at
    // the end.
    if (mailParameters) {
        std::string_view rest = *mailParameters;
        const bool retAllowed =
            !(state.smtpNotifyOverrideClient.load() && !state.smtpNotifyAllowFullReturn.load());
        for (;;) {
            std::string name;
            std::string value;
            const int used = engine::SplitNameValue(rest, name, value);
            if (used == 0) break;
            bool unknown = used < 0;
            if (!unknown && retAllowed && sys::EqualsNoCase(name, "RET")) {
                // A RET value other than these two stops the notice even where the settings allow
                // invalid options; that leniency covers unknown names and malformed text only.
                if (sys::EqualsNoCase(value, "FULL"))
                    content.fullMessage = true;
                else if (sys::EqualsNoCase(value, "HDRS"))
                    content.fullMessage = false;
                else {
                    LogEvent(engine::kLogNone,
                             "Illegal sender notify options found during return notification");
                    return false;
                }
            } else if (!unknown && sys::EqualsNoCase(name, "ENVID")) {
                content.envelopeId = value;
            } else {
                unknown = true;
            }
            // With invalid options allowed, the parameter is logged and passed over, and the loop
            // goes on with what follows it.
            if (unknown) {
                if (!state.allowInvalidESMTPOptions.load()) {
                    LogEvent(engine::kLogNone,
                             "Illegal sender notify options found during return notification");
                    return false;
                }
                LogEvent(engine::kLogLimited,
                         ">> Illegal sender notify options found during return notification");
                LogEvent(engine::kLogLimited,
                         ">> will be ignored. The sender of the message should be informed");
                LogEvent(engine::kLogLimited,
                         ">> that their mail client does not conform to regular internet");
                LogEvent(engine::kLogLimited, ">> e-mail protocols.");
            }
            // Malformed text gives no length to step over, so the rest of the parameters cannot be
            // read; those already taken stay in force.
            if (used < 0) break;
            rest = rest.substr(static_cast<std::size_t>(used));
        }
    }
    // Comes last, so that neither the defaults nor RET=FULL can get past the setting.
    if (!state.smtpNotifyAllowFullReturn.load()) {
        if (content.fullMessage)
            LogEvent(engine::kLogDiagnostic,
                     "Full message return disabled, will return header only");
        content.fullMessage = false;
    }
    return true;
}

// The administrator's subject and body for this kind. Either may be absent, and the notice then
// uses its own wording for that piece.
engine::SystemMessage TemplateOf(const engine::EngineState& state, Kind kind) {
    using Slot = engine::SystemMessageSlot;
    const Slot slot = kind == Kind::Delay     ? Slot::kDeliveryDelayed
                      : kind == Kind::Mixed   ? Slot::kDeliveryMixed
                      : kind == Kind::Success ? Slot::kDeliverySucceeded
                                              : Slot::kDeliveryFailed;
    return state.systemMessages.Read(
        [slot](const auto& messages) { return engine::SystemMessageAt(messages, slot); });
}

// Tells the caller apart two ways of having no message: kNotStored is reported through
// storeFailed, kInvalidSender is not, since no place for the notice exists.
enum class NoticeOpening { kOpened, kNotStored, kInvalidSender };

// The notice's message where the sender's mail goes: the Outbox, with the
// list that sends it, for a sender elsewhere; the mailbox of a local sender.
NoticeOpening OpenNoticeMessage(MailContext& context, RecipientClass senderClass,
                                const AddressParts& senderParts,
                                std::optional<MessageSave>& message, std::optional<Companion>& list,
                                std::string& listContent) {
    // Both outside classes use the Outbox. They differ in which companion list names the recipient
    // and in the log text.
    if (senderClass == kExternalRecipient || senderClass == kRemoteRecipient) {
        const bool named = senderClass == kRemoteRecipient;
        message = MessageSave::InOutbox(context);
        if (!message) {
            LogEvent(
                engine::kLogNone,
                named ? "Failed to create return notification message for named remote domain"
                      : "Failed to create return notification message for unnamed remote domain");
            return NoticeOpening::kNotStored;
        }
        // The list is only prepared here. The caller adds it once the text has been written, so a
        // notice whose text failed gets none.
        list = named ? Companion::kRemoteDomainListLowerCase : Companion::kRemoteListLowerCase;
        // The null sender: whatever becomes of the notice, nobody answers it
        // with another notice (the From: line below still names the PostMaster).
        listContent = ListLine("") + ListLine(senderParts.Address(), "NOTIFY=NEVER");
        return NoticeOpening::kOpened;
    }
    if (senderClass == kLocalRecipient) {
        // Without a user table, or with a name that resolves to no account, message stays empty
        // and the case ends as not stored.
        auto account = context.state.users ? context.state.users->ResolveAlias(senderParts.user)
                                           : std::nullopt;
        if (account) message = MessageSave::InMailbox(context, *account);
        if (!message) {
            LogEvent(engine::kLogNone,
                     "Failed to create return notification message for local user");
            return NoticeOpening::kNotStored;
        }
        return NoticeOpening::kOpened;
    }
    LogEvent(engine::kLogNone, "Return recipient is invalid, notify message not sent");
    return NoticeOpening::kInvalidSender;
}

// The notice's header lines, the blank line after them included.
std::string NoticeHeader(MailContext& context, const std::string& sender,
                         const std::string& primary, const engine::SystemMessage& tmpl, Kind kind,
                         const std::vector<Reported>& reported, const std::string& boundary) {
    // reported must hold an entry, as the default subject names the first one when it is alone.
    std::string text = "To: " + sender + "\r\n";
    text += "From: PostMaster@" + primary + "\r\n";
    text += std::string("X-Mailer: Veltrane Server ") + kProductVersionText + "." +
            context.state.programBuildNumber + "\r\n";
    text += "Date: " + DateHeaderText(context.clock) + "\r\n";
    if (tmpl.subject) {
        text += "Subject: " + *tmpl.subject + "\r\n";
    } else {
        // Indexed by the value of Kind, so the order has to follow the enumeration: Success,
        // Failure, Mixed, Delay. A kind added there needs its name at the same place here.
        static const char* const kKindNames[] = {"Success", "Failure", "Success/Failure",
                                                 "Deferred Delivery"};
        text += std::string("Subject: Delivery Notification (") +
                kKindNames[static_cast<int>(kind)] + ") for " +
                (reported.size() > 1 ? std::string("multiple recipients") : reported[0].address) +
                "\r\n";
    }
    text += "Content-Type: multipart/report; report-type=delivery-status;\r\n";
    // The leading blanks make this a continuation of the Content-Type line; without them it would
    // be read as a header of its own.
    text += std::string(14, ' ') + "boundary=\"" + boundary + "\"\r\n";
    text += "MIME-Version: 1.0\r\n\r\n";
    return text;
}

// The part a person reads: the template's text or the notice's own, the
// reason for a single recipient, and the transcripts of the side reported.
std::string ReadablePart(MailContext& context, const engine::SystemMessage& tmpl, Kind kind,
                         const NoticeContent& content, const std::optional<std::string>& noticeText,
                         int failureTranscript, int successTranscript,
                         const std::string& boundary) {
    // A template body replaces the notice's whole wording, but the explanation and transcripts
    // below are still added behind it.
    const std::vector<Reported>& reported = content.reported;
    std::string text = "--" + boundary + "\r\nContent-type: text/plain; charset=us-ascii\r\n\r\n";
    text += tmpl.body ? *tmpl.body + "\r\n"
                      : DotStuff(TextPart(kind, reported, content.envelopeId, noticeText));
    // With several recipients the reasons already stand in the lists. A delay is left out because
    // TextPart has placed the caller's text itself, and a template body then stands without it.
    if (reported.size() == 1 && kind != Kind::Delay) {
        if (noticeText)
            text += "\r\n" + DotStuff(*noticeText) + "\r\n";
        else
            text += std::string("\r\n") + StatusExplanation(reported[0].status);
    }
    // A delay shows the failure transcript, and a mixed notice shows both, failure first. A
    // negative descriptor means there is no transcript, and with none to show the frame lines are
    // left out too.
    const bool failureSide = kind == Kind::Failure || kind == Kind::Mixed || kind == Kind::Delay;
    const bool successSide = kind == Kind::Success || kind == Kind::Mixed;
    if ((failureTranscript >= 0 && failureSide) || (successTranscript >= 0 && successSide)) {
        text += "\r\n  ---- Transcript of message ----\r\n\r\n";
        if (failureTranscript >= 0 && failureSide)
            text += DotStuff(ReadAll(context, failureTranscript, false));
        if (successTranscript >= 0 && successSide)
            text += DotStuff(ReadAll(context, successTranscript, false));
        text += "\r\n  ----   End of transcript   ----\r\n\r\n";
    }
    return text;
}

// The part a program reads: a status block per recipient reported.
std::string DeliveryStatusPart(const std::string& primary, Kind kind, const NoticeContent& content,
                               const std::string& boundary) {
    // Fields for the message as a whole come first, then a blank line, then a block for each
    // recipient that ends in a blank line of its own. Programs tell the blocks apart by these
    // blank lines.
    std::string text = "--" + boundary + "\r\nContent-type: message/delivery-status\r\n\r\n";
    text += "Reporting-MTA: dns; " + primary + "\r\n";
    if (!content.envelopeId.empty()) text += "Original-Envelope-ID: " + content.envelopeId + "\r\n";
    text += "\r\n";
    for (const auto& e : content.reported) {
        if (!e.originalRecipient.empty())
            text += "Original-Recipient: " + e.originalRecipient + "\r\n";
        text += "Final-Recipient: rfc822;" + e.address + "\r\n";
        // Delay is tested first because it holds for the notice as a whole, whatever status the
        // entry has. Statuses not named here are reported as failed, in step with IsSuccess.
        text += std::string("Action: ") +
                (kind == Kind::Delay          ? "delayed"
                 : e.status == kRelayedNonDsn ? "relayed (to non-DSN-aware mailer)"
                 : e.status == kStoredLocally ? "delivered"
                                              : "failed") +
                "\r\n\r\n";
    }
    return text;
}

// The message returned, whole or its header, and the closing boundary. The
// message's file offset is left where it was.
std::string ReturnedMessagePart(MailContext& context, int messageFd, bool fullMessage,
                                const std::string& boundary) {
    std::string text = "--" + boundary + "\r\nContent-type: message/rfc822\r\n\r\n";
    LogEvent(engine::kLogDiagnostic, fullMessage
                                         ? "Returning full message in notification envelope"
                                         : "Returning message header in notification envelope");
    // ReadAll moves the offset, and the descriptor belongs to the caller, who may be in the middle
    // of the file. If the offset cannot be read, the file is set back to its start.
    const off_t saved = ::lseek(messageFd, 0, SEEK_CUR);
    // A stored message may hold bare line ends: the notice carries it in the
    // store's form, CR LF only.
    std::string returned = common::ToStoreForm(ReadAll(context, messageFd, !fullMessage),
                                               common::StoreFormSource::kWireForm);
    (void)::lseek(messageFd, saved < 0 ? 0 : saved, SEEK_SET);
    // A boundary counts only at the start of a line, so a message without a final line end, or an
    // empty one, gets one here.
    if (returned.size() < 2 || returned.compare(returned.size() - 2, 2, "\r\n") != 0)
        returned += "\r\n";
    text += returned;
    text += "--" + boundary + "--";
    return text;
}

}  // namespace

// Gives the path of the notice, or an empty string when there is none. Empty alone does not tell a
// notice not wanted from one that failed; storeFailed, when given, is set to true for the second
// and is otherwise left as it was, so the caller should start it at false.
std::string SendReturnNotification(MailContext& context, const std::string& sender,
                                   const std::vector<RecipientStatus>& entries, int messageFd,
                                   const std::optional<std::string>& mailParameters,
                                   const std::optional<std::string>& noticeText, bool delay,
                                   int failureTranscript, int successTranscript,
                                   MessageBatch* batch, bool* storeFailed) {
    auto& state = context.state;
    // Each return below that gives up on a notice owed because the store
    // could not take it says so.
    const auto notStored = [storeFailed]() -> std::string {
        if (storeFailed) *storeFailed = true;
        return {};
    };
    if (state.disableSMTPReturnNotification.load() || entries.empty()) return {};
    LogEvent(engine::kLogDiagnostic, "Checking return notification options");

    NoticeContent content;
    // Illegal parameters and nothing to report both end quietly here: no notice is owed, so the
    // store is not blamed.
    if (!ChooseReported(state, entries, content) || content.reported.empty()) return {};
    if (!ReadSenderNotify(state, mailParameters, content)) return {};

    // delay decides before the entries do. After it, reported is known to hold an entry, so at
    // least one of the two flags is set, and the last case is failures only.
    const Kind kind = delay                                        ? Kind::Delay
                      : (content.anySuccess && content.anyFailure) ? Kind::Mixed
                      : content.anySuccess                         ? Kind::Success
                                                                   : Kind::Failure;
    const engine::SystemMessage tmpl = TemplateOf(state, kind);

    const std::string primary = context.PrimaryDomain();
    AddressParts senderParts;
    // Sorts the sender as if it were a recipient, because the notice is mail to that address, and
    // fills senderParts for the step below.
    const RecipientClass senderClass = LookupRecipient(context, sender, &senderParts);
    std::optional<MessageSave> message;
    std::optional<Companion> list;
    std::string listContent;
    // Opened ahead of the text, so a sender that cannot be reached costs no reading of transcripts
    // or of the message.
    switch (OpenNoticeMessage(context, senderClass, senderParts, message, list, listContent)) {
        case NoticeOpening::kOpened:
            break;
        case NoticeOpening::kNotStored:
            return notStored();
        case NoticeOpening::kInvalidSender:
            return {};
    }

    // Made from a new message id, and passed to all four builders: the header announces the very
    // string the parts begin with.
    const std::string boundary = MimeBoundary("------------", MakeMessageId(context));
    std::string text =
        NoticeHeader(context, sender, primary, tmpl, kind, content.reported, boundary);
    text += ReadablePart(context, tmpl, kind, content, noticeText, failureTranscript,
                         successTranscript, boundary);
    text += DeliveryStatusPart(primary, kind, content, boundary);
    text += ReturnedMessagePart(context, messageFd, content.fullMessage, boundary);

    // On failure the save goes out of scope without a commit or a place in the batch.
    if (!sys::WriteAll(message->fd(), text).ok()) return notStored();
    if (list) message->Add(*list, listContent);
    // Copied now, because the save is moved into the batch on the next line.
    const std::string path = message->path();
    // With a batch the notice is only handed over and its commit is left to the batch, so the path
    // returned may name a message not yet committed. Without one it is committed here.
    if (batch ? !batch->Add(std::move(*message)) : !message->Commit()) {
        if (list)
            LogEvent(
                engine::kLogNone,
                senderClass == kRemoteRecipient
                    ? "Failed to create return notification recipient list for named remote domain"
                    : "Failed to create return notification recipient list for unnamed remote "
                      "domain");
        return notStored();
    }
    return path;
}

}  // namespace veltrane::mail
