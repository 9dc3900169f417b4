// Connections for programs with windows: while a receive waits on the
// network, the window messages keep flowing (repaints, timer ticks, tray
// clicks), so a slow server never freezes the desktop side of the program.
#pragma once

#include "utilities/ludwell32/byte_stream.h"

namespace veltrane::ludwell32 {

// Wraps connect: every stream it makes waits in short slices and processes
// the pending window messages between them.
StreamConnector MakePumpingConnector(StreamConnector connect);

}  // namespace veltrane::ludwell32
