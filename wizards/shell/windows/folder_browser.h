// The folder browser: a dialog of our own with the folder tree, a field to
// type a folder into, and the check that a typed folder is valid and exists
// (created after a question) before it is accepted.
#pragma once

#include <string>

#include "platform/ui/window.h"

namespace veltrane::wizards {

class FolderBrowser {
  public:
    static constexpr int kIdTree = 14145;
    static constexpr int kIdStatus = 14147;
    static constexpr int kIdTypedPath = 14148;
    static constexpr int kIdPrompt = 14146;

    FolderBrowser(std::string title, std::string prompt, std::string startFolder,
                  ui::Window* owner);
    // 1 when a folder was accepted (read it with Path()), -1 otherwise.
    int BrowseForFolder();
    const std::string& Path() const { return path_; }

  private:
    friend class BrowseDialog;
    std::string title_;
    std::string prompt_;
    std::string start_;
    ui::Window* owner_;
    std::string path_;
    bool accepted_ = false;
};

}  // namespace veltrane::wizards
