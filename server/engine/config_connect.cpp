// CONNECT.DAT: outbound delivery, retries, size limits with their per-client
// exceptions, and the outside POP3 mailboxes collected from.
#include "server/engine/config_readers_internal.h"
#include "server/engine/log.h"
#include "server/engine/text_utils.h"

namespace veltrane::engine {

using config_detail::InRangeOr;
using config_detail::KeyTable;

namespace {

// Kilobytes 1..100000000 (else 10240), in bytes; 64 bits, so every size of the
// range is held exactly.
std::int64_t SizeInBytes(std::string_view value) {
    std::int64_t kb = ParseConfigNumber(value);
    // Text without digits parses to 0 and so takes the fallback too: "abc" and "0" both give 10240
    // * 1024 = 10485760 bytes, while "500" gives 512000.
    if (kb < 1 || kb > 100'000'000) kb = 10240;
    return kb * 1024;
}

// The ids the collector already fetched for this host and user.
void LoadUidList(const EngineState& s, PopCollectorEntry& entry) {
    // Host and user become part of the file name, so both must be set in the entry before this
    // call. Without such a file the entry keeps an empty set.
    ConfigFile file = OpenConfigFile(s.folders[kUidDir] + entry.host + "-" + entry.user + ".dat");
    if (!file) return;
    ForEachConfigSetting(file.get(), [&entry](const std::string& key, std::string& value) {
        if (EqualsNoCase(key, "UID")) entry.uids.insert(value);
    });
}

}  // namespace

// Settings take effect line by line, so a file found corrupt halfway returns -1 with its earlier
// lines already in the state.
int LoadConnectDat(ConfigContext& context) {
    EngineState& s = context.state;
    const std::string path = context.ConfigPath("CONNECT.DAT");
    ConfigFile file = OpenConfigFile(path);
    if (!file) {
        LogEventFormat(0, "Veltrane: Could not open %s\n", path);
        return -1;
    }
    // These values hold when the file lacks the keys. They differ from the fallbacks passed
    // further down: 1800 seconds here, but 15 minutes, or 900 seconds, there.
    s.smtpRequeueInterval = 1800;
    s.smtpRequeueLimit = 8;
    s.transientFailureNotificationFrequency = 0;

    // Builds a handler that sets the flag by the "Y" rule and logs only when it turns on. A null
    // text keeps it silent.
    auto y = [](AtomicFlag& flag, const char* onText) {
        return [&flag, onText](std::string& v) {
            flag = YRule(v);
            if (flag && onText) LogEvent(2, onText);
        };
    };
    KeyTable t;
    t.Add({"SMTPSendMethod", "Destination"},
          [&s](std::string& v) { s.relayMode = FirstLetter(v) == 'R'; });
    t.Add({"SMTPRelayHost", "RelayHost", "DestHost"},
          [&s](std::string& v) { s.smtpRelayHost.Set(v); });
    // The file gives minutes and the state holds seconds, so 60 is stored as 3600.
    t.Add({"SMTPRequeueInterval", "RequeueInterval"},
          [&s](std::string& v) { s.smtpRequeueInterval = InRangeOr(v, 0, 10080, 15) * 60; });
    t.Add({"SMTPRequeueLimit", "RequeueFrequency"},
          [&s](std::string& v) { s.smtpRequeueLimit = InRangeOr(v, 1, 256, 8); });
    t.Add({"TransientFailureNotificationFrequency"}, [&s](std::string& v) {
        s.transientFailureNotificationFrequency = InRangeOr(v, 0, 256, 2);
    });
    t.Add({"POPWithSMTPDelay"},
          [&s](std::string& v) { s.popWithSMTPDelay = InRangeOr(v, 0, 86400, 0); });
    t.Add({"MaxSMTPOutboundMessageSize", "MaxOutKb"},
          [&s](std::string& v) { s.maxSMTPOutboundMessageSize = SizeInBytes(v); });
    t.Add({"MaxSMTPInboundMessageSize", "MaxInKb"},
          [&s](std::string& v) { s.maxSMTPInboundMessageSize = SizeInBytes(v); });
    t.Add({"EnforceMaxSMTPOutboundSize", "EnforceMaxOut"},
          y(s.enforceMaxSMTPOutboundSize, "Will enforce maximum outbound message size"));
    t.Add({"EnforceMaxSMTPInboundSize", "EnforceMaxIn"},
          y(s.enforceMaxSMTPInboundSize, "Will enforce maximum inbound message size"));
    t.Add({"InboundSMTPSizeException"}, [&s](std::string& v) {
        auto f = SplitCommaFields(v, 3);
        // Kilobytes again, but without the range test of SizeInBytes: 2048 gives 2097152 bytes,
        // and a field without digits gives 0.
        std::int64_t bytes = ParseConfigNumber(f[2]) * 1024;
        if (s.inboundSizeExceptions->AddIpSecurityEntry(f[0], f[1], bytes) == -2) {
            LogEvent(0, "Warning!  Malformed security IP address, discarding");
        }
    });
    t.Add({"POPCollector"}, [&s](std::string& v) {
        auto f = SplitCommaFields(v, 20);
        PopCollectorEntry entry;
        std::copy(f.begin(), f.end(), entry.fields.begin());
        // The host field may end in a remark that starts with a blank and a bracket: "mail1
        // (main)" gives the host "mail1", while fields[0] keeps the whole text.
        auto comment = f[0].find(" (");
        entry.host = comment == std::string::npos ? f[0] : f[0].substr(0, comment);
        entry.user = f[1];
        LoadUidList(s, entry);
        // The identifier file has been read by now, so no file work happens inside Write. The
        // entry is moved from and must not be used afterwards.
        s.popCollectors.Write([&entry](auto& list) { list.push_back(std::move(entry)); });
    });
    t.Add({"PrePing"}, y(s.prePing, "Pre-ping will be used to initiate DOD routing"));
    t.Add({"PrePingTimeout"}, [&s](std::string& v) {
        s.prePingTimeout = static_cast<std::int32_t>(ParseConfigNumber(v));
        LogEventFormat(2, "Will wait %s seconds before connecting to external host", v);
    });
    t.Add({"PrePingHost"}, [&s](std::string& v) {
        s.prePingHost.Set(v);
        LogEventFormat(2, "Pre-ping will use %s as the initiate connect host", v);
    });

    int last = config_detail::ReadSettings(file.get(), "connect.dat", t);
    file.reset();
    // The other end codes are normal ones, including that of a last line without a line feed,
    // whose setting has been applied.
    if (last == kConfigLineTooLong) {
        LogEvent(0, "Veltrane: CONNECT.DAT initialization file is corrupt\n");
        return -1;
    }
    return 0;
}

}  // namespace veltrane::engine
