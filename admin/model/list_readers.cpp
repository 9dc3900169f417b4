// The readers of the configuration files that hold one kind of list line
// each: users, aliases, parsing fields, ETRN queues, replacement rules,
// domains, mail scan folders, UserLink users and groups, MIME types. Rows are
// appended in file order; a line with too few commas is skipped, and told
// where the server skips it too.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "admin/model/config_readers.h"
#include "admin/model/reader_support.h"
#include "common/account_lines.h"
#include "common/feature_lines.h"
#include "common/processing_lines.h"
#include "common/setting_reading.h"
#include "common/settings_catalogue.h"

namespace veltrane::admin {
namespace {

using namespace detail;
namespace S = common::settings;

// Runs the reading loop over one file, calling `line` for every setting.
void ReadListFile(AdminModel& model, std::string_view name, const common::IniSettingHandler& line) {
    FilePtr file = OpenConfigFile(model, name);
    if (!file) return;
    ReadSettings(model, name, file.get(), line);
}

// The action as the server reads it.
std::int32_t ActionOf(common::DomainActionRead action) {
    static_assert(kUnknownDiscard ==
                      static_cast<std::int32_t>(common::DomainActionRead::kDiscard) &&
                  kUnknownReply == static_cast<std::int32_t>(common::DomainActionRead::kReply));
    return static_cast<std::int32_t>(action);
}

std::uint8_t Bit(bool on) {
    return on ? 1 : 0;
}

}  // namespace

void ReadUsersDat(AdminModel& model) {
    std::unordered_set<std::string> names;
    ReadListFile(model, "users.dat", [&](const std::string& key, const std::string& value) {
        if (!EqualsNoCase(key, S::UserAccount.key)) return;
        const common::UserAccountLine line = common::ReadUserAccountLine(value);
        auto record = std::make_unique<UserAccountRecord>();
        // The server refuses a second line of an account (in any letter
        // case) and then does not start: the line is a row of its own, so
        // that it can be seen and removed alone.
        record->second_line = !names.insert(sys::Upper(line.accountName)).second;
        record->mail_store_directory = line.mailStoreDirectory;
        record->password = line.passwordText;
        // Every field is read by the server's own rule (fields 5, 6 and 15
        // included), so that a save never switches off what the server has on.
        record->remote_user_update = Bit(line.userUpdate);
        record->net_notify = Bit(line.netNotify);
        record->net_notify_account = line.netNotifyAccount;
        record->forwarding = Bit(line.forwarding);
        record->forward_external = Bit(line.forwardExternal);
        record->keep_copy = Bit(line.keepCopy);
        record->forward_as_attachment = Bit(line.forwardAsAttachment);
        record->forward_to = line.forwardTo;
        record->print_queue = line.autoPrintQueue;
        record->netware_password = Bit(line.useNetWarePassword);
        record->mailbox_size_limit = static_cast<std::int32_t>(line.mailboxSizeLimitKb);
        record->ravelin_rule = line.ravelinRule;
        StringTable& table = *model.UserAccountTable;
        StringTableRow* row =
            table.AddRow({EnabledText(line.enabled), line.accountName, line.fullName});
        table.AttachRecord(row, std::move(record));
    });
}

void ReadAliasDat(AdminModel& model) {
    std::unordered_set<std::string> names;
    ReadListFile(model, "alias.dat", [&](const std::string& key, const std::string& value) {
        if (!EqualsNoCase(key, S::AliasAccount.key)) return;
        const auto line = common::ReadAliasLine(value);
        if (!line) {
            NoteUnreadLine(model, S::AliasAccount, value, "no comma between alias and account");
            return;
        }
        // As with accounts, the server refuses a second line of an alias and
        // does not start: its row is marked.
        StringTableRow* row = model.AliasTable->AddRow({line->alias, line->target});
        if (!names.insert(sys::Upper(line->alias)).second)
            model.AliasTable->AttachRecord(row, std::make_unique<AliasSecondLineRecord>());
    });
}

void ReadParseDat(AdminModel& model) {
    ReadListFile(model, "parse.dat", [&](const std::string& key, const std::string& value) {
        if (EqualsNoCase(key, S::To.key)) {
            model.ParseToTable->AddRow(std::vector<std::string>{value});
        } else if (EqualsNoCase(key, S::From.key)) {
            model.ParseFromTable->AddRow(std::vector<std::string>{value});
        } else if (EqualsNoCase(key, S::ScanReceivedLines.key)) {
            model.ScanReceivedLines = common::ReadSwitch(S::ScanReceivedLines, value) ? 1 : 0;
        }
    });
}

void ReadEtrnDat(AdminModel& model) {
    ReadListFile(model, "etrn.dat", [&](const std::string& key, const std::string& value) {
        // The page shows what the server does: a queue written Yes is off,
        // as the server takes only Enabled. A line without all its fields,
        // which the server drops, is told as unread.
        if (EqualsNoCase(key, S::ETRNActivator.key)) {
            if (auto line = common::ReadEtrnActivatorLine(value)) {
                model.ETRNActivatorTable->AddRow(
                    {EnabledText(line->enabled), line->server, line->queueName});
            } else {
                NoteUnreadLine(model, S::ETRNActivator, value, common::kEtrnLineShort);
            }
        } else if (EqualsNoCase(key, S::ETRNServerQueue.key)) {
            // The grid shows the domain first.
            if (auto line = common::ReadEtrnQueueLine(value)) {
                model.ETRNServerQueueTable->AddRow({EnabledText(line->enabled), line->domain,
                                                    line->queueName, line->destination});
            } else {
                NoteUnreadLine(model, S::ETRNServerQueue, value, common::kEtrnLineShort);
            }
        }
    });
}

void ReadReplaceDat(AdminModel& model) {
    ReadListFile(model, "replace.dat", [&](const std::string& key, const std::string& value) {
        if (auto rule = common::ReadReplaceRuleLine(key, value))
            model.ReplaceRuleTable->AddRow({rule->pattern, rule->replacement});
        else
            NoteUnreadLine(model, S::ReplaceRule, value, "no comma between pattern and replacement");
    });
}

// A domain named by two lines of its list (in any letter case) is the later
// line's for the server, whose index a later line takes over; the earlier
// row is marked, and its page notes it.
void ReadDomainDat(AdminModel& model) {
    std::unordered_map<std::string, HostedDomainRecord*> hosted;
    std::unordered_map<std::string, RemoteDomainRecord*> remote;
    ReadListFile(model, "domain.dat", [&](const std::string& key, const std::string& value) {
        if (EqualsNoCase(key, S::HostedDomain.key)) {
            const common::DomainLine line = common::ReadHostedDomainLine(value);
            auto record = std::make_unique<HostedDomainRecord>();
            record->action = ActionOf(line.action);
            HostedDomainRecord*& earlier = hosted[sys::Upper(line.name)];
            if (earlier) earlier->overridden = true;
            earlier = record.get();
            StringTable& table = *model.HostedDomainTable;
            StringTableRow* row = table.AddRow({EnabledText(line.enabled), line.name});
            table.AttachRecord(row, std::move(record));
        } else if (EqualsNoCase(key, S::RemoteDomain.key)) {
            const common::DomainLine line = common::ReadRemoteDomainLine(value);
            auto record = std::make_unique<RemoteDomainRecord>();
            record->use_local_users = line.lookUpLocalUsers ? 1 : 0;
            record->action = ActionOf(line.action);
            record->forward_account = line.forwardAccountName;
            RemoteDomainRecord*& earlier = remote[sys::Upper(line.name)];
            if (earlier) earlier->overridden = true;
            earlier = record.get();
            StringTable& table = *model.RemoteDomainTable;
            StringTableRow* row =
                table.AddRow({EnabledText(line.enabled), line.name, line.destinationHost});
            table.AttachRecord(row, std::move(record));
        }
    });
}

std::vector<std::string> RereadList(AdminModel& model, std::string_view kind) {
    // A file's lists, read again together: its reader fills them all.
    struct FileLists {
        void (*read)(AdminModel&);
        std::vector<std::pair<const common::Setting*, std::unique_ptr<StringTable> AdminModel::*>>
            lists;
    };
    const FileLists files[] = {
        {ReadUsersDat, {{&S::UserAccount, &AdminModel::UserAccountTable}}},
        {ReadAliasDat, {{&S::AliasAccount, &AdminModel::AliasTable}}},
        {ReadDomainDat,
         {{&S::HostedDomain, &AdminModel::HostedDomainTable},
          {&S::RemoteDomain, &AdminModel::RemoteDomainTable}}},
        {ReadParseDat, {{&S::To, &AdminModel::ParseToTable}, {&S::From, &AdminModel::ParseFromTable}}},
        {ReadEtrnDat,
         {{&S::ETRNServerQueue, &AdminModel::ETRNServerQueueTable},
          {&S::ETRNActivator, &AdminModel::ETRNActivatorTable}}},
        {ReadReplaceDat, {{&S::ReplaceRule, &AdminModel::ReplaceRuleTable}}},
        {ReadMailScanDat, {{&S::ScanDir, &AdminModel::ScanDirTable}}},
    };
    for (const FileLists& file : files) {
        const bool holds = std::any_of(file.lists.begin(), file.lists.end(), [&](const auto& l) {
            return l.first->DeltaName() == kind;
        });
        if (!holds) continue;
        std::vector<std::string> kinds;
        for (const auto& [setting, list] : file.lists) {
            (model.*list)->Clear(true);
            kinds.emplace_back(setting->DeltaName());
        }
        file.read(model);
        return kinds;
    }
    return {};
}

void ReadMailScanDat(AdminModel& model) {
    ReadListFile(model, "mailscan.dat", [&](const std::string& key, const std::string& value) {
        if (!EqualsNoCase(key, S::ScanDir.key)) return;
        // The priority shows what the server reads: on only for the word Yes,
        // not for any value beginning with Y.
        const common::ScanDirLine line = common::ReadScanDirLine(value);
        model.ScanDirTable->AddRow(
            {line.folder, line.login, line.password, EnabledText(line.priority)});
    });
}

void ReadUserLinkDat(AdminModel& model) {
    ReadListFile(model, "userlink.dat", [&](const std::string& key, const std::string& value) {
        if (EqualsNoCase(key, S::UserName.key)) {
            model.UserLinkUserTable->AddRow(std::vector<std::string>{value});
        }
    });
}

void ReadAccessDat(AdminModel& model) {
    ReadListFile(model, "access.dat", [&](const std::string& key, const std::string& value) {
        if (!EqualsNoCase(key, S::GroupAccess.key)) return;
        // Read as the server reads it: a line without all its commas is kept,
        // its missing switches off, and "Yes" (what the converter carries
        // over) counts as on as "E" does.
        const common::GroupAccessLine line = common::ReadGroupAccessLine(value);
        auto record = std::make_unique<GroupAccessRecord>();
        record->mail_access = line.mailAccess ? 1 : 0;
        record->user_update = line.userUpdate ? 1 : 0;
        record->password_update = line.passwordUpdate ? 1 : 0;
        StringTable& table = *model.GroupAccessTable;
        StringTableRow* row = table.AddRow(std::vector<std::string>{line.group});
        table.AttachRecord(row, std::move(record));
    });
}

void ReadMimeTypeDat(AdminModel& model) {
    // The one reader that follows sections: each MIME type row carries the
    // name of the section it stood in. The pages show this file, the
    // console's own table of types (read, never written), and say that the
    // server reads HTTP\RES\TYPES.DAT.
    constexpr std::string_view kName = "MIMEType.dat";
    FilePtr file = OpenConfigFile(model, kName);
    if (!file) return;
    std::string section;
    std::string key;
    std::string value;
    int code;
    bool cut = false;
    int lineNumber = 0;
    do {
        code = common::ReadIniLine(file.get(), key, value);
        if (code != common::kIniEndOfFile) ++lineNumber;
        cut = code == common::kIniLineCut &&
              (key.size() >= common::kIniFieldLimit || value.size() >= common::kIniFieldLimit);
        if (!key.empty() && key.front() == '[') {
            std::size_t close = key.find(']');
            if (close != std::string::npos) section = key.substr(1, close - 1);
        }
        if (code == common::kIniNoEquals || key.empty() || value.empty()) continue;
        char first = key.front();
        if (first == ' ' || first == ';' || first == '#') continue;
        common::TrimSpaces(key);
        common::TrimSpaces(value);
        if (EqualsNoCase(key, S::MimeType.key)) {
            if (auto line = common::ReadMimeTypeLine(value))
                model.MimeTypeTable->AddRow({line->first, line->second, section, line->third});
        } else if (EqualsNoCase(key, S::MIMEImageLink.key)) {
            if (auto line = common::ReadMimeImageLinkLine(value))
                model.MimeImageLinkTable->AddRow({line->pattern, line->second, line->third});
        }
    } while (code == common::kIniLineRead || code == common::kIniNoEquals);
    if (cut)
        NoteDamaged(model, kName, lineNumber);
    else if (std::ferror(file.get()))
        NoteDamaged(model, kName);
}

}  // namespace veltrane::admin
