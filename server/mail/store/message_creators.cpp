// The creators of new messages: where each kind of message is made (the
// Outbox, the spool, a mailbox, the Safe folder, any folder), with the log
// lines each place writes, and a MessageSave opened on what they make.
#include <optional>
#include <string>
#include <utility>

#include "platform/sys/path.h"
#include "server/engine/base/log.h"
#include "server/mail/store/mailbox_folder.h"
#include "server/mail/store/message_creation.h"
#include "server/mail/store/message_naming.h"

namespace veltrane::mail {

using engine::LogEvent;

std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder.push_back('/');
    return folder;
}

std::string NewMessage::Companion(common::Companion kind) const {
    return CompanionPath(messagePath, kind);
}

std::optional<NewMessage> GetFreeOutBoxFile(MailContext& context, Companion kind) {
    std::optional<NewMessage> message;
    message = CreateLoop(context, NameLock(context, 0), context.Folder(engine::kOutboxDir), kind,
                         true, "GetFreeOutBoxFile failed on %s");
    if (!message) {
        engine::LogEventFormat(engine::kLogDiagnostic, "Spooling inbound message to %s",
                               context.Folder(engine::kOutboxDir));
        return std::nullopt;
    }
    engine::LogEventFormat(engine::kLogDiagnostic, "Spooling inbound message to %s",
                           message->messagePath);
    return message;
}

std::optional<NewMessage> FreeSpoolFile(MailContext& context, int socket) {
    std::string prefix = "[Server] ";
    if (socket != -1) {
        prefix.assign(1, '[');
        prefix += ToBase(static_cast<std::uint32_t>(socket), 32);
        prefix += "] ";
    }
    std::optional<NewMessage> message;
    message = CreateLoop(context, NameLock(context, 1), context.Folder(engine::kSpoolDir),
                         Companion::kMessage, true);
    if (!message) return std::nullopt;
    LogEvent(engine::kLogDiagnostic, prefix + "Creating lock file " + message->lockPath);
    LogEvent(engine::kLogInformational, prefix + "Spooling message to " + message->messagePath);
    return message;
}

std::optional<NewMessage> GetFreeMessageFile(MailContext& context, const std::string& folder,
                                             bool withLock, Companion kind) {
    return CreateLoop(context, nullptr, folder, kind, withLock);
}

std::optional<NewMessage> FreeMailFile(MailContext& context, const engine::UserRecord& account) {
    if (account.mailStoreDirectory.empty()) return std::nullopt;
    if (context.state.users && context.state.users->UserCount() == 0 &&
        !context.state.enableUserLink.load())
        return std::nullopt;
    if (const auto refusal = MailStoreDirectoryRefusal(account)) {
        LogEvent(engine::kLogNone, *refusal);
        return std::nullopt;
    }
    const std::string folder = MailboxFolder(context, account);
    std::optional<NewMessage> message;
    message =
        CreateLoop(context, NameLock(context, 2), folder, Companion::kMessage, true, nullptr, true);
    engine::LogEventFormat(engine::kLogDiagnostic, "Spooling mail to %s",
                           message ? message->messagePath : folder);
    return message;
}

std::optional<NewMessage> ReplicateInbound(MailContext& context) {
    auto message =
        CreateLoop(context, nullptr, context.Folder(engine::kSafeDir), Companion::kMessage, false);
    if (message)
        engine::LogEventFormat(engine::kLogVerbose, "Replicating inbound message to %s",
                               message->messagePath);
    return message;
}

std::string PriorityFileContent(std::int32_t priority) {
    const auto v = static_cast<std::uint32_t>(priority);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}

std::optional<MessageSave> MessageSave::Receiving(std::optional<NewMessage> made) {
    if (!made) return std::nullopt;
    MessageSave save(std::move(*made));
    // Every message made under a lock is marked while it is written, by the
    // store whoever makes it: a crash then never leaves part of one to be
    // taken for whole. The mark is a further name of a file, as the lock is,
    // and its removal is made durable by the commit's one folder flush.
    if (!save.message_.lockPath.empty() && !save.message_.marked &&
        WriteCompanionFile(save.CompanionPath(Companion::kReceivingMark), kReceivingContent) != 0)
        return std::nullopt;  // the save, still open, is discarded
    return save;
}

std::optional<MessageSave> MessageSave::InOutbox(MailContext& context) {
    return Receiving(GetFreeOutBoxFile(context));
}

std::optional<MessageSave> MessageSave::InSpool(MailContext& context, int socket) {
    return Receiving(FreeSpoolFile(context, socket));
}

std::optional<MessageSave> MessageSave::InMailbox(MailContext& context,
                                                  const engine::UserRecord& account) {
    return Receiving(FreeMailFile(context, account));
}

std::optional<MessageSave> MessageSave::InFolder(MailContext& context, const std::string& folder,
                                                 bool withLock) {
    return Receiving(GetFreeMessageFile(context, folder, withLock));
}

std::optional<MessageSave> MessageSave::InSafe(MailContext& context) {
    return Receiving(ReplicateInbound(context));
}
}  // namespace veltrane::mail
