// Every setting of the configuration files, described once: its key and the
// older names read in its place, the file and section it lives in, its kind,
// range and default, and what the server does when the console changes it
// while the server runs. The server, the console and the wizards take these
// facts from here; each keeps what is its own (a control id, a label, an
// engine member) in a table of its own, keyed by these rows.
#pragma once

#include "common/setting.h"

namespace veltrane::common::settings {

// The DNS and MX cache ages: the console's field shows the server's
// switched-off age ("Disabled" in the file) as -1.
inline constexpr ConsoleDifference kAgeShownAsDisabled{
    .kind = ConsoleDifference::kDisabledAsNumber,
    .fieldMinimum = -1,
    .fieldMaximum = 31536000,
    .disabledValue = -1,
    .reason = "the console's field holds -1 for the server's \"Disabled\", "
              "and the server starts with the age not in force"};

// Settings the console edits outside its form pages. Every one but IP_Binding and
// IP_Address (older single lines for all the listeners) is a list: one line per
// entry, its value the entry's fields.
inline constexpr Setting IP_Binding{.key = "IP_Binding",
                                    .file = "Veltrane.dat",
                                    .section = "[Ports]",
                                    .kind = SettingKind::kOption,
                                    .options = "Automatic|Manual",
                                    .server = {.defaultValue = 0}};
// kNeverRead says the server takes nothing from this line, whereas IP_POPBindAddress, the row for
// one service, restarts its listener. Members are named in the order Setting declares them, as
// C++20 requires of designated initialisers, so a member added to a row must take the same place
// it has in the others.
inline constexpr Setting IP_Address{.key = "IP_Address",
                                    .file = "Veltrane.dat",
                                    .section = "[Ports]",
                                    .kind = SettingKind::kText,
                                    .live = LiveChange::kNeverRead};
// The entries stand in [Notification] beside single values such as NotifyConnections. Whether a
// line adds an entry or sets one value therefore follows from its key, not from its section.
inline constexpr Setting NetNotifyServer{.key = "NetNotifyServer",
                                         .file = "Veltrane.dat",
                                         .section = "[Notification]",
                                         .kind = SettingKind::kText,
                                         .live = LiveChange::kApplies};
// This list shares [Advanced] with flags and numbers such as TCPPacketSize. Code that rewrites the
// list must replace the lines with this key alone, since replacing the section would drop the
// others.
inline constexpr Setting SMTPToSpoolDir{.key = "SMTPToSpoolDir",
                                        .file = "Veltrane.dat",
                                        .section = "[Advanced]",
                                        .kind = SettingKind::kText,
                                        .live = LiveChange::kApplies};
// The entries have a section to themselves, while the Allow or Deny choice, POPSecurityMode, is in
// [Firewall]. A change to both touches two sections of the file.
inline constexpr Setting POPAddressSecurity{.key = "POPAddressSecurity",
                                            .file = "Veltrane.dat",
                                            .section = "[POP Firewall]",
                                            .kind = SettingKind::kText,
                                            .live = LiveChange::kApplies};
// Split like the POP list, with SMTPSecurityMode in [Firewall]. AntiRelayAddressSecurity is a
// separate row with a section and a mode of its own, so the two lists are stored and found apart.
inline constexpr Setting SMTPAddressSecurity{.key = "SMTPAddressSecurity",
                                             .file = "Veltrane.dat",
                                             .section = "[SMTP Firewall]",
                                             .kind = SettingKind::kText,
                                             .live = LiveChange::kApplies};
// IMAPSecurityMode holds the choice that goes with this list. Both rows are marked kApplies, so a
// change to either takes effect without a restart of the listener.
inline constexpr Setting IMAPAddressSecurity{.key = "IMAPAddressSecurity",
                                             .file = "Veltrane.dat",
                                             .section = "[IMAP Firewall]",
                                             .kind = SettingKind::kText,
                                             .live = LiveChange::kApplies};
// kNeverRead here agrees with NNTPSecurityMode, the mode for this list. The two should change
// together, or the console would show one half of the pair as live and the other as not.
inline constexpr Setting NNTPAddressSecurity{.key = "NNTPAddressSecurity",
                                             .file = "Veltrane.dat",
                                             .section = "[NNTP Firewall]",
                                             .kind = SettingKind::kText,
                                             .live = LiveChange::kNeverRead};
// HTTPSecurityMode in [Firewall] is the mode for these entries. Unlike the HTTP port and bind
// address, the list is marked kApplies, so changing it restarts no listener.
inline constexpr Setting HTTPAddressSecurity{.key = "HTTPAddressSecurity",
                                             .file = "Veltrane.dat",
                                             .section = "[HTTP Firewall]",
                                             .kind = SettingKind::kText,
                                             .live = LiveChange::kApplies};
// What concerns this listener is spread over several sections: the entries are here, the mode is
// in [Firewall], the port in [Ports] and the client limit in [Connections]. Only the last two of
// these restart the listener.
inline constexpr Setting KavrinAddressSecurity{.key = "KavrinAddressSecurity",
                                               .file = "Veltrane.dat",
                                               .section = "[Kavrin Firewall]",
                                               .kind = SettingKind::kText,
                                               .live = LiveChange::kApplies};
// The list goes with AntiRelaySecurityMode in [Firewall]. AllowSMTPRelaying is a separate flag in
// [Advanced], so neither the list nor the mode changes when that flag does.
inline constexpr Setting AntiRelayAddressSecurity{.key = "AntiRelayAddressSecurity",
                                                  .file = "Veltrane.dat",
                                                  .section = "[AntiRelay Firewall]",
                                                  .kind = SettingKind::kText,
                                                  .live = LiveChange::kApplies};
// Unlike the firewall lists, this one shares its section with its own mode, MAILFROMSecurityMode,
// and with the RCPTTO list and mode. Four keys stand in [Address Rejection], and only the key
// tells their lines apart.
inline constexpr Setting MAILFROMRejectionAddress{.key = "MAILFROMRejectionAddress",
                                                  .file = "Veltrane.dat",
                                                  .section = "[Address Rejection]",
                                                  .kind = SettingKind::kText,
                                                  .live = LiveChange::kApplies};
// RCPTTOSecurityMode in the same section holds the Allow or Deny choice for this list. Removing
// the last entry leaves that line where it is, since it is a row of its own.
inline constexpr Setting RCPTTORejectionAddress{.key = "RCPTTORejectionAddress",
                                                .file = "Veltrane.dat",
                                                .section = "[Address Rejection]",
                                                .kind = SettingKind::kText,
                                                .live = LiveChange::kApplies};
// FindSetting compares whole keys, so "AuditEvent" finds this list and not AuditEventStartup or
// the other flags that begin alike. The row names no live behaviour and so takes the one Setting
// gives by default.
inline constexpr Setting AuditEvent{.key = "AuditEvent",
                                    .file = "Veltrane.dat",
                                    .section = "[Auditing]",
                                    .kind = SettingKind::kText};
// [Printing] holds this list, the PrintSuppressType list and a number of single values. Lines of
// the two lists may stand mixed in the section, and each belongs to the list its key names.
inline constexpr Setting PrintDisplayType{.key = "PrintDisplayType",
                                          .file = "Veltrane.dat",
                                          .section = "[Printing]",
                                          .kind = SettingKind::kText,
                                          .live = LiveChange::kApplies};
// Stored apart from PrintDisplayType although both lists share a section. This row states nothing
// about a type that appears in both, so that order of precedence rests with the code that prints.
inline constexpr Setting PrintSuppressType{.key = "PrintSuppressType",
                                           .file = "Veltrane.dat",
                                           .section = "[Printing]",
                                           .kind = SettingKind::kText,
                                           .live = LiveChange::kApplies};
// The list has [Persistent Logins] to itself. Since the row is a list, an absent line means no
// entry, and no default is given.
inline constexpr Setting PersistentLogin{.key = "PersistentLogin",
                                         .file = "Veltrane.dat",
                                         .section = "[Persistent Logins]",
                                         .kind = SettingKind::kText,
                                         .live = LiveChange::kApplies};
// The kind is kText although the key ends in Password: each line is an entry made of fields.
// SolvanePassword in the same section is one single value and has the kind kEncodedPassword.
inline constexpr Setting KavrinPassword{.key = "KavrinPassword",
                                        .file = "Veltrane.dat",
                                        .section = "[Management]",
                                        .kind = SettingKind::kText,
                                        .live = LiveChange::kApplies};
// The list stands in [Tollivar] beside the flags EnableTollivar and TollivarLocalMailFirst. It is
// independent of them, so its entries remain in the file while EnableTollivar is 0.
inline constexpr Setting TollivarPath{.key = "TollivarPath",
                                      .file = "Veltrane.dat",
                                      .section = "[Tollivar]",
                                      .kind = SettingKind::kText,
                                      .live = LiveChange::kApplies};
// Not to be confused with HeaderFieldsWritten, which stands in the same section of the same file.
// That one is read by the server without being edited in the console; this one is a list the
// console edits.
inline constexpr Setting PriorityHeaderField{.key = "PriorityHeaderField",
                                             .file = "schedule.dat",
                                             .section = "[Priority]",
                                             .kind = SettingKind::kText,
                                             .live = LiveChange::kApplies};
// The Allow or Deny choice for this list is PriorityRestrictModeEMailAddress. The word Mode stands
// in the middle of that key, so it cannot be formed by adding an ending to this one.
inline constexpr Setting PriorityRestrictEMailAddress{.key = "PriorityRestrictEMailAddress",
                                                      .file = "schedule.dat",
                                                      .section = "[Priority]",
                                                      .kind = SettingKind::kText,
                                                      .live = LiveChange::kApplies};
// PriorityRestrictModeIPAddress goes with this list. The address list and the mail address list
// have one mode each, so one may be set to Allow while the other is set to Deny.
inline constexpr Setting PriorityRestrictIPAddress{.key = "PriorityRestrictIPAddress",
                                                   .file = "schedule.dat",
                                                   .section = "[Priority]",
                                                   .kind = SettingKind::kText,
                                                   .live = LiveChange::kApplies};
// A list in [Schedule]. ProcessLocal, ProcessOutbox and others begin with the same word but are
// single numbers in [Timers], and a lookup by whole key keeps them apart.
inline constexpr Setting ProcessAt{.key = "ProcessAt",
                                   .file = "schedule.dat",
                                   .section = "[Schedule]",
                                   .kind = SettingKind::kText,
                                   .live = LiveChange::kApplies};
// The list stands in [Options] beside the limit it relates to by name, MaxSMTPInboundMessageSize,
// and the flag EnforceMaxSMTPInboundSize. All three are marked kApplies, so none of them waits for
// a restart.
inline constexpr Setting InboundSMTPSizeException{.key = "InboundSMTPSizeException",
                                                  .file = "connect.dat",
                                                  .section = "[Options]",
                                                  .kind = SettingKind::kText,
                                                  .live = LiveChange::kApplies};
// The entries are in connect.dat, while the port, the timeout and the on or off flag for
// collecting are in Veltrane.dat. Moving a set-up to another server therefore takes both files.
inline constexpr Setting POPCollector{.key = "POPCollector",
                                      .file = "connect.dat",
                                      .section = "[POPHosts]",
                                      .kind = SettingKind::kText,
                                      .live = LiveChange::kApplies};
// Easy to mix up with UserName: this list has the key UserAccount in a section called [UserNames]
// of users.dat, while the key UserName belongs to [Registered Users] in userlink.dat.
inline constexpr Setting UserAccount{.key = "UserAccount",
                                     .file = "users.dat",
                                     .section = "[UserNames]",
                                     .kind = SettingKind::kText,
                                     .live = LiveChange::kApplies};
// The key and the section use different words, AliasAccount and [Aliasing], so neither can be
// worked out from the other. Both have to be taken from this row.
inline constexpr Setting AliasAccount{.key = "AliasAccount",
                                      .file = "alias.dat",
                                      .section = "[Aliasing]",
                                      .kind = SettingKind::kText,
                                      .live = LiveChange::kApplies};
// Lookups compare whole names, so this short key does not catch longer ones that begin with the
// same letters. With From, it shares parse.dat but not a section.
inline constexpr Setting To{
    .key = "To", .file = "parse.dat", .section = "[Destination]", .kind = SettingKind::kText,
    .live = LiveChange::kApplies};
// The section is [Source], where the row before has [Destination]. The third section of this file
// that the catalogue knows is [General], which holds ScanReceivedLines.
inline constexpr Setting From{
    .key = "From", .file = "parse.dat", .section = "[Source]", .kind = SettingKind::kText,
    .live = LiveChange::kApplies};
// This list and ETRNServerQueue share etrn.dat, one section each. The flag EnableETRNClient is in
// Veltrane.dat, so the entries can stay in place while it is 0, which is its default.
inline constexpr Setting ETRNActivator{.key = "ETRNActivator",
                                       .file = "etrn.dat",
                                       .section = "[ETRN Client]",
                                       .kind = SettingKind::kText,
                                       .live = LiveChange::kApplies};
// The server side of the same file; its flag is EnableETRNServer in [Connections] of Veltrane.dat.
// Both the list and the flag are marked kApplies.
inline constexpr Setting ETRNServerQueue{.key = "ETRNServerQueue",
                                         .file = "etrn.dat",
                                         .section = "[ETRN Server]",
                                         .kind = SettingKind::kText,
                                         .live = LiveChange::kApplies};
// A list whose entries are opaque to the catalogue: kText gives no range and no options, so a
// malformed rule has to be caught where the entry's fields are taken apart.
inline constexpr Setting ReplaceRule{.key = "ReplaceRule",
                                     .file = "replace.dat",
                                     .section = "[Replace]",
                                     .kind = SettingKind::kText,
                                     .live = LiveChange::kApplies};
// Hosted and remote domains share domain.dat and differ by section and key. The primary domain is
// in neither list: PrimaryDomain is a single value in Veltrane.dat.
inline constexpr Setting HostedDomain{.key = "HostedDomain",
                                      .file = "domain.dat",
                                      .section = "[Hosted Domains]",
                                      .kind = SettingKind::kText,
                                      .live = LiveChange::kApplies};
// Has the same shape as HostedDomain under another section. A domain moved from one list to the
// other must be removed from the first as well, since the rows know nothing of each other.
inline constexpr Setting RemoteDomain{.key = "RemoteDomain",
                                      .file = "domain.dat",
                                      .section = "[Remote Domains]",
                                      .kind = SettingKind::kText,
                                      .live = LiveChange::kApplies};
// The directories are listed here, and the interval ProcessMailscanDirs is in [Timers] of
// schedule.dat. The two change independently, and both are marked kApplies.
inline constexpr Setting ScanDir{.key = "ScanDir",
                                 .file = "mailscan.dat",
                                 .section = "[Scan Directories]",
                                 .kind = SettingKind::kText,
                                 .live = LiveChange::kApplies};
// kNeverRead tells the console that a change here makes no difference to the running server.
// UserAccount in users.dat, a list with a similar name, does apply.
inline constexpr Setting UserName{.key = "UserName",
                                  .file = "userlink.dat",
                                  .section = "[Registered Users]",
                                  .kind = SettingKind::kText,
                                  .live = LiveChange::kNeverRead};
// The section text is part of the file format and has to stay letter for letter as it is here;
// with another spelling the row would name a different section.
inline constexpr Setting GroupAccess{.key = "GroupAccess",
                                     .file = "access.dat",
                                     .section = "[Priveleges]",
                                     .kind = SettingKind::kText,
                                     .live = LiveChange::kApplies};
// This list has a file of its own. The ManagerCC settings are something else: single values in the
// [ManagerCC] section of Veltrane.dat.
inline constexpr Setting AutoCC{
    .key = "AutoCC", .file = "AutoCC.dat", .section = "[CCList]", .kind = SettingKind::kText,
    .live = LiveChange::kApplies};
// The file is called Respond.dat, the section [AutoResponders] and the key AutoResponder. None
// follows from the others, so code that needs the place of an entry should take it from the row.
inline constexpr Setting AutoResponder{.key = "AutoResponder",
                                       .file = "Respond.dat",
                                       .section = "[AutoResponders]",
                                       .kind = SettingKind::kText,
                                       .live = LiveChange::kApplies};
// RavelinRule and RavelinTypeSetInfo are two lists in one section, so their lines may stand
// between each other. A writer that replaces the rules has to keep the other key's lines.
inline constexpr Setting RavelinRule{
    .key = "RavelinRule", .file = "Ravelin.dat", .section = "[Rules]", .kind = SettingKind::kText,
    .live = LiveChange::kApplies};
// Found by its own key in the [Rules] section it shares with RavelinRule. Entries of one list are
// not counted in the other, even when the lines alternate.
inline constexpr Setting RavelinTypeSetInfo{.key = "RavelinTypeSetInfo",
                                            .file = "Ravelin.dat",
                                            .section = "[Rules]",
                                            .kind = SettingKind::kText,
                                            .live = LiveChange::kApplies};
// Marked required, and the row gives no default text, so there is nothing here to use in place of
// a missing or empty domain. PostmasterAddress is the other row with that mark.
inline constexpr Setting PrimaryDomain{.key = "PrimaryDomain",
                                       .file = "Veltrane.dat",
                                       .section = "[General]",
                                       .kind = SettingKind::kText,
                                       .live = LiveChange::kApplies,
                                       .required = true};
// [General] occurs in Veltrane.dat as well, where it holds PrimaryDomain and HouseKeeping. A
// section name is therefore not enough to place a setting; it takes the file and the section
// together. The flag is on when the file lacks it.
inline constexpr Setting ScanReceivedLines{.key = "ScanReceivedLines",
                                           .file = "parse.dat",
                                           .section = "[General]",
                                           .kind = SettingKind::kFlag,
                                           .server = {.defaultValue = 1},
                                           .live = LiveChange::kApplies};
// Console changes use the name LogEventsToConsole, while the file has LogToConsole.
// FindSettingByDeltaName knows the first and FindSetting the second; passing a name to the wrong
// one gives nullptr.
inline constexpr Setting LogToConsole{.key = "LogToConsole",
                                      .file = "Veltrane.dat",
                                      .section = "[Logging]",
                                      .kind = SettingKind::kFlag,
                                      .server = {.defaultValue = 0},
                                      .deltaName = "LogEventsToConsole",
                                      .live = LiveChange::kApplies};
// Here too the two names differ, LogToFile in the file and LogEventsToFile for a console change.
// Logging to the console and to a file are separate flags, so both can be on, and both start at 0.
inline constexpr Setting LogToFile{.key = "LogToFile",
                                   .file = "Veltrane.dat",
                                   .section = "[Logging]",
                                   .kind = SettingKind::kFlag,
                                   .server = {.defaultValue = 0},
                                   .deltaName = "LogEventsToFile",
                                   .live = LiveChange::kApplies};
// The row gives no default text, so no file name is in force until one is read. Setting a name
// does not turn logging on: that is LogToFile, which starts at 0.
inline constexpr Setting LogFile{.key = "LogFile",
                                 .file = "Veltrane.dat",
                                 .section = "[Logging]",
                                 .kind = SettingKind::kText,
                                 .live = LiveChange::kApplies};
// Time and date are two flags and not one choice of format, which allows four combinations. With
// both defaults at 0 the starting state is neither.
inline constexpr Setting LogTime{.key = "LogTime",
                                 .file = "Veltrane.dat",
                                 .section = "[Logging]",
                                 .kind = SettingKind::kFlag,
                                 .server = {.defaultValue = 0},
                                 .live = LiveChange::kApplies};
// Independent of LogTime. The row has no name of its own for console changes, in contrast to
// LogToConsole and RollLog.
inline constexpr Setting LogDate{.key = "LogDate",
                                 .file = "Veltrane.dat",
                                 .section = "[Logging]",
                                 .kind = SettingKind::kFlag,
                                 .server = {.defaultValue = 0},
                                 .live = LiveChange::kApplies};
// Off by default, while LogRollFrequency, LogRollTime and LogRollDay keep their values whatever
// this flag holds. A console change carries the name RolloverLog.
inline constexpr Setting RollLog{.key = "RollLog",
                                 .file = "Veltrane.dat",
                                 .section = "[Logging]",
                                 .kind = SettingKind::kFlag,
                                 .server = {.defaultValue = 0},
                                 .deltaName = "RolloverLog",
                                 .live = LiveChange::kApplies};
// An option's number is its place in the list counted from 0, so the default 1 means Weekly.
// Putting a new name in front or between would shift the meaning of that default; new names belong
// at the end.
inline constexpr Setting LogRollFrequency{.key = "LogRollFrequency",
                                          .file = "Veltrane.dat",
                                          .section = "[Logging]",
                                          .kind = SettingKind::kOption,
                                          .options = "Daily|Weekly",
                                          .server = {.defaultValue = 1},
                                          .live = LiveChange::kApplies};
// The name for console changes says hour of day, and 0 to 23 are the 24 hours. Midnight is 0, and
// 24 lies outside the range and goes through the row's rule for such numbers.
inline constexpr Setting LogRollTime{.key = "LogRollTime",
                                     .file = "Veltrane.dat",
                                     .section = "[Logging]",
                                     .kind = SettingKind::kNumber,
                                     .server = {.minimum = 0, .maximum = 23, .defaultValue = 0},
                                     .deltaName = "LogRollHourOfDay",
                                     .live = LiveChange::kApplies};
// Seven values, 0 to 6, for the day of the week; 7 lies outside. The row does not say which day is
// 0, so take that from the code that compares the day before showing names for the numbers.
inline constexpr Setting LogRollDay{.key = "LogRollDay",
                                    .file = "Veltrane.dat",
                                    .section = "[Logging]",
                                    .kind = SettingKind::kNumber,
                                    .server = {.minimum = 0, .maximum = 6, .defaultValue = 0},
                                    .deltaName = "LogRollDayOfWeek",
                                    .live = LiveChange::kApplies};
// Position 0 is Append, so a server without this line adds to the log it finds. The option New has
// to be asked for. Console changes use the name LogStartupMode.
inline constexpr Setting LogStartMode{.key = "LogStartMode",
                                      .file = "Veltrane.dat",
                                      .section = "[Logging]",
                                      .kind = SettingKind::kOption,
                                      .options = "Append|New",
                                      .server = {.defaultValue = 0},
                                      .deltaName = "LogStartupMode",
                                      .live = LiveChange::kApplies};
// The default 4 is the last of the five names, Diagnostic, so a file without this line asks for
// the fullest level. None is position 0 and is a valid choice, not a missing value.
inline constexpr Setting LogLevel{.key = "LogLevel",
                                  .file = "Veltrane.dat",
                                  .section = "[Logging]",
                                  .kind = SettingKind::kOption,
                                  .options = "None|Limited|Informational|Verbose|Diagnostic",
                                  .server = {.defaultValue = 4},
                                  .live = LiveChange::kApplies};
// A number from 0 to 1 and neither a flag nor an option, so there are no option names to show for
// it. A file that still has LogMethod is read through the older name.
inline constexpr Setting LogWriteMode{.key = "LogWriteMode",
                                      .olderNames = "LogMethod",
                                      .file = "Veltrane.dat",
                                      .section = "[Logging]",
                                      .kind = SettingKind::kNumber,
                                      .server = {.minimum = 0, .maximum = 1, .defaultValue = 0},
                                      .live = LiveChange::kApplies};
// zeroAllowed lets 0 stand although the minimum is 10. NumberRead looks at the range alone and
// would treat 0 as out of range, so a caller has to accept an allowed zero before calling it. The
// row the server does read is MaxOfflineLogMemory, with the same minimum and default.
inline constexpr Setting OfflineLogSize{
    .key = "OfflineLogSize",
    .file = "Veltrane.dat",
    .section = "[Logging]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 10, .maximum = 10000, .defaultValue = 50},
    .zeroAllowed = true,
    .live = LiveChange::kNeverRead};
// On by default, and known as EnableHostNetNotify when the console changes it. Host and remote
// domains have separate flags, so turning one off leaves the other on.
inline constexpr Setting HostDomainNotification{.key = "HostDomainNotification",
                                                .file = "Veltrane.dat",
                                                .section = "[Notification]",
                                                .kind = SettingKind::kFlag,
                                                .server = {.defaultValue = 1},
                                                .deltaName = "EnableHostNetNotify",
                                                .live = LiveChange::kApplies};
// Off by default, while the notification itself, HostDomainNotification, is on. A server without
// either line therefore starts with host notices enabled and the subject flag at 0.
inline constexpr Setting HostIncludeSubject{.key = "HostIncludeSubject",
                                            .file = "Veltrane.dat",
                                            .section = "[Notification]",
                                            .kind = SettingKind::kFlag,
                                            .server = {.defaultValue = 0},
                                            .deltaName = "EnableHostNetNotifySubjectAppend",
                                            .live = LiveChange::kApplies};
// The counterpart of HostDomainNotification for remote domains, with the same default of 1. In the
// name for console changes, EnableRemoteNetNotify, the word order is different from the key's.
inline constexpr Setting RemoteDomainNotification{.key = "RemoteDomainNotification",
                                                  .file = "Veltrane.dat",
                                                  .section = "[Notification]",
                                                  .kind = SettingKind::kFlag,
                                                  .server = {.defaultValue = 1},
                                                  .deltaName = "EnableRemoteNetNotify",
                                                  .live = LiveChange::kApplies};
// Starts at 0 like HostIncludeSubject. The two are set separately, so subjects can be included for
// host domains and left out for remote ones.
inline constexpr Setting RemoteIncludeSubject{.key = "RemoteIncludeSubject",
                                              .file = "Veltrane.dat",
                                              .section = "[Notification]",
                                              .kind = SettingKind::kFlag,
                                              .server = {.defaultValue = 0},
                                              .deltaName = "EnableRemoteNetNotifySubjectAppend",
                                              .live = LiveChange::kApplies};
// The file says connections and the console's change says stations: NetNotifyMaxStations is the
// name FindSettingByDeltaName expects. 0 lies below the minimum of 1, so it is no way to turn
// notices off; the flags do that.
inline constexpr Setting NotifyConnections{
    .key = "NotifyConnections",
    .file = "Veltrane.dat",
    .section = "[Notification]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 255, .defaultValue = 4},
    .deltaName = "NetNotifyMaxStations",
    .live = LiveChange::kApplies};
// Off by default. The file key and the name for console changes, NetNotifyDedupeStations, share
// few letters, so a search of the sources for one of them does not show the uses of the other.
inline constexpr Setting StationNotifyDeduplication{.key = "StationNotifyDeduplication",
                                                    .file = "Veltrane.dat",
                                                    .section = "[Notification]",
                                                    .kind = SettingKind::kFlag,
                                                    .server = {.defaultValue = 0},
                                                    .deltaName = "NetNotifyDedupeStations",
                                                    .live = LiveChange::kApplies};
// One of the text rows that brings a default text. The default lies in defaultText and not in the
// server range, so StartingValue, which gives a number, says nothing about it.
inline constexpr Setting HostDomainMessage{.key = "HostDomainMessage",
                                           .file = "Veltrane.dat",
                                           .section = "[Notification]",
                                           .kind = SettingKind::kText,
                                           .defaultText = "You have a new mail message",
                                           .deltaName = "NetNotifyHostDomainMessage",
                                           .live = LiveChange::kApplies};
// Has its own default text, different from the one for host domains. Changing the wording in one
// row leaves the other as it was.
inline constexpr Setting RemoteDomainMessage{.key = "RemoteDomainMessage",
                                             .file = "Veltrane.dat",
                                             .section = "[Notification]",
                                             .kind = SettingKind::kText,
                                             .defaultText = "You have a new internet mail message",
                                             .deltaName = "NetNotifyRemoteDomainMessage",
                                             .live = LiveChange::kApplies};
// The sense is reversed: 1 turns the return notifications off, and the default 0 leaves them on.
// The name for console changes, DisableDSN, has the same sense, so the value is not turned round
// on the way.
inline constexpr Setting DisableSMTPReturnNotification{.key = "DisableSMTPReturnNotification",
                                                       .file = "Veltrane.dat",
                                                       .section = "[Notification]",
                                                       .kind = SettingKind::kFlag,
                                                       .server = {.defaultValue = 0},
                                                       .deltaName = "DisableDSN",
                                                       .live = LiveChange::kApplies};
// Starts at 0. The default flags that follow are separate rows, and they keep their values
// whichever way this one is set.
inline constexpr Setting SMTPNotifyOverrideClient{.key = "SMTPNotifyOverrideClient",
                                                  .file = "Veltrane.dat",
                                                  .section = "[Notification]",
                                                  .kind = SettingKind::kFlag,
                                                  .server = {.defaultValue = 0},
                                                  .deltaName = "DSNOverrideClient",
                                                  .live = LiveChange::kApplies};
// Off, whereas the matching flag for failures is on. With an untouched file the default is thus a
// notice for failures and none for successes.
inline constexpr Setting SMTPNotifyDefaultSuccess{.key = "SMTPNotifyDefaultSuccess",
                                                  .file = "Veltrane.dat",
                                                  .section = "[Notification]",
                                                  .kind = SettingKind::kFlag,
                                                  .server = {.defaultValue = 0},
                                                  .deltaName = "DSNDefaultNotifyOnSuccess",
                                                  .live = LiveChange::kApplies};
// One of the flags with a default of 1, so a file has to hold the line with the flag turned off to
// stop these notices by default; leaving the line out keeps them.
inline constexpr Setting SMTPNotifyDefaultFailure{.key = "SMTPNotifyDefaultFailure",
                                                  .file = "Veltrane.dat",
                                                  .section = "[Notification]",
                                                  .kind = SettingKind::kFlag,
                                                  .server = {.defaultValue = 1},
                                                  .deltaName = "DSNDefaultNotifyOnFailure",
                                                  .live = LiveChange::kApplies};
// Decides between the full message and less, apart from whether a notice is sent at all, which is
// SMTPNotifyDefaultSuccess. Both are 0 by default.
inline constexpr Setting SMTPNotifyDefaultSuccessFullMessage{
    .key = "SMTPNotifyDefaultSuccessFullMessage",
    .file = "Veltrane.dat",
    .section = "[Notification]",
    .kind = SettingKind::kFlag,
    .server = {.defaultValue = 0},
    .deltaName = "DSNDefaultSuccessReturnFullMessage",
    .live = LiveChange::kApplies};
// On by default, in contrast to the success row above. A file that mentions neither therefore asks
// for the full message with failures only.
inline constexpr Setting SMTPNotifyDefaultFailureFullMessage{
    .key = "SMTPNotifyDefaultFailureFullMessage",
    .file = "Veltrane.dat",
    .section = "[Notification]",
    .kind = SettingKind::kFlag,
    .server = {.defaultValue = 1},
    .deltaName = "DSNDefaultFailureReturnFullMessage",
    .live = LiveChange::kApplies};
// The name for console changes, DSNAllowClientToRequestFullReturn, says more than the key: the
// flag is about what a client may ask for, while the two rows before it hold the defaults. It
// starts at 1.
inline constexpr Setting SMTPNotifyAllowFullReturn{.key = "SMTPNotifyAllowFullReturn",
                                                   .file = "Veltrane.dat",
                                                   .section = "[Notification]",
                                                   .kind = SettingKind::kFlag,
                                                   .server = {.defaultValue = 1},
                                                   .deltaName = "DSNAllowClientToRequestFullReturn",
                                                   .live = LiveChange::kApplies};
// The older name is POP_Out; POP_In belongs to POPCollectionPort, so the two old keys must not be
// swapped. A number outside 1 to 65535 keeps its low 16 bits: 65646 is read as 110, and 0 gives
// the default 110.
inline constexpr Setting POPServerListenPort{
    .key = "POPServerListenPort",
    .olderNames = "POP_Out",
    .file = "Veltrane.dat",
    .section = "[Ports]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 65535, .defaultValue = 110, .outOfRange = OutOfRange::kPortBits},
    .live = LiveChange::kRestartsListener};
// For SMTP the older name of the server's port is SMTP_In, whereas the POP server's is POP_Out. By
// kPortBits 65561 is read as 25, and 65536, whose low bits are 0, gives the default 25.
inline constexpr Setting SMTPServerListenPort{
    .key = "SMTPServerListenPort",
    .olderNames = "SMTP_In",
    .file = "Veltrane.dat",
    .section = "[Ports]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 65535, .defaultValue = 25, .outOfRange = OutOfRange::kPortBits},
    .live = LiveChange::kRestartsListener};
// Two older names lead here, IMAP_In and IMAP_Out, since there is one IMAP port and not a pair as
// with POP and SMTP. A value of 65679 is read as 143.
inline constexpr Setting IMAPServerListenPort{
    .key = "IMAPServerListenPort",
    .olderNames = "IMAP_In|IMAP_Out",
    .file = "Veltrane.dat",
    .section = "[Ports]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 65535, .defaultValue = 143, .outOfRange = OutOfRange::kPortBits},
    .live = LiveChange::kRestartsListener};
// Marked kApplies, where the POP, SMTP, IMAP, HTTP and Kavrin ports restart their listeners. The
// row has no older name, so a file has to use this key.
inline constexpr Setting NNTPServerListenPort{
    .key = "NNTPServerListenPort",
    .file = "Veltrane.dat",
    .section = "[Ports]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 65535, .defaultValue = 119, .outOfRange = OutOfRange::kPortBits},
    .live = LiveChange::kApplies};
// HTTP_Out and HTTP_In both lead here. The range admits any port from 1 to 65535; by the low bits
// rule 65616 is read as 80, and -1 as 65535.
inline constexpr Setting HTTPServerListenPort{
    .key = "HTTPServerListenPort",
    .olderNames = "HTTP_Out|HTTP_In",
    .file = "Veltrane.dat",
    .section = "[Ports]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 65535, .defaultValue = 80, .outOfRange = OutOfRange::kPortBits},
    .live = LiveChange::kRestartsListener};
// The older name is RemoteManagePort. The port is the one a remote console would have to know, so
// after a change the listener restarts on the new number and clients have to use that one.
inline constexpr Setting KavrinServerListenPort{
    .key = "KavrinServerListenPort",
    .olderNames = "RemoteManagePort",
    .file = "Veltrane.dat",
    .section = "[Ports]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 65535, .defaultValue = 13976, .outOfRange = OutOfRange::kPortBits},
    .live = LiveChange::kRestartsListener};
// The port for collecting from other hosts, so its default equals the POP server's 110 without a
// clash. No listener depends on it, which is why a change applies without a restart. Its older
// name is POP_In.
inline constexpr Setting POPCollectionPort{
    .key = "POPCollectionPort",
    .olderNames = "POP_In",
    .file = "Veltrane.dat",
    .section = "[Ports]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 65535, .defaultValue = 110, .outOfRange = OutOfRange::kPortBits},
    .live = LiveChange::kApplies};
// The port on the far side when sending, not the one the server listens on. It shares the default
// 25 with SMTPServerListenPort, but the rows are separate, and its older name is SMTP_Out.
inline constexpr Setting SMTPSendPort{
    .key = "SMTPSendPort",
    .olderNames = "SMTP_Out",
    .file = "Veltrane.dat",
    .section = "[Ports]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 65535, .defaultValue = 25, .outOfRange = OutOfRange::kPortBits},
    .live = LiveChange::kApplies};
// The one port row that does not ask for kPortBits, so 65655 is not cut down to 119 by that rule.
// The server does not read it, and a change has no effect while it runs.
inline constexpr Setting NNTPPrecachePort{
    .key = "NNTPPrecachePort",
    .file = "Veltrane.dat",
    .section = "[Ports]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 65535, .defaultValue = 119},
    .live = LiveChange::kNeverRead};
// DNSPort is the older name. The default 53 is used when a number leaves no low bits, as 0 and
// 65536 do. The servers asked are in DNSServer1 to DNSServer3, in the same section.
inline constexpr Setting DNSQueryPort{
    .key = "DNSQueryPort",
    .olderNames = "DNSPort",
    .file = "Veltrane.dat",
    .section = "[Ports]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 65535, .defaultValue = 53, .outOfRange = OutOfRange::kPortBits},
    .live = LiveChange::kApplies};
// By kIgnored a number outside 1 to 99 is not brought to a bound: 0 and 100 both give nullopt, so
// the caller has no new value to store. The name for console changes, POPCollectTimeout, lacks two
// letters of the key.
inline constexpr Setting POPCollectorTimeout{
    .key = "POPCollectorTimeout",
    .olderNames = "POPInTimeOut",
    .file = "Veltrane.dat",
    .section = "[TimeOuts]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 99, .defaultValue = 10, .outOfRange = OutOfRange::kIgnored},
    .deltaName = "POPCollectTimeout",
    .live = LiveChange::kApplies};
// The same range and rule as the collector's timeout, so 99 is taken and 100 is ignored. It
// concerns sending; the timeout for clients that connect to the server is SMTPClientTimeout.
inline constexpr Setting SMTPSendTimeout{
    .key = "SMTPSendTimeout",
    .olderNames = "SMTPOutTimeOut",
    .file = "Veltrane.dat",
    .section = "[TimeOuts]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 99, .defaultValue = 10, .outOfRange = OutOfRange::kIgnored},
    .live = LiveChange::kApplies};
// No older name leads here, although the key has its place among the timeouts that have one. A
// number outside 1 to 99 gives nullopt and not the default 10.
inline constexpr Setting NNTPPrecacheTimeout{
    .key = "NNTPPrecacheTimeout",
    .file = "Veltrane.dat",
    .section = "[TimeOuts]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 99, .defaultValue = 10, .outOfRange = OutOfRange::kIgnored},
    .live = LiveChange::kApplies};
// The default is 3, lower than the 10 of the timeouts around it. Together with DNSQueryRetries,
// also 3, it bounds how long a lookup goes on, so raising either makes a failing lookup slower.
inline constexpr Setting DNSQueryTimeout{
    .key = "DNSQueryTimeout",
    .olderNames = "DNSTimeOut",
    .file = "Veltrane.dat",
    .section = "[TimeOuts]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 99, .defaultValue = 3, .outOfRange = OutOfRange::kIgnored},
    .live = LiveChange::kApplies};
// The first of five rows that list the older name ClientTimeOut. FindSetting stops at the first
// match and gives this row for that name; code that wants an old line to reach all five has to
// walk AllSettings.
inline constexpr Setting POPClientTimeout{
    .key = "POPClientTimeout",
    .olderNames = "ClientTimeOut",
    .file = "Veltrane.dat",
    .section = "[TimeOuts]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 99, .defaultValue = 10, .outOfRange = OutOfRange::kIgnored},
    .live = LiveChange::kApplies};
// Takes the old ClientTimeOut line as well, with its own range. An old value of 50 fits this row
// and HTTPClientTimeout alike, but 120 is ignored here and taken there.
inline constexpr Setting SMTPClientTimeout{
    .key = "SMTPClientTimeout",
    .olderNames = "ClientTimeOut",
    .file = "Veltrane.dat",
    .section = "[TimeOuts]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 99, .defaultValue = 10, .outOfRange = OutOfRange::kIgnored},
    .live = LiveChange::kApplies};
// Because ClientTimeOut is shared, adding IMAPClientTimeout to an old file is the way to give IMAP
// a value of its own. Which line wins when both are present is for the reader of the file to
// settle.
inline constexpr Setting IMAPClientTimeout{
    .key = "IMAPClientTimeout",
    .olderNames = "ClientTimeOut",
    .file = "Veltrane.dat",
    .section = "[TimeOuts]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 99, .defaultValue = 10, .outOfRange = OutOfRange::kIgnored},
    .live = LiveChange::kApplies};
// Shares ClientTimeOut with the POP, SMTP, IMAP and HTTP rows. Renaming or removing the older name
// here would take nothing from the others, since each row carries its own copy of the list.
inline constexpr Setting NNTPClientTimeout{
    .key = "NNTPClientTimeout",
    .olderNames = "ClientTimeOut",
    .file = "Veltrane.dat",
    .section = "[TimeOuts]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 99, .defaultValue = 10, .outOfRange = OutOfRange::kIgnored},
    .live = LiveChange::kApplies};
// The server takes 1 to 600 and the console's field offers 15 to 600. A file may thus hold 5,
// which NumberRead passes, although the field cannot be set to it. StartingValue is still 30,
// since a narrower field changes only the bounds shown.
inline constexpr Setting HTTPClientTimeout{
    .key = "HTTPClientTimeout",
    .olderNames = "ClientTimeOut",
    .file = "Veltrane.dat",
    .section = "[TimeOuts]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 600, .defaultValue = 30, .outOfRange = OutOfRange::kIgnored},
    .live = LiveChange::kApplies,
    .consoleDifference = {.kind = ConsoleDifference::kNarrowerField, .fieldMinimum = 15, .fieldMaximum = 600,
                          .reason = "the console's field has always started at 15 seconds"}};
// The row names no rule for numbers outside 1 to 99, unlike the timeouts before it, so kIgnored
// must not be assumed here. For console changes the name is SocketConnectionRetries.
inline constexpr Setting SocketRetries{.key = "SocketRetries",
                                       .file = "Veltrane.dat",
                                       .section = "[TimeOuts]",
                                       .kind = SettingKind::kNumber,
                                       .server = {.minimum = 1, .maximum = 99, .defaultValue = 3},
                                       .deltaName = "SocketConnectionRetries",
                                       .live = LiveChange::kApplies};
// A separate count from SocketRetries, although range and default agree. 0 is outside the range,
// so it is not a way to ask for no retries.
inline constexpr Setting DNSQueryRetries{
    .key = "DNSQueryRetries",
    .file = "Veltrane.dat",
    .section = "[TimeOuts]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 99, .defaultValue = 3},
    .live = LiveChange::kApplies};
// The name for console changes is WatchdogCycle, which differs from the key only in the case of
// one letter. The lookup compares through EqualsNoCase, so either spelling finds the row. The
// default 15 lies close to the minimum of 10.
inline constexpr Setting WatchDogCycle{
    .key = "WatchDogCycle",
    .file = "Veltrane.dat",
    .section = "[TimeOuts]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 10, .maximum = 86400, .defaultValue = 15},
    .deltaName = "WatchdogCycle",
    .live = LiveChange::kApplies};
// Position 0 is Automatic and 1 is Manual, which is why the name for console changes,
// POPServerBindSpecific, reads like a flag: 1 means a specific address. The address itself is
// IP_POPBindAddress.
inline constexpr Setting IP_POPBinding{.key = "IP_POPBinding",
                                       .file = "Veltrane.dat",
                                       .section = "[Ports]",
                                       .kind = SettingKind::kOption,
                                       .options = "Automatic|Manual",
                                       .server = {.defaultValue = 0},
                                       .deltaName = "POPServerBindSpecific",
                                       .live = LiveChange::kRestartsListener};
// The partner of IP_POPBinding. No default text is given, so a choice of Manual needs this line as
// well. Both rows restart the listener, which has to be bound anew.
inline constexpr Setting IP_POPBindAddress{.key = "IP_POPBindAddress",
                                           .file = "Veltrane.dat",
                                           .section = "[Ports]",
                                           .kind = SettingKind::kText,
                                           .deltaName = "POPServerIPBindAddress",
                                           .live = LiveChange::kRestartsListener};
// SMTP has its own choice, so it can be Manual while POP stays Automatic. The older IP_Binding is
// a single line for all the listeners and is a different row.
inline constexpr Setting IP_SMTPBinding{.key = "IP_SMTPBinding",
                                        .file = "Veltrane.dat",
                                        .section = "[Ports]",
                                        .kind = SettingKind::kOption,
                                        .options = "Automatic|Manual",
                                        .server = {.defaultValue = 0},
                                        .deltaName = "SMTPServerBindSpecific",
                                        .live = LiveChange::kRestartsListener};
// Text with no range or check in the row, so whether the address is well formed has to be tested
// before use. A change restarts the SMTP listener.
inline constexpr Setting IP_SMTPBindAddress{.key = "IP_SMTPBindAddress",
                                            .file = "Veltrane.dat",
                                            .section = "[Ports]",
                                            .kind = SettingKind::kText,
                                            .deltaName = "SMTPServerIPBindAddress",
                                            .live = LiveChange::kRestartsListener};
// The default is Automatic, so an address in IP_IMAPBindAddress does not by itself select Manual:
// these are two rows, and each has its own value.
inline constexpr Setting IP_IMAPBinding{.key = "IP_IMAPBinding",
                                        .file = "Veltrane.dat",
                                        .section = "[Ports]",
                                        .kind = SettingKind::kOption,
                                        .options = "Automatic|Manual",
                                        .server = {.defaultValue = 0},
                                        .deltaName = "IMAPServerBindSpecific",
                                        .live = LiveChange::kRestartsListener};
// Changing this and IP_IMAPBinding together touches two rows that are each marked
// kRestartsListener, so code that applies a batch of changes does well to collect them before
// restarting.
inline constexpr Setting IP_IMAPBindAddress{.key = "IP_IMAPBindAddress",
                                            .file = "Veltrane.dat",
                                            .section = "[Ports]",
                                            .kind = SettingKind::kText,
                                            .deltaName = "IMAPServerIPBindAddress",
                                            .live = LiveChange::kRestartsListener};
// kApplies here, as with the NNTP port, client limit and enabling flag; the other five services
// restart their listeners for these settings.
inline constexpr Setting IP_NNTPBinding{.key = "IP_NNTPBinding",
                                        .file = "Veltrane.dat",
                                        .section = "[Ports]",
                                        .kind = SettingKind::kOption,
                                        .options = "Automatic|Manual",
                                        .server = {.defaultValue = 0},
                                        .deltaName = "NNTPServerBindSpecific",
                                        .live = LiveChange::kApplies};
// Agrees with IP_NNTPBinding in being marked kApplies. The console's name for it ends in
// IPBindAddress, as it does for the other services.
inline constexpr Setting IP_NNTPBindAddress{.key = "IP_NNTPBindAddress",
                                            .file = "Veltrane.dat",
                                            .section = "[Ports]",
                                            .kind = SettingKind::kText,
                                            .deltaName = "NNTPServerIPBindAddress",
                                            .live = LiveChange::kApplies};
// The values 0 and 1 mean Automatic and Manual. They are positions in the options text, so the
// order of the two words is part of what a stored number means.
inline constexpr Setting IP_HTTPBinding{.key = "IP_HTTPBinding",
                                        .file = "Veltrane.dat",
                                        .section = "[Ports]",
                                        .kind = SettingKind::kOption,
                                        .options = "Automatic|Manual",
                                        .server = {.defaultValue = 0},
                                        .deltaName = "HTTPServerBindSpecific",
                                        .live = LiveChange::kRestartsListener};
// The address for the HTTP listener when the binding is Manual. It is not the address filter; that
// is HTTPAddressSecurity in a section of its own.
inline constexpr Setting IP_HTTPBindAddress{.key = "IP_HTTPBindAddress",
                                            .file = "Veltrane.dat",
                                            .section = "[Ports]",
                                            .kind = SettingKind::kText,
                                            .deltaName = "HTTPServerIPBindAddress",
                                            .live = LiveChange::kRestartsListener};
// The binding of the management listener. A change restarts that listener, which matters when the
// change itself arrives over a connection to it.
inline constexpr Setting IP_KavrinBinding{.key = "IP_KavrinBinding",
                                          .file = "Veltrane.dat",
                                          .section = "[Ports]",
                                          .kind = SettingKind::kOption,
                                          .options = "Automatic|Manual",
                                          .server = {.defaultValue = 0},
                                          .deltaName = "KavrinServerBindSpecific",
                                          .live = LiveChange::kRestartsListener};
// The one bind address with an older name: RemoteBindIP leads here. IP_KavrinBinding has no older
// name, so an old file may give an address without saying Manual.
inline constexpr Setting IP_KavrinBindAddress{.key = "IP_KavrinBindAddress",
                                              .olderNames = "RemoteBindIP",
                                              .file = "Veltrane.dat",
                                              .section = "[Ports]",
                                              .kind = SettingKind::kText,
                                              .deltaName = "KavrinServerIPBindAddress",
                                              .live = LiveChange::kRestartsListener};
// MaximumPOPCollectors serves twice, as the older name in files and as the name for console
// changes. Both lookups find the row by it, while MaxPOPWorkers as a key is known to FindSetting.
inline constexpr Setting MaxPOPWorkers{.key = "MaxPOPWorkers",
                                       .olderNames = "MaximumPOPCollectors",
                                       .file = "Veltrane.dat",
                                       .section = "[Connections]",
                                       .kind = SettingKind::kNumber,
                                       .server = {.minimum = 1, .maximum = 256, .defaultValue = 5},
                                       .deltaName = "MaximumPOPCollectors",
                                       .live = LiveChange::kApplies};
// MaximumSMTPSendThreads is the older name and the console's name, as with the POP row. The limit
// is on sending, not on clients of the server, which is MaxSMTPClients; a change applies without a
// restart.
inline constexpr Setting MaxSMTPWorkers{
    .key = "MaxSMTPWorkers",
    .olderNames = "MaximumSMTPSendThreads",
    .file = "Veltrane.dat",
    .section = "[Connections]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 256, .defaultValue = 5},
    .deltaName = "MaximumSMTPSendThreads",
    .live = LiveChange::kApplies};
// The range is wide, 1 to 60000, and the default is 50. A change restarts the listener, whereas
// MaxPOPWorkers, which concerns collecting, just applies.
inline constexpr Setting MaxPOPClients{
    .key = "MaxPOPClients",
    .file = "Veltrane.dat",
    .section = "[Connections]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 60000, .defaultValue = 50},
    .live = LiveChange::kRestartsListener};
// 0 is outside the range, so it does not mean no limit. To turn the service off there is
// EnableSMTPServer, and a change to either restarts the listener.
inline constexpr Setting MaxSMTPClients{
    .key = "MaxSMTPClients",
    .file = "Veltrane.dat",
    .section = "[Connections]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 60000, .defaultValue = 50},
    .live = LiveChange::kRestartsListener};
// The same limits as for POP and SMTP clients. The rows are not added up anywhere in the
// catalogue, so the total over all services can be the sum of the separate limits.
inline constexpr Setting MaxIMAPClients{
    .key = "MaxIMAPClients",
    .file = "Veltrane.dat",
    .section = "[Connections]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 60000, .defaultValue = 50},
    .live = LiveChange::kRestartsListener};
// Its default is 256, as for HTTP, where POP, SMTP, IMAP and Kavrin have 50. The change is marked
// kApplies like the rest of the NNTP server's settings.
inline constexpr Setting MaxNNTPClients{
    .key = "MaxNNTPClients",
    .file = "Veltrane.dat",
    .section = "[Connections]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 60000, .defaultValue = 256},
    .live = LiveChange::kApplies};
// 256 by default but with the range of the mail services, up to 60000. The limit belongs to the
// listener, so a change restarts it.
inline constexpr Setting MaxHTTPClients{
    .key = "MaxHTTPClients",
    .file = "Veltrane.dat",
    .section = "[Connections]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 60000, .defaultValue = 256},
    .live = LiveChange::kRestartsListener};
// The maximum is 256 and not the 60000 of the other client limits. A value of 1000 that would suit
// those rows is therefore out of range here.
inline constexpr Setting MaxKavrinClients{
    .key = "MaxKavrinClients",
    .file = "Veltrane.dat",
    .section = "[Connections]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 256, .defaultValue = 50},
    .live = LiveChange::kRestartsListener};
// Three numbered keys and not a list: a repeated DNSServer1 line does not add a second server, and
// a fourth server would need a row of its own and a place in the table.
inline constexpr Setting DNSServer1{.key = "DNSServer1",
                                    .file = "Veltrane.dat",
                                    .section = "[Ports]",
                                    .kind = SettingKind::kText,
                                    .live = LiveChange::kApplies};
// A separate row from DNSServer1, with no default text. Leaving it out leaves a gap and does not
// move DNSServer3 up.
inline constexpr Setting DNSServer2{.key = "DNSServer2",
                                    .file = "Veltrane.dat",
                                    .section = "[Ports]",
                                    .kind = SettingKind::kText,
                                    .live = LiveChange::kApplies};
// The last of the three. Like the others it is in [Ports] and not in [DNS], which holds the cache
// settings.
inline constexpr Setting DNSServer3{.key = "DNSServer3",
                                    .file = "Veltrane.dat",
                                    .section = "[Ports]",
                                    .kind = SettingKind::kText,
                                    .live = LiveChange::kApplies};
// Position 0 is UDP, the default. The choice applies to a running server and is separate from
// DNSQueryPort, so switching to TCP keeps the port number.
inline constexpr Setting DNSTransport{.key = "DNSTransport",
                                      .file = "Veltrane.dat",
                                      .section = "[Ports]",
                                      .kind = SettingKind::kOption,
                                      .options = "UDP|TCP",
                                      .server = {.defaultValue = 0},
                                      .live = LiveChange::kApplies};
// Off by default. A console change names it DNSQueryUseNetDB, which also tells what the key leaves
// open: the flag is about DNS queries.
inline constexpr Setting UseNETDB{.key = "UseNETDB",
                                  .file = "Veltrane.dat",
                                  .section = "[Ports]",
                                  .kind = SettingKind::kFlag,
                                  .server = {.defaultValue = 0},
                                  .deltaName = "DNSQueryUseNetDB",
                                  .live = LiveChange::kApplies};
// The cache is on by default although the ages in the rows below start at -1, the console's number
// for Disabled. The flag and the ages are separate: one enables the cache, the others bound how
// long answers are kept.
inline constexpr Setting EnableDNSCache{.key = "EnableDNSCache",
                                        .file = "Veltrane.dat",
                                        .section = "[DNS]",
                                        .kind = SettingKind::kFlag,
                                        .server = {.defaultValue = 1},
                                        .live = LiveChange::kApplies};
// StartingValue gives -1 here and not 86400, because the server starts with the age not in force.
// The server's range covers all 32-bit numbers, but the field ends at 31536000, so a file may hold
// 40000000, which the field cannot show within its bounds.
inline constexpr Setting DNSCacheMinimumAge{
    .key = "DNSCacheMinimumAge",
    .file = "Veltrane.dat",
    .section = "[DNS]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = INT32_MIN, .maximum = INT32_MAX, .defaultValue = 86400},
    .live = LiveChange::kApplies,
    .consoleDifference = kAgeShownAsDisabled};
// Its defaultValue, 604800, is seven times the minimum age's 86400, yet neither is in force at the
// start: both rows begin at -1. The row does not require the maximum to be above the minimum.
inline constexpr Setting DNSCacheMaximumAge{
    .key = "DNSCacheMaximumAge",
    .file = "Veltrane.dat",
    .section = "[DNS]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = INT32_MIN, .maximum = INT32_MAX, .defaultValue = 604800},
    .live = LiveChange::kApplies,
    .consoleDifference = kAgeShownAsDisabled};
// Separate from EnableDNSCache, so either cache can be off while the other works. Both are on when
// the file lacks them.
inline constexpr Setting EnableMXCache{.key = "EnableMXCache",
                                       .file = "Veltrane.dat",
                                       .section = "[DNS]",
                                       .kind = SettingKind::kFlag,
                                       .server = {.defaultValue = 1},
                                       .live = LiveChange::kApplies};
// Uses the same console difference as the DNS ages, one shared constant for four rows. A change to
// its bounds or to the number for Disabled therefore reaches all four.
inline constexpr Setting MXCacheMinimumAge{
    .key = "MXCacheMinimumAge",
    .file = "Veltrane.dat",
    .section = "[DNS]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = INT32_MIN, .maximum = INT32_MAX, .defaultValue = 86400},
    .live = LiveChange::kApplies,
    .consoleDifference = kAgeShownAsDisabled};
// FieldMinimum gives -1 and FieldMaximum 31536000, both from the shared console difference, while
// NumberRead goes by the server's range and lets any 32-bit number through unchanged.
inline constexpr Setting MXCacheMaximumAge{
    .key = "MXCacheMaximumAge",
    .file = "Veltrane.dat",
    .section = "[DNS]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = INT32_MIN, .maximum = INT32_MAX, .defaultValue = 604800},
    .live = LiveChange::kApplies,
    .consoleDifference = kAgeShownAsDisabled};
// Off until a file turns it on, under this key or the older AllowPOPClients. A change restarts the
// listener, as opposed to EnablePOPCollection, which is about fetching mail and just applies.
inline constexpr Setting EnablePOPServer{.key = "EnablePOPServer",
                                         .olderNames = "AllowPOPClients",
                                         .file = "Veltrane.dat",
                                         .section = "[Connections]",
                                         .kind = SettingKind::kFlag,
                                         .server = {.defaultValue = 0},
                                         .live = LiveChange::kRestartsListener};
// AllowSMTPClients is the older name. Receiving and sending are separate: this flag is for the
// server, and the two EnableSMTPOut flags further down are for mail going out.
inline constexpr Setting EnableSMTPServer{.key = "EnableSMTPServer",
                                          .olderNames = "AllowSMTPClients",
                                          .file = "Veltrane.dat",
                                          .section = "[Connections]",
                                          .kind = SettingKind::kFlag,
                                          .server = {.defaultValue = 0},
                                          .live = LiveChange::kRestartsListener};
// Marked kApplies although it stands among the server flags, most of which restart a listener. The
// queue entries are in etrn.dat under ETRNServerQueue.
inline constexpr Setting EnableETRNServer{.key = "EnableETRNServer",
                                          .file = "Veltrane.dat",
                                          .section = "[Connections]",
                                          .kind = SettingKind::kFlag,
                                          .server = {.defaultValue = 0},
                                          .live = LiveChange::kApplies};
// Follows the POP and SMTP flags, older name included: AllowIMAPClients in an old file turns this
// on. The default 0 means that a file with neither name leaves the service off.
inline constexpr Setting EnableIMAPServer{.key = "EnableIMAPServer",
                                          .olderNames = "AllowIMAPClients",
                                          .file = "Veltrane.dat",
                                          .section = "[Connections]",
                                          .kind = SettingKind::kFlag,
                                          .server = {.defaultValue = 0},
                                          .live = LiveChange::kRestartsListener};
// Like the other settings of the NNTP server it is marked kApplies. It has no older name, whereas
// the flags for POP, SMTP and IMAP do.
inline constexpr Setting EnableNNTPServer{.key = "EnableNNTPServer",
                                          .file = "Veltrane.dat",
                                          .section = "[Connections]",
                                          .kind = SettingKind::kFlag,
                                          .server = {.defaultValue = 0},
                                          .live = LiveChange::kApplies};
// No older name leads here, although HTTPServerListenPort has two. An old file can thus give the
// port without turning the service on, as the default is 0.
inline constexpr Setting EnableHTTPServer{.key = "EnableHTTPServer",
                                          .file = "Veltrane.dat",
                                          .section = "[Connections]",
                                          .kind = SettingKind::kFlag,
                                          .server = {.defaultValue = 0},
                                          .live = LiveChange::kRestartsListener};
// RemoteManage is the older name, in line with RemoteManagePort for the port and RemoteBindIP for
// the address. Turning it off restarts the listener, which can end the session that asked for it.
inline constexpr Setting EnableKavrinServer{.key = "EnableKavrinServer",
                                            .olderNames = "RemoteManage",
                                            .file = "Veltrane.dat",
                                            .section = "[Connections]",
                                            .kind = SettingKind::kFlag,
                                            .server = {.defaultValue = 0},
                                            .live = LiveChange::kRestartsListener};
// For mail fetched from other hosts; the hosts are in POPCollector lines in connect.dat. The
// entries may be there while this flag is 0, its default.
inline constexpr Setting EnablePOPCollection{.key = "EnablePOPCollection",
                                             .file = "Veltrane.dat",
                                             .section = "[Connections]",
                                             .kind = SettingKind::kFlag,
                                             .server = {.defaultValue = 0},
                                             .live = LiveChange::kApplies};
// The client side of ETRN, off by default. Its entries are ETRNActivator lines in etrn.dat, so
// turning the flag on without such lines gives it nothing to work through.
inline constexpr Setting EnableETRNClient{.key = "EnableETRNClient",
                                          .file = "Veltrane.dat",
                                          .section = "[Connections]",
                                          .kind = SettingKind::kFlag,
                                          .server = {.defaultValue = 0},
                                          .live = LiveChange::kApplies};
// The older name, EnableSMTPConnection, says nothing about remote domains. An old file that has it
// sets this flag alone; external domains have an older name of their own.
inline constexpr Setting EnableSMTPOutRemoteDomain{.key = "EnableSMTPOutRemoteDomain",
                                                   .olderNames = "EnableSMTPConnection",
                                                   .file = "Veltrane.dat",
                                                   .section = "[Connections]",
                                                   .kind = SettingKind::kFlag,
                                                   .server = {.defaultValue = 0},
                                                   .live = LiveChange::kApplies};
// Separate from the flag for remote domains, so mail can go out to one kind and not the other. The
// older name is EnableSMTPExternal, and both flags start at 0.
inline constexpr Setting EnableSMTPOutExternalDomain{.key = "EnableSMTPOutExternalDomain",
                                                     .olderNames = "EnableSMTPExternal",
                                                     .file = "Veltrane.dat",
                                                     .section = "[Connections]",
                                                     .kind = SettingKind::kFlag,
                                                     .server = {.defaultValue = 0},
                                                     .live = LiveChange::kApplies};
// Off by default and marked kApplies, although the port for it, NNTPPrecachePort, is a setting the
// server does not read.
inline constexpr Setting EnableNNTPPrecache{.key = "EnableNNTPPrecache",
                                            .file = "Veltrane.dat",
                                            .section = "[Connections]",
                                            .kind = SettingKind::kFlag,
                                            .server = {.defaultValue = 0},
                                            .live = LiveChange::kApplies};
// An option of three and not a flag: 2 means Default, which leaves the question to something else,
// while 0 and 1 are No and Yes. Treating it as a flag would read 2 as yes. The server reads none
// of the Batch_ rows.
inline constexpr Setting Batch_AccountEnabled{.key = "Batch_AccountEnabled",
                                              .file = "Veltrane.dat",
                                              .section = "[Batch Processing]",
                                              .kind = SettingKind::kOption,
                                              .options = "No|Yes|Default",
                                              .server = {.defaultValue = 2},
                                              .live = LiveChange::kNeverRead};
// Being kText, it has no Default position as the options around it do, and the row gives no
// default text either.
inline constexpr Setting Batch_Mailstore{.key = "Batch_Mailstore",
                                         .file = "Veltrane.dat",
                                         .section = "[Batch Processing]",
                                         .kind = SettingKind::kText,
                                         .live = LiveChange::kNeverRead};
// Stored with the other batch values in the server's main file, yet marked kNeverRead, so the
// console has no need to tell the server of a change.
inline constexpr Setting Batch_FullName{.key = "Batch_FullName",
                                        .file = "Veltrane.dat",
                                        .section = "[Batch Processing]",
                                        .kind = SettingKind::kText,
                                        .live = LiveChange::kNeverRead};
// The kind is kText, so this is plain text and not an encoded password like PrintPassword. Code
// that writes it must not encode it, or a reader that goes by the kind would take the encoded form
// as the password.
inline constexpr Setting Batch_Password{.key = "Batch_Password",
                                        .file = "Veltrane.dat",
                                        .section = "[Batch Processing]",
                                        .kind = SettingKind::kText,
                                        .live = LiveChange::kNeverRead};
// Counted from 0, the default 2 is the third word, Default. Adding an option in front of it would
// turn an untouched file into another answer, so the order has to stay.
inline constexpr Setting Batch_IntegrateNWPassword{.key = "Batch_IntegrateNWPassword",
                                                   .file = "Veltrane.dat",
                                                   .section = "[Batch Processing]",
                                                   .kind = SettingKind::kOption,
                                                   .options = "No|Yes|Default",
                                                   .server = {.defaultValue = 2},
                                                   .live = LiveChange::kNeverRead};
// Stands apart from Batch_ForwardAddress: this row says whether to forward, that one says where.
// An address with this left at Default does not by itself mean Yes.
inline constexpr Setting Batch_EnableForwarding{.key = "Batch_EnableForwarding",
                                                .file = "Veltrane.dat",
                                                .section = "[Batch Processing]",
                                                .kind = SettingKind::kOption,
                                                .options = "No|Yes|Default",
                                                .server = {.defaultValue = 2},
                                                .live = LiveChange::kNeverRead};
// Keeps three states like its neighbours, so No and not decided stay distinct. Saving 0 for an
// untouched control would turn Default into No.
inline constexpr Setting Batch_CopyToOriginal{.key = "Batch_CopyToOriginal",
                                              .file = "Veltrane.dat",
                                              .section = "[Batch Processing]",
                                              .kind = SettingKind::kOption,
                                              .options = "No|Yes|Default",
                                              .server = {.defaultValue = 2},
                                              .live = LiveChange::kNeverRead};
// A separate question from Batch_EnableForwarding, with its own Default. The row does not tie
// them, so any of the nine combinations can stand in a file.
inline constexpr Setting Batch_ForwardExternal{.key = "Batch_ForwardExternal",
                                               .file = "Veltrane.dat",
                                               .section = "[Batch Processing]",
                                               .kind = SettingKind::kOption,
                                               .options = "No|Yes|Default",
                                               .server = {.defaultValue = 2},
                                               .live = LiveChange::kNeverRead};
// UserLinkForwardAttached is the flag with a similar purpose for UserLink accounts; it has two
// states, is in another section and does apply to the running server.
inline constexpr Setting Batch_ForwardAsAttachment{.key = "Batch_ForwardAsAttachment",
                                                   .file = "Veltrane.dat",
                                                   .section = "[Batch Processing]",
                                                   .kind = SettingKind::kOption,
                                                   .options = "No|Yes|Default",
                                                   .server = {.defaultValue = 2},
                                                   .live = LiveChange::kNeverRead};
// No default text and no check of the address in the row. kNeverRead holds as for the rest of the
// batch section.
inline constexpr Setting Batch_ForwardAddress{.key = "Batch_ForwardAddress",
                                              .file = "Veltrane.dat",
                                              .section = "[Batch Processing]",
                                              .kind = SettingKind::kText,
                                              .live = LiveChange::kNeverRead};
// Again Default is position 2. The value is a position and not a word, so code that shows it has
// to split the options text at the bars and take the third part.
inline constexpr Setting Batch_AllowRemoteUpdate{.key = "Batch_AllowRemoteUpdate",
                                                 .file = "Veltrane.dat",
                                                 .section = "[Batch Processing]",
                                                 .kind = SettingKind::kOption,
                                                 .options = "No|Yes|Default",
                                                 .server = {.defaultValue = 2},
                                                 .live = LiveChange::kNeverRead};
// The last of the batch options. Its three states match the others', so one control and one
// conversion can serve them all as long as the options texts stay the same.
inline constexpr Setting Batch_EnableNetNotify{.key = "Batch_EnableNetNotify",
                                               .file = "Veltrane.dat",
                                               .section = "[Batch Processing]",
                                               .kind = SettingKind::kOption,
                                               .options = "No|Yes|Default",
                                               .server = {.defaultValue = 2},
                                               .live = LiveChange::kNeverRead};
// On by default, while WelcomeFile has no default text. The four settings of this section are
// marked kNeverRead: they are for whatever creates accounts, not for the running server.
inline constexpr Setting CreateWelcome{.key = "CreateWelcome",
                                       .file = "Veltrane.dat",
                                       .section = "[User Account Creation]",
                                       .kind = SettingKind::kFlag,
                                       .server = {.defaultValue = 1},
                                       .live = LiveChange::kNeverRead};
// Without a default text there is no file to fall back on, even though CreateWelcome starts at 1.
// Code that creates the welcome has to cope with an empty name.
inline constexpr Setting WelcomeFile{.key = "WelcomeFile",
                                     .file = "Veltrane.dat",
                                     .section = "[User Account Creation]",
                                     .kind = SettingKind::kText,
                                     .live = LiveChange::kNeverRead};
// The sense is negative: 1 means no header is created, and the default 0 means one is. A control
// with a positive label has to turn the value round.
inline constexpr Setting DontCreateMessageHeader{.key = "DontCreateMessageHeader",
                                                 .file = "Veltrane.dat",
                                                 .section = "[User Account Creation]",
                                                 .kind = SettingKind::kFlag,
                                                 .server = {.defaultValue = 0},
                                                 .live = LiveChange::kNeverRead};
// Kept as kText like Batch_Password, not as kEncodedPassword. The server does not read it, so
// changing it has no effect on accounts that exist.
inline constexpr Setting DefaultPassword{.key = "DefaultPassword",
                                         .file = "Veltrane.dat",
                                         .section = "[User Account Creation]",
                                         .kind = SettingKind::kText,
                                         .live = LiveChange::kNeverRead};
// The general switch for auditing, off by default. The AuditEvent flags and lines are kept apart
// from it, so they can be set up first and take effect when this is turned on.
inline constexpr Setting EnableAudit{.key = "EnableAudit",
                                     .file = "Veltrane.dat",
                                     .section = "[Auditing]",
                                     .kind = SettingKind::kFlag,
                                     .server = {.defaultValue = 0},
                                     .live = LiveChange::kApplies};
// Needs an address to be of use: SendAuditTo holds it and has no default text. Turning this on in
// a file without that line leaves the address empty.
inline constexpr Setting SendAudit{.key = "SendAudit",
                                   .file = "Veltrane.dat",
                                   .section = "[Auditing]",
                                   .kind = SettingKind::kFlag,
                                   .server = {.defaultValue = 0},
                                   .live = LiveChange::kApplies};
// The partner of SendAudit. Clearing it does not turn sending off, because the flag is a row of
// its own.
inline constexpr Setting SendAuditTo{.key = "SendAuditTo",
                                     .file = "Veltrane.dat",
                                     .section = "[Auditing]",
                                     .kind = SettingKind::kText,
                                     .live = LiveChange::kApplies};
// The default 2 is Indexed, the last of three. A file that lacks the line therefore does not get
// the first option, as it does with the two audit options below.
inline constexpr Setting AuditStoreMode{.key = "AuditStoreMode",
                                        .file = "Veltrane.dat",
                                        .section = "[Auditing]",
                                        .kind = SettingKind::kOption,
                                        .options = "FixedWidth|CommaDelimited|Indexed",
                                        .server = {.defaultValue = 2},
                                        .live = LiveChange::kApplies};
// Position 0 puts the month first and 1 the day first. Records written under one order are not
// rewritten by the row, so 3/4 reads differently depending on when the setting changed.
inline constexpr Setting AuditDateFormat{.key = "AuditDateFormat",
                                         .file = "Veltrane.dat",
                                         .section = "[Auditing]",
                                         .kind = SettingKind::kOption,
                                         .options = "MDY|DMY",
                                         .server = {.defaultValue = 0},
                                         .live = LiveChange::kApplies};
// KeepAllLogs is position 0 and the default, so nothing is rolled away unless SevenDay is chosen.
inline constexpr Setting AuditRolloverMode{.key = "AuditRolloverMode",
                                           .file = "Veltrane.dat",
                                           .section = "[Auditing]",
                                           .kind = SettingKind::kOption,
                                           .options = "KeepAllLogs|SevenDay",
                                           .server = {.defaultValue = 0},
                                           .live = LiveChange::kApplies};
// Concerns the sender's address; the flag for recipients is DoRcptToMXLookup. Both start at 0,
// since each lookup adds a DNS query whose waiting time is bounded by DNSQueryTimeout.
inline constexpr Setting DoMailFromMXLookup{.key = "DoMailFromMXLookup",
                                            .file = "Veltrane.dat",
                                            .section = "[Advanced]",
                                            .kind = SettingKind::kFlag,
                                            .server = {.defaultValue = 0},
                                            .live = LiveChange::kApplies};
// The recipient's side of the MX check, separate from the sender's. Either can be on alone.
inline constexpr Setting DoRcptToMXLookup{.key = "DoRcptToMXLookup",
                                          .file = "Veltrane.dat",
                                          .section = "[Advanced]",
                                          .kind = SettingKind::kFlag,
                                          .server = {.defaultValue = 0},
                                          .live = LiveChange::kApplies};
// Off when the file lacks it, though the older engine started with relaying
// on: a server whose file never mentions relaying is no open relay.
inline constexpr Setting AllowSMTPRelaying{.key = "AllowSMTPRelaying",
                                           .file = "Veltrane.dat",
                                           .section = "[Advanced]",
                                           .kind = SettingKind::kFlag,
                                           .server = {.defaultValue = 0},
                                           .live = LiveChange::kApplies};
// On when the file lacks it, the opposite of AllowSMTPRelaying above. The two must not be read as
// one setting: this one accepts clients, and that one allows relaying.
inline constexpr Setting AcceptFromForeignClients{.key = "AcceptFromForeignClients",
                                                  .file = "Veltrane.dat",
                                                  .section = "[Advanced]",
                                                  .kind = SettingKind::kFlag,
                                                  .server = {.defaultValue = 1},
                                                  .live = LiveChange::kApplies};
// Takes 0 to 7 and brings other numbers to the nearest bound, so a size in bytes such as 4096
// typed into the file becomes 7 and -1 becomes 0, with no sign that it was changed.
inline constexpr Setting CopyBufferSize{.key = "CopyBufferSize",
                                        .file = "Veltrane.dat",
                                        .section = "[Advanced]",
                                        .kind = SettingKind::kNumber,
                                        .server = {.minimum = 0, .maximum = 7, .defaultValue = 0, .outOfRange = OutOfRange::kNearestBound},
                                        .live = LiveChange::kApplies};
// The range runs from 8 to 16384 with a default of 1024. Unlike CopyBufferSize, the row does not
// ask for the nearest bound, so 20000 must not be expected to become 16384.
inline constexpr Setting TCPPacketSize{
    .key = "TCPPacketSize",
    .file = "Veltrane.dat",
    .section = "[Advanced]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 8, .maximum = 16384, .defaultValue = 1024},
    .live = LiveChange::kApplies};
// 0 lies outside the range of 1 to 240, so a restart without delay cannot be asked for; the
// shortest is 1.
inline constexpr Setting SpoolRestartDelay{
    .key = "SpoolRestartDelay",
    .file = "Veltrane.dat",
    .section = "[Advanced]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 240, .defaultValue = 10},
    .live = LiveChange::kApplies};
// Off by default, and a change applies at once, so passwords can be shown for the length of a test
// and hidden again without stopping the server. Lines already logged stay as they are.
inline constexpr Setting PasswordsShownInLog{.key = "PasswordsShownInLog",
                                             .file = "Veltrane.dat",
                                             .section = "[Advanced]",
                                             .kind = SettingKind::kFlag,
                                             .server = {.defaultValue = 0},
                                             .live = LiveChange::kApplies};
// On by default, so it takes a line with the flag turned off to disable it. Leaving the line out
// is not the same as setting 0.
inline constexpr Setting EnableMultiMessage{.key = "EnableMultiMessage",
                                            .file = "Veltrane.dat",
                                            .section = "[Advanced]",
                                            .kind = SettingKind::kFlag,
                                            .server = {.defaultValue = 1},
                                            .live = LiveChange::kApplies};
// In [Advanced] among settings that apply, but itself marked kNeverRead. A console that goes by
// the live column should not promise an effect.
inline constexpr Setting ForceBlindForwarder{.key = "ForceBlindForwarder",
                                             .file = "Veltrane.dat",
                                             .section = "[Advanced]",
                                             .kind = SettingKind::kFlag,
                                             .server = {.defaultValue = 0},
                                             .live = LiveChange::kNeverRead};
// Off by default, while LineWrapAt and LineWrapEnd have values all the same. Those two are kept
// when wrapping is off and are there again when it is turned on.
inline constexpr Setting WrapLines{.key = "WrapLines",
                                   .file = "Veltrane.dat",
                                   .section = "[Printing]",
                                   .kind = SettingKind::kFlag,
                                   .server = {.defaultValue = 0},
                                   .live = LiveChange::kApplies};
// The range covers all 32-bit numbers, so NumberRead passes zero and negative numbers on as they
// are. The code that wraps must be ready for them; the row does not shield it.
inline constexpr Setting LineWrapAt{
    .key = "LineWrapAt",
    .file = "Veltrane.dat",
    .section = "[Printing]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = INT32_MIN, .maximum = INT32_MAX, .defaultValue = 72},
    .live = LiveChange::kApplies};
// Defaults to 80, eight more than LineWrapAt. That order holds for the defaults but is not
// enforced by the rows, as each number is checked by itself.
inline constexpr Setting LineWrapEnd{
    .key = "LineWrapEnd",
    .file = "Veltrane.dat",
    .section = "[Printing]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = INT32_MIN, .maximum = INT32_MAX, .defaultValue = 80},
    .live = LiveChange::kApplies};
// Off by default and free to change while the server runs. Like ResetPrinter, it is about how a
// print job is handled and not about what is printed.
inline constexpr Setting HoldJobs{.key = "HoldJobs",
                                  .file = "Veltrane.dat",
                                  .section = "[Printing]",
                                  .kind = SettingKind::kFlag,
                                  .server = {.defaultValue = 0},
                                  .live = LiveChange::kApplies};
// A flag of its own next to HoldJobs, so each may be on without the other. Both are 0 in a file
// that lacks them.
inline constexpr Setting ResetPrinter{.key = "ResetPrinter",
                                      .file = "Veltrane.dat",
                                      .section = "[Printing]",
                                      .kind = SettingKind::kFlag,
                                      .server = {.defaultValue = 0},
                                      .live = LiveChange::kApplies};
// The name is plain text, while PrintPassword beside it is encoded. A pair changed in the console
// arrives as two settings, so for a moment the new name may stand with the old password.
inline constexpr Setting PrintLogin{.key = "PrintLogin",
                                    .file = "Veltrane.dat",
                                    .section = "[Printing]",
                                    .kind = SettingKind::kText,
                                    .live = LiveChange::kApplies};
// kEncodedPassword sets it apart from kText: the text in the file is the encoded form and has to
// be decoded before use and encoded before it is written. The row gives no default.
inline constexpr Setting PrintPassword{.key = "PrintPassword",
                                       .file = "Veltrane.dat",
                                       .section = "[Printing]",
                                       .kind = SettingKind::kEncodedPassword,
                                       .live = LiveChange::kApplies};
// In [Testing] and off by default. Since a change applies to the running server, it should be set
// back to 0 after a test; nothing in the row limits how long it stays on.
inline constexpr Setting FakeSMTP{.key = "FakeSMTP",
                                  .file = "Veltrane.dat",
                                  .section = "[Testing]",
                                  .kind = SettingKind::kFlag,
                                  .server = {.defaultValue = 0},
                                  .live = LiveChange::kApplies};
// The safe copy is on by default and its removal, RemoveSafeFiles, is off. With an untouched file
// copies are thus kept and left in place, which takes disk space over time.
inline constexpr Setting KeepSafeCopy{.key = "KeepSafeCopy",
                                      .file = "Veltrane.dat",
                                      .section = "[POPCollectSafety]",
                                      .kind = SettingKind::kFlag,
                                      .server = {.defaultValue = 1},
                                      .live = LiveChange::kApplies};
// Works together with SafeFileTTL, which holds the age. With this at 0 the age is still stored, so
// turning removal on uses whatever number the file has, or 14.
inline constexpr Setting RemoveSafeFiles{.key = "RemoveSafeFiles",
                                         .file = "Veltrane.dat",
                                         .section = "[POPCollectSafety]",
                                         .kind = SettingKind::kFlag,
                                         .server = {.defaultValue = 0},
                                         .live = LiveChange::kApplies};
// 0 is outside the range, so it is no way to say that copies go at once or stay for good;
// KeepSafeCopy and RemoveSafeFiles are there for that.
inline constexpr Setting SafeFileTTL{.key = "SafeFileTTL",
                                     .file = "Veltrane.dat",
                                     .section = "[POPCollectSafety]",
                                     .kind = SettingKind::kNumber,
                                     .server = {.minimum = 1, .maximum = 365, .defaultValue = 14},
                                     .live = LiveChange::kApplies};
// On by default, with DedupeTimeout at 240. This is about messages collected by POP; the flag for
// notices to stations is StationNotifyDeduplication.
inline constexpr Setting Dedupe{.key = "Dedupe",
                                .file = "Veltrane.dat",
                                .section = "[POPCollectSettings]",
                                .kind = SettingKind::kFlag,
                                .server = {.defaultValue = 1},
                                .live = LiveChange::kApplies};
// From 1 to 1440. Zero does not switch the check off, since it lies below the minimum; Dedupe does
// that. The number is kept when the flag is 0.
inline constexpr Setting DedupeTimeout{
    .key = "DedupeTimeout",
    .file = "Veltrane.dat",
    .section = "[POPCollectSettings]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 1440, .defaultValue = 240},
    .live = LiveChange::kApplies};
// Marked required like PrimaryDomain, and without a default text, so an installation must supply
// it. The older name RemotePostMasterName is accepted in its place and should count as present
// when the requirement is checked.
inline constexpr Setting PostmasterAddress{.key = "PostmasterAddress",
                                           .olderNames = "RemotePostMasterName",
                                           .file = "Veltrane.dat",
                                           .section = "[Postmaster]",
                                           .kind = SettingKind::kText,
                                           .live = LiveChange::kApplies,
                                           .required = true};
// On unless a file says otherwise. It applies to the running server, in contrast to
// RemoteVersionCheckRequestUpgrade below, which the server does not read.
inline constexpr Setting RemoteVersionCheck{.key = "RemoteVersionCheck",
                                            .file = "Veltrane.dat",
                                            .section = "[Management]",
                                            .kind = SettingKind::kFlag,
                                            .server = {.defaultValue = 1},
                                            .live = LiveChange::kApplies};
// kNeverRead although it stands among live settings of [Management]. Old files have it as
// RemoteCheckFullUpgrade, which FindSetting still resolves to this row.
inline constexpr Setting RemoteVersionCheckRequestUpgrade{.key = "RemoteVersionCheckRequestUpgrade",
                                                          .olderNames = "RemoteCheckFullUpgrade",
                                                          .file = "Veltrane.dat",
                                                          .section = "[Management]",
                                                          .kind = SettingKind::kFlag,
                                                          .server = {.defaultValue = 0},
                                                          .live = LiveChange::kNeverRead};
// Has no default text although RemoteVersionCheck is on by default, so a file that lacks both has
// the check enabled and no address here.
inline constexpr Setting RemoteVersionRecipientAddress{.key = "RemoteVersionRecipientAddress",
                                                       .file = "Veltrane.dat",
                                                       .section = "[Management]",
                                                       .kind = SettingKind::kText,
                                                       .live = LiveChange::kApplies};
// A number from 0 to 23, not a flag as the key might suggest: 0 is a valid value and does not mean
// off. The default is 22. Purging has a switch of its own, EnableHousekeeperPurge.
inline constexpr Setting HouseKeeping{.key = "HouseKeeping",
                                      .file = "Veltrane.dat",
                                      .section = "[General]",
                                      .kind = SettingKind::kNumber,
                                      .server = {.minimum = 0, .maximum = 23, .defaultValue = 22},
                                      .live = LiveChange::kApplies};
// The switch is in [Advanced], while HouseKeeping, the number, is in [General]. The two are
// changed separately, and the number keeps its value when purging is off.
inline constexpr Setting EnableHousekeeperPurge{.key = "EnableHousekeeperPurge",
                                                .file = "Veltrane.dat",
                                                .section = "[Advanced]",
                                                .kind = SettingKind::kFlag,
                                                .server = {.defaultValue = 1},
                                                .live = LiveChange::kApplies};
// Off by default, while the purge in general, EnableHousekeeperPurge, is on. These files are thus
// left alone until someone asks for their removal.
inline constexpr Setting PurgeMSGFiles{.key = "PurgeMSGFiles",
                                       .file = "Veltrane.dat",
                                       .section = "[Advanced]",
                                       .kind = SettingKind::kFlag,
                                       .server = {.defaultValue = 0},
                                       .live = LiveChange::kApplies};
// The default 1 means Direct. The word RelayHost is the option at position 0 here and an older key
// of the next row; they do not clash, because FindSetting does not search options. The host itself
// is SMTPRelayHost.
inline constexpr Setting SMTPSendMethod{.key = "SMTPSendMethod",
                                        .olderNames = "Destination",
                                        .file = "Connect.dat",
                                        .section = "[SMTPDestination]",
                                        .kind = SettingKind::kOption,
                                        .options = "RelayHost|Direct",
                                        .server = {.defaultValue = 1},
                                        .live = LiveChange::kApplies};
// Needed when SMTPSendMethod is RelayHost, and kept when it is Direct. Two older keys lead here,
// RelayHost and DestHost, tried in that order after the current key.
inline constexpr Setting SMTPRelayHost{.key = "SMTPRelayHost",
                                       .olderNames = "RelayHost|DestHost",
                                       .file = "Connect.dat",
                                       .section = "[SMTPDestination]",
                                       .kind = SettingKind::kText,
                                       .live = LiveChange::kApplies};
// Two defaults: the server starts with 30, which StartingValue gives, while the field default is
// 15. Code that wants the starting number must not take the field default, or an untouched server
// would be shown with half its interval. 0 is within the range.
inline constexpr Setting SMTPRequeueInterval{
    .key = "SMTPRequeueInterval",
    .olderNames = "RequeueInterval",
    .file = "Connect.dat",
    .section = "[Options]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 0, .maximum = 10080, .defaultValue = 30, .fieldDefault = 15},
    .live = LiveChange::kApplies};
// The older name says frequency but the row is a count with a limit, 1 to 256. With the starting
// values, 8 tries at an interval of 30 span about 240 in the interval's unit.
inline constexpr Setting SMTPRequeueLimit{
    .key = "SMTPRequeueLimit",
    .olderNames = "RequeueFrequency",
    .file = "Connect.dat",
    .section = "[Options]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 256, .defaultValue = 8},
    .live = LiveChange::kApplies};
// Starts at 0, which is within the range, while the field default is 2. A server without the line
// therefore behaves according to 0, whatever number a fresh field would offer.
inline constexpr Setting TransientFailureNotificationFrequency{
    .key = "TransientFailureNotificationFrequency",
    .file = "Connect.dat",
    .section = "[Options]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 0, .maximum = 256, .defaultValue = 0, .fieldDefault = 2},
    .live = LiveChange::kApplies};
// This delay is in Connect.dat, whereas the flag POPWithSMTPConnect is in schedule.dat. Changing
// the pair writes two files. The default 0 asks for no delay and is inside the range.
inline constexpr Setting POPWithSMTPDelay{
    .key = "POPWithSMTPDelay",
    .file = "Connect.dat",
    .section = "[Options]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 0, .maximum = 86400, .defaultValue = 0},
    .live = LiveChange::kApplies};
// Numbers outside 5 to 604800 go to the nearest bound: 0 becomes 5 and 700000 becomes 604800. Zero
// therefore does not stop the processing but makes it as frequent as the row allows.
inline constexpr Setting ProcessLocal{
    .key = "ProcessLocal",
    .file = "schedule.dat",
    .section = "[Timers]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 5, .maximum = 604800, .defaultValue = 60, .outOfRange = OutOfRange::kNearestBound},
    .live = LiveChange::kApplies};
// Has the same bounds, default and rule as ProcessLocal but a value of its own, so the outbox can
// be worked less often than local mail. A 3 in the file counts as 5.
inline constexpr Setting ProcessOutbox{
    .key = "ProcessOutbox",
    .file = "schedule.dat",
    .section = "[Timers]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 5, .maximum = 604800, .defaultValue = 60, .outOfRange = OutOfRange::kNearestBound},
    .live = LiveChange::kApplies};
// The interval for the directories listed by ScanDir in mailscan.dat. An empty list there does not
// change this number, and a 1 here is raised to 5.
inline constexpr Setting ProcessMailscanDirs{
    .key = "ProcessMailscanDirs",
    .file = "schedule.dat",
    .section = "[Timers]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 5, .maximum = 604800, .defaultValue = 60, .outOfRange = OutOfRange::kNearestBound},
    .live = LiveChange::kApplies};
// The bounds match the timers above, but the row does not ask for the nearest bound and is marked
// kNeverRead. The interval the server takes for this work is in InboundTollivaringCycle.
inline constexpr Setting ProcessTollivarDirs{
    .key = "ProcessTollivarDirs",
    .file = "schedule.dat",
    .section = "[Timers]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 5, .maximum = 604800, .defaultValue = 60},
    .live = LiveChange::kNeverRead};
// kNeverRead, so the number matters to no running server. Its default is 15, where the other
// timers with this range have 60.
inline constexpr Setting ScanForSystemUpdates{
    .key = "ScanForSystemUpdates",
    .file = "schedule.dat",
    .section = "[Timers]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 5, .maximum = 604800, .defaultValue = 15},
    .live = LiveChange::kNeverRead};
// The server starts with 5 while the field default is 0, which is inside the range. The gap
// matters: a form filled from the field default and saved would replace 5 attempts by 0.
inline constexpr Setting MaxPOPPasswordAttempts{
    .key = "MaxPOPPasswordAttempts",
    .file = "Veltrane.dat",
    .section = "[Advanced]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 0, .maximum = 65535, .defaultValue = 5, .fieldDefault = 0},
    .live = LiveChange::kApplies};
// On when the file lacks it, so refusing blank passwords takes a line that turns the flag off,
// under this key or the older AllowBlankPasswords. It concerns the POP server, as the current key
// says and the older one does not.
inline constexpr Setting POPServerAllowBlankPasswords{.key = "POPServerAllowBlankPasswords",
                                                      .olderNames = "AllowBlankPasswords",
                                                      .file = "Veltrane.dat",
                                                      .section = "[Advanced]",
                                                      .kind = SettingKind::kFlag,
                                                      .server = {.defaultValue = 1},
                                                      .live = LiveChange::kApplies};
// Off by default and live. There is no older name and no separate name for console changes, so the
// key is the text to search for.
inline constexpr Setting EnableXStealth{.key = "EnableXStealth",
                                        .file = "Veltrane.dat",
                                        .section = "[Advanced]",
                                        .kind = SettingKind::kFlag,
                                        .server = {.defaultValue = 0},
                                        .live = LiveChange::kApplies};
// The server does not read this flag, although the two flags on mailbox limit and mail age that
// follow do apply. A change here alters nothing until something other than the server uses it.
inline constexpr Setting OutboundMailUsesSchedule{.key = "OutboundMailUsesSchedule",
                                                  .file = "schedule.dat",
                                                  .section = "[Timers]",
                                                  .kind = SettingKind::kFlag,
                                                  .server = {.defaultValue = 0},
                                                  .live = LiveChange::kNeverRead};
// On by default, with its number in MaxWaitingMail, which starts at 0. The flag and the number are
// separate rows, so a change of the limit does not turn the check on or off.
inline constexpr Setting OutboundMailSentOnMailboxLimit{.key = "OutboundMailSentOnMailboxLimit",
                                                        .file = "schedule.dat",
                                                        .section = "[Timers]",
                                                        .kind = SettingKind::kFlag,
                                                        .server = {.defaultValue = 1},
                                                        .live = LiveChange::kApplies};
// Goes to the nearest bound, so -1 becomes 0 and 20000 becomes 16384. Zero is the minimum and also
// the default, and it is a real value here, not a missing one.
inline constexpr Setting MaxWaitingMail{
    .key = "MaxWaitingMail",
    .file = "schedule.dat",
    .section = "[Timers]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 0, .maximum = 16384, .defaultValue = 0, .outOfRange = OutOfRange::kNearestBound},
    .live = LiveChange::kApplies};
// The age check is off by default, although MaxMailAge already holds 15. Turning this on in a file
// without the other line puts 15 to use.
inline constexpr Setting OutboundMailSentOnMailAge{.key = "OutboundMailSentOnMailAge",
                                                   .file = "schedule.dat",
                                                   .section = "[Timers]",
                                                   .kind = SettingKind::kFlag,
                                                   .server = {.defaultValue = 0},
                                                   .live = LiveChange::kApplies};
// Kept to 0 to 16384 by the nearest bound. Its default is 15, not 0 as for MaxWaitingMail, though
// bounds and rule agree.
inline constexpr Setting MaxMailAge{
    .key = "MaxMailAge",
    .file = "schedule.dat",
    .section = "[Timers]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 0, .maximum = 16384, .defaultValue = 15, .outOfRange = OutOfRange::kNearestBound},
    .live = LiveChange::kApplies};
// Sends along with collecting; POPWithSMTPConnect is the opposite direction, collecting along with
// sending. That one is on by default and this one off, so swapping the two keys changes an
// untouched server.
inline constexpr Setting SMTPWithPOPCollect{.key = "SMTPWithPOPCollect",
                                            .file = "schedule.dat",
                                            .section = "[Timers]",
                                            .kind = SettingKind::kFlag,
                                            .server = {.defaultValue = 0},
                                            .live = LiveChange::kApplies};
// Off by default. The other settings in [Pendrake] keep their values meanwhile, so host, login and
// password can be filled in before this is turned on.
inline constexpr Setting PendrakeEnabled{.key = "PendrakeEnabled",
                                         .file = "schedule.dat",
                                         .section = "[Pendrake]",
                                         .kind = SettingKind::kFlag,
                                         .server = {.defaultValue = 0},
                                         .live = LiveChange::kApplies};
// No default text, so the flag above is of no use until a host is given. The section is in
// schedule.dat and not in the main file.
inline constexpr Setting PendrakeHostServer{.key = "PendrakeHostServer",
                                            .file = "schedule.dat",
                                            .section = "[Pendrake]",
                                            .kind = SettingKind::kText,
                                            .live = LiveChange::kApplies};
// Plain text beside an encoded password, as with PrintLogin and PrintPassword. Each is a live
// change of its own, so after a change of both the old password may for a moment stand with the
// new name.
inline constexpr Setting PendrakeLoginName{.key = "PendrakeLoginName",
                                           .file = "schedule.dat",
                                           .section = "[Pendrake]",
                                           .kind = SettingKind::kText,
                                           .live = LiveChange::kApplies};
// Encoded in the file, as its kind says, so a password typed into the file by hand in plain form
// would be taken for the encoded form.
inline constexpr Setting PendrakePassword{.key = "PendrakePassword",
                                          .file = "schedule.dat",
                                          .section = "[Pendrake]",
                                          .kind = SettingKind::kEncodedPassword,
                                          .live = LiveChange::kApplies};
// Text without a list of choices, so the catalogue cannot tell a known driver from an unknown one.
// Any check of the name belongs to the code that loads the driver.
inline constexpr Setting PendrakeDriverName{.key = "PendrakeDriverName",
                                            .file = "schedule.dat",
                                            .section = "[Pendrake]",
                                            .kind = SettingKind::kText,
                                            .live = LiveChange::kApplies};
// The default 1 is also the minimum, so the scan starts out as frequent as the row allows and can
// only be made rarer.
inline constexpr Setting PendrakeScanInterval{
    .key = "PendrakeScanInterval",
    .file = "schedule.dat",
    .section = "[Pendrake]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 240, .defaultValue = 1},
    .live = LiveChange::kApplies};
// The range is that of the scan interval, 1 to 240, but the default is 15. The two are
// independent, and the row does not require a retest to be rarer than a scan.
inline constexpr Setting PendrakeRetestInterval{
    .key = "PendrakeRetestInterval",
    .file = "schedule.dat",
    .section = "[Pendrake]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 240, .defaultValue = 15},
    .live = LiveChange::kApplies};
// The general switch for the copies. The flags for each direction below also start at 0, so
// turning this one on alone selects no direction.
inline constexpr Setting EnableManagerCC{.key = "EnableManagerCC",
                                         .file = "Veltrane.dat",
                                         .section = "[ManagerCC]",
                                         .kind = SettingKind::kFlag,
                                         .server = {.defaultValue = 0},
                                         .live = LiveChange::kApplies};
// Its older name is EnableManagerInboundCC, which looks like EnableManagerInboundSMTPCC but is
// another setting. An old Inbound line means mail that was downloaded, not mail received over
// SMTP.
inline constexpr Setting EnableManagerDownloadCC{.key = "EnableManagerDownloadCC",
                                                 .olderNames = "EnableManagerInboundCC",
                                                 .file = "Veltrane.dat",
                                                 .section = "[ManagerCC]",
                                                 .kind = SettingKind::kFlag,
                                                 .server = {.defaultValue = 0},
                                                 .live = LiveChange::kApplies};
// EnableManagerLocalCC is the older name; the current one adds SMTP. As with the other directions,
// a file without either name leaves it off.
inline constexpr Setting EnableManagerLocalSMTPCC{.key = "EnableManagerLocalSMTPCC",
                                                  .olderNames = "EnableManagerLocalCC",
                                                  .file = "Veltrane.dat",
                                                  .section = "[ManagerCC]",
                                                  .kind = SettingKind::kFlag,
                                                  .server = {.defaultValue = 0},
                                                  .live = LiveChange::kApplies};
// For mail going out. This name has not changed, so old and new files use the same key here,
// whereas the download and local flags have older names.
inline constexpr Setting EnableManagerOutboundCC{.key = "EnableManagerOutboundCC",
                                                 .file = "Veltrane.dat",
                                                 .section = "[ManagerCC]",
                                                 .kind = SettingKind::kFlag,
                                                 .server = {.defaultValue = 0},
                                                 .live = LiveChange::kApplies};
// Has no older name. EnableManagerInboundCC, close as it is, resolves to EnableManagerDownloadCC,
// so an old file does not turn this flag on.
inline constexpr Setting EnableManagerInboundSMTPCC{.key = "EnableManagerInboundSMTPCC",
                                                    .file = "Veltrane.dat",
                                                    .section = "[ManagerCC]",
                                                    .kind = SettingKind::kFlag,
                                                    .server = {.defaultValue = 0},
                                                    .live = LiveChange::kApplies};
// Chooses the form of the copy and not whether one is made. At 0, the default, the copy is not an
// attachment.
inline constexpr Setting ManagerCCAsAttachment{.key = "ManagerCCAsAttachment",
                                               .file = "Veltrane.dat",
                                               .section = "[ManagerCC]",
                                               .kind = SettingKind::kFlag,
                                               .server = {.defaultValue = 0},
                                               .live = LiveChange::kApplies};
// No default text, so EnableManagerCC alone leaves the copies without a place to go. The mailbox
// has to be given in the file or by the console.
inline constexpr Setting ManagerCCMailbox{.key = "ManagerCCMailbox",
                                          .file = "Veltrane.dat",
                                          .section = "[ManagerCC]",
                                          .kind = SettingKind::kText,
                                          .live = LiveChange::kApplies};
// Optional by the look of the row: it is not marked required, and no default text takes its place
// when it is absent.
inline constexpr Setting ManagerCCSubject{.key = "ManagerCCSubject",
                                          .file = "Veltrane.dat",
                                          .section = "[ManagerCC]",
                                          .kind = SettingKind::kText,
                                          .live = LiveChange::kApplies};
// This row spells the file ravelin.dat and the rule lists spell it Ravelin.dat. The two texts are
// equal only when letter case is ignored, which matters to code that groups rows by file.
inline constexpr Setting RavelinPortalFromSMTPLocalRule{.key = "RavelinPortalFromSMTPLocalRule",
                                                        .file = "ravelin.dat",
                                                        .section = "[Configuration]",
                                                        .kind = SettingKind::kText,
                                                        .live = LiveChange::kApplies};
// One rule for each source of mail: local, remote and external. A rule named in one row does not
// cover the others, and none of the three has a default text.
inline constexpr Setting RavelinPortalFromSMTPRemoteRule{.key = "RavelinPortalFromSMTPRemoteRule",
                                                         .file = "ravelin.dat",
                                                         .section = "[Configuration]",
                                                         .kind = SettingKind::kText,
                                                         .live = LiveChange::kApplies};
// The third of the portal rules. They are in [Configuration], whereas the rules themselves are
// lines in [Rules], so a renamed rule has to be changed in both sections.
inline constexpr Setting RavelinPortalFromSMTPExternalRule{
    .key = "RavelinPortalFromSMTPExternalRule",
    .file = "ravelin.dat",
    .section = "[Configuration]",
    .kind = SettingKind::kText,
    .live = LiveChange::kApplies};
// Position 1, Polled, is the default. The interval for polling is InboundTollivaringCycle in the
// same section, while times for the schedule are ProcessAt lines. InboundPOPProcessing is the
// older key.
inline constexpr Setting InboundMailScheduleType{.key = "InboundMailScheduleType",
                                                 .olderNames = "InboundPOPProcessing",
                                                 .file = "schedule.dat",
                                                 .section = "[Timers]",
                                                 .kind = SettingKind::kOption,
                                                 .options = "Scheduled|Polled",
                                                 .server = {.defaultValue = 1},
                                                 .live = LiveChange::kApplies};
// ProcessRemote is the older key, so an old file's ProcessRemote belongs here and not to a timer
// such as ProcessLocal. Numbers go to the nearest bound: 0 becomes 1 and 20000 becomes 10080.
inline constexpr Setting InboundTollivaringCycle{
    .key = "InboundTollivaringCycle",
    .olderNames = "ProcessRemote",
    .file = "schedule.dat",
    .section = "[Timers]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 10080, .defaultValue = 15, .outOfRange = OutOfRange::kNearestBound},
    .live = LiveChange::kApplies};
// On by default, with the delay in POPWithSMTPDelay, which starts at 0. An untouched server thus
// has collecting tied to sending and no delay set.
inline constexpr Setting POPWithSMTPConnect{.key = "POPWithSMTPConnect",
                                            .file = "schedule.dat",
                                            .section = "[Timers]",
                                            .kind = SettingKind::kFlag,
                                            .server = {.defaultValue = 1},
                                            .live = LiveChange::kApplies};
// The default 0 is inside the range, so NumberRead passes it on as a number like any other.
// Whoever compares recipients with this limit has to decide about 0 before comparing, or every
// message would be over it.
inline constexpr Setting MaxRCPTTO{.key = "MaxRCPTTO",
                                   .file = "Veltrane.dat",
                                   .section = "[SMTP Server]",
                                   .kind = SettingKind::kNumber,
                                   .server = {.minimum = 0, .maximum = 16384, .defaultValue = 0},
                                   .live = LiveChange::kApplies};
// Off by default, while WriteHeaderAddresses is on. The two are independent flags about the same
// headers, so check the effect of both when changing one.
inline constexpr Setting ExpandListsInHeaders{.key = "ExpandListsInHeaders",
                                              .file = "Veltrane.dat",
                                              .section = "[SMTP Server]",
                                              .kind = SettingKind::kFlag,
                                              .server = {.defaultValue = 0},
                                              .live = LiveChange::kApplies};
// On when the file lacks it. As with other flags that start at 1, removing the line from a file
// turns it back on and does not keep it off.
inline constexpr Setting WriteHeaderAddresses{.key = "WriteHeaderAddresses",
                                              .file = "Veltrane.dat",
                                              .section = "[SMTP Server]",
                                              .kind = SettingKind::kFlag,
                                              .server = {.defaultValue = 1},
                                              .live = LiveChange::kApplies};
// Starts at 1, so the server is lenient with such options until a file says otherwise.
// DisableESMTP is a separate flag and starts at 0.
inline constexpr Setting AllowInvalidESMTPOptions{.key = "AllowInvalidESMTPOptions",
                                                  .file = "Veltrane.dat",
                                                  .section = "[SMTP Server]",
                                                  .kind = SettingKind::kFlag,
                                                  .server = {.defaultValue = 1},
                                                  .live = LiveChange::kApplies};
// The number is stored with a range of 0 to 256 and a default of 30, but marked kNeverRead. A
// limit changed here does not alter what the running server accepts.
inline constexpr Setting MaxSMTPHops{.key = "MaxSMTPHops",
                                     .file = "Veltrane.dat",
                                     .section = "[SMTP Server]",
                                     .kind = SettingKind::kNumber,
                                     .server = {.minimum = 0, .maximum = 256, .defaultValue = 30},
                                     .live = LiveChange::kNeverRead};
// Off by default. What becomes of unknown recipients also depends on
// DivertUnknownSMTPToPostMaster, a separate flag, so the two should be considered together.
inline constexpr Setting RejectRecipientsAtRcptTo{.key = "RejectRecipientsAtRcptTo",
                                                  .file = "Veltrane.dat",
                                                  .section = "[SMTP Server]",
                                                  .kind = SettingKind::kFlag,
                                                  .server = {.defaultValue = 0},
                                                  .live = LiveChange::kApplies};
// Reversed in sense: 1 turns ESMTP off and the default 0 leaves it on. A control labelled as
// enabling has to turn the value round in both directions.
inline constexpr Setting DisableESMTP{.key = "DisableESMTP",
                                      .file = "Veltrane.dat",
                                      .section = "[SMTP Server]",
                                      .kind = SettingKind::kFlag,
                                      .server = {.defaultValue = 0},
                                      .live = LiveChange::kApplies};
// RemoteToPostMaster is the older key. Diverted mail needs somewhere to go, which is
// PostmasterAddress, a required setting.
inline constexpr Setting DivertUnknownSMTPToPostMaster{.key = "DivertUnknownSMTPToPostMaster",
                                                       .olderNames = "RemoteToPostMaster",
                                                       .file = "Veltrane.dat",
                                                       .section = "[SMTP Server]",
                                                       .kind = SettingKind::kFlag,
                                                       .server = {.defaultValue = 0},
                                                       .live = LiveChange::kApplies};
// On by default, as are copying and the welcome in this section; attaching, creating users and
// integrating groups are off. An untouched file gives that mixture, so the section has no one
// starting value.
inline constexpr Setting UserLinkNotify{.key = "UserLinkNotify",
                                        .file = "Veltrane.dat",
                                        .section = "[UserLink]",
                                        .kind = SettingKind::kFlag,
                                        .server = {.defaultValue = 1},
                                        .live = LiveChange::kApplies};
// The batch setting of similar purpose, Batch_CopyToOriginal, has a third state and is not read by
// the server. This one has two states and applies at once.
inline constexpr Setting UserLinkCopyForward{.key = "UserLinkCopyForward",
                                             .file = "Veltrane.dat",
                                             .section = "[UserLink]",
                                             .kind = SettingKind::kFlag,
                                             .server = {.defaultValue = 1},
                                             .live = LiveChange::kApplies};
// Off by default, so forwarded mail is not attached. Whether a copy is kept as well is a separate
// flag, UserLinkCopyForward, which starts at 1.
inline constexpr Setting UserLinkForwardAttached{.key = "UserLinkForwardAttached",
                                                 .file = "Veltrane.dat",
                                                 .section = "[UserLink]",
                                                 .kind = SettingKind::kFlag,
                                                 .server = {.defaultValue = 0},
                                                 .live = LiveChange::kApplies};
// Not the same as CreateWelcome in [User Account Creation], although both start at 1: that one is
// not read by the server, and this one applies while it runs.
inline constexpr Setting UserLinkWelcome{.key = "UserLinkWelcome",
                                         .file = "Veltrane.dat",
                                         .section = "[UserLink]",
                                         .kind = SettingKind::kFlag,
                                         .server = {.defaultValue = 1},
                                         .live = LiveChange::kApplies};
// Off by default, so accounts are not made unasked. EnableUserLink, on by default, stands in [User
// Accounts], another section than this one.
inline constexpr Setting AutoCreateUsers{.key = "AutoCreateUsers",
                                         .file = "Veltrane.dat",
                                         .section = "[UserLink]",
                                         .kind = SettingKind::kFlag,
                                         .server = {.defaultValue = 0},
                                         .live = LiveChange::kApplies};
// Starts at 0 and applies to the running server. GroupAccess in access.dat is a list about groups
// as well, but it is independent of this flag.
inline constexpr Setting IntegrateNetWareGroups{.key = "IntegrateNetWareGroups",
                                                .file = "Veltrane.dat",
                                                .section = "[UserLink]",
                                                .kind = SettingKind::kFlag,
                                                .server = {.defaultValue = 0},
                                                .live = LiveChange::kApplies};
// The limit has two parts, this flag and MaxSMTPOutboundMessageSize. The flag starts at 0, which
// goes with a size that starts at none. Outbound and inbound limits are separate pairs.
inline constexpr Setting EnforceMaxSMTPOutboundSize{.key = "EnforceMaxSMTPOutboundSize",
                                                    .olderNames = "EnforceMaxOut",
                                                    .file = "connect.dat",
                                                    .section = "[Options]",
                                                    .kind = SettingKind::kFlag,
                                                    .server = {.defaultValue = 0},
                                                    .live = LiveChange::kApplies};
// The default 0 lies below the minimum of 1, and defaultIsNone marks it as no size at all.
// StartingValue gives that 0 without checking it against the range, so it must not be used as a
// limit. The field default is 10240, a usable number.
inline constexpr Setting MaxSMTPOutboundMessageSize{
    .key = "MaxSMTPOutboundMessageSize",
    .olderNames = "MaxOutKb",
    .file = "connect.dat",
    .section = "[Options]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 100000000, .defaultValue = 0, .fieldDefault = 10240},
    .live = LiveChange::kApplies,
    .defaultIsNone = true};
// EnforceMaxIn is the older key, and MaxInKb that of the size. An old file with the size but
// without the flag leaves the limit off, since the flag's default is 0.
inline constexpr Setting EnforceMaxSMTPInboundSize{.key = "EnforceMaxSMTPInboundSize",
                                                   .olderNames = "EnforceMaxIn",
                                                   .file = "connect.dat",
                                                   .section = "[Options]",
                                                   .kind = SettingKind::kFlag,
                                                   .server = {.defaultValue = 0},
                                                   .live = LiveChange::kApplies};
// Built like the outbound size: no size at the start, 1 to 100000000 in a file and 10240 as the
// field default. Exceptions to the limit are InboundSMTPSizeException lines in the same section.
inline constexpr Setting MaxSMTPInboundMessageSize{
    .key = "MaxSMTPInboundMessageSize",
    .olderNames = "MaxInKb",
    .file = "connect.dat",
    .section = "[Options]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = 100000000, .defaultValue = 0, .fieldDefault = 10240},
    .live = LiveChange::kApplies,
    .defaultIsNone = true};
// One encoded password, unlike the KavrinPassword list in the same section. It is decoded
// according to its kind, so changing the kind to kText would turn stored passwords into wrong
// ones.
inline constexpr Setting SolvanePassword{.key = "SolvanePassword",
                                         .file = "Veltrane.dat",
                                         .section = "[Management]",
                                         .kind = SettingKind::kEncodedPassword,
                                         .live = LiveChange::kApplies};
// Off by default. The host and the timeout are kept in rows of their own and stay in the file
// while this is 0.
inline constexpr Setting PrePing{.key = "PrePing",
                                 .file = "connect.dat",
                                 .section = "[Options]",
                                 .kind = SettingKind::kFlag,
                                 .server = {.defaultValue = 0},
                                 .live = LiveChange::kApplies};
// The file may hold any 32-bit number, and NumberRead returns it unchanged, -5 included. The field
// has bounds of its own, 1 to 3600, which FieldMinimum and FieldMaximum give because the kind of
// difference is not kNone. StartingValue remains 30.
inline constexpr Setting PrePingTimeout{
    .key = "PrePingTimeout",
    .file = "connect.dat",
    .section = "[Options]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = INT32_MIN, .maximum = INT32_MAX, .defaultValue = 30},
    .live = LiveChange::kApplies,
    .consoleDifference = {.kind = ConsoleDifference::kNarrowerField, .fieldMinimum = 1, .fieldMaximum = 3600,
                          .reason = "the field takes the seconds a live change takes; the start-up reader stores any number, which nothing acts on"}};
// No default text, so PrePing has no host to try until this is set. All three rows are in
// [Options] of connect.dat and are marked kApplies.
inline constexpr Setting PrePingHost{.key = "PrePingHost",
                                     .file = "connect.dat",
                                     .section = "[Options]",
                                     .kind = SettingKind::kText,
                                     .live = LiveChange::kApplies};
// Text without a default and not marked required, so an empty value has to be expected by the code
// that uses it.
inline constexpr Setting AlternateServerUsername{.key = "AlternateServerUsername",
                                                 .file = "Veltrane.dat",
                                                 .section = "[Advanced]",
                                                 .kind = SettingKind::kText,
                                                 .live = LiveChange::kApplies};
// The default 3 is the last option, Any. One of the options holds spaces, so the text must be
// split at the bars alone; splitting at blanks would break Routed and Hosted into three and shift
// the positions.
inline constexpr Setting VeltraneServerScope{.key = "VeltraneServerScope",
                                             .file = "Veltrane.dat",
                                             .section = "[Advanced]",
                                             .kind = SettingKind::kOption,
                                             .options = "Primary|Hosted|Routed and Hosted|Any",
                                             .server = {.defaultValue = 3},
                                             .live = LiveChange::kApplies};
// Known as UseNetWareAccounts in old files, and on by default. It is in [User Accounts], while the
// details of the link are in [UserLink], two names that are easily taken for one.
inline constexpr Setting EnableUserLink{.key = "EnableUserLink",
                                        .olderNames = "UseNetWareAccounts",
                                        .file = "Veltrane.dat",
                                        .section = "[User Accounts]",
                                        .kind = SettingKind::kFlag,
                                        .server = {.defaultValue = 1},
                                        .live = LiveChange::kApplies};
// The older key GlobalPasswords does not mention NetWare. The flag starts at 0, in contrast to
// EnableUserLink, so linked accounts are the default but forced password integration is not.
inline constexpr Setting ForceNetWarePasswordIntegration{.key = "ForceNetWarePasswordIntegration",
                                                         .olderNames = "GlobalPasswords",
                                                         .file = "Veltrane.dat",
                                                         .section = "[User Accounts]",
                                                         .kind = SettingKind::kFlag,
                                                         .server = {.defaultValue = 0},
                                                         .live = LiveChange::kApplies};
// A number limited to 0 and 1 and not a flag, like LogWriteMode, so code that picks controls by
// kind treats it as a number. Its default is 1.
inline constexpr Setting RealTimeMonitorDisplay{
    .key = "RealTimeMonitorDisplay",
    .file = "Veltrane.dat",
    .section = "[NLM Console]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 0, .maximum = 1, .defaultValue = 1},
    .live = LiveChange::kApplies};
// Position 0 is Allow, the default for each mode row in this section. The addresses are in
// POPAddressSecurity; changing the mode gives the same list the other meaning, so review the
// entries before switching.
inline constexpr Setting POPSecurityMode{.key = "POPSecurityMode",
                                         .file = "Veltrane.dat",
                                         .section = "[Firewall]",
                                         .kind = SettingKind::kOption,
                                         .options = "Allow|Deny",
                                         .server = {.defaultValue = 0},
                                         .live = LiveChange::kApplies};
// Goes with SMTPAddressSecurity. The list is in [SMTP Firewall] and the mode here, so copying just
// one of the sections to another server leaves half of the rule behind.
inline constexpr Setting SMTPSecurityMode{.key = "SMTPSecurityMode",
                                          .file = "Veltrane.dat",
                                          .section = "[Firewall]",
                                          .kind = SettingKind::kOption,
                                          .options = "Allow|Deny",
                                          .server = {.defaultValue = 0},
                                          .live = LiveChange::kApplies};
// The numbers are positions, so 1 is Deny. The words have to keep their order, or files that hold
// the number would change from one meaning to the other.
inline constexpr Setting IMAPSecurityMode{.key = "IMAPSecurityMode",
                                          .file = "Veltrane.dat",
                                          .section = "[Firewall]",
                                          .kind = SettingKind::kOption,
                                          .options = "Allow|Deny",
                                          .server = {.defaultValue = 0},
                                          .live = LiveChange::kApplies};
// kNeverRead, the same as NNTPAddressSecurity. The other modes in this section are marked
// kApplies, so the live column has to be looked up by row and not assumed for the section.
inline constexpr Setting NNTPSecurityMode{.key = "NNTPSecurityMode",
                                          .file = "Veltrane.dat",
                                          .section = "[Firewall]",
                                          .kind = SettingKind::kOption,
                                          .options = "Allow|Deny",
                                          .server = {.defaultValue = 0},
                                          .live = LiveChange::kNeverRead};
// Applies without restarting the HTTP listener, as the address list does. Port, binding and client
// limit are what restart it.
inline constexpr Setting HTTPSecurityMode{.key = "HTTPSecurityMode",
                                          .file = "Veltrane.dat",
                                          .section = "[Firewall]",
                                          .kind = SettingKind::kOption,
                                          .options = "Allow|Deny",
                                          .server = {.defaultValue = 0},
                                          .live = LiveChange::kApplies};
// Concerns who may reach the management listener. Since it applies to the running server, a switch
// to the wrong mode can shut out the console that made it.
inline constexpr Setting KavrinSecurityMode{.key = "KavrinSecurityMode",
                                            .file = "Veltrane.dat",
                                            .section = "[Firewall]",
                                            .kind = SettingKind::kOption,
                                            .options = "Allow|Deny",
                                            .server = {.defaultValue = 0},
                                            .live = LiveChange::kApplies};
// The mode for AntiRelayAddressSecurity. It stands in [Firewall] with the modes of the services,
// although it is not tied to a listener of its own.
inline constexpr Setting AntiRelaySecurityMode{.key = "AntiRelaySecurityMode",
                                               .file = "Veltrane.dat",
                                               .section = "[Firewall]",
                                               .kind = SettingKind::kOption,
                                               .options = "Allow|Deny",
                                               .server = {.defaultValue = 0},
                                               .live = LiveChange::kApplies};
// In [Address Rejection] together with its list, not in [Firewall] like the modes above. Code that
// collects the modes by section would miss this one and the next.
inline constexpr Setting MAILFROMSecurityMode{.key = "MAILFROMSecurityMode",
                                              .file = "Veltrane.dat",
                                              .section = "[Address Rejection]",
                                              .kind = SettingKind::kOption,
                                              .options = "Allow|Deny",
                                              .server = {.defaultValue = 0},
                                              .live = LiveChange::kApplies};
// Separate from the MAILFROM mode, so senders and recipients can be handled in opposite ways. Both
// start at Allow.
inline constexpr Setting RCPTTOSecurityMode{.key = "RCPTTOSecurityMode",
                                            .file = "Veltrane.dat",
                                            .section = "[Address Rejection]",
                                            .kind = SettingKind::kOption,
                                            .options = "Allow|Deny",
                                            .server = {.defaultValue = 0},
                                            .live = LiveChange::kApplies};
// Low is position 0 and the default. ManagerBandwidth is the older key, one of several older names
// for the management service that do not contain its current name.
inline constexpr Setting KavrinBandwidth{.key = "KavrinBandwidth",
                                         .olderNames = "ManagerBandwidth",
                                         .file = "Veltrane.dat",
                                         .section = "[Management]",
                                         .kind = SettingKind::kOption,
                                         .options = "Low|High",
                                         .server = {.defaultValue = 0},
                                         .live = LiveChange::kApplies};
// Off by default. The paths come from TollivarPath lines in the same section, so both the flag and
// at least one path are needed before there is work to do.
inline constexpr Setting EnableTollivar{.key = "EnableTollivar",
                                        .file = "Veltrane.dat",
                                        .section = "[Tollivar]",
                                        .kind = SettingKind::kFlag,
                                        .server = {.defaultValue = 0},
                                        .live = LiveChange::kApplies};
// A question of order only, and separate from EnableTollivar: it can be set while that flag is 0
// and then waits for it.
inline constexpr Setting TollivarLocalMailFirst{.key = "TollivarLocalMailFirst",
                                                .file = "Veltrane.dat",
                                                .section = "[Tollivar]",
                                                .kind = SettingKind::kFlag,
                                                .server = {.defaultValue = 0},
                                                .live = LiveChange::kApplies};
// The five levels are five pairs of rows, a flag and a timeout each, and not a list. Another level
// would need two new rows, two places in the table and a wider range in DefaultPriority.
inline constexpr Setting PriorityLevel1Accepted{.key = "PriorityLevel1Accepted",
                                                .file = "schedule.dat",
                                                .section = "[Priority]",
                                                .kind = SettingKind::kFlag,
                                                .server = {.defaultValue = 0},
                                                .live = LiveChange::kApplies};
// The server takes any number down to INT32_MIN and keeps -1 as it is, while the field starts at
// 0. Above, both end at 10080 minutes, which is seven days. A difference in the lower bound alone
// still has to repeat the upper one, because FieldMaximum then reads the field's.
inline constexpr Setting PriorityTimeout1{
    .key = "PriorityTimeout1",
    .file = "schedule.dat",
    .section = "[Priority]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = INT32_MIN, .maximum = 10080, .defaultValue = 0},
    .live = LiveChange::kApplies,
    .consoleDifference = {.kind = ConsoleDifference::kNarrowerField, .fieldMinimum = 0, .fieldMaximum = 10080,
                          .reason = "the field takes no negative minutes; the server stores a negative one unchanged"}};
// Each level is accepted or not by itself. Turning on level 2 says nothing about level 1, and all
// five flags start at 0.
inline constexpr Setting PriorityLevel2Accepted{.key = "PriorityLevel2Accepted",
                                                .file = "schedule.dat",
                                                .section = "[Priority]",
                                                .kind = SettingKind::kFlag,
                                                .server = {.defaultValue = 0},
                                                .live = LiveChange::kApplies};
// The bounds are written out for each level, so a new upper limit must be changed in both the
// server range and the field's bounds, and in all five rows.
inline constexpr Setting PriorityTimeout2{
    .key = "PriorityTimeout2",
    .file = "schedule.dat",
    .section = "[Priority]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = INT32_MIN, .maximum = 10080, .defaultValue = 0},
    .live = LiveChange::kApplies,
    .consoleDifference = {.kind = ConsoleDifference::kNarrowerField, .fieldMinimum = 0, .fieldMaximum = 10080,
                          .reason = "the field takes no negative minutes; the server stores a negative one unchanged"}};
// Level 3 is the default priority according to DefaultPriority, yet its flag starts at 0 like the
// rest. The two settings are independent rows.
inline constexpr Setting PriorityLevel3Accepted{.key = "PriorityLevel3Accepted",
                                                .file = "schedule.dat",
                                                .section = "[Priority]",
                                                .kind = SettingKind::kFlag,
                                                .server = {.defaultValue = 0},
                                                .live = LiveChange::kApplies};
// Stays stored when the level's flag is 0. StartingValue gives 0, the server's default, since a
// narrower field does not alter the starting number.
inline constexpr Setting PriorityTimeout3{
    .key = "PriorityTimeout3",
    .file = "schedule.dat",
    .section = "[Priority]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = INT32_MIN, .maximum = 10080, .defaultValue = 0},
    .live = LiveChange::kApplies,
    .consoleDifference = {.kind = ConsoleDifference::kNarrowerField, .fieldMinimum = 0, .fieldMaximum = 10080,
                          .reason = "the field takes no negative minutes; the server stores a negative one unchanged"}};
// Applies to the running server like its timeout, so flag and minutes may be changed one after the
// other, with the old number in force in between.
inline constexpr Setting PriorityLevel4Accepted{.key = "PriorityLevel4Accepted",
                                                .file = "schedule.dat",
                                                .section = "[Priority]",
                                                .kind = SettingKind::kFlag,
                                                .server = {.defaultValue = 0},
                                                .live = LiveChange::kApplies};
// 10081 exceeds both the server's range and the field's. The row does not name a rule for that, so
// it follows the one SettingRange gives by default.
inline constexpr Setting PriorityTimeout4{
    .key = "PriorityTimeout4",
    .file = "schedule.dat",
    .section = "[Priority]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = INT32_MIN, .maximum = 10080, .defaultValue = 0},
    .live = LiveChange::kApplies,
    .consoleDifference = {.kind = ConsoleDifference::kNarrowerField, .fieldMinimum = 0, .fieldMaximum = 10080,
                          .reason = "the field takes no negative minutes; the server stores a negative one unchanged"}};
// The highest level the range of DefaultPriority admits. The flag's key has the number in the
// middle and the timeout's has it at the end, which matters to code that builds the names.
inline constexpr Setting PriorityLevel5Accepted{.key = "PriorityLevel5Accepted",
                                                .file = "schedule.dat",
                                                .section = "[Priority]",
                                                .kind = SettingKind::kFlag,
                                                .server = {.defaultValue = 0},
                                                .live = LiveChange::kApplies};
// The last of the five timeouts, with the same bounds as the others. A negative number from a file
// passes NumberRead but lies below FieldMinimum, so a form has to cope with a value outside its
// field.
inline constexpr Setting PriorityTimeout5{
    .key = "PriorityTimeout5",
    .file = "schedule.dat",
    .section = "[Priority]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = INT32_MIN, .maximum = 10080, .defaultValue = 0},
    .live = LiveChange::kApplies,
    .consoleDifference = {.kind = ConsoleDifference::kNarrowerField, .fieldMinimum = 0, .fieldMaximum = 10080,
                          .reason = "the field takes no negative minutes; the server stores a negative one unchanged"}};
// One of the levels 1 to 5, starting at the middle one. 0 and 6 are out of range, so there is no
// number for no priority.
inline constexpr Setting DefaultPriority{.key = "DefaultPriority",
                                         .file = "schedule.dat",
                                         .section = "[Priority]",
                                         .kind = SettingKind::kNumber,
                                         .server = {.minimum = 1, .maximum = 5, .defaultValue = 3},
                                         .live = LiveChange::kApplies};
// Off by default. Where it is on, the restriction lists by mail address and IP address have their
// own modes, both of which start at Allow.
inline constexpr Setting AllowExternalPriorityActivation{.key = "AllowExternalPriorityActivation",
                                                         .file = "schedule.dat",
                                                         .section = "[Priority]",
                                                         .kind = SettingKind::kFlag,
                                                         .server = {.defaultValue = 0},
                                                         .live = LiveChange::kApplies};
// The mode for the PriorityRestrictEMailAddress list. Mode and list share [Priority], as in
// [Address Rejection] and unlike the firewall rows.
inline constexpr Setting PriorityRestrictModeEMailAddress{.key = "PriorityRestrictModeEMailAddress",
                                                          .file = "schedule.dat",
                                                          .section = "[Priority]",
                                                          .kind = SettingKind::kOption,
                                                          .options = "Allow|Deny",
                                                          .server = {.defaultValue = 0},
                                                          .live = LiveChange::kApplies};
// Chosen apart from the mode for mail addresses. With positions 0 for Allow and 1 for Deny, the
// same conversion serves this and the firewall modes.
inline constexpr Setting PriorityRestrictModeIPAddress{.key = "PriorityRestrictModeIPAddress",
                                                       .file = "schedule.dat",
                                                       .section = "[Priority]",
                                                       .kind = SettingKind::kOption,
                                                       .options = "Allow|Deny",
                                                       .server = {.defaultValue = 0},
                                                       .live = LiveChange::kApplies};

// Settings only the wizards write.
inline constexpr Setting ManualFile{.key = "ManualFile",
                                    .file = "Veltrane.dat",
                                    .section = "[General]",
                                    .kind = SettingKind::kText,
                                    .live = LiveChange::kNeverRead};

// Settings only the server reads. A text kind that a file holds on several
// lines (the key repeated) is a list: each line adds one entry.
inline constexpr Setting MaxOfflineLogMemory{
    .key = "MaxOfflineLogMemory",
    .file = "Veltrane.dat",
    .section = "[Logging]",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 10, .maximum = INT32_MAX, .defaultValue = 50},
    .zeroAllowed = true,
    .live = LiveChange::kApplies};
