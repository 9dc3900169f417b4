// The sample base directory of the repository loads completely: no file is
// damaged and every list line of it becomes a row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/password_codec.h"
#include "model_fixture.h"
#include "platform/sys/ascii.h"

namespace veltrane::admin {
namespace {

// Four steps up from this file pass model, admin and tests and reach the root of the source tree.
// The path comes from __FILE__, so if the compiler was given a relative path, the test has to run
// from the directory that path starts in.
std::filesystem::path SampleBase() {
    // This file lives in tests/admin/model of the source tree.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
           "sample" / "base";
}

// The number of lines of a sample file whose key is `key` (any letter case).
int CountLines(const std::string& file, const std::string& key) {
    // Binary mode may leave a carriage return at the end of a line, but that belongs to the value
    // and does not disturb the key. A file that cannot be opened gives a count of 0.
    std::ifstream in(SampleBase() / "config" / file, std::ios::binary);
    int count = 0;
    std::string line;
    while (std::getline(in, line)) {
        // The first equals sign ends the key, so a value may contain more of them. Section
        // headings and blank lines have none and are passed over.
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq);
        while (!k.empty() && k.back() == ' ') k.pop_back();
        if (sys::EqualsNoCase(k, key)) {
            ++count;
        }
    }
    return count;
}

TEST(SampleBaseTest, LoadsCompletely) {
    ASSERT_TRUE(std::filesystem::exists(SampleBase() / "config"));
    AdminModel model;
    model.BaseDirectory = SampleBase().string() + "/";
    // The order matters: the base directory tells the readers where to look, and the defaults must
    // be in place before loading so that values from the files replace them and not the other way
    // round.
    InitModelDefaults(model);
    LoadAllConfig(model);
    EXPECT_TRUE(model.DamagedConfigFiles.empty());

    struct ListFile {
        const char* file;
        const char* key;
        std::unique_ptr<StringTable> AdminModel::*list;
    };
    using M = AdminModel;
    // One file can feed several lists, so each entry pairs a file with one key and the member that
    // receives its lines. CountLines opens the names as spelled here, which matters on a file
    // system that tells upper from lower case.
    const ListFile lists[] = {
        {"ALIAS.DAT", "AliasAccount", &M::AliasTable},
        {"PARSE.DAT", "To", &M::ParseToTable},
        {"PARSE.DAT", "From", &M::ParseFromTable},
        {"VELTRANE.DAT", "POPAddressSecurity", &M::POPFirewallTable},
        {"VELTRANE.DAT", "SMTPAddressSecurity", &M::SMTPFirewallTable},
        {"VELTRANE.DAT", "AntiRelayAddressSecurity", &M::AntiRelayTable},
        {"VELTRANE.DAT", "KavrinAddressSecurity", &M::KavrinFirewallTable},
        {"VELTRANE.DAT", "KavrinPassword", &M::KavrinAccessTable},
        {"VELTRANE.DAT", "PersistentLogin", &M::PersistentLoginTable},
        {"VELTRANE.DAT", "TollivarPath", &M::TollivarPathTable},
        {"VELTRANE.DAT", "SMTPToSpoolDir", &M::SpoolRedirectTable},
        {"ETRN.DAT", "ETRNServerQueue", &M::ETRNServerQueueTable},
        {"ETRN.DAT", "ETRNActivator", &M::ETRNActivatorTable},
        {"USERS.DAT", "UserAccount", &M::UserAccountTable},
        {"CONNECT.DAT", "POPCollector", &M::POPCollectorTable},
        {"CONNECT.DAT", "InboundSMTPSizeException", &M::SizeExceptionTable},
        {"SCHEDULE.DAT", "ProcessAt", &M::ScheduleTable},
        {"SCHEDULE.DAT", "PriorityHeaderField", &M::PriorityHeaderTable},
        {"REPLACE.DAT", "ReplaceRule", &M::ReplaceRuleTable},
        {"AUTOCC.DAT", "AutoCC", &M::AutoCCTable},
        {"RESPOND.DAT", "AutoResponder", &M::AutoResponderTable},
        {"DOMAIN.DAT", "HostedDomain", &M::HostedDomainTable},
        {"DOMAIN.DAT", "RemoteDomain", &M::RemoteDomainTable},
        {"MAILSCAN.DAT", "ScanDir", &M::ScanDirTable},
        {"USERLINK.DAT", "UserName", &M::UserLinkUserTable},
        {"RAVELIN.DAT", "RavelinRule", &M::RavelinRuleTable},
    };
    // Comparing with an independent count of lines catches a reader that drops a line as well as
    // one that adds a row twice.
    for (const ListFile& l : lists) {
        EXPECT_EQ((model.*l.list)->RowCount(), CountLines(l.file, l.key)) << l.file << " " << l.key;
    }

    EXPECT_EQ(model.PrimaryDomain, "veltrane.test");
    // GetHead() gives null for an empty table, so the row count is asserted before the first row
    // is used.
    ASSERT_GE(model.HostedDomainTable->RowCount(), 1);
    EXPECT_EQ(model.HostedDomainTable->GetHead()->Column(1), "veltrane.test");
    ASSERT_GE(model.UserAccountTable->RowCount(), 2);
    EXPECT_EQ(model.UserAccountTable->GetHead()->Column(1), "alice");
    EXPECT_EQ(model.UserAccountTable->GetHead()->Column(0), "T");
    // These are the same 16 and 20 rows that an empty config folder yields; loading real files
    // must neither add to them nor remove any.
    EXPECT_EQ(model.AuditEventTable->RowCount(), 16);
    EXPECT_EQ(model.SystemMessageTable->RowCount(), 20);
}

}  // namespace
}  // namespace veltrane::admin
