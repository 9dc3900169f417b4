// The outbound queue's attempt at one message, its recipient-list run, and
// the texts of its delay and failure notices.
#include "server/mail/smtp_out/outbound_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>

#include "common/record_text.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/mail/address/addresses.h"
#include "server/mail/delivery/delivery_notifications.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/store/file_copy.h"
#include "server/mail/store/header_readers.h"
#include "server/mail/store/message_batch.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/server_messages.h"
#include "server/mail/store/store_upkeep.h"

namespace veltrane::mail {

namespace {

using engine::LogEvent;

constexpr std::string_view kNullSenderUser = "VeltraneServer_NoReturnAddress";
constexpr std::size_t kMaxSenderLine = 1024;
constexpr std::size_t kMaxRecipientLine = 512;
constexpr std::size_t kMaxReturnSenderLine = 511;
constexpr std::size_t kMaxDomainListLine = 255;

void Trim(std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    text.erase(0, start);
}

// One line of a recipient list, where it starts and how long it is (without
// its line end).
struct ListEntry {
    std::string text;
    long long offset = 0;
    std::size_t length = 0;
};

// Reads the list's lines; a final line without a line end counts as well.
bool ReadListLines(int fd, std::vector<ListEntry>& lines) {
    if (::lseek(fd, 0, SEEK_SET) < 0) return false;
    std::string content;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        content.append(chunk, static_cast<std::size_t>(got));
    }
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        const std::size_t next = end == std::string::npos ? content.size() : end + 1;
        if (end == std::string::npos) end = content.size();
        std::size_t length = end - start;
        if (length > 0 && content[start + length - 1] == '\r') --length;
        lines.push_back({content.substr(start, length), static_cast<long long>(start), length});
        start = next;
    }
    return true;
}

// Overwrites a recipient's line with as many blanks as it has characters, so
// later attempts pass it by.
void BlankLine(int fd, const ListEntry& line) {
    const std::string blanks(line.length, ' ');
    if (::pwrite(fd, blanks.data(), blanks.size(), static_cast<off_t>(line.offset)) !=
        static_cast<ssize_t>(blanks.size()))
        LogEvent(engine::kLogNone, "Warning, failed to mark a finished recipient in its list file");
}

// Makes the blanks of finished recipients durable.
void FlushList(int fd, const std::string& listPath) {
    if (!sys::FlushFile(fd).ok())
        LogEvent(engine::kLogNone, "Warning, failed to flush the recipient list " + listPath);
}

// The delivery status of a final sender result; -1 for none (still open).
int DeliveryStatusOf(int result) {
    switch (result) {
        case kAcceptedWithDsn:
            return kDeliveredDsnHost;
        case kAcceptedWithoutDsn:
            return kRelayedNonDsn;
        case kRefusedAccessDenied:
            return kAccessDenied;
        case kWillNotRoute:
            return kNoRouting;
        case kTooLarge:
            return kTooLargeOutbound;
        case kMailboxDisallowed:
        case kPermanentRefusal:
            return kRecipientRefused;
        default:
            return -1;
    }
}

// The peer took the message for the recipient.
bool Accepted(int result) {
    return result == kAcceptedWithDsn || result == kAcceptedWithoutDsn;
}

bool ShutDown(const MailContext& context) {
    return context.ShuttingDown();
}

// The .REQ's lines behind the count: "<domain> <place>" for each domain whose
// next attempt goes on past the start of its mail hosts. A reader that knows
// only the count reads the first line and stops.
constexpr std::size_t kMaxResumeLines = 1000;

void ReadMxResume(const std::string& text, MxResumeTable& resume) {
    std::size_t start = text.find('\n');
    while (start != std::string::npos && resume.size() < kMaxResumeLines) {
        ++start;
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        start = end;
        Trim(line);
        const std::size_t space = line.rfind(' ');
        if (space == 0 || space == std::string::npos || space + 1 >= line.size()) continue;
        const std::string number = line.substr(space + 1);
        if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        resume[sys::Lower(common::UnescapeRecordField(line.substr(0, space)))] =
            static_cast<std::size_t>(std::atol(number.c_str()));
    }
}

std::string MxResumeLines(const MxResumeTable& resume) {
    std::string lines;
    for (const auto& [domain, next] : resume)
        if (next > 0)
            lines += common::EscapeRecordField(domain) + " " + std::to_string(next) + "\r\n";
    return lines;
}

// The sender line and the still-listed recipients of a message, as the
// retry and failure notices report them (status 11).
struct OpenRecipients {
    std::string sender;
    std::optional<std::string> parameters;
    std::vector<RecipientStatus> entries;
};

enum class OpenFailure { kNone, kList, kMessage };

