// The list lines of the pick-up folders (MAILSCAN.DAT's ScanDir), the
// automatic copies (AUTOCC.DAT's AutoCC), the Ravelin rules (RAVELIN.DAT's
// RavelinRule) and the MIME tables (MimeType, MIMEImageLink), each read field
// by field once and written once, for every program: the server builds its
// entries from these readings, the console its rows and records, and every
// writer composes the line from the same struct.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/list_fields.h"
#include "platform/sys/ascii.h"

namespace veltrane::common {

// ScanDir=<folder>,<login>,<encoded password>,<priority>: a field the line
// lacks is empty; whatever follows a fourth comma is not read.
struct ScanDirLine {
    std::string folder;
    std::string login;
    std::string password;  // decoded, as typed
    // On only when the field is the word "Yes", in any letter case ("Y",
    // "True" or "Enabled" leave it off).
    bool priority = false;

    // A server path (a name, "/" or "\", then a ":" further on, as in
    // SERVER/VOLUME:PATH): the only kind of folder whose login and password
    // the server keeps, whatever the login field holds.
    bool ServerPath() const;
    // The text before the first slash of a server path, else empty.
    std::string ServerName() const;
    // The folder, a "\" unless it ends in "\" or "/", then "*.MSG".
    std::string SearchPattern() const;
};
bool ReadScanDirPriority(std::string_view field);
ScanDirLine ReadScanDirLine(std::string_view value);
// The value as every program writes it: the password encoded, the priority
// as "Yes" or "No".
std::string WriteScanDirLine(const ScanDirLine& line);

// AutoCC=<watched address>,<options>,<targets>: the option field's first
// five characters are switches, each on when it is "1"; the server takes an
// entry only when the field holds at least nine characters (writers write
// sixteen) and its target list is not empty. The target list runs to the end
// of the line, its items separated by "|".
inline constexpr std::size_t kAutoCCOptionDigits = 9;
inline constexpr std::size_t kAutoCCOptionsWritten = 16;
struct AutoCCLine {
    std::string address;
    // Mailing list, SMTP (local) mail, downloaded mail, SMTP senders outside
    // the defined domains, downloaded mail activating external addresses.
    std::array<bool, 5> options{};
    std::vector<std::string> targets;  // BarItems
    // Why the server takes no entry from the line, or empty.
    std::string_view notRead;
};
AutoCCLine ReadAutoCCLine(std::string_view value);
// The option field as every program writes it: the five switches, then "0"s.
std::string WriteAutoCCOptions(const AutoCCLine& line);
std::string WriteAutoCCLine(const AutoCCLine& line);
inline constexpr std::string_view kAutoCCOptionsShort =
    "the option field has fewer than its nine characters";
inline constexpr std::string_view kAutoCCWithoutTargets = "the line has no copy-to address";

// SUBSCRBE.DAT: the membership changes made by mail, appended by the server
// and replayed over the copy-to addresses of the AutoCC entries it took,
// line by line in file order, each time AUTOCC.DAT is read. A line's key is
// a list's watched address: the first entry of that address (letter case
// aside) takes the change, and a key no entry has is passed by. A value
// beginning with "+" puts the rest in front of the addresses unless one
// equals it (letter case aside); any other first character takes out the
// first address equal to the rest. The result: 1 an address was added, -1
// one was taken out, 0 nothing changed.
struct SubscribedList {
    std::string_view address;           // the entry's watched address
    std::vector<std::string>* members;  // its copy-to addresses
};
int ApplySubscriptionLine(std::string_view key, std::string_view value,
                          std::vector<SubscribedList>& lists);

// The same replay over a whole file, in time linear in its lines and the
// members: the lists and addresses are found through indexes, and the
// members take their new order once, at Finish (or when the replay goes).
// The members are not to be read or changed in between.
class SubscriptionReplay {
  public:
    explicit SubscriptionReplay(std::vector<SubscribedList>& lists);
    ~SubscriptionReplay();
    SubscriptionReplay(const SubscriptionReplay&) = delete;
    SubscriptionReplay& operator=(const SubscriptionReplay&) = delete;

    // As ApplySubscriptionLine.
    int Apply(std::string_view key, std::string_view value);
    void Finish();

  private:
    struct Members;
    std::vector<SubscribedList>& lists_;
    std::unordered_map<std::string, std::size_t, sys::NoCaseHash, sys::NoCaseEqual> firstList_;
    std::vector<std::unique_ptr<Members>> members_;  // by list, made at a list's first change
};

// RavelinRule=<name>,<marker>,<description>: the server reads the name (the
// text before the first comma); the console shows the marker ("R" as every
// program writes it) and the description, which runs to the end of the line.
struct RavelinRuleLine {
    std::string name;
    std::string marker = "R";
    std::string description;
};
RavelinRuleLine ReadRavelinRuleLine(std::string_view value);
std::string WriteRavelinRuleLine(const RavelinRuleLine& line);

// MimeType=<first>,<second>,<third> and MIMEImageLink=<pattern>,<second>,
// <third>: none for a line without both commas, which no program reads; the
// third field runs to the end of the line.
struct MimeTypeLine {
    std::string first;
    std::string second;
    std::string third;
};
std::optional<MimeTypeLine> ReadMimeTypeLine(std::string_view value);

struct MimeImageLinkLine {
    std::string pattern;  // "*" names the default link
    std::string second;
    std::string third;
};
std::optional<MimeImageLinkLine> ReadMimeImageLinkLine(std::string_view value);

}  // namespace veltrane::common
