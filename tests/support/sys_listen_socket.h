// A listening TCP socket for the peers tests play (a mail server, a remote
// console, a name server) and for finding a free port: the server itself
// listens through its own listener loop, never through this.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sys/result.h"
#include "platform/sys/socket.h"

namespace veltrane::test {

// Listens on address ("" or "0.0.0.0" for every interface) and port (0 picks
// a free one: read it back with LocalPort) with SO_REUSEADDR.
sys::Result<sys::Socket> ListenTcp(std::string_view address, std::uint16_t port, int backlog = 128);
// Waits for the listener's next connection; after the listener's Shutdown
// (from any thread) it returns an error instead of waiting on.
sys::Result<sys::Socket> Accept(const sys::Socket& listener);

}  // namespace veltrane::test
