// The list lines of the feature files (RESPOND.DAT's responders, RAVELIN.DAT's
// type sets), of ETRN.DAT and the size exceptions of CONNECT.DAT, each read
// field by field once, for every program: the server builds its entries from
// these readings and the console its rows and records, so that a field
// written by hand means to the console what it means to the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/list_fields.h"
#include "common/settings_catalogue.h"

namespace veltrane::common {

// Whether every program reads the lines of a configuration file (named in
// any letter case) whatever their length: AUTOCC.DAT, RESPOND.DAT and
// RAVELIN.DAT, whose lines carry whole lists. Other files' lines must stay
// under kConfigLineLimit bytes.
bool ReadsLinesOfAnyLength(std::string_view fileName);

// The items of a "|"-separated field: the texts between its bars, in order.
// An empty text (a bar at the start or end, two bars together) is no item
// for any program: the server passes it by, and the console, whose lists
// cannot show an empty row among others, shows and writes the items alone.
std::vector<std::string> BarItems(std::string_view field);

// An AutoResponder line: ten fields; a field the line lacks is empty and
// whatever follows a tenth comma is not read.
struct ResponderLine {
    std::string address;
    bool enabled = false;  // "Y" or "E", either case
    bool retain = false;   // "Y" or "E", either case
    std::string subject;
    std::string replyAddress;
    std::string messageFile;
    std::string subscribeList;
    std::string unsubscribeList;
    std::vector<std::string> attachments;  // BarItems
    std::vector<std::string> security;     // BarItems
};
ResponderLine ReadResponderLine(std::string_view value);

// Whether a responder's or a type set's switch field is on.
inline constexpr SwitchRule kFeatureSwitch = SwitchRule::kYesOrEnabled;

// A RavelinTypeSetInfo line: the rule's name, then the type set's 22 fields;
// a field the line lacks is empty and whatever follows a 23rd comma is not
// read. The choices are numbered as the console's dialog numbers them.
struct TypeSetLine {
    std::string rule;
    std::string description;
    bool store = false;
    std::int64_t storagePlace = 2;  // 0 "A" the Attach folder, 1 "M" a folder named
                                    // like the message, 2 any other: the path
    std::string storagePath;
    std::int64_t naming = 1;      // 0 "O" the attachment's own name, 1 any other: generated
    std::int64_t duplicates = 2;  // 0 "I" incremental extension, 1 "O" overwrite,
                                  // 2 any other: do not store
    bool remove = false;
    std::int64_t removal = 1;  // 0 "C" remove completely, 1 any other: replace
    std::string replacementFile;
    bool expandReplacement = false;
    std::string forwardAddress;
    bool reply = false;
    std::string replyFile;
    bool alert = false;
    std::string alertAddress;
    std::string alertFile;
    bool virusScan = false;
    std::string scannerLogin;
    std::string scannerPassword;
    std::string infectionRule;
    std::vector<std::string> mimeTypes;         // BarItems
    std::vector<std::string> fileNamePatterns;  // BarItems
};
TypeSetLine ReadTypeSetLine(std::string_view value);
// Why the server reads no entry from a type set whose rule the file lacks.
inline constexpr std::string_view kTypeSetWithoutRule = "the file has no rule of that name";

// The type set's choice fields, by letter (the option 0 first).
inline constexpr OptionField kStoragePlace{"AM", 2};
inline constexpr OptionField kNaming{"O", 1};
inline constexpr OptionField kDuplicates{"IO", 2};
inline constexpr OptionField kRemoval{"C", 1};

// The ETRN lines. Enabled is on only for a field that begins with "E" (the
// word "Enabled"): "Yes" leaves a queue off. The last field runs to the end
// of the line. None for a line without the commas of all its fields: the
// server drops it with a warning and the console shows nothing of it.
inline constexpr SwitchRule kEtrnEnabled = SwitchRule::kEnabled;
struct EtrnQueueLine {
    std::string queueName;
    std::string domain;
    std::string destination;
    bool enabled = false;
};
std::optional<EtrnQueueLine> ReadEtrnQueueLine(std::string_view value);
struct EtrnActivatorLine {
    std::string server;
    std::string queueName;
    bool enabled = false;
};
std::optional<EtrnActivatorLine> ReadEtrnActivatorLine(std::string_view value);
// The queue a delta line's DEL names: its name, and its domain where the
// value goes on past the name (a name alone names every queue of that name's
// first match).
struct EtrnQueueKey {
    std::string queueName;
    std::optional<std::string> domain;
};
EtrnQueueKey ReadEtrnQueueKey(std::string_view value);
// Why the server reads no entry from such a line.
inline constexpr std::string_view kEtrnLineShort = "the line lacks some of its fields";

// An InboundSMTPSizeException line: address, mask and the client's limit in
// kilobytes, read as every number of the files is (text without digits is 0,
// which sets no limit, as 0 does for the main limit) within the main limit's
// range: a larger number is taken as its highest value. A limit is never
// negative: no program reads an entry from a line holding one. Whatever
// follows a third comma is not read.
inline constexpr NumberField kSizeExceptionKilobytes{
    0, settings::MaxSMTPInboundMessageSize.server.maximum};
struct SizeExceptionLine {
    std::string address;
    std::string mask;
    std::int64_t kilobytes = 0;
    std::string_view notRead;  // why no program reads an entry from the line, or empty
};
SizeExceptionLine ReadSizeExceptionLine(std::string_view value);
inline constexpr std::string_view kSizeExceptionNegative = "the size limit is negative";

}  // namespace veltrane::common
