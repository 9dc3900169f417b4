// The account and alias directory.
#include "server/engine/config/user_directory.h"

#include <mutex>

#include "platform/sys/ascii.h"
#include "server/engine/base/log.h"

namespace veltrane::engine {

// Keeps accounts and aliases in two lists, each paired with an index from name to list iterator,
// so a look-up goes through the index while the list keeps the order of adding. List iterators
// stay valid when other entries come and go, which is what lets the index hold them. Changes take
// the one shared mutex exclusively and look-ups take it shared, handing out copies. List and index
// must change together under that lock.
UserRecord ParseUserAccountLine(std::string_view value) {
    return UserRecord(common::ReadUserAccountLine(value));
}

int UserDirectory::AddUser(UserRecord record) {
    if (record.accountName.empty()) return -2;
    std::unique_lock lock(lock_);
    if (userIndex_.Contains(record.accountName)) return -2;
    users_.push_back(std::move(record));
    // The key is read from the stored record, since the parameter has been moved from.
    auto it = std::prev(users_.end());
    userIndex_.Insert(it->accountName, it);
    return 0;
}

int UserDirectory::ReplaceUser(UserRecord record) {
    std::unique_lock lock(lock_);
    auto* found = userIndex_.Find(record.accountName);
    if (!found) return -1;
    auto it = *found;
    // The in-use mark belongs to the running session, not to the new settings.
    record.inUse = it->inUse;
    // The old key goes before the assignment overwrites accountName; the new record may spell the
    // name in other letter case. The list node stays, so the account keeps its place in the order.
    userIndex_.Remove(it->accountName);
    *it = std::move(record);
    userIndex_.Insert(it->accountName, it);
    return 0;
}

int UserDirectory::RemoveUserByName(std::string_view name) {
    if (name.empty()) return 2;
    std::unique_lock lock(lock_);
    auto* found = userIndex_.Find(name);
    if (!found) return 2;
    auto it = *found;
    userIndex_.Remove(name);
    users_.erase(it);
    return 0;
}

std::optional<UserRecord> UserDirectory::FindUser(std::string_view name) const {
    std::shared_lock lock(lock_);
    const auto* found = userIndex_.Find(name);
    if (!found) return std::nullopt;
    return **found;
}

// The target is not looked up, so it may name an account, another alias or nothing; ResolveAlias
// finds out.
int UserDirectory::AddAlias(std::string_view alias, std::string_view target) {
    if (alias.empty() || target.empty()) return -1;
    std::unique_lock lock(lock_);
    if (aliasIndex_.Contains(alias)) return -1;
    aliases_.push_back({std::string(alias), std::string(target)});
    aliasIndex_.Insert(alias, std::prev(aliases_.end()));
    return 0;
}

int UserDirectory::ChangeAliasTarget(std::string_view alias, std::string_view target) {
    if (alias.empty() || target.empty()) return -1;
    std::unique_lock lock(lock_);
    auto* found = aliasIndex_.Find(alias);
    if (!found) return -1;
    (*found)->target = std::string(target);
    return 0;
}

int UserDirectory::RemoveAlias(std::string_view alias) {
    if (alias.empty()) return -1;
    std::unique_lock lock(lock_);
    auto* found = aliasIndex_.Find(alias);
    if (!found) return -1;
    auto it = *found;
    aliasIndex_.Remove(alias);
    aliases_.erase(it);
    return 0;
}

std::optional<std::string> UserDirectory::FindAliasTarget(std::string_view alias) const {
    std::shared_lock lock(lock_);
    const auto* found = aliasIndex_.Find(alias);
    if (!found) return std::nullopt;
    return (*found)->target;
}

std::optional<UserRecord> UserDirectory::ResolveAlias(std::string_view name, int depth) const {
    // Aliases at depths 0 to 14 can still lead to an account looked up at depth 15; a sixteenth
    // alias reaches depth 16 and gives none, which also ends a loop.
    if (depth >= 16) return std::nullopt;
    // An alias wins over an account of the same name. Each step locks and unlocks by itself, so a
    // change may fall between two steps.
    if (auto target = FindAliasTarget(name)) {
        LogEvent(kLogDiagnostic, "Alias entry found for " + std::string(name));
        return ResolveAlias(*target, depth + 1);
    }
    return FindUser(name);
}

bool UserDirectory::TryMarkInUse(std::string_view name) {
    std::unique_lock lock(lock_);
    auto* found = userIndex_.Find(name);
    // Test and set share one exclusive lock, so of two sessions only one gets true. An unknown
    // name also gives false.
    if (!found || (*found)->inUse) return false;
    (*found)->inUse = true;
    return true;
}

void UserDirectory::ClearInUse(std::string_view name) {
    std::unique_lock lock(lock_);
    if (auto* found = userIndex_.Find(name)) (*found)->inUse = false;
}

std::size_t UserDirectory::UserCount() const {
    std::shared_lock lock(lock_);
    return users_.size();
}

std::size_t UserDirectory::AliasCount() const {
    std::shared_lock lock(lock_);
    return aliases_.size();
}

std::list<UserRecord> UserDirectory::Users() const {
    std::shared_lock lock(lock_);
    return users_;
}

}  // namespace veltrane::engine
