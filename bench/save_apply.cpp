// Loads a base directory as the console does, removes the accounts at the top
// of the User Accounts page and runs File > Save & Apply, for the benchmark.
// Usage: save_apply BASE COUNT
// Prints one line: the seconds the load took, the seconds the save took, the
// moment the save ended (seconds since the epoch), the delta file's name and
// its change lines. Exit status 1 when the save reported a problem.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "admin/model/admin_model.h"
#include "admin/model/change_builders.h"
#include "admin/model/memory_console.h"
#include "admin/model/records.h"
#include "admin/model/save_and_apply.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veltrane::admin;
    if (argc != 3 || std::atoi(argv[2]) < 0) {
        std::fprintf(stderr, "usage: save_apply BASE COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);

    const Clock::time_point loadStart = Clock::now();
    AdminModel model;
    InitModelDefaults(model);
    model.BaseDirectory = std::string(argv[1]) + "/";
    LoadAllConfig(model);
    MemoryConsole console;
    console.now = static_cast<std::int64_t>(std::time(nullptr));
    MemoryListPage& users = console.Page(pages::kUserAccounts);
    users.LoadFrom(*model.UserAccountTable, CopyRecordAs<UserAccountRecord>);
    const double loaded = SecondsSince(loadStart);
    if (users.DataRowCount() < count) {
        std::fprintf(stderr, "save_apply: %d accounts, fewer than %d\n", users.DataRowCount(),
                     count);
        return 1;
    }

    // The page as the operator leaves it after selecting the top rows and
    // pressing Remove.
    for (int i = 0; i < count; ++i) users.RemoveRow(0);
    const Clock::time_point saveStart = Clock::now();
    const SaveReport report = OnSaveAndApply(model, console);
    const double saved = SecondsSince(saveStart);
    const double ended =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    for (const std::string& problem : report.problems)
        std::fprintf(stderr, "save_apply: %s\n", problem.c_str());
    std::printf("%.3f %.3f %.3f %s %d\n", loaded, saved, ended,
                report.delta_file.empty() ? "-" : report.delta_file.c_str(), report.delta_lines);
    return report.problems.empty() && !report.refused && !report.declined ? 0 : 1;
}
