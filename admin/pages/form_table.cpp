// The rows of the form pages: one per control, in dialog order.
#include <algorithm>
#include <string>
#include <type_traits>

#include "admin/model/model_members.h"
#include "admin/model/setting_recorders.h"
#include "admin/pages/form_page.h"
#include "admin/pages/processing_pages.h"
#include "common/settings_catalogue.h"

namespace veltrane::admin {
namespace {

// Builds the two tables that FormPage and the factory work from: the control rows and the list of
// form pages. BuildRows drives a Rows builder through each page in turn; Page and Group set what
// the next rows inherit, an adding call appends a row, and Last adjusts it before the next one is
// added. A final pass over the finished rows sets what depends on the final kind, page and id.
// FormRows and FormPages build their tables on the first call and hand out the same ones
// afterwards, so pointers into them stay good.
template <auto Member>
TextMember MakeText() {
    using Text = std::remove_reference_t<decltype(std::declval<AdminModel&>().*Member)>;
    TextMember t;
    t.width = Text::kWidth;
    // Member is a template argument, so neither lambda captures anything and both convert to the
    // plain function pointers TextMember holds. Each member gets its own pair of functions, which
    // is how one row type serves texts of different widths.
    t.get = [](const AdminModel& m) { return (m.*Member).str(); };
    t.record = [](AdminModel& m, std::string_view text, std::string_view verb,
                  std::string_view setting, const ConfigCommand& command) {
        return RecordStrSetting(m, m.*Member, text, verb, setting, command);
    };
    return t;
}

// Takes the bare member name and forms the pointer to member itself. The member's type must offer
// kWidth and str(), or the instantiation does not compile.
#define TXT(member) MakeText<&AdminModel::member>()

using common::Setting;
namespace settings = common::settings;

// Builds the rows of one page after another; the verb and the group box hold
// for the rows that follow until changed.
class Rows {
  public:
    // Starting a page drops the verb and group of the one before. Page 28 passes IGNORE, page 29
    // must pass it again, and page 30 is back to SET without saying so. Group therefore has to
    // follow Page, never precede it.
    Rows& Page(int page, const char* verb = "SET") {
        page_ = page;
        verb_ = verb;
        group_ = "";
        return *this;
    }
    // Keeps the pointer, not a copy of the text, as the labels, items and units do; string
    // literals last for the whole program and fit that. An empty string ends the box for the rows
    // that follow.
    Rows& Group(const char* group) {
        group_ = group;
        return *this;
    }
    // The number member comes from BoundMember(setting) rather than from the caller, so a row
    // names its setting once and the two cannot be mismatched here.
    Rows& Check(int id, const char* label, const Setting& setting) {
        Add(id, FormKind::kCheck, label, setting, BoundMember(setting));
        return *this;
    }
    // What is recorded follows from an item's position, so inserting or reordering items changes
    // the meaning of values already saved.
    Rows& Combo(int id, const char* label, const Setting& setting, const char* items) {
        FormRow& r = Add(id, FormKind::kCombo, label, setting, BoundMember(setting));
        r.items = items;
        return *this;
    }
    // A number field whose bounds and default are the row's (or the narrower
    // field the row declares).
    Rows& Number(int id, const char* label, const Setting& setting, const char* unit = "") {
        // Adds the row as a free number and then changes its kind; that is all that separates the
        // two here, since the range is read from the catalogue row and not stored.
        FormRow& r = FreeNumber(id, label, setting, unit).Last();
        r.kind = FormKind::kNumber;
        return *this;
    }
    // A number field taken as typed.
    Rows& FreeNumber(int id, const char* label, const Setting& setting, const char* unit = "") {
        FormRow& r = Add(id, FormKind::kFreeNumber, label, setting, BoundMember(setting));
        r.unit = unit;
        return *this;
    }
    Rows& Text(int id, const char* label, const Setting& setting, TextMember member,
               int limit = 0) {
        // No number member is passed, so number stays null and the TextMember is the way to the
        // value. A limit of 0 leaves the length to the member's width, and keeps the length test
        // in CheckedFormPage from running on the row.
        FormRow& r = Add(id, FormKind::kText, label, setting);
        r.text = member;
        r.limit = limit;
        return *this;
    }
    Rows& Radio(int id, const char* label, const Setting& setting, std::int32_t value) {
        FormRow& r = Add(id, FormKind::kRadio, label, setting, BoundMember(setting));
        r.value = value;
        return *this;
    }
    Rows& TextCombo(int id, const char* label, const Setting& setting, TextMember member) {
        // No items are given: the page puts them in at run time, and the row records the chosen
        // text through its TextMember, not an index.
        FormRow& r = Add(id, FormKind::kTextCombo, label, setting);
        r.text = member;
        return *this;
    }
    Rows& Inert(int id, char kind, const char* label, const char* items = "") {
        // Uses the Add without a setting, so catalogued and number stay null; code that walks the
        // rows must allow for that.
        FormRow& r = Add(id, FormKind::kInert, label);
        r.inert = kind;
        r.items = items;
        return *this;
    }
    // Adjusts the row added last.
    FormRow& Last() { return rows_.back(); }
    // Moves the rows out of the builder, so it has to be the last call on it; Last could not count
    // on a row afterwards.
    std::vector<FormRow> Take() { return std::move(rows_); }

  private:
    // Stamps the current page, group and verb on the row at the moment it is added; later calls to
    // Page or Group leave it as it is. The reference returned points into the vector and may
    // dangle after the next push_back, so callers finish with it before adding another row.
    FormRow& Add(int id, FormKind kind, const char* label) {
        FormRow r;
        r.page = page_;
        r.id = id;
        r.kind = kind;
        r.label = label;
        r.group = group_;
        r.verb = verb_;
        rows_.push_back(r);
        return rows_.back();
    }
    // A row that edits a catalogued setting: its names, file, section, range
    // and default are read from the catalogue row.
    FormRow& Add(int id, FormKind kind, const char* label, const Setting& setting,
                 std::int32_t AdminModel::*number = nullptr) {
        FormRow& r = Add(id, kind, label);
        // Stores the address, so the argument has to be the catalogue object itself and not a
        // passing copy.
        r.catalogued = &setting;
        r.number = number;
        return r;
    }

