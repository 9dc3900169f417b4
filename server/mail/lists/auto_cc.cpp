// AutoCC expansion, mailing-list membership and manager copies.
#include "server/mail/lists/auto_cc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "common/record_text.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "server/engine/base/log.h"
#include "server/mail/address/addresses.h"
#include "server/mail/store/file_copy.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"
#include "server/mail/store/server_messages.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

// Expands a recipient through the AutoCC entries, changes the membership of those entries, and
// writes the manager's copy of a message. Expansion and membership share the entry list in the
// engine state: ApplyAutoCC reads it under the reader lock, so a subscription made under the
// writer lock counts from the next expansion on. A membership change is made in memory first and
// then appended to SUBSCRBE.DAT as one line. The manager copy is independent of that list and
// follows its own settings. For header-routed mail, pickup admits an entry even when its
// downloadedMail flag is off; SMTP mail depends on smtpMail alone.
bool EntryApplies(const engine::AutoCCEntry& entry, int kind, bool pickup) {
    if (kind == kHeaderRoutedMail) return entry.downloadedMail || pickup;
    return kind == kSmtpMail && entry.smtpMail;
}

// A member the file could not hold as one line is neither added nor removed.
bool RefusedMember(std::string_view list, std::string_view member) {
    if (!common::BreaksRecordLine(list) && !common::BreaksRecordLine(member)) return false;
    LogEvent(engine::kLogNone, "A list member holding a line break or NUL is refused: " +
                                   common::EscapeRecordField(member));
    return true;
}

// Appends one line to SUBSCRBE.DAT; false when the file cannot be written.
bool AppendSubscription(MailContext& context, SubscriptionFile& file, const std::string& line) {
    // Held until the file is closed, so lines from two sessions cannot interleave.
    std::lock_guard guard(file.busy);
    auto path = sys::ResolvePath(context.Folder(engine::kConfigDir) + "SUBSCRBE.DAT");
    if (!path.ok()) return false;
    auto fd = sys::OpenFile(*path, O_WRONLY | O_CREAT | O_APPEND);
    if (!fd.ok()) return false;
    const bool written = sys::WriteAll(fd->get(), line).ok() && sys::FlushFile(fd->get()).ok();
    // Close comes first in the expression so that it runs even after a failed write; a failure
    // reported only at closing also counts as not recorded.
    return fd->Close().ok() && written;
}

bool Put(int fd, std::string_view text) {
    return sys::WriteAll(fd, text).ok();
}

}  // namespace

// Rewrites the table in place. Take a recipient L whose entry has the targets A, B and C, of which
// A is unusable: for a mailing list the record L becomes B and C is appended, giving B, C; for a
// plain AutoCC entry L stays, giving L, B, C. A mailing list without a usable target leaves L
// where it is. Duplicates are not merged here.
int ApplyAutoCC(MailContext& context, std::vector<OutboundRecipient>& table, std::size_t cursor,
                int kind, bool externalSender, bool pickup) {
    if (cursor >= table.size()) return -1;
    // Both are copies, not references: the loop below overwrites table[cursor], and push_back may
    // move the records. Matching against the saved text also means that a target put into the
    // table is not itself expanded by this call, so a list that names itself cannot loop.
    const std::string recipient = table[cursor].user + "@" + table[cursor].domain;
    const std::string recipientUser = table[cursor].user;
    // The entries are read under the list's reader lock; subscriptions and
    // live updates change the list under its writer lock.
    context.state.autoCC.Read([&](const std::vector<engine::AutoCCEntry>& entries) {
        for (const auto& entry : entries) {
            if (!sys::EqualsNoCase(entry.watchedAddress, recipient)) continue;
            if (!EntryApplies(entry, kind, pickup)) continue;
            // This holds back the one entry only; later entries watching the same address may
            // still apply.
            if (externalSender && !entry.externalSmtpSenders) {
                LogEvent(engine::kLogDiagnostic, "AutoCC skipped, user is not in defined domain");
                continue;
            }
            // Reset for each entry, and set only once a target has really taken the recipient's
            // place, so skipped targets do not use up the replacement.
            bool replaced = false;
            for (const auto& target : entry.targets) {
                // The longest target accepted has 255 characters; an empty or longer one is passed
                // over without a log line.
                if (target.empty() || target.size() >= 256) continue;
                std::string work = target;
                AddressParts parts;
                // Works on a copy because the entry is shared with other readers and must not
                // change under the reader lock. Any result but 1 drops this target and the loop
                // goes on with the next.
                if (ApplyReplaceRules(context, parts, work) != 1) continue;
                if (entry.mailingList && !replaced) {
                    engine::LogEventFormat(engine::kLogDiagnostic,
                                           "Removing MailList entry '%s' from AutoCC list",
                                           recipientUser);
                    table[cursor].user = parts.user;
                    table[cursor].domain = parts.domain;
                    replaced = true;
                    LogEvent(engine::kLogVerbose, "AutoCC duplicated message to " + work);
                } else {
                    OutboundRecipient added;
                    added.user = parts.user;
                    added.domain = parts.domain;
                    table.push_back(std::move(added));
                    LogEvent(engine::kLogVerbose,
                             "AutoCC duplicated message to " + parts.user + "@" + parts.domain);
                }
            }
        }
        return 0;
    });
    return 0;
}

