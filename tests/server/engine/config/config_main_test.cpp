// VELTRANE.DAT: one line per case, the value the engine state ends up with.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/password_codec.h"
#include "tests/server/engine/config_fixture.h"

namespace veltrane::engine::testing {
namespace {

// Writes a main configuration file with chosen lines, reads the whole set and looks at what the
// engine state and the log hold afterwards. ReadMain() puts these two required settings in front,
// so a test need not repeat them; tests about missing settings or hooks write the file themselves.
// The two tables pair lines with a predicate over the state and call Reset() after each case,
// since the state is shared within a test. A value out of range is no failure: the reading returns
// 0 and a fallback takes its place.
constexpr const char* kRequired =
    "PrimaryDomain=veltrane.test\r\nPostmasterAddress=pm@veltrane.test\r\n";

class MainConfigTest : public ConfigTest {
  protected:
    // The given lines follow the required ones, so a later line can replace a value set there, as
    // RemotePostMasterName does with the postmaster address. Each line must bring its own line
    // end. Returns what Read() returns: 0, or -1 when the start fails.
    int ReadMain(const std::string& lines) {
        Config("VELTRANE.DAT", kRequired + lines);
        return Read();
    }
};

// Every case is read as a complete set and must succeed, bad values included. Fallbacks are not
// always the nearest limit: MaxPOPClients=0 gives 50 and MaxNNTPClients=60001 gives 256, while
// WatchdogCycle=5 is raised to 15 and MaxOfflineLogMemory=1 to 10240 bytes.
TEST_F(MainConfigTest, KeysOldNamesRangesAndFallbacks) {
    struct Case {
        const char* lines;
        // The lambdas take auto&, which becomes a const EngineState& here, so a case can look at
        // several fields but change none.
        std::function<bool(const EngineState&)> holds;
    };
    // Many values change their unit on the way in: POPClientTimeout=2 is held as 120 seconds, and
    // 100 is out of range and becomes 600. HTTPClientTimeout=600 stays 600, because that line is
    // already in seconds. The old port names cross over: POP_In sets the port used for collecting,
    // POP_Out the one listened on, and each leaves the other at 110. Quotes keep the blank at the
    // end of HostDomainMessage, and a tab in it becomes a blank. LineWrapEnd=10 is raised to the
    // 90 of LineWrapAt, so the end never lies before the start.
    const std::vector<Case> cases = {
        {"LogLevel=Verbose", [](auto& s) { return s.log.level == 3; }},
        {"LogLevel=0", [](auto& s) { return s.log.level == 0; }},
        // Switch letters and option words in either case.
        {"RollLog=y", [](auto& s) { return s.log.roll; }},
        {"RollLog=Yes", [](auto& s) { return s.log.roll; }},
        {"LogRollFrequency=d", [](auto& s) { return s.log.roll_frequency == 0; }},
        {"LogRollFrequency=Daily", [](auto& s) { return s.log.roll_frequency == 0; }},
        {"LogRollTime=-3", [](auto& s) { return s.log.roll_time == 0; }},
        {"LogRollTime=24", [](auto& s) { return s.log.roll_time == 0; }},
        {"LogRollTime=5", [](auto& s) { return s.log.roll_time == 5; }},
        {"LogStartMode=New", [](auto& s) { return s.log.start_mode == 1; }},
        {"LogMethod=1", [](auto& s) { return s.log.write_mode == 1; }},
        {"MaxOfflineLogMemory=1", [](auto& s) { return s.log.max_offline_memory == 10240; }},
        {"MaxOfflineLogMemory=0", [](auto& s) { return s.log.max_offline_memory == 0; }},
        {"MaxPOPClients=0", [](auto& s) { return s.maxPOPClients == 50; }},
        {"MaxNNTPClients=60001", [](auto& s) { return s.maxNNTPClients == 256; }},
        {"MaxKavrinClients=257", [](auto& s) { return s.maxKavrinClients == 50; }},
        {"MaxSMTPWorkers=12", [](auto& s) { return s.maximumSMTPSendThreads == 12; }},
        {"SMTPServerListenPort=65536", [](auto& s) { return s.listenPort[kSmtpListener] == 25; }},
        {"SMTPServerListenPort=65561", [](auto& s) { return s.listenPort[kSmtpListener] == 25; }},
        {"SMTP_In=2525", [](auto& s) { return s.listenPort[kSmtpListener] == 2525; }},
        {"POP_In=1110",
         [](auto& s) { return s.popCollectionPort == 1110 && s.listenPort[kPopListener] == 110; }},
        {"POP_Out=1110",
         [](auto& s) { return s.listenPort[kPopListener] == 1110 && s.popCollectionPort == 110; }},
        {"RemoteManagePort=14000", [](auto& s) { return s.listenPort[kKavrinListener] == 14000; }},
        {"POPClientTimeout=100", [](auto& s) { return s.timeouts.popClient == 600; }},
        {"POPClientTimeout=2", [](auto& s) { return s.timeouts.popClient == 120; }},
        {"HTTPClientTimeout=600", [](auto& s) { return s.timeouts.httpClient == 600; }},
        {"DNSTimeOut=2",
         [](auto& s) { return s.timeouts.dnsLookup == 120 && s.timeouts.mxLookup == 120; }},
        {"WatchdogCycle=5", [](auto& s) { return s.watchdogCycle == 15; }},
        {"CopyBufferSize=3", [](auto& s) { return s.copyBufferSize == 32768; }},
        {"CopyBufferSize=-1", [](auto& s) { return s.copyBufferSize == 524288; }},
        {"IP_Binding=M\r\nIP_SMTPBinding=N",
         [](auto& s) {
             // IP_Binding=M binds the listeners together, and the SMTP line then takes its own
             // listener out again; POP and Kavrin stay bound.
             return s.bindSpecific[kPopListener] && !s.bindSpecific[kSmtpListener] &&
                    s.bindSpecific[kKavrinListener];
         }},
        {"RemoteBindIP=127.0.0.1",
         [](auto& s) { return s.bindAddress[kKavrinListener].Value() == "127.0.0.1"; }},
        {"EnableSMTPServer=Yes",
         [](auto& s) {
             // The line switches the service on but leaves listenStatus at 0; reading the
             // configuration does not mark the listener as running.
             return s.serviceEnabled[kSmtpListener] && s.listenStatus[kSmtpListener] == 0;
         }},
        {"AllowPOPClients=yes", [](auto& s) { return s.serviceEnabled[kPopListener].load(); }},
        {"EnableSMTPExternal=Y", [](auto& s) { return s.enableSMTPOutExternalDomain.load(); }},
        {"HostDomainMessage=\"New mail \"",
         [](auto& s) { return s.hostDomainMessage.Value() == "New mail "; }},
        {"HostDomainMessage=a\tb", [](auto& s) { return s.hostDomainMessage.Value() == "a b"; }},
        {"SMTPNotifyDefaultFailure=x", [](auto& s) { return s.smtpNotifyDefaultFailure.load(); }},
        {"SMTPNotifyDefaultFailure=no", [](auto& s) { return !s.smtpNotifyDefaultFailure; }},
        {"DNSCacheMinimumAge=120",
         [](auto& s) { return s.dnsCacheMinimumAgeInForce && s.dnsCacheMinimumAge == 120; }},
        {"DNSCacheMinimumAge=Disabled", [](auto& s) { return !s.dnsCacheMinimumAgeInForce; }},
        {"DNSTransport=TCP", [](auto& s) { return s.dnsTransport == 1; }},
        {"VeltraneServerScope=Primary",
         [](auto& s) { return s.serverScope == ServerScope::Primary; }},
        {"VeltraneServerScope=Hosted",
         [](auto& s) { return s.serverScope == ServerScope::Hosted; }},
        {"VeltraneServerScope=Routed",
         [](auto& s) { return s.serverScope == ServerScope::RoutedAndHosted; }},
        {"VeltraneServerScope=Any", [](auto& s) { return s.serverScope == ServerScope::Any; }},
        {"AuditRolloverMode=SevenDay",
         [](auto& s) { return s.auditRolloverMode == AuditRolloverMode::SevenDay; }},
        {"AuditRolloverMode=KeepAllLogs",
         [](auto& s) { return s.auditRolloverMode == AuditRolloverMode::KeepAllLogs; }},
        {"AuditStoreMode=Comma", [](auto& s) { return s.auditStoreMode == 1; }},
        {"SpoolRestartDelay=0", [](auto& s) { return s.spoolRestartDelay == 600; }},
        {"SpoolRestartDelay=2", [](auto& s) { return s.spoolRestartDelay == 120; }},
        {"DedupeTimeout=1441", [](auto& s) { return s.dedupeTimeout == 14400; }},
        {"SafeFileTTL=400", [](auto& s) { return s.safeFileTTL == 14; }},
        {"MaxPOPPasswordAttempts=70000", [](auto& s) { return s.maxPOPPasswordAttempts == 0; }},
        {"POPServerAllowBlankPasswords=No", [](auto& s) { return !s.allowBlankPasswords; }},
        {"RemotePostMasterName=boss@veltrane.test",
         [](auto& s) { return s.postmasterAddress.Value() == "boss@veltrane.test"; }},
        {"LineWrapAt=90\r\nLineWrapEnd=10", [](auto& s) { return s.lineWrapEnd == 90; }},
        {"TollivarPath=/srv/trigger.txt,1",
         [](auto& s) {
             // One digit is enough: it sets the first default, and the digits left out count as
             // off or 0.
             auto paths = s.tollivarPaths.Snapshot();
             return paths.size() == 1 && paths[0].path == "/srv/trigger.txt" &&
                    paths[0].defaults[0] && !paths[0].defaults[1] &&
                    paths[0].overrides == std::array<int, 4>{0, 0, 0, 0};
         }},
        {"TollivarPath=/a,1110222200000000",
         [](auto& s) {
             // The digits are read by position. The first four, 1110, become the defaults true,
             // true, true, false; the next four, 2222, become the overrides.
             auto p = s.tollivarPaths.Snapshot();
             return p.size() == 1 &&
                    p[0].defaults == std::array<bool, 4>{true, true, true, false} &&
                    p[0].overrides == std::array<int, 4>{2, 2, 2, 2};
         }},
        {"TollivarPath=no comma", [](auto& s) { return s.tollivarPaths.Snapshot().empty(); }},
        {"SMTPToSpoolDir=a\r\nSMTPToSpoolDir=b",
         [](auto& s) {
             // Each new entry goes in front, so b, read last, comes first.
             return s.smtpToSpoolDir.Snapshot() == std::vector<std::string>{"b", "a"};
         }},
        {"MAILFROMRejectionAddress=spam.test\r\nMAILFROMSecurityMode=Deny",
         [](auto& s) {
             // An entry without "@" covers the whole domain in either case of letters. In Deny
             // mode a listed sender gives 1 and any other 0.
             return s.senderRejection->CheckAddressSecurity("x@SPAM.test") == 1 &&
                    s.senderRejection->CheckAddressSecurity("x@ok.test") == 0;
         }},
        {"SMTPAddressSecurity=10.0.0.1\r\nSMTPAddressSecurity=bad,\r\nSMTPAddressSecurity=10.0.0."
         "2,",
         [](auto& s) { return s.smtpAccess->Size() == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // Stops the whole test on a failed reading, since the state would then be half filled and
        // the predicates would say nothing.
        ASSERT_EQ(ReadMain(c.lines + std::string("\r\n")), 0);
        EXPECT_TRUE(c.holds(state_));
        // Without this, a value set by one case could make a later one pass or fail.
        Reset();
    }
}

// The older names a setting is read under: one list for every program (both
// IMAP and both HTTP port names), and the names no program reads stay unread.
TEST_F(MainConfigTest, ServerReadsTheOlderNamesEveryProgramReads) {
    struct Case {
        const char* lines;
        std::function<bool(const EngineState&)> holds;
    };
    // Where an old name stands for several settings, the predicate checks all of them.
    // KavrinBandwidth takes High and Low where ManagerBandwidth takes Yes, and both end in the
    // same switch.
    const std::vector<Case> cases = {
        {"IMAP_Out=1143", [](auto& s) { return s.listenPort[kImapListener] == 1143; }},
        {"IMAP_In=1143", [](auto& s) { return s.listenPort[kImapListener] == 1143; }},
        {"HTTP_In=8080", [](auto& s) { return s.listenPort[kHttpListener] == 8080; }},
        {"HTTP_Out=8080", [](auto& s) { return s.listenPort[kHttpListener] == 8080; }},
        // Each client time-out in its own unit, as the upgrade writes the line.
        {"ClientTimeOut=2",
         [](auto& s) {
             // The one number 2 is taken as minutes for POP, SMTP, IMAP and NNTP, giving 120
             // seconds, and as seconds for HTTP, giving 2.
             return s.timeouts.popClient == 120 && s.timeouts.smtpClient == 120 &&
                    s.timeouts.imapClient == 120 && s.timeouts.nntpClient == 120 &&
                    s.timeouts.httpClient == 2;
         }},
        {"RemoteManage=Yes", [](auto& s) { return s.serviceEnabled[kKavrinListener].load(); }},
        {"EnableManagerInboundCC=Yes\r\nEnableManagerLocalCC=Yes",
         [](auto& s) {
             // Two lines have to leave three switches on, so the old inbound and local names
             // together also cover the download copy.
             return s.enableManagerDownloadCC && s.enableManagerInboundSMTPCC &&
                    s.enableManagerLocalSMTPCC;
         }},
        {"ManagerBandwidth=Yes", [](auto& s) { return s.managerBandwidth.load(); }},
        {"KavrinBandwidth=High", [](auto& s) { return s.managerBandwidth.load(); }},
        {"KavrinBandwidth=Low", [](auto& s) { return !s.managerBandwidth; }},
        {"RemoteCheckFullUpgrade=Yes", [](auto& s) { return s.remoteCheckFullUpgrade.load(); }},
        {"RemoteVersionCheckRequestUpgrade=Yes",
         [](auto& s) { return s.remoteCheckFullUpgrade.load(); }},
        {"MaximumPOPCollectors=7", [](auto& s) { return s.maximumPOPCollectors == 7; }},
        {"AllowBlankPasswords=No", [](auto& s) { return !s.allowBlankPasswords; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        ASSERT_EQ(ReadMain(c.lines + std::string("\r\n")), 0);
        EXPECT_TRUE(c.holds(state_));
        Reset();
    }
}

TEST_F(MainConfigTest, OfflineLogSizeIsComputedIn64Bits) {
    SetServerLog(nullptr);  // no log to size: the value alone is looked at
    ASSERT_EQ(ReadMain("MaxOfflineLogMemory=3000000\r\n"), 0);
    // The line counts in units of 1024 bytes: 3000000 * 1024 = 3072000000, which is above
    // 2147483647 and would overflow a 32-bit int.
    EXPECT_EQ(state_.log.max_offline_memory, 3'072'000'000LL);
}

// More than the machine has is refused as memory that cannot be had, and
// nothing is set aside for it: no machine has the terabytes the largest
// value asks for.
TEST_F(MainConfigTest, AnOfflineLogLargerThanTheMachineIsNotActivated) {
    std::vector<std::string> shown;
    LogOutputs outputs;
    // Lines are caught at the window output, because the offline log is the very thing that cannot
    // be set up here. The lambda holds a reference to shown, which therefore has to live as long
    // as the output is in use.
    outputs.window = [&](const std::string& line) { shown.push_back(line); };
    log_.SetOutputs(outputs);
    // 2147483647 * 1024 bytes is about 2.2 terabytes. The refusal does not fail the start: the
    // reading still returns 0.
    ASSERT_EQ(ReadMain("MaxOfflineLogMemory=2147483647\r\n"), 0);
    // The size is 0 in the state and in the log's own settings, so both agree that there is no
    // offline log.
    EXPECT_EQ(state_.log.max_offline_memory, 0);
    EXPECT_EQ(log_.Settings().max_offline_memory, 0);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::string& line) {
        return line.find("Offline log could not be activated due to insufficient memory") !=
               std::string::npos;
    }));
}

TEST_F(MainConfigTest, AuditEventsAreSwitchedByTheConsolesLinesAndTheOlderKeys) {
    // Event names match in either case of letters but otherwise exactly; a blank at the end or a
    // different space character makes another name. Unknown names are passed over without failing
    // the reading. Of two lines for one event the later counts, so POP client download ends up
    // off.
    ASSERT_EQ(ReadMain("AuditEvent=sMTP MAIL RECEIVED FOR DELIVERY,Enabled\r\n"
                       "AuditEvent=POP client download,Enabled\r\n"
                       "AuditEvent=POP client download,Disabled\r\n"
                       "AuditEvent=No such event,Enabled\r\n"
                       // a name is the whole name: none of these is "Message print"
                       "AuditEvent=Message,Enabled\r\nAuditEvent=Message print ,Enabled\r\n"
                       "AuditEvent=Message\xA0print,Enabled\r\nAuditEvent=,Enabled\r\n"
                       "AuditEventStartup=Yes\r\nAuditEventInvalidPassword=Yes\r\n"
                       // kept by a console beside its own line: the line wins
                       "AuditEvent=Kavrin client connect/disconnect,Enabled\r\n"
                       "AuditEventKavrin=No\r\n"),
              0);
    // All indexes that are on are collected and compared as one list, so an event switched on by
    // mistake fails the test just as a missing one does.
    std::vector<int> on;
    for (int i = 0; i < kAuditEventNameCount; ++i)
        if (state_.auditEventEnabled[i].load()) on.push_back(i);
    // start-up, mail received, security events
    EXPECT_EQ(on, (std::vector<int>{0, 6, 7, 14}));
}

// The two limits are logged differently. MaxPOPClients=0 appears as the 0 that was written,
// although 50 is the value put in force; SocketRetries=500 appears as 3, the value used in place
// of the 500.
TEST_F(MainConfigTest, LimitLinesLogTheValueAsWritten) {
    ASSERT_EQ(ReadMain("MaxPOPClients=0\r\nSocketRetries=500\r\n"), 0);
    EXPECT_TRUE(Logged("Will listen for a maximum of 0 POP clients"));
    EXPECT_TRUE(Logged("Socket connections will be retried up to 3 times"));
    // The file is named in lower case in this line, unlike in the lines about opening and reading
    // it.
    EXPECT_TRUE(Logged("Reading parameter - veltrane.dat: MaxPOPClients"));
}

TEST_F(MainConfigTest, RemoteConsolePasswords) {
    // The file holds the password in encoded form; the entry in the state is expected to hold it
    // decoded.
    const std::string secret = common::EncodePasswordText("s3cret");
    // Four lines: a complete one, one with too few privilege digits, one with an empty password
    // and one without any comma. None of them makes the reading fail; the last two add no entry.
    ASSERT_EQ(ReadMain("KavrinPassword=ops," + secret + ",10000001\r\n" + "KavrinPassword=short," +
                       secret + ",111\r\n" + "KavrinPassword=nopassword,,11111111\r\n" +
                       "KavrinPassword=broken\r\n"),
              0);
    auto entries = state_.kavrinPasswords.Snapshot();
    ASSERT_EQ(entries.size(), 2u);  // newest first; the empty password is skipped
    EXPECT_EQ(entries[0].name, "short");
    // Three digits instead of eight grant no privilege at all, but the entry itself is kept.
    EXPECT_EQ(entries[0].privileges, 0);
    EXPECT_EQ(entries[1].name, "ops");
    // The decoded password is stored with a line end behind it, so it has to be compared with a
    // line that still has its own.
    EXPECT_EQ(entries[1].passwordLine, "s3cret\r\n");
    // The eight digits are bits: 10000001 is 0x80 + 0x01 = 0x81.
    EXPECT_EQ(entries[1].privileges, 0x81);
    EXPECT_TRUE(Logged("KavrinPassword entry invalid"));
}

// The first file lacks both settings, and just the postmaster is reported, because that check ends
// the start. The second file supplies the postmaster, which lets the reading get as far as the
// check for the primary domain.
TEST_F(MainConfigTest, PostmasterIsCheckedBeforeThePrimaryDomain) {
    Config("VELTRANE.DAT", "LogLevel=D\r\n");
    EXPECT_EQ(Read(), -1);
    EXPECT_TRUE(Logged("Veltrane: No postmaster defined, use Admin to correct this problem"));
    // This has to be looked at before the second reading, which logs that very text.
    EXPECT_FALSE(Logged("No primary domain defined"));
    Config("VELTRANE.DAT", "PostmasterAddress=pm@a.test\r\n");
    EXPECT_EQ(Read(), -1);
    EXPECT_TRUE(Logged("Veltrane: No primary domain defined, use Admin to correct this problem"));
}

TEST_F(MainConfigTest, RelayingIsOffUnlessSwitchedOnAndWarnedAbout) {
    // With nothing but the required lines relaying is off, so its warning must be absent.
    ASSERT_EQ(ReadMain(""), 0);
    EXPECT_FALSE(state_.allowSMTPRelaying.load());
    EXPECT_FALSE(Logged("SMTP relaying is allowed"));
    // No anti-relay entry in allow mode: any client naming a local sender may relay.
    EXPECT_TRUE(Logged("Warning!  The anti-relay list is empty in allow mode"));

    // Starts over, so that the warnings looked for below come from the second reading.
    Reset();
    // The settings that open the server are accepted and answered with warnings; the return code
    // stays 0.
    ASSERT_EQ(ReadMain("AllowSMTPRelaying=Yes\r\nAntiRelayAddressSecurity=127.0.0.1,\r\n"
                       "PasswordsShownInLog=Yes\r\n"),
              0);
    EXPECT_TRUE(state_.allowSMTPRelaying.load());
    EXPECT_TRUE(Logged("Warning!  SMTP relaying is allowed for outside senders"));
    EXPECT_TRUE(Logged("Warning!  Passwords will be shown in the log"));
}

// The hook is passed in directly, so ReadSystemConfiguration() is called here instead of Read().
// EnableAudit=Yes has to run it exactly once, and the lambda counts into a local that outlives the
// call.
TEST_F(MainConfigTest, AuditStartsThroughTheHook) {
    Config("VELTRANE.DAT", std::string(kRequired) + "EnableAudit=Yes\r\n");
    int started = 0;
    ConfigHooks hooks;
    hooks.startAudit = [&started] { ++started; };
    EXPECT_EQ(ReadSystemConfiguration(state_, base_.path(), hooks), 0);
    EXPECT_EQ(started, 1);
}

TEST_F(MainConfigTest, LogFileIsOpenedWithItsBanner) {
    ASSERT_EQ(ReadMain("LogToFile=Yes\r\nLogFile=logs.txt\r\n"), 0);
    // A log file name without a folder is placed in the base directory.
    EXPECT_EQ(state_.log.file, base_.path() + "/logs.txt");
    // The file starts receiving lines during the same reading that names it: the banner is there,
    // and so is the line about VELTRANE.DAT having been read.
    EXPECT_NE(base_.ReadFile("logs.txt").find("New log started"), std::string::npos);
    EXPECT_NE(base_.ReadFile("logs.txt").find("Read VELTRANE.DAT"), std::string::npos);
}

}  // namespace
}  // namespace veltrane::engine::testing
