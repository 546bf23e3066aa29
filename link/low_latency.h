#pragma once
// Low-latency mode of a serial driver, for the native POSIX backend.
//
// USB serial adapters (FTDI and the like) hold received bytes for up to 16 ms before they pass them
// on. A run waits for one answer per 34-byte frame, so a full image (4096 frames) would lose about a
// minute. While the port is open the driver's low-latency mode is requested, and the previous
// setting is put back when the port is closed. A driver that refuses, or a device without the
// request (a pseudo-terminal), is used as it is. Only Linux has the request; elsewhere both
// functions do nothing.

#include <optional>

namespace zq::link {

// Requests low-latency mode for the serial device open on `fd`. Returns the driver's flags as they
// were when it changed them, or none when it changed nothing (already set, refused, not supported).
std::optional<int> RequestLowLatency(int fd);

// Puts the low-latency setting of the device on `fd` back to what `saved_flags` held.
void RestoreLowLatency(int fd, int saved_flags);

}  // namespace zq::link
