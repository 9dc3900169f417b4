// Reads config\Veltrane.dat, the main configuration file, into the model's
// scalar settings and the lists that live in it. Older key names are accepted
// beside the current ones; where several names stand for one member, the last
// line using any of them wins.
#include "admin/model/config_readers.h"
#include "admin/model/reader_support.h"
#include "common/main_list_lines.h"
#include "common/password_codec.h"
#include "common/setting_reading.h"
#include "common/settings_catalogue.h"

namespace veltrane::admin {
namespace {

using namespace detail;
namespace S = common::settings;

#define LIST(member) &AdminModel::member

// Server, login and password at the first two commas; the password decoded.
void AddServerLogin(StringTable& table, const std::string& value) {
    auto fields = SplitFields(value, 2);
    if (!fields) return;
    (*fields)[2] = common::PasswordTextCodec((*fields)[2], 1);
    table.AddRow(*fields);
}

// An item as the server takes it (common/main_list_lines.h), so that the page
// shows the access the server grants: the privileges of the first eight
// characters ("1" granting, a short or odd text too), and an item without
// them. An item without a password, which the server does not read, is a row
// its page marks as not read, to be given a password or removed; so is a
// line without a comma after the name, its whole text the row's name.
void AddKavrinPassword(AdminModel& m, const std::string& value) {
    const common::KavrinPasswordLine line = common::ReadKavrinPasswordLine(value);
    auto record = std::make_unique<KavrinAccessRecord>();
    record->no_comma = line.noComma;
    record->password = line.password;
    for (std::size_t k = 0; k < 8; ++k) record->privileges[k] = line.privileges[k] ? 1 : 0;
    StringTableRow* row = m.KavrinAccessTable->AddRow(std::vector<std::string>{line.name});
    m.KavrinAccessTable->AttachRecord(row, std::move(record));
}

// The options the server runs with, whatever the text: a short text padded
// with "0", a digit that means nothing read as 0. A folder without its
// options field, which the server passes by, is a row its page marks as not
// read until options are given to it, so that the operator sees it is idle.
void AddTollivarPath(AdminModel& m, const std::string& value) {
    const common::TollivarPathLine line = common::ReadTollivarPathLine(value);
    auto record = std::make_unique<TollivarPathOptions>();
    record->has_options = line.notRead.empty();
    for (std::size_t k = 0; k < 4 && record->has_options; ++k) {
        record->values[2 * k] = line.defaults[k] ? 1 : 0;
        record->values[2 * k + 1] = line.overrides[k];
    }
    StringTableRow* row = m.TollivarPathTable->AddRow(std::vector<std::string>{line.path});
    m.TollivarPathTable->AttachRecord(row, std::move(record));
}

void SwitchAuditEvent(AdminModel& m, const common::AuditSwitchSet& set) {
    StringTable& table = *m.AuditEventTable;
    StringTableRow* row = table.FindNoCase(common::kAuditEventNames[set.index], 0);
    if (!row) return;
    table.SetCursor(row);
    table.ReplaceColumnText(EnabledText(set.enabled), 1);
    table.ResetCursor();
}

}  // namespace

const detail::KeyRuleTable& detail::MainKeyTable() {
    using M = AdminModel;
    static const KeyRuleTable table(CatalogueKeyRules(
        "Veltrane.dat",
        {
            // The single lines set the six listeners, the remote console's
            // among them, as the server reads them; a later line of one
            // switch wins.
            Special(S::IP_Binding,
                    [](M& m, const std::string& v) {
                        m.IP_POPBinding = m.IP_SMTPBinding = m.IP_IMAPBinding = m.IP_NNTPBinding =
                            m.IP_HTTPBinding = m.IP_KavrinBinding =
                                static_cast<Option>(common::ReadOption(S::IP_Binding, v));
                    }),
            Special(S::IP_Address,
                    [](M& m, const std::string& v) {
                        m.IP_POPBindAddress = v;
                        m.IP_SMTPBindAddress = v;
                        m.IP_IMAPBindAddress = v;
                        m.IP_NNTPBindAddress = v;
                        m.IP_HTTPBindAddress = v;
                        m.IP_KavrinBindAddress = v;
                    }),
            Special(S::NetNotifyServer,
                    [](M& m, const std::string& v) { AddServerLogin(*m.NetNotifyServerTable, v); }),
            // The server takes the exponent unsigned: a negative one is the largest.
            Special(S::CopyBufferSize,
                    [](M& m, const std::string& v) {
                        std::int64_t n = common::ReadConfigNumber(v);
                        const auto& r = S::CopyBufferSize.server;
                        m.CopyBufferSize = static_cast<std::int32_t>(
                            n < r.minimum || n > r.maximum ? r.maximum : n);
                    }),
            Row(S::SMTPToSpoolDir, LIST(SpoolRedirectTable)),
            Pair(S::POPAddressSecurity, LIST(POPFirewallTable)),
            Pair(S::SMTPAddressSecurity, LIST(SMTPFirewallTable)),
            Pair(S::IMAPAddressSecurity, LIST(IMAPFirewallTable)),
            Pair(S::NNTPAddressSecurity, LIST(NNTPFirewallTable)),
            Pair(S::HTTPAddressSecurity, LIST(HTTPFirewallTable)),
            Pair(S::KavrinAddressSecurity, LIST(KavrinFirewallTable)),
            Pair(S::AntiRelayAddressSecurity, LIST(AntiRelayTable)),
            Row(S::MAILFROMRejectionAddress, LIST(MailFromRejectionTable)),
            Row(S::RCPTTORejectionAddress, LIST(RcptToRejectionTable)),
            // The audit switches are read in ReadMainConfig, through the one
            // reading of a file's audit switches: a per-event key's effect
            // depends on the AuditEvent lines of the whole file.
            NotInTable(S::AuditEvent),
            NotInTable(S::AuditEventStartup),
            NotInTable(S::AuditEventKavrin),
            NotInTable(S::AuditEventInboundSMTP),
            NotInTable(S::AuditEventExternalSMTP),
            NotInTable(S::AuditEventLocalSMTP),
            NotInTable(S::AuditEventLocalStore),
            NotInTable(S::AuditEventPOPCollect),
            NotInTable(S::AuditEventUserUpdate),
            NotInTable(S::AuditEventInvalidPassword),
            NotInTable(S::AuditEventMessagePrint),
            Row(S::PrintDisplayType, LIST(PrintDisplayTypeTable)),
            Row(S::PrintSuppressType, LIST(PrintSuppressTypeTable)),
            Special(S::PersistentLogin,
                    [](M& m, const std::string& v) { AddServerLogin(*m.PersistentLoginTable, v); }),
            Special(S::KavrinPassword, AddKavrinPassword),
            Special(S::TollivarPath, AddTollivarPath),
            Special(S::RealTimeMonitorDisplay,
                    [](M& m, const std::string& v) {
                        m.RealTimeMonitorDisplay = (!v.empty() && v[0] == '0') ? 0 : 1;
                    }),
            // Settings the console holds no value for: no program reads the
            // manual's path, nothing acts on the two printing switches, and
            // no page edits the offline log's memory, which the server alone
            // takes.
            NotInTable(S::ManualFile),
            NotInTable(S::MaxOfflineLogMemory),
            NotInTable(S::PrintBanner),
            NotInTable(S::PrintConfigured),
        }));
    return table;
}

#undef LIST

void ReadMainConfig(AdminModel& model) {
    constexpr std::string_view kName = "Veltrane.dat";
    FilePtr file = OpenConfigFile(model, kName);
    if (!file) return;
    const auto& table = detail::MainKeyTable();
    common::AuditEventReading audit;
    ReadSettings(model, kName, file.get(), [&](const std::string& key, const std::string& value) {
        if (auto set = audit.Read(key, value)) SwitchAuditEvent(model, *set);
        table.Apply(key, model, value);
    });
}

}  // namespace veltrane::admin