// A flag the server reads on its own; it is not an entry of the AuditEvent list, although the key
// begins alike. It names its default of 0, which the audit flags after it leave to SettingRange.
inline constexpr Setting AuditEventStartup{.key = "AuditEventStartup",
                                           .file = "Veltrane.dat",
                                           .section = "[Auditing]",
                                           .kind = SettingKind::kFlag,
                                           .server = {.defaultValue = 0}};
// Gives neither a range nor a live behaviour, so both come from the defaults in Setting. A change
// of those defaults would reach this row and the audit flags after it without any edit here.
inline constexpr Setting AuditEventKavrin{.key = "AuditEventKavrin",
                                          .file = "Veltrane.dat",
                                          .section = "[Auditing]",
                                          .kind = SettingKind::kFlag};
// About mail received over SMTP. Mail from outside and local mail have flags of their own, so one
// message may be of interest to more than one of them.
inline constexpr Setting AuditEventInboundSMTP{.key = "AuditEventInboundSMTP",
                                               .file = "Veltrane.dat",
                                               .section = "[Auditing]",
                                               .kind = SettingKind::kFlag};
// External and local SMTP are told apart here as they are in the EnableSMTPOut flags, which have
// remote and external. The words do not pair up one to one.
inline constexpr Setting AuditEventExternalSMTP{.key = "AuditEventExternalSMTP",
                                                .file = "Veltrane.dat",
                                                .section = "[Auditing]",
                                                .kind = SettingKind::kFlag};
