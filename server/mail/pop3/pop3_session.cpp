// The POP3 session: commands, replies and the update at QUIT.
#include "server/mail/pop3/pop3_session.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>

#include "common/mailbox_door.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/engine/base/text_utils.h"
#include "server/engine/config/system_message_slots.h"
#include "server/engine/runtime/audit.h"
#include "server/mail/fault_seam.h"
#include "server/mail/pop3/mailbox_listing.h"

namespace veltrane::mail {

using engine::LogEvent;
using engine::LogEventFormat;
using engine::LogEventFormat2;

namespace {

// Serves one POP3 client from admission to close. Run greets, then reads a line at a time and
// hands it to Dispatch, which picks a handler by the leading word; before log-on only QUIT, USER,
// PASS and, when enabled, XSTEALTH get that far. Pass marks the mailbox in use and copies its
// listing into messages_, whose order gives the message numbers for the rest of the session. DELE
// and RETR only change flags there, and Quit applies them to the files through door_, which Pass
// opened. Other endings leave the files alone and just drop the mark.
constexpr std::size_t kWorkBufferSize = 18000;
// Used twice by TOP: as the size of one read and as the longest piece of a line held back before
// it is passed on.
constexpr std::size_t kBlockSize = 4096;
constexpr std::size_t kSendPieceSize = 65536;  // the most a retrieval sends at once
constexpr int kEmptyLineLimit = 1000;
// The pause after a blank line or the client's close, which slows a client
// that sends nothing meaningful.
constexpr int kEmptyLinePauseMs = 10;

// The value of Pop3Rotating picks the row and the wording counter the column, so the rows must
// stay in the order of that enumeration and each must hold four wordings. Within a row the
// wordings have to agree on +OK or -ERR, because that is the part a client program acts on.
const char* const kRotating[][4] = {
    {"+OK Veltrane POP server ready and waiting", "+OK Veltrane ready to do business",
     "+OK Veltrane awaiting your instruction", "+OK Veltrane POP server ready"},
    {"+OK Only one step to freedom", "+OK Pleased to meet you",
     "+OK Give me your password and I will let you in", "+OK Only one step to freedom"},
    {"-ERR It is usually best to give a valid login name",
     "-ERR I have looked but cannot find you on file",
     "-ERR You do not belong here, try a different user name", "-ERR Sorry, invalid user name"},
    {"-ERR Sorry, that name is not welcome here", "-ERR I cannot find that name on this system",
     "-ERR You do not belong here, try a different user name", "-ERR Sorry, invalid user name"},
    {"-ERR No that is not your password, go away",
     "-ERR Wrong, wrong, wrong.  I need the correct password.",
     "-ERR That is not the password you gave me last time", "-ERR Nice try, wrong password"},
    {"-ERR Someone is already connected on your account", "-ERR Maildrop already locked",
     "-ERR But you are already connected", "-ERR Maildrop already locked"},
    {"+OK Maybe next time we can get to know each other better", "+OK Drop by again some time",
     "+OK Thats all folks", "+OK Seeya next time"},
    {"+OK Its been good doing business", "+OK Until the next time you need mail",
     "+OK Your message box has been tidied up", "+OK I have cleaned up, you may go"},
};

std::string Trimmed(std::string text) {
    engine::TrimTextInPlace(text, 1);
    return text;
}

// The line without its CR LF, as it goes into the log.
std::string WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return std::string(line);
}

std::string Decimal(long long number) {
    return std::to_string(number);
}

}  // namespace

// The counter is clamped, not wrapped: 7 picks the last column and -1 the first, so no value of it
// reads outside the row.
std::string_view RotatingPop3Reply(Pop3Rotating reply, int counter) {
    const int column = std::clamp(counter, 0, 3);
    return kRotating[static_cast<int>(reply)][column];
}

// Reads from offset 5, just after a four-letter command and one blank, and stops at the first
// character that is no digit. "RETR 12" gives 12, "LIST -3" gives -3, and "RETR abc" gives 0.
// Nothing is reported as malformed here; callers rely on Find to turn away 0 and negative numbers.
long long Pop3ArgumentNumber(std::string_view line) {
    if (line.size() <= 5) return 0;
    std::size_t i = 5;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    long long value = 0;
    // The bound is tested before each step, so value ends at 9999999999999 at most and negating it
    // cannot overflow. Digits beyond that are passed over, not refused.
    for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
        // Far beyond any message number; stop growing rather than overflow.
        if (value < 1000000000000LL) value = value * 10 + (line[i] - '0');
    }
    return negative ? -value : value;
}

Pop3Session::Pop3Session(MailContext& context, engine::CSocketConnection& connection,
                         int clientCount)
    : context_(context), connection_(connection), clientCount_(clientCount) {
    id_ = engine::ConnectionIdText(connection.socket());
    longPrefix_ = "[" + id_ + "] > ";
    shortPrefix_ = "[" + id_ + "] - ";
}

