// Fills the system message entries from the template files of the config
// folder ("SYSM", four digits, ".TXT"): a comment line, the Enabled line, the
// Subject line, then the body to the end of the file.
#include "admin/model/config_readers.h"
#include "admin/model/reader_support.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"

namespace veltrane::admin {
namespace {

using namespace detail;

SystemMessageEntry* FindEntry(StringTable& table, std::string_view fileName) {
    for (StringTableRow* row = table.GetHead(); row; row = row->Next()) {
        auto* entry = row->RecordAs<SystemMessageEntry>();
        if (entry && EqualsNoCase(entry->file_name, fileName)) return entry;
    }
    return nullptr;
}

bool LineCut(int code, const std::string& key, const std::string& value) {
    return code == common::kIniLineCut &&
           (key.size() >= common::kIniFieldLimit || value.size() >= common::kIniFieldLimit);
}

// Reads one template into the entry; leaves the entry alone when the file
// does not have the three leading lines.
void ImportOne(AdminModel& model, const std::string& fileName, SystemMessageEntry& entry) {
    FilePtr file = OpenConfigFile(model, fileName);
    if (!file) return;
    std::string key;
    std::string value;
    int code = common::ReadIniLine(file.get(), key, value);
    if (code != common::kIniNoEquals) {
        if (LineCut(code, key, value)) NoteDamaged(model, fileName, 1);
        return;
    }
    code = common::ReadIniLine(file.get(), key, value);
    if (code != common::kIniLineRead || !EqualsNoCase(key, "Enabled")) {
        if (LineCut(code, key, value)) NoteDamaged(model, fileName, 2);
        return;
    }
    const std::int32_t enabled = BeginsWith(value, 'Y') ? 1 : 0;
    code = common::ReadIniLine(file.get(), key, value);
    if (code != common::kIniLineRead || !EqualsNoCase(key, "Subject")) {
        if (LineCut(code, key, value)) NoteDamaged(model, fileName, 3);
        return;
    }
    std::optional<std::string> subject;
    if (!value.empty()) subject = value;

    std::string body;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) body.append(buffer, got);
    if (std::ferror(file.get())) {
        NoteDamaged(model, fileName);
        return;
    }

    entry.enabled = enabled;
    entry.subject = std::move(subject);
    entry.body = body.empty() ? std::nullopt : std::optional<std::string>(std::move(body));
}

}  // namespace

void ImportSystemMessages(AdminModel& model) {
    if (model.BaseDirectory.empty() || !model.SystemMessageTable) return;
    auto found = sys::FindFiles(ConfigFilePath(model, "sysm????.txt"));
    if (!found) return;
    for (const sys::FoundFile& match : *found) {
        SystemMessageEntry* entry = FindEntry(*model.SystemMessageTable, match.name);
        if (entry) ImportOne(model, match.name, *entry);
    }
}

}  // namespace veltrane::admin
