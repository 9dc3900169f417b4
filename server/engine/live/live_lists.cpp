// Delta files' MOD, ADD and DEL lines: the lists the running server holds in
// memory (pick-up folders, domains, accounts, aliases, remote-console
// passwords, ETRN queues, parse fields, firewalls) brought up to date with
// what the console has already written into the files.
#include "server/engine/live/live_lists.h"

#include "common/account_lines.h"
#include "common/address_entry.h"
#include "common/delta_format.h"
#include "common/feature_lines.h"
#include "common/ini_line.h"
#include "common/main_list_lines.h"
#include "common/password_codec.h"
#include "common/processing_lines.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "server/engine/base/indexes.h"
#include "server/engine/base/text_utils.h"
#include "server/engine/config/user_directory.h"
#include "server/engine/live/live_reread.h"
#include "server/engine/live/live_settings.h"

namespace veltrane::engine {

namespace {

namespace settings = common::settings;

// What a list line does to its item, named on the line by its verb (MOD, ADD,
// DEL).
enum class ListVerb { kModify, kAdd, kDelete };

// ---------------------------------------------------------------------------
// Firewalls and address rejection. The lines of a list are applied at once, as
// its mode is (live_settings.cpp). The NNTP firewall is read by nothing in the
// server, at start or here: there is no NNTP listener.

template <class List>
struct SecurityListRow {
    const common::Setting* list;  // its lines' kind is the setting's delta name
    const char* title;            // the list's log lines: "Added <title> entry: <value>"
    List* (*held)(EngineState&);
};

const SecurityListRow<IpSecurityList> kIpFirewalls[] = {
    {&settings::POPAddressSecurity, "POP firewall",
     [](EngineState& s) { return s.popAccess.get(); }},
    {&settings::SMTPAddressSecurity, "SMTP firewall",
     [](EngineState& s) { return s.smtpAccess.get(); }},
    {&settings::IMAPAddressSecurity, "IMAP firewall",
     [](EngineState& s) { return s.otherServiceAccess[0].get(); }},
    {&settings::HTTPAddressSecurity, "HTTP firewall",
     [](EngineState& s) { return s.otherServiceAccess[2].get(); }},
    {&settings::KavrinAddressSecurity, "Kavrin firewall",
     [](EngineState& s) { return s.otherServiceAccess[3].get(); }},
    {&settings::AntiRelayAddressSecurity, "anti-relay list",
     [](EngineState& s) { return s.antiRelay.get(); }},
};

const SecurityListRow<AddressSecurityList> kRejectionLists[] = {
    {&settings::MAILFROMRejectionAddress, "MAIL FROM rejection",
     [](EngineState& s) { return s.senderRejection.get(); }},
    {&settings::RCPTTORejectionAddress, "RCPT TO rejection",
     [](EngineState& s) { return s.recipientRejection.get(); }},
};

void LogListChange(ListVerb verb, const char* title, std::string_view value, bool done) {
    const std::string what = std::string(title) + " entry";
    std::string text;
    if (verb == ListVerb::kAdd)
        text = "Added " + what + ": ";
    else if (verb == ListVerb::kModify)
        text = done ? "Modified " + what + ": " : "No " + what + " to modify: ";
    else
        text = done ? "Removed " + what + ": " : "No " + what + " to remove: ";
    LogEvent(kLogLimited, text + std::string(value));
}

// ADD "address,mask", MOD "address,new mask" (the first entry of the address),
// DEL "address" (its first entry). An ADD is read as the line it adds is read
// at start-up, so the list held live is the list held after a restart.
void IpListChange(IpSecurityList& list, const char* title, ListVerb verb, std::string_view value) {
    std::string address, mask;
    const bool noComma = common::ReadAddressLine(value, &address, &mask).no_comma;
    if (verb == ListVerb::kAdd) {
        if (noComma) {
            LogEvent(kLogNone, "Warning!  Malformed security config line, discarding");
            return;
        }
        if (list.AddIpSecurityAddress(address, mask) == -2) {
            LogEvent(kLogNone, "Warning!  Malformed security IP address, discarding");
            return;
        }
        LogListChange(verb, title, value, true);
    } else if (verb == ListVerb::kModify) {
        LogListChange(verb, title, value, list.ModifyIpSecurityEntry(address, mask) == 0);
    } else {
        LogListChange(verb, title, value, list.RemoveIpSecurityEntry(address) == 0);
    }
}

// ADD and DEL of one address or domain; the console writes no MOD for these.
void RejectionListChange(AddressSecurityList& list, const char* title, ListVerb verb,
                         std::string_view value) {
    if (verb == ListVerb::kAdd && list.AddAddressSecurityEntry(value) == 0)
        LogListChange(verb, title, value, true);
    else if (verb == ListVerb::kDelete)
        LogListChange(verb, title, value, list.RemoveAddressSecurityEntry(value) == 0);
}

// False when the kind is none of these lists.
bool SecurityListChange(EngineContext& c, std::string_view kind, ListVerb verb,
                        std::string_view value) {
    for (const auto& row : kIpFirewalls) {
        if (!sys::EqualsNoCase(kind, row.list->DeltaName())) continue;
        if (IpSecurityList* list = row.held(c.state)) IpListChange(*list, row.title, verb, value);
        return true;
    }
    for (const auto& row : kRejectionLists) {
        if (!sys::EqualsNoCase(kind, row.list->DeltaName())) continue;
        if (AddressSecurityList* list = row.held(c.state))
            RejectionListChange(*list, row.title, verb, value);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Lists

bool Is(std::string_view kind, std::string_view name) {
    return sys::EqualsNoCase(kind, name);
}

// A list whose lines name it by its catalogued setting's delta name.
bool Is(std::string_view kind, const common::Setting& list) {
    return Is(kind, list.DeltaName());
}

void ScanDirChange(EngineContext& c, ListVerb verb, std::string_view value) {
    const common::ScanDirLine line = common::ReadScanDirLine(value);
    const std::string& folder_text = line.folder;
    if (verb == ListVerb::kAdd) {
        ScanFolder folder = ScanFolderOf(value);
        c.state.scanFolders.Write(
            [&folder](auto& list) { list.insert(list.begin(), std::move(folder)); });
        LogEvent(kLogLimited, "Added MailScan dir: " + folder_text);
        return;
    }
    const std::string pattern = line.SearchPattern();
    bool found = c.state.scanFolders.Write([&](std::vector<ScanFolder>& list) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (!sys::EqualsNoCase(it->searchPattern, pattern)) continue;
            if (verb == ListVerb::kModify)
                *it = ScanFolderOf(value);
            else
                list.erase(it);
            return true;
        }
        return false;
    });
    if (verb == ListVerb::kModify)
        LogEvent(found ? kLogNone : kLogLimited,
                 found ? "MailScan dir modified" : "MailScan dir not found for modification");
    else if (found)
        LogEvent(kLogLimited, "Removed MailScan dir: " + folder_text);
}

void DomainChange(EngineContext& c, ListVerb verb, bool hosted, std::string_view value) {
    DomainTable* table = c.state.domains.get();
    if (!table) return;
    if (verb == ListVerb::kDelete) {
        std::string name(value);
        int rc = hosted ? table->RemoveHostedDomain(name) : table->RemoveRemoteDomain(name);
        if (rc == 0)
            LogEvent(kLogLimited,
                     (hosted ? "Removed hosted domain: " : "Removed remote domain: ") + name);
        else
            LogEvent(kLogLimited, hosted ? "Hosted domain not found for removal"
                                         : "Remote domain not found for removal");
        return;
    }
    DomainEntry entry = hosted ? ParseHostedDomainLine(value) : ParseRemoteDomainLine(value);
    std::string name = entry.name;
    if (verb == ListVerb::kAdd) {
        int rc = hosted ? table->AddHostedDomain(std::move(entry))
                        : table->AddRemoteDomain(std::move(entry));
        if (rc == 0)
            LogEventFormat(kLogDiagnostic,
                           hosted ? "Hosted domain '%s' added" : "Remote domain '%s' added", name);
        else
            LogEvent(kLogNone, hosted ? "Failed to add hosted domain index entry"
                                      : "Failed to add remote domain index entry");
    } else {
        int rc = hosted ? table->ModifyHostedDomain(std::move(entry))
                        : table->ModifyRemoteDomain(std::move(entry));
        if (rc == 0)
            LogEventFormat(kLogDiagnostic,
                           hosted ? "Hosted domain '%s' modified" : "Remote domain '%s' modified",
                           name);
        else
            LogEvent(kLogNone, hosted ? "Failed to modify hosted domain index entry"
                                      : "Failed to modify remote domain index entry");
    }
}

// An account or alias line's value as the reading of its file takes it
// (trimmed of blanks), so that a live change holds what a restart would: a
// line whose name is blanks alone has no name, and a blank before a name is
// none. A removal's key drops only the blanks before it.
std::string AsReadFromFile(std::string_view value, ListVerb verb) {
    std::string read(value);
    if (verb == ListVerb::kDelete) {
        const std::size_t first = read.find_first_not_of(' ');
        read.erase(0, first == std::string::npos ? read.size() : first);
    } else {
        common::TrimSpaces(read);
    }
    return read;
}

void UserChange(EngineContext& c, ListVerb verb, std::string_view given) {
    UserDirectory* users = c.state.users.get();
    if (!users) return;
    const std::string value = AsReadFromFile(given, verb);
    if (verb == ListVerb::kDelete) {
        std::string name(value);
        if (users->RemoveUserByName(name) == 0)
            LogEventFormat(kLogLimited, "User account '%s' removed", name);
        else
            LogEventFormat(kLogLimited, "Delete user failed, account '%s' not found", name);
        return;
    }
    UserRecord record = ParseUserAccountLine(value);
    std::string name = record.accountName;
    if (verb == ListVerb::kAdd) {
        if (users->AddUser(std::move(record)) == 0)
            LogEvent(kLogLimited, "Added account: " + name);
        else if (name.empty())
            LogEvent(kLogNone, "Account line without a name not added");
        else
            LogEvent(kLogNone, "Out of memory adding user: " + name);
    } else {
        if (users->ReplaceUser(std::move(record)) == 0)
            LogEvent(kLogLimited, "Modified account: " + name);
        else
            LogEventFormat(kLogNone, "User '%s' not found for modification", name);
    }
}

void AliasChange(EngineContext& c, ListVerb verb, std::string_view given) {
    UserDirectory* users = c.state.users.get();
    if (!users) return;
    const std::string value = AsReadFromFile(given, verb);
    if (verb == ListVerb::kDelete) {
        std::string name(value);
        if (users->RemoveAlias(name) == 0)
            LogEventFormat(kLogLimited, "Removed alias entry - %s", name);
        else
            LogEventFormat(kLogLimited, "Alias entry '%s' not found", name);
        return;
    }
    const auto line = common::ReadAliasLine(value);
    if (!line) {
        LogEvent(kLogNone, verb == ListVerb::kAdd ? "Add alias failed, incorrect format"
                                                  : "Mod alias failed, incorrect format");
        return;
    }
    const std::string& alias = line->alias;
    const std::string& target = line->target;
    if (verb == ListVerb::kAdd) {
        if (users->AddAlias(alias, target) == 0)
            LogEventFormat2(kLogLimited, "Added alias %s -> %s", alias, target);
        else
            LogEvent(kLogNone, "Memory failure or invalid alias entry adding alias");
    } else {
        if (users->ChangeAliasTarget(alias, target) == 0)
            LogEventFormat2(kLogLimited, "Modified alias %s -> %s", alias, target);
        else
            LogEvent(kLogNone, "Modify alias failed, either alias not found or low memory");
    }
}

// A session logged on through an item that is removed or changed ends, as
// every session does when the service is switched off: it must not keep
// what the item no longer grants.
void EndSessionsOfItem(EngineContext& c, const std::string& name) {
    if (c.services.endRemoteConsoleSessions) c.services.endRemoteConsoleSessions(name);
}

void KavrinPasswordChange(EngineContext& c, ListVerb verb, std::string_view value) {
    if (verb == ListVerb::kDelete) {
        if (value.empty()) {
            LogEvent(kLogNone, "Delete Kavrin password failed, incorrect format");
            return;
        }
        bool found = c.state.kavrinPasswords.Write([&](std::vector<KavrinPasswordEntry>& list) {
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (sys::EqualsNoCase(it->name, value)) {
                    list.erase(it);
                    return true;
                }
            }
            return false;
        });
        LogEvent(kLogLimited,
                 (found ? "Deleted Kavrin password: " : "Kavrin password not found for delete: ") +
                     std::string(value));
        if (found) EndSessionsOfItem(c, std::string(value));
        return;
    }
    // The line as the start-up reading takes it. An item without a password
    // is in force neither there nor here: a change to one removes the item.
    const common::KavrinPasswordLine line = common::ReadKavrinPasswordLine(value);
    if (!line.notRead.empty()) {
        LogEvent(kLogNone, verb == ListVerb::kAdd
                               ? "Add Kavrin password failed, incorrect format"
                               : "Modify Kavrin password failed, incorrect format");
        if (verb == ListVerb::kModify && !line.noComma &&
            c.state.kavrinPasswords.Write([&](std::vector<KavrinPasswordEntry>& list) {
                return std::erase_if(list, [&](const KavrinPasswordEntry& held) {
                    return sys::EqualsNoCase(held.name, line.name);
                });
            }) > 0)
            EndSessionsOfItem(c, line.name);
        return;
    }
    KavrinPasswordEntry entry;
    entry.name = line.name;
    entry.passwordLine = line.password + "\r\n";
    entry.privileges = line.PrivilegeBits();
    std::string name = entry.name;
    // A session reads the list under the reader lock, so an entry is never
    // replaced or freed under it. An ADD of a name already listed replaces it;
    // one that restates the item grants nothing new and takes nothing away,
    // so its sessions go on.
    bool changed = false;
    std::string heldName;  // the item replaced, as it was spelled
    bool replaced = c.state.kavrinPasswords.Write([&](std::vector<KavrinPasswordEntry>& list) {
        for (auto& held : list) {
            if (sys::EqualsNoCase(held.name, entry.name)) {
                changed = held.passwordLine != entry.passwordLine ||
                          held.privileges != entry.privileges;
                heldName = held.name;
                held = std::move(entry);
                return true;
            }
        }
        if (verb == ListVerb::kAdd) list.insert(list.begin(), std::move(entry));
        return false;
    });
    if (verb == ListVerb::kAdd) {
        LogEvent(kLogLimited, "Added Kavrin password: " + name);
        // An ADD of a name already held, in any letter case, took that
        // item's place rather than adding one: the log names the item gone.
        if (replaced) LogEvent(kLogLimited, "Replaced Kavrin password: " + heldName);
    } else if (replaced) {
        LogEvent(kLogLimited, "Modified Kavrin password: " + name);
    } else {
        LogEvent(kLogLimited, "Modify Kavrin password failed, entry not found");
    }
    if (changed) EndSessionsOfItem(c, name);
}

void EtrnQueueChange(EngineContext& c, ListVerb verb, std::string_view value) {
    if (verb == ListVerb::kDelete) {
        // The queue name and the domain name the queue that goes.
        const common::EtrnQueueKey key = common::ReadEtrnQueueKey(value);
        bool removed = c.state.etrn.Write([&](EtrnTables& tables) {
            auto& list = tables.serverQueues;
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (sys::EqualsNoCase((*it)->queueName, key.queueName) &&
                    (!key.domain || sys::EqualsNoCase((*it)->domain, *key.domain))) {
                    list.erase(it);
                    tables.Reindex();
                    return true;
                }
            }
            return false;
        });
        if (removed)
            LogEventFormat2(kLogLimited, "Removed ETRN queue %s, %s", key.domain.value_or(""),
                            key.queueName);
        return;
    }
    auto line = common::ReadEtrnQueueLine(value);
    if (!line) {
        LogEvent(kLogNone, verb == ListVerb::kAdd
                               ? "Add ETRN server queue failed, incorrect format"
                               : "Mod ETRN server queue failed, incorrect format");
        return;
    }
    auto queue = std::make_shared<EtrnServerQueue>(
        EtrnServerQueue{line->queueName, line->domain, line->destination, line->enabled});
    c.state.etrn.Write([&](EtrnTables& tables) {
        auto& list = tables.serverQueues;
        auto match = [&](const std::shared_ptr<const EtrnServerQueue>& held) {
            // A MOD keeps the queue name, which identifies the queue.
            if (!sys::EqualsNoCase(held->queueName, queue->queueName)) return false;
            return verb == ListVerb::kModify || sys::EqualsNoCase(held->domain, queue->domain);
        };
        for (auto& held : list) {
            if (match(held)) {
                held = queue;
                tables.Reindex();
                return 0;
            }
        }
        list.insert(list.begin(), queue);
        tables.Reindex();
        return 0;
    });
    LogEventFormat2(
        kLogLimited,
        verb == ListVerb::kAdd ? "Added ETRN queue %s, %s" : "Modified ETRN queue %s, %s",
        queue->domain, queue->queueName);
}

