// The SET table against the catalogue: the names the console's delta lines
// give, what the catalogue says the server does with a live change, and the
// line the server logs for it.
#include "server/engine/live/live_settings.h"

#include <gtest/gtest.h>

#include <set>

#include "common/delta_format.h"
#include "common/password_codec.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "server/engine/live/live_listeners.h"
#include "tests/server/engine/live_update_fixture.h"

namespace veltrane::engine {
namespace {

using common::LiveChange;
using common::Setting;

const LiveSetting* RowOf(const Setting& setting) {
    for (const LiveSetting& row : LiveSettings())
        if (row.setting == &setting && !row.byOlderName) return &row;
    return nullptr;
}

class LiveSettingsTest : public testing::LiveUpdateFixture {
  protected:
    // Whether the running server takes an ADD or DEL line of the list: its
    // handler logs what it did or refused, or its file is named to be read
    // again. A kind the dispatcher does not know changes nothing, silently.
    bool TakesListLines(const Setting& list) {
        lines.Clear();
        bool reread = false;
        for (std::string_view verb : {common::kDeltaAdd, common::kDeltaDel}) {
            const std::string line = std::string(verb) + "," + std::string(list.DeltaName()) + ",x";
            reread |= ApplyUpdateLine(context, line) != kNoGroup;
        }
        return reread || !lines.Lines().empty();
    }
};

// Every SET name is the delta name of its catalogued setting (one is its
// older name); a setting has a row, or a list a handler, exactly when the
// catalogue says a live change applies, and restarts a listener exactly when
// its group does.
TEST_F(LiveSettingsTest, TheSetTableAndTheCatalogueAgree) {
    std::set<std::string> names;
    for (const LiveSetting& row : LiveSettings()) {
        ASSERT_NE(row.setting, nullptr);
        SCOPED_TRACE(std::string(row.Name()));
        EXPECT_TRUE(names.insert(sys::Upper(row.Name())).second) << "named twice";
        if (row.byOlderName)
            EXPECT_EQ(common::FindSetting(row.Name()), row.setting);
        else
            EXPECT_EQ(common::FindSettingByDeltaName(row.Name()), row.setting);
        EXPECT_TRUE(row.apply);
    }
    for (const Setting* s : common::AllSettings()) {
        SCOPED_TRACE(std::string(s->key));
        const LiveSetting* row = RowOf(*s);
        const bool live =
            s->live == LiveChange::kApplies || s->live == LiveChange::kRestartsListener;
        const bool listTaken = TakesListLines(*s);
        EXPECT_EQ(row != nullptr || listTaken, live);
        EXPECT_FALSE(row && listTaken) << "a setting and a list at once";
        if (row) {
            EXPECT_EQ(ListenerRestartedBy(row->group).has_value(),
                      s->live == LiveChange::kRestartsListener);
            // A number's handler bounds it by the server's range.
            if (s->kind == common::SettingKind::kNumber) {
                EXPECT_LT(s->server.minimum, s->server.maximum);
            }
        }
        // Only the send method changes without a line of its own.
        EXPECT_EQ(LiveLogText(*s).empty(), !row || s == &common::settings::SMTPSendMethod);
    }
}

// A change of every setting the table holds logs a level-1 line that begins
// with the setting's log text: the text the walk against a running server
// looks for.
TEST_F(LiveSettingsTest, EveryChangeLogsItsText) {
    for (const LiveSetting& row : LiveSettings()) {
        const std::string_view text = LiveLogText(*row.setting);
        if (text.empty() || row.byOlderName) continue;
        SCOPED_TRACE(std::string(row.Name()));
        // Level-1 lines only, without the time and date in front.
        state.log = LogSettings{};
        state.log.level = kLogLimited;
        log.Configure(state.log);
        bool changed = false;
        // The first of these that differs from what the server holds.
        for (const char* value : {"1", "2", "3", "0"}) {
            lines.Clear();
            if (!row.apply(context, value, row)) continue;
            changed = true;
            const auto logged = lines.Lines();
            ASSERT_FALSE(logged.empty()) << value;
            // Behind the time and date, when the change has just switched them on.
            EXPECT_NE(logged.front().find(text), std::string::npos)
                << logged.front() << " / " << text;
            break;
        }
        EXPECT_TRUE(changed);
    }
}

// The settings whose line ends in a word of the value: each value's whole line.
TEST_F(LiveSettingsTest, EachValueLogsItsOwnLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"DisableDSN,1", "DSN is disabled"},
        {"DisableDSN,0", "DSN is enabled"},
        {"DSNDefaultNotifyOnSuccess,1", "Default success return notification set to on"},
        {"DSNDefaultNotifyOnSuccess,0", "Default success return notification set to off"},
        {"DSNDefaultNotifyOnFailure,0", "Default failure return notification set to off"},
        {"DSNDefaultNotifyOnFailure,1", "Default failure return notification set to on"},
        {"DSNDefaultSuccessReturnFullMessage,1",
         "Default success return notification set to full message return"},
        {"DSNDefaultSuccessReturnFullMessage,0",
         "Default success return notification set to return header only"},
        {"DSNDefaultFailureReturnFullMessage,0",
         "Default failure return notification set to return header only"},
        {"DSNDefaultFailureReturnFullMessage,1",
         "Default failure return notification set to full message return"},
        {"DSNAllowClientToRequestFullReturn,0",
         "Client requests for full return messages will be overridden"},
        {"DSNAllowClientToRequestFullReturn,1",
         "Client requests for full return messages will be allowed"},
        {"AllowBlankPasswords,0", "POP server will reject blank passwords"},
        {"AllowBlankPasswords,1", "POP server will allow blank passwords"},
        {"POPServerAllowBlankPasswords,0", "POP server accepting blank passwords disabled"},
        {"KavrinBandwidth,1", "Kavrin bandwidth set to high"},
        {"KavrinBandwidth,0", "Kavrin bandwidth set to low"},
        {"AuditStoreMode,1", "Audit storage mode set to comma delimited fields"},
        {"AuditStoreMode,7", "Audit storage mode set to indexed fields"},
        {"AuditStoreMode,0", "Audit storage mode set to fixed width fields"},
        {"AuditDateFormat,1", "Audit date format set to DD/MM/YYYY"},
        {"AuditDateFormat,0", "Audit date format set to MM/DD/YYYY"},
        {"AuditRolloverMode,1", "Audit rollover set to 7 day logs"},
        {"AuditRolloverMode,0", "Audit rollover set to keep all logs"},
        {"DNSTransport,1", "DNS calls set to use TCP"},
        {"DNSTransport,0", "DNS calls set to use UDP"},
        {"VeltraneServerScope,1", "VeltraneServer scope set to 'Hosted domains'"},
        {"VeltraneServerScope,2", "VeltraneServer scope set to 'Named domains'"},
        {"VeltraneServerScope,3", "VeltraneServer scope set to 'Any domain'"},
        {"VeltraneServerScope,9", "VeltraneServer scope set to 'Primary domain'"},
        {"LogRollFrequency,0", "Log roll set to daily"},
        {"LogRollFrequency,1", "Log roll set to weekly"},
        {"LogRollDayOfWeek,6", "Log roll day set to Sunday"},
        {"LogRollDayOfWeek,2", "Log roll day set to Wednesday"},
        {"LogStartupMode,1", "Log startup set to create new file"},
        {"LogStartupMode,0", "Log startup set to append"},
        {"LogWriteMode,1", "Log write mode set to open and close"},
        {"LogWriteMode,0", "Log write mode set to exclusive"},
        {"LogLevel,3", "Log level set to verbose"},
        {"LogLevel,0", "Log level set to none"},
        {"HouseKeeping,0", "Tidy up hour set at midnight (will take effect next tidy up)"},
        {"HouseKeeping,12", "Tidy up hour set at midday (will take effect next tidy up)"},
        {"HouseKeeping,9", "Tidy up hour set at 9:00am (will take effect next tidy up)"},
        {"TransientFailureNotificationFrequency,5",
         "Delivery problem notices will be sent every 5 attempts"},
        {"TransientFailureNotificationFrequency,0", "Transient failure notification disabled"},
        {"PriorityLevel3Accepted,1", "Scan for message priority 3 enabled"},
        {"PriorityTimeout4,20", "Priority timeout 4 set to 20 minutes"},
        {"DNSServer2,192.0.2.1", "DNS server 2 set to 192.0.2.1"},
        {"NNTPServerListenPort,1119", "NNTP server listen port set to 1119"},
        {"MaxSMTPHops,5", "Maximum 'Received' lines (hop count) set to 5"},
        {"MaxSMTPHops,0", "'Received' line (hop count) check disabled"},
        {"MaxSMTPHops,257", "Maximum 'Received' lines (hop count) set to 30"},
    };
    for (const auto& [line, expected] : cases) {
        lines.Clear();
        ApplyUpdateLine(context, std::string("SET,") + line);
        const auto logged = lines.Lines();
        ASSERT_EQ(logged.size(), 1u) << line;
        EXPECT_EQ(logged.front(), expected) << line;
    }
}

