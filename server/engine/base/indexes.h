// Name look-ups of the engine: the case-folding Indexer, the domain table, the
// IP / address / name security lists and the reversed-key trie of the DNS caches.
// Each structure that live updates change guards itself with a reader-writer
// lock, so session threads may look names up while the window thread edits.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/address_entry.h"
#include "platform/sys/ascii.h"

namespace veltrane::engine {

// A map from byte texts to values, folding a-z for the ordinary operations and
// taking the bytes as they are for the *Exact ones. Not guarded: its owner is.
template <class V>
class Indexer {
  public:
    // Inserting under an existing key replaces its value.
    int Insert(std::string_view key, V value) {
        return InsertExact(sys::Upper(key), std::move(value));
    }
    int InsertExact(std::string_view key, V value) {
        entries_[std::string(key)] = std::move(value);
        return 0;
    }
    int Remove(std::string_view key) { return RemoveExact(sys::Upper(key)); }
    int RemoveExact(std::string_view key) { return entries_.erase(std::string(key)) ? 1 : 0; }
    // 1 and the old value in `old` when the key is held (the new value is stored).
    int Replace(std::string_view key, V value, V* old = nullptr) {
        auto it = entries_.find(sys::Upper(key));
        if (it == entries_.end()) return 0;
        if (old) *old = it->second;
        it->second = std::move(value);
        return 1;
    }
    const V* Find(std::string_view key) const { return FindExact(sys::Upper(key)); }
    V* Find(std::string_view key) { return FindExact(sys::Upper(key)); }
    const V* FindExact(std::string_view key) const {
        auto it = entries_.find(std::string(key));
        return it == entries_.end() ? nullptr : &it->second;
    }
    V* FindExact(std::string_view key) {
        auto it = entries_.find(std::string(key));
        return it == entries_.end() ? nullptr : &it->second;
    }
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }
    void Reset() { entries_.clear(); }
    std::size_t Size() const { return entries_.size(); }

  private:
    std::map<std::string, V> entries_;
};

// ---------------------------------------------------------------------------
// Domains

enum class DomainKind : int { Hosted = 0, Remote = 1 };
enum class DomainLookup : int { Hosted = 0, Remote = 1, Unknown = 2 };

// What the POP collector does with a downloaded message none of whose
// addresses survives parsing.
enum class DomainAction : int { Postmaster = 0, Reply = 1, Discard = 2 };

struct DomainEntry {
    DomainKind kind = DomainKind::Hosted;
    std::string name;
    std::string destinationHost;     // remote domains only
    std::string forwardAccountName;  // remote domains only
    bool enabled = false;
    DomainAction action = DomainAction::Postmaster;
    bool lookUpLocalUsers = false;  // remote domains only
    // Run-time fields of the mail handling, copied with the entry.
    std::int32_t number = 0;
    std::string text1;
    std::string text2;
    std::uint8_t byte = 0;
};

// The entry of a HostedDomain or RemoteDomain line, as common/account_lines.h
// reads it.
DomainEntry ParseHostedDomainLine(std::string_view value);
DomainEntry ParseRemoteDomainLine(std::string_view value);

class DomainTable {
  public:
    // 0 added, -1 refused (empty name). A name already held is entered again:
    // the indexes then lead to the new entry, both stay in the list.
    int AddHostedDomain(DomainEntry entry);
    int AddRemoteDomain(DomainEntry entry);
    int RemoveHostedDomain(std::string_view name);
    int RemoveRemoteDomain(std::string_view name);
    int ModifyHostedDomain(DomainEntry entry);
    int ModifyRemoteDomain(DomainEntry entry);
    // Hosted, Remote, or Unknown for a name not held or disabled; `copy` receives
    // the entry when given.
    DomainLookup LookupDomain(std::string_view name, DomainEntry* copy = nullptr) const;

    std::vector<DomainEntry> HostedDomains() const;
    std::vector<DomainEntry> RemoteDomains() const;

  private:
    using EntryList = std::list<DomainEntry>;
    int Add(DomainEntry entry, DomainKind kind);
    int Remove(std::string_view name, DomainKind kind);
    int Modify(DomainEntry entry, DomainKind kind);
    EntryList& ListOf(DomainKind kind) { return kind == DomainKind::Hosted ? hosted_ : remote_; }
    Indexer<EntryList::iterator>& IndexOf(DomainKind kind) {
        return kind == DomainKind::Hosted ? hostedIndex_ : remoteIndex_;
    }

    mutable std::shared_mutex lock_;
    EntryList hosted_;
    EntryList remote_;
    Indexer<EntryList::iterator> hostedIndex_;
    Indexer<EntryList::iterator> remoteIndex_;
    Indexer<EntryList::iterator> allIndex_;
};

// ---------------------------------------------------------------------------
// Security lists. A verdict is the list's mode when the text is listed (or the
// list is empty), its opposite otherwise; listeners refuse on verdict 1.

enum class SecurityMode : int { Allow = 0, Deny = 1 };

