// The file-by-file tables of the converter: which old settings are carried
// over, renamed, scaled, regrouped into list lines or dropped.
#include <algorithm>
#include <functional>

#include "common/account_lines.h"
#include "common/des.h"
#include "common/feature_lines.h"
#include "common/ini_line.h"
#include "common/main_list_lines.h"
#include "common/processing_lines.h"
#include "common/settings_catalogue.h"
#include "platform/sys/address.h"
#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "wizards/halvern/converter.h"
#include "wizards/shell/setting_names.h"

namespace veltrane::wizards {

namespace {

using namespace common::settings;

// A key the converter looks for or writes: a catalogued setting's key, or a
// name the numbered layout used that the catalogue does not give the setting
// the converter carries it to.
struct Key {
    std::string_view text;
    constexpr Key(const common::Setting& setting) : text(setting.key) {}
    constexpr Key(const char* name) : text(name) {}
    constexpr Key(std::string_view name) : text(name) {}
    operator std::string_view() const { return text; }
};
using Keys = std::initializer_list<Key>;

constexpr std::string_view kCrLf = "\r\n";

struct Converter {
    ConversionRun& run;
    WorkingCopy& buffer;
    std::string& out;

    void Heading(std::string_view text) { out.append(text); }
    // The first line of each key, carried over as it stands.
    void Transfer(Keys keys) {
        for (Key key : keys) TransferKey(run, buffer, out, key);
    }
    // Every line of the key, carried over as it stands.
    void TransferAll(Key key) {
        while (TransferKey(run, buffer, out, key)) {
        }
    }
    // The first line of the old key, written under the new key. A line
    // already under the new key (the file was converted before, or the
    // console wrote it) is carried over as it stands, after the converted
    // one, so that it is the one the readers keep.
    void Convert(Key oldKey, Key newKey) {
        ConvertKey(run, buffer, out, oldKey, newKey);
        TransferAll(newKey);
    }
    // A setting the numbered layout wrote under its older name.
    void Renamed(const common::Setting& setting) { Convert(OlderName(setting), setting); }
    // One old setting written under several new keys; cut after the last.
    void ConvertToEach(Key oldKey, Keys newKeys) {
        std::size_t i = 0;
        for (Key key : newKeys) {
            bool last = ++i == newKeys.size();
            ConvertKey(run, buffer, out, oldKey, key, last);
        }
        for (Key key : newKeys) TransferAll(key);
    }
    // A list whose field order differs between the layouts: reordered in a
    // file in the numbered layout, carried over as it stands in a file
    // already in the current layout.
    void Reordered(std::string_view key, std::string_view order, bool currentLayout) {
        if (currentLayout) {
            TransferAll(key);
        } else {
            while (ReconstructKey(run, buffer, out, key, order)) {
            }
        }
    }
    void Remove(Keys keys) {
        for (Key key : keys) RemoveKey(run, buffer, key);
    }
};

// Where the values of the `setting` lines `out` gained from `from` on stand:
// their position and length, in file order.
std::vector<std::pair<std::size_t, std::size_t>> WrittenValues(const std::string& out,
                                                               std::size_t from,
                                                               const common::Setting& setting) {
    const std::string prefix = std::string(setting.key) + "=";
    std::vector<std::pair<std::size_t, std::size_t>> values;
    for (std::size_t start = from; start < out.size();) {
        std::size_t end = out.find(kCrLf, start);
        if (end == std::string::npos) end = out.size();
        if (out.compare(start, prefix.size(), prefix) == 0)
            values.emplace_back(start + prefix.size(), end - start - prefix.size());
        start = end + kCrLf.size();
    }
    return values;
}

// Rewrites the `setting` lines `out` gained from `from` on in their current
// form, where that differs from the text the file held, and says so in the
// summary.
void WriteCurrentForm(ConversionRun& run, std::string& out, std::size_t from,
                      const common::Setting& setting, std::string (*currentForm)(std::string_view),
                      std::string_view what) {
    const auto values = WrittenValues(out, from, setting);
    std::vector<std::string> currents;
    for (const auto& [at, length] : values) {
        const std::string value = out.substr(at, length);
        currents.push_back(currentForm(value));
        if (currents.back() == value) continue;
        run.Event("Writing " + std::string(setting.key) + " in its current form: " + currents.back());
        run.transitionNotes.append("The " + std::string(what) + " \"" + value +
                                   "\" is written as \"" + currents.back() +
                                   "\", the eight digits the server reads it as.\r\n");
    }
    // The last first, so that the places before it stay as they are.
    for (std::size_t i = values.size(); i-- > 0;)
        out.replace(values[i].first, values[i].second, currents[i]);
}

// An access item without a password: kept, since only its owner can give it
// one, and named in the summary.
void NoteAccessItemsWithoutPassword(ConversionRun& run, const std::string& out, std::size_t from) {
    for (const auto& [at, length] : WrittenValues(out, from, KavrinPassword)) {
        const auto item = common::ReadKavrinPasswordLine(std::string_view(out).substr(at, length));
        if (item.notRead.empty() || item.noComma) continue;
        run.Problem("Kavrin access item without a password: " + item.name);
        run.transitionNotes.append("The Kavrin access item " + item.name +
                                   " has no password, and the server does not read an item "
                                   "without one.  Give it a password in Veltrane admin.\r\n");
    }
}

// Whether the working copy holds a line of the key (in any letter case).
bool HoldsLine(const WorkingCopy& buffer, std::string_view key) {
    return FindTextInOldFile(buffer.text, std::string(kCrLf) + std::string(key) + "=") !=
           std::string::npos;
}

// Begins a list line of a catalogued setting: its key and "=".
std::string& ListLine(std::string& out, const common::Setting& setting) {
    return out.append(setting.key).append("=");
}

std::string CapturedValue(const std::string& text, std::string_view pattern) {
    std::size_t pos = text.find(pattern);
    if (pos == std::string::npos) return {};
    std::size_t start = pos + pattern.size();
    std::size_t end = text.find(kCrLf, start);
    if (end == std::string::npos) end = text.size();
    return text.substr(start, end - start);
}

bool BeginsWithYes(std::string_view value) {
    return !value.empty() && (value[0] == 'Y' || value[0] == 'y');
}

std::string Join(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line.push_back(',');
        line.append(fields[i]);
    }
    return line;
}

// A field of a list line never holds the comma that separates the line's
// fields: the server would take everything after it for the next field. The
// comma becomes a blank, and the problems list says so.
std::string WithoutCommas(ConversionRun& run, std::string value, std::string_view key) {
    if (value.find(',') == std::string::npos) return value;
    std::string written = value;
    std::replace(written.begin(), written.end(), ',', ' ');
    run.Problem("Comma replaced by a blank in " + std::string(key) + ": \"" + value +
                "\" is written as \"" + written + "\"");
    return written;
}

// A numbered group once its leading line has been read.
struct Group {
    std::string suffix;
    std::vector<std::string> fields;  // 0 the leading value, then the members
};

struct GroupSpec {
    std::string_view leadingKey;
    std::vector<std::string_view> members;
    std::string_view invalidText;
    // The events line of a group (without it the reconstruction text and the
    // leading value are used).
    std::string_view reconstructText;
    std::function<std::string(const Group&)> eventText;
    // Writes the group's new line; runs after the group's lines are cut.
    std::function<void(Group&, std::string& out)> write;
};

// The loop every numbered-group converter shares.
void ConvertGroups(ConversionRun& run, WorkingCopy& buffer, std::string& out,
                   const GroupSpec& layout) {
    const std::string leading = std::string(kCrLf) + std::string(layout.leadingKey);
    for (;;) {
        std::size_t pos = buffer.text.find(leading);
        if (pos == std::string::npos) return;
        std::string line = LineAt(buffer.text, pos);
        std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == layout.leadingKey.size()) {
            run.Problem(std::string(layout.invalidText) + line);
            CutLine(buffer.text, pos);
            continue;
        }
        Group group;
        group.suffix = line.substr(layout.leadingKey.size(), eq - layout.leadingKey.size());
        group.fields.push_back(WithoutCommas(run, line.substr(eq + 1), line.substr(0, eq)));
        std::vector<std::size_t> positions{pos};
        for (std::string_view member : layout.members) {
            std::string value;
            std::size_t at = FindKeyValue(buffer, group.suffix, member, value);
            if (at != std::string::npos) positions.push_back(at);
            group.fields.push_back(WithoutCommas(run, value, std::string(member) + group.suffix));
        }
        run.Event(layout.eventText ? layout.eventText(group)
                                   : std::string(layout.reconstructText) + group.fields[0]);
        std::sort(positions.begin(), positions.end(), std::greater<>());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        for (std::size_t at : positions) CutLine(buffer.text, at);
        layout.write(group, out);
    }
}

