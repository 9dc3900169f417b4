// The binding rows, and the one way each kind of row is read: from a file at
// start, from a SET line while the server runs, and as the default before
// any file is read.
#include "server/engine/config/plain_settings.h"

#include <vector>

#include "common/password_codec.h"
#include "common/setting_reading.h"
#include "platform/sys/ascii.h"
#include "server/engine/base/log.h"

namespace veltrane::engine {

namespace {

using common::Setting;
using config_detail::NamesRead;
using S = EngineState;

// Accessors of the engine's members, one function per member.
template <auto Member>
auto& At(S& s) {
    // The return type is deduced as a reference, so the member's own type picks the kind of
    // accessor the binding holds. A text, flag, port or number is then told apart at compile time
    // inside the visits further down.
    return s.*Member;
}
// The index is a template argument, not a call argument, so each element of an array member gets
// an accessor with the same plain signature as At. The range of Index is not checked here.
template <auto Member, int Index>
auto& AtItem(S& s) {
    return (s.*Member)[Index];
}
// The timeouts sit one level down, inside the state's timeouts member, so the member pointer here
// belongs to ConnectionTimeouts and not to the state.
template <auto Member>
AtomicInt& Timeout(S& s) {
    return s.timeouts.*Member;
}

// Used as a row's unit: the file, the catalogue's range and the log lines speak in minutes, while
// the member holds the number multiplied by this, in seconds. A reader of such a member must not
// multiply again.
constexpr std::int32_t kMinute = kSecondsPerMinute;

// A converter for a row: what it returns is what the member holds and what a SET line's value is
// compared with, so the encoded text itself is not kept in the state.
std::string Decoded(std::string_view v) {
    return common::DecodePasswordText(std::string(v));
}
// The upper-casing is applied to the decoded text. Doing it first would alter the encoded
// characters before they are decoded.
std::string UpperDecoded(std::string_view v) {
    return sys::Upper(common::DecodePasswordText(std::string(v)));
}

// Printable ASCII only, one pair of surrounding quotes dropped, at most 240 characters.
std::string NotificationText(std::string_view value) {
    // Works on its own copy, since the view belongs to the caller and the loop below writes to the
    // characters.
    std::string text(value);
    // Characters are replaced, not removed, so the length stays the same through this loop: a tab
    // between two words becomes one blank and the words stay apart.
    for (char& c : text) {
        // Plain char may be signed, so the byte is compared as 0 to 255. A byte such as 0xE9 then
        // falls above 0x7E and not below zero.
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E) c = ' ';
    }
    // The size test keeps a lone quote from counting as both ends of a pair; without it, the
    // subtraction below would wrap for a text of one character.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        // One pair goes and no more: ""Hi"" in doubled quotes becomes "Hi", still in quotes.
        text = text.substr(1, text.size() - 2);
    }
    // The cut comes after the quotes are dropped. A quoted text of 242 characters therefore keeps
    // all 240 inside; cut first, it would lose its closing quote and keep the opening one.
    if (text.size() > 240) text.resize(240);
    return text;
}

// Gets the hour in the catalogue's unit after the range rule has been applied. 0 and 12 are tested
// first because the arithmetic below would turn them into "0:00am" and "0:00pm"; 9 gives "9:00am"
// and 15 gives "3:00pm".
std::string TidyUpHour(long long n) {
    std::string hour = n == 0    ? std::string("midnight")
                       : n == 12 ? std::string("midday")
                       : n < 12  ? std::to_string(n) + ":00am"
                                 : std::to_string(n - 12) + ":00pm";
    // The suffix is part of the shown value, because the row's text stands in front of the hour
    // and has no place for words after it.
    return hour + " (will take effect next tidy up)";
}

using Rows = std::vector<SettingBinding>;

// The six listeners: switch, binding, address, port and client limit. The
// group of the POP3, SMTP and IMAP rows restarts their listener after the
// file; the others wait for their next start.
struct ListenerWords {
    // Also put in front of the live and start lines that AddListenerRows builds, so the one word
    // keeps them alike.
    const char* word;  // "POP", "SMTP", ... in the lines
    // Shared by all five rows of the listener, so a change to any one of them leads to the same
    // follow-up.
    int group;
    // The %s is filled with the value as it stands in the file.
    const char* portLine;   // logged at start
    const char* limitLine;  // logged at start
};
// Looked up by listener index, the same index used for kListenerSettings, the two client limit
// arrays and the state's array members. The order here must match theirs, or a listener would get
// another one's words and group.
constexpr ListenerWords kListenerWords[kListenerCount] = {
    {"POP", kPopListenerGroup, "Listening on port %s for POP clients",
     "Will listen for a maximum of %s POP clients"},
    {"SMTP", kSmtpListenerGroup, "Listening on port %s for SMTP clients",
     "Will listen for a maximum of %s SMTP clients"},
    {"IMAP", kImapListenerGroup, "Listening on port %s for IMAP clients",
     "Will listen for a maximum of %s IMAP clients"},
    {"NNTP", kNntpListenerGroup, "Listening on port %s for NNTP clients",
     "Will listen for a maximum of %s NNTP clients"},
    {"HTTP", kHttpListenerGroup, "Listening on port %s for HTTP clients",
     "Will listen for a maximum of %s HTTP clients"},
    {"Kavrin", kKavrinListenerGroup, "Using port %s for Kavrin connection",
     "Will listen for a maximum of %s Kavrin clients"},
};
// Each limit is a member of its own and not an array element, so this table maps the listener
// index to a member pointer. It must be constexpr, because an entry is used as a template argument
// of At.
constexpr AtomicInt S::*kClientLimits[kListenerCount] = {&S::maxPOPClients,  &S::maxSMTPClients,
                                                         &S::maxIMAPClients, &S::maxNNTPClients,
                                                         &S::maxHTTPClients, &S::maxKavrinClients};
constexpr const Setting* kClientLimitSettings[kListenerCount] = {
    &settings::MaxPOPClients,  &settings::MaxSMTPClients, &settings::MaxIMAPClients,
    &settings::MaxNNTPClients, &settings::MaxHTTPClients, &settings::MaxKavrinClients};