// A failed send sets sendFailed_, which stays set. Run tests it after every command, so handlers
// may ignore the result unless they have more to send. The text is logged without its CR LF,
// whether or not the send worked.
bool Pop3Session::Send(std::string_view text, bool logIt) {
    std::string line(text);
    line += "\r\n";
    const int sent = engine::SendText(connection_, line, context_.clock);
    if (logIt) LogEvent(engine::kLogVerbose, longPrefix_ + std::string(text));
    if (sent == -1) sendFailed_ = true;
    return sent != -1;
}

// The wording counter belongs to the engine state and is shared by the sessions. Reading it and
// advancing it are two steps, so two sessions may now and then send the same wording. The view
// points into the static table and stays valid after the advance.
bool Pop3Session::SendRotating(Pop3Rotating reply) {
    const std::string_view text =
        RotatingPop3Reply(reply, context_.state.replyWordingCounter.load());
    engine::AdvanceReplyRotation(context_.state);
    return Send(text);
}

void Pop3Session::LogReceived(const std::string& line) {
    std::string shown = WithoutLineEnd(line);
    // A password never reaches the log unless the operator asked for it;
    // any line that PASS is matched on counts, however it goes on.
    if (sys::StartsWithNoCase(line, "PASS") && !context_.state.passwordsShownInLog.load())
        shown = "PASS";
    LogEvent(engine::kLogVerbose, "[" + id_ + "] < " + shown);
}

void Pop3Session::Run() {
    engine::EngineState& state = context_.state;
    engine::EngineRuntime& runtime = context_.runtime;

    // Admission: the registry count already includes this connection, so at
    // most MaxPOPClients sessions are served at once.
    const int maxClients = state.maxPOPClients.load();
    // With a limit of 10 the tenth connection is served and the eleventh refused.
    if (clientCount_ > maxClients) {
        const char* refusal = "-ERR Too many users, try later";
        (void)engine::SendText(connection_, std::string(refusal) + "\r\n", context_.clock);
        if (refusalLines_)
            refusalLines_->Log(engine::kLogNone, connection_.addressText(), refusal);
        else
            LogEvent(engine::kLogNone, refusal);
        // No account or mailbox has been touched yet, so leaving here may skip the session end
        // below.
        return;
    }
    {
        auto& peak = runtime.audit.peaks[0];
        std::int32_t recorded = peak.load();
        // Raises the recorded peak without a lock. A failed exchange reloads recorded, and the
        // loop tests again: with 5 recorded and 7 here, another session storing 8 first makes the
        // exchange fail, recorded becomes 8 and the loop ends without a write. Only the session
        // whose exchange succeeds stores the time.
        while (clientCount_ > recorded) {
            if (peak.compare_exchange_weak(recorded, clientCount_)) {
                runtime.audit.peakTimes[0].store(context_.clock.Now());
                break;
            }
        }
    }

    engine::SetStatusLines(connection_, "IP connected, awaiting authentication", "", "");
    LogEvent(engine::kLogInformational, longPrefix_ + "POP Client connecting");

    std::optional<std::string> greetingSubject = state.systemMessages.Read(
        [](const std::array<engine::SystemMessage, engine::kSystemMessageCount>& messages) {
            return engine::SystemMessageAt(messages, engine::SystemMessageSlot::kPop3Greeting)
                .subject;
        });
    bool greeted;
    // A configured greeting subject is sent behind "+OK "; a missing or empty one falls back to
    // the rotating wordings.
    if (greetingSubject && !greetingSubject->empty())
        greeted = Send("+OK " + *greetingSubject);
    else
        greeted = SendRotating(Pop3Rotating::kGreeting);

    const int attempts = state.maxPOPPasswordAttempts.load();
    // -1 stands for no limit: the loop below stops only at 0, and Pass counts down only from
    // values above 0. With a limit of 3, the third wrong password still gets its reply and then
    // the loop ends.
    attemptsLeft_ = attempts > 0 ? attempts : -1;
    engine::SetStatusText(connection_, {"Client in authorization state"});
    if (!greeted) {
        readFailed_ = true;  // reported as a communication failure
        end_ = true;
    }

    std::vector<char> buffer(kWorkBufferSize);
    // The longest line read shrinks as the log prefix grows. A three-character id makes
    // longPrefix_ 8 characters long, which leaves 4084 bytes, well inside the work buffer.
    const std::size_t readSize = 4090 - (longPrefix_.size() - 2);
    while (!end_ && attemptsLeft_ != 0) {
        sys::YieldThread();
        const int received =
            engine::ReceiveLine(connection_, buffer.data(), readSize, context_.clock);
        if (received == -1) {
            readFailed_ = true;
            break;
        }
        std::string line(buffer.data(), static_cast<std::size_t>(received));
        // A count of 0 means the client has closed, so the loop ends after the pause. A bare CR LF
        // gets an error reply and is counted, and neither case reaches Dispatch.
        if (received == 0 || line.rfind("\r\n", 0) == 0) {
            if (received == 0) {
                end_ = true;
            } else {
                (void)Send("-ERR Please send something more meaningful", false);
                LogEventFormat(engine::kLogDiagnostic,
                               "%s-ERR Please send something more meaningful", shortPrefix_);
            }
            const int pause = PauseAt(FaultPoint::kPopEmptyLinePause, kEmptyLinePauseMs);
            if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            // A proper command in between does not reset the count, so it covers the whole
            // session. Counting from 0, the 1001st blank line is the one that ends it.
            if (++emptyLines_ > kEmptyLineLimit) end_ = true;
        } else {
            LogReceived(line);
            Dispatch(line);
        }
        // This one test ends the session for a send that failed anywhere in a handler, which is
        // why the handlers simply return.
        if (sendFailed_) break;
    }

    // Session end: nothing in the mailbox changes here.
    messages_.clear();
    if (attemptsLeft_ == 0)
        LogEvent(engine::kLogInformational,
                 longPrefix_ + "Client exceeded maximum password retries");
    if (readFailed_ || sendFailed_)
        LogEvent(engine::kLogInformational, longPrefix_ + "Communication failed with client");
    else
        LogEvent(engine::kLogInformational, "[" + id_ + "] - Closing connection with client");
    // Must come before the account is dropped, since ReleaseMark needs the account name to clear
    // the mark. The other way round the mailbox would stay marked in use after the session has
    // gone. After a QUIT the mark is already released and this call does nothing.
    ReleaseMark();
    account_.reset();
}

