#include "admin/model/field_check.h"

#include "admin/model/setting_recorders.h"
#include "common/address_entry.h"
#include "common/etrn_queue_name.h"
#include "common/feature_lines.h"
#include "common/ini_line.h"
#include "common/list_fields.h"

namespace veltrane::admin {

std::optional<std::string> FieldTextProblem(std::string_view text, FieldRule rule, bool typed) {
    // The server reads the number's leading digits and passes the rest by:
    // a number is written as it will be read, or not at all.
    if (rule == FieldRule::kNumber)
        return common::NumberFieldProblem(common::kSizeExceptionKilobytes, text);
    const bool noComma = rule != FieldRule::kLast;
    const bool noBar = rule == FieldRule::kKey || rule == FieldRule::kItem ||
                       rule == FieldRule::kAddress || rule == FieldRule::kEtrnQueue;
    if (text.find_first_of("\r\n") != std::string_view::npos) return "a line break";
    if (typed && !IsPrintableText(text))
        return "a character outside printable ASCII (such as a tab or an accented letter)";
    if (noComma && text.find(',') != std::string_view::npos)
        return "a comma, which separates the fields of its line";
    if (noBar && text.find('|') != std::string_view::npos)
        return "a \"|\", which separates the items of its line";
    return std::nullopt;
}

std::string RefusedFieldMessage(std::string_view listTitle, std::string_view what,
                                std::string_view text, std::string_view problem) {
    return std::string(listTitle) + ": the " + std::string(what) + " \"" + common::ShownText(text) +
           "\" holds " +
           std::string(problem) + ".";
}

std::optional<std::string> FieldValueProblem(std::string_view text, FieldRule rule) {
    if (rule == FieldRule::kAddress) {
        common::AddressReading reading = common::ReadAddressEntry(text, "");
        if (!reading.entry) {
            std::string why = "is not read by the server: it " + reading.problem;
            if (text.find('/') != std::string_view::npos)
                why += " (a network is written as its address and a subnet mask)";
            return why;
        }
    } else if (rule == FieldRule::kMask) {
        // A typed mask must be one the server applies as a mask: any other it
        // reads by the rule the pages note as the older rule (the address's
        // digits up to its last 1-bit), which is seldom what was typed. Lines
        // already holding one are shown as they stand.
        if (auto problem = common::TypedMaskProblem(text)) return *problem;
    } else if (rule == FieldRule::kEtrnQueue && !text.empty()) {
        // A name the server keeps no queue under is refused: it would answer every
        // message for the queue's domain with a temporary failure. (An empty
        // name is refused as every empty key is.)
        if (auto problem = common::EtrnQueueNameProblem(text))
            return "is no name the server can keep a queue under: it holds " +
                   std::string(*problem);
    }
    return std::nullopt;
}

std::optional<std::string> CheckTypedName(std::string_view text, common::ServerName kind,
                                          std::string_view listTitle, std::string_view what) {
    if (text.empty()) return std::nullopt;
    const std::string problem = common::ServerNameProblem(text, kind);
    if (problem.empty()) return std::nullopt;
    return std::string(listTitle) + ": the " + std::string(what) + " \"" +
           common::ShownText(text) + "\" " + problem + ".";
}

std::optional<std::string> CheckFieldText(std::string_view text, FieldRule rule,
                                          std::string_view listTitle, std::string_view what,
                                          bool typed) {
    if (auto problem = FieldTextProblem(text, rule, typed))
        return RefusedFieldMessage(listTitle, what, text, *problem);
    if (auto problem = FieldValueProblem(text, rule)) {
        return std::string(listTitle) + ": the " + std::string(what) + " \"" +
               common::ShownText(text) + "\" " + *problem + ".";
    }
    return std::nullopt;
}

}  // namespace veltrane::admin
