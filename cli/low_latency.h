#pragma once
// Low-latency mode for USB serial adapters on Linux.
//
// Adapters such as the FTDI ones hold received bytes for up to 16 ms before they pass them on. The
// run waits for one answer per 34-byte frame, so a full image (4096 frames) would lose about a
// minute. While the port is open, the driver's low-latency mode (ASYNC_LOW_LATENCY) is requested,
// and the previous setting is put back once the port is closed. A driver that refuses (or a device
// without the request, such as a pseudo-terminal) is used as it is. Elsewhere than Linux the opener
// is returned unchanged.

#include "link/port.h"

namespace zq::cli {

// Wraps the native opener: before `inner` opens the port, the device is opened once more to change
// the setting, but only when no other program holds the port (its lock or its exclusive mode).
link::PortOpener LowLatencyOpener(link::PortOpener inner);

}  // namespace zq::cli
