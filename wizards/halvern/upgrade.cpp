// Validation of the upgrade directory, the final swap and the summary.
#include "wizards/halvern/upgrade.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>

#include "common/account_lines.h"
#include "common/config_swap.h"
#include "common/feature_lines.h"
#include "common/ini_line.h"
#include "common/setting_reading.h"
#include "common/settings_catalogue.h"
#include "platform/sys/address.h"
#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "wizards/shell/setting_names.h"
#include "wizards/shell/wizard_files.h"

namespace veltrane::wizards {

namespace {

const char kConflict[] = "Configuration Version Conflict";

// Closes the two questions asked when no entry of a previous version was found: only the current
// version detected, or nothing recognizable at all. The question for a file holding both kinds of
// entry has its own ending, because it advises a backup instead of leaving the configuration as it
// is.
const char kProceedTail[] =
    "This problem may have been produced by running the current Veltrane admin on an old set of "
    "configuration data or by already running the upgrade wizard.\r\n\r\n"
    "If you are sure you want to run the upgrade wizard anyway, you may do so, otherwise it is "
    "recommended that you simply configure your version 4 system "
    "'as is' with Veltrane admin.\r\n\r\n"
    "Do you want to proceed with the upgrade anyway?";

}  // namespace

// Returns true only when the folder can be entered, Veltrane.dat can be read and any doubt about
// its version was accepted by the user. Each refusal has already been shown through the prompter,
// so the caller need not report it again. The call can change the disk even if the answer is no,
// because an interrupted swap is completed on the way.
bool ValidateUpgradeDirectory(const std::string& field, WizardPrompter& prompter) {
    if (field.empty()) {
        prompter.ShowMessage("You must enter a directory for upgrading Veltrane", "Invalid Path",
                             BoxIcon::Exclamation);
        return false;
    }
    // The directory must be one we can enter; the process's current
    // directory is left where it is.
    fs::path base = BasePath(field);
    // On a directory, X_OK asks for the right to pass through it, so a folder that exists but
    // cannot be entered is refused with the same message as one that does not exist.
    if (!FolderExists(base) || ::access(base.c_str(), X_OK) != 0) {
        prompter.ShowMessage(
            "The specified directory could not be accessed, please ensure you have entered the "
            "correct path details and that you have sufficient rights to perform the upgrade?",
            "Path Does Not Exist", BoxIcon::Exclamation);
        return false;
    }
    std::string trimmed = field;
    if (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
    // A swap a kill cut short is finished first: its converted files are
    // what the user confirmed with "&Finish !!", and what is classified
    // below is the base that swap gives.
    std::vector<std::string> unfinished;
    (void)common::FinishCutShortSwap(ResolveNoCase(BasePath(trimmed), "config").string(),
                                     unfinished);
    // Starting from an error lets a missing file and a failed read end in the same branch below.
    // The content is replaced only if the file is there.
    sys::Result<std::string> content(sys::MakeError("missing"));
    fs::path main = ResolveNoCase(BasePath(trimmed), "config/Veltrane.dat");
    if (FileExists(main)) content = ReadWholeFile(main);
    if (!content) {
        prompter.ShowMessage(
            "Could not access 'Veltrane.dat'!  Please ensure you have entered the correct path "
            "details and that you have sufficient rights to perform the upgrade?",
            "Open File Failed", BoxIcon::Exclamation);
        return false;
    }
    const std::string& text = *content;
    std::string oldMarker;
    const std::string_view olderPostmaster = OlderName(common::settings::PostmasterAddress);
    // oldMarker keeps the name that was found because the question quotes it to the user. When
    // both older names occur, the one from OlderName is quoted, as it is tested first.
    if (text.find(SettingLine(olderPostmaster, "")) != std::string::npos) {
        oldMarker = olderPostmaster;
    } else if (text.find("PostMasterLocation=") != std::string::npos) {
        oldMarker = "PostMasterLocation";
    }
    bool current =
        text.find(SettingLine(common::settings::PostmasterAddress.key, "")) != std::string::npos;
    // An empty question means there is nothing to ask. That is the ordinary upgrade, with an older
    // entry present and no current one. The other three combinations of oldMarker and current each
    // fill in their own text.
    std::string question;
    if (!oldMarker.empty() && current) {
        question =
            "A configuration entry was found for both a previous version, and the current version "
            "of Veltrane.  If you continue to run the upgrade "
            "wizard, settings may be lost.  The previous version was detected by the entry '" +
            oldMarker +
            "', and the current version was detected by the entry 'PostmasterAddress', both in "
            "the Veltrane.dat configuration file.\r\n\r\n"
            "This problem may have been produced by running the current Veltrane admin on an old "
            "set of configuration data.  If this is the case, then "
            "the upgrade may still succeed, however no guarantees are given and a backup should "
            "be taken prior to continuing.\r\n\r\n"
            "Do you want to proceed with the upgrade anyway?";
    } else if (current) {
        question = std::string(
                       "A configuration entry was found for the current version of Veltrane.  If "
                       "you continue to run the upgrade "
                       "wizard, settings may be lost.  The new version was detected by the entry "
                       "'PostmasterAddress' in the Veltrane.dat configuration file.\r\n\r\n") +
                   kProceedTail;
    } else if (oldMarker.empty()) {
        question = std::string(
                       "No recognizable settings were found in the configuration file "
                       "'Veltrane.dat'.  A properly configured previous version of Veltrane "
                       "should "
                       "contain an entry for 'RemotePostMasterName'.  This was not found, and it "
                       "is likely that you are not upgrading a valid installation.\r\n\r\n") +
                   kProceedTail;
    }
    // The prompter is asked only if there is a question, and No is the default button, so an
    // absent-minded confirmation stops the upgrade instead of starting it.
    if (!question.empty() &&
        !prompter.AskYesNo(question, kConflict, BoxIcon::Exclamation, /*defaultNo=*/true)) {
        return false;
    }
    return true;
}

namespace {

// The first of N.bwz, N.bw1, ... N.bw999 that names no entry and no other
// step's backup: a backup an earlier run made (the files in the numbered
// layout) is never replaced.
std::optional<std::string> FreeBackupName(const fs::path& folder, const std::string& stem,
                                          const std::vector<common::SwapStep>& steps) {
    for (int n = 0; n < 1000; ++n) {
        std::string name = stem + (n == 0 ? ".bwz" : ".bw" + std::to_string(n));
        // Steps are only planned at this stage, so a backup name given to an earlier step is not
        // in the folder yet. The folder lookup alone could hand the same name out twice, for
        // instance for two files whose names differ only in case.
        const bool chosen = std::any_of(steps.begin(), steps.end(), [&](const auto& step) {
            return sys::EqualsNoCase(step.backup, name);
        });
        // The name is returned but not reserved on disk. It counts as taken for later calls only
        // once the caller has put its step into the list.
        if (!chosen && !FindEntryNoCase(folder, name)) return name;
    }
    return std::nullopt;
}

// Accepts names of four to eight characters without a dot whose first four match "sysm" at
// position 0. The dot rule keeps files with an extension out, so sysm0001 can qualify while
// sysm0001.wz4 and sysm.txt cannot.
bool IsSystemMessageName(const std::string& name) {
    if (name.size() < 4 || name.size() > 8 || name.find('.') != std::string::npos) return false;
    return FindTextInOldFile(name.substr(0, 4), "sysm") == 0;
}

}  // namespace

// Works in two phases: it first plans a step for each converted file that is found, then hands the
// whole list to SwapInConvertedFiles. The result holds the planning failures followed by those of
// the swap, and an empty result means neither phase reported one.
std::vector<std::string> SwapConvertedFiles(const std::string& baseDirectory) {
    const fs::path folder = ResolveNoCase(BasePath(baseDirectory), "config");
    std::vector<common::SwapStep> steps;
    std::vector<std::string> failures;
    // The live file keeps a second name before the converted one replaces
    // it, so that it is there under one name or the other at every moment.
    const auto add = [&](const std::string& converted, const std::string& target,
                         const std::string& live, const std::string& liveStem) {
        common::SwapStep step{converted, target, live, ""};
        // With no live file there is nothing to keep, so the step goes in with an empty backup
        // name and no name is searched for.
        if (!live.empty()) {
            std::optional<std::string> backup = FreeBackupName(folder, liveStem, steps);
            if (!backup) {
                // Returning here leaves the step out of the list. This file keeps its old content
                // and is reported, while the other files are still swapped.
                failures.push_back("Could not back up '" + live + "': every backup name up to '" +
                                   liveStem + ".bw999' is taken");
                return;
            }
            step.backup = *backup;
        }
        steps.push_back(std::move(step));
    };
    for (const char* stem :
         {"access", "alias", "autocc", "connect", "Ravelin", "domain", "etrn", "Veltrane",
          "mailscan", "parse", "replace", "respond", "schedule", "userlink", "users", "mimetype"}) {
        // A file whose conversion produced nothing stays as it is.
        std::optional<fs::path> converted = FindEntryNoCase(folder, std::string(stem) + ".wz4");
        if (!converted) continue;
        std::optional<fs::path> old = FindEntryNoCase(folder, std::string(stem) + ".dat");
        // An existing file keeps the spelling it has on disk. Without one, the name is made in
        // upper case, so "access" gives ACCESS.DAT.
        std::string liveName = old ? old->filename().string() : sys::Upper(stem) + ".DAT";
        // The backup stem is the live name without its four-character extension: Access.dat gives
        // "Access" and so Access.bwz as first choice. An empty third argument tells add that no
        // old file exists.
        add(converted->filename().string(), liveName, old ? liveName : "",
            liveName.substr(0, liveName.size() - 4));
    }
    // An old system message has no extension, while its converted text goes to a .txt name. The
    // live name and the target therefore differ here, unlike for the .dat files: SYSM0001 is
    // backed up as SYSM0001.bwz and the new text becomes SYSM0001.TXT, or takes the spelling of a
    // .txt file already there.
    for (const std::string& name : ListFiles(folder)) {
        if (!IsSystemMessageName(name)) continue;
        std::optional<fs::path> converted = FindEntryNoCase(folder, name + ".wz4");
        if (!converted) continue;
        std::optional<fs::path> existingText = FindEntryNoCase(folder, name + ".txt");
        add(converted->filename().string(),
            existingText ? existingText->filename().string() : name + ".TXT", name, name);
    }
    std::vector<std::string> swapped = common::SwapInConvertedFiles(folder.string(), steps);
    failures.insert(failures.end(), swapped.begin(), swapped.end());
    return failures;
}

namespace {

// The lines of a configuration file as the readers split them: at each LF,
// without the CR in front of it.
std::vector<std::string> ReaderLines(const std::string& text) {
    std::vector<std::string> lines;
    // When no LF is left, find returns npos and min turns it into the text size, so a last line
    // without a line end is still delivered. A final LF adds no empty line after it: "a\r\nb" and
    // "a\r\nb\n" both give "a" and "b", while "a\n\n" gives "a" and an empty line.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string Trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    // Text that is empty or all spaces has to leave here, because substr would throw if it were
    // started at npos. Only spaces are trimmed; a tab stays part of the text.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Whether a line of the file gives the setting a value, as the readers take
// it: not a comment or heading, the key without regard to case.
bool GivesValue(const std::string& line, const common::Setting& setting) {
    if (line.empty() || line[0] == ' ' || line[0] == ';' || line[0] == '#' || line[0] == '[')
        return false;
    // The first equals sign separates key and value, so "Key = a=b" has the value "a=b". A key
    // followed by nothing but spaces counts as not given, which is what the check for required
    // settings relies on.
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    return sys::EqualsNoCase(Trimmed(line.substr(0, eq)), setting.key) &&
           !Trimmed(line.substr(eq + 1)).empty();
}

}  // namespace

namespace {

// Each configuration file by the name the server opens (upper case) and
// where its text is: before the swap, a converted file stands for the one it
// replaces.
using ConfigurationFiles = std::map<std::string, std::pair<std::string, fs::path>>;

ConfigurationFiles FilesTheServerReads(const fs::path& config, bool beforeTheSwap) {
    ConfigurationFiles files;
    // The extension passed in must be four characters long, dot included. A name needs at least
    // one character before it, so a file called just ".dat" is not taken.
    auto endsWith = [](const std::string& name, std::string_view extension) {
        return name.size() > 4 && sys::EqualsNoCase(name.substr(name.size() - 4), extension);
    };
    for (const std::string& name : ListFiles(config)) {
        // Two names that differ only in case share one upper-case key, and try_emplace keeps the
        // one listed first. The pair holds the name to show in messages and the path to read from.
        if (endsWith(name, ".dat")) files.try_emplace(sys::Upper(name), name, config / name);
    }
    if (beforeTheSwap) {
        for (const std::string& name : ListFiles(config)) {
            if (!endsWith(name, ".wz4")) continue;
            const std::string live = sys::Upper(name.substr(0, name.size() - 4)) + ".DAT";
            auto [at, added] = files.try_emplace(live, live, config / name);
            // If the live file is already listed, only its path is redirected and the name shown
            // in messages stays. With users.dat and users.wz4 present, the entry USERS.DAT still
            // shows users.dat but reads users.wz4. A converted file without a live one gets a new
            // entry under its upper-case .DAT name.
            if (!added) at->second.second = config / name;
        }
    }
    return files;
}

}  // namespace

// Only reads the files and collects lines for the summary; an empty result means that neither
// check found anything. The first loop looks for required settings without a value, the second for
// lines too long for the server. Before the swap it judges the .wz4 files, so the outcome can be
// known while the old configuration is still in place.
std::vector<std::string> CheckConvertedConfiguration(const std::string& baseDirectory,
                                                     bool beforeTheSwap) {
    std::vector<std::string> problems;
    const fs::path config = ResolveNoCase(BasePath(baseDirectory), "config");
    const ConfigurationFiles files = FilesTheServerReads(config, beforeTheSwap);
    for (const common::Setting* setting : common::AllSettings()) {
        if (!setting->required) continue;
        auto file = files.find(sys::Upper(std::string(setting->file)));
        // A file that is missing or cannot be read leaves given at false, so each of its required
        // settings is reported just as if its line were absent.
        sys::Result<std::string> text = file != files.end()
                                            ? ReadWholeFile(file->second.second)
                                            : sys::Result<std::string>(sys::MakeError("missing"));
        bool given = false;
        if (text) {
            for (const std::string& line : ReaderLines(*text))
                given = given || GivesValue(line, *setting);
        }
        if (!given) {
            problems.push_back(sys::Upper(std::string(setting->file)) + " has no " +
                               std::string(setting->key) + ": the server needs one to start");
        }
    }
    for (const auto& [upper, file] : files) {
        sys::Result<std::string> text = ReadWholeFile(file.second);
        // A read failure is passed over here because there are no lines to measure. The loop above
        // has already reported any required settings that belong to such a file.
        if (!text) continue;
        if (common::ReadsLinesOfAnyLength(upper)) continue;
        std::vector<std::string> lines = ReaderLines(*text);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The length is counted without the line end, which ReaderLines has removed. A line of
            // exactly kConfigLineLimit bytes is reported, and one a byte shorter passes.
            if (lines[i].size() < common::kConfigLineLimit) continue;
            problems.push_back(file.first + " line " + std::to_string(i + 1) + " is " +
                               std::to_string(lines[i].size()) +
                               " bytes long: the server reads lines shorter than " +
                               std::to_string(common::kConfigLineLimit) + " bytes");
        }
    }
    return problems;
}

// Goes through the user file line by line and asks for a mailbox folder under the base directory
// for each account line that has a value. If the file is missing or cannot be read, it returns
// without doing or reporting anything.
void MakeAccountMailboxFolders(const std::string& baseDirectory, bool beforeTheSwap) {
    const fs::path base = BasePath(baseDirectory);
    const ConfigurationFiles files =
        FilesTheServerReads(ResolveNoCase(base, "config"), beforeTheSwap);
    auto users = files.find(sys::Upper(std::string(common::settings::UserAccount.file)));
    if (users == files.end()) return;
    sys::Result<std::string> text = ReadWholeFile(users->second.second);
    if (!text) return;
    for (const std::string& line : ReaderLines(*text)) {
        if (!GivesValue(line, common::settings::UserAccount)) continue;
        // GivesValue has just confirmed that the line contains an equals sign, so the position
        // found here is valid.
        const std::string value = Trimmed(line.substr(line.find('=') + 1));
        MakeMailboxFolder(base, common::ReadUserAccountLine(value).mailStoreDirectory);
    }
}

// Finds listeners that will accept connections on all addresses although their binding setting
// suggests something else. It first works out the final binding and address of each listener from
// the main file, then classifies them, then words one note per group. A file that is missing or
// cannot be read gives no notes.
std::vector<BindingNote> BindingsServedOnAllAddresses(const std::string& baseDirectory,
                                                      bool beforeTheSwap) {
    using namespace common::settings;
    const fs::path config = ResolveNoCase(BasePath(baseDirectory), "config");
    const ConfigurationFiles files = FilesTheServerReads(config, beforeTheSwap);
    auto main = files.find(sys::Upper(std::string(IP_Binding.file)));
    if (main == files.end()) return {};
    sys::Result<std::string> text = ReadWholeFile(main->second.second);
    if (!text) return {};
    // The listeners as the Address Binding page names them, with their lines.
    const struct {
        const common::Setting& binding;
        const common::Setting& address;
        const char* name;
    } listeners[] = {{IP_POPBinding, IP_POPBindAddress, "POP"},
                     {IP_SMTPBinding, IP_SMTPBindAddress, "SMTP"},
                     {IP_IMAPBinding, IP_IMAPBindAddress, "IMAP"},
                     {IP_NNTPBinding, IP_NNTPBindAddress, "NNTP"},
                     {IP_HTTPBinding, IP_HTTPBindAddress, "HTTP"},
                     {IP_KavrinBinding, IP_KavrinBindAddress, "Kavrin"}};
    // Each listener's binding and address as the server reads the file: line
    // by line, the single lines of the numbered layout setting all six.
    std::string values[std::size(listeners)];
    // Both arrays run parallel to listeners, so one index stands for the same listener in all
    // three. An entry stays empty if no line sets it.
    std::string addresses[std::size(listeners)];
    for (const std::string& line : ReaderLines(*text)) {
        // A line without an equals sign makes find return npos, and adding one wraps to 0, so
        // value becomes the whole line. That has no effect, because GivesValue rejects such a line
        // below.
        const std::string value = Trimmed(line.substr(line.find('=') + 1));
        for (std::size_t i = 0; i < std::size(listeners); ++i) {
            // A later line replaces an earlier one, as order in the file decides. A common binding
            // line followed by one for POP changes POP alone; in the opposite order the common
            // line overwrites the POP value too.
            if (GivesValue(line, IP_Binding) || GivesValue(line, listeners[i].binding))
                values[i] = value;
            if (GivesValue(line, IP_Address) || GivesValue(line, listeners[i].address))
                addresses[i] = value;
        }
    }
    // The server reads every value but Manual as Automatic, by its first
    // letter: one that does not say Automatic (an address, a host name, one
    // that only begins with its letter) is a binding that widens silently,
    // and so is Manual without an address, which binds to none.
    const std::string_view automatic = IP_Binding.options.substr(0, IP_Binding.options.find('|'));
    enum class Widens { kNo, kReadAsAutomatic, kNoAddress };
    const auto widens = [&](std::size_t i) {
        const std::string& value = values[i];
        // A listener with no binding line in the file has nothing that could mislead the user, so
        // it gets no note.
        if (value.empty()) return Widens::kNo;
        if (common::ReadOption(IP_Binding, value) != 0)
            return addresses[i].empty() ? Widens::kNoAddress : Widens::kNo;
        // Any beginning of the word Automatic counts as meaning it, so "auto" gives no note. A
        // host name such as "alpha" shares the first letter but is no beginning of the word, and
        // is reported.
        if (value.size() <= automatic.size() && sys::StartsWithNoCase(automatic, value))
            return Widens::kNo;
        return Widens::kReadAsAutomatic;
    };
    // One note for the listeners that give the same value the same way.
    std::vector<BindingNote> notes;
    std::vector<std::pair<Widens, std::string>> said;
    for (std::size_t first = 0; first < std::size(listeners); ++first) {
        const Widens how = widens(first);
        const std::string& value = values[first];
        // A pair already in said was covered by the note of an earlier listener. The reason is
        // part of the pair, so the same binding value can lead to separate notes if it widens for
        // different reasons.
        if (how == Widens::kNo ||
            std::find(said.begin(), said.end(), std::pair(how, value)) != said.end())
            continue;
        said.emplace_back(how, value);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < std::size(listeners); ++i)
            if (values[i] == value && widens(i) == how) names.push_back(listeners[i].name);
        std::string which = names.front();
        std::string listed = names.front();
        // Builds two forms of the same list: for three names, which reads "POP, SMTP and IMAP" for
        // the sentence and listed reads "POP, SMTP, IMAP" for the short line.
        for (std::size_t i = 1; i < names.size(); ++i) {
            which += (i + 1 == names.size() ? " and " : ", ") + names[i];
            listed += ", " + names[i];
        }
        const bool one = names.size() == 1;
        const std::string listen =
            (one ? " server listens" : " servers listen") + std::string(" on all addresses; ");
        // Manual is already chosen in this case, so the advice asks only for the address. The
        // wording further down also tells the user to switch to Manual.
        if (how == Widens::kNoAddress) {
            notes.push_back({"Binding \"" + value + "\" without an address: " + listed,
                             "The binding \"" + value + "\" has no address: the " + which + listen +
                                 "to bind " + (one ? "it" : "them") +
                                 ", give the address on the Address Binding page"});
            continue;
        }
        // A value that parses as an IP address can be repeated in the advice as the address to
        // bind to. For anything else, such as a host name, the text says "an address" and asks the
        // user to supply it.
        const bool address = sys::ParseIpAddress(value).has_value();
        notes.push_back({"Binding \"" + value + "\" read as Automatic: " + listed,
                         "The binding \"" + value + "\" is read as Automatic: the " + which +
                             listen + "to bind " + (one ? "it" : "them") + " to " +
                             (address ? value : std::string("an address")) +
                             ", choose Manual on the Address Binding page (tick " +
                             (one ? "\"Bind " + names.front() + " server to\")"
                                  : "each \"Bind ... server to\")") +
                             (address ? "" : " and give the address")});
    }
    return notes;
}

// The opening follows the worst outcome: a failed conversion outranks reported problems, swap
// failures and start problems, and success is claimed only if there are none of these. The two
// lists at the end do not depend on that choice, so they also appear after a failed conversion.
std::string UpgradeSummaryText(const ConversionRun& run,
                               const std::vector<std::string>& swapFailures,
                               const std::vector<std::string>& startProblems) {
    std::string text;
    if (run.conversionFailed) {
        text =
            "Upgrade Wizard Summary\r\n\r\nCritical errors occurred during the upgrade.  Please "
            "check your system configuration with Veltrane admin before running live.\r\n\r\n";
    } else if (run.problemsReported || !swapFailures.empty() || !startProblems.empty()) {
        text =
            "Upgrade Wizard Summary\r\n\r\nSome problems were reported during the upgrade.  Please "
            "check the validity of your system configuration with Veltrane admin before running "
            "live.\r\n\r\n";
    } else {
        text =
            "Upgrade Wizard Summary\r\n\r\nThe upgrade completed successfully without any "
            "errors.\r\n\r\n";
    }
    text.append("Additional Information recorded during transition:\r\n\r\n");
    text.append(
        "Auditing options cannot be transferred due to changes in the auditing system.  If you "
        "use auditing, please review the new auditor pages in Veltrane admin.\r\n");
    // The notes are appended unchanged, without indentation or an added line end, unlike the
    // failure lines below.
    text.append(run.transitionNotes);
    if (!swapFailures.empty()) {
        text.append("\r\nThe new configuration could not be put fully in place:\r\n");
        for (const std::string& line : swapFailures) text.append("  ").append(line).append("\r\n");
    }
    if (!startProblems.empty()) {
        text.append(
            "\r\nThe server will not start from the new configuration until these are corrected "
            "in Veltrane admin:\r\n");
        for (const std::string& line : startProblems) text.append("  ").append(line).append("\r\n");
    }
    return text;
}

std::string UpgradeSummaryFileText(const std::string& summary) {
    return "[Upgrade Summary]\r\n\r\n" + summary + "\r\n";
}

}  // namespace veltrane::wizards

