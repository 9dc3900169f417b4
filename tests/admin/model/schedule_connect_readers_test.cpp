/*
 * Runs the readers of schedule.dat and connect.dat on small files written by each test and
 * compares the model afterwards. The schedule tests cover which times are accepted, how they are
 * ordered and what happens to values out of range. The connect tests cover alternative key names,
 * size exceptions and the comma-separated collector lines, whose passwords are stored encrypted
 * under a key taken from the server name. A test writes its file first and then calls the reader,
 * and some write the same file again to try further input.
 */
#include <gtest/gtest.h>

#include "common/des.h"
#include "model_fixture.h"

namespace veltrane::admin {
namespace {

using ScheduleConnectTest = ModelFixture;

TEST_F(ScheduleConnectTest, ProcessAtEntriesAreCheckedAndOrderedByDayThenTime) {
    struct Case {
        const char* value;
        bool accepted;
    };
    // The day is two letters in any case, and the separator may be a hyphen. Hours and minutes
    // need two digits each, run to 23 and 59, and nothing may follow them. 08:32 is a real time
    // but is refused, whereas 23:55 is accepted.
    const Case cases[] = {
        {"Mo 08:30", true},   {"mo 23:55", true},  {"Su 00:00", true}, {"Xy 08:00", false},
        {"Mo 24:00", false},  {"Mo 08:60", false}, {"Mo 8:30", false}, {"Mo-08:30", true},
        {"Mo 08:30x", false}, {"Tu 0a:10", false}, {"We 12:00", true}, {"Mo 08:32", false},
    };
    for (const Case& c : cases) {
        // A new model for each case makes the row count speak for that one line alone.
        AdminModel model;
        model.BaseDirectory = model_.BaseDirectory;
        InitModelDefaults(model);
        WriteConfig("schedule.dat", std::string("[Schedule]\r\nProcessAt=") + c.value + "\r\n");
        ReadScheduleDat(model);
        EXPECT_EQ(model.ScheduleTable->RowCount(), c.accepted ? 1 : 0) << c.value;
    }

    // There is no section heading in this file, and the entries are still read.
    WriteConfig("schedule.dat",
                "ProcessAt=Tu 09:00\r\nProcessAt=Mo 17:00\r\nProcessAt=Mo 08:15\r\n"
                "ProcessAt=su 07:00\r\nProcessAt=Mo 17:00\r\n");
    ReadScheduleDat(model_);
    // Rows follow the week, with Monday first and Sunday last; sorting by day name would put
    // Sunday before Tuesday. The repeated Monday 17:00 stays as two rows.
    EXPECT_EQ(RowsOf(*model_.ScheduleTable), (Rows{{"Monday", "08:15"},
                                                   {"Monday", "17:00"},
                                                   {"Monday", "17:00"},
                                                   {"Tuesday", "09:00"},
                                                   {"Sunday", "07:00"}}));
}

TEST_F(ScheduleConnectTest, ScheduleScalarsAndLists) {
    WriteConfig("schedule.dat",
                "[Timers]\r\nProcessLocal=30\r\nInboundPOPProcessing=Scheduled\r\n"
                "ProcessRemote=45\r\nOutboundMailSentOnMailAge=No\r\n"
                "[Priority]\r\nDefaultPriority=9\r\nPriorityLevel2Accepted=x\r\n"
                "PriorityRestrictModeIPAddress=Deny\r\nPriorityHeaderField=X-Priority:\r\n"
                "PriorityRestrictEMailAddress=boss@example.com\r\n"
                "PriorityRestrictIPAddress=10.1.1.1\r\n"
                "PriorityRestrictIPAddress=10.0.0.0,255.0.0.0\r\n"
                "[Pendrake]\r\nPendrakeEnabled=Yes\r\nPendrakeHostServer=mon\r\n");
    ReadScheduleDat(model_);
    EXPECT_EQ(model_.ProcessLocal, 30);
    // This value must come from the file, since the default for this member is 1.
    EXPECT_EQ(model_.InboundMailScheduleType, 0);
    EXPECT_EQ(model_.InboundTollivaringCycle, 45);
    EXPECT_EQ(model_.OutboundMailSentOnMailAge, 0);
    EXPECT_EQ(model_.DefaultPriority, 3);         // out of range: the server's 3
    EXPECT_EQ(model_.PriorityLevel2Accepted, 0);  // the Y rule, as the server reads it
    EXPECT_EQ(model_.PriorityRestrictModeIPAddress, 1);
    EXPECT_EQ(model_.PendrakeEnabled, 1);
    EXPECT_EQ(model_.PendrakeHostServer, "mon");
    EXPECT_EQ(RowsOf(*model_.PriorityHeaderTable), (Rows{{"X-Priority:"}}));
    EXPECT_EQ(RowsOf(*model_.PriorityRestrictAddressTable), (Rows{{"boss@example.com"}}));
    // A line without a comma is passed by, as the server passes it by.
    EXPECT_EQ(RowsOf(*model_.PriorityRestrictIPTable), (Rows{{"10.0.0.0", "255.0.0.0"}}));

    // The two settings treat a bad number differently. DefaultPriority falls back to its default,
    // so both 9 and -1 give 3, while ProcessOutbox moves to the nearest bound, so 1 gives 5.
    WriteConfig("schedule.dat", "DefaultPriority=-1\r\nProcessOutbox=1\r\n");
    ReadScheduleDat(model_);
    EXPECT_EQ(model_.DefaultPriority, 3);
    EXPECT_EQ(model_.ProcessOutbox, 5);  // moved to the bound, as the server does
}

TEST_F(ScheduleConnectTest, ConnectScalarsAcceptOlderNames) {
    WriteConfig("connect.dat",
                "Destination=Direct\r\nRelayHost=relay.example\r\nRequeueInterval=20\r\n"
                "RequeueFrequency=4\r\nEnforceMaxIn=Yes\r\nMaxOutKb=500\r\nPrePing=no\r\n"
                "POPWithSMTPDelay=1500\r\n"
                "InboundSMTPSizeException=10.0.0.1,255.255.255.255,20000\r\n"
                "InboundSMTPSizeException=10.0.0.2,255.255.255.255\r\n");
    ReadConnectDat(model_);
    // The names in the file need not match the members: Destination fills SMTPSendMethod, and
    // RequeueFrequency fills SMTPRequeueLimit.
    EXPECT_EQ(model_.SMTPSendMethod, 1);
    EXPECT_EQ(model_.SMTPRelayHost, "relay.example");
    EXPECT_EQ(model_.SMTPRequeueInterval, 20);
    EXPECT_EQ(model_.SMTPRequeueLimit, 4);
    EXPECT_EQ(model_.EnforceMaxSMTPInboundSize, 1);
    // The number is kept as written, with no conversion from kilobytes to bytes.
    EXPECT_EQ(model_.MaxSMTPOutboundMessageSize, 500);
    EXPECT_EQ(model_.PrePing, 0);
    EXPECT_EQ(model_.POPWithSMTPDelay, 1500);
    // An exception without a size keeps its row and gets "0" in the third column, unlike the
    // address restriction without a comma, which yields no row.
    EXPECT_EQ(RowsOf(*model_.SizeExceptionTable), (Rows{{"10.0.0.1", "255.255.255.255", "20000"},
                                                        {"10.0.0.2", "255.255.255.255", "0"}}));
}

// Known answers computed independently:
//   printf 'secret\0\0' | openssl enc -des-ecb -provider legacy -provider default
//       -nopad -K $(printf 'mail.exa' | xxd -p) | xxd -p -u
TEST_F(ScheduleConnectTest, CollectorPasswordsAreDecryptedUnderTheServerName) {
    struct Case {
        std::string server;
        std::string stored;
        std::string plain;
    };
    // DES works on blocks of eight bytes, each written as 16 hex digits. "secret" is padded to one
    // block, and the 18 characters of "a much longer pass" take three blocks, or 48 digits. An
    // empty field stands for an empty password.
    std::vector<Case> cases = {
        {"mail.example.com", "D59849925E98273B", "secret"},
        // Servers sharing their first eight characters share the key.
        {"mail.exam", "D59849925E98273B", "secret"},
        {"pop", "56788F52AF5BAD9472ED05428C385074C53CA2228357E152", "a much longer pass"},
        {"pop", "", ""},
    };
    // Round trips through the writer's form.
    for (const char* password : {"x", "eightchr", "nine chars", "p@ss;word|with=stuff"}) {
        // The hosts are shorter than, longer than and exactly eight characters, to try the key on
        // both sides of its length. Four passwords with three hosts add 12 lines.
        for (const char* host : {"a", "pop.example.com", "exactly8"}) {
            cases.push_back({host, common::EncryptCollectorPassword(password, host), password});
        }
    }
    std::string file = "[POPHosts]\r\n";
    for (const Case& c : cases) {
        file += "POPCollector=" + c.server + ",login,Enabled," + c.stored +
                ",No,No,0,No,No,No,No,0,HeaderScan,,,,,,Spool,\r\n";
    }
    WriteConfig("connect.dat", file);
    ReadConnectDat(model_);
    // The loop below walks rows and cases in step and relies on the table keeping file order; with
    // fewer rows than cases it would run into null.
    ASSERT_EQ(model_.POPCollectorTable->RowCount(), static_cast<int>(cases.size()));
    StringTableRow* row = model_.POPCollectorTable->GetHead();
    for (const Case& c : cases) {
        EXPECT_EQ(row->RecordAs<PopCollectorRecord>()->password, c.plain) << c.server << c.stored;
        row = row->Next();
    }
    // Another server's key gives something else.
    EXPECT_NE(common::DecryptCollectorPassword("D59849925E98273B", "other.host"), "secret");
}

TEST_F(ScheduleConnectTest, CollectorLinesFillTheirRecords) {
    WriteConfig(
        "connect.dat",
        "[POPHosts]\r\n"
        "POPCollector=mail.example.com,fred,Enabled,D59849925E98273B,Yes,No,500,Yes,"
        "Enabled,No,Yes,100,Redirect,box,fw@example.com,relay,from@x,to@y,Leave,Rule,x\r\n"
        "POPCollector=pop,joe,Disabled,,No,Yes,0,No,No,Yes,No,0,mailbox,joe,,,,,Spool,\r\n"
        "POPCollector=pop,short,Enabled,,No,Yes,0,No,No,Yes,No,0,mailbox,joe,,,,,Spool\r\n");
    ReadConnectDat(model_);
    // The third line lacks the final comma of the second and must still give a row. Enabled and
    // Disabled become "T" and "F" in the first column.
    ASSERT_EQ(
        RowsOf(*model_.POPCollectorTable),
        (Rows{{"T", "mail.example.com", "fred"}, {"F", "pop", "joe"}, {"T", "pop", "short"}}));
    auto* a = model_.POPCollectorTable->GetHead()->RecordAs<PopCollectorRecord>();
    EXPECT_EQ(a->password, "secret");
    EXPECT_EQ(a->remove_after_download, 1);
    EXPECT_EQ(a->use_last, 0);
    EXPECT_EQ(a->maximum_size, 500);
    EXPECT_EQ(a->enforce_maximum_size, 1);
    // The field reads "Enabled" where its neighbours say "Yes"; both count as 1.
    EXPECT_EQ(a->delete_oversize, 1);
    EXPECT_EQ(a->respond_to_oversize, 0);
    EXPECT_EQ(a->double_pass, 1);
    EXPECT_EQ(a->cutoff_limit, 100);
    EXPECT_EQ(a->delivery_mode, kDeliverByRedirect);
    EXPECT_EQ(a->mailbox, "box");
    EXPECT_EQ(a->forward_address, "fw@example.com");
    EXPECT_EQ(a->redirect_server, "relay");
    EXPECT_EQ(a->redirect_mail_from, "from@x");
    EXPECT_EQ(a->redirect_rcpt_to, "to@y");
    EXPECT_EQ(a->redirect_failure, kRedirectFailureLeaveInMailbox);
    // The rule is the last field and takes the rest of the line, so the comma within it does not
    // split it.
    EXPECT_EQ(a->ravelin_rule, "Rule,x");
    // The tail is the line that ends in "Spool" without a comma, so the last check below shows
    // that this word is still read.
    auto* b = model_.POPCollectorTable->GetTail()->RecordAs<PopCollectorRecord>();
    EXPECT_EQ(b->password, "");
    EXPECT_EQ(b->delivery_mode, kDeliverToMailbox);
    EXPECT_EQ(b->redirect_failure, kRedirectFailureToSpooler);
}

}  // namespace
}  // namespace veltrane::admin