// Commands are matched as prefixes without regard to case, and the first hit in the table wins, so
// "stat" and "STATUS" both run STAT. A new word that begins with an existing one has to stand
// before it. Handlers get the whole line and cut out their argument by position.
void Pop3Session::Dispatch(const std::string& line) {
    struct Command {
        const char* word;
        int kind;
    };
    enum {
        kQuit,
        kStealth,
        kUser,
        kPass,
        kNoop,
        kList,
        kUidl,
        kLast,
        kStat,
        kRetr,
        kTop,
        kDele,
        kRset
    };
    static const Command kCommands[] = {
        {"QUIT", kQuit}, {"XSTEALTH", kStealth}, {"USER", kUser}, {"PASS", kPass}, {"NOOP", kNoop},
        {"LIST", kList}, {"UIDL", kUidl},        {"LAST", kLast}, {"STAT", kStat}, {"RETR", kRetr},
        {"TOP", kTop},   {"DELE", kDele},        {"RSET", kRset}};
    int kind = -1;
    for (const Command& command : kCommands) {
        // While switched off, the word is passed over and gets the same answer as an unknown
        // command.
        if (command.kind == kStealth && !context_.state.enableXStealth.load()) continue;
        if (sys::StartsWithNoCase(line, command.word)) {
            kind = command.kind;
            break;
        }
    }
    if (kind == -1) {
        // A line of nothing but blanks gets no reply at all.
        if (!Trimmed(line).empty()) (void)Send("-ERR Huh, do you speaka my language");
        return;
    }
    // These four are reachable before log-on, and each looks at authenticated_ itself. Everything
    // after the test below may count on account_, door_ and messages_ having been set by Pass.
    switch (kind) {
        case kQuit:
            return Quit();
        case kStealth:
            return Stealth(line);
        case kUser:
            return User(line);
        case kPass:
            return Pass(line);
        default:
            break;
    }
    if (!authenticated_) {
        (void)Send("-ERR We dont even know each other yet");
        return;
    }
    switch (kind) {
        case kNoop:
            (void)Send("+OK I will just wait here");
            break;
        case kStat:
            Stat();
            break;
        case kList:
            List(line);
            break;
        case kUidl:
            Uidl(line);
            break;
        case kLast:
            (void)Send("+OK " + Decimal(last_));
            engine::SetStatusLines(connection_, "LAST request", "", "");
            break;
        case kRetr:
            Retr(line);
            break;
        case kTop:
            Top(line);
            break;
        case kDele:
            Dele(line);
            break;
        case kRset:
            Rset();
            break;
        default:
            break;
    }
}

void Pop3Session::User(const std::string& line) {
    if (authenticated_) {
        (void)Send("-ERR I know that already");
        return;
    }
    // The shortest usable line is "USER ", one character of name and CR LF, which makes 8.
    if (line.size() < 8) {
        (void)Send("-ERR User Who");
        return;
    }
    // The earlier name is forgotten before the new one is looked up. Otherwise an unknown name
    // would leave the previous account in place, and the next PASS would be checked against it.
    // The password attempts are not refilled, so changing names wins no extra tries.
    account_.reset();
    const std::string name = Trimmed(line.substr(5));
    std::optional<engine::UserRecord> found;
    if (context_.state.users) found = context_.state.users->ResolveAlias(name);
    if (found) {
        // From here on the session uses the name in the resolved record, not the one typed, so a
        // log-on through an alias marks the same mailbox as one by the account's own name.
        account_ = std::move(found);
        (void)SendRotating(Pop3Rotating::kUserFound);
        engine::SetStatusLines(connection_, "Username provided:", account_->accountName,
                               std::nullopt);
    } else {
        (void)SendRotating(Pop3Rotating::kUserUnknown);
    }
}

