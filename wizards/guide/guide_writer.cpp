// Composes Guide's fifteen configuration files, converts them and writes them.
#include "wizards/guide/guide_writer.h"

#include <algorithm>

#include "common/des.h"
#include "common/ini_line.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "wizards/guide/guide_flow.h"
#include "wizards/halvern/converter.h"
#include "wizards/shell/setting_names.h"
#include "wizards/shell/wizard_files.h"

namespace veltrane::wizards {

namespace {

using namespace common::settings;

// Lines of one file; every line ends with CRLF.
class Lines {
  public:
    // An empty string gives a blank line, which the files use to set sections apart. Each << ends
    // a line, so a key and its value have to arrive in one string. FindGuideLongLine later splits
    // the text at the same CRLF.
    Lines& operator<<(std::string_view line) {
        text_.append(line).append("\r\n");
        return *this;
    }
    // The views often point into temporary strings made by Default, Set and the like. Those live
    // until the end of the calling statement, which is long enough because the text is copied
    // here; the list must not be kept beyond the call.
    Lines& Add(std::initializer_list<std::string_view> lines) {
        for (std::string_view line : lines) *this << line;
        return *this;
    }
    // Moves the text out, so it is the last call made on an object; what remains inside afterwards
    // is not meant to be used.
    std::string Take() { return std::move(text_); }

