// Auto-responders: the check of a recipient and the reply.
#include "server/mail/lists/auto_replies.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "common/store_form.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/engine/base/text_utils.h"
#include "server/engine/config/audit_event_codes.h"
#include "server/engine/config/config_line.h"
#include "server/mail/store/header_readers.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"
#include "server/mail/store/server_messages.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

std::optional<engine::ResponderEntry> FindResponder(MailContext& context,
                                                    std::string_view address) {
    return context.state.responders.Read([&](const std::vector<engine::ResponderEntry>& list)
                                             -> std::optional<engine::ResponderEntry> {
        for (const auto& entry : list)
            if (entry.enabled && sys::EqualsNoCase(entry.address, address)) return entry;
        return std::nullopt;
    });
}

bool Put(int fd, std::string_view text) {
    return sys::WriteAll(fd, text).ok();
}

const char* const kTextPartHeader = "Content-Type: text/plain; charset=us-ascii\r\n";

// Whether the line is a MIME field of a body part ("Content-...: value").
bool IsContentField(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon <= 8) return false;
    if (!sys::StartsWithNoCase(line, "Content-")) return false;
    for (char c : line.substr(0, colon))
        if (c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 0x21) return false;
    return true;
}

}  // namespace

MessageFileText SplitMessageFile(std::string_view file) {
    // Only a block of Content- fields (and their continuation lines) ended by
    // an empty line counts: a text that merely begins with "Note: ..." stays
    // text.
    std::string header;
    bool typed = false;  // the block names its own type
    std::size_t pos = 0;
    while (pos < file.size()) {
        std::size_t end = file.find('\n', pos);
        if (end == std::string_view::npos) break;
        std::string_view line = file.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            if (header.empty()) break;
            // Plain text unless the block names its own type.
            return {typed ? header : kTextPartHeader + header, std::string(file.substr(end + 1))};
        }
        const bool continuation = line.front() == ' ' || line.front() == '\t';
        if (continuation ? header.empty() : !IsContentField(line)) break;
        typed = typed || sys::StartsWithNoCase(line, "Content-Type:");
        header.append(line).append("\r\n");
        pos = end + 1;
    }
    return {kTextPartHeader, std::string(file)};
}

std::string Base64Lines(std::string_view data) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int groups = 0;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, data.size() - i);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k)
            bits = (bits << 8) | (k < n ? static_cast<unsigned char>(data[i + k]) : 0u);
        out.push_back(kAlphabet[(bits >> 18) & 63]);
        out.push_back(kAlphabet[(bits >> 12) & 63]);
        out.push_back(n > 1 ? kAlphabet[(bits >> 6) & 63] : '=');
        out.push_back(n > 2 ? kAlphabet[bits & 63] : '=');
        if (++groups == 18) {
            out += "\r\n";
            groups = 0;
        }
    }
    if (groups != 0) out += "\r\n";
    return out;
}

bool IsAutomaticMail(int fd) {
    bool automatic = false;
    (void)::lseek(fd, 0, SEEK_SET);
    if (auto value = HeaderLineScan("AUTO-SUBMITTED:", fd)) {
        std::string text = *value;
        engine::TrimTextInPlace(text, 1);
        const std::size_t end = text.find_first_of(" ;\t(");
        automatic = !sys::EqualsNoCase(text.substr(0, end), "no");
    }
    (void)::lseek(fd, 0, SEEK_SET);
    if (!automatic) {
        if (auto value = HeaderLineScan("PRECEDENCE:", fd)) {
            std::string text = *value;
            engine::TrimTextInPlace(text, 1);
            automatic = sys::EqualsNoCase(text, "bulk") || sys::EqualsNoCase(text, "list") ||
                        sys::EqualsNoCase(text, "junk");
        }
    }
    (void)::lseek(fd, 0, SEEK_SET);
    return automatic;
}