    std::vector<FormRow> rows_;
    int page_ = 0;
    const char* verb_ = "SET";
    const char* group_ = "";
};

// The item's position is the hour, 0 to 23: "00:00" is 0 and "13:00" is 13. Both hour lists need
// all 24 items in this order.
constexpr const char* kHours24 =
    "00:00|01:00|02:00|03:00|04:00|05:00|06:00|07:00|08:00|09:00|10:00|11:00|12:00|13:00|"
    "14:00|15:00|16:00|17:00|18:00|19:00|20:00|21:00|22:00|23:00";
// The same 24 hours in twelve-hour form: "12:00 am" is item 0, "12:00 pm" item 12 and "1:00 pm"
// item 13.
constexpr const char* kHoursAmPm =
    "12:00 am|1:00 am|2:00 am|3:00 am|4:00 am|5:00 am|6:00 am|7:00 am|8:00 am|9:00 am|"
    "10:00 am|11:00 am|12:00 pm|1:00 pm|2:00 pm|3:00 pm|4:00 pm|5:00 pm|6:00 pm|7:00 pm|"
    "8:00 pm|9:00 pm|10:00 pm|11:00 pm";

// The order of the calls is the order of the table. Ids repeat across pages: 1008 names a check
// box on page 10, a number field on page 17 and a radio button on page 61, so a lookup needs page
// and id together.
std::vector<FormRow> BuildRows() {
    Rows b;

    // 0 General: the welcome page edits nothing.
    b.Page(0);
    // Controls that need no id take -1, and several on one page share it, so none of them can be
    // found by id.
    b.Inert(-1, 'i', "");
    b.Inert(-1, 's', "Welcome to the Veltrane administration station");
    // CPropPage_General writes its text to this field by the number 1361, so the two must change
    // together.
    b.Inert(1361, 'e', "Working directory");

    // 3 Domains.
    b.Page(3);
    b.Text(1012, "&Primary domain", settings::PrimaryDomain, TXT(PrimaryDomain));

    // 4 Parsing.
    b.Page(4);
    b.Check(1043, "Scan 'Received:' lines for additional recipients", settings::ScanReceivedLines);

    // 7 Logging.
    b.Page(7);
    b.Check(1031, "Log to system &console", settings::LogToConsole);
    b.Check(1032, "Lo&g to file", settings::LogToFile);
    // The label is empty because the check box before it, "Log to file", says what the field is
    // for.
    b.Text(1033, "", settings::LogFile, TXT(LogFile));
    b.Check(1034, "Include &time stamp on log entries", settings::LogTime);
    b.Check(1035, "Include &date stamp on log entries", settings::LogDate);
    b.Check(1036, "&Rollover log", settings::RollLog);
    b.Combo(1017, "", settings::LogRollFrequency, "Daily|Weekly");
    b.Combo(1018, "&at", settings::LogRollTime, kHoursAmPm);
    // Monday is 0 and Sunday 6, unlike tm_wday in the C library, where Sunday is 0; code that
    // compares the two has to convert.
    b.Combo(1019, "&on", settings::LogRollDay,
            "Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday");
    b.Combo(1021, "&Startup mode", settings::LogStartMode, "Append|New log file");
    b.Combo(1022, "&Log level", settings::LogLevel,
            "None|Limited|Informational|Verbose|Diagnostic");
    b.Combo(1020, "Log write &mode", settings::LogWriteMode, "Exclusive|Open & close");
    b.Number(1446, "Offl&ine log size", settings::OfflineLogSize, "kb");

    // 9 NetNotify.
    b.Page(9);
    b.Check(1039, "&Enable notify for hosted domains", settings::HostDomainNotification);
    b.Check(1040, "&Add subject line to hosted domain broadcast notification",
            settings::HostIncludeSubject);
    b.Check(1014, "E&nable notify for remote domains", settings::RemoteDomainNotification);
    b.Check(1015, "A&dd subject line to remote domain broadcast notification",
            settings::RemoteIncludeSubject);
    // The last pass of this function marks this field and the two messages below as exchanged, so
    // CheckedFormPage refuses to leave the page while one of them is invalid. The check boxes are
    // not tested there.
    b.Number(1041, "&Maximum number of connections to notify", settings::NotifyConnections);
    b.Check(1016, "De-duplicate &station notify addresses", settings::StationNotifyDeduplication);
    // The limit counts characters: OnKillActive takes a message of 128 and refuses one of 129.
    b.Text(1042, "Hos&ted domain notification message", settings::HostDomainMessage,
           TXT(HostDomainMessage), 128);
    b.Text(1004, "&Remote domain notification message", settings::RemoteDomainMessage,
           TXT(RemoteDomainMessage), 128);

    // 10 DSN.
    b.Page(10);
    b.Check(1037, "D&isable all return notification", settings::DisableSMTPReturnNotification);
    b.Check(1008, "Override S&MTP client notification requests with defaults",
            settings::SMTPNotifyOverrideClient);
    b.Check(1009, "&Notify sender if message is successfully delivered",
            settings::SMTPNotifyDefaultSuccess);
    b.Check(1010, "N&otify sender if message fails to be delivered",
            settings::SMTPNotifyDefaultFailure);
    b.Check(1038, "On de&livery success, return full message",
            settings::SMTPNotifyDefaultSuccessFullMessage);
    b.Check(1012, "On delivery failure, re&turn full message",
            settings::SMTPNotifyDefaultFailureFullMessage);
    b.Check(1013, "Allow f&ull message to be returned if requested",
            settings::SMTPNotifyAllowFullReturn);

    // 12 TCP Ports.
    b.Page(12).Group("Server Ports");
    b.Number(1064, "&POP server", settings::POPServerListenPort);
    b.Number(1065, "&SMTP server", settings::SMTPServerListenPort);
    b.Number(1066, "&IMAP server", settings::IMAPServerListenPort);
    b.Number(1067, "&NNTP server", settings::NNTPServerListenPort);
    b.Number(1068, "H&TTP server", settings::HTTPServerListenPort);
    b.Number(1069, "&Kavrin server", settings::KavrinServerListenPort);
    b.Group("Service Ports");
    b.Number(1070, "POP &collection", settings::POPCollectionPort);
    b.Number(1071, "SMTP &outbound", settings::SMTPSendPort);
    b.Number(1072, "NNTP p&recache", settings::NNTPPrecachePort);
    b.Number(1073, "&DNS lookups", settings::DNSQueryPort);

    // 13 TCP Timeouts.
    b.Page(13).Group("Server Timeouts (minutes)");
    b.Number(1079, "&POP collection", settings::POPCollectorTimeout);
    b.Number(1080, "&SMTP outbound", settings::SMTPSendTimeout);
    b.Number(1081, "&NNTP precache", settings::NNTPPrecacheTimeout);
    b.Number(1082, "&DNS queries", settings::DNSQueryTimeout);
    b.Group("Clients Timeouts (minutes/seconds)");
    b.Number(1083, "P&OP clients", settings::POPClientTimeout, "min.");
    b.Number(1084, "S&MTP clients", settings::SMTPClientTimeout, "min.");
    b.Number(1049, "&IMAP clients", settings::IMAPClientTimeout, "min.");
    b.Number(1085, "NN&TP clients", settings::NNTPClientTimeout, "min.");
    // Labelled in seconds where its neighbours are in minutes. The unit string is display text
    // only and must agree with what the setting counts.
    b.Number(1086, "HTTP c&lients", settings::HTTPClientTimeout, "sec.");
    b.Group("Retries (number of times)");
    // Both retry counts take the server's default, as their tooltips say.
    b.Number(1050, "Failed IP &connections", settings::SocketRetries);
    b.Number(1051, "DNS que&ries", settings::DNSQueryRetries);
    b.Group("IP Connection Management");
    // The watchdog cycle takes the server's range and default.
    b.Number(1449, "Watchdog cycle", settings::WatchDogCycle, "sec.");

    // 14 TCP Binding: the dialog's own members take 16 characters.
    b.Page(14);
    b.Check(1074, "Bind POP server to", settings::IP_POPBinding);
    b.Text(1076, "", settings::IP_POPBindAddress, TXT(IP_POPBindAddress), 16);
    b.Check(1008, "Bind SMTP server to", settings::IP_SMTPBinding);
    b.Text(1077, "", settings::IP_SMTPBindAddress, TXT(IP_SMTPBindAddress), 16);
    b.Check(1009, "Bind IMAP server to", settings::IP_IMAPBinding);
    b.Text(1078, "", settings::IP_IMAPBindAddress, TXT(IP_IMAPBindAddress), 16);
    b.Check(1010, "Bind NNTP server to", settings::IP_NNTPBinding);
    b.Text(1005, "", settings::IP_NNTPBindAddress, TXT(IP_NNTPBindAddress), 16);
    b.Check(1075, "Bind HTTP server to", settings::IP_HTTPBinding);
    b.Text(1006, "", settings::IP_HTTPBindAddress, TXT(IP_HTTPBindAddress), 16);
    b.Check(1013, "Bind Kavrin server to", settings::IP_KavrinBinding);
    b.Text(1012, "", settings::IP_KavrinBindAddress, TXT(IP_KavrinBindAddress), 16);

    // 15 TCP Connection Limits.
    b.Page(15).Group("Server Processes");
    // Id 1086 is also the HTTP client timeout on page 13; only the page number separates the two
    // rows.
    b.Number(1086, "&Maximum simultaneous POP collectors", settings::MaxPOPWorkers);
    b.Number(1087, "Maximum &outbound SMTP connections", settings::MaxSMTPWorkers);
    b.Group("Client Connections");
    b.Number(1044, "Maximum &POP clients", settings::MaxPOPClients);
    b.Number(1045, "Maximum &SMTP clients", settings::MaxSMTPClients);
    b.Number(1004, "Maximum &IMAP clients", settings::MaxIMAPClients);
    b.Number(1046, "Maximum &NNTP clients", settings::MaxNNTPClients);
    b.Number(1047, "Maximum H&TTP clients", settings::MaxHTTPClients);
    b.Number(1048, "Maximum Kavrin &clients", settings::MaxKavrinClients);

    // 16 DNS Services.
    b.Page(16);
    b.Text(1061, "DNS server &1", settings::DNSServer1, TXT(DNSServer1));
    b.Text(1062, "DNS server &2", settings::DNSServer2, TXT(DNSServer2));
    b.Text(1063, "DNS server &3", settings::DNSServer3, TXT(DNSServer3));
    b.Combo(1052, "&DNS transport", settings::DNSTransport, "UDP|TCP");
    b.Check(1053, "&Use NETDB.NLM for DNS lookups", settings::UseNETDB);

    // 17 DNS Cache: -1 is "no fixed age", sent as "Disabled".
    b.Page(17).Group("DNS Cache");
    b.Check(1054, "&Enable DNS caching", settings::EnableDNSCache);
    b.Number(1055, "&Minimum cache entry age", settings::DNSCacheMinimumAge, "seconds");
    b.Number(1056, "Ma&ximum cache entry age", settings::DNSCacheMaximumAge, "seconds");
    b.Group("MX Record Cache");
    b.Check(1232, "Enable MX &record caching", settings::EnableMXCache);
    b.Number(1057, "Mi&nimum cache entry age", settings::MXCacheMinimumAge, "seconds");
    b.Number(1008, "M&aximum cache entry age", settings::MXCacheMaximumAge, "seconds");
    // Ends the "MX Record Cache" box, so that the two lines of text below stand outside both
    // boxes.
    b.Group("");
    b.Inert(-1, 's', "Leaving cache entry age blank uses timeout resolved");
    b.Inert(-1, 's', "from the source DNS server");

    // 18 Services: text on the left of each box.
    b.Page(18);
    struct Service {
        int id;
        const char* label;
        // A reference, so that Check passes the catalogue's own object on to Add, which keeps its
        // address. A Setting held by value would die with the list at the end of the loop and
        // leave the rows with dangling pointers.
        const Setting& setting;
    };
    for (const Service& s : std::initializer_list<Service>{
             {1064, "&POP server", settings::EnablePOPServer},
             {1065, "&SMTP server", settings::EnableSMTPServer},
             {1126, "&ETRN server", settings::EnableETRNServer},
             {1066, "&IMAP server", settings::EnableIMAPServer},
             {1067, "&NNTP server", settings::EnableNNTPServer},
             {1068, "HTTP se&rver", settings::EnableHTTPServer},
             {1094, "&Kavrin server", settings::EnableKavrinServer},
             {1070, "P&OP collection", settings::EnablePOPCollection},
             {1151, "E&TRN client services", settings::EnableETRNClient},
             {1337, "&Local SMTP send", settings::EnableSMTPOutRemoteDomain},
             {1338, "E&xternal SMTP send", settings::EnableSMTPOutExternalDomain},
             {1072, "NNTP precache", settings::EnableNNTPPrecache},
         }) {
        b.Check(s.id, s.label, s.setting);
        // Last still means the box added on the line before; a row added in between would take the
        // flag instead.
        b.Last().leftText = true;
    }

    // 28 Batch Processing: kept in the file, never sent to the server.
    b.Page(28, "IGNORE");
    b.Inert(1138, 'x', "Enable &batch processing (resets to 'off' after exiting admin)");
    // Three states; an undecided box is kept as "Default".
    auto batchCheck = [&](int id, const char* label, const Setting& setting) {
        b.Check(id, label, setting);
        // Only the kind differs from a plain check box: the setting and member are bound the same
        // way, but the box can also hold 2.
        b.Last().kind = FormKind::kThreeState;
    };
    batchCheck(1139, "&Enabled", settings::Batch_AccountEnabled);
    b.Text(1160, "&Mail store", settings::Batch_Mailstore, TXT(Batch_Mailstore));
    b.Text(1349, "Fu&ll name", settings::Batch_FullName, TXT(Batch_FullName));
    b.Text(1095, "&Password", settings::Batch_Password, TXT(Batch_Password));
    // Changes only how the text is shown. The row stays kText, so the limit of 127 set for codec
    // passwords in the last pass does not apply to it.
    b.Last().masked = true;
    batchCheck(1158, "&Use NetWare password", settings::Batch_IntegrateNWPassword);
    batchCheck(1132, "E&nable forwarding", settings::Batch_EnableForwarding);
    batchCheck(1133, "&Copy to original", settings::Batch_CopyToOriginal);
    batchCheck(1134, "F&orce forwarding to external address", settings::Batch_ForwardExternal);
    batchCheck(1164, "Fo&rward messages as attachments", settings::Batch_ForwardAsAttachment);
    b.Text(1195, "Forward &address", settings::Batch_ForwardAddress, TXT(Batch_ForwardAddress));
    batchCheck(1350, "U&ser can update account details remotely",
               settings::Batch_AllowRemoteUpdate);
    batchCheck(1131, "NetNo&tify broadcast mail notification", settings::Batch_EnableNetNotify);

    // 29 User Account Defaults.
    b.Page(29, "IGNORE");
    // WelcomeOptions reads controls 1419, 1420 and 1421 by number; an id changed here has to be
    // changed there as well.
    b.Check(1419, "&Create welcome message", settings::CreateWelcome);
    b.Text(1420, "&Override welcome message file with the following local file",
           settings::WelcomeFile, TXT(WelcomeFile));
    // Ticked records 1 in DontCreateMessageHeader: the welcome file brings its own header, and
    // WelcomeOptions passes the same state on as includes_header.
    b.Check(1421, "Includes h&eader", settings::DontCreateMessageHeader);
    b.Text(1422, "&Default password", settings::DefaultPassword, TXT(DefaultPassword));
    b.Last().masked = true;

    // 30 Auditing Configuration.
    b.Page(30);
    b.Check(1216, "&Enable auditing", settings::EnableAudit);
    b.Check(1217, "E-&mail daily audit summary", settings::SendAudit);
    b.Text(1218, "&Auditor e-mail address", settings::SendAuditTo, TXT(SendAuditTo));
    b.Combo(1219, "&Storage method", settings::AuditStoreMode,
            "Fixed width fields|Comma delimited|ID referenced");
    b.Combo(1141, "&Date format", settings::AuditDateFormat,
            "Month/Day/Year (mm/dd/yyyy)|Day/Month/Year (dd/mm/yyyy)");
    b.Combo(1142, "File &rollover method", settings::AuditRolloverMode,
            "Keep all old audit logs|Audit by day - max. 7 log files retained");

    // 34 Anti-Relay / Anti-Spam.
    b.Page(34);
    // The structured binding copies each tuple, but its Setting element is a reference, so the
    // copy still refers to the catalogue's object and Check stores a lasting address.
    for (auto [id, label, setting] :
         std::initializer_list<std::tuple<int, const char*, const Setting&>>{
             {1212, "Require registered domain in '&Mail from:' line",
              settings::DoMailFromMXLookup},
             {1213, "Require registered domain in '&Rcpt to:' line", settings::DoRcptToMXLookup},
             {1214, "&Allow relaying for foreign domains", settings::AllowSMTPRelaying},
             {1215, "Allow &SMTP messages from foreign domains",
              settings::AcceptFromForeignClients},
         }) {
        b.Check(id, label, setting);
        b.Last().leftText = true;
    }

    // 36 Advanced.
    b.Page(36);
    // The index is recorded, not the size. Each item doubles the one before, so item n means 4 kb
    // shifted left by n: item 0 is 4 kb, item 3 is 32 kb and item 7 is 512 kb.
    b.Combo(1205, "File &copy memory buffer size", settings::CopyBufferSize,
            "4 kb|8 kb|16 kb|32 kb|64 kb|128 kb|256 kb|512 kb");
    b.Number(1206, "&TCP send packet size", settings::TCPPacketSize, "bytes");
    // 0 is no delay the server takes: the field says 1-240.
    b.Number(1207, "&Message spooler restart delay", settings::SpoolRestartDelay, "minutes");
    b.Check(1208, "&Show passwords in log", settings::PasswordsShownInLog);
    b.Check(1209, "&Allow changing transaction messages", settings::EnableMultiMessage);
    b.Check(1211, "Force &blind forwarder mode", settings::ForceBlindForwarder);

    // 38 General Printing Setup.
    b.Page(38);
    b.Check(1220, "W&rap long lines between", settings::WrapLines);
    // Together with the next field it completes one sentence, "Wrap long lines between ... and ...
    // characters". Both are free numbers, taken as typed without a range from the catalogue.
    b.FreeNumber(1221, "", settings::LineWrapAt);
    b.FreeNumber(1222, "&and", settings::LineWrapEnd, "characters");
    b.Check(1223, "&Submit jobs on hold", settings::HoldJobs);
    b.Check(1224, "Send <Esc>-&E to reset printer before job", settings::ResetPrinter);
    b.Text(1225, "&User login name", settings::PrintLogin, TXT(PrintLogin));
    b.Text(1226, "&Password", settings::PrintPassword, TXT(PrintPassword));
    // Turns the text row into a codec password after Text has set its member. The model then holds
    // encoded text, and the last pass finds the row by this kind to set its limit.
    b.Last().kind = FormKind::kCodecPassword;

    // 41 Testing: the manual tests are not offered.
    b.Page(41).Group("Global test settings");
    b.Check(1266, "F&ake SMTP send", settings::FakeSMTP);
    b.Group("Manual testing");
    // Seven choices shown without a setting behind them. The literals join into one string, so an
    // item may break across lines, and the space at a break must stay inside the quotes.
    b.Inert(1204, 'c', "&Select test",
            "Simulate POP download message|Create message in user mailbox|Create message for "
            "external delivery|Test POP server functions|Test SMTP server functions|Test IMAP "
            "server functions|Test NNTP server functions");
    b.Inert(1148, 'b', "&Run Test");

    // 42 POP Download Safety Net.
    b.Page(42).Group("Safety net");
    b.Check(1170, "&Enable POP download safety net", settings::KeepSafeCopy);
    b.Check(1169, "&Remove safe files after expiry age", settings::RemoveSafeFiles);
    // The one exchanged field of this page: a bad expiry age keeps the operator on the page, while
    // the refresh rate below is not tested on leaving.
    b.Number(1168, "&Safe file expiry age (days)", settings::SafeFileTTL);
    b.Group("Message dedupe");
    b.Check(1239, "&De-duplicate mail during collection", settings::Dedupe);
    b.Number(1240, "Deduplication refresh ra&te (minutes)", settings::DedupeTimeout);

    // 43 Postmaster.
    b.Page(43);
    b.Text(1171, "Postmaster e-mail address", settings::PostmasterAddress, TXT(PostmasterAddress));

    // 44 Upgrade Scan.
    b.Page(44);
    b.Check(1173, "&Check the Veltrane update server for program upgrades",
            settings::RemoteVersionCheck);
    b.Check(1174, "&Request upgraded program files from the Veltrane update server if available",
            settings::RemoteVersionCheckRequestUpgrade);
    b.Text(1175, "&Send information and upgrades to the following e-mail address",
           settings::RemoteVersionRecipientAddress, TXT(RemoteVersionRecipientAddress));

    // 45 Housekeeping.
    b.Page(45);
    // Takes the 24-hour list where the logging page uses the am/pm one; both record the hour, so
    // "03:00" is 3.
    b.Combo(1176, "Housekeeping &time", settings::HouseKeeping, kHours24);
    b.Check(1177, "Run &deleted file purge", settings::EnableHousekeeperPurge);
    b.Check(1178, "Include '&MSG' files in purge", settings::PurgeMSGFiles);

    // 46 SMTP Outbound Configuration.
    b.Page(46);
    b.Combo(1179, "&SMTP send method", settings::SMTPSendMethod,
            "Send via smart relay host|Send direct to recipient");
    b.Text(1233, "Smart &relay host", settings::SMTPRelayHost, TXT(SMTPRelayHost));
    // 1234 and 1236 take the server's defaults, so that the console shows
    // what the server does: an empty field records 30 minutes (not 15) and
    // 0, no notices (not 2); the tooltips say so.
    b.Number(1234, "Retry &undelivered mail every", settings::SMTPRequeueInterval, "minutes");
    b.Number(1235, "Return &mail if delivery fails", settings::SMTPRequeueLimit, "times");
    b.Number(1236, "&Inform on delivery failure every",
             settings::TransientFailureNotificationFrequency, "attempts (0=disable)");
    b.Number(1237, "&POP collect before SMTP send", settings::POPWithSMTPDelay,
             "milliseconds (0=disable)");

    // 47 Local Schedule: the server takes 5 seconds at the least, as the
    // tooltips say.
    b.Page(47);
    // One loop gives the five intervals the same kind and unit; where their ranges differ, that
    // comes from the catalogue.
    for (auto [id, label, setting] :
         std::initializer_list<std::tuple<int, const char*, const Setting&>>{
             {1227, "&Process spooler every", settings::ProcessLocal},
             {1228, "&Scan for outbound mail every", settings::ProcessOutbox},
             {1229, "Process &mailscan directories every", settings::ProcessMailscanDirs},
             {1230, "Scan for Tollivar &trigger files every", settings::ProcessTollivarDirs},
             {1231, "Scan for system &update files every", settings::ScanForSystemUpdates},
         })
        b.Number(id, label, setting, "seconds");

    // 49 POP Server Settings.
    b.Page(49);
    // The server's default: an empty field records 5 attempts, not 0.
    b.Number(1241, "&Maximum password attempts", settings::MaxPOPPasswordAttempts);
    b.Check(1238, "&Allow blank passwords", settings::POPServerAllowBlankPasswords);
    b.Check(1210, "Allow '&X-Stealth' mail count check", settings::EnableXStealth);

    // 50 Outbound Scheduling.
    b.Page(50);
    b.Check(1245, "&Outbound mail uses scheduled times", settings::OutboundMailUsesSchedule);
    b.Check(1246, "&Send mail when", settings::OutboundMailSentOnMailboxLimit);
    // Finishes the sentence begun by the check box: "Send mail when [n] messages are waiting". The
    // access key sits in the unit text because the label is empty.
    b.Number(1247, "", settings::MaxWaitingMail, "&messages are waiting");
    b.Check(1248, "S&end mail when oldest message is", settings::OutboundMailSentOnMailAge);
    b.Number(1249, "", settings::MaxMailAge, "m&inutes old");
    b.Check(1250, "If &POP collection is in progress, release outbound mail",
            settings::SMTPWithPOPCollect);

    // 52 Pendrake.
    b.Page(52);
    b.Check(1262, "&Enable Pendrake", settings::PendrakeEnabled);
    b.Text(1104, "Host server &name", settings::PendrakeHostServer, TXT(PendrakeHostServer));
    b.Text(1103, "&Login name", settings::PendrakeLoginName, TXT(PendrakeLoginName));
    b.Text(1095, "&Password", settings::PendrakePassword, TXT(PendrakePassword));
    b.Last().kind = FormKind::kCodecPassword;
    b.Text(1263, "WAN &driver name", settings::PendrakeDriverName, TXT(PendrakeDriverName));
    b.Number(1264, "&Scan interval", settings::PendrakeScanInterval, "minutes");
    b.Number(1265, "&Online retest interval", settings::PendrakeRetestInterval, "minutes");

    // 56 ManagerCC.
    b.Page(56);
    b.Check(1138, "&Enable ManagerCC", settings::EnableManagerCC);
    b.Check(1277, "Apply to &POP download mail", settings::EnableManagerDownloadCC);
    b.Check(1278, "Apply to &local mail", settings::EnableManagerLocalSMTPCC);
    b.Check(1279, "Apply to &outbound mail", settings::EnableManagerOutboundCC);
    b.Check(1280, "Apply to &inbound mail", settings::EnableManagerInboundSMTPCC);
    b.Check(1281, "&Send as attachment", settings::ManagerCCAsAttachment);
    b.Text(1282, "&ManagerCC address", settings::ManagerCCMailbox, TXT(ManagerCCMailbox));
    b.Text(1283, "&Attachment subject", settings::ManagerCCSubject, TXT(ManagerCCSubject));

    // 59 Ravelin Portals: the page offers the rules of page 58.
    b.Page(59);
    // These rows carry no items, since the page fills the lists while the program runs. The chosen
    // text is stored, not its position, so a stored choice does not shift when rules are added or
    // reordered.
    b.TextCombo(1289, "SMTP mail from &local domains", settings::RavelinPortalFromSMTPLocalRule,
                TXT(RavelinPortalFromSMTPLocalRule));
    b.TextCombo(1287, "SMTP mail from &remote domains", settings::RavelinPortalFromSMTPRemoteRule,
                TXT(RavelinPortalFromSMTPRemoteRule));
    b.TextCombo(1288, "SMTP mail from &external domains",
                settings::RavelinPortalFromSMTPExternalRule,
                TXT(RavelinPortalFromSMTPExternalRule));

    // 61 POP/ETRN Schedule.
    b.Page(61);
    // Two rows edit the same setting: a click on this button records 0, on the next one 1.
    b.Radio(1008, "POP collect/ETRN queues use &scheduled times", settings::InboundMailScheduleType,
            0);
    b.Radio(1009, "POP collect/ETRN queues &run every", settings::InboundMailScheduleType, 1);
    b.Number(1296, "", settings::InboundTollivaringCycle, "&minutes");
    b.Check(1297, "Run POP collect/ETRN queues when &outbound mail activates",
            settings::POPWithSMTPConnect);

    // 63 SMTP Server Settings.
    b.Page(63);
    b.Number(1339, "&Maximum SMTP 'RCPT TO' lines", settings::MaxRCPTTO);
    b.Check(1340, "&Expand mail lists in 'Received' header line", settings::ExpandListsInHeaders);
    b.Check(1341, "Write &addresses in 'Received' header line", settings::WriteHeaderAddresses);
    b.Check(1342, "&Ignore invalid ESMTP options", settings::AllowInvalidESMTPOptions);
    b.Number(1343, "Ma&ximum 'Received' lines (hop count)", settings::MaxSMTPHops);
    b.Check(1344, "&Reject non-local recipients at SMTP 'RCPT TO'",
            settings::RejectRecipientsAtRcptTo);
    b.Check(1345, "&Disable ESMTP", settings::DisableESMTP);
    b.Check(1346, "Divert external mail to unknown local recipient to Postmaster",
            settings::DivertUnknownSMTPToPostMaster);

    // 64 UserLink Defaults.
    b.Page(64);
    // Ids 1131, 1133 and 1164 occur on page 28 too, where they edit batch settings; here they
    // belong to other settings.
    b.Check(1097, "&NetNotify", settings::UserLinkNotify);
    b.Check(1133, "On forward, &copy to original", settings::UserLinkCopyForward);
    b.Check(1164, "Forward &messages as attachments", settings::UserLinkForwardAttached);
    b.Check(1367, "Create w&elcome message", settings::UserLinkWelcome);
    b.Check(1130, "&Auto create users when mail arrives", settings::AutoCreateUsers);
    b.Check(1131, "Enable NetWare &Groups as mail lists", settings::IntegrateNetWareGroups);

    // 69 SMTP message size restrictions: long numbers.
    b.Page(69);
    b.Check(1412, "&Enable maximum outbound message size", settings::EnforceMaxSMTPOutboundSize);
    b.Number(1414, "&Maximum outbound message size (Kb)", settings::MaxSMTPOutboundMessageSize);
    // Must follow Number, which sets kNumber itself. The range still comes from the catalogue; the
    // kind marks the field as a message-size limit, and IsNumberField still counts it as a number.
    b.Last().kind = FormKind::kLongNumber;
    b.Check(1413, "E&nable maximum inbound message size", settings::EnforceMaxSMTPInboundSize);
    b.Number(1415, "M&aximum inbound message size (Kb)", settings::MaxSMTPInboundMessageSize);
    b.Last().kind = FormKind::kLongNumber;

    // 73 Solvane.
    b.Page(73);
    b.Text(1095, "&Solvane master password", settings::SolvanePassword, TXT(SolvanePassword));
    b.Last().kind = FormKind::kCodecPassword;

    // 75 PrePing.
    b.Page(75);
    b.Check(1138, "&Enable PrePing", settings::PrePing);
    b.Number(1436, "PrePing &pause time", settings::PrePingTimeout, "seconds");
    b.Text(1437, "PrePing h&ost", settings::PrePingHost, TXT(PrePingHost));

    // 76 Veltrane Server Internal Username.
    b.Page(76);
    b.Text(1438, "&Alternate 'VeltraneServer' username", settings::AlternateServerUsername,
           TXT(AlternateServerUsername));
    // The scope widens with the index: 0 is the primary domain only, 3 is any domain.
    b.Combo(1140, "VeltraneServer response &scope", settings::VeltraneServerScope,
            "Primary domain|Hosted domains|All named domains|Any domain");

    // 77 General UserLink Settings.
    b.Page(77);
    b.Check(1440, "&Enable UserLink", settings::EnableUserLink);

    // 78 Global User Settings.
    b.Page(78);
    b.Check(1439, "Use NetWare passwords only for all users",
            settings::ForceNetWarePasswordIntegration);

    // 81 Veltrane NLM Console.
    b.Page(81);
    b.Combo(1140, "&Realtime overview monitors display", settings::RealTimeMonitorDisplay,
            "IP address|Service type");

    // The access modes of the firewall and rejection list pages, and the
    // remote console's bandwidth beside its access list.
    struct Mode {
        int page;
        const Setting& setting;
    };
    // Pages 19 to 24, 35, 71 and 72 have rows here but no entry in FormPages, so MakeFormPage
    // returns null for them; their rows are reached through FormRowsOf.
    for (const Mode& m :
         {Mode{19, settings::POPSecurityMode}, Mode{20, settings::SMTPSecurityMode},
          Mode{21, settings::IMAPSecurityMode}, Mode{22, settings::NNTPSecurityMode},
          Mode{23, settings::HTTPSecurityMode}, Mode{24, settings::KavrinSecurityMode},
          Mode{35, settings::AntiRelaySecurityMode}, Mode{71, settings::MAILFROMSecurityMode},
          Mode{72, settings::RCPTTOSecurityMode}}) {
        b.Page(m.page);
        // Id 1116 is the same on all of these pages, and so are the values: 0 allows, 1 denies.
        // Swapping the items would turn the meaning of each stored mode around.
        b.Combo(1116, "Access &mode", m.setting, "Allow access|Deny access");
    }
    b.Page(32);
    b.Combo(1172, "Kavrin network bandwidth", settings::KavrinBandwidth, "Low|High");

    // The form controls beside the grids of the Tollivar, priority mail and
    // priority restriction pages.
    b.Page(33);
    b.Check(1347, "Enable Tollivar", settings::EnableTollivar);
    b.Check(1348, "Process local mail before initiating outbound mail",
            settings::TollivarLocalMailFirst);

    b.Page(51);
    // The heading for the pairs added below: the box enables a level, the field gives its timeout.
    b.Inert(-1, 's', "Enabled, timeout");
    struct Level {
        // The ids of the fields do not run on: levels 1 and 2 use 1258 and 1259, levels 3 to 5 use
        // 1004 to 1006. They have to be listed, as they cannot be worked out from the level.
        int check, edit;
        const char* label;
        const Setting &accepted, &timeout;
    };
    for (const Level& l :
         {Level{1253, 1258, "&1", settings::PriorityLevel1Accepted, settings::PriorityTimeout1},
          Level{1254, 1259, "&2", settings::PriorityLevel2Accepted, settings::PriorityTimeout2},
          Level{1255, 1004, "&3", settings::PriorityLevel3Accepted, settings::PriorityTimeout3},
          Level{1256, 1005, "&4", settings::PriorityLevel4Accepted, settings::PriorityTimeout4},
          Level{1257, 1006, "&5", settings::PriorityLevel5Accepted, settings::PriorityTimeout5}}) {
        // Box and field go in as a pair, so each level's timeout comes right after its box in
        // dialog order. The field's empty label leaves the box to name the level.
        b.Check(l.check, l.label, l.accepted);
        b.Number(l.edit, "", l.timeout, "min.");
    }
    // The server takes 1 to 5 and reads 0 as 3: the first item is 1.
    b.Combo(1260, "&Default priority", settings::DefaultPriority,
            "1 (urgent)|2 (high)|3 (normal)|4 (low)|5 (lowest)");
    // Shifts what the combo records: the value is the item's index plus 1, so "3 (normal)", item
    // 2, records 3. The other combos leave value at 0 and record the plain index.
    b.Last().value = 1;
    b.Check(1251, "A&llow priority mail for external clients",
            settings::AllowExternalPriorityActivation);

    b.Page(58);
    // A button with an id and no setting: the page's own code has to act on the click, as the
    // table records nothing for it.
    b.Inert(kIdcRuleWizard, 'b', "W&izard");

    b.Page(79);
    // Pages 79 and 80 repeat the control of the access mode loop, with the same id 1116 and the
    // same 0 and 1, each for its own setting.
    b.Combo(1116, "Access &mode", settings::PriorityRestrictModeEMailAddress,
            "Allow access|Deny access");
    b.Page(80);
    b.Combo(1116, "Access &mode", settings::PriorityRestrictModeIPAddress,
            "Allow access|Deny access");

    std::vector<FormRow> rows = b.Take();
    // Runs over finished rows because the kind can change through Last after a row is added;
    // inside Add a codec password would still look like plain text. The limit of 127 gives 254
    // encoded characters at two for each one typed. On pages 9 and 42 the exchanged rows are
    // matched by page and id together, as 1004 also occurs on pages 15 and 51. Renumbering one of
    // them means changing it here too, or OnKillActive stops checking it.
    for (FormRow& r : rows) {
        // Passwords are held encoded, two characters per character typed.
        if (r.kind == FormKind::kCodecPassword) r.limit = 127;
        // Pages 9, 14 and 42 keep these values in members of their own.
        r.exchanged = (r.page == 9 && (r.id == 1041 || r.id == 1042 || r.id == 1004)) ||
                      (r.page == 14 && r.kind == FormKind::kText) || (r.page == 42 && r.id == 1168);
    }
    return rows;
}

}  // namespace

const std::vector<FormRow>& FormRows() {
    // Built on the first call and never changed, so pointers to its rows stay valid for the rest
    // of the run. C++ guarantees that the initialisation happens once even if several threads make
    // the first call.
    static const std::vector<FormRow> rows = BuildRows();
    return rows;
}

const std::vector<FormPageInfo>& FormPages() {
    // The indexes have gaps, so an index is not a position in this vector. The dialog ids follow
    // no rule either (page 28 has 176, page 29 has 175) and are written out. A new form page needs
    // an entry here as well as its rows in BuildRows.
    static const std::vector<FormPageInfo> pages = {
        {0, "CPropPage_General", 101, "General", "Veltrane Administrator - Welcome"},
        {3, "CPropPage_Domains", 132, "Domains", "Veltrane Administrator - Domains"},
        {4, "CPropPage_Parsing", 136, "Parsing", "Veltrane Administrator - Parsing"},
        {7, "CPropPage_Logging", 139, "Logging", "Veltrane Administrator - Logging"},
        {9, "CPropPage_NetNotify", 142, "NetNotify", "Veltrane Administrator - NetNotify"},
        {10, "CPropPage_DSN", 144, "DSN", "Veltrane Administrator - DSN"},
        {12, "CPropPage_TCPPorts", 146, "TCP Ports", "Veltrane Administrator - TCP Ports"},
        {13, "CPropPage_TCPTimeouts", 147, "TCP Timeouts", "Veltrane Administrator - TCP Timeouts"},
        {14, "CPropPage_TCPBindings", 148, "TCP Binding", "Veltrane Administrator - TCP Binding"},
        {15, "CPropPage_TCPConnLimits", 149, "TCP Connection Limits",
         "Veltrane Administrator - TCP Connection Limits"},
        {16, "CPropPage_DNSServers", 150, "DNS Services", "Veltrane Administrator - DNS Servers"},
        {17, "CPropPage_DNSCache", 151, "DNS Cache", "Veltrane Administrator - DNS Cache"},
        {18, "CPropPage_Services", 154, "Services", "Veltrane Administrator - Services"},
        {28, "CPropPage_BatchProcessing", 176, "Batch Processing",
         "Veltrane Administrator - Batch Processing Settings"},
        {29, "CPropPage_UserCreateDefaults", 175, "User Account Defaults",
         "Veltrane Administrator - User Creation Default Settings"},
        {30, "CPropPage_AuditConfig", 177, "Auditing Configuration",
         "Veltrane Administrator - Audit Settings"},
        {34, "CPropPage_AntiRelayConfig", 182, "Anti-Relay / Anti-Spam",
         "Veltrane Administrator - Anti-Relay / Anti-Spam"},
        {36, "CPropPage_Advanced", 185, "Advanced Settings", "Veltrane Administrator - Advanced"},
        {38, "CPropPage_GeneralPrint", 188, "General Printing Setup",
         "Veltrane Administrator - Printing Configuration"},
        {41, "CPropPage_Testing", 191, "Testing", "Veltrane Administrator - Testing"},
        {42, "CPropPage_POPSafetyNet", 193, "POP Download Safety Net",
         "Veltrane Administrator - POP Download Safety"},
        {43, "CPropPage_Postmaster", 194, "Postmaster", "Veltrane Administrator - Postmaster"},
        {44, "CPropPage_UpgradeScan", 197, "Upgrade Scan",
         "Veltrane Administrator - Remote Upgrade Scan"},
        {45, "CPropPage_HouseKeeping", 198, "Housekeeping",
         "Veltrane Administrator - Housekeeping"},
        {46, "CPropPage_SMTPOutboundConfig", 200, "SMTP Outbound Configuration",
         "Veltrane Administrator - SMTP Outbound Settings"},
        {47, "CPropPage_LocalSchedule", 202, "Local Schedule",
         "Veltrane Administrator - Local Process Scheduling"},
        {49, "CPropPage_POPServerSettings", 208, "POP Server Settings",
         "Veltrane Administrator - POP Server Settings"},
        {50, "CPropPage_OutboundScheduling", 210, "Outbound Scheduling",
         "Veltrane Administrator - Outbound Scheduling"},
        {52, "CPropPage_Pendrake", 213, "Pendrake", "Veltrane Administrator - Pendrake"},
        {56, "CPropPage_ManagerCC", 219, "ManagerCC", "Veltrane Administrator - ManagerCC"},
        {59, "CPropPage_RavelinPortals", 221, "Ravelin Portals",
         "Veltrane Administrator - Ravelin Portals"},
        {61, "CPropPage_TriggerSchedule", 224, "POP/ETRN Schedule",
         "Veltrane Administrator - POP/ETRN Schedule"},
        {63, "CPropPage_SMTPServerSettings", 232, "SMTP Server Settings",
         "Veltrane Administrator - SMTP Server Settings"},
        {64, "CPropPage_UserLinkDefaults", 235, "UserLink Defaults",
         "Veltrane Administrator - UserLink Defaults"},
        {69, "CPropPage_SMTPSizeRestrictions", 268, "SMTP message size restrictions",
         "Veltrane Administrator - SMTP Size Restrictions"},
        {73, "CPropPage_SolvaneConfig", 275, "Solvane", "Veltrane Administrator - Solvane"},
        {75, "CPropPage_PrePing", 291, "PrePing", "Veltrane Administrator - PrePing"},
        {76, "CPropPage_VeltraneServerUser", 292, "Veltrane Server Internal Username",
         "Veltrane Administrator - VeltraneServer Internal User Settings"},
        {77, "CPropPage_UserLinkGlobals", 294, "General UserLink Settings",
         "Veltrane Administrator - UserLink General Settings"},
        {78, "CPropPage_UserGlobals", 295, "Global User Settings",
         "Veltrane Administrator - User Account Global Settings"},
        {81, "CPropPage_ConsoleConfig", 305, "Veltrane NLM Console",
         "Veltrane Administrator - NLM Console Configuration"},
    };
    return pages;
}

// Searches by index and returns null for one that is not a form page, such as 19, whose access
// mode row is in the table all the same. The pointer leads into the static vector, so the caller
// must not delete it.
const FormPageInfo* FindFormPage(int pageIndex) {
    for (const FormPageInfo& p : FormPages())
        if (p.index == pageIndex) return &p;
    return nullptr;
}

// True only for pages with an entry in FormPages; having rows in FormRows is not enough.
bool IsFormPage(int pageIndex) {
    return FindFormPage(pageIndex) != nullptr;
}

}  // namespace veltrane::admin
