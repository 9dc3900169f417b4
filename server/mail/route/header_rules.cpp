// Header recipients, the duplicate check and the rules walk.
#include "server/mail/route/header_rules.h"

#include <unistd.h>

#include <algorithm>

#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/engine/base/text_utils.h"
#include "server/mail/address/addresses.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/delivery/self_service.h"
#include "server/mail/delivery/unfolded_header.h"
#include "server/mail/lists/auto_cc.h"
#include "server/mail/store/header_readers.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

// Adds one address through the rewrite rules and the AutoCC expansion.
void AddRecipient(MailContext& context, std::vector<OutboundRecipient>& table,
                  const std::string& address, bool pickup, const RoutingRecord* served) {
    if (served && served->Lists(address)) return;
    AddressParts parts;
    std::string work = address;
    // Only a result of 1 lets the address in. Any other result drops it here without a log line,
    // and its AutoCC targets with it.
    if (ApplyReplaceRules(context, parts, work) != 1) return;
    if (served && served->Lists(parts.user + "@" + parts.domain)) return;
    OutboundRecipient record;
    record.user = parts.user;
    record.domain = parts.domain;
    // The row goes in before the AutoCC call, which is told its place by index. A reference to the
    // row would not survive the table growing.
    table.push_back(std::move(record));
    (void)ApplyAutoCC(context, table, table.size() - 1, kHeaderRoutedMail, false, pickup);
}

// The addresses in angle brackets of a Received line.
std::vector<std::string> ReceivedAddresses(std::string_view line) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '<') continue;
        // Counts nesting so that the bracket closing the outermost pair ends the item. In "for
        // <a@b>;" the pair opens at 4 and closes at 8, and substr(5, 3) gives "a@b".
        int depth = 0;
        std::size_t j = i;
        for (; j < line.size(); ++j) {
            if (line[j] == '<') ++depth;
            if (line[j] == '>' && --depth == 0) break;
        }
        // An opening bracket that is never closed ends the whole scan. What was found before it is
        // still returned.
        if (j >= line.size()) break;
        std::string inside(line.substr(i + 1, j - i - 1));
        if (!inside.empty() && inside.find('@') != std::string::npos) found.push_back(inside);
        i = j;
    }
    return found;
}

}  // namespace

int GetRecipientList(MailContext& context, int fd, std::vector<OutboundRecipient>& table,
                     std::optional<std::string>& originator, std::optional<std::string>& messageId,
                     bool pickup, const RoutingRecord* served) {
    // The two optionals are cleared, but the table is not: rows are appended to whatever the
    // caller passes in.
    originator.reset();
    messageId.reset();
    const auto fromFields = context.state.parseFrom.Snapshot();
    const auto toFields = context.state.parseTo.Snapshot();
    const bool scanReceived = context.state.scanReceivedLines.load();
    bool replyToFound = false;
    std::string line;
    for (;;) {
        const int got = ReadHeaderLineOrSetAsideForPostmaster(context, fd, line);
        if (got == 2) break;
        if (got < 0) {
            LogEvent(engine::kLogDiagnostic, "GetRecipientList Failed");
            // Leaves before the fallback at the end, so on a non-zero return originator may be
            // unset and the table half filled. Callers must test the result before using either.
            return got;
        }
        // The earliest matching line of the header wins, whatever the order of the configured
        // names.
        if (!originator) {
            for (const auto& name : fromFields) {
                if (name.empty() || line.size() <= name.size() ||
                    !sys::StartsWithNoCase(line, name))
                    continue;
                engine::LogEventFormat(engine::kLogDiagnostic, "Located Originator (%s)", name);
                std::string value = line.substr(name.size());
                engine::TrimTextInPlace(value, 1);
                originator = value;
                break;
            }
        }
        // Reply-To overrules a sender field on either side of it: found later it overwrites
        // originator, found earlier it leaves originator set, so the block above is skipped. The
        // prefix is 10 characters, hence the size test and the substr below.
        if (!replyToFound && line.size() > 10 && sys::StartsWithNoCase(line, "reply-to: ")) {
            LogEvent(engine::kLogDiagnostic, "Located 'Reply-To' entry");
            std::string value = line.substr(10);
            engine::TrimTextInPlace(value, 1);
            originator = value;
            replyToFound = true;
        }
        for (const auto& name : toFields) {
            // Names are compared as bare prefixes, so each must carry its own colon: "To" alone
            // would match a "Topic:" line too. A line with nothing after the name is skipped.
            if (name.empty() || line.size() <= name.size() || !sys::StartsWithNoCase(line, name))
                continue;
            engine::LogEventFormat(engine::kLogDiagnostic, "Located Recipient Line (%s)", name);
            for (std::string item : SplitAddressItems(std::string_view(line).substr(name.size()))) {
                (void)ReduceToAddress(item);
                if (item.empty()) continue;
                AddressParts parts;
                (void)LookupRecipient(context, item, &parts);
                // The class the lookup returns is not used here. Only the parts matter, as
                // RunRules and RouteByDomain look the domain up again for themselves.
                const std::string address = parts.user + "@" + parts.domain;
                LogEvent(engine::kLogDiagnostic, "Looking up " + address);
                AddRecipient(context, table, address, pickup, served);
            }
        }
        // The first Message-Id is kept. The prefix is 12 characters, so at least three must
        // follow, as in "<a>". The value is left untrimmed, and FindRecipients trims it before the
        // duplicate check.
        if (!messageId && line.size() > 14 && sys::StartsWithNoCase(line, "MESSAGE-ID: "))
            messageId = line.substr(12);
        if (scanReceived && line.size() >= 15 && sys::StartsWithNoCase(line, "RECEIVED: ")) {
            LogEvent(engine::kLogDiagnostic, "Scanning 'Received' line for addresses");
            // These may repeat addresses already taken from recipient fields. Repeats are
            // harmless: RunRules asks the responders once per address, and CleanRecipientTable
            // merges equal rows.
            for (const auto& address : ReceivedAddresses(line)) {
                LogEvent(engine::kLogDiagnostic, "Looking up " + address);
                AddRecipient(context, table, address, pickup, served);
            }
        }
    }
    if (!originator) originator = std::string(kUnknownOriginator);
    return 0;
}

