/*
 * Reads and writes comma-separated list lines and replays subscription changes on lists of
 * members. The line readers split a value and assign its fields by position, and the writers join
 * them in the same order. A replay takes a list's members over at the first change to it, works on
 * them through hash indexes, and puts them back in Finish, which the destructor calls too. Until
 * then the caller must not read that list.
 */
#include "common/processing_lines.h"

#include <algorithm>

#include "common/feature_lines.h"
#include "common/password_codec.h"
#include "platform/sys/ascii.h"

namespace veltrane::common {

// Needs a separator past the first character and a colon somewhere after it: "srv/C:\in" passes
// with the separator at 3 and the colon at 5, while "C:\in" fails because its colon comes first.
bool ScanDirLine::ServerPath() const {
    const std::size_t slash = folder.find_first_of("/\\");
    return slash != std::string::npos && slash > 0 &&
           folder.find(':', slash + 1) != std::string::npos;
}

std::string ScanDirLine::ServerName() const {
    return ServerPath() ? folder.substr(0, folder.find_first_of("/\\")) : std::string();
}

std::string ScanDirLine::SearchPattern() const {
    // back() may not be called on an empty string; an empty folder takes the separator and gives
    // "\*.MSG".
    const char last = folder.empty() ? '\0' : folder.back();
    return folder + (last == '\\' || last == '/' ? "" : "\\") + "*.MSG";
}

bool ReadScanDirPriority(std::string_view field) {
    return sys::EqualsNoCase(field, "Yes");
}

ScanDirLine ReadScanDirLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 4, LastField::kEndsAtComma);
    return {f[0], f[1], DecodePasswordText(f[2]), ReadScanDirPriority(f[3])};
}

std::string WriteScanDirLine(const ScanDirLine& line) {
    return line.folder + "," + line.login + "," + EncodePasswordText(line.password) + "," +
           (line.priority ? "Yes" : "No");
}

AutoCCLine ReadAutoCCLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 3);
    AutoCCLine line;
    line.address = f[0];
    const std::string& options = f[1];
    for (std::size_t i = 0; i < line.options.size() && i < options.size(); ++i)
        line.options[i] = options[i] == '1';
    line.targets = BarItems(f[2]);
    if (options.size() < kAutoCCOptionDigits)
        line.notRead = kAutoCCOptionsShort;
    else if (f[2].empty())
        line.notRead = kAutoCCWithoutTargets;
    return line;
}

std::string WriteAutoCCOptions(const AutoCCLine& line) {
    // The loop writes by index without a check, so kAutoCCOptionsWritten must be at least the
    // number of switches in line.options.
    std::string options(kAutoCCOptionsWritten, '0');
    for (std::size_t i = 0; i < line.options.size(); ++i)
        if (line.options[i]) options[i] = '1';
    return options;
}

std::string WriteAutoCCLine(const AutoCCLine& line) {
    std::string targets;
    for (const std::string& target : line.targets) targets += (targets.empty() ? "" : "|") + target;
    return line.address + "," + WriteAutoCCOptions(line) + "," + targets;
}

RavelinRuleLine ReadRavelinRuleLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 3);
    return {f[0], f[1], f[2]};
}

std::string WriteRavelinRuleLine(const RavelinRuleLine& line) {
    return line.name + "," + line.marker + "," + line.description;
}

int ApplySubscriptionLine(std::string_view key, std::string_view value,
                          std::vector<SubscribedList>& lists) {
    // The replay's destructor writes the members back before the caller goes on.
    SubscriptionReplay replay(lists);
    return replay.Apply(key, value);
}

// One list's members during a replay. An address is added only while none
// equal to it is held, so at any time the members equal to an address are
// either the one added (which stands in front of the others) or those of
// the list as it was that are still there: the first equal one is found
// without a search.
struct SubscriptionReplay::Members {
    using Index = std::unordered_map<std::string, std::vector<std::size_t>, sys::NoCaseHash,
                                     sys::NoCaseEqual>;
    // Must stay declared ahead of beforeGone, whose size is taken from it after the move.
    std::vector<std::string> before;  // the list as it was
    std::vector<bool> beforeGone;
    Index beforeHeld;                // by address, the positions still held, the first at the back
    std::vector<std::string> added;  // in the order they came; newest in front at the end
    std::vector<bool> addedGone;
    std::unordered_map<std::string, std::size_t, sys::NoCaseHash, sys::NoCaseEqual> addedHeld;

