/*
 * Turns the comma-separated values of the feature, ETRN and size exception lines into records.
 * Each reader first has SplitListLine cut the value into a fixed number of fields, then fills its
 * record by position, passing the texts on as they are and the rest through the switch, option,
 * number and bar readers. Responder, type set and size exception lines always yield a record,
 * while the ETRN line readers yield none for a short line.
 */
#include "common/feature_lines.h"

#include "platform/sys/ascii.h"

namespace veltrane::common {

bool ReadsLinesOfAnyLength(std::string_view fileName) {
    for (std::string_view file : {"AUTOCC.DAT", "RESPOND.DAT", "RAVELIN.DAT"})
        if (sys::EqualsNoCase(fileName, file)) return true;
    return false;
}

// Traced on "a||b|": "a" is taken, the second bar stands at position 0 and adds nothing, "b" is
// taken, and the emptied rest ends the loop.
std::vector<std::string> BarItems(std::string_view field) {
    std::vector<std::string> items;
    while (!field.empty()) {
        const std::size_t bar = field.find('|');
        if (bar != 0) items.emplace_back(field.substr(0, bar));
        if (bar == std::string_view::npos) break;
        field.remove_prefix(bar + 1);
    }
    return items;
}

ResponderLine ReadResponderLine(std::string_view value) {
    // The split always holds ten fields, however short the line, so each index below is valid; an
    // index of ten or more would not be.
    const ListFields f = SplitListLine(value, 10, LastField::kEndsAtComma);
    ResponderLine line;
    line.address = f[0];
    line.enabled = ReadSwitchField(kFeatureSwitch, f[1]);
    line.retain = ReadSwitchField(kFeatureSwitch, f[2]);
    line.subject = f[3];
    line.replyAddress = f[4];
    line.messageFile = f[5];
    line.subscribeList = f[6];
    line.unsubscribeList = f[7];
    line.attachments = BarItems(f[8]);
    line.security = BarItems(f[9]);
    return line;
}

TypeSetLine ReadTypeSetLine(std::string_view value) {
    // A line cut short after its description still fills the record: the empty choice fields read
    // as 2, 1, 2 and 1, the same values as the defaults in TypeSetLine.
    const ListFields f = SplitListLine(value, 23, LastField::kEndsAtComma);
    TypeSetLine set;
    set.rule = f[0];
    set.description = f[1];
    set.store = ReadSwitchField(kFeatureSwitch, f[2]);
    set.storagePlace = ReadOptionField(kStoragePlace, f[3]);
    set.storagePath = f[4];
    set.naming = ReadOptionField(kNaming, f[5]);
    set.duplicates = ReadOptionField(kDuplicates, f[6]);
    set.remove = ReadSwitchField(kFeatureSwitch, f[7]);
    set.removal = ReadOptionField(kRemoval, f[8]);
    set.replacementFile = f[9];
    set.expandReplacement = ReadSwitchField(kFeatureSwitch, f[10]);
    set.forwardAddress = f[11];
    set.reply = ReadSwitchField(kFeatureSwitch, f[12]);
    set.replyFile = f[13];
    set.alert = ReadSwitchField(kFeatureSwitch, f[14]);
    set.alertAddress = f[15];
    set.alertFile = f[16];
    set.virusScan = ReadSwitchField(kFeatureSwitch, f[17]);
    set.scannerLogin = f[18];
    set.scannerPassword = f[19];
    set.infectionRule = f[20];
    set.mimeTypes = BarItems(f[21]);
    set.fileNamePatterns = BarItems(f[22]);
    return set;
}

std::optional<EtrnQueueLine> ReadEtrnQueueLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 4);
    if (!f.Written(3)) return std::nullopt;
    return EtrnQueueLine{f[0], f[1], f[2], ReadSwitchField(kEtrnEnabled, f[3])};
}

EtrnQueueKey ReadEtrnQueueKey(std::string_view value) {
    const ListFields f = SplitListLine(value, 4);
    EtrnQueueKey key{f[0], std::nullopt};
    // "q" leaves the domain unset, while "q," sets it to an empty text.
    if (f.Written(1)) key.domain = f[1];
    return key;
}

std::optional<EtrnActivatorLine> ReadEtrnActivatorLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 3);
    if (!f.Written(2)) return std::nullopt;
    return EtrnActivatorLine{f[0], f[1], ReadSwitchField(kEtrnEnabled, f[2])};
}

SizeExceptionLine ReadSizeExceptionLine(std::string_view value) {
    const ListFields f = SplitListLine(value, 3, LastField::kEndsAtComma);
    SizeExceptionLine line{f[0], f[1], ReadNumberField(kSizeExceptionKilobytes, f[2]), {}};
    // The reading above is held at 0 or more and so has lost any sign. The field is read again
    // with other bounds to tell "-5", which is refused, from "0", which is a valid limit.
    if (ReadNumberField(kNumber32, f[2]) < 0) line.notRead = kSizeExceptionNegative;
    return line;
}

}  // namespace veltrane::common