// The first value of a repeated member and every further line of the same
// suffix, joined with "|"; the further lines are cut as they are taken. An
// empty first value collects nothing.
std::string CollectFurther(ConversionRun& run, WorkingCopy& buffer, const std::string& suffix,
                           std::string_view member, const std::string& first) {
    if (first.empty()) return {};
    std::string joined = first;
    for (;;) {
        std::string value;
        std::size_t at = FindKeyValue(buffer, suffix, member, value);
        if (at == std::string::npos) break;
        joined.append("|").append(WithoutCommas(run, value, std::string(member) + suffix));
        CutLine(buffer.text, at);
    }
    return joined;
}

// The Ravelin portals. The server reads a portal's rule only, so a portal the
// numbered file switched off names no rule, and its unknown-sender portal is
// the external one where the file has none of that name. The portals'
// switches and the unknown-sender rule are carried as they were.
void ConvertPortals(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    struct Portal {
        std::string_view enabled;
        Key rule;
    };
    const Portal portals[] = {
        {"RavelinPortalFromSMTPLocalEnabled", RavelinPortalFromSMTPLocalRule},
        {"RavelinPortalFromSMTPRemoteEnabled", RavelinPortalFromSMTPRemoteRule},
        {"RavelinPortalFromSMTPUnknownEnabled", "RavelinPortalFromSMTPUnknownRule"},
    };
    std::string unknownRule;
    bool unknownFound = false;
    for (const Portal& p : portals) {
        std::string enabled;
        bool switchedOff = FindKeyValue(buffer, "", p.enabled, enabled) != std::string::npos &&
                           !BeginsWithYes(enabled);
        TransferKey(run, buffer, out, p.enabled);
        std::string rule;
        std::size_t at = FindKeyValue(buffer, "", p.rule, rule);
        if (at == std::string::npos) continue;
        if (&p == &portals[2]) {
            unknownRule = switchedOff ? std::string() : rule;
            unknownFound = true;
        } else if (switchedOff) {
            rule.clear();
        }
        out.append(SettingLine(p.rule, rule)).append(kCrLf);
        run.Event("Transferring " + std::string(p.rule));
        CutLine(buffer.text, at);
    }
    if (TransferKey(run, buffer, out, RavelinPortalFromSMTPExternalRule.key) || !unknownFound) return;
    out.append(SettingLine(RavelinPortalFromSMTPExternalRule.key, unknownRule)).append(kCrLf);
    run.Event("Converting " + std::string(portals[2].rule) + " to " +
              std::string(RavelinPortalFromSMTPExternalRule.key));
}

