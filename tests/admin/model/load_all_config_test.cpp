/*
 * Runs LoadAllConfig over whole sets of files in a temporary folder and checks the model it fills.
 * The first test loads two folders holding the same settings under current and older key names,
 * then compares the two models member by member and against plain defaults. The second gives each
 * of seventeen files one entry and expects to find that entry in its table or member. In both, the
 * base directory and the defaults are in place before the load, since a setting no file names must
 * keep its default.
 */
#include <gtest/gtest.h>

#include "model_fixture.h"

namespace veltrane::admin {
namespace {

// The same settings written once with the current key names, as the console
// writes them, and once by hand with the older names, LF line ends, other
// letter case and blanks around "=". The older names are read as the server
// reads them: POP_OUT is the listening port and POP_IN the collection port,
// the older binding and address lines cover the remote console too, and the
// names the server never reads (NNTP_IN, CLIENTTIMEOUT, the manager copies'
// older names) are not read either.
const char kCurrentMain[] =
    "[Postmaster]\r\nPostmasterAddress=postmaster@example.com\r\n"
    "[Ports]\r\nPOPServerListenPort=1110\r\nSMTPServerListenPort=2525\r\n"
    "IMAPServerListenPort=1143\r\nNNTPServerListenPort=1119\r\nHTTPServerListenPort=8080\r\n"
    "KavrinServerListenPort=14000\r\nPOPCollectionPort=995\r\nSMTPSendPort=587\r\n"
    "DNSQueryPort=5353\r\nIP_KavrinBindAddress=127.0.0.2\r\n"
    "IP_POPBinding=Manual\r\nIP_SMTPBinding=Manual\r\nIP_IMAPBinding=Manual\r\n"
    "IP_NNTPBinding=Manual\r\nIP_HTTPBinding=Manual\r\nIP_KavrinBinding=Manual\r\n"
    "IP_POPBindAddress=10.0.0.5\r\nIP_SMTPBindAddress=10.0.0.5\r\nIP_IMAPBindAddress=10.0.0.5\r\n"
    "IP_NNTPBindAddress=10.0.0.5\r\nIP_HTTPBindAddress=10.0.0.5\r\n"
    "[Connections]\r\nEnablePOPServer=Yes\r\nEnableSMTPServer=Yes\r\nEnableIMAPServer=Yes\r\n"
    "EnableSMTPOutExternalDomain=Yes\r\nEnableSMTPOutRemoteDomain=Yes\r\n"
    "[TimeOuts]\r\nPOPCollectorTimeout=40\r\nSMTPSendTimeout=41\r\nDNSQueryTimeout=9\r\n"
    "POPClientTimeout=25\r\nSMTPClientTimeout=25\r\nIMAPClientTimeout=25\r\n"
    "NNTPClientTimeout=25\r\n"
    "[Advanced]\r\nPOPServerAllowBlankPasswords=No\r\n"
    "[SMTP Server]\r\nDivertUnknownSMTPToPostMaster=Yes\r\n"
    "[Management]\r\nRemoteVersionCheckRequestUpgrade=Yes\r\nKavrinBandwidth=High\r\n"
    "[User Accounts]\r\nEnableUserLink=No\r\nForceNetWarePasswordIntegration=Yes\r\n";

const char kOlderMain[] =
    "; written by hand\n"
    "remotepostmastername = postmaster@example.com\n"
    "POP_OUT=1110\nSMTP_IN=2525\nIMAP_IN=1143\nHTTP_IN=8080\n"
    "RemoteManagePort=14000\nPOP_IN=995\nSMTP_OUT=587\nDNSPort=5353\n"
    "IP_Binding=Manual\nIP_Address=10.0.0.5\nRemoteBindIP=127.0.0.2\n"
    "AllowPOPClients=Yes\nAllowSMTPClients=Yes\nALLOWIMAPCLIENTS=Yes\n"
    "EnableSMTPExternal=Yes\nEnableSMTPConnection=Yes\n"
    "POPINTIMEOUT=40\nSMTPOUTTIMEOUT=41\nDNSTIMEOUT=9\n"
    "AllowBlankPasswords=No\nRemoteToPostMaster=Yes\nRemoteCheckFullUpgrade=Yes\n"
    "ManagerBandwidth=High\n"
    "UseNetWareAccounts=No\nGlobalPasswords=Yes";  // no line end after the last line

// Mirrors kOlderConnect setting by setting: a value changed here must change there too, or the
// comparison of the two models fails.
const char kCurrentConnect[] =
    "[SMTPDestination]\r\nSMTPSendMethod=RelayHost\r\nSMTPRelayHost=relay.example.com\r\n"
    "[Options]\r\nSMTPRequeueInterval=45\r\nSMTPRequeueLimit=3\r\n"
    "EnforceMaxSMTPInboundSize=Yes\r\nEnforceMaxSMTPOutboundSize=Yes\r\n"
    "MaxSMTPInboundMessageSize=2048\r\nMaxSMTPOutboundMessageSize=4096\r\n";
// RequeueFrequency is the older name of SMTPRequeueLimit, not of the interval: its 3 lands in the
// limit, while RequeueInterval gives the 45. The two sizes differ, 2048 in and 4096 out, so
// swapped directions would show.
const char kOlderConnect[] =
    "Destination=RelayHost\nRelayHost=relay.example.com\nRequeueInterval=45\n"
    "RequeueFrequency=3\nEnforceMaxIn=Yes\nEnforceMaxOut=Yes\nMaxInKb=2048\nMaxOutKb=4096\n";

const char kCurrentSchedule[] =
    "[Timers]\r\nInboundMailScheduleType=Scheduled\r\nInboundTollivaringCycle=90\r\n";
// InboundPOPProcessing pairs with InboundMailScheduleType, and ProcessRemote with
// InboundTollivaringCycle.
const char kOlderSchedule[] = "InboundPOPProcessing=Scheduled\nProcessRemote=90\n";

using Member = std::int32_t AdminModel::*;
// A member belongs here only if both main, connect or schedule texts set it to the same value and
// that value is not the default; 1110 for POPServerListenPort works because the default is 110.
// HTTPClientTimeout is the exception: neither text sets it, and the loop below exempts it from the
// second check.
const Member kNumbers[] = {
    &AdminModel::POPServerListenPort,
    &AdminModel::SMTPServerListenPort,
    &AdminModel::IMAPServerListenPort,
    &AdminModel::HTTPServerListenPort,
    &AdminModel::KavrinServerListenPort,
    &AdminModel::POPCollectionPort,
    &AdminModel::SMTPSendPort,
    &AdminModel::DNSQueryPort,
    &AdminModel::IP_POPBinding,
    &AdminModel::IP_SMTPBinding,
    &AdminModel::IP_IMAPBinding,
    &AdminModel::IP_NNTPBinding,
    &AdminModel::IP_HTTPBinding,
    &AdminModel::IP_KavrinBinding,
    &AdminModel::EnablePOPServer,
    &AdminModel::EnableSMTPServer,
    &AdminModel::EnableIMAPServer,
    &AdminModel::EnableSMTPOutExternalDomain,
    &AdminModel::EnableSMTPOutRemoteDomain,
    &AdminModel::POPCollectorTimeout,
    &AdminModel::SMTPSendTimeout,
    &AdminModel::DNSQueryTimeout,
    &AdminModel::HTTPClientTimeout,
    &AdminModel::POPServerAllowBlankPasswords,
    &AdminModel::DivertUnknownSMTPToPostMaster,
    &AdminModel::RemoteVersionCheckRequestUpgrade,
    &AdminModel::KavrinBandwidth,
    &AdminModel::EnableUserLink,
    &AdminModel::ForceNetWarePasswordIntegration,
    &AdminModel::SMTPSendMethod,
    &AdminModel::SMTPRequeueInterval,
    &AdminModel::SMTPRequeueLimit,
    &AdminModel::EnforceMaxSMTPInboundSize,
    &AdminModel::EnforceMaxSMTPOutboundSize,
    &AdminModel::MaxSMTPInboundMessageSize,
    &AdminModel::MaxSMTPOutboundMessageSize,
    &AdminModel::InboundMailScheduleType,
    &AdminModel::InboundTollivaringCycle,
};

// Holds one loaded configuration together with the folder it came from, so a test can keep two of
// them side by side.
class Base {
  public:
    // The file names are spelled in mixed case on purpose of the lookup, which has to find them in
    // any spelling. Only three files are written, so the other readers run with nothing to read.
    Base(const char* main, const char* connect, const char* schedule) {
        dir_.WriteFile("Config/VELTRANE.DAT", main);
        dir_.WriteFile("Config/Connect.Dat", connect);
        dir_.WriteFile("Config/schedule.dat", schedule);
        // The readers build their paths from this text, so it ends with the separator.
        model_.BaseDirectory = dir_.path() + "/";
        // Defaults come first: run after the load, they would overwrite what the files had set.
        InitModelDefaults(model_);
        LoadAllConfig(model_);
    }
    const AdminModel& model() const { return model_; }

