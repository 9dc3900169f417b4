// The records that hang on the configuration model's list rows: the part of a
// list line that the grid does not show, in parsed form. Records are copied by
// the list pages (their grids edit copies until Save and Apply) and turned back
// into lines by the change builders.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/model/fixed_text.h"
#include "admin/model/string_table.h"

namespace veltrane::admin {

// One `UserAccount` line of users.dat beyond its enabled text, account and full name.
struct UserAccountRecord : RecordBase {
    FixedText<256> mail_store_directory;     // field 2
    FixedText<256> password;                 // field 3, as the file holds it
    std::uint8_t remote_user_update = 0;     // field 5
    std::uint8_t net_notify = 0;             // field 6
    std::uint8_t forwarding = 0;             // field 8
    std::uint8_t forward_external = 0;       // field 9
    std::uint8_t keep_copy = 0;              // field 10, as the server reads it
    std::uint8_t forward_as_attachment = 0;  // field 11
    std::uint8_t netware_password = 0;       // field 14
    FixedText<256> forward_to;               // field 12
    FixedText<256> net_notify_account;       // field 7
    FixedText<256> print_queue;              // field 13
    FixedText<256> ravelin_rule;             // field 16
    std::int32_t mailbox_size_limit = 0;     // field 15, Kb
    // An earlier line of users.dat names the account, in some letter case:
    // the server refuses this line and does not start while it stands. It
    // holds no entry of the server's, so its removal or change only edits
    // the file.
    bool second_line = false;
};

enum PopDeliveryMode : std::int32_t {
    kDeliverByHeaderScan = 0,
    kDeliverToMailbox = 1,
    kDeliverByForward = 2,
    kDeliverByRedirect = 3,
};

enum PopRedirectFailure : std::int32_t {
    kRedirectFailureToSpooler = 0,
    kRedirectFailureLeaveInMailbox = 1,
};

// An `AliasAccount` line of alias.dat whose alias an earlier line names, in
// some letter case: the server refuses it and does not start while it
// stands. Only such rows carry this record.
struct AliasSecondLineRecord : RecordBase {};

// One `POPCollector` line of connect.dat beyond its enabled text, server and login.
// The texts are held whole, as the collector uses them: a line written by
// hand may hold longer ones than the dialogs let a person type, and saving it
// back must not cut them.
struct PopCollectorRecord : RecordBase {
    std::string password;  // plain text: the reader decrypts it
    std::uint8_t remove_after_download = 0;
    std::uint8_t use_last = 0;
    std::int32_t maximum_size = 0;  // Kb
    std::uint8_t enforce_maximum_size = 0;
    std::uint8_t delete_oversize = 0;
    std::uint8_t respond_to_oversize = 0;
    std::uint8_t double_pass = 0;
    std::int32_t cutoff_limit = 0;  // Kb
    std::int32_t delivery_mode = kDeliverByHeaderScan;
    std::string mailbox;
    std::string forward_address;
    std::string redirect_server;
    std::string redirect_mail_from;
    std::string redirect_rcpt_to;
    std::int32_t redirect_failure = kRedirectFailureToSpooler;
    std::string ravelin_rule;
};

// One `AutoCC` line of autocc.dat beyond its watched address.
struct AutoCCRecord : RecordBase {
    std::vector<std::string> targets;  // the copy-to addresses, in file order
    std::int32_t mailing_list = 0;
    std::int32_t local_mail = 0;
    std::int32_t downloaded_mail = 0;
    std::int32_t smtp_mail_from_external = 0;
    std::int32_t pop_download_activates_external = 0;
    std::int32_t unchanged = 1;    // cleared by the AutoCC dialog when it changes the entry
    std::int32_t list_edited = 0;  // set when the dialog replaced the target list
    std::int32_t target_count = 0;
    // What the server's replay of SUBSCRBE.DAT does to the targets: the
    // members it adds (subscribed by mail) and the targets it takes out
    // (unsubscribed by mail). Read only: the file is the server's.
    std::vector<std::string> mail_added;
    std::vector<std::string> mail_removed;

    // Option flags in line order (mailing list first).
    std::array<std::int32_t*, 5> OptionFlags() {
        return {&mailing_list, &local_mail, &downloaded_mail, &smtp_mail_from_external,
                &pop_download_activates_external};
    }
};

// One `AutoResponder` line of respond.dat beyond its enabled text and address.
class AutoResponderRecord : public RecordBase {
  public:
    AutoResponderRecord();
    // A copy has the same fixed fields and copies of the rows of both lists.
    AutoResponderRecord(const AutoResponderRecord& other);
    AutoResponderRecord& operator=(const AutoResponderRecord& other);

    std::uint8_t retain_address = 0;
    // The texts are held whole, as the server uses them: a line written by
    // hand may hold longer ones than the dialog lets a person type, and
    // saving it back must not cut them.
    std::string subject;
    std::string reply_address;
    std::string message_file;
    std::string subscribe_to;
    std::string unsubscribe_from;
    std::int32_t unchanged = 1;
    std::int32_t security_list_edited = 0;
    std::int32_t attachment_list_edited = 0;
    std::int32_t security_count = 0;
    std::int32_t attachment_count = 0;
    StringTable security_items{1, false};  // addresses and domains the responder serves
    StringTable attachments{1, false};     // files attached to the response

