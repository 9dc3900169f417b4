// Domain table and security lists.
#include "server/engine/base/indexes.h"

#include <algorithm>
#include <charconv>

#include "common/account_lines.h"
#include "platform/sys/ascii.h"
#include "server/engine/base/text_utils.h"

namespace veltrane::engine {

namespace {

// Converts by number alone, so the two enums must keep the same values; the assertion below stops
// the build if Reply or Discard drift apart.
DomainAction ParseAction(common::DomainActionRead action) {
    return static_cast<DomainAction>(action);
}

static_assert(static_cast<int>(DomainAction::Discard) ==
                  static_cast<int>(common::DomainActionRead::kDiscard) &&
              static_cast<int>(DomainAction::Reply) ==
                  static_cast<int>(common::DomainActionRead::kReply));

}  // namespace

// Shared by both line parsers. For a hosted domain the three remote-only fields keep their
// defaults (empty texts, false), whatever the line reader filled in.
DomainEntry DomainEntryOf(DomainKind kind, const common::DomainLine& line) {
    DomainEntry entry;
    entry.kind = kind;
    entry.name = line.name;
    entry.enabled = line.enabled;
    entry.action = ParseAction(line.action);
    if (kind == DomainKind::Remote) {
        entry.destinationHost = line.destinationHost;
        entry.lookUpLocalUsers = line.lookUpLocalUsers;
        entry.forwardAccountName = line.forwardAccountName;
    }
    return entry;
}

DomainEntry ParseHostedDomainLine(std::string_view value) {
    return DomainEntryOf(DomainKind::Hosted, common::ReadHostedDomainLine(value));
}

DomainEntry ParseRemoteDomainLine(std::string_view value) {
    return DomainEntryOf(DomainKind::Remote, common::ReadRemoteDomainLine(value));
}

// --- DomainTable -----------------------------------------------------------

int DomainTable::Add(DomainEntry entry, DomainKind kind) {
    if (entry.name.empty()) return -1;
    std::unique_lock lock(lock_);
    // The list chosen decides the kind, whatever the caller put in the entry, so an entry's kind
    // and the list holding it agree. LookupDomain relies on this.
    entry.kind = kind;
    auto& list = ListOf(kind);
    list.push_back(std::move(entry));
    // The indexes can store list iterators because a std::list iterator stays valid while other
    // elements are added or erased. A vector here would leave them dangling.
    auto it = std::prev(list.end());
    IndexOf(kind).Insert(it->name, it);
    // Both kinds share this index and Insert replaces, so a name added as hosted and later as
    // remote is looked up as remote.
    allIndex_.Insert(it->name, it);
    return 0;
}

int DomainTable::AddHostedDomain(DomainEntry entry) {
    return Add(std::move(entry), DomainKind::Hosted);
}
int DomainTable::AddRemoteDomain(DomainEntry entry) {
    return Add(std::move(entry), DomainKind::Remote);
}

int DomainTable::Remove(std::string_view name, DomainKind kind) {
    if (name.empty()) return -1;
    std::unique_lock lock(lock_);
    auto* found = IndexOf(kind).Find(name);
    if (!found) return -1;
    // Copied out first: found points into the kind's index, and the Remove two lines down destroys
    // what it points to.
    auto it = *found;
    allIndex_.Remove(name);
    IndexOf(kind).Remove(name);
    ListOf(kind).erase(it);
    // A name entered twice: let the indexes lead to the remaining entry.
    for (auto other = ListOf(kind).begin(); other != ListOf(kind).end(); ++other) {
        // Each match overwrites the one before, so the newest remaining entry wins. With three
        // entries of one name, removing drops the third; the loop then inserts the first and the
        // second, and the second stays.
        if (sys::EqualsNoCase(other->name, name)) {
            IndexOf(kind).Insert(other->name, other);
            allIndex_.Insert(other->name, other);
        }
    }
    return 0;
}

int DomainTable::RemoveHostedDomain(std::string_view name) {
    return Remove(name, DomainKind::Hosted);
}
int DomainTable::RemoveRemoteDomain(std::string_view name) {
    return Remove(name, DomainKind::Remote);
}

int DomainTable::Modify(DomainEntry entry, DomainKind kind) {
    if (entry.name.empty()) return -1;
    std::unique_lock lock(lock_);
    auto* inKind = IndexOf(kind).Find(entry.name);
    auto* inAll = allIndex_.Find(entry.name);
    if (!inKind || !inAll) return -1;
    auto it = *inAll;
    // The stored kind is kept because the entry stays in its present list. The index keys need no
    // change either: the entry was found under the new name, so old and new names differ at most
    // in letter case.
    entry.kind = it->kind;
    *it = std::move(entry);
    return 0;
}

int DomainTable::ModifyHostedDomain(DomainEntry entry) {
    return Modify(std::move(entry), DomainKind::Hosted);
}
int DomainTable::ModifyRemoteDomain(DomainEntry entry) {
    return Modify(std::move(entry), DomainKind::Remote);
}

// The entry is copied while the shared lock is held, so the caller keeps no pointer into a list
// that a live update may change. On Unknown, copy is left untouched.
DomainLookup DomainTable::LookupDomain(std::string_view name, DomainEntry* copy) const {
    std::shared_lock lock(lock_);
    const auto* found = allIndex_.Find(name);
    if (!found || !(*found)->enabled) return DomainLookup::Unknown;
    if (copy) *copy = **found;
    return (*found)->kind == DomainKind::Hosted ? DomainLookup::Hosted : DomainLookup::Remote;
}

std::vector<DomainEntry> DomainTable::HostedDomains() const {
    std::shared_lock lock(lock_);
    return {hosted_.begin(), hosted_.end()};
}

std::vector<DomainEntry> DomainTable::RemoteDomains() const {
    std::shared_lock lock(lock_);
    return {remote_.begin(), remote_.end()};
}

// --- Security lists ---------------------------------------------------------

std::vector<IpSecurityList::Stored>::iterator IpSecurityList::FirstOf(std::string_view address) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [address](const Stored& s) { return s.entry.address == address; });
}

