// Test helpers over the file system: a private temporary folder removed with
// everything in it when the test ends, and an environment variable set for the
// length of a scope (to move the registry store into a temporary folder).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrane::test {

class TempFolder {
  public:
    TempFolder();  // a fresh folder under $TMPDIR (or /tmp), mode 0700
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // The folder's path joined with a relative name ("a/b.txt").
    std::string Path(std::string_view relative) const;
    // Writes a file below the folder, making missing folders on the way.
    void WriteFile(std::string_view relative, std::string_view content) const;
    // The whole content of a file below the folder; empty when it cannot be read.
    std::string ReadFile(std::string_view relative) const;
    bool Exists(std::string_view relative) const;
    void MakeFolder(std::string_view relative) const;

  private:
    std::string path_;
};

class ScopedEnvironmentVariable {
  public:
    // value nullopt removes the variable for the scope.
    ScopedEnvironmentVariable(std::string name, std::optional<std::string> value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_value_;
};

}  // namespace veltrane::test