void ParseFieldChange(EngineContext& c, ListVerb verb, bool to, std::string_view value) {
    auto& target = to ? c.state.parseTo : c.state.parseFrom;
    std::string field(value);
    if (verb == ListVerb::kAdd) {
        target.Write([&](std::vector<std::string>& list) { list.insert(list.begin(), field); });
        LogEvent(kLogLimited,
                 (to ? "Added parse To field - " : "Added parse From field - ") + field);
    } else if (verb == ListVerb::kDelete) {
        bool removed = target.Write([&](std::vector<std::string>& list) {
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (sys::EqualsNoCase(*it, field)) {
                    list.erase(it);
                    return true;
                }
            }
            return false;
        });
        if (removed)
            LogEventFormat(kLogLimited,
                           to ? "Removing parse To field - %s" : "Removing parse From field - %s",
                           field);
    }
}

int ApplyListLine(EngineContext& c, std::string_view text, std::string_view verbText,
                  ListVerb verb) {
    auto fields = common::SplitDeltaFields(text);
    if (!fields) {
        LogEvent(kLogLimited,
                 "Update file " + std::string(verbText) + " variable contains no data");
        return kNoGroup;
    }
    const auto [kind, value] = *fields;
    if (Is(kind, settings::ScanDir))
        ScanDirChange(c, verb, value);
    else if (Is(kind, settings::HostedDomain))
        DomainChange(c, verb, true, value);
    else if (Is(kind, settings::RemoteDomain))
        DomainChange(c, verb, false, value);
    else if (Is(kind, settings::UserAccount))
        UserChange(c, verb, value);
    else if (Is(kind, settings::AliasAccount))
        AliasChange(c, verb, value);
    else if (Is(kind, settings::KavrinPassword))
        KavrinPasswordChange(c, verb, value);
    else if (Is(kind, settings::ETRNServerQueue))
        EtrnQueueChange(c, verb, value);
    else if (Is(kind, settings::To))
        ParseFieldChange(c, verb, true, value);
    else if (Is(kind, settings::From))
        ParseFieldChange(c, verb, false, value);
    else if (!SecurityListChange(c, kind, verb, value))
        return RereadGroupOfList(kind);
    return kNoGroup;
}

}  // namespace

int ApplyUpdateMod(EngineContext& context, std::string_view text) {
    return ApplyListLine(context, text, common::kDeltaMod, ListVerb::kModify);
}
int ApplyUpdateAdd(EngineContext& context, std::string_view text) {
    return ApplyListLine(context, text, common::kDeltaAdd, ListVerb::kAdd);
}
int ApplyUpdateDel(EngineContext& context, std::string_view text) {
    return ApplyListLine(context, text, common::kDeltaDel, ListVerb::kDelete);
}
}  // namespace veltrane::engine
