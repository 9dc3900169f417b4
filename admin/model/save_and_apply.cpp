#include "admin/model/save_and_apply.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "admin/model/change_builders.h"
#include "admin/model/config_editor.h"
#include "admin/model/config_readers.h"
#include "admin/model/delta_writing.h"
#include "admin/model/deny_list_warning.h"
#include "admin/model/setting_recorders.h"
#include "common/ini_line.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"

namespace veltrane::admin {
namespace {

class WaitCursor {
  public:
    explicit WaitCursor(ConsoleSeam& seam) : seam_(seam) { seam_.BeginWaitCursor(); }
    ~WaitCursor() { seam_.EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    ConsoleSeam& seam_;
};

std::string Describe(const PendingChange& change) {
    std::string text = change.verb.str() + " " + change.setting_name.str();
    if (!change.value.empty()) text += " (" + common::ShownText(change.value) + ")";
    return text;
}

// A change the running server takes only at its next start: its setting (or
// list) is one the catalogue says waits for the next start.
void NoteWaitingForStart(const PendingChange& change, std::vector<std::string>& names) {
    const common::Setting* setting = common::FindSettingByDeltaName(change.setting_name.str());
    if (!setting) setting = common::FindSetting(change.setting_name.str());
    if (!setting || setting->live != common::LiveChange::kNextStart) return;
    const std::string name(setting->key);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

std::string Folder(const std::string& base) {
    if (base.empty() || base.back() == '/' || base.back() == '\\') return base;
    return base + "/";
}

void Tell(ConsoleSeam& seam, SaveReport& report, const std::string& lead, MessageIcon icon) {
    std::string text = lead;
    for (const std::string& problem : report.problems) text += "\n\n" + problem;
    seam.ShowMessage(kSaveCaption, text, icon);
}

// Settings whose line would be too long for the readers: only the latest
// value of each setting counts, as only it is written.
void CheckSettingLines(const PendingChangeList& changes, std::vector<std::string>& refused) {
    std::set<std::string> seen;
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        if (!it->command || it->command->verb != "SET") continue;
        if (!seen.insert(it->setting_name.str()).second) continue;
        std::size_t length = SetLineLength(*it->command, it->value);
        if (length < common::kConfigLineLimit) continue;
        refused.push_back("The setting " + it->setting_name.str() + " would make a line of " +
                          std::to_string(length) + " bytes; a configuration line must stay under " +
                          std::to_string(common::kConfigLineLimit) +
                          " bytes: please shorten its text.");
    }
}

// Every change waits for the next Save & Apply in front of what is made
// meanwhile.
void KeepAll(PendingChangeList& changes) {
    for (PendingChange& change : changes) change.kept = true;
}

// The file a change edits, for grouping (letter case and separators do not
// matter); empty for a change that edits none.
std::string FileOf(const PendingChange& change) {
    if (!change.command) return {};
    return ConfigFileKey(ServerSpelling(change.command->file));
}

// Each change that waits marks the page it came from modified again: what
// the page shows is not yet in the files.
void MarkPagesOfKept(const PendingChangeList& changes, const BuildContext& build,
                     ConsoleSeam& seam) {
    for (const PendingChange& change : changes) {
        auto page = build.kind_pages.find(change.setting_name.str());
        if (!change.kept || page == build.kind_pages.end()) continue;
        if (ListPage* list = seam.GetListPage(page->second)) list->SetModified(true);
    }
}

// Every list is checked before any builder changes anything, so input that
// a line cannot carry stops the save with nothing half done. True when it
// did: the operator has been told.
bool RefuseUncarriedInput(AdminModel& model, ConsoleSeam& seam, SaveReport& report) {
    BuildContext check{model, seam, true, {}, {}};
    for (ChangeBuilder builder : ChangeBuildersInOrder()) builder(check);
    CheckSettingLines(model.PendingChanges, check.refused);
    if (check.refused.empty()) return false;
    report.refused = true;
    // A text several changes carry (an entry's key in its MOD and in its
    // line) is refused by each: the operator reads of it once.
    for (std::string& problem : check.refused) {
        if (std::find(report.problems.begin(), report.problems.end(), problem) ==
            report.problems.end())
            report.problems.push_back(std::move(problem));
    }
    Tell(seam, report,
         "Nothing was saved: these entries cannot be stored in the configuration files. "
         "Please correct them and choose Save & Apply again.",
         MessageIcon::kWarning);
    return true;
}

// Runs the builders. Changes an earlier Save & Apply could not write go
// first: the builders' new changes may build on them.
BuildContext BuildChanges(AdminModel& model, ConsoleSeam& seam) {
    PendingChangeList kept;
    for (auto it = model.PendingChanges.begin(); it != model.PendingChanges.end();) {
        auto next = std::next(it);
        if (it->kept) kept.splice(kept.end(), model.PendingChanges, it);
        it = next;
    }
    BuildContext build{model, seam, false, {}, {}};
    for (ChangeBuilder builder : ChangeBuildersInOrder()) builder(build);
    model.PendingChanges.splice(model.PendingChanges.begin(), kept);
    return build;
}

// A change whose texts hold a byte no line can carry (a line break would
// split the delta file's line and the configuration line) is refused.
// The builders refused every such text they were given before anything
// changed; what a file held is written back as it stands, whatever its
// bytes, so that any line the server reads can be changed and removed.
void DropChangesWithLineBreaks(PendingChangeList& changes, SaveReport& report) {
    auto carried = [](std::string_view text) {
        return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
    };
    for (auto it = changes.begin(); it != changes.end();) {
        bool ok = carried(it->value) && carried(it->setting_name.str()) &&
                  (!it->command || carried(it->command->Text()));
        if (ok) {
            ++it;
            continue;
        }
        report.problems.push_back("Not saved: " + Describe(*it) + " holds a line break.");
        it = changes.erase(it);
    }
}

const char kKeptForNextSave[] =
    "Nothing was saved. Your changes are kept and will be saved by the next Save & Apply.";

// Nothing is saved: every change waits for the next Save & Apply, and the
// operator reads why (the report's problems).
void KeepEverything(PendingChangeList& changes, const BuildContext& build, ConsoleSeam& seam,
                    SaveReport& report, const std::string& lead, MessageIcon icon) {
    KeepAll(changes);
    MarkPagesOfKept(changes, build, seam);
    Tell(seam, report, lead, icon);
}

// False, with everything kept, when nothing may be saved: no base
// directory, or files changed since this console read them.
bool MaySave(AdminModel& model, PendingChangeList& changes, const BuildContext& build,
             ConsoleSeam& seam, SaveReport& report) {
    if (model.BaseDirectory.empty()) {
        report.problems.push_back("No base directory is configured.");
        KeepEverything(changes, build, seam, report, kKeptForNextSave, MessageIcon::kError);
        return false;
    }
    // Another console (or a person with an editor) may have changed a file
    // since this console read it: an edit made on what this console read
    // would undo that change, so nothing is saved.
    std::vector<std::string> changed = FilesChangedSinceRead(model, changes);
    if (changed.empty()) return true;
    for (const std::string& file : changed)
        report.problems.push_back(file + " was changed after this console read it.");
    KeepEverything(changes, build, seam, report,
                   "Nothing was saved: another console or program changed these configuration "
                   "files after this console read them, and saving would undo those changes. Your "
                   "changes are kept here; to make them, open the console again, so that it reads "
                   "the files as they are now, and make them there.",
                   MessageIcon::kWarning);
    return false;
}

// The delta file, written under a temporary name and given its final name
// when all is written. After a failed write nothing more is written.
struct DeltaDraft {
    std::string folder;
    std::uint32_t number = 0;
    std::string stem;
    std::string temporary;
    sys::UniqueFd file;
    std::string failure;  // why the file could not be written; empty while it can
    int lines = 0;        // change lines written

