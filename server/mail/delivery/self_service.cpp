// Requests by mail to the server's own address.
#include "server/mail/delivery/self_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/des.h"
#include "common/record_text.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/engine/base/text_utils.h"
#include "server/engine/config/audit_event_codes.h"
#include "server/engine/config/system_message_slots.h"
#include "server/engine/config/user_directory.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/delivery/unfolded_header.h"
#include "server/mail/store/header_readers.h"
#include "server/mail/store/mailbox_folder.h"

namespace veltrane::mail {

using engine::LogEvent;
using engine::LogEventFormat;
using Slot = engine::SystemMessageSlot;

namespace {

// This limit is applied twice to a remote control file: to the size fstat reports, before reading,
// and to the bytes gathered while reading, so a file that grows in between still cannot fill
// memory.
constexpr std::int64_t kMaxRemoteControlFile = 8192;

// A template body is held in wire form; the notice writer stuffs what it is
// given, so the template goes in as text.
std::string Unstuffed(const std::string& wire) {
    // A dot is dropped only as the first character of a line, and a line starts at the beginning
    // of the text or after CRLF; a bare LF does not count. So "..a" becomes ".a" and "a.b" stays
    // as it is. Without this step the notice writer would stuff the template a second time and
    // readers would see doubled dots.
    std::string text;
    text.reserve(wire.size());
    bool lineStart = true;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (lineStart && wire[i] == '.') {
            lineStart = false;
            continue;
        }
        text += wire[i];
        lineStart = wire[i] == '\n' && i > 0 && wire[i - 1] == '\r';
    }
    return text;
}

// kNone has two uses: ParseOption returns it for an unknown keyword, which ends the request, and
// Gather switches on it to make no change for a refused value.
enum class Option {
    kFullName,
    kPassword,
    kNotify,
    kForward,
    kForwardTo,
    kForwardAttached,
    kInfo,
    kNone
};

Option ParseOption(std::string_view keyword) {
    static const struct {
        const char* word;
        Option option;
    } kOptions[] = {
        {"FULLNAME", Option::kFullName},   {"PASSWORD", Option::kPassword},
        {"NOTIFY", Option::kNotify},       {"FORWARD", Option::kForward},
        {"FORWARDTO", Option::kForwardTo}, {"FORWARDATTACHED", Option::kForwardAttached},
        {"INFO", Option::kInfo},           {"HELP", Option::kInfo}};
    // The whole keyword must match, whatever its case, so FORWARD is never taken for FORWARDTO and
    // the order of the table does not matter. INFO and HELP give the same option.
    for (const auto& entry : kOptions)
        if (sys::EqualsNoCase(keyword, entry.word)) return entry.option;
    return Option::kNone;
}

// One request for one account.
class Request {
  public:
    // The steps are called in the order Account, Password, Keyword, Value, Confirmation, each only
    // after the one before returned true, since later steps rely on account_ and option_. The
    // wait, the commit hook and the client address are held by reference or view, so the caller's
    // objects must outlive the request.
    Request(MailContext& context, const SelfServiceWait& wait, std::string_view clientAddress,
            const SelfServiceCommit& commit)
        : context_(context), wait_(wait), clientAddress_(clientAddress), commit_(commit) {}

    // False when what the request did could not be made to last.
    bool made() const { return made_; }

    // False when the request ends here.
    bool Account(const std::string& name) {
        // The name as given is kept for the log and audit lines of refused attempts. Because it
        // may be an alias, the in-use mark, the .upd record and the directory change go by
        // account_.accountName instead.
        given_ = name;
        std::optional<engine::UserRecord> found;
        if (context_.state.users) found = context_.state.users->ResolveAlias(name);
        if (!found) {
            LogEventFormat(engine::kLogDiagnostic, "Unknown user %s attempted remote update", name);
            Audit(engine::kAuditUserUpdateRefused, name, "User unknown");
            return false;
        }
        // This is a snapshot of the record. Other changes may reach the directory before the
        // request takes the account's mark, which is why ApplyChange looks the record up again
        // rather than writing this copy back.
        account_ = std::move(*found);
        if (!account_.userUpdate) {
            LogEventFormat(engine::kLogDiagnostic,
                           "User %s attempted remote update but was rejected", name);
            Audit(engine::kAuditUserUpdateRefused, name, "Remote update disabled for this user");
            return false;
        }
        return true;
    }

