// The warning Save & Apply gives before it saves a list in Deny mode that
// the server will hold empty (no entries, or only entries it discards):
// such a list refuses everyone, which the server does as told. The same
// question names the lines a save keeps that stop the server's start.
#pragma once

#include <string>
#include <vector>

#include "admin/model/admin_model.h"
#include "admin/model/console_seam.h"

namespace veltrane::admin {

// One sentence per such list this save touches (its entries or its mode),
// naming the list and what it will do; empty when there is none.
std::vector<std::string> EmptyDenyListWarnings(const AdminModel& model, ConsoleSeam& seam);

// One sentence per second line of an account or alias (a name an earlier
// line holds, in any letter case) that stays in a list this save touches:
// the server does not start while such a line stands.
std::vector<std::string> SecondLineWarnings(ConsoleSeam& seam);

// Asks the operator, in one question naming every such list and every such
// second line, whether to save anyway; true when there is none or the
// answer is yes.
bool ConfirmSaveDespiteListWarnings(const AdminModel& model, ConsoleSeam& seam);

}  // namespace veltrane::admin