// Not the same as AuditEventLocalStore: this one names the SMTP side, that one the store. Turning
// on one does not turn on the other.
inline constexpr Setting AuditEventLocalSMTP{.key = "AuditEventLocalSMTP",
                                             .file = "Veltrane.dat",
                                             .section = "[Auditing]",
                                             .kind = SettingKind::kFlag};
// Like its neighbours it has no effect on EnableAudit, the general switch, which is a separate row
// with a default of 0.
inline constexpr Setting AuditEventLocalStore{.key = "AuditEventLocalStore",
                                              .file = "Veltrane.dat",
                                              .section = "[Auditing]",
                                              .kind = SettingKind::kFlag};
// The event for collected mail. It is kept in the audit section of Veltrane.dat, while the
// collectors it concerns are listed in connect.dat.
inline constexpr Setting AuditEventPOPCollect{.key = "AuditEventPOPCollect",
                                              .file = "Veltrane.dat",
                                              .section = "[Auditing]",
                                              .kind = SettingKind::kFlag};
// Not an option of the console's form pages but read by the server, as are the other event flags
// here, so it is set by a line in the file.
inline constexpr Setting AuditEventUserUpdate{.key = "AuditEventUserUpdate",
                                              .file = "Veltrane.dat",
                                              .section = "[Auditing]",
                                              .kind = SettingKind::kFlag};
