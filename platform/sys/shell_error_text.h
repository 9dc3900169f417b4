// The texts the programs show for a failed program start, by the error number
// the Windows shell reports (the kShell numbers of spawn.h among them).
#pragma once

namespace veltrane::sys {

// The text of a start that failed with `shellError`; null for numbers that
// have no text (nothing is shown for them).
const char* ShellErrorText(int shellError);

}  // namespace veltrane::sys