// What the start-up/live table leaves out: the update group each change
// asks for, names in any case, no line for a value the server holds, and the
// warnings of a cleared postmaster.
TEST_F(LiveSettingsTest, SettingRows) {
    EXPECT_EQ(Set("MaxPOPClients,0"), kPopListenerGroup);
    EXPECT_TRUE(Logged("POP server will allow a maximum of 50 simultaneous connections"));
    EXPECT_EQ(Set("MaxHTTPClients,10"), kHttpListenerGroup);

    EXPECT_EQ(Set("POPClientTimeout,120"), kNoGroup);
    Set("popclienttimeout,15");  // names in any case
    EXPECT_EQ(state.timeouts.popClient.load(), 900);
    EXPECT_TRUE(Logged("POP client timeout set to 15 minutes"));
    EXPECT_EQ(Set("SMTPServerListenPort,0"), kSmtpListenerGroup);  // 0 gives the default port
    EXPECT_TRUE(Logged("SMTP server listen port set to 25"));

    Set("CopyBufferSize,9");
    EXPECT_TRUE(Logged("Copy buffer size set to 512 kb"));
    Set("HouseKeeping,15");
    EXPECT_TRUE(Logged("Tidy up hour set at 3:00pm (will take effect next tidy up)"));
    Set("SMTPRequeueInterval,30");
    lines.Clear();
    Set("SMTPRequeueInterval,30");
    EXPECT_TRUE(lines.Lines().empty());  // unchanged: nothing logged

    Set("DNSCacheMinimumAge,100");
    EXPECT_TRUE(state.dnsCacheMinimumAgeInForce.load());
    lines.Clear();
    Set("DNSCacheMinimumAge,Disabled");
    Set("DNSCacheMinimumAge,Disabled");
    EXPECT_EQ(lines.Lines().size(), 1u);

    // An offline log larger than the machine is refused and none is kept.
    Set("MaxOfflineLogMemory,2147483647");
    EXPECT_TRUE(Logged("Offline log could not be activated due to insufficient memory"));
    EXPECT_EQ(log.Settings().max_offline_memory, 0);

    state.postmasterAddress.Set("postmaster@example.org");
    Set("PostmasterAddress,");
    EXPECT_FALSE(state.postmasterAddress.IsSet());
    EXPECT_TRUE(Logged("WARNING!!!  Postmaster is a required parameter"));
    EXPECT_EQ(Set("EnableAudit,1"), kAuditGroup);
    EXPECT_EQ(Set("SMTPServerBindSpecific,1"), kSmtpListenerGroup);
    EXPECT_TRUE(Logged("Explicit IP binding for SMTP server enabled"));

    EXPECT_EQ(Set("UnknownName,1"), kNoGroup);
    lines.Clear();
    EXPECT_EQ(ApplyUpdateLine(context, "SET,LogLevel"), kNoGroup);
    EXPECT_TRUE(Logged("Update file SET variable contains no data"));
}

}  // namespace
}  // namespace veltrane::engine