int CheckAutoResponders(MailContext& context, SubscriptionFile& subscriptions,
                        const AddressParts& recipient, std::string_view sender, int messageFd,
                        MessageBatch* batch) {
    const bool none = context.state.responders.Read([](const auto& list) { return list.empty(); });
    if (none) return 0;
    const std::string address = recipient.user + "@" + recipient.domain;
    auto entry = FindResponder(context, address);
    if (!entry) return 0;
    AddressParts from;
    std::string bare(sender);
    (void)ReduceToAddress(bare);
    if (bare.empty() || LookupRecipient(context, bare, &from) == kInvalidRecipient) {
        // The null sender or no address at all: nobody to answer.
        return 0;
    }
    const std::string senderAddress = from.user + "@" + from.domain;
    if (!entry->security.empty()) {
        LogEvent(engine::kLogDiagnostic, "Scanning security list for AutoResponder");
        bool allowed = false;
        for (const auto& allowedEntry : entry->security) {
            if (sys::EqualsNoCase(allowedEntry, senderAddress)) {
                LogEvent(engine::kLogVerbose, "Responder security entry match for full address");
                allowed = true;
                break;
            }
            if (sys::EqualsNoCase(allowedEntry, from.domain)) {
                LogEvent(engine::kLogVerbose, "Responder security entry match for domain");
                allowed = true;
                break;
            }
        }
        if (!allowed) {
            LogEvent(engine::kLogNone, "AutoRespond refused access to unregistered recipient");
            if (context.hooks.audit)
                context.hooks.audit(engine::kAuditResponderRefused, address, senderAddress, 0);
            return 0;
        }
    }
    if (entry->subject || entry->messageFile || entry->replyAddress ||
        !entry->attachments.empty()) {
        if (messageFd >= 0 && IsAutomaticMail(messageFd))
            LogEvent(engine::kLogVerbose,
                     "Auto responder does not answer automatic mail from " + senderAddress);
        else if (SendAutoResponse(context, address, senderAddress, batch) == kReplyNotMade)
            return kReplyNotMade;
    }
    if (entry->subscribeList)
        SubscribeListMember(context, subscriptions, *entry->subscribeList, senderAddress);
    if (entry->unsubscribeList)
        UnsubscribeListMember(context, subscriptions, *entry->unsubscribeList, senderAddress);
    return entry->retain ? 2 : 1;
}

namespace {

// The reply's file, where the sender's class sends it (with the kind of its
// recipient list); none for a sender no reply can go to.
struct ReplyFile {
    std::optional<MessageSave> save;
    std::optional<Companion> list;
};

ReplyFile OpenReplyFile(MailContext& context, RecipientClass cls) {
    ReplyFile reply;
    if (cls == kExternalRecipient) {
        reply.save = MessageSave::InOutbox(context);
        reply.list = Companion::kRemoteList;
    } else if (cls == kLocalRecipient) {
        reply.save = MessageSave::InSpool(context, -1);
    } else if (cls == kRemoteRecipient) {
        reply.save = MessageSave::InOutbox(context);
        reply.list = Companion::kRemoteDomainList;
    }
    return reply;
}

// The reply's header fields up to its Subject, without a line end after it.
std::string ReplyHeader(MailContext& context, const engine::ResponderEntry& entry,
                        const std::string& id, const AddressParts& to) {
    std::string text = "Message-Id: <" + id + ">\r\nX-Mailer: Veltrane Server " +
                       std::string(kProductVersionText) + "." + context.state.programBuildNumber;
    text += "\r\nDate: " + DateHeaderText(context.clock);
    // Every reply names who answers: the reply address, else the responder.
    const std::string from = entry.replyAddress ? *entry.replyAddress : entry.address;
    text += "\r\nFrom: " + from;
    if (entry.replyAddress) text += "\r\nReply-To: " + *entry.replyAddress;
    text += "\r\nAuto-Submitted: auto-replied";
    text += "\r\nMIME-Version: 1.0\r\nTo: " + to.Address();
    text += "\r\nSubject: " + (entry.subject ? *entry.subject : std::string("[no subject]"));
    return text;
}

// The parts of the files the responder attaches, each followed by
// delimiter; a pattern that finds no file, or a file that cannot be read,
// gives a text part that says so.
std::string AttachmentParts(const std::vector<std::string>& patterns,
                            const std::string& delimiter) {
    std::string text;
    for (const auto& pattern : patterns) {
        std::string drive, directory, name;
        auto normal = sys::NormalizePath(pattern);
        engine::SplitPath(normal.ok() ? *normal : pattern, drive, directory, name);
        std::vector<sys::FoundFile> files;
        if (normal.ok()) {
            auto found = sys::FindFiles(*normal);
            if (found.ok()) files = *found;
        }
        if (files.empty()) {
            text += std::string("\r\n") + kTextPartHeader +
                    "Content-Transfer-Encoding: 7bit\r\n\r\n"
                    "Attachment not located, contact supplier of this message.\r\nRefer: " +
                    name + "\r\n" + delimiter;
            continue;
        }
        for (const auto& file : files) {
            text += "\r\n";
            auto data = engine::ReadKeptFile(drive + directory + file.name);
            if (!data.ok()) {
                text += std::string(kTextPartHeader) +
                        "Content-Transfer-Encoding: 7bit\r\n\r\n"
                        "Attachment failed to be read, contact supplier of this message.\r\n"
                        "Refer: " +
                        file.name + "\r\n";
            } else {
                text += "Content-Type: application/octet-stream; name=\"" + file.name +
                        "\"\r\nContent-Transfer-Encoding: base64\r\n"
                        "Content-Disposition: attachment; filename=\"" +
                        file.name + "\"\r\n\r\n" + Base64Lines(*data);
            }
            text += delimiter;
            sys::YieldThread();
        }
    }
    return text;
}

}  // namespace