    bool Password(const std::string& password, int messageFd) {
        // This marker in the password field hands the whole message to the remote control reader
        // and ends the request, so no password turn is taken and no failure is recorded. Without a
        // message descriptor (a negative messageFd) the text is checked like an ordinary password.
        if (password == "(*Encrypted*)" && messageFd >= 0) {
            ProcessRemoteControlFile(context_, messageFd, given_);
            return false;
        }
        // The turn comes before the check, so an attempt that is held back or refused learns
        // nothing about whether its password was right.
        if (!PasswordTurn()) return false;
        if (engine::CheckUserPassword(account_, password,
                                      context_.state.allowBlankPasswords.load()) != 1) {
            // The account's failure is recorded first: a retry that waited
            // out its address's hold then finds the account's turn come too.
            context_.runtime.selfServiceAccounts.RecordFailure(account_.accountName);
            if (!clientAddress_.empty())
                context_.runtime.logOnThrottle.RecordFailure(std::string(clientAddress_));
            LogEventFormat(engine::kLogDiagnostic,
                           "User %s attempted remote update but failed on password", given_);
            Audit(engine::kAuditUserUpdateRefused, given_, "Password failed");
            return false;
        }
        return true;
    }

    bool Keyword(const std::string& keyword) {
        option_ = ParseOption(keyword);
        if (option_ == Option::kNone) {
            LogEventFormat(engine::kLogDiagnostic, "User %s selected invalid remote update option",
                           given_);
            return false;
        }
        return true;
    }

    // The first value; true when the option waits for a second one.
    bool Value(const std::string& value) {
        // A new password needs a fifth field to confirm it, so it is only remembered here. If the
        // subject ends before that field is closed, nothing is gathered and the account stays as
        // it was.
        if (option_ == Option::kPassword) {
            newPassword_ = value;
            LogEventFormat(engine::kLogDiagnostic, "User %s attempting to update password", given_);
            return true;
        }
        CarryOut(value);
        return false;
    }

    void Confirmation(const std::string& value) { CarryOut(value); }

  private:
    // Whether the password may be checked now. A password is a log-on: over
    // SMTP it waits its turn after failed log-ons from the client's address
    // (POP3's and the console's count too). Whatever the path, an account
    // whose failures hold it is refused unchecked, since a request from the
    // spool or a pick-up folder has no address and its pass must not wait.
    bool PasswordTurn();
    void CarryOut(const std::string& value);
    // The option's acts and change, gathered to be made at once.
    void Gather(const std::string& value, bool refused);
    // Takes the account's in-use mark, waiting while a POP3 session holds it.
    bool TakeAccount();
    // The change to the directory's record, made under the mark once the
    // acts last, with its log line and audit text.
    void Change(std::function<void(engine::UserRecord&)> change, const char* logFormat,
                const char* auditText) {
        // The change is only stored here. Gather calls this after TakeAccount has succeeded, a
        // rule any new option must follow, because ApplyChange returns at once when the mark is
        // not held and the change would be lost without a word.
        change_ = std::move(change);
        changeLog_ = logFormat;
        changeAudit_ = auditText;
    }
    // Makes the change gathered, if any, and releases the mark.
    void ApplyChange();
    void Notice(engine::SystemMessageSlot slot, std::string subject, std::string body);
    // Lines pile up in memory and reach the file in one write when the acts are made, so a request
    // that stops earlier leaves no trace in the record.
    void WriteUpd(const std::string& line) { acts_.updLines += line + "\r\n"; }
    // Through the mail context's hook, as the rest of the mail handling audits.
    void Audit(engine::AuditEvent event, std::string_view user, std::string_view detail);

