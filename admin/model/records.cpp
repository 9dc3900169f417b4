/*
 * Copies the records whose lists are StringTables. Plain fields are assigned one by one, and each
 * list is emptied and refilled from the other record's rows, so the two records share no rows and
 * either can be edited alone. A field added to one of these classes must also be added to its
 * copying function, or copies will silently miss it.
 */
#include "admin/model/records.h"

namespace veltrane::admin {
namespace {

// Empties `to` and appends a copy of the first column of every row of `from`.
void CopyOneColumnList(StringTable& to, const StringTable& from) {
    // Clearing comes first, so `to` and `from` must be different tables; the same table would be
    // emptied before it was read.
    to.Clear(true);
    for (StringTableRow* row = from.GetHead(); row; row = row->Next()) {
        to.AddRow(std::vector<std::string>{row->Column(0)});
    }
}

}  // namespace

AutoResponderRecord::AutoResponderRecord() = default;

// The base is copied here because the assignment handles only this class's own fields. Both lists
// already exist as empty one-column tables when it runs.
AutoResponderRecord::AutoResponderRecord(const AutoResponderRecord& other) : RecordBase(other) {
    *this = other;
}

AutoResponderRecord& AutoResponderRecord::operator=(const AutoResponderRecord& other) {
    // Needed for more than speed: assigning a record to itself would empty both lists.
    if (this == &other) return *this;
    retain_address = other.retain_address;
    subject = other.subject;
    reply_address = other.reply_address;
    message_file = other.message_file;
    subscribe_to = other.subscribe_to;
    unsubscribe_from = other.unsubscribe_from;
    unchanged = other.unchanged;
    security_list_edited = other.security_list_edited;
    attachment_list_edited = other.attachment_list_edited;
    // The counts are taken as stored, not worked out from the rows copied below.
    security_count = other.security_count;
    attachment_count = other.attachment_count;
    CopyOneColumnList(security_items, other.security_items);
    CopyOneColumnList(attachments, other.attachments);
    return *this;
}

// The edited marks are left alone as well as the counts.
void AutoResponderRecord::ClearLists() {
    security_items.Clear(true);
    attachments.Clear(true);
}

RavelinTypeSetRecord& RavelinTypeSetRecord::CopyFrom(const RavelinTypeSetRecord& other) {
    // As above, copying from itself would lose both lists.
    if (this == &other) return *this;
    description = other.description;
    storage_enabled = other.storage_enabled;
    storage_location = other.storage_location;
    storage_path = other.storage_path;
    file_naming = other.file_naming;
    duplicate_handling = other.duplicate_handling;
    removal_enabled = other.removal_enabled;
    removal_method = other.removal_method;
    replacement_file = other.replacement_file;
    parse_replacement = other.parse_replacement;
    send_to_address = other.send_to_address;
    reply_to_originator = other.reply_to_originator;
    reply_message_file = other.reply_message_file;
    send_alert = other.send_alert;
    alert_address = other.alert_address;
    alert_message_file = other.alert_message_file;
    virus_scan_enabled = other.virus_scan_enabled;
    scanner_login = other.scanner_login;
    scanner_password = other.scanner_password;
    infection_rule = other.infection_rule;
    mime_type_count = other.mime_type_count;
    file_name_count = other.file_name_count;
    CopyOneColumnList(mime_types, other.mime_types);
    CopyOneColumnList(file_names, other.file_names);
    return *this;
}

}  // namespace veltrane::admin