    // Empties both lists (the counts are the caller's to set).
    void ClearLists();
};

// One `RavelinTypeSetInfo` line: one set of attachment types of a Ravelin rule.
class RavelinTypeSetRecord : public RecordBase {
  public:
    RavelinTypeSetRecord() = default;
    RavelinTypeSetRecord(const RavelinTypeSetRecord&) = delete;
    RavelinTypeSetRecord& operator=(const RavelinTypeSetRecord&) = delete;

    // Makes this record equal to `other`, except the changed mark, which keeps
    // its own value. Returns this record.
    RavelinTypeSetRecord& CopyFrom(const RavelinTypeSetRecord& other);

    std::int32_t changed = 0;
    std::string description;  // the type set's key within its rule
    std::int32_t storage_enabled = 0;
    std::int32_t storage_location = 0;  // 0 attach folder, 1 like the message file, 2 the path
    std::string storage_path;
    std::int32_t file_naming = 0;         // 0 own name if possible, 1 incremental
    std::int32_t duplicate_handling = 0;  // 0 incremental extension, 1 overwrite, 2 do not store
    std::int32_t removal_enabled = 0;
    std::int32_t removal_method = 0;  // 0 remove completely, 1 replace with a file
    std::string replacement_file;
    std::int32_t parse_replacement = 0;
    std::string send_to_address;
    std::int32_t reply_to_originator = 0;
    std::string reply_message_file;
    std::int32_t send_alert = 0;
    std::string alert_address;
    std::string alert_message_file;
    std::int32_t virus_scan_enabled = 0;
    std::string scanner_login;
    std::string scanner_password;
    std::string infection_rule;
    StringTable mime_types{1, false};
    std::int32_t mime_type_count = 0;
    StringTable file_names{1, false};
    std::int32_t file_name_count = 0;
};

// One `RavelinRule` line with every `RavelinTypeSetInfo` line naming the rule.
// The rule owns its type sets, held in file order.
class RavelinRuleRecord : public RecordBase {
  public:
    std::string name;
    std::string description;
    std::int32_t r_flag = 0;  // 0 when the line's R field begins with R
    std::vector<std::unique_ptr<RavelinTypeSetRecord>> type_sets;
    std::int32_t changed = 0;
    std::int32_t type_sets_changed = 0;
    std::int32_t description_changed = 0;
};

enum UnknownRecipientAction : std::int32_t {
    kUnknownToPostmaster = 0,
    kUnknownReply = 1,
    kUnknownDiscard = 2,
};

// The value that hangs on a hosted domain row.
struct HostedDomainRecord : RecordBase {
    std::int32_t action = kUnknownToPostmaster;
    // A later line of the list names the domain (in any letter case): the
    // server holds that line's entry, not this one's, so removing or
    // changing this row only edits the file.
    bool overridden = false;
};

// One `RemoteDomain` line of domain.dat beyond its enabled text, domain and host.
struct RemoteDomainRecord : RecordBase {
    std::int32_t use_local_users = 0;
    std::int32_t action = kUnknownToPostmaster;
    FixedText<256> forward_account;
    bool overridden = false;  // as HostedDomainRecord's
};

// The options of one `TollivarPath` line: for each action (collect mail, send
// waiting mail, process local mail, clear requeued mail) its default flag
// (0 or 1) and then its override state (0, 1 or 2).
struct TollivarPathOptions : RecordBase {
    std::array<std::int32_t, 8> values{1, 2, 1, 2, 1, 2, 0, 2};
    // Off for a line with no options field, which the server passes by: the
    // values are then a new entry's, written once the options are confirmed.
    bool has_options = true;
};

// One `KavrinPassword` line beyond its access level description.
struct KavrinAccessRecord : RecordBase {
    // Plain text, whole as the server checks it, however long: a cut one would fail.
    std::string password;
    // view console information, view statistics, process local mail, recycle
    // requeue files, force mail collect, force mail send, export log, run housekeeper
    std::array<std::int32_t, 8> privileges{};
    // On for a line with no comma after the name, which the server passes by:
    // its row stands for the line as it is until Details gives it values.
    bool no_comma = false;
};

// One `GroupAccess` line of access.dat beyond its NetWare group.
struct GroupAccessRecord : RecordBase {
    std::int32_t mail_access = 0;
    std::int32_t user_update = 0;
    std::int32_t password_update = 0;
};

enum SystemMessageKind : std::int32_t {
    kSystemMessage = 0,
    kSystemSubjectText = 1,
    kSystemGreeting = 2,
    kSystemWindowTitle = 3,
};

// One system message of the fixed table. Entries are never copied: the model's
// table and the System Messages page work on the same ones.
class SystemMessageEntry : public RecordBase {
  public:
    SystemMessageEntry() = default;
    SystemMessageEntry(const SystemMessageEntry&) = delete;
    SystemMessageEntry& operator=(const SystemMessageEntry&) = delete;

    std::int32_t edited = 0;
    std::int32_t enabled = 0;
    std::int32_t kind = kSystemMessage;
    std::optional<std::string> subject;  // none until a file supplies one
    std::optional<std::string> body;     // with its line breaks; none until a file supplies one
    FixedText<1024> description;
    FixedText<16> file_name;  // "SYSMnnnn.TXT"
};

}  // namespace veltrane::admin