// Logs the session on in a fixed order: wait for the throttle's turn, check the password, mark the
// mailbox, read its listing, fill messages_. authenticated_ is set only after all of it has
// worked, so the mailbox commands never meet a half-filled session.
void Pop3Session::Pass(const std::string& line) {
    if (authenticated_) {
        (void)Send("-ERR I already know that");
        return;
    }
    if (!account_) {
        (void)Send("-ERR Whoa, whats your name first");
        return;
    }
    std::string password;
    // Of the line end at most two characters are removed, and blanks stay, since they may belong
    // to the password. A line under 8 characters leaves the password empty, and the check below
    // decides with the blank-password setting whether that will do.
    if (line.size() >= 8) {
        password = line.substr(5);
        for (int i = 0;
             i < 2 && !password.empty() && (password.back() == '\r' || password.back() == '\n');
             ++i)
            password.pop_back();
    }
    engine::EngineState& state = context_.state;
    // After failed log-ons from this address the check waits its turn, a
    // right password too, so that no number of connections makes guessing
    // fast. Nothing is held meanwhile: the mailbox is marked only below.
    engine::LogOnThrottle& throttle = context_.runtime.logOnThrottle;
    const std::string address = connection_.addressText();
    const engine::LogOnThrottle::Turn turn = throttle.Reserve(address);
    if (turn.kind == engine::LogOnThrottle::Turn::kHeld)
        engine::LogEventNumberText(
            engine::kLogDiagnostic,
            shortPrefix_ + "Password check held for %ld ms after failed log-ons from %s",
            turn.holdMs, address);
    if (!throttle.Wait(turn, context_.runtime.shutDown)) {
        end_ = true;  // the server stops
        return;
    }
    // A check beyond its address's queue is answered as wrong without a look.
    const bool refused = turn.kind == engine::LogOnThrottle::Turn::kRefused;
    if (refused ||
        engine::CheckUserPassword(*account_, password, state.allowBlankPasswords.load()) != 1) {
        // A refused check is not recorded as a failure, because no password was looked at. To the
        // client it looks the same: it gets the wrong-password reply and loses an attempt.
        if (!refused) throttle.RecordFailure(address);
        (void)SendRotating(Pop3Rotating::kWrongPassword);
        if (context_.hooks.audit)
            context_.hooks.audit(engine::kAuditPopPasswordFailed, account_->accountName, "", 0);
        if (attemptsLeft_ > 0) --attemptsLeft_;
        return;
    }
    // Testing and setting the mark is one step, so two sessions logging on
    // at the same moment cannot both have the mailbox.
    if (!state.users || !state.users->TryMarkInUse(account_->accountName)) {
        (void)SendRotating(Pop3Rotating::kAccountInUse);
        // A mailbox already in use costs no password attempt. account_ is kept, so the client can
        // send PASS again without a new USER.
        return;
    }
    // Set as soon as the mark is taken, because ReleaseMark acts on this flag. From here on each
    // way out must reach ReleaseMark; LogOnFailure and the end of Run see to that.
    holdsLock_ = true;
    LogEventFormat(engine::kLogDiagnostic, "%sLocked mailbox", shortPrefix_);

    MailboxListing listing;
    // The folder stays open from its listing to QUIT: a folder put in its
    // place meanwhile is never served nor changed.
    if (GetMailBoxStatus(context_, *account_, listing, false, &door_) != 0) {
        LogEvent(engine::kLogDiagnostic, "[" + id_ + "] - GetMailBoxStatus Failed");
        LogOnFailure();
        return;
    }
    messages_.clear();
    messages_.reserve(listing.entries.size());
    last_ = 0;
    // A message's number is its place in this vector plus one and holds for the whole session.
    // Names and ids are moved out of the listing, which is not needed afterwards.
    for (MailboxEntry& entry : listing.entries) {
        Message message;
        message.fileName = std::move(entry.fileName);
        message.size = entry.size;
        message.uniqueId = std::move(entry.uniqueId);
        messages_.push_back(std::move(message));
        Message& added = messages_.back();
        if (entry.readMark) {
            added.retrieveState = ReadState::kMarkedAtLogOn;
            // Ends up as the highest number that was already marked as read: with marks on 1 and 3
            // of five messages, LAST answers 3.
            last_ = static_cast<long long>(messages_.size());
        }
        // The state at log-on is kept apart because Rset goes back to it and Quit needs it when it
        // removes a message.
        added.logOnState = added.retrieveState;
    }
    // These two totals leave out messages flagged as deleted. Dele and Rset must adjust them
    // together with the flag, since STAT and LIST report them without counting again.
    undeletedCount_ = static_cast<int>(messages_.size());
    undeletedOctets_ = listing.octets;
    engine::SetStatusText(connection_, {account_->accountName, " authenticated"});
    engine::SetStatusLines(connection_, "User authenticated", account_->accountName, std::nullopt);
    (void)Send("+OK I have " + Decimal(static_cast<long long>(messages_.size())) +
               " messages waiting");
    authenticated_ = true;
    // The connection now no longer counts against its address's share of clients that have not
    // logged on.
    if (pendingPlace_) pendingPlace_->Release();
}

