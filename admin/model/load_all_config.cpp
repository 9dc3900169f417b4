/*
 * Runs the configuration readers one after another on a single shared model, and builds the text
 * that tells why the server passes a line by.
 */
#include "admin/model/config_editor.h"
#include "admin/model/config_readers.h"

namespace veltrane::admin {

void LoadAllConfig(AdminModel& model) {
    // Both lists are emptied before any reader runs, so that loading into a model already in use
    // does not keep entries from the earlier load.
    model.DamagedConfigFiles.clear();
    model.UnreadConfigLines.clear();
    // Before the readers: a file changed while they read it counts as changed.
    RememberConfigFiles(model);
    ReadMainConfig(model);
    ReadAliasDat(model);
    ReadParseDat(model);
    ReadEtrnDat(model);
    ReadUsersDat(model);
    ReadScheduleDat(model);
    ReadConnectDat(model);
    ReadAutoCCDat(model);
    ReadReplaceDat(model);
    ReadDomainDat(model);
    ReadRespondDat(model);
    ReadMailScanDat(model);
    ReadUserLinkDat(model);
    ReadAccessDat(model);
    ImportSystemMessages(model);
    ReadRavelinDat(model);
    ReadMimeTypeDat(model);
}

std::string NotReadByServer(std::string_view reason) {
    return "not read by the server: " + std::string(reason);
}

std::string UnreadLineText(const AdminModel::UnreadLine& line) {
    return line.file + ": " + line.key + "=" + line.value + ": " + NotReadByServer(line.reason);
}

}  // namespace veltrane::admin
