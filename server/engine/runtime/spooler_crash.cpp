// The spooler-hang explanation for the postmaster.
#include "server/engine/runtime/spooler_crash.h"

namespace veltrane::engine {

namespace {

// nullptr marks the line that names the spool folder.
const char* const kBody[] = {
    "Warning!  The Veltrane server has detected that the message spooler has possibly",
    "crashed.  This is usually the result of a corrupt message that could not be",
    "handled by the Veltrane message processor.",
    "",
    "If you are not familiar with the management of your network server, you should",
    "contact your network support person to assist with rectifying this problem.",
    "",
    "Possible causes for this message:",
    "",
    "1) The spooler crashed",
    "     The sever console prompt may have a number beside it i.e. SERVERNAME<1>:",
    "     If this is the case, see remedies for a crashed mail spooler below.",
    "",
    "2) The spool crash detection timer is set too low",
    "     If the console does not display a number beside it, the spooler has probably",
    "     been processing a very large message when the inactivity timer checked to see",
    "     whether the spooler was currently responding.  In this case, load the admin",
    "     program for Veltrane and set the message spooler timeout to a greater value.",
    "     Unload Veltrane with 'F7' at the server console and reload it to ensure the",
    "     spooler is healthy.",
    "",
    "",
    "Fixing a crashed spooler:",
    "",
    "1) DO NOT TYPE 'UNLOAD VELTRANE' - This will hang your server console and you will",
    "   need to reset your server to start it up again.",
    "",
    "2) Locate the message that has caused the spooler to crash.  This will be located",
    "   in the following server directory:",
    "",
    nullptr,  // five blanks, the base directory, "SPOOL"
    "",
    "   The message will have an associated .lck file.  This file will be in use and",
    "   cannot be removed.",
    "",
    "3) Prevent Veltrane from starting when the server is rebooted by putting a # symbol",
    "   in front of the load line in SYS:\\SYSTEM\\AUTOEXEC.NCF.",
    "4) Log users out of the network and take the server down and back up again.",
    "",
    "5) Move the message and any related files of the same name from the SPOOL",
    "   directory to another directory.  This will prevent the message from being",
    "   reprocessed, likely resulting in another spooler crash.",
    "",
    "6) Veltrane can now be restarted and the # symbol taken out of the load line.",
    "",
    "7) The corrupt message can be read with any text reader such as notepad, and if",
    "   required, put into a users mailbox within the Veltrane USERS subdirectory for",
    "   a client to collect with a mail reader.",
};

}  // namespace

std::string SpoolerCrashSender(const EngineState& state) {
    return "VeltraneServer@" + state.primaryDomain.Value();
}

// Joins the fixed lines of kBody into one string, built afresh at each call because the spool
// folder is known only from the running server's state.
std::string SpoolerCrashBody(const EngineState& state) {
    std::string body;
    // The order of the table is the order of the mail, so a line is added or moved by editing the
    // table alone.
    for (const char* line : kBody) {
        // The folder as it is on this machine, where the operator will look.
        body += line ? std::string(line) : "     " + state.folders[kSpoolDir];
        // Added after each entry, the last one included, so the table's lines must carry no line
        // end of their own. An empty entry becomes a bare CR LF, which shows as a blank line.
        body += "\r\n";
    }
    return body;
}

}  // namespace veltrane::engine
