/*
 * Copies a template from a descriptor to an output string, putting values in place of the
 * variables that "%%" introduces. The read loop keeps a tail of each block back, and hands the
 * text after each "%%" to an Expansion, which looks the name up in a table and appends its value.
 * The Expansion lives for one template: it reads the originator and the recipients from the
 * starting message when first asked, then keeps them. Its wrap length and running count also last
 * from one variable to the next, so a wrap setting affects just the lists that follow it in the
 * template.
 */
#include "server/mail/filter/ravelin_variables.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/sys/ascii.h"
#include "server/engine/base/log.h"
#include "server/mail/route/header_rules.h"
#include "server/mail/store/server_messages.h"

namespace veltrane::mail {

namespace {

// The longest variable ("%%" with its name) is 32 bytes: that much of a block
// is held back so that a variable split between two blocks is seen whole.
constexpr std::size_t kCarry = 32;
// Block size used when neither the caller nor the configuration gives a positive one.
constexpr std::size_t kFallbackBlock = 128;

enum class Variable {
    kAttachmentName,
    kOriginator,
    kDelimitWrapLength,
    kAllSpaced,
    kAllComma,
    kHostedSpaced,
    kHostedComma,
    kFirstRecipient,
    kFirstHostedRecipient,
    kMimeType,
};

// No name here is the beginning of another, so the order of the table does not matter. A new name
// that breaks this must put the longer one first, and one longer than 30 bytes needs a larger
// kCarry.
struct VariableName {
    std::string_view name;
    Variable variable;
};

constexpr VariableName kVariables[] = {
    {"AttachmentName", Variable::kAttachmentName},
    {"Originator", Variable::kOriginator},
    {"DelimitWrapLength", Variable::kDelimitWrapLength},
    {"AllRecipientsSpaced", Variable::kAllSpaced},
    {"AllRecipientsCommaDelimited", Variable::kAllComma},
    {"HostedRecipientsSpaced", Variable::kHostedSpaced},
    {"HostedRecipientsCommaDelimited", Variable::kHostedComma},
    {"FirstRecipient", Variable::kFirstRecipient},
    {"FirstHostedRecipient", Variable::kFirstHostedRecipient},
    {"MIMEtype", Variable::kMimeType},
};

// What one expansion learns from the starting message, read when a variable
// first needs it.
class Expansion {
  public:
    // The type and the attachment name are kept as a view and a reference, so the caller's values
    // must outlive this object.
    Expansion(MailContext& context, std::string& out, int startingFd, std::string_view type,
              const std::optional<std::string>& attachmentName)
        : context_(context),
          out_(out),
          startingFd_(startingFd),
          type_(type),
          attachmentName_(attachmentName) {}

