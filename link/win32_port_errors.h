#pragma once
// Which errors of the Win32 serial port say that the port has gone away (Windows builds only).

namespace zq::link {

// True when `error` (GetLastError after a ReadFile, WriteFile or ClearCommError on a port that was
// open) says that the port is gone: the device was removed (a USB adapter unplugged) or its driver
// takes no more requests on the handle. A time-out is none of these.
bool Win32PortGone(unsigned long error);

}  // namespace zq::link