  private:
    // Declared before the model so that it is built first and destroyed last.
    test::TempFolder dir_;
    AdminModel model_;
};

TEST(LoadAllConfigTest, OlderKeyNamesLoadIntoTheSameModel) {
    Base current(kCurrentMain, kCurrentConnect, kCurrentSchedule);
    Base older(kOlderMain, kOlderConnect, kOlderSchedule);
    AdminModel defaults;
    InitModelDefaults(defaults);
    // Equality alone would also hold if both loads had read nothing, so each member is compared
    // with the defaults as well.
    for (Member member : kNumbers) {
        EXPECT_EQ(older.model().*member, current.model().*member);
        // Each member was really changed from its default by the file.
        if (member != &AdminModel::HTTPClientTimeout) {
            EXPECT_NE(current.model().*member, defaults.*member);
        }
    }
    // Neither text names this timeout, so 30 is the default coming through the load unchanged.
    EXPECT_EQ(older.model().HTTPClientTimeout, 30);
    EXPECT_EQ(older.model().PostmasterAddress, "postmaster@example.com");
    EXPECT_EQ(current.model().PostmasterAddress, "postmaster@example.com");
    EXPECT_EQ(older.model().IP_KavrinBindAddress, current.model().IP_KavrinBindAddress);
    EXPECT_EQ(older.model().IP_HTTPBindAddress, current.model().IP_HTTPBindAddress);
    EXPECT_EQ(older.model().SMTPRelayHost, current.model().SMTPRelayHost);
    // The files that were never written must not be listed as damaged either.
    EXPECT_TRUE(older.model().DamagedConfigFiles.empty());
}

TEST(LoadAllConfigTest, EveryReaderRunsOverOneBaseDirectory) {
    test::TempFolder dir;
    // Each file holds the least its reader accepts as one entry; the AutoCC line, for example,
    // carries exactly nine option digits.
    dir.WriteFile("config/Veltrane.dat", "PrimaryDomain=example.com\r\n");
    dir.WriteFile("config/alias.dat", "AliasAccount=a,b\r\n");
    dir.WriteFile("config/parse.dat", "To=TO:\r\n");
    dir.WriteFile("config/etrn.dat", "ETRNActivator=s,q,Enabled\r\n");
    dir.WriteFile("config/users.dat", "UserAccount=u,U,u,,Enabled,,,,,,,,,,,0,\r\n");
    dir.WriteFile("config/schedule.dat", "ProcessAt=Fr 18:00\r\n");
    dir.WriteFile("config/connect.dat", "InboundSMTPSizeException=1.2.3.4,,10\r\n");
    dir.WriteFile("config/autocc.dat", "AutoCC=w,000000000,t\r\n");
    dir.WriteFile("config/replace.dat", "ReplaceRule=a,b\r\n");
    dir.WriteFile("config/domain.dat", "HostedDomain=example.com,Enabled,Postmaster\r\n");
    dir.WriteFile("config/respond.dat", "AutoResponder=r,Enabled,No,S,,,,,,\r\n");
    dir.WriteFile("config/mailscan.dat", "ScanDir=/d,l,,No\r\n");
    dir.WriteFile("config/userlink.dat", "UserName=n\r\n");
    dir.WriteFile("config/access.dat", "GroupAccess=g,E,E,E\r\n");
    dir.WriteFile("config/SYSM0024.TXT", ";c\r\nEnabled=Yes\r\nSubject=Hello\r\n");
    dir.WriteFile("config/Ravelin.dat", "RavelinRule=R1,R,d\r\n");
    dir.WriteFile("config/MIMEType.dat", "[S]\r\nMimeType=.a,b/c,d\r\n");
    AdminModel model;
    model.BaseDirectory = dir.path() + "/";
    InitModelDefaults(model);
    LoadAllConfig(model);
    EXPECT_EQ(model.PrimaryDomain, "example.com");
    // The braces need one common type, so these are pointers to the table holders, hence the
    // double step in the loop. A count of exactly 1 fails both when a reader is left out and when
    // one runs twice over the same file.
    for (auto* list : {&model.AliasTable, &model.ParseToTable, &model.ETRNActivatorTable,
                       &model.UserAccountTable, &model.ScheduleTable, &model.SizeExceptionTable,
                       &model.AutoCCTable, &model.ReplaceRuleTable, &model.HostedDomainTable,
                       &model.AutoResponderTable, &model.ScanDirTable, &model.UserLinkUserTable,
                       &model.GroupAccessTable, &model.RavelinRuleTable, &model.MimeTypeTable}) {
        EXPECT_EQ((*list)->RowCount(), 1);
    }
    // This table is checked by its last row rather than by its row count; the subject is optional,
    // so the expected text is wrapped to match.
    EXPECT_EQ(model.SystemMessageTable->GetTail()->RecordAs<SystemMessageEntry>()->subject,
              std::optional<std::string>("Hello"));
    EXPECT_TRUE(model.DamagedConfigFiles.empty());
}

}  // namespace
}  // namespace veltrane::admin