    MailContext& context_;
    const SelfServiceWait& wait_;
    std::string_view clientAddress_;
    std::string given_;
    engine::UserRecord account_;
    Option option_ = Option::kNone;
    std::string newPassword_;
    // When this hook is set it makes the acts in place of MakeSelfServiceActs, so they can be
    // committed along with the caller's own work. Its result decides whether the directory is
    // changed.
    const SelfServiceCommit& commit_;
    SelfServiceActs acts_;
    bool marked_ = false;  // the account's in-use mark is held
    std::function<void(engine::UserRecord&)> change_;
    const char* changeLog_ = nullptr;
    const char* changeAudit_ = nullptr;
    // This starts true and turns false only when making the acts fails. A refused name, password,
    // keyword or value therefore still reports true: such a request is finished, and offering it
    // again would not help.
    bool made_ = true;
};

bool Request::PasswordTurn() {
    engine::EngineRuntime& runtime = context_.runtime;
    bool refused = false;
    if (!clientAddress_.empty()) {
        const std::string address(clientAddress_);
        // The address's turn is settled first and the account's after it. When the address is
        // refused, the test below stops before TakeTurnNow, so the attempt does not use up a turn
        // of the account.
        const engine::LogOnThrottle::Turn turn = runtime.logOnThrottle.Reserve(address);
        if (turn.kind == engine::LogOnThrottle::Turn::kHeld)
            engine::LogEventNumberText(
                engine::kLogDiagnostic,
                "Remote update password check held for %ld ms after failed log-ons from %s",
                turn.holdMs, address);
        if (!runtime.logOnThrottle.Wait(turn, runtime.shutDown)) return false;  // the server stops
        refused = turn.kind == engine::LogOnThrottle::Turn::kRefused;
    }
    if (!refused && runtime.selfServiceAccounts.TakeTurnNow(account_.accountName)) return true;
    LogEventFormat(engine::kLogDiagnostic,
                   "User %s attempted remote update but was refused unchecked after failed "
                   "passwords",
                   given_);
    Audit(engine::kAuditUserUpdateRefused, given_, "Refused unchecked after failed passwords");
    return false;
}

bool Request::TakeAccount() {
    engine::UserDirectory* users = context_.state.users.get();
    if (!users) return false;
    // The first look is made without a pause, and the limit counts the looks after it. With looks
    // at 3 there are four tries and three pauses; with looks at 0 there is a single try. After the
    // last try it gives up at once instead of pausing for nothing.
    for (int look = 0;; ++look) {
        // marked_ records that this request owns the mark. CarryOut relies on it to release the
        // mark on both outcomes, and never to clear one that a POP3 session holds.
        if (users->TryMarkInUse(account_.accountName)) return marked_ = true;
        if (look >= wait_.looks) return false;
        sys::WaitMilliseconds(wait_.pauseMilliseconds);
    }
}

void Request::Notice(engine::SystemMessageSlot slot, std::string subject, std::string body) {
    // The lambda returns the message by value, so the texts used below are a copy that a later
    // change to the templates cannot touch.
    auto message = context_.state.systemMessages.Read(
        [slot](const std::array<engine::SystemMessage, engine::kSystemMessageCount>& messages) {
            return engine::SystemMessageAt(messages, slot);
        });
    // Subject and body are replaced independently, so a template may set one and leave the other
    // at its default. A template body replaces the default whole, including any value the default
    // quotes, such as the new forwarding address.
    if (message.subject) subject = *message.subject;
    if (message.body) body = Unstuffed(*message.body);
    (void)WriteServerNotice(context_, account_, subject, body, &acts_.messages);
}

// This must run only after the acts have been made, since from here on the directory shows the
// change. The mark is cleared last, so that no session can take the account between the lookup and
// the replacement.
void Request::ApplyChange() {
    if (!marked_) return;
    engine::UserDirectory& users = *context_.state.users;
    if (change_) {
        // The single field is changed on a freshly read record, so updates made to other fields
        // since Account ran are kept. If the account has been removed meanwhile, nothing is
        // written back and it is not created anew.
        if (std::optional<engine::UserRecord> record = users.FindUser(account_.accountName)) {
            change_(*record);
            account_ = *record;
            (void)users.ReplaceUser(std::move(*record));
        }
        LogEventFormat(engine::kLogVerbose, changeLog_, account_.accountName);
        Audit(engine::kAuditUserUpdated, account_.accountName, changeAudit_);
    }
    users.ClearInUse(account_.accountName);
    marked_ = false;
}

void Request::Audit(engine::AuditEvent event, std::string_view user, std::string_view detail) {
    if (context_.hooks.audit) context_.hooks.audit(event, user, detail, 0);
}

void Request::CarryOut(const std::string& value) {
    // A value that holds a line break or NUL can never be used (an address or
    // a name cut short, a password no log-on line can carry) and would split
    // its line of the .upd record. Such a value is refused as a forwarding
    // address of the wrong length is: no change, no record of it, no answer.
    const bool refused = common::BreaksRecordLine(value) ||
                         (option_ == Option::kPassword && common::BreaksRecordLine(newPassword_));
    if (refused)
        LogEventFormat(engine::kLogDiagnostic,
                       "User %s gave a remote update value holding a line break or NUL", given_);
    // INFO is settled before the mail store directory is looked at because it changes nothing and
    // keeps no .upd record. The value is the address the answer goes to. With updLines empty,
    // MakeSelfServiceActs only commits the message.
    if (option_ == Option::kInfo) {
        if (refused) return;
        if (!SendAccountInfo(context_, value, account_, &acts_.messages)) return;
        made_ = commit_ ? commit_(acts_) : MakeSelfServiceActs(acts_);
        if (made_) Audit(engine::kAuditUserUpdated, account_.accountName, "Help message sent");
        return;
    }
    // The record of the change, beside the mailbox folder: never outside
    // the users folder.
    if (const auto refusal = MailStoreDirectoryRefusal(account_)) {
        LogEvent(engine::kLogNone, *refusal);
        return;
    }
    // Trailing separators are cut so that the record lands beside the mailbox folder: "joe/" gives
    // "joe.upd" in the users folder, whereas "joe/.upd" would be a file inside the mailbox.
    std::string folder = account_.mailStoreDirectory;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    const std::string path = context_.Folder(engine::kUsersDir) + folder + ".upd";
    // The record is opened before anything is gathered, so an account whose record cannot be
    // written gets neither a change nor a notice. The second attempt, without O_CREAT, covers a
    // file that exists but cannot be opened with the create flag.
    sys::UniqueFd file(sys::OpenDataFile(path, O_WRONLY | O_APPEND | O_CREAT));
    if (!file.valid()) file.reset(sys::OpenDataFile(path, O_WRONLY | O_APPEND));
    if (!file.valid()) {
        LogEvent(engine::kLogLimited, "Failed to open " + path);
        return;
    }
    acts_.updPath = path;
    // The descriptor is only lent: file keeps ownership and closes it at the end of this method. A
    // commit hook must finish with it before returning, and it is set back to -1 so that the acts
    // never hold a closed descriptor.
    acts_.updFd = file.get();
    Gather(value, refused);
    // Nothing lasts until the acts do: a request whose acts cannot be made
    // changes nothing, and is carried out whole when it comes again.
    made_ = commit_ ? commit_(acts_) : MakeSelfServiceActs(acts_);
    if (made_) {
        ApplyChange();
    } else if (marked_) {
        // The acts failed, so the gathered change is dropped, but the mark still has to be
        // released. Otherwise the account would look in use and later requests and sessions would
        // find it taken.
        context_.state.users->ClearInUse(account_.accountName);
        marked_ = false;
    }
    acts_.updFd = -1;
    (void)file.Close();
}

void Request::Gather(const std::string& value, bool refused) {
    // This line goes in before the option is looked at, so a request that ends in one of the early
    // breaks below still adds its ACCOUNT line, with no setting after it.
    WriteUpd("ACCOUNT=" + account_.accountName);
    const std::string name = account_.accountName;
    // Only NO, in any case, switches a setting off. Every other value switches it on, so "YES",
    // "1" and an empty field all give YES. The options that take a text value ignore these
    // variables.
    const bool on = !sys::EqualsNoCase(value, "NO");
    const std::string yesNo = on ? "YES" : "NO";
    const std::string quoted = on ? "'Yes'" : "'No'";

    // Each option takes the mark before it gathers a change. Where the mark cannot be had, the
    // three switches and the forwarding address gather a notice asking the user to try again,
    // while the full name and the password end with no notice. Success notices are gathered before
    // the change is applied, so they go out by the record as it was.
    switch (refused ? Option::kNone : option_) {
        case Option::kFullName:
            if (!TakeAccount()) break;
            WriteUpd("FULLNAME=" + value);
            Change([value](engine::UserRecord& r) { r.fullName = value; },
                   "User %s updated full name", "User updated full name");
            break;
        case Option::kPassword: {
            if (!sys::EqualsNoCase(newPassword_, value)) {
                LogEventFormat(engine::kLogLimited, "User %s entered wrong verification password",
                               name);
                Audit(engine::kAuditUserUpdateRefused, name,
                      "User did not enter matching passwords");
                break;
            }
            // The stored form is built and tried out before the mark is taken, so a password that
            // is turned down never waits for a POP3 session to end. The same text goes into the
            // .upd line and the directory record, which keeps the two in step.
            const std::string stored = common::MakeAccountPasswordText(name, value);
            // A password the log-on check refuses (a blank one while blank
            // passwords are not allowed) would shut the account out of POP3
            // and of self-service alike, so it is refused here as a
            // mismatched confirmation is.
            engine::UserRecord trial = account_;
            // The trial runs on a copy, so account_ keeps its current password if the new one is
            // turned down. It uses the same check as the log-on in Password, with the same
            // blank-password setting.
            trial.passwordText = stored;
            if (engine::CheckUserPassword(trial, value,
                                          context_.state.allowBlankPasswords.load()) != 1) {
                LogEventFormat(engine::kLogLimited,
                               "User %s entered a password that log-on refuses", name);
                Audit(engine::kAuditUserUpdateRefused, name,
                      "User entered a password that log-on refuses");
                break;
            }
            if (!TakeAccount()) break;
            WriteUpd("PASSWORD=" + stored);
            Change([stored](engine::UserRecord& r) { r.passwordText = stored; },
                   "User %s updated password", "User updated password");
            break;
        }
        case Option::kNotify:
            if (!TakeAccount()) {
                Notice(Slot::kNotifyFailed, "Notification Status",
                       "Your request to change your notification status failed, please try again");
                break;
            }
            WriteUpd("NOTIFY=" + yesNo);
            Change([on](engine::UserRecord& r) { r.netNotify = on; },
                   "User %s updated notification status", "User updated notification status");
            Notice(on ? Slot::kNotifyOn : Slot::kNotifyOff, "Notification Status",
                   "The notification status of your mailbox has been changed to " + quoted);
            break;
        case Option::kForward:
            if (!TakeAccount()) {
                Notice(Slot::kForwardingFailed, "Forwarding Status",
                       "Your request to change your forwarding status failed, please try again");
                break;
            }
            WriteUpd("FORWARD=" + yesNo);
            Change([on](engine::UserRecord& r) { r.forwarding = on; },
                   "User %s updated forwarding status", "User updated forwarding status");
            Notice(on ? Slot::kForwardingOn : Slot::kForwardingOff, "Forwarding Status",
                   "The forwarding status of your mailbox has been changed to " + quoted);
            break;
        case Option::kForwardAttached:
            if (!TakeAccount()) {
                Notice(Slot::kForwardAttachedFailed, "Forwarding Attachment Status",
                       "Your request to change your forwarding attachment status failed, please "
                       "try again");
                break;
            }
            WriteUpd("FORWARDATTACHED=" + yesNo);
            Change([on](engine::UserRecord& r) { r.forwardAsAttachment = on; },
                   "User %s updated forwarding attachment status",
                   "User updated forwarding attachment status");
            Notice(on ? Slot::kForwardAttachedOn : Slot::kForwardAttachedOff,
                   "Forwarding Attachment Status",
                   "The status of forwarding as attachment has been changed to " + quoted);
            break;
        case Option::kForwardTo:
            // Lengths of 3 to 64 characters are accepted, both ends included: "a@b" passes and
            // "ab" does not. A value outside the range is dropped with no log line, audit entry or
            // notice.
            if (value.size() < 3 || value.size() > 64) break;
            if (!TakeAccount()) {
                Notice(Slot::kForwardAddressFailed, "Forwarding Address",
                       "Your request to change your forwarding address failed, please try again");
                break;
            }
            WriteUpd("FORWARDTO=" + value);
            Change([value](engine::UserRecord& r) { r.forwardTo = value; },
                   "User %s updated forwarding address", "User updated forwarding address");
            Notice(Slot::kForwardAddressChanged, "Forwarding Address",
                   "Your forwarding address has been changed to\r\n" + value + "\r\n");
            break;
        default:
            break;
    }
}

}  // namespace