// Adds the five rows of one listener. The index is a template argument because the accessors need
// it at compile time, and because the atStart lambda can then use it without capturing anything.
template <int I>
void AddListenerRows(Rows& t) {
    // Refers to a constant table that lives as long as the program, so the rows can keep the
    // pointers to its start lines without copying the text.
    const ListenerWords& w = kListenerWords[I];
    const ListenerSettings& l = kListenerSettings[I];
    // A std::string, so the live texts below can be put together with +; each row then owns its
    // finished text.
    const std::string word = w.word;
    // The blank at the end matters: for a switch the live line is this text with "enabled" or
    // "disabled" put straight after it, as in "POP server enabled".
    t.push_back({.setting = l.enabled,
                 .member = &AtItem<&S::serviceEnabled, I>,
                 .liveText = word + " server ",
                 .group = w.group,
                 .atStart = [](S& s, std::string_view) {
                     const bool on = s.serviceEnabled[I].load();
                     // Set for an enabled listener only. One that is switched off keeps the 6 that
                     // the state's constructor stores in each listenStatus entry.
                     if (on) s.listenStatus[I] = 0;
                     LogEvent(kLogInformational, std::string(kListenerWords[I].word) +
                                                     (on ? " server enabled" : " server disabled"));
                 }});
    // The setting may be a choice between two words and not an on/off value; SwitchRead turns that
    // into this flag, true for the second word.
    t.push_back({.setting = l.binding,
                 .member = &AtItem<&S::bindSpecific, I>,
                 .liveText = "Explicit IP binding for " + word + " server ",
                 .group = w.group});
    // With the kept rule an empty address from a SET line is stored as an empty text and not
    // treated as clearing the parameter, so no offWord is needed.
    t.push_back({.setting = l.bindAddress,
                 .member = &AtItem<&S::bindAddress, I>,
                 .textRule = TextRule::kKept,
                 .liveText = word + " server IP binding set to ",
                 .group = w.group});
    // The port member has its own type, so this row takes the port branch of the readers: no unit
    // is applied, and a live 0 falls back to the catalogue's default.
    t.push_back({.setting = l.port,
                 .member = &AtItem<&S::listenPort, I>,
                 .liveText = word + " server listen port set to ",
                 .group = w.group,
                 .startLine = w.portLine});
    // The %s stands inside the live text because words follow the number; the other live texts
    // here end where the value goes.
    t.push_back({.setting = kClientLimitSettings[I],
                 .member = &At<kClientLimits[I]>,
                 .liveText = word + " server will allow a maximum of %s simultaneous connections",
                 .group = w.group,
                 .startLine = w.limitLine});
}