namespace veltrane::wizards {

namespace {

// Shared by both save functions. A failed write is shown to the user here, so callers get false
// only for their own flow and need no message of their own.
bool SaveText(const std::string& path, const std::string& text, WizardPrompter& prompter) {
    if (WriteFileAtomic(BasePath(path), text)) return true;
    prompter.ShowMessage(
        "An error occurred while attempting to save the log file.  Please ensure you have entered "
        "a valid file name.",
        "Save Error", BoxIcon::Exclamation);
    return false;
}

}  // namespace

bool SaveUpgradeLog(const ConversionRun& run, const std::string& path, WizardPrompter& prompter) {
    return SaveText(path, UpgradeLogText(run), prompter);
}

// Takes the finished summary text and adds the heading only for the file, whereas SaveUpgradeLog
// builds its text from the run at the moment of saving.
bool SaveUpgradeSummary(const std::string& summary, const std::string& path,
                        WizardPrompter& prompter) {
    return SaveText(path, UpgradeSummaryFileText(summary), prompter);
}

}  // namespace veltrane::wizards

namespace veltrane::wizards {

// A command line value always takes precedence: if it cannot be entered, the result is an empty
// directory and the registry value is not tried. The flag is true only for a command line value
// that passed the same test as in ValidateUpgradeDirectory.
UpgradeStartDirectory ChooseUpgradeStartDirectory(const std::string& commandLineValue,
                                                  const std::string& registryValue) {
    if (!commandLineValue.empty()) {
        fs::path path = BasePath(commandLineValue);
        if (FolderExists(path) && ::access(path.c_str(), X_OK) == 0) {
            return {commandLineValue, true};
        }
        return {"", false};  // a value that names no folder is dropped with the field
    }
    // The registry value is passed on without a check and may be empty. ValidateUpgradeDirectory
    // is where a directory gets its full test.
    return {registryValue, false};
}

}  // namespace veltrane::wizards