bool MakeSelfServiceActs(SelfServiceActs& acts) {
    // The record is written and flushed before the notices are let go, so no user is told of a
    // change that has no durable record. When the write fails the notices are discarded. When only
    // the commit fails, the lines already written stay, and a repeated request appends them again.
    if (!acts.updLines.empty() && (!sys::WriteAll(acts.updFd, acts.updLines).ok() ||
                                   !sys::FlushFile(acts.updFd).ok())) {
        LogEvent(engine::kLogNone, "Failed to write " + acts.updPath);
        acts.messages.Discard();
        return false;
    }
    return acts.messages.Commit();
}

bool HandleServerAddressedMail(MailContext& context, int messageFd, const SelfServiceWait& wait,
                               std::string_view clientAddress, const SelfServiceCommit& commit) {
    if (::lseek(messageFd, 0, SEEK_SET) < 0) return true;
    std::string line;
    for (;;) {
        // Header lines are read until the first Subject line, which is the only part of the
        // message the request is taken from. A nonzero result from the reader ends the handling
        // with nothing carried out.
        if (ReadHeaderLineOrSetAsideForPostmaster(context, messageFd, line) != 0) return true;
        if (line.size() >= 8 && sys::EqualsNoCase(std::string_view(line).substr(0, 8), "SUBJECT:"))
            break;
    }
    // "SUBJECT:" is 8 characters long, so what remains is the header's value. An empty one holds
    // no request and counts as handled.
    std::string subject = line.substr(8);
    engine::TrimTextInPlace(subject, 1);
    if (subject.empty()) return true;
    return ProcessSelfServiceRequest(context, subject, messageFd, wait, clientAddress, commit);
}

