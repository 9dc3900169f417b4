/*
 * Checks how ReadMainConfig turns the lines of the main file into model members, list tables and
 * reports. A table of small files covers single values: spelling of keys, number parsing, ranges
 * and option words. The later tests cover text lengths, the lines that add rows, and lines too
 * long to read. Results arrive by three ways: the members and tables themselves, UnreadConfigLines
 * for lines passed by, and DamagedConfigFiles for a file whose reading stopped early. Where a file
 * is expected to change nothing, the value checked is the default.
 */
#include <gtest/gtest.h>

#include "common/password_codec.h"
#include "model_fixture.h"

namespace veltrane::admin {
namespace {

using MainConfigTest = ModelFixture;

// One file text, the member to look at afterwards and the value it must have. A text whose effect
// reaches several members appears once for each of them.
struct NumberCase {
    const char* lines;
    std::int32_t AdminModel::*member;
    std::int32_t expected;
};

// Each case is a file of its own, read into fresh defaults.
TEST_F(MainConfigTest, ScalarLinesFollowTheirKind) {
    using M = AdminModel;
    // Numbers are read from their leading digits, so 23x gives 23 and abc gives 0. A port keeps
    // only its low 16 bits: 65561 - 65536 = 25. A value out of range falls back to a fixed value
    // instead of the nearest limit, so NotifyConnections gives 4 for both 0 and 1000. A line
    // starting with ";" or with a blank is not read, which is why HouseKeeping stays at 22 in that
    // case. Later lines win, whether they use the older or the current name.
    const NumberCase cases[] = {
        // number, older names, later line wins
        // (the older names as the server reads them: POP_OUT listens, POP_IN collects)
        {"POP_OUT=1110\r\nPOPServerListenPort=2110\r\n", &M::POPServerListenPort, 2110},
        {"POPServerListenPort=2110\r\nPOP_OUT=1110\r\n", &M::POPServerListenPort, 1110},
        {"POP_IN=995\r\n", &M::POPCollectionPort, 995},
        {"POP_IN=995\r\n", &M::POPServerListenPort, 110},
        {"POPServerListenPort=65561\r\n", &M::POPServerListenPort, 25},
        {"remotemanageport=4000\r\n", &M::KavrinServerListenPort, 4000},
        {"DNSPort= 5353 \r\n", &M::DNSQueryPort, 5353},
        {"HouseKeeping=abc\r\n", &M::HouseKeeping, 0},
        // out of range: the server's fallback
        {"HouseKeeping=-7x\r\n", &M::HouseKeeping, 22},
        {"HouseKeeping=99999999999\r\n", &M::HouseKeeping, 22},
        {"HouseKeeping=23x\r\n", &M::HouseKeeping, 23},
        {"HouseKeeping=\r\n", &M::HouseKeeping, 22},  // empty value: skipped
        {"[General]\r\n;HouseKeeping=5\r\n HouseKeeping=6\r\n", &M::HouseKeeping, 22},
        {"[Elsewhere]\nHouseKeeping=7", &M::HouseKeeping, 7},  // any section, LF, no last LF
        // yes, not-no
        {"UseNETDB=Xyz\r\n", &M::UseNETDB, 0},  // the Y rule, as the server reads it
        {"UseNETDB=no\r\n", &M::UseNETDB, 0},
        {"EnableXStealth=Xyz\r\n", &M::EnableXStealth, 0},
        {"EnableXStealth=yes\r\n", &M::EnableXStealth, 1},
        {"AllowPOPClients=No\r\n", &M::EnablePOPServer, 0},
        {"EnableSMTPConnection=No\r\n", &M::EnableSMTPOutRemoteDomain, 0},
        {"AllowBlankPasswords=Yes\r\n", &M::POPServerAllowBlankPasswords, 1},
        {"UseNetWareAccounts=No\r\n", &M::EnableUserLink, 0},
        {"GlobalPasswords=Yes\r\n", &M::ForceNetWarePasswordIntegration, 1},
        {"RemoteToPostMaster=Yes\r\n", &M::DivertUnknownSMTPToPostMaster, 1},
        // older names the server never reads, and so neither does the console
        {"EnableManagerInboundCC=Yes\r\n", &M::EnableManagerDownloadCC, 1},
        {"EnableManagerInboundCC=Yes\r\n", &M::EnableManagerInboundSMTPCC, 1},
        {"EnableManagerLocalCC=Yes\r\n", &M::EnableManagerLocalSMTPCC, 1},
        {"RemoteCheckFullUpgrade=Yes\r\n", &M::RemoteVersionCheckRequestUpgrade, 1},
        {"Batch_AccountEnabled=No\r\n", &M::Batch_AccountEnabled, 0},
        {"Batch_EnableForwarding=Yes\r\n", &M::Batch_EnableForwarding, 1},
        // ranges, as the server takes a value out of them
        {"NotifyConnections=0\r\n", &M::NotifyConnections, 4},
        {"NotifyConnections=1000\r\n", &M::NotifyConnections, 4},
        {"TCPPacketSize=4\r\n", &M::TCPPacketSize, 1024},
        {"TCPPacketSize=100000\r\n", &M::TCPPacketSize, 1024},
        {"CopyBufferSize=-3\r\n", &M::CopyBufferSize, 7},
        {"CopyBufferSize=9\r\n", &M::CopyBufferSize, 7},
        {"DedupeTimeout=0\r\n", &M::DedupeTimeout, 240},
        {"SafeFileTTL=400\r\n", &M::SafeFileTTL, 14},
        {"POPClientTimeout=100\r\n", &M::POPClientTimeout, 10},
        {"LogRollTime=24\r\n", &M::LogRollTime, 0},
        {"LogRollTime=23\r\n", &M::LogRollTime, 23},
        {"LogRollDay=7\r\n", &M::LogRollDay, 0},
        {"LogRollDay=6\r\n", &M::LogRollDay, 6},
        // ages
        {"DNSCacheMinimumAge=Disabled\r\n", &M::DNSCacheMinimumAge, -1},
        {"DNSCacheMinimumAge=15\r\n", &M::DNSCacheMinimumAge, 15},
        // options
        {"LogLevel=verbose\r\n", &M::LogLevel, kLogLevelVerbose},
        {"LogLevel=Diagnostic\r\n", &M::LogLevel, kLogLevelDiagnostic},
        {"LogLevel=limited\r\n", &M::LogLevel, kLogLevelLimited},
        {"LogLevel=None\r\n", &M::LogLevel, kLogLevelNone},
        {"LogLevel=Quiet\r\n", &M::LogLevel, kLogLevelNone},  // an unknown word: None
        {"LogStartMode=append\r\n", &M::LogStartMode, 0},
        {"LogRollFrequency=Weekly\r\n", &M::LogRollFrequency, 1},
        {"DNSTransport=tcp\r\n", &M::DNSTransport, 1},
        {"IP_KavrinBinding=manual\r\n", &M::IP_KavrinBinding, 1},
        {"POPSecurityMode=Deny\r\n", &M::POPSecurityMode, 1},
        {"AntiRelaySecurityMode=Allow\r\n", &M::AntiRelaySecurityMode, 0},
        {"VeltraneServerScope=Primary\r\n", &M::VeltraneServerScope, kScopePrimary},
        {"VeltraneServerScope=hosted\r\n", &M::VeltraneServerScope, kScopeHosted},
        {"VeltraneServerScope=Routed and Hosted\r\n", &M::VeltraneServerScope,
         kScopeRoutedAndHosted},
        {"VeltraneServerScope=Any\r\n", &M::VeltraneServerScope, kScopeAny},
        {"VeltraneServerScope=Xyz\r\n", &M::VeltraneServerScope, kScopeAny},
        {"AuditStoreMode=fixed\r\n", &M::AuditStoreMode, kAuditFixedWidth},
        {"AuditStoreMode=Indexed\r\n", &M::AuditStoreMode, kAuditIndexed},
        {"AuditRolloverMode=SevenDay\r\n", &M::AuditRolloverMode, 1},
        {"AuditDateFormat=dmy\r\n", &M::AuditDateFormat, 1},
        {"ManagerBandwidth=High\r\n", &M::KavrinBandwidth, 1},
        {"RealTimeMonitorDisplay=0\r\n", &M::RealTimeMonitorDisplay, 0},
        {"RealTimeMonitorDisplay=No\r\n", &M::RealTimeMonitorDisplay, 1},
        // older names that touch several members
        {"IP_Binding=Manual\r\n", &M::IP_POPBinding, 1},
        {"IP_Binding=Manual\r\n", &M::IP_HTTPBinding, 1},
        {"IP_Binding=Manual\r\n", &M::IP_KavrinBinding, 1},
        {"IP_Binding=Auto\r\n", &M::IP_SMTPBinding, 0},
        {"CLIENTTIMEOUT=20\r\n", &M::POPClientTimeout, 20},  // each in its own unit
        {"CLIENTTIMEOUT=20\r\n", &M::NNTPClientTimeout, 20},
        {"CLIENTTIMEOUT=20\r\n", &M::HTTPClientTimeout, 20},
    };
    for (const NumberCase& c : cases) {
        // A new model for each case keeps a value set by one text from passing the next one by
        // accident.
        AdminModel model;
        // The fixture's folder is shared, so each pass replaces the file the previous pass wrote.
        model.BaseDirectory = model_.BaseDirectory;
        InitModelDefaults(model);
        WriteConfig("VELTRANE.DAT", c.lines);  // any spelling of the name is found
        ReadMainConfig(model);
        // The member pointer is taken from c first and then applied to model. The text is printed
        // on failure because many cases share a member.
        EXPECT_EQ(model.*c.member, c.expected) << c.lines;
    }
}

TEST_F(MainConfigTest, TextsAreCutToTheirMembers) {
    // RemoteBindIP follows IP_Address so that the console's address ends as its own and not as the
    // shared one.
    WriteConfig("Veltrane.dat",
                "PrimaryDomain=example.org\r\n"
                "RemotePostMasterName=admin@example.org\r\n"
                "IP_Address=" +
                    std::string(40, '1') +
                    "\r\n"
                    "RemoteBindIP=127.0.0.1\r\n"
                    "DNSServer1=" +
                    std::string(100, 'd') +
                    "\r\n"
                    "HostDomainMessage=  New mail  \r\n");
    ReadMainConfig(model_);
    EXPECT_EQ(model_.PrimaryDomain, "example.org");
    EXPECT_EQ(model_.PostmasterAddress, "admin@example.org");
    // An address keeps 31 of the 40 characters, and the one line fills the POP and the HTTP
    // address alike.
    EXPECT_EQ(model_.IP_POPBindAddress, std::string(31, '1'));
    EXPECT_EQ(model_.IP_HTTPBindAddress, std::string(31, '1'));
    EXPECT_EQ(model_.IP_KavrinBindAddress, "127.0.0.1");
    // A DNS server name has more room: 63 of the 100 characters stay. Cutting a text this way does
    // not stop the reading, as the line after it shows.
    EXPECT_EQ(model_.DNSServer1, std::string(63, 'd'));
    // Blanks around the value are dropped, the one between the words is kept.
    EXPECT_EQ(model_.HostDomainMessage, "New mail");
}

TEST_F(MainConfigTest, ListLinesFillTheirTables) {
    // The password goes into the file in its encoded form, and the rows below must show the plain
    // text again, so the reader has to undo this step.
    std::string pw = common::PasswordTextCodec("s3cret", 0);
    // Most kinds of line come with a malformed partner, to show whether such a line is dropped,
    // kept as a bare row or filled up with zeros.
    WriteConfig("Veltrane.dat",
                "POPAddressSecurity=10.0.0.0,255.0.0.0\r\n"
                "POPAddressSecurity=no-comma\r\n"
                "AntiRelayAddressSecurity=127.0.0.1,\r\n"
                "SMTPToSpoolDir=fred\r\n"
                "MAILFROMRejectionAddress=spam@example.com\r\n"
                "PrintDisplayType=text/plain\r\n"
                "PersistentLogin=nw1,admin," +
                    pw +
                    "\r\n"
                    "PersistentLogin=nw2,admin\r\n"
                    "NetNotifyServer=srv,user," +
                    pw +
                    "\r\n"
                    "KavrinPassword=Operators," +
                    pw +
                    ",11000011\r\n"
                    "KavrinPassword=Viewers," +
                    pw +
                    ",1100001\r\n"
                    "KavrinPassword=Broken\r\n"
                    "TollivarPath=/trig/a.trg,00102221\r\n"
                    "TollivarPath=/trig/b.trg,0010222\r\n"
                    "TollivarPath=/trig/c.trg,00102231\r\n"
                    "TollivarPath=/trig/nocomma\r\n"
                    "AuditEvent=pop client DOWNLOAD,Enabled\r\n"
                    "AuditEvent=Security events,enabled\r\n"
                    "AuditEvent=Security events,Disabled\r\n"
                    "AuditEvent=No such event,Enabled\r\n");
    ReadMainConfig(model_);
    EXPECT_EQ(RowsOf(*model_.POPFirewallTable), (Rows{{"10.0.0.0", "255.0.0.0"}}));
    // A comma with nothing after it is enough: the mask is then an empty text.
    EXPECT_EQ(RowsOf(*model_.AntiRelayTable), (Rows{{"127.0.0.1", ""}}));
    EXPECT_EQ(RowsOf(*model_.SpoolRedirectTable), (Rows{{"fred"}}));
    EXPECT_EQ(RowsOf(*model_.MailFromRejectionTable), (Rows{{"spam@example.com"}}));
    EXPECT_EQ(RowsOf(*model_.PrintDisplayTypeTable), (Rows{{"text/plain"}}));
    // The line for nw2 has no password field and gives no row.
    EXPECT_EQ(RowsOf(*model_.PersistentLoginTable), (Rows{{"nw1", "admin", "s3cret"}}));
    EXPECT_EQ(RowsOf(*model_.NetNotifyServerTable), (Rows{{"srv", "user", "s3cret"}}));

    // All three lines become rows, even the one without a comma; the assertion guards the steps
    // from row to row below.
    ASSERT_EQ(model_.KavrinAccessTable->RowCount(), 3);
    auto* ops = model_.KavrinAccessTable->GetHead()->RecordAs<KavrinAccessRecord>();
    EXPECT_EQ(ops->password, "s3cret");
    // Eight digits give eight privileges, one for each digit.
    EXPECT_EQ(ops->privileges, (std::array<std::int32_t, 8>{1, 1, 0, 0, 0, 0, 1, 1}));
    EXPECT_FALSE(ops->no_comma);
    StringTableRow* viewersRow = model_.KavrinAccessTable->GetHead()->Next();
    auto* viewers = viewersRow->RecordAs<KavrinAccessRecord>();
    EXPECT_EQ(viewersRow->Column(0), "Viewers");
    EXPECT_EQ(viewers->password, "s3cret");
    // With seven digits instead of eight the whole text is refused and every privilege is 0,
    // although the password is still read. The trigger folders below treat a short text
    // differently.
    EXPECT_EQ(viewers->privileges, (std::array<std::int32_t, 8>{}));
    // A line without a comma is a row of its whole text, holding nothing the
    // server reads, as a trigger folder without options is.
    EXPECT_EQ(model_.KavrinAccessTable->GetTail()->Column(0), "Broken");
    EXPECT_TRUE(model_.KavrinAccessTable->GetTail()->RecordAs<KavrinAccessRecord>()->no_comma);

    // The line without a comma counts as a row here too.
    ASSERT_EQ(model_.TollivarPathTable->RowCount(), 4);
    StringTableRow* row = model_.TollivarPathTable->GetHead();
    EXPECT_EQ(row->Column(0), "/trig/a.trg");
    // The values do not stand in the order of the digits: 00102221 in the file becomes 0, 2, 0, 2,
    // 1, 2, 0, 1. The rows below show two of the places, as the missing eighth digit clears the
    // last value and the 3 in seventh place clears the sixth value.
    EXPECT_EQ(row->RecordAs<TollivarPathOptions>()->values,
              (std::array<std::int32_t, 8>{0, 2, 0, 2, 1, 2, 0, 1}));
    // As the server reads them: a short text padded with "0", a digit that is
    // no override 0.
    EXPECT_EQ(row->Next()->RecordAs<TollivarPathOptions>()->values,
              (std::array<std::int32_t, 8>{0, 2, 0, 2, 1, 2, 0, 0}));
    EXPECT_EQ(row->Next()->Next()->RecordAs<TollivarPathOptions>()->values,
              (std::array<std::int32_t, 8>{0, 2, 0, 2, 1, 0, 0, 1}));
    // A folder without options is a row holding none the server reads.
    StringTableRow* bare = row->Next()->Next()->Next();
    // has_options tells this folder apart from one whose options are all 0, so look at it before
    // using the values.
    EXPECT_EQ(bare->Column(0), "/trig/nocomma");
    EXPECT_FALSE(bare->RecordAs<TollivarPathOptions>()->has_options);
    EXPECT_TRUE(row->RecordAs<TollivarPathOptions>()->has_options);
    // The lines the server passes by are no rows, but told with their reason.
    EXPECT_EQ(model_.UnreadConfigLines,
              (std::vector<AdminModel::UnreadLine>{
                  {"config\\Veltrane.dat", "POPAddressSecurity", "no-comma",
                   "has no comma after the address (the line is address, comma, mask)"}}));

    // The table has its sixteen events from the start, and the lines only switch them on or off.
    // The unknown event therefore adds no row.
    Rows audit = RowsOf(*model_.AuditEventTable);
    ASSERT_EQ(audit.size(), 16u);
    // The event was matched in any letter case, and the row keeps the table's own spelling.
    EXPECT_EQ(audit[13], (std::vector<std::string>{"POP client download", "T"}));
    // Enabled first and disabled by a later line, so the last one decides.
    EXPECT_EQ(audit[14], (std::vector<std::string>{"Security events", "F"}));
    // No line names this event, so it stays off.
    EXPECT_EQ(audit[0][1], "F");
}

TEST_F(MainConfigTest, ALineTooLongStopsTheFileAndMarksItDamaged) {
    // The middle line is the one too long, with a good setting on either side to show where the
    // reading ends.
    WriteConfig("Veltrane.dat", "HouseKeeping=5\r\nPrimaryDomain=" + std::string(1100, 'x') +
                                    "\r\nMaxSMTPHops=9\r\n");
    ReadMainConfig(model_);
    // What was read before the bad line stays in the model.
    EXPECT_EQ(model_.HouseKeeping, 5);
    EXPECT_EQ(model_.MaxSMTPHops, 30);  // never reached
    // Lines are counted from 1, so the long one is number 2. The path is reported with a backslash
    // and relative to the base directory.
    EXPECT_EQ(model_.DamagedConfigFiles,
              (std::vector<AdminModel::DamagedFile>{{"config\\Veltrane.dat", 2}}));
}

TEST_F(MainConfigTest, ALongValueWithBlanksAroundItIsStillReportedAsDamaged) {
    // Trimming makes the cut value shorter than the limit: still damaged.
    WriteConfig("Veltrane.dat", "PrimaryDomain = " + std::string(1100, 'x') + "\r\nMaxSMTPHops=9");
    // The blank after "=" belongs to the part that is cut, so the test for length has to come
    // before trimming or must not depend on the trimmed size.
    ReadMainConfig(model_);
    // The default of 30 shows that the next line, which asks for 9, was not reached.
    EXPECT_EQ(model_.MaxSMTPHops, 30);
    EXPECT_EQ(model_.DamagedConfigFiles,
              (std::vector<AdminModel::DamagedFile>{{"config\\Veltrane.dat", 1}}));
}

TEST_F(MainConfigTest, AValueOf1023CharactersIsReadWhole) {
    // The longest value that still fits; the damaged cases above use 1100 characters.
    WriteConfig("Veltrane.dat", "LogFile=" + std::string(1023, 'l') + "\r\nMaxSMTPHops=9\r\n");
    ReadMainConfig(model_);
    EXPECT_EQ(model_.LogFile.size(), 1023u);
    // The line after the long value is read as well, so nothing of that value was left over to be
    // taken for a line of its own.
    EXPECT_EQ(model_.MaxSMTPHops, 9);
    EXPECT_TRUE(model_.DamagedConfigFiles.empty());
}

}  // namespace
}  // namespace veltrane::admin
