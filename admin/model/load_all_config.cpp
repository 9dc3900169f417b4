#include "admin/model/config_editor.h"
#include "admin/model/config_readers.h"

namespace veltrane::admin {

void LoadAllConfig(AdminModel& model) {
    model.DamagedConfigFiles.clear();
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

}  // namespace veltrane::admin