// The order of the calls and tables below is the order of the rows, which is also the order in
// which the defaults are stored and the keys are added to a key table.
void AddMainRows(Rows& t) {
    AddListenerRows<kPopListener>(t);
    AddListenerRows<kSmtpListener>(t);
    AddListenerRows<kImapListener>(t);
    AddListenerRows<kNntpListener>(t);
    AddListenerRows<kHttpListener>(t);
    AddListenerRows<kKavrinListener>(t);

    // Rows that report themselves at start as well as on a live change. The table below mixes
    // switches and numbers, which the BoundMember type allows.
    struct Started {
        const Setting* setting;
        BoundMember at;
        const char* line;
        // For a switch this is logged when it is on; for any other kind it is a format whose %s
        // takes the value read.
        const char* startLine;
        // Looked at for switches only, so the number rows leave it null.
        const char* startOffLine = nullptr;
    };
    const Started kStarted[] = {
        {&settings::EnablePOPCollection, &At<&S::enablePOPCollection>, "POP collection ",
         "POP connector enabled", "POP connector disabled"},
        {&settings::EnableSMTPOutRemoteDomain, &At<&S::enableSMTPOutRemoteDomain>,
         "SMTP local connector ", "Local SMTP connector enabled", "Local SMTP connector disabled"},
        {&settings::EnableSMTPOutExternalDomain, &At<&S::enableSMTPOutExternalDomain>,
         "SMTP external connector ", "External Internet connector enabled",
         "External Internet connector disabled"},
        {&settings::MaxPOPWorkers, &At<&S::maximumPOPCollectors>,
         "Maximum number of POP collectors set to ", "Using a maximum of %s POP connections"},
        {&settings::MaxSMTPWorkers, &At<&S::maximumSMTPSendThreads>,
         "Maximum number of SMTP connectors set to ", "Using a maximum of %s SMTP connections"},
        {&settings::POPCollectionPort, &At<&S::popCollectionPort>, "POP collection port set to ",
         "Using port %s for POP collection"},
        {&settings::SMTPSendPort, &At<&S::smtpSendPort>, "SMTP connector port set to ",
         "Using port %s for SMTP connection"},
        {&settings::DNSQueryPort, &At<&S::dnsQueryPort>, "DNS queries will be made on port ",
         "Using port %s for DNS connection"},
    };
    // Copies each entry into a full row; what is not named here keeps the defaults of
    // SettingBinding.
    for (const Started& r : kStarted)
        t.push_back({.setting = r.setting,
                     .member = r.at,
                     .liveText = r.line,
                     .startLine = r.startLine,
                     .startOffLine = r.startOffLine});

    // Idle time-outs. A ClientTimeOut line, the one name a file may hold for
    // all five, sets the five client time-outs, each in its own unit, as the
    // upgrade writes them.
    using T = ConnectionTimeouts;
    struct TimeoutRow {
        const Setting* setting;
        // Narrower than BoundMember: every time-out is a number, so a flag or text accessor put
        // here by mistake does not compile.
        NumberAt at;
        // Multiplies the number of the file before it is stored. With 10 in the file, a minutes
        // row holds 600 and the HTTP row, whose unit is 1, holds 10.
        std::int32_t unit;
        const char* line;
        // Handed through the row to the key table's Add when the keys are built; storing and
        // comparing values do not look at it.
        NamesRead names;
    };
    // The unit and the word in the text must agree, since the log shows the number before it is
    // multiplied: a row with kMinute says minutes, and the HTTP row with 1 says seconds.
    const TimeoutRow kTimeouts[] = {
        {&settings::POPClientTimeout, &Timeout<&T::popClient>, kMinute,
         "POP client timeout set to %s minutes", NamesRead::kAll},
        {&settings::SMTPClientTimeout, &Timeout<&T::smtpClient>, kMinute,
         "SMTP client timeout set to %s minutes", NamesRead::kAll},
        {&settings::IMAPClientTimeout, &Timeout<&T::imapClient>, kMinute,
         "IMAP client timeout set to %s minutes", NamesRead::kAll},
        {&settings::NNTPClientTimeout, &Timeout<&T::nntpClient>, kMinute,
         "NNTP client timeout set to %s minutes", NamesRead::kAll},
        {&settings::HTTPClientTimeout, &Timeout<&T::httpClient>, 1,
         "HTTP client timeout set to %s seconds", NamesRead::kAll},
        {&settings::POPCollectorTimeout, &Timeout<&T::popCollector>, kMinute,
         "POP collector timeout set to %s minutes", NamesRead::kAll},
        {&settings::SMTPSendTimeout, &Timeout<&T::smtpSender>, kMinute,
         "SMTP send timeout set to %s minutes", NamesRead::kAll},
        {&settings::NNTPPrecacheTimeout, &Timeout<&T::nntpPrecache>, kMinute,
         "NNTP precache timeout set to %s minutes", NamesRead::kAll},
    };
    // The unit goes into the row, so the default, the file reading and the live change all
    // multiply by the same factor.
    for (const TimeoutRow& r : kTimeouts)
        t.push_back({.setting = r.setting,
                     .member = r.at,
                     .unit = r.unit,
                     .liveText = r.line,
                     .names = r.names});
    t.push_back({.setting = &settings::WatchDogCycle, .member = &At<&S::watchdogCycle>});
    // The start line is written from atStart and not through startLine because it goes out at the
    // verbose level. It also shows the number the member holds after reading, where startLine
    // would show the text of the file.
    t.push_back({.setting = &settings::SocketRetries,
                 .member = &At<&S::socketRetries>,
                 .liveText = "Socket connection retries set to %s times",
                 .atStart = [](S& s, std::string_view) {
                     LogEventNumber(kLogVerbose,
                                    "Socket connections will be retried up to %s times",
                                    s.socketRetries);
                 }});
    // Works as the socket retries row does: atStart runs after the member is stored, so the line
    // tells the count in force, even where the range rule changed or refused the value in the
    // file.
    t.push_back({.setting = &settings::DNSQueryRetries,
                 .member = &At<&S::dnsQueryRetries>,
                 .liveText = "DNS query retries set to %s times",
                 .atStart = [](S& s, std::string_view) {
                     LogEventNumber(kLogVerbose, "DNS queries will be retried up to %s times",
                                    s.dnsQueryRetries);
                 }});

    // SMTP and POP3 behaviour, notification, DNS, audit, manager copies,
    // accounts and the settings held without effect: switches and numbers
    // read the plain way.
    struct Plain {
        const Setting* setting;
        BoundMember at;
        // For a switch the text must read on into "enabled" or "disabled"; for a number it leads
        // up to the value or holds a %s for it.
        const char* line;  // null: read again with the file
    };
    // Switches and numbers may stand side by side, because the accessor's type, not the table,
    // decides how a value is read. A new plain setting needs one line here and no code elsewhere
    // in this function.
    const Plain kPlain[] = {
        {&settings::AllowSMTPRelaying, &At<&S::allowSMTPRelaying>, "SMTP open relaying "},
        {&settings::MaxRCPTTO, &At<&S::maxRCPTTO>,
         "Maximum number of SMTP 'Rcpt To:' lines set to"},
        {&settings::RejectRecipientsAtRcptTo, &At<&S::rejectRecipientsAtRcptTo>,
         "Unknown recipient rejection at 'RCPT TO:' "},
        {&settings::DivertUnknownSMTPToPostMaster, &At<&S::divertUnknownSMTPToPostMaster>,
         "Invalid mail to Postmaster redirection "},
        {&settings::WriteHeaderAddresses, &At<&S::writeHeaderAddresses>,
         "Header address stamping "},
        {&settings::ExpandListsInHeaders, &At<&S::expandListsInHeaders>,
         "Mail list header expansion "},
        {&settings::DisableESMTP, &At<&S::disableESMTP>, "Disable ESMTP is "},
        {&settings::AllowInvalidESMTPOptions, &At<&S::allowInvalidESMTPOptions>,
         "Allow invalid ESMTP options is "},
        {&settings::AcceptFromForeignClients, &At<&S::acceptFromForeignClients>,
         "Mail acceptance from foreign clients "},
        {&settings::DoMailFromMXLookup, &At<&S::doMailFromMXLookup>, "'Mail From:' verification "},
        {&settings::DoRcptToMXLookup, &At<&S::doRcptToMXLookup>, "'Rcpt To:' verification "},
        {&settings::EnableMultiMessage, &At<&S::enableMultiMessage>, "Changing log messages "},
        {&settings::EnableXStealth, &At<&S::enableXStealth>, "XStealth "},
        {&settings::PasswordsShownInLog, &At<&S::passwordsShownInLog>,
         "Password display in log window "},
        {&settings::MaxPOPPasswordAttempts, &At<&S::maxPOPPasswordAttempts>,
         "Maximum POP client password attempts set to "},
        {&settings::POPServerAllowBlankPasswords, &At<&S::allowBlankPasswords>,
         "POP server accepting blank passwords "},
        {&settings::TCPPacketSize, &At<&S::tcpPacketSize>, "TCP packet size set to %s bytes"},
        {&settings::FakeSMTP, &At<&S::fakeSMTP>, "Fake SMTP sends "},
        {&settings::HostDomainNotification, &At<&S::hostDomainNotification>,
         "Host domain NetNotify "},
        {&settings::RemoteDomainNotification, &At<&S::remoteDomainNotification>,
         "Remote domain NetNotify "},
        {&settings::HostIncludeSubject, &At<&S::hostIncludeSubject>,
         "Host domain NetNotify message subject append "},
        {&settings::RemoteIncludeSubject, &At<&S::remoteIncludeSubject>,
         "Remote domain NetNotify message subject append "},
        {&settings::NotifyConnections, &At<&S::notifyConnections>,
         "Maximum NetNotify stations set to "},
        {&settings::StationNotifyDeduplication, &At<&S::stationNotifyDeduplication>,
         "NetNotify station dedupe "},
        {&settings::SMTPNotifyOverrideClient, &At<&S::smtpNotifyOverrideClient>,
         "DSN client override "},
        {&settings::EnableDNSCache, &At<&S::enableDNSCache>, "DNS cache "},
        {&settings::EnableMXCache, &At<&S::enableMXCache>, "MX cache "},
        {&settings::SendAudit, &At<&S::sendAudit>, "E-mail audit summary "},
        {&settings::EnableManagerCC, &At<&S::enableManagerCC>, "ManagerCC "},
        {&settings::EnableManagerInboundSMTPCC, &At<&S::enableManagerInboundSMTPCC>,
         "ManagerCC inbound SMTP activation "},
        {&settings::EnableManagerOutboundCC, &At<&S::enableManagerOutboundCC>,
         "ManagerCC outbound SMTP activation "},
        {&settings::ManagerCCAsAttachment, &At<&S::managerCCAsAttachment>,
         "ManagerCC forward as attachment "},
        {&settings::EnableUserLink, &At<&S::enableUserLink>, "UserLink system "},
        {&settings::KeepSafeCopy, &At<&S::keepSafeCopy>,
         "Safe copy of messages from POP collection "},
        {&settings::RemoveSafeFiles, &At<&S::removeSafeFiles>, "Safe directory cleanup "},
        {&settings::SafeFileTTL, &At<&S::safeFileTTL>, "Safe file expiry age set to %s days"},
        {&settings::Dedupe, &At<&S::dedupe>, "POP download message deduplication "},
        {&settings::EnableTollivar, &At<&S::enableTollivar>, "Tollivar "},
        {&settings::TollivarLocalMailFirst, &At<&S::tollivarLocalMailFirst>,
         "Tollivar runs local spoolers first "},
        {&settings::RealTimeMonitorDisplay, &At<&S::realTimeMonitorDisplay>, nullptr},
        {&settings::ResetPrinter, &At<&S::resetPrinter>, "Printer reset "},
        {&settings::WrapLines, &At<&S::wrapLines>, "Printing line wrap "},
        {&settings::HoldJobs, &At<&S::holdJobs>, "Printing job hold "},
        {&settings::PrintBanner, &At<&S::printBanner>, nullptr},
        {&settings::PrintConfigured, &At<&S::printConfigured>, nullptr},
        {&settings::RemoteVersionCheck, &At<&S::remoteVersionCheck>, nullptr},
        {&settings::UserLinkNotify, &At<&S::userLinkNotify>, "UserLink NetNotify "},
        {&settings::UserLinkWelcome, &At<&S::userLinkWelcome>, "UserLink create welcome message "},
        {&settings::UserLinkCopyForward, &At<&S::userLinkCopyForward>,
         "UserLink keep copy when forwarding "},
        {&settings::UserLinkForwardAttached, &At<&S::userLinkForwardAttached>,
         "UserLink forward messages as attachments "},
        {&settings::AutoCreateUsers, &At<&S::autoCreateUsers>, "UserLink auto create users "},
        {&settings::IntegrateNetWareGroups, &At<&S::integrateNetWareGroups>,
         "NetWare group integration "},
        {&settings::ForceNetWarePasswordIntegration, &At<&S::forceNetWarePasswordIntegration>,
         "Global password integration "},
        {&settings::PurgeMSGFiles, &At<&S::purgeMSGFiles>, "Message file purging "},
        {&settings::EnableHousekeeperPurge, &At<&S::enableHousekeeperPurge>,
         "Housekeeping purger "},
        {&settings::UseNETDB, &At<&S::useNETDB>, "DNS calls using NETDB.NLM "},
        {&settings::EnableNNTPPrecache, &At<&S::enableNNTPPrecache>, "NNTP precache "},
        {&settings::EnableETRNServer, &At<&S::enableETRNServer>, "ETRN server "},
        {&settings::EnableETRNClient, &At<&S::enableETRNClient>, "ETRN client service "},
    };
    // Builds the row in two steps, since the text can be missing.
    for (const Plain& p : kPlain) {
        SettingBinding row{.setting = p.setting, .member = p.at};
        // The live text is a std::string, which must not be assigned a null pointer; without the
        // test the entries with nullptr would be undefined behaviour. Their text simply stays
        // empty.
        if (p.line) row.liveText = p.line;
        t.push_back(std::move(row));
    }
    // For a number, offWord replaces the whole live line when the held number is 0, so a limit of
    // 0 is reported as the check being disabled and not as a limit of "0".
    t.push_back({.setting = &settings::MaxSMTPHops,
                 .member = &At<&S::maxSMTPHops>,
                 .liveText = "Maximum 'Received' lines (hop count) set to ",
                 .offWord = "'Received' line (hop count) check disabled"});
    // Kept out of the plain table because that table has no column for a group.
    t.push_back({.setting = &settings::EnableAudit,
                 .member = &At<&S::enableAudit>,
                 .liveText = "Auditing ",
                 .group = kAuditGroup});
    t.push_back({.setting = &settings::EnableManagerLocalSMTPCC,
                 .member = &At<&S::enableManagerLocalSMTPCC>,
                 .liveText = "ManagerCC local SMTP activation "});
    t.push_back({.setting = &settings::EnableManagerDownloadCC,
                 .member = &At<&S::enableManagerDownloadCC>,
                 .liveText = "ManagerCC download activation "});
    // Held under its older name and the console's key alike, so that a file
    // means the same whichever of the two it holds, before and after the
    // upgrade renames it.
    t.push_back({.setting = &settings::RemoteVersionCheckRequestUpgrade,
                 .member = &At<&S::remoteCheckFullUpgrade>});

    // Delivery status notification defaults: a line of words of their own.
    struct Worded {
        // Rows of this kind are all switches, as the FlagAt type of the next member demands; the
        // two words take the place of "enabled" and "disabled".
        const Setting* setting;
        FlagAt at;
        const char* line;
        const char* on;
        const char* off;
    };
    // The words describe the outcome and not the switch. The first setting disables something, so
    // on gives "DSN is disabled" and off gives "DSN is enabled"; swapping the two would report the
    // reverse of what is held.
    const Worded kWorded[] = {
        {&settings::DisableSMTPReturnNotification, &At<&S::disableSMTPReturnNotification>,
         "DSN is ", "disabled", "enabled"},
        {&settings::SMTPNotifyDefaultSuccess, &At<&S::smtpNotifyDefaultSuccess>,
         "Default success return notification set to ", "on", "off"},
        {&settings::SMTPNotifyDefaultFailure, &At<&S::smtpNotifyDefaultFailure>,
         "Default failure return notification set to ", "on", "off"},
        {&settings::SMTPNotifyDefaultSuccessFullMessage,
         &At<&S::smtpNotifyDefaultSuccessFullMessage>,
         "Default success return notification set to ", "full message return",
         "return header only"},
        {&settings::SMTPNotifyDefaultFailureFullMessage,
         &At<&S::smtpNotifyDefaultFailureFullMessage>,
         "Default failure return notification set to ", "full message return",
         "return header only"},
        {&settings::SMTPNotifyAllowFullReturn, &At<&S::smtpNotifyAllowFullReturn>,
         "Client requests for full return messages will be ", "allowed", "overridden"},
    };
    // Here offWord is one word joined to the live text, unlike in the number and text rows, where
    // it is a complete line of its own.
    for (const Worded& w : kWorded)
        t.push_back({.setting = w.setting,
                     .member = w.at,
                     .liveText = w.line,
                     .onWord = w.on,
                     .offWord = w.off});

    // Stored in seconds: 5 in the file becomes 300 in the member, while the log line still says 5
    // minutes.
    t.push_back({.setting = &settings::SpoolRestartDelay,
                 .member = &At<&S::spoolRestartDelay>,
                 .unit = kMinute,
                 .liveText = "Spooler crash detect time set to %s minutes"});
    // Like the spooler delay, compared and stored as minutes times the unit, so a SET line with
    // the same number of minutes counts as no change.
    t.push_back({.setting = &settings::DedupeTimeout,
                 .member = &At<&S::dedupeTimeout>,
                 .unit = kMinute,
                 .liveText = "Dedupe TTL set to %s minutes"});
    // The member holds the bare hour; shown only changes how it is logged. An hour of 15 is stored
    // as 15 and reported as "Tidy up hour set at 3:00pm (will take effect next tidy up)".
    t.push_back({.setting = &settings::HouseKeeping,
                 .member = &At<&S::houseKeeping>,
                 .liveText = "Tidy up hour set at ",
                 .shown = TidyUpHour});
    // Any number; the end never stands before the start, which the main
    // file's second reading settles.
    t.push_back({.setting = &settings::LineWrapAt,
                 .member = &At<&S::lineWrapAt>,
                 .liveText = "Printing line wrap start set to ",
                 .group = kMainConfigRereadGroup});
    // In the same group as the start, because the rule between the two can be settled only when
    // both values are known; changing either one has to lead to the second reading.
    t.push_back({.setting = &settings::LineWrapEnd,
                 .member = &At<&S::lineWrapEnd>,
                 .liveText = "Printing line wrap end set to ",
                 .group = kMainConfigRereadGroup});

    // Texts.
    t.push_back({.setting = &settings::PrimaryDomain,
                 .member = &At<&S::primaryDomain>,
                 .textRule = TextRule::kKept,
                 .liveText = "Primary domain configured as "});
    // Has no offWord on purpose of the live path: clearing this text leads ApplyBoundValue to its
    // two postmaster warnings. Adding an offWord here would silence them.
    t.push_back({.setting = &settings::PostmasterAddress,
                 .member = &At<&S::postmasterAddress>,
                 .liveText = "Postmaster address set to "});
    t.push_back({.setting = &settings::AlternateServerUsername,
                 .member = &At<&S::alternateServerUsername>,
                 .liveText = "Alternate server username set to ",
                 .offWord = "Alternate server username parameter cleared"});
    // The live text ends without a blank, which tells ApplyBoundValue to leave the message out of
    // the log. The converter runs first, so a SET line that differs only in its surrounding quotes
    // is no change.
    t.push_back({.setting = &settings::HostDomainMessage,
                 .member = &At<&S::hostDomainMessage>,
                 .textRule = TextRule::kKept,
                 .convert = NotificationText,
                 .liveText = "Updated host domain NetNotify message text"});
    t.push_back({.setting = &settings::RemoteDomainMessage,
                 .member = &At<&S::remoteDomainMessage>,
                 .textRule = TextRule::kKept,
                 .convert = NotificationText,
                 .liveText = "Updated remote domain NetNotify message text"});
    // Servers are numbered from 1 in the settings and from 0 in the array, so server 1 is element
    // 0 and server 3 is element 2.
    t.push_back({.setting = &settings::DNSServer1,
                 .member = &AtItem<&S::dnsServer, 0>,
                 .liveText = "DNS server 1 set to ",
                 .offWord = "DNS server 1 parameter cleared"});
    t.push_back({.setting = &settings::DNSServer2,
                 .member = &AtItem<&S::dnsServer, 1>,
                 .liveText = "DNS server 2 set to ",
                 .offWord = "DNS server 2 parameter cleared"});
    t.push_back({.setting = &settings::DNSServer3,
                 .member = &AtItem<&S::dnsServer, 2>,
                 .liveText = "DNS server 3 set to ",
                 .offWord = "DNS server 3 parameter cleared"});
    // The atStart check only logs. ReadBoundValue has stored the address before it runs, so a
    // value such as "@example" is reported and still held.
    t.push_back({.setting = &settings::SendAuditTo,
                 .member = &At<&S::sendAuditTo>,
                 .liveText = "Audit summary e-mail address set to ",
                 .offWord = "Audit summary e-mail address parameter cleared",
                 .atStart = [](S&, std::string_view v) {
                     if (v[0] == '@') LogEvent(kLogNone, "Audit file recipient is invalid");
                 }});
    // As with the audit recipient, a value that begins with "@" is reported after it has been
    // stored and is not taken back.
    t.push_back({.setting = &settings::ManagerCCMailbox,
                 .member = &At<&S::managerCCMailbox>,
                 .atStart = [](S&, std::string_view v) {
                     if (v[0] == '@')
                         LogEvent(kLogNone,
                                  "ManagerCC recipient is invalid - enter full e-mail address");
                 }});
    t.push_back({.setting = &settings::ManagerCCSubject, .member = &At<&S::managerCCSubject>});
    // No converter here, so the member holds the text just as it stands in the line, unlike the
    // print password below.
    t.push_back({.setting = &settings::SolvanePassword, .member = &At<&S::solvanePassword>});
    t.push_back({.setting = &settings::PrintLogin,
                 .member = &At<&S::printLogin>,
                 .liveText = "Print login name set to ",
                 .offWord = "Print login name parameter cleared"});
    // Held decoded, so whoever reads the member must not decode it again. The live text has no
    // blank at its end, which keeps the password out of the log line.
    t.push_back({.setting = &settings::PrintPassword,
                 .member = &At<&S::printPassword>,
                 .convert = Decoded,
                 .liveText = "Print password set",
                 .offWord = "Print password parameter cleared"});
    t.push_back({.setting = &settings::RemoteVersionRecipientAddress,
                 .member = &At<&S::remoteVersionRecipientAddress>});
}