void Pop3Session::LogOnFailure() {
    (void)Send("-ERR Memory or mailbox failure detected, quitting session");
    ReleaseMark();
    end_ = true;
}

// Can be called any number of times. The guard matters for a session that was told the mailbox is
// in use: without it, its end would clear the mark held by the other session.
void Pop3Session::ReleaseMark() {
    if (!holdsLock_) return;
    LogEventFormat(engine::kLogDiagnostic, "%sRemoving lock from mailbox", shortPrefix_);
    if (context_.state.users && account_) context_.state.users->ClearInUse(account_->accountName);
    holdsLock_ = false;
}

// Answers with the count and octets of a mailbox before log-on. The account found stays in a local
// variable, so a name already given by USER is kept for PASS. The listing is read in status form
// without handing out the folder, and no mark is taken.
void Pop3Session::Stealth(const std::string& line) {
    if (authenticated_) {
        (void)Send("-ERR Only available in authorization state");
        return;
    }
    // The name starts at offset 9, after "XSTEALTH" and one blank.
    const std::string name = Trimmed(line.size() > 9 ? line.substr(9) : std::string());
    std::optional<engine::UserRecord> found;
    if (context_.state.users) found = context_.state.users->ResolveAlias(name);
    if (!found) {
        (void)SendRotating(Pop3Rotating::kStealthUserUnknown);
        return;
    }
    MailboxListing listing;
    if (GetMailBoxStatus(context_, *found, listing, true) != 0) {
        LogEvent(engine::kLogDiagnostic, "[" + id_ + "] - GetMailBoxStatus Failed");
        (void)Send("-ERR Memory or mailbox failure detected, quitting session");
        end_ = true;
        return;
    }
    (void)Send("+OK " + Decimal(listing.count) + " " + Decimal(listing.octets));
}

// Numbers start at 1, so 0, negative numbers and those past the end give null. Messages flagged as
// deleted are still found, because the numbers must not shift during a session; callers test the
// flag themselves. The pointer is good as long as messages_ is not refilled.
Pop3Session::Message* Pop3Session::Find(long long number) {
    if (number < 1 || number > static_cast<long long>(messages_.size())) return nullptr;
    return &messages_[static_cast<std::size_t>(number - 1)];
}

// Sends the error reply itself when it returns null, so List and Uidl must add nothing in that
// case.
const Pop3Session::Message* Pop3Session::FindListed(long long number) {
    const Message* message = Find(number);
    if (!message) {
        (void)Send("-ERR That message is not here");
        return nullptr;
    }
    if (message->deleted) {
        (void)Send("-ERR Already deleted sorry");
        return nullptr;
    }
    return message;
}

// Looks up, checks and opens a message for RETR and TOP, which differ only in the wording of two
// refusals. A null result means the reply has been sent already, and file is set only on success.
Pop3Session::Message* Pop3Session::OpenToSend(long long number, std::string_view unknown,
                                              std::string_view unreadable, sys::UniqueFd& file) {
    Message* message = Find(number);
    if (!message) {
        (void)Send(unknown);
        return nullptr;
    }
    if (message->deleted) {
        (void)Send("-ERR If you had not deleted it maybe");
        return nullptr;
    }
    // By the listed name relative to the mailbox, never through a link: a
    // message swapped after log-on for a link to a file elsewhere is refused.
    auto opened = door_->OpenMessage(message->fileName);
    if (!opened) {
        LogEvent(engine::kLogLimited, shortPrefix_ + "Warning: " + opened.error().reason);
        (void)Send(unreadable);
        return nullptr;
    }
    file = std::move(*opened);
    return message;
}

void Pop3Session::Stat() {
    (void)Send("+OK " + Decimal(undeletedCount_) + " " + Decimal(undeletedOctets_));
    engine::SetStatusLines(connection_, "STAT requested", "", "");
}