int IpSecurityList::AddIpSecurityEntry(std::string_view address, std::string_view mask,
                                       std::int64_t value) {
    // Read before the lock is taken, so readers don't wait for the parsing and a refused entry
    // leaves the list unchanged.
    common::AddressReading reading = common::ReadAddressEntry(address, mask);
    if (!reading.entry) return -2;
    Stored stored{{std::string(address), std::string(mask), value}, std::move(*reading.entry)};
    std::unique_lock lock(lock_);
    entries_.push_back(std::move(stored));
    return 0;
}

int IpSecurityList::ModifyIpSecurityEntry(std::string_view address, std::string_view mask) {
    std::unique_lock lock(lock_);
    auto it = FirstOf(address);
    if (it == entries_.end()) return -1;
    common::AddressReading reading = common::ReadAddressEntry(address, mask);
    // A mask that cannot be read gives the same -1 as an address not held, and the old entry
    // stays. On success the entry keeps its position and its value.
    if (!reading.entry) return -1;
    *it = Stored{{std::string(address), std::string(mask), it->entry.value},
                 std::move(*reading.entry)};
    return 0;
}

int IpSecurityList::RemoveIpSecurityEntry(std::string_view address) {
    std::unique_lock lock(lock_);
    auto it = FirstOf(address);
    if (it == entries_.end()) return -1;
    // Later entries with the same address text remain and go on matching.
    entries_.erase(it);
    return 0;
}

int IpSecurityList::CheckIpSecurity(std::string_view address, IpSecurityEntry* matched) const {
    const int mode = mode_.load();
    std::shared_lock lock(lock_);
    if (entries_.empty()) return mode;
    // Text that is no dotted address can match no entry, so it gets the verdict for unlisted
    // addresses.
    auto parsed = ParseDottedAddress(address);
    if (parsed) {
        for (const auto& stored : entries_) {
            if (stored.read.Matches(*parsed)) {
                // Entries are tried in list order, so with overlapping masks the earliest one is
                // reported. Nothing is written when the list is empty or nothing matches.
                if (matched) *matched = stored.entry;
                return mode;
            }
        }
    }
    // In mode Deny (1) a listed address gives 1 and is refused, while an unlisted one gives 0; in
    // mode Allow (0) the two are swapped.
    return mode == 0 ? 1 : 0;
}