// The search, the duplicate check and the insertion run under one writer lock, so two sessions
// subscribing the same member cannot both add it. The file is written and the result logged after
// that lock is released, which keeps disk work from holding up mail that is being expanded.
void SubscribeListMember(MailContext& context, SubscriptionFile& file, std::string_view list,
                         std::string_view member) {
    if (RefusedMember(list, member)) return;
    // Carries the result out of the locked section: an unknown list ends silently, an existing
    // member is only logged, and only a real addition reaches the file.
    enum { kNoList, kAlready, kAdded } outcome = kNoList;
    context.state.autoCC.Write([&](std::vector<engine::AutoCCEntry>& entries) {
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
            return sys::EqualsNoCase(e.watchedAddress, list);
        });
        if (entry == entries.end()) return 0;
        if (std::any_of(entry->targets.begin(), entry->targets.end(),
                        [&](const std::string& t) { return sys::EqualsNoCase(t, member); })) {
            outcome = kAlready;
            return 0;
        }
        entry->targets.insert(entry->targets.begin(), std::string(member));
        outcome = kAdded;
        return 0;
    });
    if (outcome == kAlready)
        engine::LogEventFormat(engine::kLogVerbose, "%s already registered on list",
                               std::string(member));
    if (outcome != kAdded) return;
    // The line is the list, "=+" for an addition, and the member. A failed append gives a warning
    // only; the membership in memory stands.
    if (!AppendSubscription(context, file, std::string(list) + "=+" + std::string(member) + "\r\n"))
        LogEvent(engine::kLogNone, "Warning, could not write to subscribe update file");
    engine::LogEventFormat(engine::kLogInformational, "%s added to " + std::string(list),
                           std::string(member));
}

// Mirrors SubscribeListMember: the change is made under the writer lock, then recorded with "=-"
// after it. An unknown list or a member who is not on it leaves both memory and file untouched,
// without a log line.
void UnsubscribeListMember(MailContext& context, SubscriptionFile& file, std::string_view list,
                           std::string_view member) {
    if (RefusedMember(list, member)) return;
    bool removed = false;
    context.state.autoCC.Write([&](std::vector<engine::AutoCCEntry>& entries) {
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
            return sys::EqualsNoCase(e.watchedAddress, list);
        });
        if (entry == entries.end()) return 0;
        auto held =
            std::find_if(entry->targets.begin(), entry->targets.end(),
                         [&](const std::string& t) { return sys::EqualsNoCase(t, member); });
        if (held == entry->targets.end()) return 0;
        // Erases a single target, the first that matches with case ignored. The iterator is valid
        // only inside this locked section.
        entry->targets.erase(held);
        removed = true;
        return 0;
    });
    if (!removed) return;
    if (!AppendSubscription(context, file, std::string(list) + "=-" + std::string(member) + "\r\n"))
        LogEvent(engine::kLogNone, "Warning, could not write to unsubscribe update file");
    engine::LogEventFormat(engine::kLogInformational, "Removing %s from " + std::string(list),
                           std::string(member));
}