// Rows differ here in what 0 and an empty value mean to the log: those with an offWord report a
// cleared or disabled setting in a line of its own.
void AddConnectRows(Rows& t) {
    t.push_back({.setting = &settings::SMTPRelayHost,
                 .member = &At<&S::smtpRelayHost>,
                 .liveText = "SMTP relay host set to ",
                 .offWord = "SMTP relay host parameter cleared"});
    // The interval is held in seconds while the limit in the next row is a plain count, so the two
    // members cannot be compared or added without care for the unit.
    t.push_back({.setting = &settings::SMTPRequeueInterval,
                 .member = &At<&S::smtpRequeueInterval>,
                 .unit = kMinute,
                 .liveText = "Failed delivery retry interval set to %s minutes"});
    t.push_back({.setting = &settings::SMTPRequeueLimit,
                 .member = &At<&S::smtpRequeueLimit>,
                 .liveText = "SMTP will attempt delivery a maximum of %s times"});
    // A held 0 is reported as notification being disabled; any other number fills the %s, so 4
    // gives "every 4 attempts".
    t.push_back({.setting = &settings::TransientFailureNotificationFrequency,
                 .member = &At<&S::transientFailureNotificationFrequency>,
                 .liveText = "Delivery problem notices will be sent every %s attempts",
                 .offWord = "Transient failure notification disabled"});
    // Milliseconds, as everywhere else this setting is read.
    t.push_back({.setting = &settings::POPWithSMTPDelay,
                 .member = &At<&S::popWithSMTPDelay>,
                 .liveText = "POP before SMTP delay time set to %s milliseconds"});
    // Has a start line but no startOffLine, so at start the setting is mentioned when it is on and
    // passed over when it is off.
    t.push_back({.setting = &settings::EnforceMaxSMTPOutboundSize,
                 .member = &At<&S::enforceMaxSMTPOutboundSize>,
                 .liveText = "SMTP outbound size enforcement ",
                 .startLine = "Will enforce maximum outbound message size"});
    t.push_back({.setting = &settings::EnforceMaxSMTPInboundSize,
                 .member = &At<&S::enforceMaxSMTPInboundSize>,
                 .liveText = "SMTP inbound size enforcement ",
                 .startLine = "Will enforce maximum inbound message size"});
    t.push_back({.setting = &settings::PrePing,
                 .member = &At<&S::prePing>,
                 .liveText = "PrePing ",
                 .startLine = "Pre-ping will be used to initiate DOD routing"});
    // No unit is given, so the number stays in seconds as written; giving it kMinute would stretch
    // each wait sixtyfold.
    t.push_back({.setting = &settings::PrePingTimeout,
                 .member = &At<&S::prePingTimeout>,
                 .liveText = "PrePing timeout set to %s seconds",
                 .startLine = "Will wait %s seconds before connecting to external host"});
    // For a text row the %s of the start line takes the host name as it was read from the file.
    t.push_back({.setting = &settings::PrePingHost,
                 .member = &At<&S::prePingHost>,
                 .liveText = "PrePing host set to ",
                 .offWord = "PrePing host parameter cleared",
                 .startLine = "Pre-ping will use %s as the initiate connect host"});
}