struct IpSecurityEntry {
    std::string address;
    std::string mask;  // empty: exact entry
    std::int64_t value = 0;
};

class IpSecurityList {
  public:
    void SetMode(SecurityMode mode) { mode_.store(static_cast<int>(mode)); }
    SecurityMode Mode() const { return static_cast<SecurityMode>(mode_.load()); }
    // 0 added; -2 the address is no dotted IPv4 address; -1 out of memory.
    int AddIpSecurityEntry(std::string_view address, std::string_view mask, std::int64_t value);
    int AddIpSecurityAddress(std::string_view address, std::string_view mask) {
        return AddIpSecurityEntry(address, mask, 0);
    }
    // The first entry of that address takes the new mask: 0, -1 not held.
    int ModifyIpSecurityEntry(std::string_view address, std::string_view mask);
    // Removes the first entry of that address: 0 removed, -1 not held.
    int RemoveIpSecurityEntry(std::string_view address);
    int CheckIpSecurity(std::string_view address, IpSecurityEntry* matched = nullptr) const;
    bool IsIpRefused(std::string_view address) const { return CheckIpSecurity(address) == 1; }
    std::vector<IpSecurityEntry> Entries() const;
    std::size_t Size() const;
    void Clear();
    // Takes the other list's entries and mode in one step: a reader meets
    // the old list or the new one, never a list half replaced.
    void ReplaceWith(const IpSecurityList& other);

  private:
    struct Stored {
        IpSecurityEntry entry;
        common::AddressEntry read;  // how the entry matches, as every program reads it
    };
    // The first entry of that address text, under the caller's lock.
    std::vector<Stored>::iterator FirstOf(std::string_view address);

    mutable std::shared_mutex lock_;
    std::atomic<int> mode_{0};
    std::vector<Stored> entries_;
};

using common::ParseDottedAddress;

// Sender and recipient rejection: whole addresses or domains.
class AddressSecurityList {
  public:
    void SetMode(SecurityMode mode) { mode_.store(static_cast<int>(mode)); }
    SecurityMode Mode() const { return static_cast<SecurityMode>(mode_.load()); }
    int AddAddressSecurityEntry(std::string_view text);  // 0, or -1 for an empty text
    int RemoveAddressSecurityEntry(std::string_view text);
    int CheckAddressSecurity(std::string_view address) const;
    std::size_t Size() const;
    void Clear();

  private:
    mutable std::shared_mutex lock_;
    std::atomic<int> mode_{0};
    Indexer<bool> index_;
};

struct NameSecurityEntry {
    std::string text;
};

class NameSecurityList {
  public:
    void SetMode(SecurityMode mode) { mode_.store(static_cast<int>(mode)); }
    SecurityMode Mode() const { return static_cast<SecurityMode>(mode_.load()); }
    int AddNameSecurityEntry(std::string_view text);
    // Whether a sender passes the list: an empty list stops nobody; otherwise
    // a sender whose address or domain is listed passes in mode Allow and is
    // stopped in mode Deny, and an unlisted one the other way round.
    bool PassesSender(std::string_view address, std::string_view domain) const;
    std::size_t Size() const;
    void Clear();
    // Takes the other list's entries and mode in one step.
    void ReplaceWith(const NameSecurityList& other);

  private:
    mutable std::shared_mutex lock_;
    std::atomic<int> mode_{0};
    std::vector<NameSecurityEntry> entries_;
    Indexer<std::size_t> index_;
};

// 1 for "<>", angle brackets holding only blanks, or a text without brackets.
int IsEmptyPath(std::string_view text);

// ---------------------------------------------------------------------------
// The DNS and MX caches: 7-bit keys, optionally reversed so that host names of
// one domain share their path. Guarded by the caches' own semaphores.
template <class V>
class CharTrieIndex {
  public:
    int CharTrieInit(bool reversed) {
        if (initialised_) return -1;
        reversed_ = reversed;
        initialised_ = true;
        return 0;
    }
    int CharTrieInsert(std::string_view key, V value) {
        if (key.empty()) return 0;
        entries_[Key(key)] = std::move(value);
        return 0;
    }
    int CharTrieRemove(std::string_view key) {
        if (key.empty()) return 0;
        return entries_.erase(Key(key)) ? 0 : -1;
    }
    const V* CharTrieFind(std::string_view key) const {
        if (key.empty()) return nullptr;
        auto it = entries_.find(Key(key));
        return it == entries_.end() ? nullptr : &it->second;
    }
    bool Reversed() const { return reversed_; }
    std::size_t Size() const { return entries_.size(); }

  private:
    std::string Key(std::string_view key) const {
        std::string k;
        k.reserve(key.size());
        for (char c : key) k.push_back(static_cast<char>(c & 0x7F));
        if (reversed_) k.assign(k.rbegin(), k.rend());
        return k;
    }
    bool initialised_ = false;
    bool reversed_ = false;
    std::map<std::string, V> entries_;
};

}  // namespace veltrane::engine