// Edits the row in place and never erases it. CleanRecipientTable drops emptied rows later.
// RecipientsStillOwed calls this too, for accounts deleted between passes.
void ServeUnknownHostedRecipient(MailContext& context, OutboundRecipient& record, bool discard) {
    if (discard) {
        LogEvent(engine::kLogDiagnostic,
                 "Discarding unknown recipient " + record.user + "@" + record.domain);
        record.user.clear();
        record.domain.clear();
        return;
    }
    AddressParts postmaster;
    (void)LookupRecipient(context, context.state.postmasterAddress.Value(), &postmaster);
    // The domain is replaced along with the user, so the row is then routed by the PostMaster's
    // domain, which need not be the one the message named.
    record.user = postmaster.user;
    record.domain = postmaster.domain;
}

int RunRules(MailContext& context, std::vector<OutboundRecipient>& table, int fd,
             const std::string& originator, bool keepOutside,
             const SelfServiceCommit& serverRequest) {
    // The shared lock is held for the whole walk and released by hand, so any return added before
    // the release at the end must unlock first.
    engine::ReaderPool* pool = context.runtime.first ? &context.runtime.first->rules : nullptr;
    if (pool) pool->LockShared();
    int result = kRulesNothing;
    bool responderConsumed = false;
    // The responders' replies, let go together once every one is made.
    MessageBatch replies;
    std::vector<std::string> asked;  // user@domain, each asked once
    const auto spoolNames = context.state.smtpToSpoolDir.Snapshot();
    const auto isSpoolName = [&](const std::string& user) {
        return std::any_of(spoolNames.begin(), spoolNames.end(),
                           [&](const std::string& n) { return sys::EqualsNoCase(n, user); });
    };
    // Rows are blanked because the loop below is iterating over the table, where erasing one would
    // invalidate its iterators.
    const auto remove = [](OutboundRecipient& r) {
        r.user.clear();
        r.domain.clear();
    };
    const std::string primary = context.PrimaryDomain();
    const std::string alternate = context.state.alternateServerUsername.Value();

    for (auto& record : table) {
        // Rows already blanked, such as those FindRecipients clears as served, are passed over
        // before any responder is asked.
        if (record.user.empty() && record.domain.empty()) continue;
        sys::YieldThread();
        engine::DomainEntry domain;
        const engine::DomainLookup kind =
            context.state.domains ? context.state.domains->LookupDomain(record.domain, &domain)
                                  : engine::DomainLookup::Unknown;
        const std::string address = record.user + "@" + record.domain;
        // Case is ignored, so "Bob@x" and "bob@X" count as one address. A repeat only skips the
        // responders; the domain rules below still apply to its row.
        const bool seen = std::any_of(asked.begin(), asked.end(), [&](const std::string& a) {
            return sys::EqualsNoCase(a, address);
        });
        if (!seen) {
            asked.push_back(address);
            AddressParts parts{record.user, record.domain};
            const int answered =
                context.hooks.checkAutoResponders
                    ? context.hooks.checkAutoResponders(parts, originator, fd, replies)
                    : kResponderNone;
            if (answered == kResponderFailed) {
                // Kept for the next pass, which asks again: the replies made
                // so far are taken back with the batch, so none goes twice.
                if (pool) pool->UnlockShared();
                return kRulesFailed;
            }
            if (answered == kResponderConsumed) {
                // The result codes are ordered by weight, and max keeps the heaviest: after a
                // server request (2), a consumed reply (1) leaves the result at 2.
                result = std::max(result, kRulesConsumed);
                responderConsumed = true;
            }
        }
        if (kind == engine::DomainLookup::Unknown) {
            if (!keepOutside) remove(record);
            continue;
        }
        if (kind == engine::DomainLookup::Hosted) {
            // Tested before the accounts, so a spool name is removed even where an account has the
            // same name.
            if (isSpoolName(record.user)) {
                remove(record);
                continue;
            }
            if (context.state.users && context.state.users->ResolveAlias(record.user)) continue;
            // Reached only when no account resolved, so an account bearing one of these names
            // receives its mail normally.
            const bool serverName =
                sys::EqualsNoCase(record.user, "VeltraneServer") ||
                (!alternate.empty() && sys::EqualsNoCase(record.user, alternate));
            if (serverName && !(!sys::EqualsNoCase(record.domain, primary) &&
                                context.state.serverScope.load() == engine::ServerScope::Primary)) {
                // One request however many of the server's names the
                // message gives.
                bool made = true;
                // The result doubles as the flag that the request was made. The descriptor's
                // position is shared by its readers, so it is rewound both before and after the
                // call.
                if (result != kRulesServerAddress) {
                    (void)::lseek(fd, 0, SEEK_SET);
                    made = HandleServerAddressedMail(context, fd, {}, {}, serverRequest);
                    (void)::lseek(fd, 0, SEEK_SET);
                }
                if (!made) {
                    // Kept whole for the next pass, as a failed reply keeps it.
                    if (pool) pool->UnlockShared();
                    return kRulesFailed;
                }
                result = kRulesServerAddress;
                continue;
            }
            // responderConsumed stays set for the rest of the walk, so once a responder has
            // consumed the message, unknown recipients met from then on are dropped instead of
            // going to the PostMaster.
            ServeUnknownHostedRecipient(
                context, record,
                domain.action == engine::DomainAction::Discard || responderConsumed);
            continue;
        }
        // A defined remote domain.
        if (!domain.lookUpLocalUsers) continue;
        if (isSpoolName(record.user)) {
            remove(record);
            continue;
        }
        auto account =
            context.state.users ? context.state.users->ResolveAlias(record.user) : std::nullopt;
        if (account) {
            if (account->forwarding && !account->forwardTo.empty()) {
                // Without KeepCopy the local delivery forwards, and keeps a
                // copy itself only when the forwarding stores nothing
                // (KeepsOwnCopy); with it the recipient also goes on to the
                // remote domain.
                if (!account->keepCopy) {
                    (void)::lseek(fd, 0, SEEK_SET);
                    // The user is delivered under the primary domain, since the domain the message
                    // names is a remote one.
                    if (StoreLocalMessage(context, {AddressParts{record.user, primary}}, fd, {},
                                          originator) == 1)
                        result = std::max(result, kRulesConsumed);
                    (void)::lseek(fd, 0, SEEK_SET);
                    remove(record);
                }
            }
            // An account that does not forward, or that keeps a copy, leaves its row as it is for
            // RouteRemoteGroup.
            continue;
        }
        if (domain.action == engine::DomainAction::Discard || domain.forwardAccountName.empty()) {
            remove(record);
            continue;
        }
        // Only the user changes: with the account name "info", x@remote becomes info@remote and
        // still goes to that domain's connector.
        record.user = domain.forwardAccountName;
    }
    // The rules are not consulted past this point, so the lock is let go before the replies are
    // written to the store.
    if (pool) pool->UnlockShared();
    if (!replies.empty() && !replies.Commit()) {
        LogEvent(engine::kLogNone,
                 "The responders' replies could not be stored: the message "
                 "is kept for the next pass");
        // The edits made to the table are lost with it: FindRecipients gives up, the message file
        // stays, and the next pass reads the header afresh.
        return kRulesFailed;
    }
    return result;
}