OpenFailure CollectOpenRecipients(MailContext& context, const std::string& listPath,
                                  OpenRecipients& out) {
    sys::UniqueFd list(sys::OpenDataFile(listPath, O_RDONLY));
    if (!list.valid()) return OpenFailure::kList;
    std::vector<ListEntry> lines;
    if (!ReadListLines(list.get(), lines) || lines.empty()) return OpenFailure::kMessage;
    std::string senderLine = lines[0].text;
    Trim(senderLine);
    if (senderLine.empty() || senderLine.size() > kMaxReturnSenderLine)
        return OpenFailure::kMessage;
    out.parameters = GetAddressParameters(senderLine);
    AddressParts parts;
    (void)LookupRecipient(context, senderLine, &parts);
    out.sender = senderLine.rfind("<>", 0) == 0 ? std::string() : parts.Address();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string text = lines[i].text;
        Trim(text);
        if (text.empty() || text.size() >= kMaxRecipientLine) continue;
        AddressParts recipient;
        (void)LookupRecipient(context, text, &recipient);
        out.entries.push_back(
            {recipient.Address(), GetAddressParameters(text), kNotDeliveredAfterRetries});
    }
    return OpenFailure::kNone;
}

// Whether a recipient's outcome is a failure its sender is owed a word of.
bool Failed(const RecipientStatus& e) {
    return e.status != kDeliveredDsnHost && e.status != kRelayedNonDsn &&
           e.status != kStoredLocally;
}

// After its 250 a message is always somewhere a person can find it: a
// failure the sender was not told of (the notice could not be made, or was
// not wanted) leaves the message with the PostMaster, or in the bad-message
// folder. A copy for the PostMaster that failed itself goes straight to the
// folder, so the two never go round. Callers skip the null sender: mail
// about undeliverable notices is never made. False when the failure is told
// to nobody and kept nowhere: the caller keeps what it would finish, so the
// next run tells it again. Each copy is let go before the caller finishes
// anything: a crash between the two makes the notice or the copy a second
// time, which is the lesser evil beside a failure nobody hears of.
bool KeepWhenUntold(MailContext& context, int messageFd, const std::string& sender,
                    const std::vector<RecipientStatus>& entries, const std::string& notice) {
    if (!notice.empty() || messageFd < 0) return true;
    if (std::none_of(entries.begin(), entries.end(), Failed)) return true;
    AddressParts postmaster;
    (void)LookupRecipient(context, context.state.postmasterAddress.Value(), &postmaster);
    const bool forPostmaster = std::any_of(entries.begin(), entries.end(), [&](const auto& e) {
        return !postmaster.domain.empty() && sys::EqualsNoCase(e.address, postmaster.Address());
    });
    LogEvent(engine::kLogVerbose, "Sender cannot be notified, forwarding message to PostMaster");
    (void)::lseek(messageFd, 0, SEEK_SET);
    const int kept = forPostmaster
                         ? CopyToBadMessageFolder(context, messageFd, kDeliveryPostmasterTexts)
                         : DeliverToPostmaster(context, messageFd, sender);
    return kept == 0;
}

// Sends a delay or failure notice about the still-listed recipients. False
// when a failure notice was owed and neither it nor the PostMaster's copy
// could be made: the entry is then kept, to be told at the next run.
bool NotifyOpenRecipients(MailContext& context, const std::string& listPath, int messageFd,
                          const std::string& text, bool delay, const char* listFailure,
                          const char* messageFailure) {
    OpenRecipients open;
    const OpenFailure failure = CollectOpenRecipients(context, listPath, open);
    if (failure == OpenFailure::kList || messageFd < 0) {
        LogEvent(engine::kLogNone, failure == OpenFailure::kList ? listFailure : messageFailure);
        return true;
    }
    if (failure == OpenFailure::kMessage) {
        LogEvent(engine::kLogNone, messageFailure);
        return true;
    }
    if (open.sender.empty()) return true;  // the null sender is never answered
    const int failureTranscript =
        sys::OpenDataFile(CompanionPath(listPath, Companion::kFailureTranscript), O_RDONLY);
    const int successTranscript =
        sys::OpenDataFile(CompanionPath(listPath, Companion::kSuccessTranscript), O_RDONLY);
    const std::string notice =
        SendReturnNotification(context, open.sender, open.entries, messageFd, open.parameters, text,
                               delay, failureTranscript, successTranscript);
    const bool told =
        delay || KeepWhenUntold(context, messageFd, open.sender, open.entries, notice);
    if (failureTranscript >= 0) ::close(failureTranscript);
    if (successTranscript >= 0) ::close(successTranscript);
    return told;
}

// A recipient list and its message, opened for one run.
struct OpenedList {
    sys::UniqueFd list;
    sys::UniqueFd message;
    std::vector<ListEntry> lines;
};

enum class ListOpening {
    kOpened,       // lines holds at least the sender line
    kUnopened,     // the list or its message cannot be opened now
    kSetAside,     // not well formed: the message is in the bad-message folder
    kNotSetAside,  // not well formed, and the message could not be set aside
    // The list holds no line. The two lists part here: an .MSR is tried
    // again, and so counts toward its retry limit, whose failure notice
    // ends it in the sender's sight; an .MSL is finished at once, as a list
    // whose every recipient was served is.
    kEmpty,
};

