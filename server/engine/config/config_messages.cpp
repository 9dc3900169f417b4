// The system message templates SYSM0001 to SYSM0025 and the web service's
// resources HTTP.DAT and TYPES.DAT. None of them ever fails the start-up.
#include <algorithm>
#include <cstdio>

#include "common/processing_lines.h"
#include "common/store_form.h"
#include "server/engine/base/log.h"
#include "server/engine/base/text_utils.h"
#include "server/engine/config/config_readers_internal.h"

namespace veltrane::engine {

using config_detail::KeyTable;

namespace {

// The body in the store's form, so that it can be streamed unchanged.
// stuffed: some line began with "." and was given one more.
std::string WireBody(const std::string& raw, bool& stuffed) {
    // The search is made on the raw text, since the store's form has its dots doubled already. A
    // dot after "\r\n" is found by the "\n." search, so all three kinds of line end are covered.
    stuffed = raw.starts_with('.') || raw.find("\n.") != std::string::npos ||
              raw.find("\r.") != std::string::npos;
    return common::ToStoreForm(raw, common::StoreFormSource::kPlainText);
}

// Strips spaces only, so tabs stay; values are trimmed with it as well. Text that is empty or all
// spaces becomes empty without a call to substr, which would throw for a start of npos.
void TrimKey(std::string& key) {
    std::size_t start = key.find_first_not_of(' ');
    std::size_t end = key.find_last_not_of(' ');
    key = start == std::string::npos ? std::string() : key.substr(start, end - start + 1);
}

// Reads one template file; the slot is changed only as the file says.
void LoadTemplate(EngineState& s, int number, std::FILE* file, const std::string& name) {
    LogEventFormat(kLogDiagnostic, "Importing message file %s", name);
    std::string key;
    std::string value;
    // The file has to begin with a line that is no setting, whose text is not looked at, followed
    // by the Enabled line. Anything else ends the import quietly and the slot keeps what it held.
    if (ReadConfigLine(file, key, value) != kConfigNoEquals) return;
    if (ReadConfigLine(file, key, value) != kConfigLineRead) return;
    TrimKey(key);
    if (!EqualsNoCase(key, "Enabled")) return;
    TrimKey(value);
    if (!YRule(value)) {
        s.systemMessages.Write([&](auto& slots) {
            // Templates count from 1 and slots from 0, so SYSM0003 is held in slots[2].
            auto& slot = slots[number - 1];
            // A slot that is already empty is left alone, so a template that stays disabled logs
            // nothing at each reading.
            if (slot.subject || slot.body) {
                slot = SystemMessage{};
                LogEventFormat(kLogDiagnostic, "Message file %s disabled", name);
            }
        });
        return;
    }
    int code = ReadConfigLine(file, key, value);
    TrimKey(key);
    // The end of the file is accepted here as well as a good line. The subject is then cleared and
    // no body follows, so the slot ends up empty.
    if (!EqualsNoCase(key, "Subject") || (code != kConfigLineRead && code != kConfigEndOfFile)) {
        return;
    }
    if (code == kConfigEndOfFile) value.clear();
    TrimKey(value);
    SystemMessage message;
    if (!value.empty()) message.subject = value;
    std::string raw;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) raw.append(buffer, got);
    // After a read error the body is dropped, so a text cut short is not stored, but the subject
    // is still kept.
    if (!raw.empty() && !std::ferror(file)) {
        bool stuffed = false;
        message.body = WireBody(raw, stuffed);
        if (stuffed)
            LogEvent(kLogDiagnostic, "Some inconsistencies were corrected in system message");
    }
    s.systemMessages.Write([&](auto& slots) {
        slots[number - 1] =
            (message.subject || message.body) ? std::move(message) : SystemMessage{};
    });
    LogEventFormat(kLogInformational, "Successfully imported message file %s", name);
}

}  // namespace

int LoadSystemMessages(ConfigContext& context) {
    for (int number = 1; number <= kSystemMessageCount; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "SYSM%04d", number);
        // The console writes the templates with the extension .TXT.
        std::string used = name;
        // The plain name wins, and .TXT is tried only when that file cannot be opened. A number
        // found under neither name leaves its slot unchanged.
        ConfigFile file = OpenConfigFile(context.ConfigPath(name));
        if (!file) {
            used += ".TXT";
            file = OpenConfigFile(context.ConfigPath(used.c_str()));
        }
        if (!file) continue;
        LoadTemplate(context.state, number, file.get(), used);
    }
    return 0;
}

int LoadHttpDat(ConfigContext& context) {
    EngineState& s = context.state;
    ConfigFile file = OpenConfigFile(context.HttpResPath("HTTP.DAT"));
    if (!file) return 0;
    KeyTable t;
    t.Add(settings::ClientDisconnectTime, [&s](std::string& v) {
        // The two ends of the range are treated differently: too small a number gives the default,
        // too large a one the maximum. With a range of 10 to 600 and a default of 60, 5 would give
        // 60 and 900 would give 600.
        std::int64_t n = common::ReadConfigNumber(v);
        const common::SettingRange& r = settings::ClientDisconnectTime.server;
        s.httpClientDisconnectTime = static_cast<std::int32_t>(
            n < r.minimum ? r.FieldDefault() : std::min<std::int64_t>(n, r.maximum));
    });
    config_detail::ReadSettings(file.get(), "http.dat", t);
    return 0;
}

int LoadTypesDat(ConfigContext& context) {
    EngineState& s = context.state;
    ConfigFile file = OpenConfigFile(context.HttpResPath("TYPES.DAT"));
    if (!file) return 0;
    KeyTable t;
    t.Add(settings::MimeType, [&s](std::string& v) {
        auto line = common::ReadMimeTypeLine(v);
        if (!line) return;
        s.mimeTypes.Write([&line](auto& list) { list.push_back({line->first, line->second}); });
    });
    t.Add(settings::MIMEImageLink, [&s](std::string& v) {
        auto line = common::ReadMimeImageLinkLine(v);
        if (!line) return;
        MimeImageLink link{line->pattern, line->second, line->third};
        // The pattern "*" goes into the single default link and not into the list, and a later
        // such line replaces an earlier one.
        if (link.pattern == "*") {
            s.defaultImageLink.Write([&link](auto& held) { held = link; });
        } else {
            s.mimeImageLinks.Write([&link](auto& list) { list.push_back(link); });
        }
    });
    // Covers the MIME types only; the image links stay in the order of the file. The new types
    // move to the front when the function returns.
    config_detail::NewestFirstReading newestFirst(s.mimeTypes);
    config_detail::ReadSettings(file.get(), "types.dat", t);
    return 0;
}

}  // namespace veltrane::engine
