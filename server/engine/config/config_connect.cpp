// CONNECT.DAT: outbound delivery, retries, size limits with their per-client
// exceptions, and the outside POP3 mailboxes collected from.
#include "common/collector_line.h"
#include "common/des.h"
#include "common/feature_lines.h"
#include "common/setting_reading.h"
#include "server/engine/base/log.h"
#include "server/engine/config/config_readers_internal.h"
#include "server/engine/config/plain_settings.h"

namespace veltrane::engine {

using config_detail::KeyTable;

namespace {

// Kilobytes in the setting's range (else its fallback), in bytes; 64 bits, so
// every size of the range is held exactly.
std::int64_t SizeInBytes(std::string_view value, const common::Setting& setting) {
    // The check is made in kilobytes, before the multiplication. A value out of range is replaced
    // by the field's default, not moved to the nearer limit: in a range of 0 to 1000, 1001 gives
    // the default.
    const common::SettingRange& r = setting.server;
    std::int64_t kb = common::ReadConfigNumber(value);
    if (kb < r.minimum || kb > r.maximum) kb = r.FieldDefault();
    return kb * 1024;
}

// The ids the collector already fetched for this host and user.
void LoadUidList(const EngineState& s, PopCollectorEntry& entry) {
    // The name is built from host and user, so the caller must have set both. The folder text
    // already ends in a separator, added by SetWorkingFolders.
    ConfigFile file = OpenConfigFile(s.folders[kUidDir] + entry.host + "-" + entry.user + ".dat");
    // Without the file the entry's list stays empty, and the collector is still kept.
    if (!file) return;
    ForEachConfigSetting(file.get(), [&entry](const std::string& key, std::string& value) {
        if (EqualsNoCase(key, "UID")) entry.uids.insert(value);
    });
}

}  // namespace

// Unlike USERS.DAT, this file must exist: a missing one returns -1, which stops the start-up. The
// handlers write straight into the state, and nothing here takes their values back when the
// reading fails later.
int LoadConnectDat(ConfigContext& context) {
    EngineState& s = context.state;
    const std::string path = context.ConfigPath("CONNECT.DAT");
    ConfigFile file = OpenConfigFile(path);
    if (!file) {
        LogEventFormat(kLogNone, "Veltrane: Could not open %s\n", path);
        return -1;
    }
    KeyTable t;
    AddBoundKeys(t, s, "CONNECT.DAT");
    t.Add(settings::SMTPSendMethod, [&s](std::string& v) {
        // The mode is on for the setting's first option, index 0, and off for any other result.
        s.relayMode = common::ReadOption(settings::SMTPSendMethod, v) == 0;
    });
    t.Add(settings::MaxSMTPOutboundMessageSize, [&s](std::string& v) {
        s.maxSMTPOutboundMessageSize = SizeInBytes(v, settings::MaxSMTPOutboundMessageSize);
    });
    t.Add(settings::MaxSMTPInboundMessageSize, [&s](std::string& v) {
        s.maxSMTPInboundMessageSize = SizeInBytes(v, settings::MaxSMTPInboundMessageSize);
    });
    t.Add(settings::InboundSMTPSizeException, [&s](std::string& v) {
        const common::SizeExceptionLine line = common::ReadSizeExceptionLine(v);
        // A negative limit would refuse every message from the client.
        if (!line.notRead.empty()) {
            LogEvent(kLogNone, "Warning!  Negative size exception limit, discarding");
            return;
        }
        // The limit is passed on in bytes, so 500 kilobytes become 512000. Of the results, only -2
        // is reported, and the reading goes on after it.
        if (s.inboundSizeExceptions->AddIpSecurityEntry(line.address, line.mask,
                                                        line.kilobytes * 1024) == -2) {
            LogEvent(kLogNone, "Warning!  Malformed security IP address, discarding");
        }
    });
    t.Add(settings::POPCollector, [&s](std::string& v) {
        const common::ListFields f = common::SplitCollectorLine(v);
        PopCollectorEntry entry;
        // std::copy checks no bounds: the entry's array must have room for every field of the
        // split line.
        std::copy(f.fields.begin(), f.fields.end(), entry.fields.begin());
        // The host is worked out from the first field, while the copy above keeps that field as it
        // was split.
        entry.host = std::string(common::CollectorHostName(f[0]));
        entry.user = f[1];
        // Must come after host and user are set and before the entry is moved into the shared
        // list.
        LoadUidList(s, entry);
        s.popCollectors.Write([&entry](auto& list) { list.push_back(std::move(entry)); });
    });

    int last = config_detail::ReadSettings(file.get(), "connect.dat", t);
    file.reset();
    // An overlong line fails the whole file, whereas a discarded size exception above only logs a
    // warning.
    if (last == kConfigLineTooLong) {
        LogEvent(kLogNone, "Veltrane: CONNECT.DAT initialization file is corrupt\n");
        return -1;
    }
    return 0;
}

}  // namespace veltrane::engine
