// Temporary folders and scoped environment variables for tests.
#include "tests/support/sys_temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace veltrane::test {

namespace fs = std::filesystem;

// Gives a test a folder of its own and an environment variable changed for a scope, each undone by
// its destructor. The constructor fixes the folder's path, and the other folder methods build on
// it.
TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the X's in place, so pattern
    // holds the real path afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/veltrane-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Folders a test made read-only must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator opens a folder on the increment after visiting it, so access added here
        // comes in time for the descent. Links are skipped because changing permissions through
        // one would alter its target.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

std::string TempFolder::Path(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
}

void TempFolder::WriteFile(std::string_view relative, std::string_view content) const {
    fs::path p = Path(relative);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string TempFolder::ReadFile(std::string_view relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempFolder::Exists(std::string_view relative) const {
    std::error_code ignored;
    // Looks at the link itself, so a dangling symlink counts as existing.
    return fs::exists(fs::symlink_status(Path(relative), ignored));
}

void TempFolder::MakeFolder(std::string_view relative) const {
    fs::create_directories(Path(relative));
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name,
                                                     std::optional<std::string> value)
    : name_(std::move(name)) {
    // Copied before the change, since setenv may invalidate the pointer. An unset variable leaves
    // old_value_ empty, distinct from one set to "".
    if (const char* old = std::getenv(name_.c_str())) old_value_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// Nested scopes on the same name must end in reverse order, or an outdated value is restored.
ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    if (old_value_)
        setenv(name_.c_str(), old_value_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace veltrane::test