int DedupeList::CheckDuplicateMessage(MailContext& context, const std::optional<std::string>& id,
                                      const std::string& path, bool remember) {
    // Without an id, or with the check switched off, nothing is remembered either.
    if (!id || id->empty() || !context.state.dedupe.load()) return 0;
    const std::int64_t now = context.clock.Now();
    const std::int64_t timeout = context.state.dedupeTimeout.load();
    // Held over both the search and the insertion, so two callers with the same id cannot both
    // find it absent.
    std::lock_guard guard(lock_);
    // The search also sweeps out old entries. With a time-out of 600, an id stored at 1000 expires
    // at 1600: it still matches at 1600 and is erased at 1601. A match returns early and leaves
    // the rest of the list for a later call.
    for (auto it = entries_.begin(); it != entries_.end();) {
        // An expired entry never matches: it only waits to be unlinked.
        if (it->expiry < now) {
            it = entries_.erase(it);
            continue;
        }
        // The same id under the same path is no duplicate: a message kept for a later pass comes
        // back from its own file and must get through.
        if (it->id == *id && !sys::EqualsNoCase(it->path, path)) {
            it->expiry = now + timeout;
            return 1;
        }
        ++it;
    }
    if (remember) entries_.push_front(Entry{*id, path, now + timeout});
    return 0;
}

// Counts expired entries too, until a later check sweeps them out.
std::size_t DedupeList::Size() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

}  // namespace veltrane::mail
