// server/mail/filter: the Ravelin attachment filter, its variables and its queue.
//
// The attachment filter: walks the MIME sections of a stored message, matches
// each leaf section's file name and type against the type sets of a rule, and
// stores, cuts or replaces what matches. A message still being made is
// edited through the file its caller holds open; a message that is whole
// already (held for the filter) is never written over, but replaced by a
// whole filtered copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/engine/config/feature_lists.h"
#include "server/mail/mail_context.h"
#include "server/mail/store/message_batch.h"

namespace veltrane::mail {

// Nested multipart and message sections deeper than this are not walked, so
// hostile nesting cannot exhaust the stack; they are removed unscanned.
inline constexpr int kRavelinMaxDepth = 32;

// Decoders of a section body. Lines of the wire form that begin with a
// doubled dot lose one dot (dot-stuffing) before decoding.
std::string DecodeBase64(std::string_view text);
std::string DecodeQuotedPrintable(std::string_view text);
std::string DecodePlain(std::string_view text);  // 7bit and 8bit
std::string RemoveDotStuffing(std::string_view text);

// The value of a parameter (name compared without regard to case) of a
// header value such as 'attachment; filename="a.exe"'.
std::optional<std::string> GetMimeParameter(std::string_view name, std::string_view value);

// The unfolded value of the first header field of that name in a header
// block (the text up to its empty line); tabs become blanks.
std::optional<std::string> FindHeaderField(std::string_view header, std::string_view name);

// The attachment's file name: the filename parameter of Content-Disposition,
// else the name parameter of Content-Type.
std::optional<std::string> GetAttachmentName(std::string_view header);

// Pattern tests of a type set's lists (case ignored).
bool MatchFileNamePattern(std::string_view pattern, std::string_view name);
bool MatchTypeSpec(std::string_view pattern, std::string_view type);

// An attachment's own name made safe as a file name: the text after its last
// path separator, control bytes and separators dropped, "." and ".." refused,
// at most 128 bytes. Empty when nothing usable is left.
std::string CleanAttachmentName(std::string_view name);

// One leaf section that triggered a type set.
struct RavelinSection {
    std::string_view whole;   // header, empty line and body
    std::string_view header;  // up to (without) the empty line
    std::string_view body;    // up to the first byte of the closing delimiter line
    std::string type;         // cut at its first ";"
    std::optional<std::string> attachmentName;
};

// What a run needs besides the message: where replacement files are found,
// and the actions that do not change the message (store, forward, reply,
// alert). An empty action does nothing.
struct RavelinRun {
    const engine::RavelinRuleDef* rule = nullptr;
    std::string resourceFolder;  // for replacement file names without a path
    std::function<void(const RavelinSection&, const engine::RavelinTypeSet&)> actions;
    // Whether a rule of that name exists (the virus test's infection rule).
    std::function<bool(const std::string& name)> ruleExists;
};

// Filters a message held in memory; true when a section was removed or
// replaced. Sections this run wrote itself are not filtered again. A section
// it cannot scan (nested too deep, an attached message cut short) is removed
// as the rule's first removing type set removes, or cut.
bool RunRavelinText(std::string& message, const RavelinRun& run, int depth = 0);

// Filters the message file open as fd in place: reads it, filters it and,
// when it changed, writes it back through the same descriptor and cuts it to
// its new length (the message's commit flushes it). Result 1 when a section was removed or replaced,
// -1 when the filtered text could not be written whole (the message must then
// be discarded). Only for a message still being made (under its receiving mark), which a
// crash takes away whole; a message that is whole already is filtered by
// FilterHeldMessage.
int RunRavelin(int fd, const RavelinRun& run);

// The messages a run makes besides its message (forwards, replies, alerts),
// held back in a batch to be committed with it.
struct RavelinEffects {
    explicit RavelinEffects(MessageBatch& into) : batch(into) {}
    MessageBatch& batch;
    bool failed = false;  // one could not be made: the run must not count as done
};

// The next number to try for each generated attachment name, kept for one
// run of the filter (keyed by the name without its number).
using RavelinStoredNames = std::unordered_map<std::string, std::uint32_t>;

// Stores a section's decoded body as the type set says, beside the message
// (folder and file name of the message file). Returns the stored path, or
// nothing when nothing was stored. Never overwrites an existing file. The
// run's names, when given, let each generated name continue from the run's
// last one. Copies in the folders beside the message (places A and M) and
// those folders are private (0600, 0700); a configured folder's copies are
// 0644 less the umask.
std::optional<std::string> StoreAttachment(const RavelinSection& section,
                                           const engine::RavelinTypeSet& typeSet,
                                           const std::string& messageFolder,
                                           const std::string& messageFileName,
                                           RavelinStoredNames* names = nullptr);

// Sends the alert of a triggered type set to its alert address (when the
// alert switch is on): from PostMaster, the alert file (its variables filled
// in from the section and the starting message, -1 for none) or a default
// text as body. True when sent.
// With effects the message joins their batch instead of being committed.
bool SendRavelinAlert(MailContext& context, const RavelinSection& section,
                      const engine::RavelinTypeSet& typeSet, int startingMessageFd = -1,
                      RavelinEffects* effects = nullptr);

// Answers the originator of the starting message (when the reply switch is
// on), as the alert does with the reply file or a default text.
bool SendRavelinReply(MailContext& context, int startingMessageFd, const RavelinSection& section,
                      const engine::RavelinTypeSet& typeSet, RavelinEffects* effects = nullptr);

// Mails the section, wrapped as a MIME part, to the forward address.
bool ForwardRavelinSection(MailContext& context, const RavelinSection& section,
                           const engine::RavelinTypeSet& typeSet,
                           RavelinEffects* effects = nullptr);

// The rule of that name (case ignored; the first of equal names), or none.
std::optional<engine::RavelinRuleDef> FindRavelinRule(MailContext& context,
                                                      const std::string& ruleName);

// Runs the named rule over the message file open as fd, a message still
// being made (its path names the folder where attachments are stored).
// Result 1 when a section was removed or replaced, 0 when not; an empty or
// unknown rule leaves the message as it is. The messages the run makes join
// the batch, to be committed with the message; without one they are
// committed at the end. -1 when one of them, or the filtered message itself,
// could not be made: the caller takes its batch back and refuses the message
// for now.
int RavelinRuleLookup(MailContext& context, int fd, const std::string& messagePath,
                      const std::string& ruleName, MessageBatch* batch = nullptr);

// The rule a held mark names (its first line).
std::string HeldRavelinRule(std::string_view heldMark);

enum class RavelinOutcome {
    kChanged,    // filtered and replaced; the caller lets it go
    kUnchanged,  // nothing to change (or no such rule); the caller lets it go
    kKeptHeld,   // not done: it must stay held, and the next start filters it again
};
// Filters a message that was committed whole and is held for the filter (open
// as fd; heldMark: the content of its held mark) without ever writing over
// it: see the definition. After a crash at any step the message is the whole
// original, still held, or the whole filtered copy, and the messages the run
// makes are sent once.
RavelinOutcome FilterHeldMessage(MailContext& context, int fd, const std::string& messagePath,
                                 const std::string& heldMark);

}  // namespace veltrane::mail