// Returns true on every path where no copy is owed: the feature or this kind is switched off, no
// mailbox is set, or the address cannot take a copy. After that the copy's place is chosen by the
// manager's recipient class, and the message is written there, bare or wrapped as an attachment. A
// caller must not read true as proof that a copy exists.
bool ApplyManagerCC(MailContext& context, int messageFd, int kind, MessageBatch* batch) {
    engine::EngineState& state = context.state;
    if (!state.enableManagerCC.load() || !state.managerCCMailbox.IsSet()) return true;
    const std::string mailbox = state.managerCCMailbox.Value();
    if (mailbox.empty()) return true;
    switch (kind) {
        case kManagerLocal:
            if (!state.enableManagerLocalSMTPCC.load()) return true;
            LogEvent(engine::kLogVerbose, "Local message will be copied to ManagerCC address");
            break;
        case kManagerOutbound:
            if (!state.enableManagerOutboundCC.load()) return true;
            LogEvent(engine::kLogVerbose, "Outbound message will be copied to ManagerCC address");
            break;
        case kManagerInbound:
            if (!state.enableManagerInboundSMTPCC.load()) return true;
            LogEvent(engine::kLogVerbose, "Inbound message will be copied to ManagerCC address");
            break;
        case kManagerDownload:
            if (!state.enableManagerDownloadCC.load()) return true;
            LogEvent(engine::kLogVerbose, "Downloaded message will be copied to ManagerCC address");
            break;
        default:
            return true;
    }
    AddressParts manager;
    // Also fills manager with the address parts that the branches below use for the alias lookup,
    // the recipient list and the To field.
    const RecipientClass cls = LookupRecipient(context, mailbox, &manager);
    std::optional<MessageSave> copy;
    switch (cls) {
        case kExternalRecipient:
            LogEvent(engine::kLogNone,
                     "Warning: ManagerCC address must be on local or defined domain.");
            LogEvent(engine::kLogNone,
                     "         CC of all mail to external domains is a security hazard");
            LogEvent(engine::kLogNone, "         and is not allowed.");
            return true;
        case kLocalRecipient: {
            // Without a user table the lookup counts as not found, so nothing is dereferenced and
            // no copy is owed.
            auto account = state.users ? state.users->ResolveAlias(manager.user) : std::nullopt;
            if (!account) {
                LogEvent(engine::kLogNone, "ManagerCC failed to find user in local system");
                return true;
            }
            copy = MessageSave::InMailbox(context, *account);
            break;
        }
        case kRemoteRecipient:
            copy = MessageSave::InOutbox(context);
            // A save that could not be opened gets no list and falls through to the check after
            // the switch. The list names the server's address first and the manager second, the
            // order SendAutoResponse also uses for its lists.
            if (copy)
                copy->Add(Companion::kRemoteDomainList,
                          ListLine("VeltraneServer@" + context.PrimaryDomain()) +
                              ListLine(manager.Address()));
            break;
        case kInvalidRecipient:
            LogEvent(engine::kLogNone, "ManagerCC address is invalid");
            return true;
        default:
            LogEvent(engine::kLogNone, "ManagerCC address type unidentified?");
            return true;
    }
    // Here a copy was owed, so unlike the exits above this one reports failure.
    if (!copy) {
        LogEvent(engine::kLogNone, "ManagerCC failed to create message file");
        return false;
    }
    bool ok = true;
    // Stays empty for a bare copy; further down, a non-empty boundary is what tells that the
    // wrapper has to be closed.
    std::string boundary;
    if (state.managerCCAsAttachment.load()) {
        // One generated id serves as both the Message-Id and the MIME boundary, so the opening and
        // the closing of the wrapper must be given the same string.
        boundary = MakeMessageId(context);
        const std::string subject =
            state.managerCCSubject.IsSet() && !state.managerCCSubject.Value().empty()
                ? state.managerCCSubject.Value()
                : std::string("ManagerCC Auto Forwarded Message");
        std::string header = "To: " + manager.Address() + "\r\n";
        header += "From: Veltrane ManagerCC <VeltraneServer@" + context.PrimaryDomain() + ">\r\n";
        header += "Message-Id: <" + boundary + ">\r\nX-Mailer: Veltrane Server " +
                  std::string(kProductVersionText) + "." + state.programBuildNumber + "\r\n";
        header += "Date: " + DateHeaderText(context.clock) + "\r\n";
        header += "Subject: " + subject + "\r\n";
        // The wrapper starts with its own Mime-Version line.
        ok = Put(copy->fd(), header) && Put(copy->fd(), MimeWrapperHeader(boundary));
    }
    (void)::lseek(messageFd, 0, SEEK_SET);
    // Once a write has failed nothing more is copied. The descriptor is the caller's: it is
    // rewound before the copy and again after it, whatever the outcome, and is left at the start
    // rather than at its earlier position.
    ok = ok && CopyFileData(context, copy->fd(), messageFd) >= 0;
    if (ok && !boundary.empty()) ok = Put(copy->fd(), MimeWrapperClose(boundary));
    (void)::lseek(messageFd, 0, SEEK_SET);
    // A copy cut short is discarded with the save.
    return ok && (batch ? batch->Add(std::move(*copy)) : copy->Commit());
}

// Builds a table of one record and lets ApplyAutoCC grow it, so the result keeps that order. With
// no matching entry it holds just the recipient itself.
std::vector<std::string> ExpandAutoCC(MailContext& context, const std::string& recipient,
                                      bool externalSender) {
    std::vector<std::string> out;
    AddressParts parts;
    std::string work = recipient;
    // Brackets come off only as a pair. The length test keeps front and back from being called on
    // an empty string; "<>" becomes empty and then fails the search for '@'.
    if (work.size() >= 2 && work.front() == '<' && work.back() == '>')
        work = work.substr(1, work.size() - 2);
    const std::size_t at = work.find('@');
    if (at == std::string::npos) return out;
    parts.user = work.substr(0, at);
    parts.domain = work.substr(at + 1);
    std::vector<OutboundRecipient> table(1);
    table[0].user = parts.user;
    table[0].domain = parts.domain;
    (void)ApplyAutoCC(context, table, 0, kSmtpMail, externalSender);
    for (const auto& r : table) out.push_back(r.user + "@" + r.domain);
    return out;
}

}  // namespace veltrane::mail