void Pop3Session::List(const std::string& line) {
    const std::string trimmed = Trimmed(line);
    // Trimmed, a plain "LIST" has 4 characters and the shortest one with an argument, "LIST 3",
    // has 6.
    if (trimmed.size() <= 5) {
        const std::string first = "+OK " + Decimal(undeletedCount_) + " messages (" +
                                  Decimal(undeletedOctets_) + " octets)";
        std::string block = first + "\r\n";
        // Deleted messages are left out but the others keep their numbers: with message 2 of three
        // deleted, the lines show 1 and 3.
        for (std::size_t i = 0; i < messages_.size(); ++i) {
            if (messages_[i].deleted) continue;
            block +=
                Decimal(static_cast<long long>(i + 1)) + " " + Decimal(messages_[i].size) + "\r\n";
        }
        // The final dot has no CR LF of its own because Send adds it. The whole list is one send,
        // and just its first line goes into the log.
        block += ".";
        (void)Send(block, false);
        LogEvent(engine::kLogVerbose, longPrefix_ + first);
    } else {
        const long long number = Pop3ArgumentNumber(line);
        if (const Message* message = FindListed(number))
            (void)Send("+OK " + Decimal(number) + " " + Decimal(message->size));
    }
    engine::SetStatusLines(connection_, "Message list requested", "", "");
}

void Pop3Session::Uidl(const std::string& line) {
    const std::string trimmed = Trimmed(line);
    if (trimmed.size() <= 5) {
        if (Send("+OK")) {
            for (std::size_t i = 0; i < messages_.size(); ++i) {
                if (messages_[i].deleted) continue;
                // Unlike LIST, each entry is a send and a log line of its own. A failure stops the
                // loop, and the test after it then leaves out the closing dot.
                if (!Send(Decimal(static_cast<long long>(i + 1)) + " " + messages_[i].uniqueId))
                    break;
            }
            if (!sendFailed_) (void)Send(".", false);
        }
    } else {
        const long long number = Pop3ArgumentNumber(line);
        if (const Message* message = FindListed(number))
            (void)Send("+OK " + Decimal(number) + " " + message->uniqueId);
    }
    engine::SetStatusLines(connection_, "UIDL list requested", "", "");
}