// Opens the list of kind at listPath and its message, and reads its lines;
// a list that is not well formed has its message set aside for the
// PostMaster with corruptReason.
ListOpening OpenRecipientList(MailContext& context, const std::string& listPath, Companion kind,
                              std::string_view corruptReason, OpenedList& opened) {
    opened.list.reset(sys::OpenDataFile(listPath, O_RDWR));
    if (!opened.list.valid()) {
        LogEvent(engine::kLogVerbose, "Error opening " + listPath);
        return ListOpening::kUnopened;
    }
    LogEvent(engine::kLogDiagnostic, "Reading recipient list " + listPath);
    const std::string messagePath = CompanionPath(listPath, Companion::kMessage);
    opened.message.reset(sys::OpenDataFile(messagePath, O_RDONLY));
    if (!opened.message.valid()) {
        LogEvent(engine::kLogVerbose, "Error opening " + messagePath);
        return ListOpening::kUnopened;
    }
    LogEvent(engine::kLogDiagnostic, "Opened message file " + messagePath);
    if (CheckRecipientFile(opened.list.get()) != 0) {
        LogEvent(engine::kLogInformational, "Corrupt " + std::string(ExtensionOf(kind)) +
                                                " file detected, saving message in BadMsgs folder");
        return MoveToBadMessages(context, opened.message.get(), corruptReason)
                   ? ListOpening::kSetAside
                   : ListOpening::kNotSetAside;
    }
    if (!ReadListLines(opened.list.get(), opened.lines) || opened.lines.empty()) {
        LogEvent(engine::kLogDiagnostic, "EOF prematurely detected");
        return ListOpening::kEmpty;
    }
    return ListOpening::kOpened;
}

// The refusals of a remote-domain list that nobody could be told of yet,
// kept beside the list once their lines are blanked: the next pass tells
// them and neither sends nor forwards again. One line each: the delivery
// status, the offset of the list line, and the line as it stood.
struct PendingRefusal {
    int status = kRecipientRefused;
    long long offset = 0;
    std::string line;
};

std::vector<PendingRefusal> ReadPendingRefusals(const std::string& recordPath) {
    std::vector<PendingRefusal> pending;
    auto text = sys::ReadWholeFile(recordPath);
    if (!text) return pending;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(start, end - start);
        start = end + 1;
        Trim(line);
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos) continue;
        PendingRefusal refusal;
        refusal.status = std::atoi(line.substr(0, first).c_str());
        refusal.offset = std::atoll(line.substr(first + 1, second - first - 1).c_str());
        refusal.line = line.substr(second + 1);
        Trim(refusal.line);
        refusal.line = common::UnescapeRecordField(refusal.line);
        if (!refusal.line.empty()) pending.push_back(std::move(refusal));
    }
    return pending;
}

bool WritePendingRefusals(const std::string& recordPath,
                          const std::vector<PendingRefusal>& pending) {
    std::string text;
    for (const PendingRefusal& refusal : pending)
        text += std::to_string(refusal.status) + " " + std::to_string(refusal.offset) + " " +
                common::EscapeRecordField(refusal.line) + "\r\n";
    return sys::WriteFileAtomically(recordPath, text).ok();
}

}  // namespace

std::string DelayNoticeText(int attempts, int limit, int intervalMinutes) {
    std::string text = "\r\n";
    text += "  ***********************************************\r\n";
    text += "  **** THIS IS A STATUS MESSAGE ONLY, YOU DO ****\r\n";
    text += "  ****    NOT NEED TO RESEND YOUR MESSAGE    ****\r\n";
    text += "  ***********************************************\r\n\r\n";
    text += "Mail has not been delivered after " + std::to_string(attempts) + " attempt" +
            (attempts == 1 ? "" : "s") + ".\r\n\r\n";
    if (attempts == limit) {
        text += "One final attempt in approximately " + std::to_string(intervalMinutes) +
                " minutes will be made\r\n";
        text += "before the message is returned as failed.\r\n\r\n";
    } else {
        text += std::to_string(limit - attempts) + " more attempts will be made at " +
                std::to_string(intervalMinutes) + " minute intervals before\r\n";
        text += "the message is returned as failed.\r\n\r\n";
    }
    return text;
}

std::string FailureNoticeText(int attempts, bool permanent) {
    if (permanent) return "Mail sending failed due to permanent failure";
    return "Mail sending failed after " + std::to_string(attempts) + " attempts.";
}

// The sender line of a list being sent: the null sender ("<>") goes out as
// this server's own no-return address.
struct EnvelopeSender {
    AddressParts parts;
    std::string address;
    std::optional<std::string> parameters;
};

EnvelopeSender ReadEnvelopeSender(MailContext& context, const std::string& firstLine) {
    std::string senderLine = firstLine.substr(0, kMaxSenderLine);
    Trim(senderLine);
    if (senderLine.rfind("<>", 0) == 0)
        senderLine = std::string(kNullSenderUser) + "@" + context.PrimaryDomain();
    EnvelopeSender sender;
    sender.parameters = GetAddressParameters(senderLine);
    (void)LookupRecipient(context, senderLine, &sender.parts);
    sender.address = sender.parts.Address();
    return sender;
}