void ConvertMainConfig(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    const std::string emptyPostmaster =
        "\r\n" + std::string(OlderName(PostmasterAddress)) + "=\r\n";
    if (std::size_t pos = buffer.text.find(emptyPostmaster); pos != std::string::npos) {
        buffer.text.erase(pos, emptyPostmaster.size() - 2);
    }
    // Only the current layout names the postmaster so: such a file holds its
    // lists in the field order the readers take.
    const bool currentLayout = HoldsLine(buffer, PostmasterAddress.key);
    Converter c{run, buffer, out};
    out.append(";Config file written by Veltrane upgrade wizard v4.00\r\n");
    auto section = [&](std::string_view name) { out.append("\r\n").append(name).append("\r\n"); };

    section("[Logging]");
    c.Transfer({LogToConsole, LogToFile, LogFile, LogLevel, LogStartMode, LogTime, LogDate});
    c.Renamed(LogWriteMode);
    c.Transfer({RollLog, LogRollFrequency, LogRollTime, LogRollDay});
    section("[Safety]");
    c.Transfer({KeepSafeCopy, RemoveSafeFiles, SafeFileTTL});
    section("[PostMaster]");
    if (std::string name =
            CapturedValue(buffer.text, std::string(OlderName(PostmasterAddress)) + "=");
        !name.empty()) {
        run.postmasterName = name;
    }
    c.Renamed(PostmasterAddress);
    section("[Ports]");
    // The single lines the numbered layout used bind the five mail and web
    // listeners; a listener's own line, written after them, wins as it does
    // in the server. A single binding line that names an address binds to
    // that address: the server would read the address as Automatic and
    // listen on every one.
    const Keys bindings{IP_POPBinding, IP_SMTPBinding, IP_IMAPBinding, IP_NNTPBinding,
                        IP_HTTPBinding};
    const Keys addresses{IP_POPBindAddress, IP_SMTPBindAddress, IP_IMAPBindAddress,
                         IP_NNTPBindAddress, IP_HTTPBindAddress};
    const std::string manual(IP_Binding.options.substr(IP_Binding.options.find('|') + 1));
    // The line's value when it holds an address, its position, else empty.
    const auto boundAddress = [&](Key key, std::size_t& at) {
        std::string value;
        at = FindKeyValue(buffer, "", key, value);
        common::TrimSpaces(value);
        if (at == std::string::npos || !sys::ParseIpAddress(value)) value.clear();
        return value;
    };
    const auto bindTo = [&](Key key, Keys written, const std::string& address, std::size_t at) {
        for (Key binding : written) out.append(SettingLine(binding, manual)).append(kCrLf);
        run.Event("Converting " + std::string(key) + "=" + address + " to " + manual +
                  (written.size() == 1 ? " binding to " : " bindings to ") + address);
        CutLine(buffer.text, at);
    };
    std::size_t bindingAt = std::string::npos;
    const std::string boundTo = boundAddress(IP_Binding, bindingAt);
    if (boundTo.empty()) {
        c.ConvertToEach(IP_Binding, bindings);
    } else {
        bindTo(IP_Binding, bindings, boundTo, bindingAt);
    }
    // The remote console's own line, RemoteBindIP, is its binding: an
    // address binds it there; Auto, or anything else the server reads as
    // Automatic, is written as it stands.
    const Key remoteBindIp = OlderName(IP_KavrinBindAddress);
    std::size_t remoteAt = std::string::npos;
    const std::string remoteBoundTo = boundAddress(remoteBindIp, remoteAt);
    if (remoteBoundTo.empty()) {
        c.Convert(remoteBindIp, IP_KavrinBinding);
    } else {
        bindTo(remoteBindIp, {IP_KavrinBinding}, remoteBoundTo, remoteAt);
    }
    c.Transfer({IP_POPBinding, IP_SMTPBinding, IP_IMAPBinding, IP_NNTPBinding, IP_HTTPBinding,
                IP_KavrinBinding});
    // The file's own address line, when it has one, stays the address; it
    // is the remote console's too unless RemoteBindIP gave that one.
    const Keys withConsole{IP_POPBindAddress,  IP_SMTPBindAddress, IP_IMAPBindAddress,
                           IP_NNTPBindAddress, IP_HTTPBindAddress, IP_KavrinBindAddress};
    std::string address;
    if (boundTo.empty() || FindKeyValue(buffer, "", IP_Address.key, address) != std::string::npos) {
        c.ConvertToEach(IP_Address, remoteBoundTo.empty() ? withConsole : addresses);
    } else {
        for (Key key : addresses) out.append(SettingLine(key, boundTo)).append(kCrLf);
    }
    if (!remoteBoundTo.empty())
        out.append(SettingLine(IP_KavrinBindAddress.key, remoteBoundTo)).append(kCrLf);
    c.Transfer(withConsole);
    // The port names the numbered layout used, as the server reads them:
    // POP_Out is the POP listening port, POP_In the collection port.
    c.Renamed(POPServerListenPort);
    c.Renamed(SMTPServerListenPort);
    c.Renamed(IMAPServerListenPort);
    c.Convert("HTTP_In", HTTPServerListenPort);
    c.Renamed(KavrinServerListenPort);
    c.Renamed(POPCollectionPort);
    c.Renamed(SMTPSendPort);
    c.Renamed(DNSQueryPort);
    c.Transfer({DNSTransport, DNSServer1, DNSServer2, DNSServer3, UseNETDB});
    section("[Connections]");
    c.Transfer({MaxPOPWorkers, MaxSMTPWorkers, MaxPOPClients, MaxSMTPClients, MaxIMAPClients,
                MaxNNTPClients, MaxHTTPClients, MaxKavrinClients});
    c.Renamed(EnablePOPServer);
    c.Renamed(EnableIMAPServer);
    c.Renamed(EnableSMTPServer);
    c.Transfer({EnablePOPCollection, OlderName(EnableSMTPOutRemoteDomain),
                OlderName(EnableSMTPOutExternalDomain), EnableETRNServer, EnableETRNClient,
                EnableNNTPServer, EnableHTTPServer});
    c.Renamed(EnableKavrinServer);
    section("[TimeOuts]");
    c.Renamed(POPCollectorTimeout);
    c.Renamed(SMTPSendTimeout);
    c.ConvertToEach(OlderName(POPClientTimeout),
                    {POPClientTimeout, SMTPClientTimeout, IMAPClientTimeout, NNTPClientTimeout,
                     HTTPClientTimeout});
    c.Transfer({SocketRetries});
    c.Renamed(DNSQueryTimeout);
    section("[DNS]");
    c.Transfer({EnableDNSCache, DNSCacheMinimumAge, DNSCacheMaximumAge, EnableMXCache,
                MXCacheMinimumAge, MXCacheMaximumAge});
    section("[Firewall]");
    c.Transfer({AntiRelaySecurityMode, POPSecurityMode, SMTPSecurityMode, IMAPSecurityMode,
                NNTPSecurityMode, HTTPSecurityMode, KavrinSecurityMode});
    // Each firewall list under its own section.
    for (const common::Setting* firewall :
         {&POPAddressSecurity, &SMTPAddressSecurity, &IMAPAddressSecurity, &NNTPAddressSecurity,
          &HTTPAddressSecurity, &KavrinAddressSecurity, &AntiRelayAddressSecurity}) {
        section(firewall->section);
        c.TransferAll(*firewall);
    }
    section("[Advanced]");
    c.Transfer({EnableXStealth, CopyBufferSize, TCPPacketSize});
    c.Renamed(POPServerAllowBlankPasswords);
    c.Transfer({PurgeMSGFiles, EnableMultiMessage, ForceBlindForwarder, DoMailFromMXLookup,
                DoRcptToMXLookup, MaxPOPPasswordAttempts, AcceptFromForeignClients,
                AllowSMTPRelaying, PasswordsShownInLog, SpoolRestartDelay, SolvanePassword,
                AlternateServerUsername, VeltraneServerScope});
    c.TransferAll(SMTPToSpoolDir);
    section("[POPCollectSettings]");
    c.Transfer({Dedupe, DedupeTimeout});
    section("[SMTP Server]");
    c.Transfer({MaxRCPTTO, DisableESMTP, AllowInvalidESMTPOptions});
    c.Renamed(DivertUnknownSMTPToPostMaster);
    c.Transfer({ExpandListsInHeaders, RejectRecipientsAtRcptTo, WriteHeaderAddresses});
    section("[General]");
    if (std::string domain =
            CapturedValue(buffer.text, "\r\n" + std::string(PrimaryDomain.key) + "=");
        !domain.empty()) {
        run.primaryDomain = domain;
    }
    c.Transfer({PrimaryDomain, HouseKeeping, ManualFile});
    section("[Management]");
    c.Transfer({RemoteVersionCheck});
    c.Renamed(RemoteVersionCheckRequestUpgrade);
    c.Transfer({RemoteVersionRecipientAddress});
    c.Renamed(KavrinBandwidth);
    // An access item's privileges and a trigger path's options are eight
    // digits the server reads by place. A file may hold a text of another
    // length or with other characters there: it is written as the eight
    // digits the server reads, so that the console shows what the server
    // does, and the summary names it. An item without a password the server
    // does not read at all: the summary asks for one.
    const std::size_t accessLines = out.size();
    c.Reordered(KavrinPassword.key, "201", currentLayout);
    if (!currentLayout) {
        WriteCurrentForm(run, out, accessLines, KavrinPassword, common::KavrinPasswordCurrentForm,
                         "Kavrin access item");
        NoteAccessItemsWithoutPassword(run, out, accessLines);
    }
    section("[Notification]");
    c.Transfer({HostDomainNotification, RemoteDomainNotification, HostDomainMessage,
                RemoteDomainMessage, HostIncludeSubject, RemoteIncludeSubject, NotifyConnections,
                StationNotifyDeduplication, DisableSMTPReturnNotification,
                SMTPNotifyAllowFullReturn, SMTPNotifyDefaultFailure, SMTPNotifyDefaultSuccess,
                SMTPNotifyDefaultFailureFullMessage, SMTPNotifyDefaultSuccessFullMessage,
                SMTPNotifyOverrideClient});
    c.TransferAll(NetNotifyServer);
    section("[User Account Creation]");
    c.Transfer({CreateWelcome, DontCreateMessageHeader, DefaultPassword});
    section("[User Accounts]");
    c.Renamed(ForceNetWarePasswordIntegration);
    c.Renamed(EnableUserLink);
    section("[Printing]");
    c.Transfer(
        {WrapLines, LineWrapAt, LineWrapEnd, HoldJobs, ResetPrinter, PrintLogin, PrintPassword});
    c.TransferAll(PrintDisplayType);
    c.TransferAll(PrintSuppressType);
    section("[UserLink]");
    c.Transfer({UserLinkNotify, UserLinkWelcome, UserLinkCopyForward, UserLinkForwardAttached,
                AutoCreateUsers, IntegrateNetWareGroups});
    section("[ManagerCC]");
    c.Transfer({EnableManagerCC});
    c.ConvertToEach(OlderName(EnableManagerDownloadCC),
                    {EnableManagerDownloadCC, EnableManagerInboundSMTPCC});
    c.Transfer({EnableManagerOutboundCC});
    c.Renamed(EnableManagerLocalSMTPCC);
    c.Transfer({ManagerCCAsAttachment, ManagerCCMailbox, ManagerCCSubject});
    section("[Tollivar]");
    c.Transfer({EnableTollivar, TollivarLocalMailFirst});
    const std::size_t triggerLines = out.size();
    c.Reordered(TollivarPath.key, "10", currentLayout);
    if (!currentLayout)
        WriteCurrentForm(run, out, triggerLines, TollivarPath, common::TollivarPathCurrentForm,
                         "Tollivar path");
    section("[Auditing]");
    c.Transfer(
        {EnableAudit, SendAudit, SendAuditTo, AuditStoreMode, AuditRolloverMode, AuditDateFormat});
    section("[Persistent Logins]");
    c.TransferAll(PersistentLogin);
    section("[Testing]");
    c.Transfer({FakeSMTP});
    c.Remove({"PostMasterLocation", "UseLongFileNames", "EnableMXLookup", "ActivateServerUpdate",
              "MaxNetWareLogins", PrintConfigured, AuditEventStartup, AuditEventKavrin,
              AuditEventInboundSMTP, AuditEventExternalSMTP, AuditEventLocalSMTP,
              AuditEventLocalStore, AuditEventPOPCollect, AuditEventUserUpdate,
              "AuditEventPOPClient", AuditEventInvalidPassword, AuditEventMessagePrint});
}

void ConvertAliasFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    out.append("[Aliasing]\r\n");
    Converter{run, buffer, out}.TransferAll(AliasAccount);
    const std::string leading = "\r\nAliasMap";
    for (;;) {
        std::size_t pos = buffer.text.find(leading);
        if (pos == std::string::npos) return;
        std::string line = LineAt(buffer.text, pos);
        std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 8) {
            run.Problem("Invalid alias map entry: " + line);
            CutLine(buffer.text, pos);
            continue;
        }
        std::string suffix = line.substr(8, eq - 8);
        std::string mapValue = line.substr(eq + 1);
        std::string partner;
        std::size_t partnerPos = FindKeyValue(buffer, suffix, "Alias", partner);
        if (partnerPos == std::string::npos) {
            run.Problem("No alias entry for: AliasMap" + suffix);
            CutLine(buffer.text, pos);
            continue;
        }
        mapValue = WithoutCommas(run, mapValue, "AliasMap" + suffix);
        partner = WithoutCommas(run, partner, "Alias" + suffix);
        run.Event("Reconstructing alias entry: " + mapValue);
        ListLine(out, AliasAccount).append(common::WriteAliasLine({mapValue, partner})).append(kCrLf);
        if (FindTextInOldFile(mapValue, "postmaster") == 0 && mapValue.size() == 10 &&
            run.postmasterName.empty() && !run.primaryDomain.empty() && run.appendToMainOutput) {
            run.appendToMainOutput("\r\n\r\n[Postmaster converted from alias table]\r\n" +
                                   std::string(PostmasterAddress.key) + "=" + partner + "@" +
                                   run.primaryDomain + "\r\n");
        }
        std::size_t first = std::max(pos, partnerPos), second = std::min(pos, partnerPos);
        CutLine(buffer.text, first);
        CutLine(buffer.text, second);
    }
}

void ConvertParseFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    Converter c{run, buffer, out};
    c.Heading("[General]\r\n");
    c.Transfer({ScanReceivedLines});
    c.Heading("\r\n[Destination]\r\n");
    c.TransferAll(To);
    c.Heading("\r\n[Source]\r\n");
    c.TransferAll(From);
}

void ConvertScheduleFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    Converter c{run, buffer, out};
    c.Heading("[Timers]\r\n");
    c.Transfer({SMTPWithPOPCollect, POPWithSMTPConnect, MaxWaitingMail, MaxMailAge});
    c.Renamed(InboundTollivaringCycle);
    c.Renamed(InboundMailScheduleType);
    // The old interval was in minutes; each of the four new ones is in
    // seconds. A file that has the new intervals is in seconds already.
    if (HoldsLine(buffer, ProcessOutbox.key)) {
        c.Transfer({ProcessOutbox, ProcessMailscanDirs, ProcessTollivarDirs, ProcessLocal});
    } else {
        for (const common::Setting* scaled :
             {&ProcessOutbox, &ProcessMailscanDirs, &ProcessTollivarDirs})
            ConvertKeyScaled(run, buffer, out, ProcessLocal.key, scaled->key, 60, false);
        TransferKeyScaled(run, buffer, out, ProcessLocal.key, 60, true);
    }
    std::string outbound;
    if (FindKeyValue(buffer, "", "OutboundSMTPProcessing", outbound) != std::string::npos) {
        // The old mode's first letter (MessageAge, NumberWaiting, Scheduled)
        // switches on one of the three ways outbound mail is sent. The server
        // does not act on the schedule switch: a scheduled mode keeps sending
        // by the number waiting, as the server does with both triggers absent.
        char first = outbound.empty() ? '\0' : sys::Lower(outbound[0]);
        const std::pair<char, const common::Setting*> modes[] = {
            {'s', &OutboundMailUsesSchedule},
            {'n', &OutboundMailSentOnMailboxLimit},
            {'m', &OutboundMailSentOnMailAge}};
        if (first == 'm' || first == 'n' || first == 's') {
            for (const auto& [letter, setting] : modes) {
                bool on = letter == first ||
                          (first == 's' && setting == &OutboundMailSentOnMailboxLimit);
                out.append(setting->key).append(on ? "=Yes" : "=No").append(kCrLf);
            }
        }
        RemoveKey(run, buffer, "OutboundSMTPProcessing");
    }
    c.Heading("\r\n[Priority]\r\n");
    c.TransferAll(PriorityHeaderField);
    // The mark that the fields were written is kept: without it a file whose
    // fields were all removed would leave the server on its default field.
    c.Transfer({HeaderFieldsWritten});
    c.Transfer({PriorityLevel1Accepted, PriorityLevel2Accepted, PriorityLevel3Accepted,
                PriorityLevel4Accepted, PriorityLevel5Accepted, PriorityTimeout1, PriorityTimeout2,
                PriorityTimeout3, PriorityTimeout4, PriorityTimeout5, DefaultPriority,
                AllowExternalPriorityActivation, PriorityRestrictModeEMailAddress,
                PriorityRestrictModeIPAddress});
    c.TransferAll(PriorityRestrictIPAddress);
    c.TransferAll(PriorityRestrictEMailAddress);
    c.Heading("\r\n[Pendrake]\r\n");
    c.Transfer({PendrakeEnabled, PendrakeScanInterval, PendrakeRetestInterval, PendrakeDriverName,
                PendrakeHostServer, PendrakeLoginName, PendrakePassword});
    c.Heading("\r\n[Schedule]\r\n");
    c.TransferAll(ProcessAt);
}

// A file in the numbered layout keys a collector's password with the
// collector's user name; the server decrypts it with the host name's key. A password that
// gives text under the user name's key is encrypted again under the host's;
// one already keyed by the host is kept, as the server uses it; any other is
// kept as it was, and the summary names its collector.
void RecodeCollectorPassword(ConversionRun& run, Group& g) {
    std::string& stored = g.fields[3];
    if (stored.empty()) return;
    const std::string host(common::CollectorHostName(g.fields[0]));
    const std::string& user = g.fields[1];
    if (std::optional<std::string> password = common::DecryptPrintableText(stored, user)) {
        stored = common::EncryptCollectorPassword(*password, host);
        run.Event("Re-encoding the password of POP collector: " + host + "/" + user);
        return;
    }
    if (common::DecryptPrintableText(stored, host)) return;
    run.Problem("Password of POP collector kept as it was: " + host + "/" + user);
    run.transitionNotes.append("The password of the POP collector for " + user + " at " + host +
                               " could not be converted and was kept as it was.  Enter it again "
                               "in Veltrane admin before running live.\r\n");
}

void ConvertConnectFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    const bool currentLayout = HoldsLine(buffer, POPCollector.key) ||
                               HoldsLine(buffer, SMTPRequeueInterval.key) ||
                               HoldsLine(buffer, SMTPSendMethod.key);
    Converter c{run, buffer, out};
    c.Heading("[Options]\r\n");
    c.Renamed(SMTPRequeueInterval);
    c.Renamed(SMTPRequeueLimit);
    c.Transfer({TransientFailureNotificationFrequency, POPWithSMTPDelay, PrePing, PrePingTimeout,
                PrePingHost});
    c.Renamed(EnforceMaxSMTPOutboundSize);
    c.Renamed(EnforceMaxSMTPInboundSize);
    c.Renamed(MaxSMTPInboundMessageSize);
    c.Renamed(MaxSMTPOutboundMessageSize);
    c.Reordered(InboundSMTPSizeException.key, "120", currentLayout);
    c.Heading("\r\n[SMTPHosts]\r\n");
    c.Renamed(SMTPSendMethod);
    c.Renamed(SMTPRelayHost);
    c.Convert("DestHost", SMTPRelayHost);
    c.Heading("\r\n[POPHosts]\r\n");
    c.TransferAll(POPCollector);
    bool bracketNoted = false;
    GroupSpec layout{
        "POPHost",
        {"POPName", "POPEnabled", "POPPass", "POPDelete", "UseLast", "POPMaxMessage",
         "POPEnforceMax", "POPRemoveBigFiles", "POPRespondToOversizeMessage", "POPUseSecondPass",
         "POPSecondPassLimit", "POPDirective", "POPLocalBox", "POPRemote", "POPRedirectServer",
         "POPRedirectSMTPFrom", "POPRedirectSMTPTo", "POPRedirectFailMode", "POPRavelinRule"},
        "Invalid POP collector entry: ",
        "Reconstructing POP collector: ",
        nullptr,
        [&](Group& g, std::string& o) {
            if (!bracketNoted && g.fields[0].find(" (") != std::string::npos) {
                bracketNoted = true;
                run.transitionNotes.append(
                    "POP collectors no longer require bracketed separation "
                    "indicators\r\n");
            }
            if (run.recodeOlderCollectorPasswords) RecodeCollectorPassword(run, g);
            ListLine(o, POPCollector).append(Join(g.fields)).append(kCrLf);
        }};
    ConvertGroups(run, buffer, out, layout);
    c.Remove({"TransientFailureNotification", "DefinePrePingHost"});
}

void ConvertDomainFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    out.append("[Local Domains]\r\n");
    Converter{run, buffer, out}.TransferAll(HostedDomain);
    ConvertGroups(run, buffer, out,
                  GroupSpec{"HostDomain",
                            {"HostEnabled", "HostUnknown"},
                            "Invalid host domain entry: ",
                            "Reconstructing host domain: ",
                            nullptr,
                            [](Group& g, std::string& o) {
                                ListLine(o, HostedDomain).append(Join(g.fields)).append(kCrLf);
                            }});
    out.append("\r\n[Remote Domains]\r\n");
    // The leading key of a numbered group is the current list key: a line of
    // it without a suffix is a list line already, carried over as it stands.
    Converter{run, buffer, out}.TransferAll(RemoteDomain);
    ConvertGroups(run, buffer, out,
                  GroupSpec{"RemoteDomain",
                            {"RemoteEnabled", "RemoteDestination", "RemoteLookup", "RemoteUnknown",
                             "RemoteRecipient", "RemotePortOverride"},
                            "Invalid remote domain entry: ",
                            "Reconstructing remote domain: ",
                            nullptr,
                            [](Group& g, std::string& o) {
                                g.fields.pop_back();  // the port override is dropped
                                ListLine(o, RemoteDomain).append(Join(g.fields)).append(kCrLf);
                            }});
}

void ConvertUsersFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    out.append("\r\n[UserNames]\r\n");
    Converter{run, buffer, out}.TransferAll(UserAccount);
    ConvertGroups(
        run, buffer, out,
        GroupSpec{"EMailName",
                  {"FullName", "Directory", "Password", "Enabled", "RemoteEnable", "NetNotify",
                   "NotifyName", "ForwardOn", "ForwardExternal", "KeepCopy", "ForwardAttached",
                   "ForwardTo", "AutoQ", "IntegratePassword", "RavelinRule"},
                  "Invalid user account: ",
                  "Reconstructing user account: ",
                  nullptr,
                  [](Group& g, std::string& o) {
                      // An older line has no mailbox size limit; the
                      // other fields stand in the order the server reads.
                      static_assert(common::kUserAccountFieldCount == 17);
                      g.fields.insert(g.fields.begin() + common::kAccountMailboxLimit,
                                      std::string());
                      ListLine(o, UserAccount).append(Join(g.fields)).append(kCrLf);
                  }});
}

bool KeyIsReplaceRule(std::string_view line) {
    std::size_t eq = line.find('=');
    return eq == ReplaceRule.key.size() &&
           FindTextInOldFile(line.substr(0, eq), ReplaceRule.key) == 0;
}

void ConvertReplaceFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    out.append("[Replace]\r\n");
    const std::string header = "[Replace]\r\n";
    std::size_t pos = buffer.text.find(header);
    if (pos == std::string::npos) return;
    std::size_t start = pos + header.size();
    while (start < buffer.text.size()) {
        std::size_t end = buffer.text.find(kCrLf, start);
        if (end == std::string::npos) end = buffer.text.size();
        std::string line = buffer.text.substr(start, end - start);
        start = end + 2;
        // The rules end where the next section begins; comments and indented
        // lines are never rules.
        if (!line.empty() && line[0] == '[') break;
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == ' ') continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string rule;
        if (KeyIsReplaceRule(line)) {
            rule = line.substr(eq + 1);  // already "pattern,replacement"
        } else {
            // The rule is split at its first comma: a pattern cannot hold one.
            std::string pattern = line.substr(0, eq);
            rule = common::WriteReplaceRuleLine(
                {WithoutCommas(run, pattern, "the replacement pattern " + pattern),
                 line.substr(eq + 1)});
        }
        ListLine(out, ReplaceRule).append(rule).append(kCrLf);
        run.Event("Transfer replacement rule: " + rule);
    }
}

void ConvertAutoCCFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    out.append("[CCList]\r\n");
    Converter{run, buffer, out}.TransferAll(AutoCC);
    ConvertGroups(
        run, buffer, out,
        GroupSpec{"Originator",
                  {"MailList", "ApplyInbound", "ApplyLocal", "AllowExternalActivateByPOPCollect",
                   "AllowUnknownSMTPClientActivation", "Recipient"},
                  "Invalid AutoCC item: ",
                  "Reconstructing AutoCC item: ",
                  nullptr,
                  [&run, &buffer](Group& g, std::string& o) {
                      // Each old switch goes to the flag the server reads for
                      // the same meaning: 1 SMTP (local) mail, 2 downloaded
                      // mail, 3 SMTP senders outside the defined domains,
                      // 4 downloaded mail activating external addresses.
                      common::AutoCCLine line;
                      line.address = g.fields[0];
                      line.options = {BeginsWithYes(g.fields[1]),   // MailList
                                      BeginsWithYes(g.fields[3]),   // ApplyLocal
                                      BeginsWithYes(g.fields[2]),   // ApplyInbound
                                      BeginsWithYes(g.fields[5]),   // unknown SMTP clients
                                      BeginsWithYes(g.fields[4])};  // by POP collection
                      line.targets = common::BarItems(
                          CollectFurther(run, buffer, g.suffix, "Recipient", g.fields[6]));
                      ListLine(o, AutoCC).append(common::WriteAutoCCLine(line)).append(kCrLf);
                  }});
}

void ConvertAccessFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    out.append("[Priveleges]\r\n");
    // Before the groups: the numbered group's leading key begins this one's
    // name.
    Converter{run, buffer, out}.TransferAll(GroupAccess);
    ConvertGroups(run, buffer, out,
                  GroupSpec{"Group",
                            {"Access", "Update", "ChangePassword"},
                            "Invalid access entry: ",
                            "Reconstructing access group: ",
                            nullptr,
                            [](Group& g, std::string& o) {
                                ListLine(o, GroupAccess).append(Join(g.fields)).append(kCrLf);
                            }});
}

void ConvertEtrnFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    auto enabled = [](const std::string& flag) {
        return BeginsWithYes(flag) ? std::string("Enabled") : std::string("Disabled");
    };
    out.append("[ETRN Client]\r\n");
    Converter{run, buffer, out}.TransferAll(ETRNActivator);
    ConvertGroups(run, buffer, out,
                  GroupSpec{"ETRNActivatorEnabled",
                            {"ETRNServer", "ETRNSpoolQueue"},
                            "Invalid ETRN activator: ",
                            "",
                            [](const Group& g) {
                                return "Reconstructing ETRN activator: " + g.fields[1] + "/" +
                                       g.fields[2];
                            },
                            [&](Group& g, std::string& o) {
                                ListLine(o, ETRNActivator)
                                    .append(Join({g.fields[1], g.fields[2], enabled(g.fields[0])}))
                                    .append(kCrLf);
                            }});
    out.append("\r\n[ETRN Server]\r\n");
    Converter{run, buffer, out}.TransferAll(ETRNServerQueue);
    // The server reads a queue line as queue name, domain, destination host,
    // enabled; every program writes it in that order.
    ConvertGroups(
        run, buffer, out,
        GroupSpec{"ETRNEnableServerQueue",
                  {"ETRNQueue", "ETRNDomain", "ETRNDestinationHost"},
                  "Invalid ETRN server entry: ",
                  "",
                  [](const Group& g) {
                      return "Reconstructing ETRN server: " + g.fields[1] + "/" + g.fields[2];
                  },
                  [&](Group& g, std::string& o) {
                      ListLine(o, ETRNServerQueue)
                          .append(
                              Join({g.fields[1], g.fields[2], g.fields[3], enabled(g.fields[0])}))
                          .append(kCrLf);
                  }});
}

void ConvertMailscanFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    Converter c{run, buffer, out};
    c.Heading("[Scan Directories]\r\n");
    c.TransferAll(ScanDir);
}

void ConvertUserlinkFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    Converter c{run, buffer, out};
    c.Heading("[Registered Users]\r\n");
    c.TransferAll(UserName);
}

void ConvertRespondFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    out.append("[AutoResponders]\r\n");
    // A responder's switch in the numbered layout is on for a "Y" only; the
    // current readers take an "E" too. Written as the console writes them,
    // they keep the meaning the numbered file gave them, whatever it held.
    bool rewritten = false;
    Converter{run, buffer, out}.TransferAll(AutoResponder);
    ConvertGroups(
        run, buffer, out,
        GroupSpec{
            "ResponderAddress",
            {"Enabled", "RetainRecipient", "Subject", "ReplyTo", "MessagePath", "Subscribe",
             "UnSubscribe", "AttachFile", "SecureRecipient"},
            "Invalid AutoResponder item: ",
            "Reconstructing AutoResponder item: ",
            nullptr,
            [&run, &buffer, &rewritten](Group& g, std::string& o) {
                for (std::size_t k : {1, 2}) {
                    const std::string written = BeginsWithYes(g.fields[k]) ? "Enabled" : "Disabled";
                    rewritten = rewritten || written != g.fields[k];
                    g.fields[k] = written;
                }
                g.fields[8] = CollectFurther(run, buffer, g.suffix, "AttachFile", g.fields[8]);
                g.fields[9] = CollectFurther(run, buffer, g.suffix, "SecureRecipient", g.fields[9]);
                ListLine(o, AutoResponder).append(Join(g.fields)).append(kCrLf);
            }});
    if (rewritten) {
        run.transitionNotes.append(
            "Auto-responder switches are now written Enabled or Disabled: an older value "
            "beginning with Y is Enabled, any other Disabled\r\n");
    }
}

bool LineBeginsNoCase(std::string_view line, std::string_view prefix) {
    return FindTextInOldFile(line.substr(0, std::min(line.size(), prefix.size())), prefix) == 0;
}