int SendAutoResponse(MailContext& context, std::string_view responder, std::string_view sender,
                     MessageBatch* batch) {
    auto entry = FindResponder(context, responder);
    if (!entry) {
        LogEvent(engine::kLogNone, "Auto responder activated with no responder in list!");
        LogEvent(engine::kLogNone, "Responder activated was: " + std::string(responder));
        return -1;
    }
    AddressParts to;
    const RecipientClass cls = LookupRecipient(context, sender, &to);
    ReplyFile reply = OpenReplyFile(context, cls);
    if (!reply.save) {
        LogEvent(engine::kLogNone, "Auto responder failed to create file");
        // A sender of no class a reply can go to (the server's own names)
        // is owed none; any other was owed one that could not be made.
        const bool owed =
            cls == kExternalRecipient || cls == kLocalRecipient || cls == kRemoteRecipient;
        return owed ? kReplyNotMade : 0;
    }
    if (reply.list) {
        const std::string primary = context.PrimaryDomain();
        const std::string first = entry->replyAddress ? *entry->replyAddress
                                                      : (primary.empty() ? std::string("PostMaster")
                                                                         : "PostMaster@" + primary);
        reply.save->Add(*reply.list, ListLine(first) + ListLine(to.Address()));
    }

    const std::string id = MakeMessageId(context);
    const std::string boundary = MimeBoundary("----------", id);
    const std::string delimiter = "--" + boundary;
    const bool attachments = !entry->attachments.empty();

    std::string text = ReplyHeader(context, *entry, id, to);
    std::optional<MessageFileText> file;
    if (entry->messageFile) {
        auto path = sys::NormalizePath(*entry->messageFile);
        auto read =
            path.ok() ? engine::ReadKeptFile(*path) : sys::Result<std::string>(path.error());
        if (read.ok()) file = SplitMessageFile(*read);
    }
    // The header of the reply's text: the message file's own, else plain text.
    const std::string textHeader = file ? file->header : std::string(kTextPartHeader);
    if (!attachments) {
        text += "\r\n" + textHeader + "\r\n";
    } else {
        text += "\r\nContent-Type: multipart/mixed; boundary=\"" + boundary +
                "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n"
                "If you are reading this you should probably\r\nupgrade your mail reader.\r\n";
    }
    if (entry->messageFile) {
        if (!file) {
            text += "[Message file not located]\r\n";
        } else {
            if (attachments) text += delimiter + "\r\n" + textHeader + "\r\n";
            // Composed text goes into the store in its form; when the text
            // ends the reply, its last line end is the closing "." line's.
            // Before a delimiter it needs a line end of its own, or the
            // delimiter is read as part of its last line.
            text += attachments ? DotStuff(file->body) : common::ToStoreFormEnding(file->body);
            if (attachments && !file->body.empty() && file->body.back() != '\n') text += "\r\n";
        }
    }
    if (attachments) text += delimiter + AttachmentParts(entry->attachments, delimiter) + "--\r\n";

    // A reply that could not be written whole, or whose list could not be
    // made, is discarded with the save: no listless reply stays under a lock.
    // It is part of the message it answers: the caller refuses that message
    // for now rather than answer it without its reply.
    const bool made = Put(reply.save->fd(), text) &&
                      (batch ? batch->Add(std::move(*reply.save)) : reply.save->Commit());
    if (made) return 0;
    LogEvent(engine::kLogNone, "Auto responder could not write its reply to " + to.Address());
    return kReplyNotMade;
}

void InstallAutoResponders(MailContext& context, SubscriptionFile& subscriptions) {
    context.hooks.checkAutoResponders = [&context, &subscriptions](
                                            const AddressParts& recipient, std::string_view sender,
                                            int messageFd, MessageBatch& batch) {
        const int answered =
            CheckAutoResponders(context, subscriptions, recipient, sender, messageFd, &batch);
        if (answered == kReplyNotMade) return kResponderFailed;
        return answered == 1 ? kResponderConsumed : kResponderNone;
    };
}

}  // namespace veltrane::mail