// Separate from MaxPOPPasswordAttempts in [Advanced]: that one limits the tries, and this one is
// about recording them.
inline constexpr Setting AuditEventInvalidPassword{.key = "AuditEventInvalidPassword",
                                                   .file = "Veltrane.dat",
                                                   .section = "[Auditing]",
                                                   .kind = SettingKind::kFlag};
// The last of the event flags. A new event needs a row here and its address in the table; without
// the second, FindSetting does not know the key.
inline constexpr Setting AuditEventMessagePrint{.key = "AuditEventMessagePrint",
                                                .file = "Veltrane.dat",
                                                .section = "[Auditing]",
                                                .kind = SettingKind::kFlag};
// Off by default. Though the server alone reads it, it is marked kApplies, unlike the audit flags
// above, which leave the live behaviour unstated.
inline constexpr Setting PrintBanner{.key = "PrintBanner",
                                     .file = "Veltrane.dat",
                                     .section = "[Printing]",
                                     .kind = SettingKind::kFlag,
                                     .server = {.defaultValue = 0},
                                     .live = LiveChange::kApplies};
// Starts at 0, so a file without the line counts as not configured even when PrintLogin and the
// other printing values are there.
inline constexpr Setting PrintConfigured{.key = "PrintConfigured",
                                         .file = "Veltrane.dat",
                                         .section = "[Printing]",
                                         .kind = SettingKind::kFlag,
                                         .server = {.defaultValue = 0},
                                         .live = LiveChange::kApplies};