// Most rows with a text here can be reported live by ApplyBoundValue; the first ones carry none.
void AddScheduleRows(Rows& t) {
    // Read again with the file after a SET line names them.
    const std::pair<const Setting*, BoundMember> kReread[] = {
        {&settings::ProcessLocal, &At<&S::processLocal>},
        {&settings::ProcessOutbox, &At<&S::processOutbox>},
        {&settings::ProcessMailscanDirs, &At<&S::processMailscanDirs>},
        {&settings::OutboundMailSentOnMailboxLimit, &At<&S::outboundMailSentOnMailboxLimit>},
        {&settings::OutboundMailSentOnMailAge, &At<&S::outboundMailSentOnMailAge>},
        {&settings::MaxWaitingMail, &At<&S::maxWaitingMail>},
        {&settings::MaxMailAge, &At<&S::maxMailAge>},
        {&settings::POPWithSMTPConnect, &At<&S::popWithSMTPConnect>},
        {&settings::SMTPWithPOPCollect, &At<&S::smtpWithPOPCollect>},
    };
    // These rows still take part in the defaults, the file reading and TakeBoundValue, which need
    // no live text.
    for (const auto& [setting, at] : kReread) t.push_back({.setting = setting, .member = at});
    // Kept out of the table above because it needs a unit: the cycle is given in minutes and held
    // multiplied by kMinute, and the table has no column for that.
    t.push_back({.setting = &settings::InboundTollivaringCycle,
                 .member = &At<&S::processRemote>,
                 .unit = kMinute});

    // Priorities count from 1 in the texts and from 0 in the arrays, so index 0 is priority 1 and
    // index 4 is priority 5. The settings array and the member array must be given the same index
    // in each row.
    t.push_back({.setting = kPriorityLevelAcceptedSettings[0],
                 .member = &AtItem<&S::priorityLevelAccepted, 0>,
                 .liveText = "Scan for message priority 1 "});
    t.push_back({.setting = kPriorityLevelAcceptedSettings[1],
                 .member = &AtItem<&S::priorityLevelAccepted, 1>,
                 .liveText = "Scan for message priority 2 "});
    t.push_back({.setting = kPriorityLevelAcceptedSettings[2],
                 .member = &AtItem<&S::priorityLevelAccepted, 2>,
                 .liveText = "Scan for message priority 3 "});
    t.push_back({.setting = kPriorityLevelAcceptedSettings[3],
                 .member = &AtItem<&S::priorityLevelAccepted, 3>,
                 .liveText = "Scan for message priority 4 "});
    t.push_back({.setting = kPriorityLevelAcceptedSettings[4],
                 .member = &AtItem<&S::priorityLevelAccepted, 4>,
                 .liveText = "Scan for message priority 5 "});
    // Unlike the other rows in minutes, these five have no unit, so the members hold minutes: 30
    // in the file is 30 in the state. Code that uses them has to convert for itself.
    t.push_back({.setting = kPriorityTimeoutSettings[0],
                 .member = &AtItem<&S::priorityTimeout, 0>,
                 .liveText = "Priority timeout 1 set to %s minutes"});
    t.push_back({.setting = kPriorityTimeoutSettings[1],
                 .member = &AtItem<&S::priorityTimeout, 1>,
                 .liveText = "Priority timeout 2 set to %s minutes"});
    t.push_back({.setting = kPriorityTimeoutSettings[2],
                 .member = &AtItem<&S::priorityTimeout, 2>,
                 .liveText = "Priority timeout 3 set to %s minutes"});
    t.push_back({.setting = kPriorityTimeoutSettings[3],
                 .member = &AtItem<&S::priorityTimeout, 3>,
                 .liveText = "Priority timeout 4 set to %s minutes"});
    t.push_back({.setting = kPriorityTimeoutSettings[4],
                 .member = &AtItem<&S::priorityTimeout, 4>,
                 .liveText = "Priority timeout 5 set to %s minutes"});
    t.push_back({.setting = &settings::DefaultPriority,
                 .member = &At<&S::defaultPriority>,
                 .liveText = "Default message priority set to "});
    t.push_back({.setting = &settings::AllowExternalPriorityActivation,
                 .member = &At<&S::allowExternalPriorityActivation>,
                 .liveText = "External message priority activation "});

    t.push_back({.setting = &settings::PendrakeEnabled,
                 .member = &At<&S::pendrakeEnabled>,
                 .liveText = "Pendrake "});
    // Both Pendrake intervals are held in seconds: a scan interval of 2 minutes is stored as 120.
    t.push_back({.setting = &settings::PendrakeScanInterval,
                 .member = &At<&S::pendrakeScanInterval>,
                 .unit = kMinute,
                 .liveText = "Pendrake scan interval set to %s minutes"});
    t.push_back({.setting = &settings::PendrakeRetestInterval,
                 .member = &At<&S::pendrakeRetestInterval>,
                 .unit = kMinute,
                 .liveText = "Pendrake retest interval set to %s minutes"});
    t.push_back({.setting = &settings::PendrakeDriverName,
                 .member = &At<&S::pendrakeDriverName>,
                 .liveText = "Pendrake driver name set to ",
                 .offWord = "Pendrake driver name parameter cleared"});
    t.push_back({.setting = &settings::PendrakeHostServer,
                 .member = &At<&S::pendrakeHostServer>,
                 .liveText = "Pendrake host server set to ",
                 .offWord = "Pendrake host server parameter cleared"});
    // In upper case, the form the link monitor compares.
    t.push_back({.setting = &settings::PendrakeLoginName,
                 .member = &At<&S::pendrakeLoginName>,
                 .convert = sys::Upper,
                 .liveText = "Pendrake login name set to ",
                 .offWord = "Pendrake login name parameter cleared"});
    // Decoded and put in upper case before it is stored or compared, so a SET line whose password
    // differs only in letter case is taken as no change and logs nothing.
    t.push_back({.setting = &settings::PendrakePassword,
                 .member = &At<&S::pendrakePassword>,
                 .convert = UpperDecoded,
                 .liveText = "Pendrake login password set",
                 .offWord = "Pendrake login password parameter cleared"});
}

