// The server's directory of mail accounts and aliases. Every look-up hands back
// a copy, and the directory guards itself, so session threads may resolve names
// while a live update on the window thread changes the directory.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "common/account_lines.h"
#include "server/engine/base/indexes.h"

namespace veltrane::engine {

// One account: the UserAccount line of USERS.DAT as every program reads it,
// and the run-time fields the mail handling keeps beside it.
struct UserRecord : common::UserAccountLine {
    UserRecord() {
        netNotify = true;  // 1 in a fresh record
        keepCopy = true;
    }
    explicit UserRecord(common::UserAccountLine line) : common::UserAccountLine(std::move(line)) {}

    bool inUse = false;  // held by a POP3 session or a self-service change
};

// Builds a record from the value of a UserAccount line (missing fields empty).
UserRecord ParseUserAccountLine(std::string_view value);

class UserDirectory {
  public:
    // 0, or -2 when the name is held already (in any letter case) or empty.
    int AddUser(UserRecord record);
    // 0 when a record of that name was held and is replaced in place; -1 otherwise.
    int ReplaceUser(UserRecord record);
    // 0 removed; 2 when the name is empty or not held.
    int RemoveUserByName(std::string_view name);
    std::optional<UserRecord> FindUser(std::string_view name) const;

    int AddAlias(std::string_view alias, std::string_view target);
    int ChangeAliasTarget(std::string_view alias, std::string_view target);
    int RemoveAlias(std::string_view alias);
    std::optional<std::string> FindAliasTarget(std::string_view alias) const;

    // The account a name leads to through at most 15 aliases; none for a longer
    // chain or a loop.
    std::optional<UserRecord> ResolveAlias(std::string_view name, int depth = 0) const;

    // Sets the in-use mark of the directory's own record when it was clear, in
    // one step: true when this call set it.
    bool TryMarkInUse(std::string_view name);
    void ClearInUse(std::string_view name);

    std::size_t UserCount() const;
    std::size_t AliasCount() const;
    // Account records in the order they were added.
    std::list<UserRecord> Users() const;

  private:
    using UserList = std::list<UserRecord>;
    struct Alias {
        std::string name;
        std::string target;
    };
    using AliasList = std::list<Alias>;

    mutable std::shared_mutex lock_;
    UserList users_;
    Indexer<UserList::iterator> userIndex_;
    AliasList aliases_;
    Indexer<AliasList::iterator> aliasIndex_;
};

// 1 when `entered` is the account's password, 0 otherwise.
int CheckUserPassword(const UserRecord& record, std::string_view entered, bool allowBlankPasswords);

}  // namespace veltrane::engine