    // Makes the file, numbered past the delta files the folder holds.
    sys::Status Create(const std::string& base, ConsoleSeam& seam) {
        folder = Folder(base);
        RemoveStaleTemporaries(seam.CurrentTime());
        std::vector<std::string> names;
        auto existing = sys::FindFiles(folder + common::DeltaFilePattern());
        if (existing) {
            for (const sys::FoundFile& f : *existing) names.push_back(f.name);
        }
        number = ChooseDeltaNumber(names, seam.CurrentTime());
        stem = EncodeDeltaNumber(number);
        temporary = folder + common::DeltaTemporaryName(stem);
        auto opened = sys::OpenFile(temporary, O_WRONLY | O_CREAT | O_TRUNC);
        if (!opened) return opened.error();
        file = std::move(*opened);
        return {};
    }
    // A console killed between writing its temporary and renaming it, or a
    // power cut that lost the rename, left the temporary for good: the
    // change it held is in the configuration files already. Another
    // console's save under way is younger than a minute and stays.
    void RemoveStaleTemporaries(std::int64_t now) const {
        auto found = sys::FindFiles(folder + common::DeltaTemporaryPattern());
        if (!found) return;
        for (const sys::FoundFile& f : *found)
            if (f.modified <= now - common::kDeltaTemporaryStaleSeconds)
                (void)sys::DeleteFile(folder + f.name);
    }
    void Write(std::string_view text) {
        if (!failure.empty()) return;
        sys::Status s = sys::WriteAll(file.get(), text);
        if (!s) failure = s.error().reason;
    }
    void FlushAndClose() {
        if (failure.empty()) {
            sys::Status flushed = sys::FlushFile(file.get());
            if (!flushed) failure = flushed.error().reason;
        }
        sys::Status closed = file.Close();
        if (failure.empty() && !closed) failure = closed.error().reason;
    }
    // A file that failed or holds no change goes; any other gets its final
    // name (the report names it). Returns why the running server was not
    // told of the changes made: empty when it was, or when none was made.
    std::string Name(SaveReport& report) {
        if (lines == 0 || !failure.empty()) {
            (void)sys::DeleteFile(temporary);
            // With no change line the server has nothing to learn, so a
            // failed file costs nothing.
            if (lines == 0) return {};
            return "the delta file could not be written (" + failure + ")";
        }
        // A file of the final name may have appeared meanwhile: it is never
        // replaced; the next free number is taken instead.
        sys::Status renamed;
        for (int attempt = 0; attempt < 16; ++attempt) {
            renamed = sys::RenameWithoutReplacing(temporary, folder + common::DeltaFileName(stem));
            if (renamed || renamed.error().code != EEXIST) break;
            stem = EncodeDeltaNumber(++number);
        }
        if (!renamed)
            return "the delta file could not be given its final name (" + renamed.error().reason +
                   ")";
        // The name the server looks for survives a power cut with the
        // configuration files it tells of.
        (void)sys::FlushFolder(folder);
        report.delta_file = common::DeltaFileName(stem);
        report.delta_lines = lines;
        return {};
    }
};

// Moves from the front of changes the changes in a row that edit one file
// (target; empty for changes that edit none, taken one at a time): the
// file is read and rewritten once for them all.
PendingChangeList TakeRunOfOneFile(PendingChangeList& changes, std::string& target) {
    PendingChangeList run;
    target = FileOf(changes.front());
    do {
        run.splice(run.end(), changes, changes.begin());
    } while (!target.empty() && !changes.empty() && FileOf(changes.front()) == target);
    return run;
}

// Makes a run's edits on its file: the status of the file's edit as a whole,
// and each change's own in edits.
sys::Status EditFile(AdminModel& model, const PendingChangeList& run, const std::string& target,
                     const std::set<std::string>& blockedFiles, std::vector<sys::Status>& edits) {
    if (!target.empty() && blockedFiles.count(target) != 0)
        return sys::MakeError("an earlier change to the same file could not be written", EIO);
    std::vector<const PendingChange*> pointers;
    for (const PendingChange& change : run) pointers.push_back(&change);
    std::string held;
    sys::Status applied = ApplyConfigCommands(model.BaseDirectory, pointers, edits, &held);
    // What the file now holds is what this console knows of it.
    if (applied && !target.empty() && run.front().command && model.ConfigFilesAsRead)
        (*model.ConfigFilesAsRead)[target] = FileFingerprint(held);
    return applied;
}

struct AppliedChanges {
    int made = 0;                  // changes their configuration files took
    std::set<std::string> unmade;  // kinds of the changes dropped as not made
};

// Applies every change to its configuration file and writes the line of
// each one made to the delta file. The running server is told only of what
// its files now hold. A change whose file could not be written waits (it
// goes back to changes), and so does every later change of that file, so
// that the file gets its edits in order.
AppliedChanges ApplyChanges(AdminModel& model, PendingChangeList& changes, DeltaDraft& delta,
                            SaveReport& report) {
    PendingChangeList waiting;
    std::set<std::string> blockedFiles;
    AppliedChanges applied;
    while (!changes.empty()) {
        std::string target;
        PendingChangeList run = TakeRunOfOneFile(changes, target);
        std::vector<sys::Status> edits(run.size());
        const sys::Status fileEdited = EditFile(model, run, target, blockedFiles, edits);
        std::size_t index = 0;
        while (!run.empty()) {
            PendingChange change = std::move(run.front());
            run.pop_front();
            const sys::Status edited = fileEdited ? edits[index] : fileEdited;
            ++index;
            if (!edited && edited.error().code != 0) {
                if (!target.empty()) blockedFiles.insert(target);
                report.problems.push_back("Kept for the next Save & Apply: " + Describe(change) +
                                          ": " + edited.error().reason);
                change.kept = true;
                waiting.push_back(std::move(change));
                continue;
            }
            if (!edited) {
                report.problems.push_back("Not saved: " + Describe(change) + ": " +
                                          edited.error().reason);
                applied.unmade.insert(change.setting_name.str());
                continue;
            }
            ++applied.made;
            if (change.verb.str() != kIgnoredChange) {
                delta.Write(DeltaLine(change));
                ++delta.lines;
                NoteWaitingForStart(change, report.waiting_for_start);
            }
        }
    }
    changes.splice(changes.end(), waiting);
    return applied;
}

// A list one of whose changes was not made no longer matches its file: the
// page shows what the file holds now.
void RereadUnmadeLists(AdminModel& model, const std::set<std::string>& unmade,
                       const BuildContext& build, ConsoleSeam& seam) {
    std::set<std::string> reread;
    for (const std::string& kind : unmade) {
        if (reread.count(kind) != 0) continue;
        for (const std::string& read : RereadList(model, kind)) {
            reread.insert(read);
            auto page = build.kind_pages.find(read);
            if (page != build.kind_pages.end()) seam.ListReread(page->second);
        }
    }
}

// The one message that closes a save.
void TellOutcome(const PendingChangeList& changes, int made, const std::string& untold,
                 ConsoleSeam& seam, SaveReport& report) {
    SaveOutcome outcome;
    outcome.made = made;
    outcome.kept = static_cast<int>(changes.size());
    outcome.untold = untold;
    outcome.problems = std::move(report.problems);
    if (!report.delta_file.empty()) {
        for (const std::string& name : report.waiting_for_start)
            outcome.waiting += (outcome.waiting.empty() ? "" : ", ") + seam.NameOfSetting(name);
    } else {
        report.waiting_for_start.clear();
    }
    const SaveMessage message = SaveOutcomeMessage(outcome);
    report.problems = message.paragraphs;
    if (!message.lead.empty()) Tell(seam, report, message.lead, message.icon);
}

}  // namespace

void KeepLatestSettings(PendingChangeList& changes) {
    std::set<std::string> seen;
    for (auto it = changes.end(); it != changes.begin();) {
        --it;
        if (it->verb.str() != common::kDeltaSet) continue;
        if (!seen.insert(it->setting_name.str()).second) it = changes.erase(it);
    }
}

SaveReport OnSaveAndApply(AdminModel& model, ConsoleSeam& seam) {
    SaveReport report;
    WaitCursor wait(seam);
    seam.CommitFocusedEdit();
    if (RefuseUncarriedInput(model, seam, report)) return report;
    if (!ConfirmSaveDespiteListWarnings(model, seam)) {
        report.declined = true;
        return report;
    }
    const BuildContext build = BuildChanges(model, seam);
    report.problems = build.failed;
    const int leftModified = build.pages_left_modified ? 1 : 0;

    PendingChangeList& changes = model.PendingChanges;
    if (changes.empty()) {
        model.ModifiedFlag = leftModified;
        if (!report.problems.empty())
            Tell(seam, report, "Some files could not be written:", MessageIcon::kWarning);
        return report;
    }
    KeepLatestSettings(changes);
    DropChangesWithLineBreaks(changes, report);
    if (!MaySave(model, changes, build, seam, report)) return report;
    DeltaDraft delta;
    if (sys::Status created = delta.Create(model.BaseDirectory, seam); !created) {
        report.problems.push_back("The delta file " + common::DeltaTemporaryName(delta.stem) +
                                  " could not be created: " + created.error().reason);
        KeepEverything(changes, build, seam, report, kKeptForNextSave, MessageIcon::kError);
        return report;
    }

    delta.Write(kDeltaFirstLine);
    const AppliedChanges applied = ApplyChanges(model, changes, delta, report);
    MarkPagesOfKept(changes, build, seam);
    RereadUnmadeLists(model, applied.unmade, build, seam);
    delta.FlushAndClose();
    model.ModifiedFlag = changes.empty() && leftModified == 0 ? 0 : 1;
    const std::string untold = delta.Name(report);
    TellOutcome(changes, applied.made, untold, seam, report);
    return report;
}

SaveMessage SaveOutcomeMessage(const SaveOutcome& outcome) {
    SaveMessage message;
    message.paragraphs = outcome.problems;
    const bool told = outcome.untold.empty();
    if (!told)
        message.paragraphs.push_back(
            "The running server was not told of the changes saved: " + outcome.untold +
            ". The configuration files hold them; restart the server "
            "to use them.");
    if (told && !outcome.waiting.empty())
        message.paragraphs.push_back(
            "Saved, but the running server takes these only when it starts again: " +
            outcome.waiting + ".");
    const std::string keptText =
        " The changes below could not be written to their configuration files: they were not "
        "applied to the running server and are kept; choose Save & Apply again once the files "
        "can be written.";
    if (outcome.made == 0 || outcome.kept > 0 || !outcome.problems.empty() || !told)
        message.icon = MessageIcon::kWarning;
    if (outcome.made == 0) {
        message.lead = "Nothing was saved." + (outcome.kept > 0 ? keptText : std::string());
    } else if (outcome.kept > 0) {
        message.lead = "Save & Apply did not save everything." + keptText;
    } else if (!outcome.problems.empty()) {
        message.lead = "Save & Apply did not save everything:";
    } else if (!told) {
        message.lead = "Save & Apply saved every change to its configuration file.";
    } else if (!message.paragraphs.empty()) {
        message.lead = "Save & Apply saved every change.";
    }
    return message;
}

}  // namespace veltrane::admin