// These settings come from files of their own; which one is not said here but in each setting's
// file name, by which AddBoundKeys picks the rows.
void AddOtherFileRows(Rows& t) {
    t.push_back({.setting = &settings::ScanReceivedLines,
                 .member = &At<&S::scanReceivedLines>,
                 .liveText = "Scan header received lines set to "});
    t.push_back({.setting = &settings::RavelinPortalFromSMTPLocalRule,
                 .member = &At<&S::ravelinPortalFromSMTPLocalRule>});
    t.push_back({.setting = &settings::RavelinPortalFromSMTPRemoteRule,
                 .member = &At<&S::ravelinPortalFromSMTPRemoteRule>});
    t.push_back({.setting = &settings::RavelinPortalFromSMTPExternalRule,
                 .member = &At<&S::ravelinPortalFromSMTPExternalRule>});
}

struct Table {
    Rows rows;
};

// The one owner of the rows. The key tables keep references to single rows and SettingBindings
// hands out a view, so the vector must not grow or be changed once it is built.
const Table& Bindings() {
    // A local static is built once, on first use, and the language makes threads that arrive
    // meanwhile wait. That also makes it ready for a state constructed before main, whatever the
    // order of other globals.
    static const Table table = [] {
        Table t;
        AddMainRows(t.rows);
        AddConnectRows(t.rows);
        AddScheduleRows(t.rows);
        AddOtherFileRows(t.rows);
        return t;
    }();
    return table;
}

