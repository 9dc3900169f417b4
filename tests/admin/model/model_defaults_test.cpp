/*
 * Pins what a model holds when no configuration file supplies a value. The fixture prepares an
 * empty config folder and lays down the defaults, so loading there must leave those defaults in
 * place. The audit events and the system messages get their rows even so, while the other lists
 * exist but stay empty. A bare model that skips this preparation must hold a zero port and no list
 * objects. The last test checks how a fixed-width text truncates and how it takes null.
 */
#include <gtest/gtest.h>

#include "model_fixture.h"

namespace veltrane::admin {
namespace {

using EmptyConfigTest = ModelFixture;

TEST_F(EmptyConfigTest, GivesEveryDefaultTheAuditEventsAndTheSystemMessages) {
    LoadAllConfig(model_);
    const AdminModel& m = model_;
    // The config folder exists but holds nothing, so this also states that an absent file does not
    // count as a damaged one.
    EXPECT_TRUE(m.DamagedConfigFiles.empty());

    // A sample of every kind and file: each the server's own default, so that
    // a file without the key shows what the server runs.
    EXPECT_EQ(m.HouseKeeping, 22);
    EXPECT_EQ(m.POPServerListenPort, 110);
    EXPECT_EQ(m.KavrinServerListenPort, 13976);
    EXPECT_EQ(m.DNSQueryPort, 53);
    EXPECT_EQ(m.UseNETDB, 0);
    EXPECT_EQ(m.MaxNNTPClients, 256);
    EXPECT_EQ(m.EnablePOPServer, 0);  // what the server runs without the key
    EXPECT_EQ(m.EnableETRNServer, 0);
    EXPECT_EQ(m.EnableETRNClient, 0);
    EXPECT_EQ(m.HTTPClientTimeout, 30);
    EXPECT_EQ(m.WatchDogCycle, 15);
    EXPECT_EQ(m.DNSCacheMinimumAge, -1);
    EXPECT_EQ(m.MXCacheMaximumAge, -1);
    EXPECT_EQ(m.LogLevel, kLogLevelDiagnostic);
    EXPECT_EQ(m.LogStartMode, 0);
    EXPECT_EQ(m.RollLog, 0);
    EXPECT_EQ(m.OfflineLogSize, 50);
    EXPECT_EQ(m.NotifyConnections, 4);
    EXPECT_EQ(m.HostDomainMessage, "You have a new mail message");
    EXPECT_EQ(m.RemoteDomainMessage, "You have a new internet mail message");
    EXPECT_EQ(m.TCPPacketSize, 1024);
    EXPECT_EQ(m.VeltraneServerScope, kScopeAny);  // the server's default
    EXPECT_EQ(m.AllowSMTPRelaying, 0);
    EXPECT_EQ(m.MaxSMTPHops, 30);
    EXPECT_EQ(m.AuditStoreMode, kAuditIndexed);
    EXPECT_EQ(m.LineWrapEnd, 80);
    EXPECT_EQ(m.SafeFileTTL, 14);
    EXPECT_EQ(m.DedupeTimeout, 240);
    EXPECT_EQ(m.EnableUserLink, 1);
    EXPECT_EQ(m.CreateWelcome, 1);
    EXPECT_EQ(m.Batch_AccountEnabled, 2);
    EXPECT_EQ(m.Batch_EnableNetNotify, 2);
    EXPECT_EQ(m.RealTimeMonitorDisplay, 1);
    EXPECT_EQ(m.SMTPRequeueInterval, 30);
    EXPECT_EQ(m.SMTPRequeueLimit, 8);
    EXPECT_EQ(m.PrePingTimeout, 30);
    EXPECT_EQ(m.MaxSMTPInboundMessageSize, 0);  // no limit until a file gives one
    EXPECT_EQ(m.ProcessLocal, 60);
    EXPECT_EQ(m.ScanForSystemUpdates, 15);
    EXPECT_EQ(m.OutboundMailSentOnMailAge, 0);
    EXPECT_EQ(m.OutboundMailSentOnMailboxLimit, 1);
    EXPECT_EQ(m.POPServerAllowBlankPasswords, 1);
    EXPECT_EQ(m.MaxPOPPasswordAttempts, 5);
    EXPECT_EQ(m.InboundMailScheduleType, 1);
    EXPECT_EQ(m.DefaultPriority, 3);
    EXPECT_EQ(m.PendrakeRetestInterval, 15);
    EXPECT_EQ(m.ScanReceivedLines, 1);
    EXPECT_TRUE(m.PrimaryDomain.empty());
    EXPECT_TRUE(m.RavelinPortalFromSMTPLocalRule.empty());

    Rows audit = RowsOf(*m.AuditEventTable);
    // The loop below uses the row number as an index into kAuditEventNames, and front() and back()
    // need at least one row, so a wrong count has to stop the test here.
    ASSERT_EQ(audit.size(), 16u);
    for (std::size_t i = 0; i < audit.size(); ++i) {
        EXPECT_EQ(audit[i], (std::vector<std::string>{kAuditEventNames[i], "F"}));
    }
    EXPECT_EQ(audit.front()[0], "Veltrane startup/shutdown");
    EXPECT_EQ(audit.back()[0], "Message print");

    // The fixed table holds twenty messages: numbers 1, 3 to 7, 9, 10 and 13 to 24.
    const StringTable& messages = *m.SystemMessageTable;
    ASSERT_EQ(messages.RowCount(), 20);
    std::vector<std::string> files;
    for (StringTableRow* row = messages.GetHead(); row; row = row->Next()) {
        auto* entry = row->RecordAs<SystemMessageEntry>();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->enabled, 0);
        EXPECT_EQ(entry->edited, 0);
        // No value is distinct from an empty text: a message that was not edited carries neither a
        // subject nor a body.
        EXPECT_FALSE(entry->subject.has_value());
        EXPECT_FALSE(entry->body.has_value());
        files.push_back(entry->file_name.str());
    }
    EXPECT_EQ(files.front(), "SYSM0001.TXT");
    // The file name follows the message number, padded to four digits, and not the row position.
    // Number 2 is not in the table, so the second row is SYSM0003.TXT.
    EXPECT_EQ(files[1], "SYSM0003.TXT");
    EXPECT_EQ(files.back(), "SYSM0024.TXT");
    auto* greeting = messages.GetTail()->RecordAs<SystemMessageEntry>();
    EXPECT_EQ(greeting->kind, kSystemGreeting);
    EXPECT_EQ(messages.GetTail()->Column(0), "SMTP server greeting message");

