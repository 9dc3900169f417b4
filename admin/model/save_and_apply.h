// File > Save & Apply: the one moment the console writes. The change
// builders turn the edited lists into changes, only the latest SET of each
// setting is kept, every change is applied to its configuration file and
// written to a delta file, which gets its final name when all is done.
#pragma once

#include <string>
#include <vector>

#include "admin/model/admin_model.h"
#include "admin/model/console_seam.h"

namespace veltrane::admin {

inline constexpr const char* kSaveCaption = "Save & Apply";

struct SaveReport {
    bool refused = false;               // some input could not be stored: nothing was saved
    bool declined = false;              // the operator chose not to save after a warning
    std::string delta_file;             // the delta file's final name; empty when none was written
    int delta_lines = 0;                // change lines in it
    std::vector<std::string> problems;  // every failure, as told to the operator
    // Settings saved and told to the server that it takes only when it starts
    // again (the catalogue's next-start rows), each named once.
    std::vector<std::string> waiting_for_start;
};

// Runs the whole command. Every failure is shown to the operator in one
// message box that says what was not saved; the report repeats it.
SaveReport OnSaveAndApply(AdminModel& model, ConsoleSeam& seam);

// The command is enabled exactly while something waits to be saved.
inline bool OnUpdateSaveAndApply(const AdminModel& model) {
    return model.ModifiedFlag != 0;
}
// The same, counting a field whose typed text is not recorded yet: the
// command records it first.
inline bool OnUpdateSaveAndApply(const AdminModel& model, ConsoleSeam& seam) {
    return OnUpdateSaveAndApply(model) || seam.HasUncommittedEdit();
}

// What a save did, as the message that closes it tells it.
struct SaveOutcome {
    int made = 0;  // changes their configuration files took
    int kept = 0;  // changes whose files could not be written, kept for the next save
    // Why the running server was not told of the changes made ("the delta
    // file could not be written (...)"); empty when it was, or none was made.
    std::string untold;
    std::vector<std::string> problems;  // each change not saved, and why
    std::string waiting;  // the settings saved that the server takes only when it starts again
};

// The message: a lead that says what was saved, then a paragraph for each
// thing not saved or not told to the running server. No lead: no message.
struct SaveMessage {
    std::string lead;
    std::vector<std::string> paragraphs;
    MessageIcon icon = MessageIcon::kInformation;
};
SaveMessage SaveOutcomeMessage(const SaveOutcome& outcome);

// Keeps only the latest SET of each setting name (exact comparison); other
// verbs are never removed.
void KeepLatestSettings(PendingChangeList& changes);

}  // namespace veltrane::admin
