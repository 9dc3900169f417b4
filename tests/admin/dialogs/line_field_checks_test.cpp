// Every item-dialog text bound for a configuration line is refused at OK (or
// at its Add loop's Enter Data) when its line cannot hold it: the dialog
// stays open with a message naming the text, and nothing is handed back. The
// same field takes a text its line can hold.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "admin/dialogs/auto_responder_dialog.h"
#include "admin/dialogs/domain_collector_dialogs.h"
#include "admin/dialogs/enter_data.h"
#include "admin/dialogs/ravelin_dialogs.h"
#include "admin/dialogs/schedule_autocc.h"
#include "admin/dialogs/system_message_dialogs.h"
#include "admin/dialogs/user_dialogs.h"
#include "admin/model/records.h"
#include "dialogs_test_app.h"
#include "platform/ui/controls.h"
#include "platform/ui/test_helpers.h"

namespace veltrane::admin {
namespace {

// The control is dereferenced unchecked, so id must name a button on d, which has to be open.
void Press(ui::Dialog& d, int id) { d.GetDlgItemAs<ui::Button>(id)->Click(); }

// One text field and what it may hold. The test calls Offer twice per case, once with bad and once
// with good, and make builds a new dialog each time, so nothing typed in the first run reaches the
// second.
struct LineFieldCase {
    const char* dialog;
    std::function<std::unique_ptr<ui::Dialog>()> make;
    int addId;  // the "&Add" button whose Enter Data takes the text; 0: the dialog's own edit
    int id;     // the edit the text is typed into
    std::string bad;
    std::string good;
    // Compared as a prefix, so it may stop wherever the rest of the wording does not matter.
    std::string refusal;  // how the message begins
};

// Records the dialogs need while open.
StringTable attachments{1, false}, security{1, false};
// At namespace scope the captureless lambdas in Cases can use these records, and the records
// outlive each dialog built on them. They are shared by all cases, so a case must not count on
// finding them fresh.
SystemMessageEntry message;
RavelinRuleRecord rule;

// Builds a factory for dialog type T. The arguments are captured by value, so the factory can
// still be called long after Make has returned. That also means a record would arrive as a const
// copy, which is why the dialogs built on the shared records have lambdas of their own in Cases.
template <class T, class... A>
std::function<std::unique_ptr<ui::Dialog>()> Make(A... args) {
    return [=] { return std::unique_ptr<ui::Dialog>(std::make_unique<T>(args...)); };
}

// One accented letter stored as two bytes, both outside the 0x20-0x7E range, so a text ending in
// it fails the character check without holding a comma or a bar.
const std::string kAccented = "caf\xC3\xA9";  // UTF-8 bytes above 0x7E

// The bad and good texts together pin down which separator each line minds. A subject refuses
// "Away, back Monday" but takes "Away | back Monday", while an attachment refuses "a|b.txt" but
// takes a colon, a backslash and a space.
std::vector<LineFieldCase> Cases() {
    using namespace ravelin;
    namespace ar = auto_responder;
    namespace dd = domain_dialogs;
    namespace ud = user_dialogs;
    namespace sm = system_messages;
    // Each call makes a new dialog, but attachments and security are the same two tables every
    // time.
    auto responder = [] {
        return std::unique_ptr<ui::Dialog>(
            std::make_unique<CEditAutoResponderDlg>("/nonexistent", attachments, security));
    };
    auto rules = [] { return std::unique_ptr<ui::Dialog>(std::make_unique<CEditRavelinRuleDlg>(rule, nullptr)); };
    auto sysMsg = [] { return std::unique_ptr<ui::Dialog>(std::make_unique<CEditSysMsgDlg>(message)); };
    auto sysText = [] { return std::unique_ptr<ui::Dialog>(std::make_unique<CEditSysMsgTextDlg>(message)); };
    auto mime = Make<CRavelinListDlg>(CRavelinListDlg::Kind::MimeTypes);
    auto files = Make<CRavelinListDlg>(CRavelinListDlg::Kind::FileNames);
    // The first edit of Enter Data. Offer reads the accepted text back from values[0], so the two
    // indexes must stay in step.
    const int entry = enter_data::kEditIds[0];
    // The entries are aggregates, filled in the field order of LineFieldCase: addId comes before
    // id, and a 0 there sends Offer down its path for the dialog's own edit.
    return {
        // The "&Add" loops: items of "|"-separated fields, and type-set keys.
        {"attachment", responder, ar::kAddAttachmentId, entry, "a|b.txt", "SYS:\\a b.txt",
         "Auto Responders: the attachment \"a|b.txt\""},
        {"security item", responder, ar::kAddSecurityId, entry, "a,b.com", "example.com",
         "Auto Responders: the security item"},
        {"AutoCC address", Make<CEditAutoCCAddressDlg>(), autocc::kAddId, entry, "a|b@x.com",
         "a@x.com", "AutoCC: the copy-to address"},
        {"MIME type", mime, kAddId, entry, "text/" + kAccented, "text/plain",
         "Ravelin Rules: the MIME type \"text/caf\xC3\xA9\" holds a character outside"},
        {"file name", files, kAddId, entry, "a,b.exe", "*.exe", "Ravelin Rules: the file name"},
        {"type-set description", rules, kAddId, entry, "Mail|Files", "Mail files",
         "Ravelin Rules: the type-set description"},
        // The dialogs' own edits: fields of comma-separated lines...
        {"subject", responder, 0, ar::kSubjectId, "Away, back Monday", "Away | back Monday",
         "Auto Responders: the subject"},
        {"reply address", responder, 0, ar::kReplyId, "a@x.com,b@x.com", "a@x.com",
         "Auto Responders: the reply address"},
        {"message file", responder, 0, ar::kFileId, "away" + kAccented + ".rsc", "away.rsc",
         "Auto Responders: the message file"},
        {"storage path", Make<CRavelinAttachmentStorageDlg>(), 0, kPathId, "C:\\a,b", "C:\\a|b",
         "Ravelin Rules: the storage path"},
        {"replacement file", Make<CRavelinAttachmentRemovalDlg>(), 0, kReplacementId, "r,1.rsc",
         "r1.rsc", "Ravelin Rules: the replacement file"},
        {"send-to address", Make<CRavelinAttachmentEMailDlg>(), 0, kSendToId, "a@x,b@x", "a@x",
         "Ravelin Rules: the send-to address"},
        {"reply message file", Make<CRavelinAttachmentEMailDlg>(), 0, kReplyFileId, "r,.rsc",
         "r.rsc", "Ravelin Rules: the reply message file"},
        {"alert address", Make<CRavelinAttachmentEMailDlg>(), 0, kAlertAddressId, "a@x,b@x",
         "a@x", "Ravelin Rules: the alert address"},
        {"alert message file", Make<CRavelinAttachmentEMailDlg>(), 0, kAlertFileId, "a,.rsc",
         "a.rsc", "Ravelin Rules: the alert message file"},
        {"scanner login", Make<CRavelinVirusScanDlg>(nullptr), 0, kLoginId, "scan,ner", "scanner",
         "Ravelin Rules: the scanner login"},
        {"scanner password", Make<CRavelinVirusScanDlg>(nullptr), 0, kPasswordId, "p,w", "p|w",
         "Ravelin Rules: the scanner password \"p,w\""},
        {"forward account", Make<CEditRemoteDomainDlg>(), 0, dd::kForwardId, "ann,bob", "ann",
         "Remote Domains: the forward account"},
        {"redirect server", Make<CPOPRedirectionDlg>(), 0, dd::kServerId, "mail,x.com",
         "mail.x.com", "POP Collectors: the redirect server"},
        {"redirect Mail From", Make<CPOPRedirectionDlg>(), 0, dd::kMailFromId, "a,b", "a@x.com",
         "POP Collectors: the redirect Mail From"},
        {"redirect Rcpt To", Make<CPOPRedirectionDlg>(), 0, dd::kRcptToId, "a,b", "a@x.com",
         "POP Collectors: the redirect Rcpt To"},
        {"mailbox", Make<CEditPOPCollectorDlg>(), 0, dd::kMailboxUserId, "ann,bob", "ann",
         "POP Collectors: the mailbox"},
        {"collector forward address", Make<CEditPOPCollectorDlg>(), 0, dd::kForwardAddressId,
         "a@x,b@x", "a@x", "POP Collectors: the forward address"},
        {"user password", Make<CEditUserAccountDlg>(), 0, ud::kPasswordId, "AB,CD", "ABCD",
         "User Accounts: the password"},
        {"NetNotify account", Make<CEditUserAccountDlg>(), 0, ud::kNetNotifyAccountId, "a,b", "ann",
         "User Accounts: the NetNotify account"},
        {"mail store", Make<CEditUserAccountDlg>(), 0, ud::kMailStoreId, "/srv/" + kAccented,
         "/srv/mail", "User Accounts: the mail store directory"},
        {"user forward address", Make<CEditUserAccountDlg>(), 0, ud::kForwardToId, "a@x,b@x", "a@x",
         "User Accounts: the forward address"},
        {"print queue", Make<CEditUserAccountDlg>(), 0, ud::kPrintQueueId, "q,1", "q1",
         "User Accounts: the print queue"},
        // ...and the last fields, which take commas but no byte outside 0x20-0x7E.
        {"rule description", rules, 0, kDescriptionId, "Files " + kAccented, "Files, mail",
         "Ravelin Rules: the description \"Files caf\xC3\xA9\" holds a character outside"},
        {"message subject", sysMsg, 0, sm::kSubjectId, "Undeliverable " + kAccented,
         "Undeliverable, sorry", "System Messages: the subject"},
        {"one-line message", sysText, 0, sm::kTextId, "Gone " + kAccented, "Gone, sorry",
         "System Messages: the subject"},
    };
}

// Types text where the case says and presses OK: true when the dialog (or its
// Enter Data) took it; refusals are recorded in boxes.
bool Offer(const LineFieldCase& c, const std::string& text, testing::MessageBoxes& boxes) {
    auto dlg = c.make();
    bool taken = false;
    // The chain hands these to the modal dialogs in the order they open, so the outer dialog's
    // answer must be pushed before the one for Enter Data.
    std::vector<std::function<void(ui::Dialog&)>> answers;
    if (c.addId) {
        // Pressing Add runs Enter Data to its end, through the second answer, before the next line
        // cancels the outer dialog.
        answers.push_back([&](ui::Dialog& d) {
            Press(d, c.addId);
            Press(d, ui::kIdCancel);
        });
        // The answer still runs inside Enter Data after OK, so the dialog object can be asked for
        // its values whether or not OK closed it.
        answers.push_back([&](ui::Dialog& e) {
            e.SetDlgItemText(c.id, text);
            Press(e, ui::kIdOk);
            // A refused value is not handed back.
            taken = dynamic_cast<CEnterDataDlg&>(e).values[0] == text;
            // A refused Enter Data is still open; without this Cancel its modal loop would not
            // end.
            if (!taken) Press(e, ui::kIdCancel);
        });
    } else {
        answers.push_back([&](ui::Dialog& d) {
            d.SetDlgItemText(c.id, text);
            // Counted just before OK, so that only a message raised by OK itself is read as a
            // refusal.
            std::size_t before = boxes.texts.size();
            Press(d, ui::kIdOk);
            // A refusal leaves the dialog open, so Cancel has to end it, and DoModal then returns
            // something other than kIdOk. An accepted text has already closed the dialog and must
            // not be followed by a second press.
            if (boxes.texts.size() != before) Press(d, ui::kIdCancel);
        });
    }
    // Has to exist before DoModal, which does not return until an answer closes the dialog. The
    // answers refer to locals of Offer, all of which outlive that call.
    ui::ModalChain chain(std::move(answers));
    int result = dlg->DoModal();
    // In an Add case the outer dialog ends by Cancel either way, so only taken tells the outcome;
    // otherwise the dialog's own result does.
    return c.addId ? taken : result == ui::kIdOk;
}

TEST(LineFieldCheckTest, TextsTheirLineCannotHoldAreRefusedAtOK) {
    testing::DialogsTestApp();
    for (const LineFieldCase& c : Cases()) {
        SCOPED_TRACE(c.dialog);
        {
            // A recorder for each offer, in its own block, keeps the refusal of the bad text from
            // being counted against the good one.
            testing::MessageBoxes boxes;
            EXPECT_FALSE(Offer(c, c.bad, boxes));
            // Exactly one: the refusal is reported once, and the Cancel that follows adds no
            // message.
            EXPECT_EQ(boxes.texts.size(), 1u);
            if (!boxes.texts.empty()) {
                // rfind with position 0 can match only at the very start, so a result of 0 means
                // the message begins with the refusal.
                EXPECT_EQ(boxes.texts[0].rfind(c.refusal, 0), 0u) << boxes.texts[0];
            }
        }
        {
            testing::MessageBoxes boxes;
            EXPECT_TRUE(Offer(c, c.good, boxes));
            // The test on empty() guards texts[0], because the failure text is built only from a
            // box that exists.
            EXPECT_TRUE(boxes.texts.empty()) << (boxes.texts.empty() ? "" : boxes.texts[0]);
        }
    }
}

}  // namespace
}  // namespace veltrane::admin
