// The readers of the configuration files that hold one kind of list line
// each: users, aliases, parsing fields, ETRN queues, replacement rules,
// domains, mail scan folders, UserLink users and groups, MIME types. Rows are
// appended in file order; a line with too few commas is skipped.
#include "admin/model/config_readers.h"
#include "admin/model/reader_support.h"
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

// The action letter as the server reads it, in either case.
std::int32_t ActionFromField(std::string_view field) {
    static_assert(kUnknownDiscard ==
                      static_cast<std::int32_t>(common::DomainActionRead::kDiscard) &&
                  kUnknownReply == static_cast<std::int32_t>(common::DomainActionRead::kReply));
    return static_cast<std::int32_t>(common::ReadDomainAction(field));
}

std::uint8_t Bit(bool on) {
    return on ? 1 : 0;
}

}  // namespace

void ReadUsersDat(AdminModel& model) {
    ReadListFile(model, "users.dat", [&](const std::string& key, const std::string& value) {
        if (!EqualsNoCase(key, S::UserAccount.key)) return;
        const auto f = PaddedFields(value, 16);
        // The server takes the first line of an account; a later one stays
        // in the file as it is, unseen and untouched by a save.
        if (model.UserAccountTable->FindNoCase(f[0], 1)) return;
        auto record = std::make_unique<UserAccountRecord>();
        record->mail_store_directory = f[2];
        record->password = f[3];
        // The server takes "Yes" as well as "Enabled" here (older files and
        // the converter write "Yes"); so does the console, or a save would
        // switch such an account's setting off.
        record->remote_user_update = Bit(BeginsWith(f[5], 'E') || BeginsWith(f[5], 'Y'));
        record->net_notify = Bit(BeginsWith(f[6], 'E') || BeginsWith(f[6], 'Y'));
        record->net_notify_account = f[7];
        record->forwarding = Bit(BeginsWith(f[8], 'Y'));
        record->forward_external = Bit(BeginsWith(f[9], 'Y'));
        record->keep_copy = Bit(BeginsWith(f[10], 'Y'));
        record->forward_as_attachment = Bit(BeginsWith(f[11], 'Y'));
        record->forward_to = f[12];
        record->print_queue = f[13];
        record->netware_password = Bit(BeginsWith(f[14], 'Y'));
        record->mailbox_size_limit = LeadingNumber(f[15]);
        record->ravelin_rule = f[16];
        StringTable& table = *model.UserAccountTable;
        StringTableRow* row = table.AddRow({EnabledOrYesText(f[4]), f[0], f[1]});
        table.AttachRecord(row, std::move(record));
    });
}

void ReadAliasDat(AdminModel& model) {
    ReadListFile(model, "alias.dat", [&](const std::string& key, const std::string& value) {
        if (!EqualsNoCase(key, S::AliasAccount.key)) return;
        auto f = SplitFields(value, 1);
        // As with accounts, the first line of an alias is the one in force.
        if (f && !model.AliasTable->FindNoCase((*f)[0], 0)) model.AliasTable->AddRow(*f);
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
        // Unlike the older console, which showed a queue written Yes as
        // enabled, it shows what the server does: such a queue is off. A line
        // without all its fields, which the server drops, is told as unread.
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
        // A ReplaceRule line carries "pattern,replacement"; any other key is
        // the pattern itself, with the value as its replacement.
        if (EqualsNoCase(key, S::ReplaceRule.key)) {
            if (auto f = SplitFields(value, 1)) model.ReplaceRuleTable->AddRow(*f);
        } else {
            model.ReplaceRuleTable->AddRow({key, value});
        }
    });
}

void ReadDomainDat(AdminModel& model) {
    ReadListFile(model, "domain.dat", [&](const std::string& key, const std::string& value) {
        if (EqualsNoCase(key, S::HostedDomain.key)) {
            const auto f = PaddedFields(value, 2);
            auto record = std::make_unique<HostedDomainRecord>();
            record->action = ActionFromField(f[2]);
            StringTable& table = *model.HostedDomainTable;
            StringTableRow* row = table.AddRow({EnabledOrYesText(f[1]), f[0]});
            table.AttachRecord(row, std::move(record));
        } else if (EqualsNoCase(key, S::RemoteDomain.key)) {
            const auto f = PaddedFields(value, 5);
            auto record = std::make_unique<RemoteDomainRecord>();
            record->use_local_users = common::ReadDomainSwitch(f[3]) ? 1 : 0;
            record->action = ActionFromField(f[4]);
            record->forward_account = f[5];
            StringTable& table = *model.RemoteDomainTable;
            StringTableRow* row = table.AddRow({EnabledOrYesText(f[1]), f[0], f[2]});
            table.AttachRecord(row, std::move(record));
        }
    });
}

void ReadMailScanDat(AdminModel& model) {
    ReadListFile(model, "mailscan.dat", [&](const std::string& key, const std::string& value) {
        if (!EqualsNoCase(key, S::ScanDir.key)) return;
        // Unlike the older console, which showed any value beginning with Y
        // as on, the priority shows what the server reads: the word Yes.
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
        auto f = SplitFields(value, 3);
        if (!f) return;
        auto record = std::make_unique<GroupAccessRecord>();
        record->mail_access = BeginsWith((*f)[1], 'E') ? 1 : 0;
        record->user_update = BeginsWith((*f)[2], 'E') ? 1 : 0;
        record->password_update = BeginsWith((*f)[3], 'E') ? 1 : 0;
        StringTable& table = *model.GroupAccessTable;
        StringTableRow* row = table.AddRow(std::vector<std::string>{(*f)[0]});
        table.AttachRecord(row, std::move(record));
    });
}

void ReadMimeTypeDat(AdminModel& model) {
    // The one reader that follows sections: each MIME type row carries the
    // name of the section it stood in.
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