  private:
    std::string text_;
};

// Builds a line of a numbered entry: N(\"POPHost\", 1, \"mail.example.com\") gives
// \"POPHost1=mail.example.com\". The number ties together the lines that describe one collector,
// domain or account.
std::string N(std::string_view key, int n, std::string_view value) {
    return std::string(key) + std::to_string(n) + "=" + std::string(value);
}

std::string YesNo(bool yes) {
    return yes ? "Yes" : "No";
}

// The lines of a catalogued setting: under its key, or under the older name
// that the converter below turns into the key; with a value of Guide's own
// or with the setting's one default. Where Guide writes another value than
// that default, the value is given as Guide's own.
std::string Set(const common::Setting& setting, std::string_view value) {
    return SettingLine(setting.key, value);
}
std::string Old(const common::Setting& setting, std::string_view value) {
    // A line written this way is not final until ConvertGuideFiles has run over it, so the text of
    // BuildGuideFiles should not go to disk directly.
    return SettingLine(OlderName(setting), value);
}
std::string Flag(const common::Setting& setting, bool on) {
    return Set(setting, YesNo(on));
}
std::string OldFlag(const common::Setting& setting, bool on) {
    return Old(setting, YesNo(on));
}
std::string Default(const common::Setting& setting) {
    return Set(setting, DefaultText(setting));
}
std::string OldDefault(const common::Setting& setting) {
    return Old(setting, DefaultText(setting));
}

// Without an @ sign, find returns npos and the whole text counts as the name, so an incomplete
// address does not raise an error here.
std::string PostmasterName(const GuideAnswers& a) {
    return a.postmasterAddress.substr(0, a.postmasterAddress.find('@'));
}

// The limit is inclusive, as in TextProblem. It is used for the POP user name and password, which
// the account and domain checks do not cover.
bool WithinLimit(std::string_view text) {
    return text.size() <= kGuideTextLimit;
}

// Has to agree with the rule for the AddUsers page in GuidePageShown, or accounts would be asked
// for and not written, or written without having been asked for.
bool AccountsListed(const GuideAnswers& a) {
    return a.userLookupMethod == 1 || a.userLookupMethod == 2;
}

// The accounts written: those of the list (with a lookup method that lists
// accounts) whose texts the files can carry. A mail server's postmaster is
// one of them: its page asks for that, so that it has a password.
std::vector<GuideUserAccount> AccountsWritten(const GuideAnswers& a) {
    // Both the users file and the mailbox folders are made from this result, so an account left
    // out of one has no trace in the other. WriteGuideConfiguration reports those that were
    // dropped. List order is kept.
    std::vector<GuideUserAccount> accounts;
    if (AccountsListed(a)) {
        for (const GuideUserAccount& account : a.userAccounts) {
            if (GuideAccountProblem(account).empty()) accounts.push_back(account);
        }
    }
    return accounts;
}

// An alias Postmaster that names an account of that very name would lead to
// itself and reach no mailbox: the account serves without it.
bool PostmasterAliasWritten(const GuideAnswers& a) {
    return a.IsMailServer() && !sys::EqualsNoCase(PostmasterName(a), "Postmaster");
}

// Shared by the collector's enabled flag and the summary report, so that both use the same idea of
// a complete entry.
bool PopFullyConfigured(const GuideAnswers& a) {
    return !a.popServer.empty() && !a.popUserName.empty() && !a.popPassword.empty();
}

// The installation needs DNS servers when it sends directly, or when the MX
// lookups of the [Advanced] section are switched on.
bool MxLookupsWritten(const GuideAnswers& a) {
    return (a.incomingMethod == 1 || a.incomingMethod == 2) && a.mxLookupSecurity;
}

// The outgoing method counts just where the server sends mail itself. A router with
// outboundRouting 1 may still carry method 1 in its answers, and sendsDirect stays false. MX
// lookups need name servers on their own account, even when mail goes out through a relay.
bool UsesDns(const GuideAnswers& a) {
    bool sendsDirect =
        (a.IsMailServer() || (a.IsRouter() && a.outboundRouting == 0)) && a.outgoingMethod == 1;
    return sendsDirect || MxLookupsWritten(a);
}

// Puts general options, the POP collector and the way of sending into one file. The [POPHosts]
// header is written even without a collector, and the numbered lines below it appear just for
// incoming method 0.
std::string ConnectFile(const GuideAnswers& a) {
    Lines l;
    l.Add({"[Options]", Default(PrePing), Default(PrePingTimeout), "DefinePrePingHost=No",
           Default(PrePingHost), OldDefault(EnforceMaxSMTPOutboundSize),
           Old(MaxSMTPOutboundMessageSize, "0"), OldDefault(EnforceMaxSMTPInboundSize),
           Old(MaxSMTPInboundMessageSize, "0"), Old(SMTPRequeueInterval, "15"),
           OldDefault(SMTPRequeueLimit), "TransientFailureNotification=Yes",
           Set(TransientFailureNotificationFrequency, "2"), Default(POPWithSMTPDelay), "",
           "[POPHosts]"});
    if (a.incomingMethod == 0) {
        // The collector decrypts its password with a key made of the host
        // name, so that is the key it is stored under. Over-long texts are
        // refused: the collector is then written without a password.
        std::string password;
        // The password is encrypted just when both texts are present and within the limit. In the
        // other cases it stays empty, which switches the collector off below.
        if (!a.popPassword.empty() && !a.popUserName.empty() && WithinLimit(a.popPassword) &&
            WithinLimit(a.popUserName)) {
            password = common::EncryptCollectorPassword(a.popPassword,
                                                        common::CollectorHostName(a.popServer));
        }
        // The second condition catches what PopFullyConfigured does not: a user name or password
        // that is present but too long. The entry is still written in full, so it can be completed
        // later.
        bool enabled = PopFullyConfigured(a) && !password.empty();
        l << N("POPHost", 1, a.popServer) << N("POPName", 1, a.popUserName)
          << N("POPPass", 1, password) << "POPLocalBox1="
          << "POPRemote1="
          << "POPDelete1=Yes"
          << "UseLast1=No" << N("POPEnabled", 1, YesNo(enabled));
        l.Add({"POPMaxMessage1=0", "POPEnforceMax1=No", "POPRemoveBigFiles1=Yes",
               "POPRespondToOversizeMessage1=No"});
        // Speed 2 collects in a single pass. Speed 1 sets the second pass limit to 256, and
        // anything else, including speed 0, to 64: the slower the link, the smaller the messages
        // fetched first.
        if (a.connectionSpeed == 2) {
            l.Add({"POPUseSecondPass1=No", "POPSecondPassLimit1=0"});
        } else if (a.connectionSpeed == 1) {
            l.Add({"POPUseSecondPass1=Yes", "POPSecondPassLimit1=256"});
        } else {
            l.Add({"POPUseSecondPass1=Yes", "POPSecondPassLimit1=64"});
        }
        l.Add({"POPDirective1=HeaderScan", "POPRedirectServer1=", "POPRedirectSMTPFrom1=",
               "POPRedirectSMTPTo1=", "POPRedirectFailMode1=SpoolForParsing", "POPRavelinRule1="});
    }
    l << ""
      << "[SMTPHosts]";
    // Just method 0 names a relay host. Any other value is written as Direct, so the send method
    // has a line even where no outbound choice was offered.
    if (a.outgoingMethod == 0) {
        l << Old(SMTPSendMethod, "Routed") << Old(SMTPRelayHost, a.ispRelayHost);
    } else {
        l << Old(SMTPSendMethod, "Direct");
    }
    return l.Take();
}

// Gathers the domains first and then writes them in one of two forms, by server mode. The primary
// domain leads the list and so gets number 1. It is not checked again here, since its page does
// that.
std::string DomainFile(const GuideAnswers& a) {
    Lines l;
    std::vector<std::string> domains{a.primaryDomain};
    for (const std::string& domain : a.additionalDomains) {
        // Drops repeats in any letter case and domains the file cannot carry. With the primary
        // domain example.com and the additional ones Example.COM and example.org, two domains
        // remain, numbered 1 and 2 without a gap.
        bool known = false;
        for (const std::string& other : domains) known = known || sys::EqualsNoCase(other, domain);
        if (!known && GuideDomainProblem(domain).empty()) domains.push_back(domain);
    }
    std::string postmaster = PostmasterName(a);
    // A router passes each domain on to the one remote system, with the postmaster as recipient.
    // RemoteLookup is No just for method 3, where addresses are forwarded without being looked up.
    if (a.IsRouter()) {
        l << "[RemoteHosts]";
        int n = 1;
        for (const std::string& domain : domains) {
            l << N("RemoteDomain", n, domain) << N("RemoteDestination", n, a.remoteSystem)
              << N("RemoteRecipient", n, postmaster) << N("RemoteEnabled", n, "Yes")
              << N("RemoteUnknown", n, "Forward")
              << N("RemoteLookup", n, YesNo(a.userLookupMethod != 3));
            ++n;
        }
    } else {
        // A mail server hosts the domains itself, so there is no destination, and the postmaster's
        // name is entered as HostUnknown.
        l << "[LocalHosts]";
        int n = 1;
        for (const std::string& domain : domains) {
            l << N("HostDomain", n, domain) << N("HostEnabled", n, "Yes")
              << N("HostUnknown", n, postmaster);
            ++n;
        }
    }
    return l.Take();
}

std::string EtrnFile(const GuideAnswers& a) {
    Lines l;
    l << "[ETRN Client]";
    // The entry is written for incoming method 1 even when the host or queue name is missing, but
    // then with its enabled flag at No. Both section headers are written in any case.
    if (a.incomingMethod == 1) {
        l << N("ETRNActivatorEnabled", 1, YesNo(!a.etrnHost.empty() && !a.etrnQueueName.empty()))
          << N("ETRNServer", 1, a.etrnHost) << N("ETRNSpoolQueue", 1, a.etrnQueueName);
    }
    l << ""
      << "[ETRN Server]";
    return l.Take();
}

// [Logging], [Safety] and [PostMaster].
void LoggingSections(Lines& l, const GuideAnswers& a) {
    // Like the other section functions, this appends to the caller's Lines. The order of the calls
    // in MainFile is therefore the order of the sections in the file.
    l.Add({"[Logging]", Default(LogToConsole), Default(LogToFile), "", Set(LogLevel, "Informational"),
           Set(LogStartMode, "New"), Flag(LogTime, true), Default(LogDate), Flag(RollLog, true),
           Set(LogRollFrequency, "Weekly"), Default(LogRollTime), Default(LogRollDay), ""});
    l.Add({"[Safety]", Default(KeepSafeCopy), Flag(RemoveSafeFiles, true), Default(SafeFileTTL), ""});
    l << "[PostMaster]" << Old(PostmasterAddress, a.postmasterAddress)
      << std::string("PostMasterLocation=") + (a.IsMailServer() ? "Local" : "Remote") << "";
}

// [Ports]: SMTP bound to one address where a router asks for it, every
// other listener on all of them.
void PortsSection(Lines& l, const GuideAnswers& a) {
    l << "[Ports]" << Set(IP_POPBinding, "Auto");
    // The same test as for the IpBinding page, with the choice of all addresses added. A bind
    // address left over from a page that is no longer shown is thus not written.
    if (a.IsRouter() && a.outboundRouting != 1 && !a.bindToAllAddresses) {
        l << Set(IP_SMTPBinding, "Manual") << Set(IP_SMTPBindAddress, a.bindAddress);
    } else {
        l << Set(IP_SMTPBinding, "Auto") << Set(IP_SMTPBindAddress, "");
    }
    l.Add({Set(IP_IMAPBinding, "Auto"), Set(IP_NNTPBinding, "Auto"), Set(IP_HTTPBinding, "Auto"),
           Default(IP_POPBindAddress), Default(IP_IMAPBindAddress), Default(IP_NNTPBindAddress),
           Default(IP_HTTPBindAddress), OldDefault(POPCollectionPort),
           OldDefault(POPServerListenPort),
           OldDefault(IMAPServerListenPort), "HTTP_In=80", OldDefault(SMTPServerListenPort),
           OldDefault(SMTPSendPort), OldDefault(DNSQueryPort), Default(DNSTransport),
           Default(EnableDNSCache), Set(DNSCacheMinimumAge, "Disabled"),
           Set(DNSCacheMaximumAge, "Disabled"), Default(EnableMXCache),
           Set(MXCacheMinimumAge, "Disabled"), Set(MXCacheMaximumAge, "Disabled"),
           Default(POPSecurityMode), Default(SMTPSecurityMode), Default(AntiRelaySecurityMode),
           // Only the machine itself may relay until the administrator says otherwise.
           Set(AntiRelayAddressSecurity, "127.0.0.1,"), ""});
}

// [Connections] with the services the installation runs, and [TimeOuts].
void ServiceSections(Lines& l, const GuideAnswers& a) {
    l.Add({"[Connections]", Default(MaxPOPWorkers), Set(MaxSMTPWorkers, "10"),
           Default(MaxPOPClients), Default(MaxSMTPClients)});
    // True where the server sends internet mail itself. A router with outboundRouting 1 does not,
    // yet with incoming method 2 it still gets the SMTP listener, while
    // EnableSMTPOutExternalDomain stays No.
    bool sends = a.IsMailServer() || (a.IsRouter() && a.outboundRouting == 0);
    // Mail that comes in by a direct connection needs the SMTP listener too.
    bool listensForSmtp = sends || a.incomingMethod == 2;
    // The services follow the answers: the POP server for a mail server, collection for incoming
    // method 0, the ETRN client for method 1, and delivery to remote domains for a router.
    l << OldFlag(EnablePOPServer, a.IsMailServer()) << OldDefault(EnableIMAPServer)
      << OldFlag(EnableSMTPServer, listensForSmtp)
      << Flag(EnablePOPCollection, a.incomingMethod == 0)
      << OldFlag(EnableSMTPOutRemoteDomain, a.IsRouter())
      << OldFlag(EnableSMTPOutExternalDomain, sends) << Default(EnableETRNServer)
      << Flag(EnableETRNClient, a.incomingMethod == 1);
    l.Add({Default(EnableNNTPServer), Default(EnableHTTPServer)});
    l.Add({"[TimeOuts]", OldDefault(POPCollectorTimeout), OldDefault(SMTPSendTimeout),
           OldDefault(POPClientTimeout), Default(SocketRetries), OldDefault(DNSQueryTimeout)});
}

// [Advanced], with the MX lookups and the relaying the incoming method asks
// for.
void AdvancedSection(Lines& l, const GuideAnswers& a) {
    // Blank passwords never log on to a first configuration.
    l.Add({"[Advanced]",
           Set(CopyBufferSize, "1"),
           OldDefault(LogWriteMode),
           Default(TCPPacketSize),
           OldFlag(POPServerAllowBlankPasswords, false),
           Default(Dedupe),
           Default(DedupeTimeout),
           Default(MaxRCPTTO),
           Default(PurgeMSGFiles),
           Default(EnableMultiMessage),
           "EnableMXLookup=Yes",
           Default(AlternateServerUsername),
           Default(VeltraneServerScope),
           Default(ExpandListsInHeaders),
           "MaxNetWareLogins=1",
           Set(MaxPOPPasswordAttempts, "3"),
           Default(AcceptFromForeignClients),
           Default(WriteHeaderAddresses),
           Default(DisableESMTP),
           Default(AllowInvalidESMTPOptions),
           Default(ForceBlindForwarder),
           Default(PasswordsShownInLog),
           Default(EnableXStealth),
           Default(SpoolRestartDelay),
           "ActivateServerUpdate=Yes"});
    // With POP collection the MX lookups are written as off whatever mxLookupSecurity holds.
    // MxLookupsWritten leaves this method out for the same reason; if one changes, the other has
    // to follow, or name servers would be missing or needless in [Misc].
    if (a.incomingMethod == 0) {
        l.Add({Flag(DoMailFromMXLookup, false), Flag(DoRcptToMXLookup, false),
               OldFlag(DivertUnknownSMTPToPostMaster, true), Flag(AllowSMTPRelaying, false)});
    } else if (a.incomingMethod == 1 || a.incomingMethod == 2) {
        // Rejection action 0 sends wrongly addressed mail to the postmaster; any other value
        // returns it to the sender, as the summary report words it.
        l << OldFlag(DivertUnknownSMTPToPostMaster, a.rejectionAction == 0);
        // Relaying only when a direct connection was set up with the anti-relay
        // protection switched off on purpose.
        l << Flag(AllowSMTPRelaying, a.incomingMethod == 2 && !a.antiRelaySecurity);
        // One answer governs both lookups, of the sender's domain and of the recipient's.
        l << Flag(DoMailFromMXLookup, a.mxLookupSecurity)
          << Flag(DoRcptToMXLookup, a.mxLookupSecurity);
    }
}

// [General]: the primary domain, and the manual when the base holds one.
void GeneralSection(Lines& l, const GuideAnswers& a, const std::string& base) {
    l << "[General]" << Set(PrimaryDomain, a.primaryDomain) << Set(HouseKeeping, "5");
    // Looks on the disk while the text is being composed, so the result depends on what the base
    // directory holds at that moment. The file is found in any letter case, but the line names it
    // with the fixed spelling below the base.
    fs::path manual = ResolveNoCase(BasePath(base), "Manual/Index.htm");
    if (FileExists(manual)) l << Set(ManualFile, base + "\\Manual\\Index.htm");
    l << "";
}

// [Management] to [Testing]: the features a first configuration leaves at
// their defaults or sets as Guide's own.
void FeatureSections(Lines& l, const GuideAnswers& a, const std::string& base) {
    l.Add({"[Management]", OldDefault(EnableKavrinServer), Old(KavrinBandwidth, "High"),
           Old(IP_KavrinBindAddress, ""), OldDefault(KavrinServerListenPort), Flag(RemoteVersionCheck, true),
           OldDefault(RemoteVersionCheckRequestUpgrade), Default(RemoteVersionRecipientAddress),
           ""});
    l.Add({"[Notification]", Default(HostDomainNotification), Flag(RemoteDomainNotification, true),
           Set(HostDomainMessage, "\"You have mail: \""), Default(RemoteDomainMessage),
           Default(NotifyConnections), Default(DisableSMTPReturnNotification),
           Default(SMTPNotifyAllowFullReturn), Default(SMTPNotifyDefaultFailure),
           Default(SMTPNotifyDefaultSuccess), Default(SMTPNotifyDefaultFailureFullMessage),
           Default(SMTPNotifyDefaultSuccessFullMessage), Default(SMTPNotifyOverrideClient),
           Flag(StationNotifyDeduplication, true), Default(RemoteIncludeSubject),
           Flag(HostIncludeSubject, true), ""});
    l.Add({"[User Accounts]", Default(CreateWelcome), "UseLongFileNames=Yes",
           OldDefault(ForceNetWarePasswordIntegration)});
    // Methods 0 and 2 are the ones the summary describes as integrated with NDS. Method 2
    // therefore both switches this on and has its account list written.
    l << OldFlag(EnableUserLink, a.userLookupMethod == 0 || a.userLookupMethod == 2);
    l.Add({Default(DontCreateMessageHeader), ""});
    l.Add({"[Printing]", Flag(PrintConfigured, true), Flag(WrapLines, true), Default(HoldJobs),
           Flag(ResetPrinter, false), Default(LineWrapAt), Default(LineWrapEnd),
           Set(PrintDisplayType, "message/*"), Set(PrintDisplayType, "text/*"), ""});
    l.Add({"[UserLink]", Default(UserLinkNotify), Default(UserLinkWelcome),
           Default(UserLinkCopyForward), Default(UserLinkForwardAttached), Default(AutoCreateUsers),
           Default(IntegrateNetWareGroups), ""});
    l.Add({"[ManagerCC]", Default(EnableManagerCC), OldDefault(EnableManagerDownloadCC),
           Default(EnableManagerOutboundCC), OldDefault(EnableManagerLocalSMTPCC),
           Flag(ManagerCCAsAttachment, true), Default(ManagerCCMailbox), ""});
    // The trigger file the installed activation tool writes, with the options
    // the console gives a new path (collect, send and local mail by default,
    // each also taken from the file); this layout puts the options first.
    l.Add({"[Tollivar]", Default(EnableTollivar), Default(TollivarLocalMailFirst),
           Set(TollivarPath, "11102222," + TollivarTriggerFile(base).string()), ""});
    l.Add({"[Auditing]", Default(EnableAudit), Default(SendAudit), Flag(AuditEventStartup, false),
           Flag(AuditEventKavrin, false), Flag(AuditEventInboundSMTP, false),
           Flag(AuditEventExternalSMTP, false), Flag(AuditEventLocalSMTP, false),
           Flag(AuditEventLocalStore, false), Flag(AuditEventPOPCollect, false),
           Flag(AuditEventUserUpdate, false), "AuditEventPOPClient=No", "",
           Flag(AuditEventInvalidPassword, false), Flag(AuditEventMessagePrint, false),
           Set(AuditStoreMode, "CommaDelimited"), Default(AuditRolloverMode), Default(AuditDateFormat), ""});
    l.Add({"[Persistent Logins]", "", "[Testing]", Default(FakeSMTP), ""});
}

// [Misc]: the name servers, or the machine's own resolver.
void MiscSection(Lines& l, const GuideAnswers& a) {
    l << "[Misc] ;admin will rewrite these settings into their correct groups";
    // Typed server addresses are written just when something will query them. If the answers no
    // longer call for DNS, they are left out and UseNETDB is switched on instead.
    if (UsesDns(a)) {
        l << Flag(UseNETDB, false) << Set(DNSServer1, a.dnsServer1)
          << Set(DNSServer2, a.dnsServer2);
    } else {
        l << Flag(UseNETDB, true);
    }
}

// Puts the main file together from its sections in a fixed order. The base directory arrives
// already trimmed, since the sections append paths to it that begin with a separator.
std::string MainFile(const GuideAnswers& a, const std::string& base) {
    Lines l;
    l << ";Config file written by Veltrane configuration guide v4.00"
      << "";
    LoggingSections(l, a);
    PortsSection(l, a);
    ServiceSections(l, a);
    AdvancedSection(l, a);
    GeneralSection(l, a, base);
    FeatureSections(l, a, base);
    MiscSection(l, a);
    return l.Take();
}

std::string ScheduleFile(const GuideAnswers& a) {
    Lines l;
    l.Add({"[Schedule]", "[Timers]", Set(ProcessLocal, "1"), Set(MaxWaitingMail, "1"),
           Set(MaxMailAge, "5"), "OutboundSMTPProcessing=MessageAge", Default(POPWithSMTPConnect)});
    // Writes one line per weekday for each hour given, so six hours make 30 lines. Saturday and
    // Sunday get none.
    auto times = [&l](std::initializer_list<const char*> hours) {
        for (const char* hour : hours) {
            for (const char* day : {"Mo", "Tu", "We", "Th", "Fr"}) {
                l << Set(ProcessAt, std::string(day) + " " + hour);
            }
        }
    };
    // Mail arrives by itself over direct connections, so this case writes no collection times and
    // is tested before the connection speed.
    if (a.incomingMethod == 2) {
        l.Add({Old(InboundMailScheduleType, "Scheduled"), Old(InboundTollivaringCycle, "60")});
    } else if (a.connectionSpeed == 0 || a.connectionSpeed == 1) {
        // The timers above stand under [Timers], so the [Schedule] header is written again;
        // without it the times that follow would land in the wrong section.
        l.Add({Old(InboundMailScheduleType, "Scheduled"), Old(InboundTollivaringCycle, "60"), "",
               "[Schedule]"});
        times({"08:00", "10:00", "12:00", "14:00", "16:00", "18:00"});
        // The odd hours fill the gaps between the even ones. Speed 1 thus gets each full hour from
        // 08:00 to 18:00, 11 times on five days or 55 lines, against 30 for speed 0.
        if (a.connectionSpeed == 1) times({"09:00", "11:00", "13:00", "15:00", "17:00"});
    } else {
        // Any other speed, 2 among them, polls with a cycle of 30 and has no fixed times.
        l.Add({Old(InboundMailScheduleType, "Polled"), Old(InboundTollivaringCycle, "30"), ""});
    }
    return l.Take();
}

std::string UsersFile(const GuideAnswers& a) {
    Lines l;
    l << "[UserNames]";
    // Numbers just the accounts that are written, so one that was left out makes no gap in the
    // sequence.
    int n = 1;
    for (const GuideUserAccount& written : AccountsWritten(a)) {
        const GuideUserAccount* account = &written;
        const std::string& name = account->emailAccount;
        // An empty password stays empty and is not encoded. Such an account cannot log on, because
        // AdvancedSection writes the setting for blank passwords as No. The encoding takes the
        // account name as well as the password, so the text is made anew for each account.
        std::string password = account->password.empty()
                                   ? ""
                                   : common::MakeAccountPasswordText(name, account->password);
        // The account name also serves as full name and directory. WriteGuideConfiguration makes
        // the mailbox folder under that same name, so the two have to stay alike.
        l << N("EMailName", n, name) << N("FullName", n, name) << N("Directory", n, name)
          << N("Password", n, password) << N("Enabled", n, "Yes") << N("RemoteEnable", n, "No");
        // A NetWare login name switches the notification on by itself. NotifyName is written even
        // when empty, so that each account has the same set of lines.
        if (!account->netwareAccount.empty()) {
            l << N("NetNotify", n, "Yes") << N("NotifyName", n, account->netwareAccount);
        } else {
            l << N("NetNotify", n, "No") << N("NotifyName", n, "");
        }
        l << N("ForwardOn", n, "No") << N("ForwardExternal", n, "No")
          << N("ForwardAttached", n, "No") << N("KeepCopy", n, "No") << N("ForwardTo", n, "")
          << N("AutoQ", n, "") << N("RavelinRule", n, "") << N("IntegratePassword", n, "No");
        ++n;
    }
    return l.Take();
}

// Takes off one trailing separator, so \"F:\\VELTRANE\\\" becomes \"F:\\VELTRANE\" and a path
// appended to it does not get two. An empty base is returned unchanged; the test for it also keeps
// back() from being called on an empty string.
std::string TrimmedBase(const std::string& base) {
    if (!base.empty() && (base.back() == '\\' || base.back() == '/')) {
        return base.substr(0, base.size() - 1);
    }
    return base;
}

// Matches the exact spelling used in BuildGuideFiles, case included. An unknown name counts as the
// main file, which would also redirect the appended lines in ConvertGuideFiles, so a new file
// needs its row here.
ConverterKind KindOf(const std::string& name) {
    static const std::pair<std::string_view, ConverterKind> kKinds[] = {
        {"Access.dat", ConverterKind::Access},     {"Alias.dat", ConverterKind::Alias},
        {"AutoCC.dat", ConverterKind::AutoCC},     {"Connect.dat", ConverterKind::Connect},
        {"Ravelin.dat", ConverterKind::Ravelin},   {"Domain.dat", ConverterKind::Domain},
        {"ETRN.dat", ConverterKind::Etrn},         {"Veltrane.dat", ConverterKind::MainConfig},
        {"Mailscan.dat", ConverterKind::Mailscan}, {"Parse.dat", ConverterKind::Parse},
        {"Replace.dat", ConverterKind::Replace},   {"Respond.dat", ConverterKind::Respond},
        {"Schedule.dat", ConverterKind::Schedule}, {"Userlink.dat", ConverterKind::Userlink},
        {"Users.dat", ConverterKind::Users},
    };
    for (const auto& [file, kind] : kKinds) {
        if (file == name) return kind;
    }
    return ConverterKind::MainConfig;
}

// The name the server reads a file under.
std::string ServerFileName(const std::string& name) {
    return sys::Upper(name);
}

}  // namespace

// Composes the texts from the answers without writing to disk. Some lines still carry older
// setting names, so the result is meant for ConvertGuideFiles. Checking and writing both start
// from here, which is why the line lengths tested are those that get written.
std::vector<GuideFile> BuildGuideFiles(const GuideAnswers& answers) {
    const std::string base = TrimmedBase(answers.baseDirectory);
    std::vector<GuideFile> files;
    files.push_back({"Access.dat", "[Priveleges]\r\n"});
    Lines alias;
    alias << "[Aliasing]";
    if (PostmasterAliasWritten(answers))
        alias << "AliasMap1=Postmaster"
              << "Alias1=" + PostmasterName(answers);
    files.push_back({"Alias.dat", alias.Take()});
    files.push_back({"AutoCC.dat", "[CCList]\r\n"});
    files.push_back({"Connect.dat", ConnectFile(answers)});
    Lines ravelin;
    ravelin.Add({"[Rules]", "", "; Please note: If you edit this file manually, the",
                 "; configuration parameters must come after the rule", "; list.", "",
                 "[Configuration]"});
    files.push_back({"Ravelin.dat", ravelin.Take()});
    files.push_back({"Domain.dat", DomainFile(answers)});
    files.push_back({"ETRN.dat", EtrnFile(answers)});
    files.push_back({"Veltrane.dat", MainFile(answers, base)});
    files.push_back({"Mailscan.dat", "[Scan Directories]\r\n"});
    Lines parse;
    parse.Add({"[General]", Default(ScanReceivedLines), "", "[Destination]"});
    // The fields all go in under one repeated key, one line each, in the order given here.
    for (const char* field : {"X-POP3-RCPT:", "RESENT-TO:", "TO:", "APPARENTLY-TO:",
                              "X-APPARENTLY-TO:", "CC:", "RESENT-CC:", "BCC:", "RESENT-BCC:"}) {
        parse << Set(To, field);
    }
    parse.Add({"", "[Source]"});
    for (const char* field : {"FROM:", "SENDER:", "RESENT-FROM:", "RESENT-SENDER:"}) {
        parse << Set(From, field);
    }
    files.push_back({"Parse.dat", parse.Take()});
    files.push_back({"Replace.dat", "[Replace]\r\n"});
    files.push_back({"Respond.dat", "[AutoResponders]\r\n"});
    files.push_back({"Schedule.dat", ScheduleFile(answers)});
    files.push_back({"Userlink.dat", "[Registered Users]\r\n"});
    files.push_back({"Users.dat", UsersFile(answers)});
    return files;
}

// Runs the files through their converters with one shared ConversionRun, which carries what one
// converter learns to the next. The result has the same names in the same order as the input,
// since the files are matched by index.
std::vector<GuideFile> ConvertGuideFiles(const std::vector<GuideFile>& files) {
    ConversionRun run;
    run.recodeOlderCollectorPasswords = false;  // written under the server's key already
    // An index past the end stands for no main file found; the append function below tests for it
    // before it uses the index.
    std::size_t mainIndex = files.size();
    std::vector<GuideFile> converted = files;
    // The main file first: the alias converter uses what it captures.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (KindOf(files[i].name) == ConverterKind::MainConfig) {
            mainIndex = i;
            converted[i].text = ConvertText(run, ConverterKind::MainConfig, files[i].text);
        }
    }
    // Set after the main file's conversion, because the assignment above replaces that text and
    // would wipe out anything appended before. The function holds references to local variables
    // and is good just for the duration of this call.
    run.appendToMainOutput = [&](const std::string& text) {
        if (mainIndex < converted.size()) converted[mainIndex].text += text;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The main file is done already. A second conversion would start from the original text
        // and lose the lines appended to the converted one.
        if (i == mainIndex) continue;
        converted[i].text = ConvertText(run, KindOf(files[i].name), files[i].text);
    }
    return converted;
}

