// Save & Apply and a list in Deny mode that the server will hold empty: the
// operator is asked first, naming the list and its effect, and No saves
// nothing; lists in Allow mode, lists left as they were and lists that keep
// an entry the server reads go by without a question.
#include <filesystem>
#include <functional>

#include "admin/model/save_and_apply.h"
#include "admin/model/setting_recorders.h"
#include "builder_fixture.h"

namespace veltrane::admin {
namespace {

// Drives OnSaveAndApply() with a console held in memory and judges the outcome by the questions it
// recorded, the bytes of Veltrane.dat and the delta files in the test folder. SetUp() writes a
// configuration with three address lists, loads it into model_ and keeps the file's bytes in
// before_, so that a saved file can be told from an untouched one. Edits are made on a console
// page filled by Edit(), or in the model through RecordIntSetting(). The edit and the operator's
// answer must both be in place before the save, which asks while it runs.
class DenyListWarningTest : public BuilderFixture {
  protected:
    void SetUp() override {
        BuilderFixture::SetUp();
        // SMTP and RCPT TO start in Deny mode with one entry, so taking row 0 away empties them;
        // POP starts in Allow mode with two.
        WriteConfig("Veltrane.dat",
                    "[Advanced]\r\nSpoolRestartDelay=5\r\n[Firewall]\r\nSMTPSecurityMode=Deny\r\n"
                    "POPSecurityMode=Allow\r\n[SMTP Firewall]\r\nSMTPAddressSecurity=10.9.9.9,\r\n"
                    "[POP Firewall]\r\nPOPAddressSecurity=10.9.9.9,\r\n"
                    "POPAddressSecurity=127.0.0.1/32,\r\n"
                    "[Address Rejection]\r\nRCPTTOSecurityMode=Deny\r\n"
                    "RCPTTORejectionAddress=only@veltrane.test\r\n");
        LoadAllConfig(model_);
        before_ = dir_.ReadFile("config/Veltrane.dat");
    }

  public:
    // Public because the case lambdas work through a DenyListWarningTest&, by which a TEST_F body,
    // being a derived class, cannot reach protected members.
    AdminModel& Model() { return model_; }
    // Filling the page from the model's table first makes its rows follow the file's lines: row 0
    // of the POP list is 10.9.9.9.
    MemoryListPage& Edit(int page, std::unique_ptr<StringTable> AdminModel::*list) {
        MemoryListPage& p = console_.Page(page);
        p.LoadFrom(*(model_.*list));
        MarkModified(model_);
        return p;
    }

  protected:
    bool AnyDeltaFile() const {
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            if (e.path().filename().string().find(".DL") != std::string::npos) return true;
        return false;
    }
    std::string before_;
};

TEST_F(DenyListWarningTest, AListTheServerWillHoldEmptyIsSavedOnlyAfterTheOperatorSaysYes) {
    struct Case {
        const char* what;
        std::function<void(DenyListWarningTest&)> edit;
        const char* named;  // a text of the question; null: no question
    };
    const Case cases[] = {
        {"the SMTP firewall's only entry removed",
         [](DenyListWarningTest& t) {
             t.Edit(pages::kSMTPFirewall, &AdminModel::SMTPFirewallTable).RemoveRow(0);
         },
         "The SMTP Service Firewall is set to Deny access and lists no entry: every SMTP client "
         "will be refused"},
        {"the POP firewall set to Deny, its entry the server reads removed",
         [](DenyListWarningTest& t) {
             RecordIntSetting(t.Model(), t.Model().POPSecurityMode, 1, "SET", "POPSecurityMode",
                              CommandFrom("SET,OPT|Allow|Deny,POPSecurityMode,"
                                          "config\\Veltrane.dat,[Firewall],"));
             t.Edit(pages::kPOPFirewall, &AdminModel::POPFirewallTable).RemoveRow(0);
         },
         "The POP Service Firewall is set to Deny access and lists only entries the server does "
         "not read"},
        {"the only RCPT TO rejection entry removed",
         [](DenyListWarningTest& t) {
             t.Edit(pages::kRCPTTORejection, &AdminModel::RcptToRejectionTable).RemoveRow(0);
         },
         "The RCPT TO rejection list is set to Deny access and lists no entry: every recipient "
         "will be refused"},
        {"the SMTP firewall's entry replaced by another",
         [](DenyListWarningTest& t) {
             t.Edit(pages::kSMTPFirewall, &AdminModel::SMTPFirewallTable).SetText(0, 0, "10.9.9.8");
         },
         nullptr},
        {"the POP firewall, in Allow mode, emptied",
         [](DenyListWarningTest& t) {
             // From the last row up: removing row 0 first would move the other entry to row 0 and
             // leave no row 1.
             MemoryListPage& p = t.Edit(pages::kPOPFirewall, &AdminModel::POPFirewallTable);
             p.RemoveRow(1);
             p.RemoveRow(0);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        for (bool yes : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (yes ? ", Yes" : ", No"));
            // A new console drops the questions and page edits of the run before, then SetUp()
            // restores file and model. The answer is set after this line, which would otherwise
            // lose it.
            console_ = MemoryConsole();
            SetUp();
            c.edit(*this);
            console_.answer_yes = yes;
            SaveReport report = OnSaveAndApply(model_, console_);
            if (!c.named) {
                EXPECT_TRUE(console_.questions.empty());
                EXPECT_NE(dir_.ReadFile("config/Veltrane.dat"), before_);
                continue;
            }
            ASSERT_EQ(console_.questions.size(), 1u);
            EXPECT_NE(console_.questions[0].text.find(c.named), std::string::npos)
                << console_.questions[0].text;
            EXPECT_EQ(report.declined, !yes);
            EXPECT_EQ(AnyDeltaFile(), yes);
            EXPECT_EQ(dir_.ReadFile("config/Veltrane.dat") == before_, !yes);
            EXPECT_EQ(model_.ModifiedFlag, yes ? 0 : 1) << "a declined save keeps the edit";
            // A delta file left by a Yes run could make the AnyDeltaFile() check of the next No
            // run fail.
            for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
                if (e.path().filename().string().find(".DL") != std::string::npos)
                    std::filesystem::remove(e.path());
        }
    }
}

// A save that leaves a Deny list as it stands asks nothing, however empty it is.
TEST_F(DenyListWarningTest, AnotherChangeAsksNothingOfAListLeftAsItWas) {
    // Deny mode without an [SMTP Firewall] section: the list is empty before the edit as well as
    // after it.
    WriteConfig("Veltrane.dat",
                "[Advanced]\r\nSpoolRestartDelay=5\r\n[Firewall]\r\n"
                "SMTPSecurityMode=Deny\r\n");
    LoadAllConfig(model_);
    RecordIntSetting(model_, model_.SpoolRestartDelay, 6, "SET", "SpoolRestartDelay",
                     CommandFrom("SET,INT,SpoolRestartDelay,config\\Veltrane.dat,[Advanced],"));
    SaveReport report = OnSaveAndApply(model_, console_);
    EXPECT_TRUE(console_.questions.empty());
    EXPECT_EQ(report.delta_lines, 1);
}

}  // namespace
}  // namespace veltrane::admin
