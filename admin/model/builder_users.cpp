// The user account builder: the 17-field UserAccount lines of users.dat, and
// for every added account its mailbox folder under users and, when the user
// defaults page asks for it, a welcome message.
#include "admin/model/builder_support.h"
#include "common/account_lines.h"
#include "common/mailbox_door.h"
#include "common/settings_catalogue.h"
#include "common/store_form.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"

namespace veltrane::admin {

using namespace detail;
namespace S = common::settings;

namespace {

// The empty first entry gives the blank line that separates the headers from the text when no
// welcome file is named. The entries carry no line ends, since WriteWelcomeMessage adds CR LF to
// each. They do not go through ToStoreForm as a file's text does, so an entry added here must not
// begin with a dot that would need stuffing.
const char* const kBuiltInBody[] = {
    "",
    "Hello, this message has been sent to you by the e-mail server.  I am",
    "writing to welcome you to the e-mail system.  Here is some information",
    "that you may like to know regarding your e-mail account.  These details",
    "may prove useful to your network administrator if you have problems",
    "sending or retrieving messages.",
    "",
};

// Appended only for accounts that may change their own details by mail, after the two lines naming
// the account. The rule of kBuiltInBody holds here too: no line ends in the entries and no leading
// dot, because the text is written as it stands.
const char* const kSelfServiceHelp[] = {
    "",
    "As a new user to the e-mail system, you may like to modify some",
    "of your account details.  To do so send an e-mail message addressed",
    "to 'VeltraneServer' with a subject line specifying the following",
    "parameters:",
    "",
    "'Login Name' 'Password' 'Option' 'Value'",
    "",
    "This information must be entered in the order specified including",
    "the single quote character.",
    "",
    "Valid options and their values are:",
    "",
    "'FULLNAME' 'new name'        - Change your 'real name' on the server",
    "'PASSWORD' 'new password' 'new password' - Change your mail password",
    "'NOTIFY' 'YES or NO'         - Turn network notification on or off",
    "'FORWARD' 'YES or NO'        - Turn mail forwarding on or off",
    "'FORWARDTO' 'e-mail address' - Change the address mail is forwarded to",
    "'HELP' 'e-mail address'      - Request this help page",
    "",
    "For example, the user jsmith wants to change the password from 'apple' to 'orange'.",
    "He sends an e-mail message addressed to VeltraneServer@example.com.",
    "The subject line of his message reads:",
    "'jsmith' 'apple' 'PASSWORD' 'orange' 'orange'",
    "",
    "(Note:  You must enter the new password twice to ensure it",
    "        is entered correctly)",
};

// A mailbox folder must stay inside users: one plain name.
bool IsPlainFolderName(std::string_view name) {
    // "." would make users itself the mailbox and ".." the folder above it; neither holds a
    // separator, so the next test would let both through.
    if (name == "." || name == "..") return false;
    // Both kinds of slash are refused whatever the platform, so "a/b" and "a\b" cannot reach a
    // folder deeper down or elsewhere.
    if (name.find_first_of("/\\") != std::string_view::npos) return false;
    return !sys::NamesForeignVolume(name);
}

}  // namespace

// Returns an empty string when the message was placed, otherwise the reason as a clause that the
// caller sets behind the account's name. The whole text is built in memory first and the mailbox
// is opened last, so reading a slow or missing welcome file happens before the lock is taken.
std::string WriteWelcomeMessage(const std::string& folder, const std::string& accountName,
                                const std::string& fullName, bool remoteUserUpdate,
                                const WelcomeMessageOptions& options) {
    std::string text = "To: ";
    // The recipient is the full name, or the account name when that is empty, or a fixed text when
    // both are, so the To line is not left blank.
    text += !fullName.empty() ? fullName : !accountName.empty() ? accountName : "New mail user";
    text += "\r\n";
    // The option counts only together with a file name: with includes_header set but no file, the
    // standard From and Subject lines are still written.
    bool fileHasHeader = options.includes_header && !options.file.empty();
    if (!fileHasHeader)
        text += "From: Veltrane Server\r\nSubject: Welcome to the E-Mail system\r\n";
    bool bodyFromFile = false;
    if (!options.file.empty()) {
        // Text without headers of its own needs this blank line, or its first lines would be read
        // as headers. A file that has headers continues the block begun by the To line and brings
        // its own blank line.
        if (!options.includes_header) text += "\r\n";
        auto content = sys::ReadWholeFile(options.file);
        if (content) {
            // In the store's form, as the server keeps messages: CR LF line
            // ends (a file edited here may have LF ones) and dot-stuffed.
            text += common::ToStoreForm(*content, common::StoreFormSource::kPlainText);
            // Set only once the file was really read. A file that cannot be read is not reported
            // as a failure; the built-in text takes its place.
            bodyFromFile = true;
        }
    }
    if (!bodyFromFile) {
        for (const char* line : kBuiltInBody) text += std::string(line) + "\r\n";
        text += "Your real name is recorded as " + fullName + "\r\n";
        text += "Your POP login name is " + accountName + "\r\n";
        if (remoteUserUpdate) {
            for (const char* line : kSelfServiceHelp) text += std::string(line) + "\r\n";
        }
    }

    // Placed through the mailbox door, under the lock the server honours
    // while a message is being written.
    auto door = common::MailboxDoor::Open(folder);
    if (!door) return "the welcome message was not written: " + door.error().reason;
    // A failure here is worded differently from one of Open: by now the mailbox was open and
    // writing may have begun, so part of the message may exist.
    if (sys::Status placed = door->PlaceWelcome(text); !placed)
        return "the welcome message was not written completely: " + placed.error().reason;
    return {};
}

// The grid shows the enabled toggle, account name and full name in columns 0, 1 and 2; the other
// settings of an account live in the row's UserAccountRecord. A new setting therefore has to be
// added to equal as well as to compose, or a change to it alone would queue nothing.
void BuildUserAccountChanges(BuildContext& context) {
    KeyedList l;
    l.page = pages::kUserAccounts;
    l.list = &AdminModel::UserAccountTable;
    l.title = "User Accounts";
    l.kind = DeltaKind(S::UserAccount);
    l.mod_prefix = ListCommand("MOD", "ModifyOnFirstSetting", S::UserAccount);
    l.del_prefix = ListCommand("DEL", "DeleteOnFirstSetting", S::UserAccount);
    l.add_prefix = ListCommand("ADD", "AddSetting", S::UserAccount);
    l.key_column = 1;
    // The password and the mailbox folder compare exactly.
    l.equal = [](const Cells& m, const RecordBase* mr, const Cells& g, const RecordBase* gr) {
        const auto& a = RecordOr<UserAccountRecord>(mr);
        const auto& b = RecordOr<UserAccountRecord>(gr);
        return EqualsNoCase(m[2], g[2]) && EqualsNoCase(m[0], g[0]) &&
               a.mail_store_directory == b.mail_store_directory && a.password == b.password &&
               EqualsNoCase(a.net_notify_account, b.net_notify_account) &&
               EqualsNoCase(a.forward_to, b.forward_to) &&
               EqualsNoCase(a.print_queue, b.print_queue) &&
               EqualsNoCase(a.ravelin_rule, b.ravelin_rule) &&
               a.remote_user_update == b.remote_user_update && a.net_notify == b.net_notify &&
               a.forwarding == b.forwarding && a.forward_external == b.forward_external &&
               a.forward_as_attachment == b.forward_as_attachment && a.keep_copy == b.keep_copy &&
               a.netware_password == b.netware_password &&
               a.mailbox_size_limit == b.mailbox_size_limit;
    };
    // The callbacks run inside RunKeyedList below, while context is still alive, so holding a
    // plain pointer to it is enough.
    BuildContext* ctx = &context;
    l.compose = [ctx](const Cells& g, const RecordBase* r, FieldCheck& check) {
        const auto& rec = RecordOr<UserAccountRecord>(r);
        // The refusal is recorded and composing goes on, so the checks of the remaining fields
        // also get their turn in the same pass.
        if (!IsPlainFolderName(rec.mail_store_directory.str())) {
            ctx->refused.push_back("User Accounts: the mail store directory \"" +
                                   rec.mail_store_directory.str() + "\" of \"" + g[1] +
                                   "\" must be one folder name inside users (no \"..\", "
                                   "no \"\\\" or \"/\", no drive).");
        }
        common::UserAccountLine line;
        line.accountName = check.Key(g[1], "account name");
        line.fullName = check.Field(g[2], "full name");
        line.mailStoreDirectory = check.Field(rec.mail_store_directory.str(), "mail store directory");
        line.passwordText = check.Field(rec.password.str(), "password");
        // Only a text beginning with a capital T counts as enabled; an empty cell is tested first
        // and means disabled.
        line.enabled = !g[0].empty() && g[0][0] == 'T';
        // The record keeps its switches as numbers, and only the value 1 is written as on, here
        // and for the switches below.
        line.userUpdate = rec.remote_user_update == 1;
        line.netNotify = rec.net_notify == 1;
        line.netNotifyAccount = check.Field(rec.net_notify_account.str(), "NetNotify account");
        line.forwarding = rec.forwarding == 1;
        line.forwardExternal = rec.forward_external == 1;
        line.keepCopy = rec.keep_copy == 1;
        line.forwardAsAttachment = rec.forward_as_attachment == 1;
        line.forwardTo = check.Field(rec.forward_to.str(), "forward address");
        line.autoPrintQueue = check.Field(rec.print_queue.str(), "print queue");
        line.useNetWarePassword = rec.netware_password == 1;
        line.mailboxSizeLimitKb = rec.mailbox_size_limit;
        line.ravelinRule = check.Field(rec.ravelin_rule.str(), "Ravelin rule");
        return common::WriteUserAccountLine(line);
    };
    // Runs when the account's ADD is already queued, so trouble with the folder or the message
    // goes to failed and does not withdraw the account.
    l.after_add = [ctx](const GridRow& row) {
        const auto& rec = RecordOr<UserAccountRecord>(row.record);
        std::string base = ctx->model.BaseDirectory;
        // A base of "data" becomes "data/", while "data/" and "data\" stay as they are. An empty
        // base stays empty, which leaves the paths below relative to the current folder.
        if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
        // Without a name the path would end at "users/" and the welcome message would be aimed at
        // the folder that holds the mailboxes.
        if (rec.mail_store_directory.empty()) {
            ctx->failed.push_back("User Accounts: \"" + row.cells[1] +
                                  "\" names no mail store directory: no mailbox folder or "
                                  "welcome message was made.");
            return;
        }
        std::string folder = base + "users/" + rec.mail_store_directory.str();
        sys::Status made = sys::CreateFolder(folder);
        // A folder that is already there is accepted, so an account can be added again over an
        // existing mailbox and still gets its welcome message.
        if (!made && made.error().code != EEXIST) {
            ctx->failed.push_back("User Accounts: the mailbox folder of \"" + row.cells[1] +
                                  "\" could not be made: " + made.error().reason);
            return;
        }
        WelcomeMessageOptions options = ctx->seam.GetWelcomeMessageOptions();
        if (!options.create) return;
        // A relative welcome file names a file of the base's config folder,
        // whatever folder the console was started from.
        std::string file = sys::ToSlashes(options.file);
        // With the base "data/", "hello.txt" becomes "data/config/hello.txt". A path beginning
        // with a slash or naming a volume is kept, and an empty name stays empty so that it does
        // not turn into the config folder.
        if (!file.empty() && file.front() != '/' && !sys::NamesForeignVolume(file))
            file = base + "config/" + file;
        if (auto found = sys::ResolvePath(file)) options.file = *found;
        auto resolved = sys::ResolvePath(folder);
        std::string failure =
            WriteWelcomeMessage(resolved ? *resolved : folder, row.cells[1], row.cells[2],
                                rec.remote_user_update == 1, options);
        if (!failure.empty()) {
            ctx->failed.push_back("User Accounts: for \"" + row.cells[1] + "\", " + failure);
        }
    };
    l.copy = CopyAs<UserAccountRecord>;
    // A further line for an account already named is not an entry of the server's, so editing it
    // leads to an ADD where a MOD would find nothing to modify.
    l.held = [](const RecordBase* r) { return !RecordOr<UserAccountRecord>(r).second_line; };
    // Only the account name must be filled in and unique; an empty full name is allowed, and
    // WriteWelcomeMessage has its fallback for that.
    l.keys = {{{1, "account name"}}, {1}, "account name"};
    RunKeyedList(context, l);
}

}  // namespace veltrane::admin
