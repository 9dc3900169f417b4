// The explanation the server mails to the postmaster when the hang check
// finds a spool job stuck: its sender, subject and body. Writing the message
// and handing it to the postmaster belongs to the mail handling.
#pragma once

#include <string>

#include "server/engine/config/engine_state.h"

namespace veltrane::engine {

inline constexpr const char* kSpoolerCrashSubject = "Veltrane server message spooler has crashed!";
inline constexpr const char* kSpoolerCrashRecipient = "PostMaster";

// "VeltraneServer@" and the primary domain.
std::string SpoolerCrashSender(const EngineState& state);
// The body, every line ending in CR LF; one line names the spool folder.
std::string SpoolerCrashBody(const EngineState& state);

}  // namespace veltrane::engine