// A switch by its row's rule; a binding (an option) is on for its second word.
bool SwitchRead(const Setting& setting, std::string_view v) {
    // ReadOption gives the position of the word, counted from 0, so the first word is off. Any
    // later word would be on as well, so this suits options of two words.
    if (setting.kind == common::SettingKind::kOption) return common::ReadOption(setting, v) != 0;
    return common::ReadSwitch(setting, v);
}

// The number the server holds for a value, in the catalogue's unit: out of
// range, the catalogue's rule; where that rule keeps the earlier value, the
// fallback, which is what a restart on the same file holds.
long long Held(const Setting& setting, long long n) {
    // NumberRead comes back empty when the rule is to keep the earlier value; the catalogue's
    // field default then stands in, so the result is a usable number in every case. The unit is
    // not applied here.
    return common::NumberRead(setting, n).value_or(setting.server.FieldDefault());
}

}  // namespace

// The reading used for SET lines. It returns a wide number and checks no range, so a caller has to
// bring the result into range before it stores it in a 16 or 32 bit member.
long long DeltaNumber(std::string_view text) {
    return common::ReadDecimal(text, common::DecimalReach::kTwelveDigits);
}

// A view of the static table and not a copy; it stays valid for the rest of the run and callers
// may keep pointers to its rows.
std::span<const SettingBinding> SettingBindings() {
    return Bindings().rows;
}

// Called from the state's constructor before any file is read. It matters later too: a number the
// file reading refuses leaves the member as it was, and that is the default stored here unless an
// earlier line changed it.
void ResetBoundSettings(EngineState& state) {
    for (const SettingBinding& row : Bindings().rows) {
        const common::SettingRange& r = row.setting->server;
        // Each alternative of the variant is an accessor for one member type, so this lambda is
        // compiled once per type and the tests inside it cost nothing at run time.
        std::visit(
            [&](auto at) {
                // Must be a reference: the store below has to reach the member of the state.
                auto& target = at(state);
                using Target = std::remove_reference_t<decltype(target)>;
                // Texts start as unset, because the catalogue's default here is a number. Flags
                // take any default other than 0 as on, ports take it without a unit, and other
                // numbers are multiplied: a default of 10 with kMinute is stored as 600.
                if constexpr (std::is_same_v<Target, SharedText>)
                    target.Clear();
                else if constexpr (std::is_same_v<Target, AtomicFlag>)
                    target.store(r.defaultValue != 0);
                else if constexpr (std::is_same_v<Target, AtomicPort>)
                    target.store(static_cast<std::uint16_t>(r.defaultValue));
                else
                    target.store(static_cast<std::int32_t>(r.defaultValue * row.unit));
            },
            row.member);
    }
}

// Used while a file is read: it stores the value whether or not it differs from the present one,
// and logs the row's start lines. A setting named twice therefore ends with the later value, and
// its start lines are logged twice.
void ReadBoundValue(const SettingBinding& row, EngineState& state, std::string_view value) {
    const Setting& setting = *row.setting;
    std::visit(
        [&](auto at) {
            auto& target = at(state);
            using Target = std::remove_reference_t<decltype(target)>;
            // TextRule and offWord play no part at start. An empty value is set as an empty text,
            // where the live path may clear the member.
            if constexpr (std::is_same_v<Target, SharedText>) {
                target.Set(row.convert ? row.convert(value) : std::string(value));
            } else if constexpr (std::is_same_v<Target, AtomicFlag>) {
                // Read by the catalogue's rule for the setting, which knows options by their
                // words; the live path reads a number for the same member.
                target = SwitchRead(setting, value);
            } else if constexpr (std::is_same_v<Target, AtomicPort>) {
                // Where no number can be had from the value, the port goes back to the catalogue's
                // default and does not keep what an earlier line set.
                target = static_cast<std::uint16_t>(common::ReadSettingNumber(setting, value)
                                                        .value_or(setting.server.defaultValue));
            } else {
                // An empty result means the value is refused and the member stays untouched. The
                // unit is applied after the range rule, so ranges are meant in the file's unit: 15
                // minutes is checked as 15 and stored as 900.
                auto n = common::ReadSettingNumber(setting, value);
                if (n) target = static_cast<std::int32_t>(*n * row.unit);
            }
        },
        row.member);
    // Comes after the store, so the choice between the on and off line follows what the flag now
    // holds. A switch with neither line, or with only the other one, logs nothing.
    if (const auto* flag = std::get_if<FlagAt>(&row.member)) {
        const char* line = (*flag)(state).load() ? row.startLine : row.startOffLine;
        if (line) LogEvent(kLogInformational, line);
    } else if (row.startLine) {
        // Passes the text of the file and not the held number, so for a row with a unit the line
        // still speaks in minutes.
        LogEventFormat(kLogInformational, row.startLine, value);
    }
    // Runs last because some of these functions read the member back from the state; called
    // earlier, they would report the default or the previous value.
    if (row.atStart) row.atStart(state, value);
}

namespace {

// Every row read from one configuration file ("VELTRANE.DAT").
template <class F>
void ForEachRowOfFile(std::span<const SettingBinding> rows, std::string_view file, F&& take) {
    // File names are compared without regard to letter case. The row is passed on by reference to
    // the element itself, which the callers below rely on when they keep it.
    for (const SettingBinding& row : rows)
        if (sys::EqualsNoCase(row.setting->file, file)) take(row);
}

}  // namespace