void Pop3Session::Retr(const std::string& line) {
    if (line.size() <= 5) {
        (void)Send("-ERR I need to know which message");
        return;
    }
    const long long number = Pop3ArgumentNumber(line);
    sys::UniqueFd file;
    Message* message = OpenToSend(number, "-ERR I do not have that messages",
                                  "-ERR Oh dear, my joints are aching", file);
    if (!message) return;
    const std::string size = Decimal(message->size);
    const std::string reply = "+OK " + size + " octets";
    LogEvent(engine::kLogVerbose, longPrefix_ + reply);
    engine::SetStatusText(connection_, {account_->accountName, " downloading ", size, " bytes"});
    engine::SetStatusLines(connection_,
                           "Client downloading message " + Decimal(number) + " of " +
                               Decimal(static_cast<long long>(messages_.size())),
                           "Message size: " + size + " bytes", "Bytes transferred: 0");

    // The file goes out as stored: the store keeps the wire form, already
    // dot-stuffed, without the final terminator. The reply, the file and the
    // terminator are gathered into large pieces, so a small message is one
    // send rather than one per part.
    // Buffers sized to the message: large ones made and freed for every
    // small message cost more in returning memory than in copying.
    const std::size_t piece = static_cast<std::size_t>(
        std::clamp<long long>(message->size + 1, 1, static_cast<long long>(kSendPieceSize)));
    // A message of 2000 bytes gets a block of 2001, so one read can take all of it and the next
    // finds the end. One of 200000 bytes is read in blocks of 65536.
    std::vector<char> block(piece);
    std::string out = reply + "\r\n";
    // The extra 5 bytes are room for the terminator, so a message that fits one block goes out
    // without the string growing.
    out.reserve(out.size() + piece + 5);
    long long total = 0;
    long long sentFileBytes = 0;
    bool replied = false;
    std::string lastFive;
    bool failed = false;
    // Sends what has been gathered. sentFileBytes catches up with total only after a send has
    // worked, so the status line and the audit leave out bytes that were read but not sent.
    const auto sendOut = [&] {
        if (engine::SendBytes(connection_, out.data(), out.size(), context_.clock) == -1) {
            sendFailed_ = true;
            return false;
        }
        replied = true;
        out.clear();
        sentFileBytes = total;
        engine::SetStatusLines(connection_, std::nullopt, std::nullopt,
                               "Bytes transferred: " + Decimal(sentFileBytes));
        return true;
    };
    for (;;) {
        const ssize_t n = ::read(file.get(), block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(block.data(), static_cast<std::size_t>(n));
        total += n;
        lastFive.append(block.data(), static_cast<std::size_t>(n));
        // Keeps the last five bytes across reads, so a terminator split between two blocks is
        // still recognised.
        if (lastFive.size() > 5) lastFive.erase(0, lastFive.size() - 5);
        // For a message of 100000 bytes, a full first read of 65536 goes out together with the
        // reply. The remaining 34464 bytes wait in out and leave with the terminator after the
        // loop.
        if (out.size() >= kSendPieceSize && !sendOut()) {
            failed = true;
            break;
        }
    }
    if (!failed) {
        // A stored file that already ends in the terminator must not get a second one, since the
        // client would take the extra dot line for the answer to its next command.
        const bool terminated = lastFive == "\r\n.\r\n";
        if (terminated)
            LogEvent(engine::kLogDiagnostic, "<cr><lf>.<cr><lf> found in message, truncating");
        else
            out += "\r\n.\r\n";
        // Sends the rest, and for a message that never filled a piece this is the only send,
        // carrying the reply as well.
        if (!sendOut()) failed = true;
    }
    // Nothing reached the client, not even the reply: the message stays as it was.
    if (!replied) return;
    total = sentFileBytes;
    if (!failed) {
        LogEvent(engine::kLogVerbose, longPrefix_ + ".");
        // LAST moves only after a complete transfer and never backwards: fetching message 2 after
        // message 5 leaves it at 5.
        last_ = std::max(last_, number);
    }
    // Also reached when a later piece failed, as long as the first one went out. A message marked
    // before log-on keeps that state, so Quit does not mark it again.
    if (message->retrieveState != ReadState::kMarkedAtLogOn) {
        message->retrieveState = ReadState::kRetrievedNow;
        LogEventFormat(engine::kLogDiagnostic, "%sMessage flagged as read", shortPrefix_);
    }
    if (context_.hooks.audit)
        context_.hooks.audit(engine::kAuditPopDownload, account_->accountName, "", total);
    engine::SetStatusText(connection_, {account_->accountName, " authenticated"});
    engine::SetStatusLines(connection_, "Message download complete", std::nullopt, std::nullopt);
}

// Sends the header, the blank line and the first lines of the body. Neither last_ nor the
// message's read state changes, so a message seen through TOP alone is not marked at QUIT.
void Pop3Session::Top(const std::string& line) {
    if (line.size() <= 4) {
        (void)Send("-ERR I need to know how many");
        return;
    }
    const std::string rest = Trimmed(line.substr(4));
    // Splits "3 10" into message number and line count. Without a second field the command is
    // refused, not taken as a count of 0.
    const std::size_t blank = rest.find(' ');
    if (blank == std::string::npos) {
        (void)Send("-ERR How many lines would you like");
        return;
    }
    // The same reading as the argument numbers, on the two fields.
    const long long number = Pop3ArgumentNumber("     " + rest.substr(0, blank));
    // Five blanks are put in front because Pop3ArgumentNumber starts reading at offset 5. A
    // negative or unreadable count copies no body lines, since the body loop runs only while lines
    // is above 0.
    long long lines = Pop3ArgumentNumber("     " + Trimmed(rest.substr(blank + 1)));
    sys::UniqueFd file;
    if (!OpenToSend(number, "-ERR You have asked for an invalid message number",
                    "-ERR Oh dear somethings gone wrong", file))
        return;
    if (!Send("+OK Heres what you wanted")) return;
    engine::SetStatusLines(connection_, "TOP requested", "", "");

    // Reads ahead in blocks and copies line by line, so that the copy can
    // stop after the lines asked for.
    std::vector<char> block(kBlockSize);
    std::size_t have = 0, at = 0;
    // Hands out one character at a time and reads a new block once the old one is used up, which
    // is also the state at the start, with both positions 0.
    auto next = [&](char& c) {
        if (at == have) {
            ssize_t n;
            do {
                n = ::read(file.get(), block.data(), block.size());
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return false;
            have = static_cast<std::size_t>(n);
            at = 0;
        }
        c = block[at++];
        return true;
    };
    // Lines are gathered and sent in large pieces, not one send per line.
    std::string out;
    // Returns whether the connection still works. The buffer is emptied after a failed send too,
    // as nothing more will go out.
    auto flushOut = [&] {
        if (out.empty() || sendFailed_) return !sendFailed_;
        if (engine::SendBytes(connection_, out.data(), out.size(), context_.clock) == -1)
            sendFailed_ = true;
        out.clear();
        return !sendFailed_;
    };
    // True means the text was taken in, not that it has left. After a failure text is dropped, so
    // out does not grow for a client that is gone.
    auto send = [&](const std::string& text) {
        if (sendFailed_) return false;
        out += text;
        return out.size() < kSendPieceSize || flushOut();
    };
    // One line (with its CR LF when it has one); false at the end of the file
    // with the incomplete rest in pending.
    std::string pending;
    auto copyLine = [&](bool& endedLine, bool& bareLineEnd) {
        pending.clear();
        endedLine = false;
        bareLineEnd = false;
        bool wholeLine = true;  // no piece of it has gone out yet
        char c;
        while (next(c)) {
            pending += c;
            const std::size_t size = pending.size();
            if (size >= 2 && pending[size - 2] == '\r' && pending[size - 1] == '\n') {
                // A blank line ends the header, but CR LF alone in pending proves one only if no
                // earlier piece of the line has gone out. When a line of exactly 4096 characters
                // is followed by its CR LF, wholeLine is false and the header goes on.
                bareLineEnd = wholeLine && size == 2;
                send(pending);
                pending.clear();
                endedLine = true;
                return true;
            }
            // A line without an end is passed on in pieces of 4096 bytes, so pending stays bounded
            // whatever the file holds.
            if (size >= kBlockSize) {
                send(pending);
                pending.clear();
                wholeLine = false;
            }
        }
        return false;
    };

    bool endedLine = false, bareLineEnd = false;
    for (;;) {  // header
        if (sendFailed_) return;
        // The file ended before a blank line was seen. The incomplete rest has no line end, so the
        // terminator brings its own CR LF in front of the dot.
        if (!copyLine(endedLine, bareLineEnd)) {
            send(pending);
            send("\r\n.\r\n");
            flushOut();
            return;
        }
        if (bareLineEnd) break;
    }
    // Each complete line counts once, however many pieces it went out in. If the file ends first,
    // the incomplete rest is closed with CR LF so that the dot below starts a line.
    while (lines > 0 && !sendFailed_) {  // body
        if (!copyLine(endedLine, bareLineEnd)) {
            send(pending);
            send("\r\n");
            break;
        }
        --lines;
    }
    // Needs no CR LF in front, since whatever was gathered before it ends in one. What is still in
    // out has to be flushed, or a short answer would never leave.
    send(".\r\n");
    flushOut();
}

void Pop3Session::Dele(const std::string& line) {
    const std::string trimmed = Trimmed(line);
    if (trimmed.size() <= 5) {
        (void)Send("-ERR Are you mad");
        return;
    }
    Message* message = Find(Pop3ArgumentNumber(line));
    if (!message) {
        (void)Send("-ERR That message is not here");
        return;
    }
    if (message->deleted) {
        (void)Send("-ERR But you already did that");
        return;
    }
    // Only the flag and the totals change now; the file is removed at QUIT. That is what lets Rset
    // undo it, and why a broken connection deletes nothing.
    message->deleted = true;
    --undeletedCount_;
    undeletedOctets_ -= message->size;
    (void)Send("+OK");
    engine::SetStatusLines(connection_, "Delete message request", "", "");
}

void Pop3Session::Rset() {
    long long recovered = 0;
    for (Message& message : messages_) {
        if (message.deleted) {
            message.deleted = false;
            ++undeletedCount_;
            undeletedOctets_ += message.size;
            ++recovered;
        }
        // Runs for every message, not just the deleted ones: one retrieved in this session goes
        // back to unread and is not marked at QUIT unless it is fetched again.
        message.retrieveState = message.logOnState;
    }
    engine::SetStatusLines(connection_, "RSET requested", "", "");
    if (recovered > 0)
        (void)Send("+OK I recovered " + Decimal(recovered) + " messages");
    else
        (void)Send("+OK There was nothing to reset anyway");
}

void Pop3Session::Quit() {
    // Before log-on there is no open folder to work on, so door_ must not be touched and only the
    // goodbye is sent.
    if (!authenticated_) {
        (void)SendRotating(Pop3Rotating::kGoodbyeBeforeLogOn);
        end_ = true;
        return;
    }
    // The deletions and read marks go through the mailbox door, each by the
    // exact name listed at log-on: a name is never taken for a pattern.
    const common::MailboxDoor& door = *door_;
    bool changed = false;
    for (const Message& message : messages_) {
        // Deletion is tested first, so a message both fetched and deleted is removed without being
        // marked as read beforehand.
        if (message.deleted) {
            LogEvent(engine::kLogDiagnostic,
                     shortPrefix_ + "Removing message file " + message.fileName);
            (void)door.Expunge(message.fileName, message.logOnState == ReadState::kMarkedAtLogOn);
            // Set for the attempt, not for its success, so the flush below also runs when a
            // removal or a mark did not work.
            changed = true;
        } else if (message.retrieveState == ReadState::kRetrievedNow) {
            LogEventFormat2(engine::kLogDiagnostic, "%sMarking message %s as read", shortPrefix_,
                            message.fileName);
            if (!door.MarkRead(message.fileName))
                LogEventFormat(engine::kLogNone, "%sWarning: failed to create LST file",
                               shortPrefix_);
            changed = true;
        }
    }
    // The mailbox is free as soon as its files are changed; the flush that
    // follows can take long on a busy disk and needs no mark. The client
    // takes the reply as the promise that the deletions stand, so the reply
    // waits for it.
    ReleaseMark();
    if (changed) (void)door.Flush();
    (void)SendRotating(Pop3Rotating::kGoodbyeAfterLogOn);
    // Ends the loop in Run, which closes the session without touching the mailbox again.
    end_ = true;
}

}  // namespace veltrane::mail