    explicit Members(std::vector<std::string> members)
        : before(std::move(members)), beforeGone(before.size(), false) {
        // Runs backwards so that the lowest position ends at the back: for {a, b, a} the address a
        // holds {2, 0}, and a removal pops 0 first.
        for (std::size_t i = before.size(); i-- > 0;) beforeHeld[before[i]].push_back(i);
    }

    // Returns the change in the member count. The value must not be empty, which the caller
    // checks; a first character other than "+" removes.
    int Apply(std::string_view value) {
        const std::string_view address = value.substr(1);
        const auto inFront = addedHeld.find(address);
        const auto behind =
            inFront == addedHeld.end() ? beforeHeld.find(address) : beforeHeld.end();
        const bool held = inFront != addedHeld.end() || behind != beforeHeld.end();
        if (value.front() == '+') {
            if (held || address.empty()) return 0;
            addedHeld.emplace(std::string(address), added.size());
            added.emplace_back(address);
            addedGone.push_back(false);
            return 1;
        }
        if (!held) return 0;
        if (inFront != addedHeld.end()) {
            // Members are flagged, not erased, since the indexes hold positions that have to stay
            // valid.
            addedGone[inFront->second] = true;
            addedHeld.erase(inFront);
        } else {
            beforeGone[behind->second.back()] = true;
            behind->second.pop_back();
            if (behind->second.empty()) beforeHeld.erase(behind);
        }
        return -1;
    }

    // Newest additions come first, then the survivors in their old order: {x, y} after +a, +b, -x,
    // +x gives {x, b, a, y}. The strings are moved out, so it can run only once.
    std::vector<std::string> Result() {
        std::vector<std::string> members;
        for (std::size_t i = added.size(); i-- > 0;)
            if (!addedGone[i]) members.push_back(std::move(added[i]));
        for (std::size_t i = 0; i < before.size(); ++i)
            if (!beforeGone[i]) members.push_back(std::move(before[i]));
        return members;
    }
};

SubscriptionReplay::SubscriptionReplay(std::vector<SubscribedList>& lists)
    : lists_(lists), members_(lists.size()) {
    // try_emplace keeps the first index, so of lists with an equal address only the first is
    // changed. The indexes stay in use until the end, so the vector must not be reordered or
    // resized meanwhile.
    for (std::size_t i = 0; i < lists.size(); ++i)
        firstList_.try_emplace(std::string(lists[i].address), i);
}

SubscriptionReplay::~SubscriptionReplay() {
    Finish();
}

int SubscriptionReplay::Apply(std::string_view key, std::string_view value) {
    if (value.empty()) return 0;
    const auto list = firstList_.find(key);
    if (list == firstList_.end() || !lists_[list->second].members) return 0;
    std::unique_ptr<Members>& members = members_[list->second];
    if (!members) members = std::make_unique<Members>(std::move(*lists_[list->second].members));
    return members->Apply(value);
}

void SubscriptionReplay::Finish() {
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (!members_[i]) continue;
        *lists_[i].members = members_[i]->Result();
        // Leaves a second call nothing to do, as when the destructor follows an explicit Finish,
        // and lets a later Apply start from the list just written.
        members_[i].reset();
    }
}

namespace {

// The three fields of a MIME table line, or none without both commas.
std::optional<std::array<std::string, 3>> ThreeFields(std::string_view value) {
    const ListFields f = SplitListLine(value, 3);
    // "a,b" has one comma and gives none, which both readers below pass on.
    if (!f.Written(2)) return std::nullopt;
    return std::array<std::string, 3>{f[0], f[1], f[2]};
}

}  // namespace

std::optional<MimeTypeLine> ReadMimeTypeLine(std::string_view value) {
    auto f = ThreeFields(value);
    if (!f) return std::nullopt;
    return MimeTypeLine{(*f)[0], (*f)[1], (*f)[2]};
}

std::optional<MimeImageLinkLine> ReadMimeImageLinkLine(std::string_view value) {
    auto f = ThreeFields(value);
    if (!f) return std::nullopt;
    return MimeImageLinkLine{(*f)[0], (*f)[1], (*f)[2]};
}

}  // namespace veltrane::common