bool ProcessSelfServiceRequest(MailContext& context, std::string_view subject, int messageFd,
                               const SelfServiceWait& wait, std::string_view clientAddress,
                               const SelfServiceCommit& commit) {
    // One object lives through the whole subject and carries what earlier fields established, so
    // each request starts with no account, option or remembered password.
    Request request(context, wait, clientAddress, commit);
    int quotes = 0;
    std::string field;
    for (char c : subject) {
        // Text outside quotes is skipped, so spaces or words between fields do no harm. There is
        // no escape for a quote, so a field cannot contain one.
        if (c != '\'') {
            if (quotes % 2 == 1) field += c;
            continue;
        }
        // An odd count opens a field and an even count closes it. In 'joe' 'pw' 'NOTIFY' 'NO' the
        // closing quotes are numbers 2, 4, 6 and 8, and halving them gives the steps 1 to 4 below.
        // A field whose closing quote is missing is never acted on.
        if (++quotes % 2 == 1) {
            field.clear();
            continue;
        }
        // A field is complete: act on it at once.
        bool goOn = true;
        switch (quotes / 2) {
            case 1:
                goOn = request.Account(field);
                break;
            case 2:
                goOn = request.Password(field, messageFd);
                break;
            case 3:
                goOn = request.Keyword(field);
                break;
            case 4:
                goOn = request.Value(field);
                break;
            // Only a password change gets this far, because Value returns false for the other
            // options.
            case 5:
                request.Confirmation(field);
                goOn = false;
                break;
            default:
                goOn = false;
                break;
        }
        if (!goOn || quotes >= 10) return request.made();
    }
    return request.made();
}