namespace {

// Opens the list's failure and success transcripts, each made empty.
void OpenTranscripts(const std::string& listPath, sys::UniqueFd (&transcripts)[2]) {
    const char* kinds[2] = {"failure", "success"};
    const Companion transcriptKinds[2] = {Companion::kFailureTranscript,
                                          Companion::kSuccessTranscript};
    for (int i = 0; i < 2; ++i) {
        const std::string path = CompanionPath(listPath, transcriptKinds[i]);
        if (sys::PathExists(path)) (void)sys::DeleteFile(path);
        transcripts[i].reset(sys::OpenDataFile(path, O_RDWR | O_CREAT | O_TRUNC));
        LogEvent(engine::kLogDiagnostic,
                 std::string(transcripts[i].valid() ? "Opened transcript "
                                                    : "Failed open on transcript ") +
                     kinds[i] + " file " + path);
    }
}

// The recipients of the list's lines after its sender line, each with its
// line, up to the most one message may name (none when maxRCPTTO is 0); true
// when more remain for a later message.
bool ReadListRecipients(MailContext& context, std::vector<ListEntry>& lines,
                        std::vector<OutboundRecipient>& recipients,
                        std::vector<const ListEntry*>& recipientLines) {
    const int maximum = std::max(0, static_cast<int>(context.state.maxRCPTTO.load()));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string text = lines[i].text;
        Trim(text);
        if (text.empty() || text.size() >= kMaxRecipientLine) continue;
        if (maximum != 0 && static_cast<int>(recipients.size()) == maximum) return true;
        AddressParts parts;
        (void)LookupRecipient(context, text, &parts);
        recipients.push_back({parts.user, parts.domain, GetAddressParameters(text), 0});
        recipientLines.push_back(&lines[i]);
    }
    return false;
}

// A run of recipients, in the order order puts them, that one SMTP
// transaction sends.
struct Transaction {
    std::size_t first;
    std::size_t count;
};

// The transactions: one through the relay host, or one per domain (order then
// puts the recipients of a domain together).
std::vector<Transaction> PlanTransactions(const std::vector<OutboundRecipient>& recipients,
                                          bool relay, std::vector<std::size_t>& order) {
    order.resize(recipients.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<Transaction> transactions;
    if (relay) {
        LogEvent(engine::kLogVerbose, "Routing mail to named SMTP router");
        transactions.push_back({0, order.size()});
        return transactions;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return recipients[a].domain < recipients[b].domain;
    });
    LogEvent(engine::kLogVerbose, "Routing mail direct to destination host");
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() &&
               sys::EqualsNoCase(recipients[order[j]].domain, recipients[order[i]].domain))
            ++j;
        transactions.push_back({i, j - i});
        i = j;
    }
    return transactions;
}

// Sends one transaction's recipients through the relay host (host, or the
// configured one), or to their domain from the MX host where the last attempt
// stopped (resume, when given, keeps it for the next). SmtpSend's result.
int SendTransaction(MailContext& context, SmtpSenderLinks& links,
                    std::vector<OutboundRecipient>& batch, const EnvelopeSender& sender,
                    int messageFd, bool relay, const std::string& host,
                    const sys::UniqueFd (&transcripts)[2], MxResumeTable* resume,
                    std::function<void(const std::vector<OutboundRecipient>&)> taken) {
    SmtpSendRequest request;
    request.taken = std::move(taken);
    request.recipients = &batch;
    request.count = static_cast<int>(batch.size());
    request.sender = sender.address;
    request.messageFd = messageFd;
    request.callerKind = kOutboundQueueCaller;
    request.mailParameters = sender.parameters;
    request.relayMode = relay;
    request.failureTranscript = transcripts[0].get();
    request.successTranscript = transcripts[1].get();
    std::size_t nextMxHost = 0;
    const std::string domainKey = sys::Lower(batch.front().domain);
    if (relay) {
        request.host = !host.empty() ? host : context.state.smtpRelayHost.Value();
    } else {
        request.host = batch.front().domain;
        engine::LogEventFormat2(engine::kLogDiagnostic, "Sending to %s recipients at ",
                                std::to_string(batch.size()), request.host);
        if (resume) {
            const auto found = resume->find(domainKey);
            if (found != resume->end()) nextMxHost = found->second;
            request.nextMxHost = &nextMxHost;
        }
    }
    const int sent = SmtpSend(context, links, request);
    if (request.nextMxHost) {
        if (nextMxHost > 0)
            (*resume)[domainKey] = nextMxHost;
        else
            resume->erase(domainKey);
    }
    return sent;
}

// What the transactions of a list came to.
struct ListOutcome {
    bool anyTemporary = false;
    bool anyPermanent = false;
    std::vector<RecipientStatus> entries;
    // Recipients of a transaction the peer refused as a whole, each for good.
    std::vector<RecipientStatus> returned;
    // The list lines of the two, blanked once their sender is told.
    std::vector<const ListEntry*> entryLines;
    std::vector<const ListEntry*> returnedLines;
};

// Takes a transaction's results (sent: SmtpSend's) into outcome. A recipient
// the peer has answered for good is finished whatever became of the others;
// one still open is sent again (or returned with the rest after a permanent
// failure of its transaction).
void KeepTransactionResults(const Transaction& t, const std::vector<std::size_t>& order,
                            const std::vector<OutboundRecipient>& batch, int sent,
                            std::vector<OutboundRecipient>& recipients,
                            const std::vector<const ListEntry*>& recipientLines,
                            ListOutcome& outcome) {
    if (sent == -1) outcome.anyPermanent = true;
    if (sent == -2) outcome.anyTemporary = true;
    for (std::size_t k = 0; k < batch.size(); ++k) {
        const std::size_t index = order[t.first + k];
        recipients[index].result = batch[k].result;
        const int status = DeliveryStatusOf(batch[k].result);
        if (status < 0) {
            if (sent != -1) outcome.anyTemporary = true;
            continue;
        }
        (sent == -1 ? outcome.returned : outcome.entries)
            .push_back({batch[k].user + "@" + batch[k].domain, batch[k].parameters, status});
        (sent == -1 ? outcome.returnedLines : outcome.entryLines).push_back(recipientLines[index]);
    }
}

