// The settings as the engine holds them, each read back in the catalogue's
// unit, and the text a configuration file holds for a value: what the tests
// that hold the readers and the live changes against the catalogue compare.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/settings_catalogue.h"
#include "server/engine/config_files.h"
#include "server/engine/config_line.h"
#include "server/engine/engine_state.h"

namespace veltrane::engine::testing {

using common::Setting;
using common::SettingKind;

inline std::string FirstName(std::string_view names) {
    return std::string(names.substr(0, names.find('|')));
}

// The value of a setting as the engine holds it, in the catalogue's unit.
struct Held {
    const Setting* setting;
    std::function<std::int64_t(const EngineState&)> value;
};

inline std::int64_t Minutes(std::int32_t seconds) {
    return seconds / kSecondsPerMinute;
}

inline std::vector<Held> HeldSettings() {
    namespace st = settings;
    using S = const EngineState&;
    std::vector<Held> held = {
        {&st::ScanReceivedLines, [](S s) { return s.scanReceivedLines.load(); }},
        {&st::LogToConsole, [](S s) { return s.logToConsole.load(); }},
        {&st::LogToFile, [](S s) { return s.log.to_file; }},
        {&st::LogTime, [](S s) { return s.log.time; }},
        {&st::LogDate, [](S s) { return s.log.date; }},
        {&st::RollLog, [](S s) { return s.log.roll; }},
        {&st::LogRollFrequency, [](S s) { return s.log.roll_frequency; }},
        {&st::LogRollTime, [](S s) { return s.log.roll_time; }},
        {&st::LogRollDay, [](S s) { return s.log.roll_day; }},
        {&st::LogStartMode, [](S s) { return s.log.start_mode; }},
        {&st::LogLevel, [](S s) { return s.log.level; }},
        {&st::LogWriteMode, [](S s) { return s.log.write_mode; }},
        {&st::MaxOfflineLogMemory, [](S s) { return s.log.max_offline_memory / 1024; }},
        {&st::HostDomainNotification, [](S s) { return s.hostDomainNotification.load(); }},
        {&st::HostIncludeSubject, [](S s) { return s.hostIncludeSubject.load(); }},
        {&st::RemoteDomainNotification, [](S s) { return s.remoteDomainNotification.load(); }},
        {&st::RemoteIncludeSubject, [](S s) { return s.remoteIncludeSubject.load(); }},
        {&st::NotifyConnections, [](S s) { return s.notifyConnections.load(); }},
        {&st::StationNotifyDeduplication, [](S s) { return s.stationNotifyDeduplication.load(); }},
        {&st::DisableSMTPReturnNotification,
         [](S s) { return s.disableSMTPReturnNotification.load(); }},
        {&st::SMTPNotifyOverrideClient, [](S s) { return s.smtpNotifyOverrideClient.load(); }},
        {&st::SMTPNotifyDefaultSuccess, [](S s) { return s.smtpNotifyDefaultSuccess.load(); }},
        {&st::SMTPNotifyDefaultFailure, [](S s) { return s.smtpNotifyDefaultFailure.load(); }},
        {&st::SMTPNotifyDefaultSuccessFullMessage,
         [](S s) { return s.smtpNotifyDefaultSuccessFullMessage.load(); }},
        {&st::SMTPNotifyDefaultFailureFullMessage,
         [](S s) { return s.smtpNotifyDefaultFailureFullMessage.load(); }},
        {&st::SMTPNotifyAllowFullReturn, [](S s) { return s.smtpNotifyAllowFullReturn.load(); }},
        {&st::POPCollectionPort, [](S s) { return s.popCollectionPort.load(); }},
        {&st::SMTPSendPort, [](S s) { return s.smtpSendPort.load(); }},
        {&st::DNSQueryPort, [](S s) { return s.dnsQueryPort.load(); }},
        {&st::POPClientTimeout, [](S s) { return Minutes(s.timeouts.popClient); }},
        {&st::SMTPClientTimeout, [](S s) { return Minutes(s.timeouts.smtpClient); }},
        {&st::IMAPClientTimeout, [](S s) { return Minutes(s.timeouts.imapClient); }},
        {&st::NNTPClientTimeout, [](S s) { return Minutes(s.timeouts.nntpClient); }},
        {&st::HTTPClientTimeout, [](S s) { return s.timeouts.httpClient.load(); }},
        {&st::POPCollectorTimeout, [](S s) { return Minutes(s.timeouts.popCollector); }},
        {&st::SMTPSendTimeout, [](S s) { return Minutes(s.timeouts.smtpSender); }},
        {&st::NNTPPrecacheTimeout, [](S s) { return Minutes(s.timeouts.nntpPrecache); }},
        {&st::DNSQueryTimeout, [](S s) { return Minutes(s.timeouts.mxLookup); }},
        {&st::SocketRetries, [](S s) { return s.socketRetries.load(); }},
        {&st::DNSQueryRetries, [](S s) { return s.dnsQueryRetries.load(); }},
        {&st::WatchDogCycle, [](S s) { return s.watchdogCycle.load(); }},
        {&st::IP_Binding, [](S s) { return s.bindSpecific[kSmtpListener].load(); }},
        {&st::MaxPOPWorkers, [](S s) { return s.maximumPOPCollectors.load(); }},
        {&st::MaxSMTPWorkers, [](S s) { return s.maximumSMTPSendThreads.load(); }},
        {&st::MaxPOPClients, [](S s) { return s.maxPOPClients.load(); }},
        {&st::MaxSMTPClients, [](S s) { return s.maxSMTPClients.load(); }},
        {&st::MaxIMAPClients, [](S s) { return s.maxIMAPClients.load(); }},
        {&st::MaxNNTPClients, [](S s) { return s.maxNNTPClients.load(); }},
        {&st::MaxHTTPClients, [](S s) { return s.maxHTTPClients.load(); }},
        {&st::MaxKavrinClients, [](S s) { return s.maxKavrinClients.load(); }},
        {&st::DNSTransport, [](S s) { return s.dnsTransport == 2 ? 0 : 1; }},
        {&st::UseNETDB, [](S s) { return s.useNETDB.load(); }},
        {&st::EnableDNSCache, [](S s) { return s.enableDNSCache.load(); }},
        {&st::DNSCacheMinimumAge, [](S s) { return s.dnsCacheMinimumAge.load(); }},
        {&st::DNSCacheMaximumAge, [](S s) { return s.dnsCacheMaximumAge.load(); }},
        {&st::EnableMXCache, [](S s) { return s.enableMXCache.load(); }},
        {&st::MXCacheMinimumAge, [](S s) { return s.mxCacheMinimumAge.load(); }},
        {&st::MXCacheMaximumAge, [](S s) { return s.mxCacheMaximumAge.load(); }},
        {&st::EnableETRNServer, [](S s) { return s.enableETRNServer.load(); }},
        {&st::EnablePOPCollection, [](S s) { return s.enablePOPCollection.load(); }},
        {&st::EnableETRNClient, [](S s) { return s.enableETRNClient.load(); }},
        {&st::EnableSMTPOutRemoteDomain, [](S s) { return s.enableSMTPOutRemoteDomain.load(); }},
        {&st::EnableSMTPOutExternalDomain,
         [](S s) { return s.enableSMTPOutExternalDomain.load(); }},
        {&st::EnableNNTPPrecache, [](S s) { return s.enableNNTPPrecache.load(); }},
        {&st::EnableAudit, [](S s) { return s.enableAudit.load(); }},
        {&st::SendAudit, [](S s) { return s.sendAudit.load(); }},
        {&st::AuditStoreMode, [](S s) { return s.auditStoreMode.load(); }},
        {&st::AuditDateFormat, [](S s) { return s.auditDateFormat.load(); }},
        {&st::AuditRolloverMode, [](S s) { return static_cast<int>(s.auditRolloverMode.load()); }},
        {&st::AuditEventStartup, [](S s) { return s.auditEventEnabled[0].load(); }},
        {&st::DoMailFromMXLookup, [](S s) { return s.doMailFromMXLookup.load(); }},
        {&st::DoRcptToMXLookup, [](S s) { return s.doRcptToMXLookup.load(); }},
        {&st::AllowSMTPRelaying, [](S s) { return s.allowSMTPRelaying.load(); }},
        {&st::AcceptFromForeignClients, [](S s) { return s.acceptFromForeignClients.load(); }},
        {&st::CopyBufferSize,
         [](S s) { return std::countr_zero(unsigned(s.copyBufferSize)) - 12; }},
        {&st::TCPPacketSize, [](S s) { return s.tcpPacketSize.load(); }},
        {&st::SpoolRestartDelay, [](S s) { return Minutes(s.spoolRestartDelay); }},
        {&st::PasswordsShownInLog, [](S s) { return s.passwordsShownInLog.load(); }},
        {&st::EnableMultiMessage, [](S s) { return s.enableMultiMessage.load(); }},
        {&st::WrapLines, [](S s) { return s.wrapLines.load(); }},
        {&st::LineWrapAt, [](S s) { return s.lineWrapAt.load(); }},
        {&st::LineWrapEnd, [](S s) { return s.lineWrapEnd.load(); }},
        {&st::HoldJobs, [](S s) { return s.holdJobs.load(); }},
        {&st::ResetPrinter, [](S s) { return s.resetPrinter.load(); }},
        {&st::PrintBanner, [](S s) { return s.printBanner.load(); }},
        {&st::PrintConfigured, [](S s) { return s.printConfigured.load(); }},
        {&st::FakeSMTP, [](S s) { return s.fakeSMTP.load(); }},
        {&st::KeepSafeCopy, [](S s) { return s.keepSafeCopy.load(); }},
        {&st::RemoveSafeFiles, [](S s) { return s.removeSafeFiles.load(); }},
        {&st::SafeFileTTL, [](S s) { return s.safeFileTTL.load(); }},
        {&st::Dedupe, [](S s) { return s.dedupe.load(); }},
        {&st::DedupeTimeout, [](S s) { return Minutes(s.dedupeTimeout); }},
        {&st::RemoteVersionCheck, [](S s) { return s.remoteVersionCheck.load(); }},
        {&st::RemoteVersionCheckRequestUpgrade,
         [](S s) { return s.remoteCheckFullUpgrade.load(); }},
        {&st::HouseKeeping, [](S s) { return s.houseKeeping.load(); }},
        {&st::EnableHousekeeperPurge, [](S s) { return s.enableHousekeeperPurge.load(); }},
        {&st::PurgeMSGFiles, [](S s) { return s.purgeMSGFiles.load(); }},
        {&st::SMTPSendMethod, [](S s) { return s.relayMode ? 0 : 1; }},
        {&st::SMTPRequeueInterval, [](S s) { return Minutes(s.smtpRequeueInterval); }},
        {&st::SMTPRequeueLimit, [](S s) { return s.smtpRequeueLimit.load(); }},
        {&st::TransientFailureNotificationFrequency,
         [](S s) { return s.transientFailureNotificationFrequency.load(); }},
        {&st::POPWithSMTPDelay, [](S s) { return s.popWithSMTPDelay.load(); }},
        {&st::ProcessLocal, [](S s) { return s.processLocal.load(); }},
        {&st::ProcessOutbox, [](S s) { return s.processOutbox.load(); }},
        {&st::ProcessMailscanDirs, [](S s) { return s.processMailscanDirs.load(); }},
        {&st::MaxPOPPasswordAttempts, [](S s) { return s.maxPOPPasswordAttempts.load(); }},
        {&st::POPServerAllowBlankPasswords, [](S s) { return s.allowBlankPasswords.load(); }},
        {&st::EnableXStealth, [](S s) { return s.enableXStealth.load(); }},
        {&st::OutboundMailSentOnMailboxLimit,
         [](S s) { return s.outboundMailSentOnMailboxLimit.load(); }},
        {&st::MaxWaitingMail, [](S s) { return s.maxWaitingMail.load(); }},
        {&st::OutboundMailSentOnMailAge, [](S s) { return s.outboundMailSentOnMailAge.load(); }},
        {&st::MaxMailAge, [](S s) { return s.maxMailAge.load(); }},
        {&st::SMTPWithPOPCollect, [](S s) { return s.smtpWithPOPCollect.load(); }},
        {&st::PendrakeEnabled, [](S s) { return s.pendrakeEnabled.load(); }},
        {&st::PendrakeScanInterval, [](S s) { return Minutes(s.pendrakeScanInterval); }},
        {&st::PendrakeRetestInterval, [](S s) { return Minutes(s.pendrakeRetestInterval); }},
        {&st::EnableManagerCC, [](S s) { return s.enableManagerCC.load(); }},
        {&st::EnableManagerDownloadCC, [](S s) { return s.enableManagerDownloadCC.load(); }},
        {&st::EnableManagerLocalSMTPCC, [](S s) { return s.enableManagerLocalSMTPCC.load(); }},
        {&st::EnableManagerOutboundCC, [](S s) { return s.enableManagerOutboundCC.load(); }},
        {&st::EnableManagerInboundSMTPCC, [](S s) { return s.enableManagerInboundSMTPCC.load(); }},
        {&st::ManagerCCAsAttachment, [](S s) { return s.managerCCAsAttachment.load(); }},
        {&st::InboundMailScheduleType, [](S s) { return s.inboundMailScheduleType.load(); }},
        {&st::InboundTollivaringCycle, [](S s) { return Minutes(s.processRemote); }},
        {&st::POPWithSMTPConnect, [](S s) { return s.popWithSMTPConnect.load(); }},
        {&st::MaxRCPTTO, [](S s) { return s.maxRCPTTO.load(); }},
        {&st::ExpandListsInHeaders, [](S s) { return s.expandListsInHeaders.load(); }},
        {&st::WriteHeaderAddresses, [](S s) { return s.writeHeaderAddresses.load(); }},
        {&st::AllowInvalidESMTPOptions, [](S s) { return s.allowInvalidESMTPOptions.load(); }},
        {&st::RejectRecipientsAtRcptTo, [](S s) { return s.rejectRecipientsAtRcptTo.load(); }},
        {&st::DisableESMTP, [](S s) { return s.disableESMTP.load(); }},
        {&st::DivertUnknownSMTPToPostMaster,
         [](S s) { return s.divertUnknownSMTPToPostMaster.load(); }},
        {&st::UserLinkNotify, [](S s) { return s.userLinkNotify.load(); }},
        {&st::UserLinkCopyForward, [](S s) { return s.userLinkCopyForward.load(); }},
        {&st::UserLinkForwardAttached, [](S s) { return s.userLinkForwardAttached.load(); }},
        {&st::UserLinkWelcome, [](S s) { return s.userLinkWelcome.load(); }},
        {&st::AutoCreateUsers, [](S s) { return s.autoCreateUsers.load(); }},
        {&st::IntegrateNetWareGroups, [](S s) { return s.integrateNetWareGroups.load(); }},
        {&st::EnforceMaxSMTPOutboundSize, [](S s) { return s.enforceMaxSMTPOutboundSize.load(); }},
        {&st::EnforceMaxSMTPInboundSize, [](S s) { return s.enforceMaxSMTPInboundSize.load(); }},
        {&st::PrePing, [](S s) { return s.prePing.load(); }},
        {&st::PrePingTimeout, [](S s) { return s.prePingTimeout.load(); }},
        {&st::VeltraneServerScope, [](S s) { return static_cast<int>(s.serverScope.load()); }},
        {&st::EnableUserLink, [](S s) { return s.enableUserLink.load(); }},
        {&st::ForceNetWarePasswordIntegration,
         [](S s) { return s.forceNetWarePasswordIntegration.load(); }},
        {&st::RealTimeMonitorDisplay, [](S s) { return s.realTimeMonitorDisplay.load(); }},
        {&st::POPSecurityMode, [](S s) { return static_cast<int>(s.popAccess->Mode()); }},
        {&st::SMTPSecurityMode, [](S s) { return static_cast<int>(s.smtpAccess->Mode()); }},
        {&st::IMAPSecurityMode,
         [](S s) { return static_cast<int>(s.otherServiceAccess[0]->Mode()); }},
        {&st::HTTPSecurityMode,
         [](S s) { return static_cast<int>(s.otherServiceAccess[2]->Mode()); }},
        {&st::KavrinSecurityMode,
         [](S s) { return static_cast<int>(s.otherServiceAccess[3]->Mode()); }},
        {&st::AntiRelaySecurityMode, [](S s) { return static_cast<int>(s.antiRelay->Mode()); }},
        {&st::MAILFROMSecurityMode,
         [](S s) { return static_cast<int>(s.senderRejection->Mode()); }},
        {&st::RCPTTOSecurityMode,
         [](S s) { return static_cast<int>(s.recipientRejection->Mode()); }},
        {&st::KavrinBandwidth, [](S s) { return s.managerBandwidth.load(); }},
        {&st::EnableTollivar, [](S s) { return s.enableTollivar.load(); }},
        {&st::TollivarLocalMailFirst, [](S s) { return s.tollivarLocalMailFirst.load(); }},
        {&st::DefaultPriority, [](S s) { return s.defaultPriority.load(); }},
        {&st::AllowExternalPriorityActivation,
         [](S s) { return s.allowExternalPriorityActivation.load(); }},
        {&st::PriorityRestrictModeEMailAddress,
         [](S s) { return s.priorityRestrictModeEMailAddress.load(); }},
        {&st::PriorityRestrictModeIPAddress,
         [](S s) { return static_cast<int>(s.priorityRestrictIP->Mode()); }},
        {&st::ClientDisconnectTime, [](S s) { return s.httpClientDisconnectTime.load(); }},
        {&st::MaxSMTPInboundMessageSize, [](S s) { return s.maxSMTPInboundMessageSize / 1024; }},
        {&st::MaxSMTPOutboundMessageSize,
         [](S s) { return s.maxSMTPOutboundMessageSize / 1024; }},
    };
    for (int i = 0; i < kListenerCount; ++i) {
        const ListenerSettings& l = kListenerSettings[i];
        held.push_back({l.enabled, [i](S s) { return s.serviceEnabled[i].load(); }});
        held.push_back({l.port, [i](S s) { return s.listenPort[i].load(); }});
        held.push_back({l.binding, [i](S s) { return s.bindSpecific[i].load(); }});
    }
    for (int level = 0; level < 5; ++level) {
        held.push_back({kPriorityLevelAcceptedSettings[level],
                        [level](S s) { return s.priorityLevelAccepted[level].load(); }});
        held.push_back({kPriorityTimeoutSettings[level],
                        [level](S s) { return s.priorityTimeout[level].load(); }});
    }
    return held;
}

// Read without any effect, or held as "none" until a file gives a value.
inline bool HeldWithoutDefault(const Setting* s) {
    static const std::set<const Setting*> kNone = {
        &settings::AuditEventKavrin,          &settings::AuditEventInboundSMTP,
        &settings::AuditEventExternalSMTP,    &settings::AuditEventLocalSMTP,
        &settings::AuditEventLocalStore,      &settings::AuditEventPOPCollect,
        &settings::AuditEventUserUpdate,      &settings::AuditEventInvalidPassword,
        &settings::AuditEventMessagePrint,    &settings::MaxSMTPOutboundMessageSize,
        &settings::MaxSMTPInboundMessageSize,
    };
    return kNone.count(s) != 0;
}

// The text a file holds for a number, flag or option of the setting.
inline std::string FileText(const Setting& s, std::int64_t value) {
    switch (s.kind) {
        case SettingKind::kFlag:
            return value ? "Yes" : "No";
        case SettingKind::kOption: {
            std::string_view words = s.options;
            for (std::int64_t i = 0; i < value && words.find('|') != std::string_view::npos; ++i)
                words.remove_prefix(words.find('|') + 1);
            return FirstName(words);
        }
        default:
            // Held as a flag by the server, though the console writes a number.
            if (&s == &settings::RealTimeMonitorDisplay) return value ? "Yes" : "No";
            return std::to_string(value);
    }
}

// The text a file holds for the setting's server default.
inline std::string DefaultText(const Setting& s) {
    return FileText(s, s.server.defaultValue);
}

// The text settings as the engine holds them.
struct HeldText {
    const Setting* setting;
    std::function<std::string(const EngineState&)> value;
};

inline std::vector<HeldText> HeldTexts() {
    namespace st = settings;
    using S = const EngineState&;
    std::vector<HeldText> held = {
        {&st::PrimaryDomain, [](S s) { return s.primaryDomain.Value(); }},
        {&st::PostmasterAddress, [](S s) { return s.postmasterAddress.Value(); }},
        {&st::HostDomainMessage, [](S s) { return s.hostDomainMessage.Value(); }},
        {&st::RemoteDomainMessage, [](S s) { return s.remoteDomainMessage.Value(); }},
        {&st::LogFile, [](S s) { return s.log.file; }},
        {&st::SMTPRelayHost, [](S s) { return s.smtpRelayHost.Value(); }},
        {&st::DNSServer1, [](S s) { return s.dnsServer[0].Value(); }},
        {&st::DNSServer2, [](S s) { return s.dnsServer[1].Value(); }},
        {&st::DNSServer3, [](S s) { return s.dnsServer[2].Value(); }},
        {&st::SendAuditTo, [](S s) { return s.sendAuditTo.Value(); }},
        {&st::PrintLogin, [](S s) { return s.printLogin.Value(); }},
        {&st::PrintPassword, [](S s) { return s.printPassword.Value(); }},
        {&st::RemoteVersionRecipientAddress,
         [](S s) { return s.remoteVersionRecipientAddress.Value(); }},
        {&st::PendrakeDriverName, [](S s) { return s.pendrakeDriverName.Value(); }},
        {&st::PendrakeHostServer, [](S s) { return s.pendrakeHostServer.Value(); }},
        {&st::PendrakeLoginName, [](S s) { return s.pendrakeLoginName.Value(); }},
        {&st::PendrakePassword, [](S s) { return s.pendrakePassword.Value(); }},
        {&st::SolvanePassword, [](S s) { return s.solvanePassword.Value(); }},
        {&st::AlternateServerUsername, [](S s) { return s.alternateServerUsername.Value(); }},
        {&st::ManagerCCMailbox, [](S s) { return s.managerCCMailbox.Value(); }},
        {&st::ManagerCCSubject, [](S s) { return s.managerCCSubject.Value(); }},
        {&st::PrePingHost, [](S s) { return s.prePingHost.Value(); }},
        {&st::RavelinPortalFromSMTPLocalRule,
         [](S s) { return s.ravelinPortalFromSMTPLocalRule.Value(); }},
        {&st::RavelinPortalFromSMTPRemoteRule,
         [](S s) { return s.ravelinPortalFromSMTPRemoteRule.Value(); }},
        {&st::RavelinPortalFromSMTPExternalRule,
         [](S s) { return s.ravelinPortalFromSMTPExternalRule.Value(); }},
    };
    for (int i = 0; i < kListenerCount; ++i)
        held.push_back({kListenerSettings[i].bindAddress,
                        [i](S s) { return s.bindAddress[i].Value(); }});
    return held;
}

// Every held setting of the engine, one line each: two states that read the
// same are the same as far as the settings go.
inline std::string HeldDump(const EngineState& state) {
    std::string dump;
    for (const Held& h : HeldSettings())
        dump += std::string(h.setting->key) + "=" + std::to_string(h.value(state)) + "\n";
    for (const HeldText& h : HeldTexts())
        dump += std::string(h.setting->key) + "=" + h.value(state) + "\n";
    dump += "MaxSMTPOutboundMessageSize=" + std::to_string(state.maxSMTPOutboundMessageSize.load()) +
            "\nMaxSMTPInboundMessageSize=" + std::to_string(state.maxSMTPInboundMessageSize.load()) +
            "\nDNSCacheMinimumAgeInForce=" + std::to_string(state.dnsCacheMinimumAgeInForce.load()) +
            "\nDNSCacheMaximumAgeInForce=" + std::to_string(state.dnsCacheMaximumAgeInForce.load()) +
            "\nMXCacheMinimumAgeInForce=" + std::to_string(state.mxCacheMinimumAgeInForce.load()) +
            "\nMXCacheMaximumAgeInForce=" + std::to_string(state.mxCacheMaximumAgeInForce.load()) +
            "\nDNSLookupTimeout=" + std::to_string(state.timeouts.dnsLookup.load()) + "\n";
    return dump;
}

// Where a row's file lies under the base directory, spelt as the fixture
// spells the files it writes.
inline std::string FilePath(const Setting& s) {
    std::string file = sys::Upper(s.file);
    std::replace(file.begin(), file.end(), '\\', '/');
    if (file.rfind("../", 0) == 0) return file.substr(3);
    return "config/" + file;
}

}  // namespace veltrane::engine::testing