void ProcessRemoteControlFile(MailContext& context, int messageFd, std::string_view accountName) {
    (void)accountName;
    // Without a configured password the request is refused before the message is touched.
    if (context.state.solvanePassword.Value().empty()) {
        LogEvent(engine::kLogDiagnostic, "Remote control request rejected, no password set");
        return;
    }
    LogEvent(engine::kLogVerbose, "Processing encrypted remote control file");
    struct stat info {};
    // The descriptor may stand anywhere, since the header lines have already been read through it,
    // so it is rewound for the delimiter search to see the message from its start.
    if (::fstat(messageFd, &info) != 0 || ::lseek(messageFd, 0, SEEK_SET) < 0) {
        LogEvent(engine::kLogNone, "Error reading remote control file");
        return;
    }
    if (info.st_size > kMaxRemoteControlFile) {
        LogEvent(engine::kLogInformational, "Invalid remote control file found - too long");
        return;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(messageFd, buffer, sizeof buffer);
        // A read interrupted by a signal has transferred nothing and is simply repeated; other
        // errors end the processing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            LogEvent(engine::kLogNone, "Error reading remote control file");
            return;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        // Reading stops once the limit is passed. With at most 8192 bytes held before a read of up
        // to 4096, the content never exceeds 12288 bytes.
        if (content.size() > static_cast<std::size_t>(kMaxRemoteControlFile)) break;
    }
    const std::string delimiter = "~~~~~~~~~~\r\n";
    // The delimiter counts only at the start of a line: either at the very beginning, which rfind
    // with position 0 tests without scanning further, or straight after a CRLF. The same
    // characters in the middle of a line do not open a block.
    std::size_t at = content.rfind(delimiter, 0) == 0 ? 0 : content.find("\r\n" + delimiter);
    if (at == std::string::npos) {
        LogEvent(engine::kLogInformational, "Invalid remote control file - no delimiters");
        return;
    }
    if (at != 0) at += 2;
    const std::string block = content.substr(at + delimiter.size());
    if (block.empty()) {
        LogEvent(engine::kLogNone, "Error reading remote control file");
        return;
    }
    // No remote-control command is defined for this server: a well-framed
    // block is refused rather than guessed at.
    LogEvent(engine::kLogInformational,
             "Remote control request rejected, remote control is not supported");
}

}  // namespace veltrane::mail