// Blanks the finished recipients once their notice is made (heard). When it
// cannot be made (nor the PostMaster's copy), a refused recipient stays
// listed and the list ends as a permanent failure, whose notice is tried
// again; a delivered one is blanked all the same, as sending it again would
// deliver it twice.
void BlankToldRecipients(int listFd, const std::vector<RecipientStatus>& told,
                         const std::vector<const ListEntry*>& toldLines, bool heard,
                         bool& anyPermanent) {
    for (std::size_t k = 0; k < told.size(); ++k) {
        if (heard || !Failed(told[k])) {
            BlankLine(listFd, *toldLines[k]);
        } else {
            anyPermanent = true;
        }
    }
}

}  // namespace

int ProcessRemoteRecipientList(MailContext& context, SmtpSenderLinks& links,
                               const std::string& listPath, int method, const std::string& host,
                               MxResumeTable* resume) {
    engine::EngineState& state = context.state;
    // Nothing goes out while external sending is off; the message is kept
    // as it is for a later run.
    if (!state.enableSMTPOutExternalDomain.load()) return kListMoreRemain;
    if (method == -1) method = state.relayMode.load() ? 1 : 0;

    OpenedList opened;
    switch (OpenRecipientList(context, listPath, Companion::kRemoteList,
                              "The remote recipient list (MSR) was corrupt.", opened)) {
        case ListOpening::kOpened:
            break;
        case ListOpening::kUnopened:
        case ListOpening::kEmpty:
            return kListTryAgain;
        case ListOpening::kSetAside:
            return kListFinished;
        case ListOpening::kNotSetAside:
            return kListMoreRemain;
    }
    sys::UniqueFd& list = opened.list;
    sys::UniqueFd& message = opened.message;
    std::vector<ListEntry>& lines = opened.lines;

    sys::UniqueFd transcripts[2];
    OpenTranscripts(listPath, transcripts);
    const EnvelopeSender sender = ReadEnvelopeSender(context, lines[0].text);

    std::vector<OutboundRecipient> recipients;
    std::vector<const ListEntry*> recipientLines;
    const bool moreRemain = ReadListRecipients(context, lines, recipients, recipientLines);
    if (recipients.empty()) {
        LogEvent(engine::kLogVerbose, "No recipients in MSR file, removing message");
        return kListFinished;
    }

    const bool relay = method == 1 || method == 2;
    std::vector<std::size_t> order;
    ListOutcome outcome;
    for (const Transaction& t : PlanTransactions(recipients, relay, order)) {
        if (ShutDown(context)) {
            outcome.anyTemporary = true;
            break;
        }
        std::vector<OutboundRecipient> batch;
        for (std::size_t k = 0; k < t.count; ++k) batch.push_back(recipients[order[t.first + k]]);
        // The recipients the peer took leave the list the moment it has the
        // message, before QUIT: a stop after that never sends it again.
        const auto taken = [&](const std::vector<OutboundRecipient>& results) {
            for (std::size_t k = 0; k < results.size(); ++k)
                if (Accepted(results[k].result))
                    BlankLine(list.get(), *recipientLines[order[t.first + k]]);
            FlushList(list.get(), listPath);
        };
        const int sent = SendTransaction(context, links, batch, sender, message.get(), relay, host,
                                         transcripts, resume, taken);
        KeepTransactionResults(t, order, batch, sent, recipients, recipientLines, outcome);
    }

    const bool answered = sender.parts.user != kNullSenderUser;
    BlankToldRecipients(
        list.get(), outcome.entries, outcome.entryLines,
        !answered || outcome.entries.empty() ||
            KeepWhenUntold(context, message.get(), sender.address, outcome.entries,
                           SendReturnNotification(context, sender.address, outcome.entries,
                                                  message.get(), sender.parameters)),
        outcome.anyPermanent);
    // The message is returned as a permanent failure is: with its notice and
    // the peer's replies from the failure transcript.
    BlankToldRecipients(
        list.get(), outcome.returned, outcome.returnedLines,
        !answered || outcome.returned.empty() ||
            KeepWhenUntold(
                context, message.get(), sender.address, outcome.returned,
                SendReturnNotification(context, sender.address, outcome.returned, message.get(),
                                       sender.parameters, FailureNoticeText(0, true), false,
                                       transcripts[0].get(), transcripts[1].get())),
        outcome.anyPermanent);
    (void)sys::FlushFile(list.get());
    if (outcome.anyTemporary) return kListTryAgain;
    if (outcome.anyPermanent) return kListPermanentFailure;
    return moreRemain ? kListMoreRemain : kListFinished;
}

