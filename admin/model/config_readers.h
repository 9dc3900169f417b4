// The seventeen readers that fill the model from the config folder of
// model.BaseDirectory, each overwriting the defaults with what its file holds.
// LoadAllConfig runs them in this order. A missing file leaves the defaults;
// a file whose reading stopped at a line too long for it is listed in
// model.DamagedConfigFiles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/model/admin_model.h"

namespace veltrane::admin {

void ReadMainConfig(AdminModel& model);        // Veltrane.dat
void ReadAliasDat(AdminModel& model);          // alias.dat
void ReadParseDat(AdminModel& model);          // parse.dat
void ReadEtrnDat(AdminModel& model);           // etrn.dat
void ReadUsersDat(AdminModel& model);          // users.dat
void ReadScheduleDat(AdminModel& model);       // schedule.dat
void ReadConnectDat(AdminModel& model);        // connect.dat
void ReadAutoCCDat(AdminModel& model);         // autocc.dat
void ReadReplaceDat(AdminModel& model);        // replace.dat
void ReadDomainDat(AdminModel& model);         // domain.dat
void ReadRespondDat(AdminModel& model);        // respond.dat
void ReadMailScanDat(AdminModel& model);       // mailscan.dat
void ReadUserLinkDat(AdminModel& model);       // userlink.dat
void ReadAccessDat(AdminModel& model);         // access.dat
void ImportSystemMessages(AdminModel& model);  // SYSMnnnn.TXT
void ReadRavelinDat(AdminModel& model);        // Ravelin.dat
void ReadMimeTypeDat(AdminModel& model);       // MIMEType.dat

// Reads the list of a delta kind ("UserAccount", "AliasEntry", a domain's,
// a parsing field's, an ETRN queue's, "ReplaceRule", "ScanDir") again from
// its file, with the file's other lists, in place of what the model holds:
// after a save in which a change of it found no line, so that its page shows
// the file as it is. Returns the kinds read again; none for another kind,
// whose list stays as the grid left it.
std::vector<std::string> RereadList(AdminModel& model, std::string_view kind);

}  // namespace veltrane::admin