namespace veltrane::wizards {

// Returns the text of one wizard page, with the heading as the first string and the body lines
// after it. fromCommandLine matters only for the BaseDirectory page, where the wording changes
// from entering a path to correcting a detected one.
std::vector<std::string> UpgradePanel(UpgradeStep step, bool fromCommandLine) {
    switch (step) {
        case UpgradeStep::Welcome:
            return {"Welcome to the Veltrane version 4 upgrade wizard",
                    "This program will assist you in converting an existing set of",
                    "Veltrane configuration files to the current format.  Veltrane versions",
                    "1.x, 2.x, 3.x and up to alpha 4.13 can be upgraded.",
                    "",
                    "Any existing configuration in the directory you choose will no longer,",
                    "be compatible with previous versions of Veltrane, so please ensure",
                    "you have a backup if you want to be able to roll back to a previous",
                    "setup.",
                    "",
                    "An effective backup of the Veltrane system can be achieved by copying",
                    "all files and folders from the Veltrane base directory.",
                    "STOP"};
        case UpgradeStep::BaseDirectory:
            if (fromCommandLine) {
                return {
                    "Configuration Path",
                    "The upgrade wizard will process the files and folders in this directory.  If",
                    "the detected directory is not correct, change it to point to the base of your",
                    "existing Veltrane system."};
            }
            return {
                "Configuration Path",
                "The upgrade wizard will process the files and folders in this directory.  Enter",
                "the path to the directory as viewed from your local workstation to the base of "
                "your",
                "existing Veltrane system."};
        case UpgradeStep::Ready:
            return {
                "Ready To Upgrade",
                "The upgrade wizard is now ready to upgrade your system.  During this process, the",
                "new configuration will be created initially as a backup set.  Once the process "
                "has",
                "completed successfully, the new system will be transferred to the working files",
                "ready for use.  If the procedure is aborted during the conversion process, your",
                "existing configuration will be left intact.",
                "",
                "It is still strongly advised that you backup your system prior to this upgrade."};
        case UpgradeStep::InProgress:
            return {"Upgrade In Progress",
                    "Please wait while the upgrade wizard works its magic on your configuration "
                    "files..."};
        case UpgradeStep::ConversionComplete:
            // The name xxx.bwz in this text is the first one FreeBackupName tries, so a change to
            // the naming there has to be carried over here.
            return {
                "Conversion Complete, Save Configuration",
                "The upgrade wizard has completed the conversion of your Veltrane configuration",
                "files.  If errors occurred during the conversion, you can exit the wizard now to",
                "prevent existing configuration data being modified.",
                "",
                "When the wizard is complete, your old configuration files will be renamed from",
                "xxx.dat to xxx.bwz.  If you need to revert back, simply rename these files to",
                "their original names."};
    }
    // Reached only for a value that matches none of the cases. Leaving out a default label lets
    // compilers warn when a new step is added to the enum without a page.
    return {};
}

}  // namespace veltrane::wizards