namespace {

// One pass over a remote-domain list: the list and its message, its sender,
// and what the pass comes to.
struct DomainListPass {
    OpenedList& opened;
    const std::string& listPath;
    EnvelopeSender sender;
    std::string recordPath;  // where refusals are kept for the next pass
    int result = kDomainListFinished;
    std::vector<RecipientStatus> refused;
    std::vector<const ListEntry*> refusedLines;  // blanked once the sender is told
    // The refusals an earlier pass kept: the first keptBefore of refused.
    std::vector<PendingRefusal> pending;
    std::size_t keptBefore = 0;
};

// Refusals an earlier pass kept: their lines are blanked (again, should a
// stop have come between the record and the blanks), and only the telling
// is left.
void TakePendingRefusals(MailContext& context, DomainListPass& pass) {
    std::vector<ListEntry>& lines = pass.opened.lines;
    pass.pending = ReadPendingRefusals(pass.recordPath);
    for (const PendingRefusal& refusal : pass.pending) {
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::string text = lines[i].text;
            Trim(text);
            if (lines[i].offset != refusal.offset || text != refusal.line) continue;
            BlankLine(pass.opened.list.get(), lines[i]);
            lines[i].text.clear();
        }
        AddressParts parts;
        (void)LookupRecipient(context, refusal.line, &parts);
        pass.refused.push_back(
            {parts.Address(), GetAddressParameters(refusal.line), refusal.status});
    }
    pass.keptBefore = pass.refused.size();
}

// What the recipient's account does with the message ahead of its send.
enum class LocalForward {
    kSend,      // the send goes on (with the forward's copies, when made)
    kServed,    // forwarded, or kept in the account: nothing is sent
    kTryAgain,  // a copy could not be made: the line stays for the next pass
};

// Accounts of a domain that looks its users up locally and forward are
// forwarded first, and sent on only when they keep a copy; forwardWithSend
// names the account whose copies wait in copies for the send to finish.
LocalForward ForwardFirst(MailContext& context, DomainListPass& pass, const ListEntry& line,
                          const AddressParts& parts, const engine::DomainEntry& domain,
                          MessageBatch& copies,
                          std::optional<engine::UserRecord>& forwardWithSend) {
    if (!domain.lookUpLocalUsers || !context.state.users) return LocalForward::kSend;
    auto account = context.state.users->ResolveAlias(parts.user);
    const bool forwards = account && account->forwarding && !account->forwardTo.empty();
    if (!forwards) return LocalForward::kSend;
    AddressParts target;
    (void)LookupRecipient(context, account->forwardTo, &target);
    // A forward to this very address would come back here for ever.
    if (sys::EqualsNoCase(target.user, parts.user) &&
        sys::EqualsNoCase(target.domain, parts.domain)) {
        LogEvent(engine::kLogLimited, "Warning: Mail forwarding configured to same maildrop!");
        return LocalForward::kSend;
    }
    const int message = pass.opened.message.get();
    if (!account->keepCopy) {
        // As local delivery has it: forwarded, or kept in the account when
        // its forwarding stores nothing. A copy that cannot be made keeps
        // the line for the next pass.
        const LocalStoreOutcome stored =
            StoreLocalMessageInBatch(context, {{parts.user, context.PrimaryDomain()}}, message, {},
                                     pass.sender.address, copies);
        if (stored.Failed() || !copies.Commit()) return LocalForward::kTryAgain;
        BlankLine(pass.opened.list.get(), line);
        return LocalForward::kServed;
    }
    // Made now and let go once the send is finished: a copy that cannot be
    // made keeps the line unsent for the next pass, and a send that must be
    // tried again does not forward again.
    if (ForwardMessage(context, *account, message, pass.sender.address, &copies) ==
        Forwarding::kFailed)
        return LocalForward::kTryAgain;
    forwardWithSend = std::move(account);
    return LocalForward::kSend;
}