// Text that the server reads from the same section as the PriorityHeaderField list. The console
// does not edit it, so a change is made in the file.
inline constexpr Setting HeaderFieldsWritten{.key = "HeaderFieldsWritten",
                                             .file = "schedule.dat",
                                             .section = "[Priority]",
                                             .kind = SettingKind::kText,
                                             .live = LiveChange::kApplies};
// The path is relative and climbs one directory first, so it has to be joined to a base directory
// before it is opened. Each doubled backslash in the source is a single one in the path. Values
// start at 1, and 0 is out of range.
inline constexpr Setting ClientDisconnectTime{
    .key = "ClientDisconnectTime",
    .file = "..\\HTTP\\RES\\HTTP.DAT",
    .section = "",
    .kind = SettingKind::kNumber,
    .server = {.minimum = 1, .maximum = INT32_MAX, .defaultValue = 10},
    .live = LiveChange::kApplies};
// A file outside the usual configuration directory, shared with MIMEImageLink. When the key is
// repeated, each line adds one type and does not replace the one before.
inline constexpr Setting MimeType{.key = "MimeType",
                                  .file = "..\\HTTP\\RES\\TYPES.DAT",
                                  .section = "",
                                  .kind = SettingKind::kText,
                                  .live = LiveChange::kApplies};
// Shares TYPES.DAT with MimeType, so a reader of that file has to sort its lines by key into the
// two rows.
inline constexpr Setting MIMEImageLink{.key = "MIMEImageLink",
                                       .file = "..\\HTTP\\RES\\TYPES.DAT",
                                       .section = "",
                                       .kind = SettingKind::kText,
                                       .live = LiveChange::kApplies};

}  // namespace veltrane::common::settings
