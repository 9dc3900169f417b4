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
    // for it. Returns 0, or the errno of the failure.
    virtual int Start(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& workingFolder) = 0;
};

// posix_spawn; the started program's own output goes where ours goes.
class SpawnProgramStarter : public ProgramStarter {
public:
    int Start(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& workingFolder) override;
};

// The text shown after the failure text of a start that failed with
// `error`, or empty when the failure has none (the box is then not shown).
std::string StartFailureReason(int error);

}  // namespace veltrane::wizards
