/*
 * Turns an error number into a fixed English sentence through a single switch; the cases return
 * string literals, so the caller gets a pointer that stays valid for the life of the program and
 * must not be freed, and no state is kept between calls.
 */
#include "platform/sys/shell_error_text.h"

namespace veltrane::sys {

const char* ShellErrorText(int shellError) {
    switch (shellError) {
        case 0:
            return "The operating system is out of memory or resources.";
        case 2:
            return "The specified file was not found.";
        case 3:
            return "The specified path was not found.";
        case 5:
            return "The operating system denied access to the specified file.";
        case 8:
            return "There was not enough memory to complete the operation.";
        case 11:
            return "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).";
        case 26:
            return "A sharing violation occurred.";
        case 27:
            return "The filename association is incomplete or invalid.";
        case 28:
            return "The DDE transaction could not be completed because the request timed out.";
        case 29:
            return "The DDE transaction failed.";
        case 30:
            return "The DDE transaction could not be completed because other DDE transactions "
                   "were being processed.";
        case 31:
            return "There is no application associated with the given filename extension.";
        case 32:
            return "The specified dynamic-link library was not found.";
        // Also reached by the gaps between the cases, such as 1 or 4, and by negative numbers, so
        // a caller has to test for null before using the text.
        default:
            return nullptr;
    }
}

}  // namespace veltrane::sys