void ConvertRavelinFile(ConversionRun& run, WorkingCopy& buffer, std::string& out) {
    out.append("[Rules]\r\n");
    // The numbered layout's fields that are a type set's switches (store,
    // remove, expand the replacement, reply, alert, virus scan). That layout
    // has them on for a "Y" only, the current readers for an "E" too: they
    // are written as the console writes them, "E" or "D", with the numbered
    // layout's meaning.
    constexpr int kOlderSwitches[] = {3, 1, 19, 14, 16, 10};
    bool rewritten = false;
    const std::string rulePattern = std::string(kCrLf) + std::string(RavelinRule.key) + "=";
    for (;;) {
        std::size_t pos = buffer.text.find(rulePattern);
        if (pos == std::string::npos) break;
        std::size_t end = LineEnd(buffer.text, pos);
        std::string line = LineAt(buffer.text, pos);
        out.append(line).append(kCrLf);
        std::string value = line.substr(rulePattern.size() - 2);
        std::string ruleName = value.substr(0, value.find(','));
        while (end < buffer.text.size()) {
            std::size_t nextEnd = LineEnd(buffer.text, end);
            std::string next = LineAt(buffer.text, end);
            // A rule converted before is followed by its lines in the
            // current layout already.
            if (LineBeginsNoCase(next, std::string(RavelinTypeSetInfo.key) + "=")) {
                out.append(next).append(kCrLf);
                end = nextEnd;
                continue;
            }
            if (!LineBeginsNoCase(next, "RavelinMimeTypeInfo=")) break;
            std::string info = next.substr(20);
            std::vector<std::string> fields;
            std::size_t start = 0;
            for (int i = 0; i < 21; ++i) {
                std::size_t comma = info.find(',', start);
                if (comma == std::string::npos) break;
                fields.push_back(info.substr(start, comma - start));
                start = comma + 1;
            }
            fields.push_back(start <= info.size() ? info.substr(start) : std::string());
            fields.resize(22);
            ListLine(out, RavelinTypeSetInfo).append(ruleName).append(",");
            for (int index :
                 {0, 3, 4, 5, 6, 7, 1, 20, 9, 19, 8, 14, 15, 16, 17, 18, 10, 11, 12, 13}) {
                std::string field = fields[static_cast<std::size_t>(index)];
                if (std::find(std::begin(kOlderSwitches), std::end(kOlderSwitches), index) !=
                    std::end(kOlderSwitches)) {
                    const std::string written = BeginsWithYes(field) ? "E" : "D";
                    rewritten = rewritten || written != field;
                    field = written;
                }
                out.append(field).append(",");
            }
            end = nextEnd;
            bool firstType = true;
            while (end < buffer.text.size()) {
                std::size_t typeEnd = LineEnd(buffer.text, end);
                std::string typeLine = LineAt(buffer.text, end);
                if (!LineBeginsNoCase(typeLine, "RavelinMimeType=")) break;
                if (!firstType) out.append("|");
                out.append(typeLine.substr(16));
                firstType = false;
                end = typeEnd;
            }
            out.append(",\r\n");
        }
        buffer.text.erase(pos, end - pos);
    }
    if (rewritten) {
        run.transitionNotes.append(
            "Ravelin type-set switches are now written E or D: an older value beginning with Y "
            "is E, any other D\r\n");
    }
    Converter c{run, buffer, out};
    c.Heading("\r\n[Configuration]\r\n");
    ConvertPortals(run, buffer, out);
}

// What is left of a file in the current layout, or of one the console has
// written to since: lines under a key the catalogue gives this file, as it
// spells it. They are carried over as they stand, not reported.
void TransferCurrentSettings(ConversionRun& run, WorkingCopy& buffer, std::string& out,
                             std::string_view fileName) {
    std::string left;
    for (std::size_t start = 0; start < buffer.text.size();) {
        std::size_t end = std::min(buffer.text.find(kCrLf, start), buffer.text.size());
        std::string line = buffer.text.substr(start, end - start);
        start = end + 2;
        std::string key = line.substr(0, line.find('='));
        const common::Setting* setting = common::FindSetting(key);
        if (setting && setting->key == key && sys::EqualsNoCase(setting->file, fileName)) {
            out.append(line).append(kCrLf);
            run.Event("Transferring " + key);
        } else {
            left.append(line).append(kCrLf);
        }
    }
    buffer.text = std::move(left);
}

}  // namespace

std::string_view OldFileName(ConverterKind kind) {
    switch (kind) {
        case ConverterKind::MainConfig:
            return "Veltrane.dat";
        case ConverterKind::Alias:
            return "alias.dat";
        case ConverterKind::Parse:
            return "parse.dat";
        case ConverterKind::Schedule:
            return "schedule.dat";
        case ConverterKind::Connect:
            return "connect.dat";
        case ConverterKind::Domain:
            return "domain.dat";
        case ConverterKind::Users:
            return "users.dat";
        case ConverterKind::Replace:
            return "replace.dat";
        case ConverterKind::AutoCC:
            return "autocc.dat";
        case ConverterKind::Access:
            return "access.dat";
        case ConverterKind::Etrn:
            return "etrn.dat";
        case ConverterKind::Mailscan:
            return "mailscan.dat";
        case ConverterKind::Userlink:
            return "userlink.dat";
        case ConverterKind::Respond:
            return "respond.dat";
        case ConverterKind::Ravelin:
            return "Ravelin.dat";
        case ConverterKind::MimeTypes:
            return "types.dat";
        case ConverterKind::SystemMessages:
            return "";
    }
    return "";
}

std::string_view FileStem(ConverterKind kind) {
    switch (kind) {
        case ConverterKind::MainConfig:
            return "Veltrane";
        case ConverterKind::MimeTypes:
            return "mimetype";
        case ConverterKind::SystemMessages:
            return "";
        default: {
            std::string_view name = OldFileName(kind);
            return name.substr(0, name.size() - 4);
        }
    }
}

std::string ConvertText(ConversionRun& run, ConverterKind kind, std::string_view oldContent) {
    WorkingCopy buffer = WorkingCopy::FromFile(oldContent);
    std::string out;
    switch (kind) {
        case ConverterKind::MainConfig:
            ConvertMainConfig(run, buffer, out);
            break;
        case ConverterKind::Alias:
            ConvertAliasFile(run, buffer, out);
            break;
        case ConverterKind::Parse:
            ConvertParseFile(run, buffer, out);
            break;
        case ConverterKind::Schedule:
            ConvertScheduleFile(run, buffer, out);
            break;
        case ConverterKind::Connect:
            ConvertConnectFile(run, buffer, out);
            break;
        case ConverterKind::Domain:
            ConvertDomainFile(run, buffer, out);
            break;
        case ConverterKind::Users:
            ConvertUsersFile(run, buffer, out);
            break;
        case ConverterKind::Replace:
            ConvertReplaceFile(run, buffer, out);
            return out;
        case ConverterKind::AutoCC:
            ConvertAutoCCFile(run, buffer, out);
            break;
        case ConverterKind::Access:
            ConvertAccessFile(run, buffer, out);
            break;
        case ConverterKind::Etrn:
            ConvertEtrnFile(run, buffer, out);
            break;
        case ConverterKind::Mailscan:
            ConvertMailscanFile(run, buffer, out);
            break;
        case ConverterKind::Userlink:
            ConvertUserlinkFile(run, buffer, out);
            break;
        case ConverterKind::Respond:
            ConvertRespondFile(run, buffer, out);
            break;
        case ConverterKind::Ravelin:
            ConvertRavelinFile(run, buffer, out);
            break;
        case ConverterKind::MimeTypes:
        case ConverterKind::SystemMessages:
            return std::string(oldContent);
    }
    DropCommentLines(buffer);
    TransferCurrentSettings(run, buffer, out, OldFileName(kind));
    AppendUnrecognisedEntries(run, buffer, out, OldFileName(kind));
    return out;
}

}  // namespace veltrane::wizards
