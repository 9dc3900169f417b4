/*
 * Turns one comma-separated line into a CollectorLine in two steps: the split into text fields,
 * then the reading of each by its kind. The password stays enciphered in the record and is
 * deciphered only when Password is called.
 */
#include "common/collector_line.h"

#include "common/des.h"

namespace veltrane::common {

std::string_view CollectorLine::Host() const {
    return CollectorHostName(hostField);
}

// The key is the host without its comment, so editing the comment leaves the password readable,
// while changing the host does not.
std::string CollectorLine::Password() const {
    return DecryptCollectorPassword(passwordText, Host());
}

ListFields SplitCollectorLine(std::string_view value) {
    return SplitListLine(value, kCollectorFieldCount, LastField::kRunsToEnd);
}

CollectorLine ReadCollectorLine(const ListFields& f) {
    CollectorLine c;
    c.hostField = f[0];
    c.user = f[1];
    c.enabled = ReadSwitchField(kCollectorSwitch, f[2]);
    c.passwordText = f[3];
    c.removeAfterDownload = ReadSwitchField(kCollectorRemoveSwitch, f[4]);
    c.useLast = ReadSwitchField(kCollectorSwitch, f[5]);
    c.maximumSizeKb = ReadNumberField(kCollectorKilobytes, f[6]);
    c.enforceMaximum = ReadSwitchField(kCollectorSwitch, f[7]);
    c.headerOnlyOversize = ReadSwitchField(kCollectorSwitch, f[8]);
    c.tellSender = ReadSwitchField(kCollectorSwitch, f[9]);
    c.doublePass = ReadSwitchField(kCollectorSwitch, f[10]);
    c.cutOffKb = ReadNumberField(kCollectorKilobytes, f[11]);
    // The cast relies on the enum following the letter order of kCollectorModeOption: M is 1, F is
    // 2, R is 3. Change both together.
    c.mode = static_cast<CollectorMode>(ReadOptionField(kCollectorModeOption, f[12]));
    c.mailboxAccount = f[13];
    c.forwardAddress = f[14];
    c.redirectServer = f[15];
    c.redirectSender = f[16];
    c.redirectRecipient = f[17];
    c.leaveOnRedirectFailure = ReadOptionField(kCollectorRedirectFailureOption, f[18]) == 1;
    c.ravelinRule = f[19];
    return c;
}

CollectorLine ReadCollectorLine(std::string_view value) {
    return ReadCollectorLine(SplitCollectorLine(value));
}

}  // namespace veltrane::common