    // The length of the variable name at the start of text (after "%%"), its
    // value written; 0 when text begins with no variable.
    std::size_t Expand(std::string_view text) {
        for (const VariableName& entry : kVariables) {
            // Names have no end mark: "%%OriginatorX" matches Originator and leaves the X as
            // ordinary text.
            if (!sys::StartsWithNoCase(text, entry.name)) continue;
            std::size_t used = entry.name.size();
            switch (entry.variable) {
                case Variable::kAttachmentName:
                    out_ += attachmentName_ && !attachmentName_->empty()
                                ? *attachmentName_
                                : std::string("(unidentified attachment)");
                    break;
                case Variable::kOriginator:
                    WriteOriginator();
                    break;
                case Variable::kDelimitWrapLength: {
                    std::string_view digits = text.substr(used);
                    // The length takes exactly three digits. With fewer, 0 makes the caller copy
                    // the whole thing as plain text.
                    if (digits.size() < 3 || !std::isdigit(static_cast<unsigned char>(digits[0])) ||
                        !std::isdigit(static_cast<unsigned char>(digits[1])) ||
                        !std::isdigit(static_cast<unsigned char>(digits[2])))
                        return 0;
                    // "%%DelimitWrapLength072" gives 0 * 100 + 7 * 10 + 2 = 72 and writes nothing
                    // to the output. "000" turns wrapping off again.
                    wrapLength_ =
                        (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
                    used += 3;
                    break;
                }
                case Variable::kAllSpaced:
                    WriteList(false, " ");
                    break;
                case Variable::kAllComma:
                    WriteList(false, ", ");
                    break;
                case Variable::kHostedSpaced:
                    WriteList(true, " ");
                    break;
                case Variable::kHostedComma:
                    WriteList(true, ", ");
                    break;
                case Variable::kFirstRecipient:
                case Variable::kFirstHostedRecipient: {
                    // First means first in the sorted order of SortRecipientList, not in the order
                    // of the message. An empty list writes nothing, yet the variable is still
                    // consumed.
                    const auto list = Addresses(entry.variable == Variable::kFirstHostedRecipient);
                    if (!list.empty()) out_ += list.front();
                    break;
                }
                case Variable::kMimeType:
                    out_ += type_;
                    break;
            }
            return used;
        }
        return 0;
    }

  private:
    // Runs read on the starting message from its start and puts its read
    // position back afterwards.
    template <class Read>
    void ReadStartingMessage(Read read) {
        // Without a starting message the values stay empty, so the variables that depend on it
        // expand to nothing.
        if (startingFd_ < 0) return;
        const off_t saved = ::lseek(startingFd_, 0, SEEK_CUR);
        (void)::lseek(startingFd_, 0, SEEK_SET);
        read();
        if (saved >= 0) (void)::lseek(startingFd_, saved, SEEK_SET);
    }

    void WriteOriginator() {
        if (!originatorRead_) {
            // Set before the read, so a message without an originator is searched once, however
            // often the variable appears.
            originatorRead_ = true;
            ReadStartingMessage([this] { originator_ = GetReplyTo(context_, startingFd_); });
        }
        if (originator_ && !originator_->empty()) {
            out_ += *originator_;
            return;
        }
        engine::LogEvent(engine::kLogDiagnostic,
                         "Originator of message not located, cannot fill out meta variable");
    }

    std::vector<std::string> Addresses(bool hostedOnly) {
        if (!recipientsRead_) {
            recipientsRead_ = true;
            ReadStartingMessage([this] {
                std::optional<std::string> originator, messageId;
                // A failed read may leave part of a list; it is dropped so that the template shows
                // no recipients rather than some of them.
                if (GetRecipientList(context_, startingFd_, recipients_, originator, messageId,
                                     false) != 0)
                    recipients_.clear();
            });
            SortRecipientList(recipients_);
        }
        std::vector<std::string> list;
        for (const auto& recipient : recipients_) {
            if (recipient.user.empty()) continue;
            // Without a domain table no recipient counts as hosted, and the hosted lists come out
            // empty.
            if (hostedOnly && (!context_.state.domains ||
                               context_.state.domains->LookupDomain(recipient.domain) ==
                                   engine::DomainLookup::Unknown))
                continue;
            list.push_back(recipient.user + "@" + recipient.domain);
        }
        return list;
    }

    // The addresses, separated; with a wrap length, a line break once the
    // running count (each address's user and domain plus 2) reaches it. The
    // break goes between two addresses, never after the last one, so a list
    // that ends a header line cannot end the header.
    void WriteList(bool hostedOnly, std::string_view separator) {
        const auto list = Addresses(hostedOnly);
        for (std::size_t i = 0; i < list.size(); ++i) {
            out_ += list[i];
            const bool more = i + 1 < list.size();
            bool wrap = false;
            if (wrapLength_ > 0) {
                count_ += static_cast<int>(list[i].size()) + 1;  // user, domain and 2
                if (count_ >= wrapLength_) {
                    wrap = true;
                    count_ = 0;
                }
            }
            if (!more) break;
            if (wrap) {
                // Blanks at the end of the separator are dropped before a break: ", " leaves a
                // comma at the line's end, " " leaves nothing.
                std::string_view kept = separator;
                while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
                out_ += kept;
                out_ += "\r\n";
            } else {
                out_ += separator;
            }
        }
    }

    MailContext& context_;
    std::string& out_;
    const int startingFd_;
    const std::string_view type_;
    const std::optional<std::string>& attachmentName_;
    bool originatorRead_ = false;
    std::optional<std::string> originator_;
    bool recipientsRead_ = false;
    std::vector<OutboundRecipient> recipients_;
    int wrapLength_ = 0;
    // Not reset between lists: a second list goes on from where the first one stopped.
    int count_ = 0;
};

}  // namespace

void SortRecipientList(std::vector<OutboundRecipient>& table) {
    // A stable sort gives the order of repeated exchange passes.
    std::stable_sort(table.begin(), table.end(),
                     [](const OutboundRecipient& a, const OutboundRecipient& b) {
                         const int domain = sys::CompareNoCase(a.domain, b.domain);
                         if (domain != 0) return domain < 0;
                         return sys::CompareNoCase(a.user, b.user) < 0;
                     });
    auto same = [](const OutboundRecipient& a, const OutboundRecipient& b) {
        return sys::CompareNoCase(a.domain, b.domain) == 0 &&
               sys::CompareNoCase(a.user, b.user) == 0;
    };
    table.erase(std::unique(table.begin(), table.end(), same), table.end());
}

// Appends to out without clearing it, reads the template from its current position and leaves both
// descriptors open. A block size of 0 selects the configured one.
void ExpandMetaVariables(MailContext& context, std::string& out, int templateFd,
                         int startingMessageFd, std::string_view type,
                         const std::optional<std::string>& attachmentName, std::size_t blockSize) {
    if (blockSize == 0) {
        const int configured = context.state.copyBufferSize.load();
        blockSize = configured > 0 ? static_cast<std::size_t>(configured) : kFallbackBlock;
    }
    Expansion expansion(context, out, startingMessageFd, type, attachmentName);
    std::string block(blockSize, '\0');
    std::string data;
    for (;;) {
        ssize_t got = ::read(templateFd, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        // A read error ends the template like its end does: what was already read is still
        // expanded and written.
        const bool end = got <= 0;
        if (!end) data.append(block.data(), static_cast<std::size_t>(got));
        // Before the end, the last bytes wait for the next block: a variable
        // that begins before this limit lies wholly in data.
        const std::size_t limit =
            end ? data.size() : (data.size() > kCarry ? data.size() - kCarry : 0);
        std::size_t i = 0;
        while (i < limit) {
            if (data[i] == '%' && i + 1 < data.size() && data[i + 1] == '%') {
                // Values go straight to the output and are not scanned again, so a "%%" inside an
                // address or attachment name stays as it is.
                const std::size_t used = expansion.Expand(std::string_view(data).substr(i + 2));
                if (used > 0) {
                    i += 2 + used;
                    continue;
                }
            }
            // Copies a single byte even after an unmatched "%%", so in "%%%Originator" the first
            // sign is copied and the next two still introduce the variable.
            out += data[i++];
        }
        // A variable may end past the limit, so what is erased is what was consumed. With 128
        // bytes read first, the limit is 96 and at most 32 bytes stay for the next round.
        data.erase(0, std::min(i, data.size()));
        if (end) break;
    }
}

}  // namespace veltrane::mail