// Serves one listed recipient (text: its line, trimmed) through its
// domain's host connector. Its line is blanked once it is served; a
// recipient refused for good, or of a domain no longer defined, joins the
// refusals its sender is told of.
void ServeListedRecipient(MailContext& context, SmtpSenderLinks& links, DomainListPass& pass,
                          const ListEntry& line, const std::string& text) {
    AddressParts parts;
    (void)LookupRecipient(context, text, &parts);
    engine::DomainEntry domain;
    if (!context.state.domains || context.state.domains->LookupDomain(parts.domain, &domain) !=
                                      engine::DomainLookup::Remote) {
        LogEvent(engine::kLogDiagnostic, "Remote domain unknown");
        // The list goes when this pass is done: the sender hears that the
        // recipient was not delivered instead of losing it unseen.
        pass.refused.push_back({parts.Address(), GetAddressParameters(text), kCriticalProblem});
        pass.refusedLines.push_back(&line);
        return;
    }
    std::optional<engine::UserRecord> forwardWithSend;
    MessageBatch copies;  // the recipient's local or forwarded copies
    switch (ForwardFirst(context, pass, line, parts, domain, copies, forwardWithSend)) {
        case LocalForward::kSend:
            break;
        case LocalForward::kServed:
            return;
        case LocalForward::kTryAgain:
            pass.result = kDomainListTryAgain;
            return;
    }
    LogEvent(engine::kLogVerbose, "Sending message to remote server");
    const int list = pass.opened.list.get();
    const int message = pass.opened.message.get();
    std::vector<OutboundRecipient> one{{parts.user, parts.domain, GetAddressParameters(text), 0}};
    // The send cannot be repeated for a forward that fails only now, as its
    // copies are let go, and nothing records it to be made again alone: it
    // is lost, and said so.
    const auto letForwardGo = [&] {
        if (forwardWithSend && !copies.Commit())
            LogEvent(engine::kLogNone, "Forwarded copy for " + forwardWithSend->accountName +
                                           " could not be stored after its send");
    };
    // Once the peer has the message the recipient leaves the list, its
    // forward let go first, before QUIT: a stop after that never sends it
    // again.
    const auto taken = [&] {
        letForwardGo();
        BlankLine(list, line);
        FlushList(list, pass.listPath);
    };
    (void)::lseek(message, 0, SEEK_SET);
    const int sent = SendToRemoteDomain(context, links, one, 1, pass.sender.address, domain,
                                        message, pass.sender.parameters, -1, -1, taken);
    if (sent != -2) letForwardGo();
    if (sent == 0) {
        BlankLine(list, line);
    } else if (sent == -1) {
        // The host connector refused this recipient for good: trying it
        // again at every pass would never end, so the sender is told now.
        const int status = DeliveryStatusOf(one[0].result);
        pass.refused.push_back(
            {parts.Address(), one[0].parameters, status < 0 ? kRecipientRefused : status});
        pass.refusedLines.push_back(&line);
    } else {
        pass.result = kDomainListTryAgain;
    }
}

// Tells the sender of the pass's refusals and blanks their lines; the
// pass's result.
int FinishDomainListPass(MailContext& context, DomainListPass& pass) {
    const int list = pass.opened.list.get();
    const int message = pass.opened.message.get();
    bool told = true;
    if (!pass.refused.empty() && pass.sender.parts.user != kNullSenderUser) {
        (void)::lseek(message, 0, SEEK_SET);
        told = KeepWhenUntold(context, message, pass.sender.address, pass.refused,
                              SendReturnNotification(context, pass.sender.address, pass.refused,
                                                     message, pass.sender.parameters));
    }
    if (told) {
        for (const ListEntry* line : pass.refusedLines) BlankLine(list, *line);
        (void)sys::FlushFile(list);
        if (!pass.pending.empty()) (void)RemoveFileIfPresent(pass.recordPath);
        return pass.result;
    }
    // A refusal nobody could be told of stays pending: the next pass tells
    // it then. Its send and any forward made with it are done, so it is
    // kept in the record and its line blanked; should the record fail, the
    // line stays listed and is sent again.
    if (pass.refused.size() > pass.keptBefore) {
        for (std::size_t k = pass.keptBefore; k < pass.refused.size(); ++k) {
            const ListEntry* line = pass.refusedLines[k - pass.keptBefore];
            std::string text = line->text;
            Trim(text);
            pass.pending.push_back({pass.refused[k].status, line->offset, text});
        }
        if (WritePendingRefusals(pass.recordPath, pass.pending)) {
            for (const ListEntry* line : pass.refusedLines) BlankLine(list, *line);
        } else {
            LogEvent(engine::kLogNone,
                     "Failed to keep the refusals of " + pass.listPath + ", they are sent again");
        }
    }
    (void)sys::FlushFile(list);
    return kDomainListTryAgain;
}

}  // namespace

int ProcessDomainRecipientList(MailContext& context, SmtpSenderLinks& links,
                               const std::string& listPath) {
    if (!context.state.enableSMTPOutRemoteDomain.load()) {
        LogEvent(engine::kLogDiagnostic,
                 "Defined host connector is disabled!  Check TCP/Ports page in ADMIN.EXE");
        return kDomainListTryAgain;
    }
    OpenedList opened;
    switch (OpenRecipientList(context, listPath, Companion::kRemoteDomainList,
                              "The remote recipient list (MSL) file was corrupt.", opened)) {
        case ListOpening::kOpened:
            break;
        case ListOpening::kUnopened:
        case ListOpening::kNotSetAside:
            return kDomainListTryAgain;
        case ListOpening::kSetAside:
        case ListOpening::kEmpty:
            (void)RemoveFileIfPresent(CompanionPath(listPath, Companion::kRefusalRecord));
            return kDomainListFinished;
    }
    DomainListPass pass{.opened = opened,
                        .listPath = listPath,
                        .sender = ReadEnvelopeSender(context, opened.lines[0].text),
                        .recordPath = CompanionPath(listPath, Companion::kRefusalRecord)};
    TakePendingRefusals(context, pass);
    for (std::size_t i = 1; i < opened.lines.size(); ++i) {
        if (ShutDown(context)) {
            pass.result = kDomainListTryAgain;
            break;
        }
        std::string text = opened.lines[i].text;
        Trim(text);
        if (text.empty() || text.size() > kMaxDomainListLine) continue;
        ServeListedRecipient(context, links, pass, opened.lines[i], text);
    }
    return FinishDomainListPass(context, pass);
}

