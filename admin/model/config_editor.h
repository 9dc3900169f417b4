// The configuration text-editing engine: Save && Apply hands it one pending
// change at a time; it loads the named configuration file, makes the one
// edit the command text asks for, and writes the file back. Files are edited
// as text, line by line, so everything the console does not know survives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "admin/model/admin_model.h"
#include "admin/model/config_command.h"
#include "admin/model/pending_change.h"
#include "platform/sys/result.h"

namespace veltrane::admin {

// A file's bytes as the engine edits them: every line end CR LF (a bare LF,
// as a file edited on Linux has, becomes CR LF) and a final CR LF.
std::string PrepareConfigText(std::string_view bytes);

// Makes the command's edit on a prepared text. `value` is the change's value
// text (used by SET). Keys, sections and entries are found only at the start
// of a line; keys and sections without regard to case; an entry's first field
// exactly, or else without regard to case. A SET writes a key's last line,
// the one every reader takes. Returns false when the verb or method is
// unknown. `noLine`, when given, tells whether the entry (or line) the
// command acts on was not found, so that nothing was changed.
bool EditConfigText(std::string& text, const ConfigCommand& command, std::string_view value,
                    bool* noLine = nullptr);

// A command's file ("config\\users.dat") with the file name in the spelling
// the server reads it by ("config\\USERS.DAT"); other names stay as given.
std::string ServerSpelling(std::string_view file);

// Runs the commands of several changes that all edit one file under the base
// directory, in order, on the file read once, and rewrites it once, through a
// temporary file and a rename (private, 0600) and only when the edits changed
// it; a change without a command is passed over. `held`, when given, gets
// what the file holds afterwards. Each change's own result goes to edits
// (code 0: a command that can never be carried out, which leaves the file as
// the others make it); the result is the reading and writing of the file,
// whose failure (with the errno as its code) makes none of the edits. A
// failure names the file by its path and says what went wrong.
sys::Status ApplyConfigCommands(std::string_view baseDirectory,
                                const std::vector<const PendingChange*>& changes,
                                std::vector<sys::Status>& edits, std::string* held);

// The path a message names a configuration file by, given as a command or a
// reader names it ("config\\users.dat"): the file on disk where it exists
// (".../config/USERS.DAT"), else the given name under the base directory
// with '/' between the names.
std::string ConfigPathOnDisk(std::string_view baseDirectory, std::string_view file);

// A configuration file's place under the base directory, as a command names
// it ("config\users.dat", "config\..\HTTP\RES\TYPES.DAT") or as found
// on disk: "/" between the names, "." and ".." taken away, upper case. Two
// names of one file give one key.
std::string ConfigFileKey(std::string_view file);

// A fingerprint of a file's bytes: equal bytes give equal fingerprints.
std::uint64_t FileFingerprint(std::string_view bytes);

// Notes what every file of the config folder (and of HTTP\RES) holds now, as
// the readers are about to take it: the files Save && Apply checks.
void RememberConfigFiles(AdminModel& model);

// The files of these changes that another program changed (or deleted)
// since the console read them, each by its path; a file that cannot be read
// now is left to the edit, which says why.
std::vector<std::string> FilesChangedSinceRead(const AdminModel& model,
                                               const PendingChangeList& changes);

}  // namespace veltrane::admin
