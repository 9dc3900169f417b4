// Starting another program of the suite (Guide, Halvern, Admin) without a
// shell: the arguments reach it exactly as given, blanks and quotes included.
#pragma once

#include <string>
#include <vector>

namespace veltrane::wizards {

class ProgramStarter {
  public:
    virtual ~ProgramStarter() = default;
    // Starts `program` with `arguments` in `workingFolder` and does not wait
    // for it. Returns 0, or the shell's error number of the failure (2 file
    // not found, 3 path not found, 5 access denied, 8 no memory, 11 bad
    // program file).
    virtual int Start(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& workingFolder) = 0;
};

// The platform layer's start of a program.
class SystemProgramStarter : public ProgramStarter {
  public:
    int Start(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& workingFolder) override;
};

// The text shown after the failure text of a start that failed with the
// shell's error number `code`; empty when the number has none (no box).
std::string StartFailureReason(int code);

}  // namespace veltrane::wizards