int OutboxFileExec(MailContext& context, OutboundLinks& links, const OutboxExecArgument& argument) {
    engine::EngineState& state = context.state;
    context.runtime.senderThreadsRunning.fetch_add(1);
    const std::string& listPath = argument.listPath;
    const std::string messagePath = CompanionPath(listPath, Companion::kMessage);
    const std::string requeuePath = CompanionPath(listPath, Companion::kRequeue);
    bool finished = false;

    if (!sys::PathExists(listPath)) {
        finished = true;
    } else {
        int attempts = 0;
        MxResumeTable resume;
        bool due = true;
        if (sys::PathExists(requeuePath)) {
            auto info = sys::GetFileInfo(requeuePath);
            if (!info) {
                LogEvent(engine::kLogLimited, "Failed to get file details for " + requeuePath);
                due = false;
            } else if (info->created + state.smtpRequeueInterval.load() >= context.clock.Now()) {
                due = false;
            } else {
                auto text = sys::ReadWholeFile(requeuePath);
                if (text) {
                    attempts = std::atoi(text->substr(0, 15).c_str());
                    ReadMxResume(*text, resume);
                }
                LogEvent(engine::kLogInformational, "Reprocessing " + messagePath);
            }
        }
        if (due) {
            while (links.shared.smtpDelay.load() && !ShutDown(context))
                (void)sys::WaitWatchingStop(1000, context.runtime.shutDown);
            bool expected = false;
            if (state.popWithSMTPConnect.load() && !context.runtime.popCollectionRunning.load() &&
                state.enableSMTPOutExternalDomain.load() && links.startPopController &&
                links.shared.popStartedThisRun.compare_exchange_strong(expected, true)) {
                links.startPopController();
                const int delay = state.popWithSMTPDelay.load();
                if (delay != 0) {
                    links.shared.smtpDelay = true;
                    LogEvent(engine::kLogDiagnostic, "Delaying SMTP connection");
                    (void)sys::WaitWatchingStop(delay, context.runtime.shutDown);
                    links.shared.smtpDelay = false;
                }
            }

            LogEvent(engine::kLogInformational, "Processing " + messagePath);
            const int result = ProcessRemoteRecipientList(context, links.sender, listPath,
                                                          argument.method, argument.host, &resume);
            if (ShutDown(context)) {
                finished = result == kListFinished;
            } else if (result == kListFinished) {
                (void)sys::DeleteFile(requeuePath);
                finished = true;
            } else if (result != kListMoreRemain) {
                ++attempts;
                const int limit = state.smtpRequeueLimit.load();
                sys::UniqueFd messageFd(sys::OpenDataFile(messagePath, O_RDONLY));
                const auto requeue = [&] {
                    if (sys::PathExists(requeuePath)) (void)sys::DeleteFile(requeuePath);
                    if (!sys::WriteFileAtomically(
                            requeuePath, std::to_string(attempts) + "\r\n" + MxResumeLines(resume)))
                        LogEvent(engine::kLogNone,
                                 "Failed to write retry count file " + requeuePath);
                };
                if (attempts > limit || result == kListPermanentFailure) {
                    LogEvent(engine::kLogLimited, "Mail failed, returning to sender");
                    if (NotifyOpenRecipients(
                            context, listPath, messageFd.get(),
                            FailureNoticeText(attempts - 1, result == kListPermanentFailure), false,
                            "Failed to open original message list to return mail to sender",
                            "Failed to open original message to return mail to sender")) {
                        (void)sys::DeleteFile(requeuePath);
                        finished = true;
                    } else {
                        // Told to nobody: the entry waits out its interval
                        // and is tried, and returned, again.
                        LogEvent(engine::kLogNone, "Failed to return " + messagePath +
                                                       " to its sender, kept to try again");
                        requeue();
                    }
                } else {
                    requeue();
                    engine::LogEventFormat(engine::kLogLimited, "Failed to send %s, requeing",
                                           messagePath);
                    const int frequency = state.transientFailureNotificationFrequency.load();
                    if (frequency != 0 && attempts % frequency == 0) {
                        LogEvent(engine::kLogVerbose,
                                 "Informing sender of transient mail delivery problems");
                        NotifyOpenRecipients(
                            context, listPath, messageFd.get(),
                            DelayNoticeText(attempts, limit, state.smtpRequeueInterval.load() / 60),
                            true, "Failed to open original message list to give transient info",
                            "Failed to open original message to give transient info");
                    }
                }
            }
        }
    }

    if (finished) {
        for (const Companion kind : {Companion::kFailureTranscript, Companion::kSuccessTranscript,
                                     Companion::kPriority, Companion::kRemoteList}) {
            const std::string path = CompanionPath(listPath, kind);
            if (sys::PathExists(path)) (void)sys::DeleteFile(path);
        }
        if (!sys::PathExists(CompanionPath(listPath, Companion::kRemoteDomainList)) &&
            sys::PathExists(messagePath))
            (void)sys::DeleteFile(messagePath);
    }
    // The claim the initiator (or an ETRN pass) took on the message.
    const std::string claim = CompanionPath(listPath, Companion::kLock);
    if (sys::PathExists(claim)) (void)sys::DeleteFile(claim);
    context.runtime.senderThreadsRunning.fetch_sub(1);
    return 0;
}

}  // namespace veltrane::mail
