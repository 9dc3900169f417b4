// The readers of schedule.dat (timers, priorities, the link monitor and the
// connection schedule) and connect.dat (SMTP destination and limits, size
// exceptions and the POP collectors with their enciphered passwords).
#include <array>
#include <cstdio>

#include "admin/model/config_readers.h"
#include "admin/model/reader_support.h"
#include "common/collector_line.h"
#include "common/feature_lines.h"
#include "common/process_at.h"
#include "common/settings_catalogue.h"

namespace veltrane::admin {
namespace {

using namespace detail;
namespace S = common::settings;

#define LIST(member) &AdminModel::member

constexpr std::array<const char*, 7> kDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};

// One "Mo 08:30" entry of the connection schedule, read as the server reads
// it: the day's number and the time.
void AddProcessAt(AdminModel& m, const std::string& v) {
    auto at = common::ParseProcessAt(v);
    if (!at) return;
    char time[6];
    std::snprintf(time, sizeof time, "%02d:%02d", at->hour, at->minute);
    m.ScheduleTable->AddRow({std::to_string(at->weekday), time});
}

// Orders the schedule by day, then time, and names the days.
void FinishSchedule(StringTable& table) {
    table.Sort(1, 1);
    table.Sort(0, 1);
    table.ResetCursor();
    while (table.MoveNext()) {
        std::string_view column = table.GetColumn(0);
        const int day = column.size() == 1 ? column[0] - '0' : -1;
        if (day >= 0 && day < 7) table.ReplaceColumnText(kDayNames[static_cast<size_t>(day)], 0);
    }
    table.ResetCursor();
}

}  // namespace

const detail::KeyRuleTable& detail::ScheduleKeyTable() {
    static const KeyRuleTable table(CatalogueKeyRules(
        "schedule.dat",
        {
            Row(S::PriorityHeaderField, LIST(PriorityHeaderTable)),
            Special(S::HeaderFieldsWritten,
                    [](AdminModel& m, const std::string&) { m.PriorityHeaderFieldsWritten = 1; }),
            Row(S::PriorityRestrictEMailAddress, LIST(PriorityRestrictAddressTable)),
            // Address and mask, as every address list: the server passes a
            // line without a comma by with a warning, so it is not shown.
            Pair(S::PriorityRestrictIPAddress, LIST(PriorityRestrictIPTable)),
            Special(S::ProcessAt, AddProcessAt),
        }));
    return table;
}

namespace {

// The record of the line as the collector acts on it (common/collector_line.h),
// so that the page shows what the collector will do: remove after download
// set unless field 5 begins with "N" or "D" (a short line removes the mail),
// a failed redirect left in the mailbox only on "L", and the password decoded
// with the host's key without its " (comment)", as the collector decodes it.
void AddPopCollector(AdminModel& m, const std::string& value) {
    const common::CollectorLine line = common::ReadCollectorLine(value);
    auto record = std::make_unique<PopCollectorRecord>();
    record->password = line.Password();
    record->remove_after_download = line.removeAfterDownload ? 1 : 0;
    record->use_last = line.useLast ? 1 : 0;
    record->maximum_size = static_cast<std::int32_t>(line.maximumSizeKb);
    record->enforce_maximum_size = line.enforceMaximum ? 1 : 0;
    record->delete_oversize = line.headerOnlyOversize ? 1 : 0;
    record->respond_to_oversize = line.tellSender ? 1 : 0;
    record->double_pass = line.doublePass ? 1 : 0;
    record->cutoff_limit = static_cast<std::int32_t>(line.cutOffKb);
    record->delivery_mode = static_cast<std::int32_t>(line.mode);
    record->mailbox = line.mailboxAccount;
    record->forward_address = line.forwardAddress;
    record->redirect_server = line.redirectServer;
    record->redirect_mail_from = line.redirectSender;
    record->redirect_rcpt_to = line.redirectRecipient;
    record->redirect_failure =
        line.leaveOnRedirectFailure ? kRedirectFailureLeaveInMailbox : kRedirectFailureToSpooler;
    record->ravelin_rule = line.ravelinRule;
    StringTable& table = *m.POPCollectorTable;
    StringTableRow* row =
        table.AddRow({EnabledText(line.enabled), line.hostField, line.user});
    table.AttachRecord(row, std::move(record));
}

}  // namespace

const detail::KeyRuleTable& detail::ConnectKeyTable() {
    using M = AdminModel;
    static const KeyRuleTable table(CatalogueKeyRules(
        "connect.dat",
        {
            Special(S::InboundSMTPSizeException,
                    [](M& m, const std::string& v) {
                        // The limit as the server holds it, not the text: a
                        // size written "abc" shows 0 (no limit).
                        const common::SizeExceptionLine line = common::ReadSizeExceptionLine(v);
                        if (!line.notRead.empty()) {
                            NoteUnreadLine(m, S::InboundSMTPSizeException, v, line.notRead);
                            return;
                        }
                        m.SizeExceptionTable->AddRow(
                            {line.address, line.mask, std::to_string(line.kilobytes)});
                    }),
            Special(S::POPCollector, AddPopCollector),
        }));
    return table;
}

#undef LIST

void ReadScheduleDat(AdminModel& model) {
    model.PriorityHeaderFieldsWritten = 0;
    const bool read = ReadKeyTableFile(model, "schedule.dat", ScheduleKeyTable());
    // A file without fields or the mark that they were written leaves the
    // server on its default field, so the list shows that field rather than
    // an empty list the server does not act on.
    model.PriorityHeaderFromDefault =
        read && model.PriorityHeaderTable->RowCount() == 0 && !model.PriorityHeaderFieldsWritten;
    if (model.PriorityHeaderFromDefault)
        model.PriorityHeaderTable->AddRow(std::vector<std::string>{S::kDefaultPriorityHeaderField});
    // Whatever the file held, the schedule ends ordered by day, then by time.
    FinishSchedule(*model.ScheduleTable);
}

void ReadConnectDat(AdminModel& model) {
    ReadKeyTableFile(model, "connect.dat", ConnectKeyTable());
}

}  // namespace veltrane::admin