// Ties the table to one state. The functions it adds hold references to that state and to the
// rows, so both must outlive the table; a caller that passes its own rows has to keep them in
// place.
void AddBoundKeys(config_detail::KeyTable& table, EngineState& state, std::string_view file,
                  std::span<const SettingBinding> rows) {
    // Capturing the row by reference binds to the element in the caller's span, not to this
    // lambda's parameter, so it stays good after the loop ends.
    ForEachRowOfFile(rows, file, [&](const SettingBinding& row) {
        table.Add(
            *row.setting, [&row, &state](std::string& v) { ReadBoundValue(row, state, v); },
            row.names);
    });
}

// The same for the built-in rows, whose static storage meets the lifetime demand; the state still
// has to outlive the table.
void AddBoundKeys(config_detail::KeyTable& table, EngineState& state, std::string_view file) {
    AddBoundKeys(table, state, file, Bindings().rows);
}

// This kind of table is bound to no state: each function gets the state along with the value, so
// one table can be built once and used to read into different states.
void AddBoundKeys(config_detail::StateKeyTable& table, std::string_view file) {
    ForEachRowOfFile(Bindings().rows, file, [&](const SettingBinding& row) {
        table.Add(
            *row.setting, [&row](EngineState& s, std::string& v) { ReadBoundValue(row, s, v); },
            row.names);
    });
}

// Carries one setting from a freshly read state into the running one, with no logging and no test
// for a change. The read state needs no lasting life, since values are copied out of it.
void TakeBoundValue(const SettingBinding& row, const EngineState& read, EngineState& running) {
    // The accessors hand out the member to change; the read state is only read.
    EngineState& from = const_cast<EngineState&>(read);
    // One accessor serves both states, so source and target are the same member and always of the
    // same type.
    std::visit(
        [&](auto at) {
            auto& source = at(from);
            auto& target = at(running);
            using Target = std::remove_reference_t<decltype(target)>;
            if constexpr (std::is_same_v<Target, SharedText>) {
                // An unset text has to arrive as unset. Setting an empty text instead would make
                // the two states differ for code that asks whether Get returns anything.
                if (auto text = source.Get())
                    target.Set(*text);
                else
                    target.Clear();
            } else {
                // No unit is applied: both states already hold the multiplied number, and
                // multiplying again would turn 600 seconds into 36000. Each member is stored on
                // its own, so other threads may see some settings new and others still old.
                target.store(source.load());
            }
        },
        row.member);
}

// The live path for one value of a SET line. It returns false, without a log line, when the state
// already holds the value, and true once it has stored or cleared something; the row's group and
// atStart are left to others.
bool ApplyBoundValue(const SettingBinding& row, EngineState& state, std::string_view v) {
    const Setting& setting = *row.setting;
    return std::visit(
        [&](auto at) -> bool {
            auto& target = at(state);
            using Target = std::remove_reference_t<decltype(target)>;
            if constexpr (std::is_same_v<Target, SharedText>) {
                // Converted before the comparison because the member holds the converted form.
                // Comparing the raw text would make an unchanged encoded password look like a
                // change.
                std::string value = row.convert ? row.convert(v) : std::string(v);
                auto current = target.Get();
                // An unset text equals nothing, not even an empty value, so a clearing line for it
                // still goes on, is logged and returns true.
                if (current && *current == value) return false;
                // Taken from the kind of setting and not from the row's text, so a password stays
                // out of the log even if its live text ends in a blank.
                const bool secret = setting.kind == common::SettingKind::kEncodedPassword;
                // A text with the kept rule skips this branch and stores the empty value like any
                // other.
                if (value.empty() && row.textRule == TextRule::kClearable) {
                    target.Clear();
                    // For a text, offWord is the complete line to log and not a word to append.
                    if (row.offWord) {
                        LogEvent(kLogLimited, row.offWord);
                    } else {
                        // The postmaster is required: both warnings reach every log.
                        LogEvent(kLogNone, "WARNING!!!  Postmaster address parameter cleared");
                        LogEvent(kLogNone, "WARNING!!!  Postmaster is a required parameter");
                    }
                    return true;
                }
                target.Set(value);
                // A line that ends in no blank names no value (a password, a message text).
                std::string_view line = row.liveText;
                // "DNS server 1 set to " is followed by the address, while "Print password set"
                // stands alone. The empty test must come before back(), which may not be called on
                // an empty view.
                const bool showValue = !secret && !line.empty() && line.back() == ' ';
                LogEvent(kLogLimited, showValue ? std::string(line) + value : std::string(line));
                return true;
            } else if constexpr (std::is_same_v<Target, AtomicFlag>) {
                // A SET line carries a number for a switch: 0 is off and any other number is on,
                // for options too.
                const bool on = DeltaNumber(v) != 0;
                if (target.load() == on) return false;
                target = on;
                // The row's own words win where given, so each may be set without the other.
                const char* word = on ? (row.onWord ? row.onWord : "enabled")
                                      : (row.offWord ? row.offWord : "disabled");
                LogEvent(kLogLimited, row.liveText + word);
                return true;
            } else if constexpr (std::is_same_v<Target, AtomicPort>) {
                // Keeps the low 16 bits, the width of the member: 8025 stays 8025, while 65536
                // becomes 0 and is treated as 0 below.
                auto port = static_cast<std::uint16_t>(DeltaNumber(v) & 0xFFFF);
                // Compared before 0 is replaced, so a SET line with 0 counts as a change and
                // returns true even when the default port is already in use.
                if (target.load() == port) return false;
                // 0 asks for the catalogue's default; the log line below then names the port
                // really stored and not the 0.
                if (port == 0) port = static_cast<std::uint16_t>(setting.server.defaultValue);
                target = port;
                LogEventFormat(kLogLimited, row.liveText, std::to_string(port));
                return true;
            } else {
                long long n = DeltaNumber(v);
                // Compares in long long with the unit applied, so a large number is not cut to 32
                // bits and mistaken for the held one. The number is still the one asked for: one
                // that the range rule will change counts as a change even if the result is what
                // was held.
                if (static_cast<long long>(target.load()) == n * row.unit) return false;
                // From here on n is the number in force, still in the catalogue's unit, and both
                // the store and the log line use it.
                n = Held(setting, n);
                // Narrowed only after the range rule has been applied; 20 minutes is stored as
                // 1200 and logged as 20.
                target = static_cast<std::int32_t>(n * row.unit);
                // Tests the held number and not the one asked for, so the disabled line appears
                // exactly when 0 is what has been stored.
                if (n == 0 && row.offWord)
                    LogEvent(kLogLimited, row.offWord);
                else
                    LogEventFormat(kLogLimited, row.liveText,
                                   row.shown ? row.shown(n) : std::to_string(n));
                return true;
            }
        },
        row.member);
}

}  // namespace veltrane::engine