// Measures the converted text, since the conversion can change a key and with it the length of its
// line. It stops at the first line that is too long, in file order, so after shortening that one
// the user may be told of another.
std::optional<GuideLongLine> FindGuideLongLine(const GuideAnswers& answers) {
    for (const GuideFile& file : ConvertGuideFiles(BuildGuideFiles(answers))) {
        const std::string& text = file.text;
        for (std::size_t start = 0; start < text.size();) {
            // When no CRLF follows, find returns npos and the end of the text is taken instead, so
            // an unfinished last line is measured too.
            std::size_t end = std::min(text.find("\r\n", start), text.size());
            // The length leaves out the CRLF. A line as long as the limit is refused; one byte
            // less passes.
            if (end - start >= common::kConfigLineLimit) {
                std::string line = text.substr(start, end - start);
                // The key is what stands before the first equals sign. A line without one is given
                // whole as the key, because substr with npos takes everything.
                return GuideLongLine{ServerFileName(file.name), line.substr(0, line.find('=')),
                                     line.size()};
            }
            start = end + 2;
        }
    }
    return std::nullopt;
}

// Makes the folders, then the files, then the mailboxes, in that order because each step writes
// into what the one before created. It does not stop at a file that fails: problems are gathered
// in errorList, one per line, and the rest is still written.
GuideWriteResult WriteGuideConfiguration(const GuideAnswers& answers) {
    GuideWriteResult result;
    const std::string base = TrimmedBase(answers.baseDirectory);
    fs::path basePath = BasePath(base);
    MakeFolder(basePath);
    // A parent stands before its subfolder, as Config before Config\\Ravelin. Config has to exist
    // before the files below are written into it.
    CreateBaseFolders(basePath, {"Apps", "Audit", "BadMsgs", "Config", "Config\\Ravelin", "Domain",
                                 "Etrn", "Http", "Http\\res", "Tollivar", "News", "Outbox", "Safe",
                                 "Spool", "Users", "VScan", "Work"});
    std::vector<GuideFile> files = ConvertGuideFiles(BuildGuideFiles(answers));
    for (const GuideFile& file : files) {
        // An existing file is found in any letter case and written over, so that no second copy
        // under another spelling appears beside it.
        fs::path path = ResolveNoCase(basePath, "config/" + ServerFileName(file.name));
        if (!WriteFileAtomic(path, file.text))
            result.errorList += "Error creating " + file.name + "\r\n";
    }
    // The add dialogs refuse such texts; answers that hold one all the same
    // leave the entry out and say which text it was.
    for (const GuideUserAccount& account : answers.userAccounts) {
        std::string problem = GuideAccountProblem(account);
        // Bad accounts are reported just when the lookup method lists accounts. Under blind
        // forwarding none would be created, and a message about a missing one would mislead.
        if (AccountsListed(answers) && !problem.empty())
            result.errorList += problem + " The account was not created.\r\n";
    }
    for (const std::string& domain : answers.additionalDomains) {
        std::string problem = GuideDomainProblem(domain);
        if (!problem.empty()) result.errorList += problem + " The domain was not added.\r\n";
    }
    // The same length test that leaves the password empty in ConnectFile, so the message appears
    // when an over-long text has kept the collector disabled.
    if (answers.incomingMethod == 0 &&
        (!WithinLimit(answers.popUserName) || !WithinLimit(answers.popPassword))) {
        result.errorList +=
            "The POP collector was created disabled: its user name and password are limited to "
            "255 characters\r\n";
    }
    // Each account gets its mailbox folder, named as the account, so that it
    // can log on before its first message arrives.
    for (const GuideUserAccount& account : AccountsWritten(answers))
        MakeMailboxFolder(basePath, account.emailAccount);
    result.adminFound = FileExists(ResolveNoCase(basePath, "APPS/admin"));
    return result;
}