std::vector<IpSecurityEntry> IpSecurityList::Entries() const {
    std::shared_lock lock(lock_);
    std::vector<IpSecurityEntry> out;
    for (const auto& stored : entries_) out.push_back(stored.entry);
    return out;
}

std::size_t IpSecurityList::Size() const {
    std::shared_lock lock(lock_);
    return entries_.size();
}

void IpSecurityList::Clear() {
    std::unique_lock lock(lock_);
    entries_.clear();
}

void IpSecurityList::ReplaceWith(const IpSecurityList& other) {
    if (&other == this) return;
    std::vector<Stored> entries;
    {
        // The copy is made under the other list's lock alone, which is released before this list's
        // lock is taken. Two lists replacing each other at once therefore cannot deadlock.
        std::shared_lock theirs(other.lock_);
        entries = other.entries_;
    }
    std::unique_lock lock(lock_);
    entries_ = std::move(entries);
    mode_.store(other.mode_.load());
}

int AddressSecurityList::AddAddressSecurityEntry(std::string_view text) {
    if (text.empty()) return -1;
    std::unique_lock lock(lock_);
    // Only the key's presence counts; the value true is never read. A text added twice is held
    // once, so one removal takes it out.
    index_.Insert(text, true);
    return 0;
}

int AddressSecurityList::RemoveAddressSecurityEntry(std::string_view text) {
    std::unique_lock lock(lock_);
    return index_.Remove(text) ? 0 : -1;
}

int AddressSecurityList::CheckAddressSecurity(std::string_view address) const {
    // Read once, so every return below judges by the same mode even if SetMode runs meanwhile.
    const int mode = mode_.load();
    std::shared_lock lock(lock_);
    if (index_.Size() == 0) return mode;
    if (index_.Contains(address)) return mode;
    auto at = address.find('@');
    if (at != std::string_view::npos && index_.Contains(address.substr(at + 1))) return mode;
    return mode == 0 ? 1 : 0;
}

std::size_t AddressSecurityList::Size() const {
    std::shared_lock lock(lock_);
    return index_.Size();
}

void AddressSecurityList::Clear() {
    std::unique_lock lock(lock_);
    index_.Reset();
}

int NameSecurityList::AddNameSecurityEntry(std::string_view text) {
    std::unique_lock lock(lock_);
    entries_.push_back({std::string(text)});
    // The index holds positions in entries_, so the entry must be appended first. Positions stay
    // right because entries are never removed singly.
    index_.Insert(text, entries_.size() - 1);
    return 0;
}

bool NameSecurityList::PassesSender(std::string_view address, std::string_view domain) const {
    const int mode = mode_.load();
    std::shared_lock lock(lock_);
    if (entries_.empty()) return true;
    const bool listed = index_.Find(address) != nullptr || index_.Find(domain) != nullptr;
    // Listed in mode Allow compares true with true and passes; unlisted in mode Deny compares
    // false with false and passes too. The mixed cases are stopped.
    return listed == (mode == static_cast<int>(SecurityMode::Allow));
}

std::size_t NameSecurityList::Size() const {
    std::shared_lock lock(lock_);
    return entries_.size();
}

void NameSecurityList::Clear() {
    std::unique_lock lock(lock_);
    // Cleared together with the index, whose positions would otherwise point past the end of the
    // list.
    entries_.clear();
    index_.Reset();
}

void NameSecurityList::ReplaceWith(const NameSecurityList& other) {
    if (&other == this) return;
    std::vector<NameSecurityEntry> entries;
    decltype(index_) index;
    {
        // Entries and index are copied under one lock so that the positions fit the entries. Plain
        // positions survive the copy, where iterators would still lead into the other list.
        std::shared_lock theirs(other.lock_);
        entries = other.entries_;
        index = other.index_;
    }
    std::unique_lock lock(lock_);
    entries_ = std::move(entries);
    index_ = std::move(index);
    mode_.store(other.mode_.load());
}

int IsEmptyPath(std::string_view text) {
    int depth = 0;
    for (char c : text) {
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (depth > 0 && c != ' ') {
            // One character other than a space inside brackets settles it: "<a>" gives 0, "< >"
            // gives 1. Text outside brackets is ignored, so "x<>" gives 1 as well.
            return 0;
        }
    }
    return 1;
}

}  // namespace veltrane::engine