    auto lists = model_.Lists();
    ASSERT_EQ(lists.size(), static_cast<std::size_t>(kListCount));
    for (auto* list : lists) {
        // Lists() yields the addresses of the model's own table pointers. Dereferencing one tells
        // whether the table exists, and comparing the address, as the next line does, tells which
        // member it is.
        ASSERT_TRUE(*list);
        if (list == &model_.AuditEventTable || list == &model_.SystemMessageTable) continue;
        EXPECT_EQ((*list)->RowCount(), 0);
    }
    EXPECT_EQ(m.UserAccountTable->ColumnCount(), 3);
    EXPECT_TRUE(m.UserAccountTable->OwnsRecords());
    EXPECT_FALSE(m.RavelinRuleTable->OwnsRecords());
    EXPECT_EQ(m.MimeTypeTable->ColumnCount(), 4);
}

TEST(ModelWithoutBaseDirectoryTest, StaysClearedAndHasNoLists) {
    AdminModel model;
    // InitModelDefaults has not run here, so the port is 0 and not the 110 expected by the test
    // above.
    EXPECT_EQ(model.POPServerListenPort, 0);
    for (auto* list : model.Lists()) EXPECT_FALSE(*list);
}

TEST(FixedTextTest, CutsToItsWidthLessTheTerminator) {
    // The width counts the terminator: four places leave room for three characters, so "abcdef"
    // becomes "abc".
    FixedText<4> text;
    text = "abcdef";
    EXPECT_EQ(text.str(), "abc");
    // Assigning null is allowed and empties the text.
    text = nullptr;
    EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace veltrane::admin