// Builds the closing message from the result alone. The entries of errorList already end with CRLF
// and are added as they are.
std::string GuideCreationSummary(const GuideWriteResult& result) {
    std::string text;
    if (result.errorList.empty()) {
        text =
            "Configuration Creation Summary\r\n\r\nConfiguration files were created without any "
            "errors.\r\n";
    } else {
        text =
            "Configuration Creation Summary\r\n\r\nThe following errors occurred while creating "
            "configuration files:\r\n\r\n" +
            result.errorList;
    }
    if (!result.adminFound) {
        text +=
            "\r\nThe Veltrane administration tool was not located in the apps"
            "\r\nfolder and will not be available for launch from the guide.";
    }
    return text;
}

// Describes the answers, not the files, and changes nothing, so it can be shown before anything is
// written. Its conditions repeat those of the file functions by hand; a change to a rule there has
// to be made here as well.
std::string GuideConfigurationSummary(const GuideAnswers& a) {
    std::string s = "  ------  Start report:  Veltrane Configuration Summary  ------\r\n\r\n";
    s += "  Veltrane path: " + a.baseDirectory + "\r\n\r\n";
    s += a.IsMailServer() ? "  Server will provide POP and SMTP client mail services"
                          : "  Server will act as message router";
    s += "\r\n\r\n";
    s += "  The primary domain for this server is: " + a.primaryDomain + "\r\n";
    s += "  The Postmaster for this system is: " + a.postmasterAddress + "\r\n\r\n";
    if (!a.moreThanOneDomain) {
        s += "  No additional domains have been configured\r\n\r\n";
    } else {
        s += "  The following additional domains have been configured:\r\n";
        for (const std::string& domain : a.additionalDomains) s += "    " + domain + "\r\n";
        s += "\r\n";
    }
    if (a.outboundRouting == 0) {
        s += "  Outbound routing has been enabled and Veltrane will listen\r\n";
        s += "  for incoming messages on ";
        s += a.bindToAllAddresses ? "all available IP addresses.\r\n\r\n"
                                  : "IP address " + a.bindAddress + "\r\n\r\n";
    }
    if (a.IsRouter()) {
        s += "  Messages for the domain(s) listed will be routed to " + a.remoteSystem + "\r\n\r\n";
    }
    if (a.incomingMethod == 0) {
        // Uses the same completeness test as ConnectFile, so an entry with a missing server, name
        // or password is announced as disabled. The password itself does not appear in the report.
        if (PopFullyConfigured(a)) {
            s += "  Mail will be collected from " + a.popServer + " using login name " +
                 a.popUserName + "\r\n\r\n";
        } else {
            s += "  POP collection was not fully configured and will created, but disabled\r\n\r\n";
        }
    } else if (a.incomingMethod == 1) {
        if (!a.etrnHost.empty() && !a.etrnQueueName.empty()) {
            s += "  An ETRN trigger was created for server " + a.etrnHost + " with queue name " +
                 a.etrnQueueName + "\r\n\r\n";
        } else {
            s += "  ETRN triggers were not fully configured, and will not be created\r\n\r\n";
        }
    } else if (a.incomingMethod == 2) {
        s += a.antiRelaySecurity
                 ? "  Anti-relay protection has been enabled against external clients\r\n"
                 : "  Anti-relay protection is disabled\r\n";
        s += a.mxLookupSecurity ? "  Mail exchange (MX) lookup protection has been enabled\r\n"
                                : "  Mail exchange (MX) lookup protection will not be used\r\n\r\n";
    }
    if (a.incomingMethod == 1 || a.incomingMethod == 2) {
        s += "  Mail originating from unknown sources that is incorrectly addressed\r\n";
        s += a.rejectionAction == 0 ? "  will be delivered to the Postmaster\r\n"
                                    : "  will be returned to the sender\r\n\r\n";
    }
    // The condition matches the one in UsesDns and ServiceSections: a router that leaves outbound
    // mail to the other system gets no lines on this.
    if (a.IsMailServer() || (a.IsRouter() && a.outboundRouting == 0)) {
        if (a.outgoingMethod == 0) {
            s += "  Mail destined for the internet will be routed via " + a.ispRelayHost +
                 "\r\n\r\n";
        } else {
            s += "  Mail destined for the internet will be sent directly\r\n";
            s += "  to the destination mail exchange host\r\n\r\n";
        }
    }
    // Methods 0 and 2 share a text because both switch on the link to NetWare accounts in the main
    // file. A value outside 0 to 3 adds no line.
    switch (a.userLookupMethod) {
        case 0:
        case 2:
            s += "  E-mail accounts will be integrated with NDS\r\n\r\n";
            break;
        case 1:
            s += "  E-mail accounts will not be integrated with NDS\r\n\r\n";
            break;
        case 3:
            s += "  Blind forwarding has been enabled\r\n\r\n";
            break;
        default:
            break;
    }
    s += "  Schedules have been created based on your configuration\r\n\r\n";
    s += "\r\n  ------  End report:  Veltrane Configuration Summary    ------";
    return s;
}

// Finds the folder first and then the program inside it, both in any letter case. The apps folder
// is also handed to the starter, after the argument list.
void StartAdmin(const std::string& baseDirectory, ProgramStarter& starter,
                WizardPrompter& prompter) {
    const std::string base = TrimmedBase(baseDirectory);
    fs::path apps = ResolveNoCase(BasePath(base), "APPS");
    fs::path program = ResolveNoCase(apps, "admin");
    // The base directory goes over as one argument, blanks and all.
    int error = starter.Start(program.string(), {base}, apps.string());
    // Zero means that the program was started. A failure for which StartFailureReason gives no
    // text ends quietly as well, since the message below would have nothing to report.
    if (error == 0) return;
    std::string reason = StartFailureReason(error);
    if (reason.empty()) return;
    prompter.ShowMessage(
        "There was a problem starting the Veltrane admin program.  You should run it manually by "
        "starting it from the Veltrane apps directory.\n\nThe error reported was:\n" +
            reason,
        "Failed To Start Admin", BoxIcon::None);
}

}  // namespace veltrane::wizards
