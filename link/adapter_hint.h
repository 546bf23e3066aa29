#pragma once
// A hint about a USB-serial adapter that slows a run down. FTDI's Windows driver passes bytes from
// the board on once its latency timer has run out (16 ms unless the user changed it), and a run
// waits for one answer per block, so the timer is paid thousands of times over. Both programs show
// one hint line when the port's adapter keeps a timer above kLatencyHintAboveMs.
//
// The registry reader has one backend per system, chosen by the build: Windows reads the FTDI
// driver's device parameters, elsewhere there is nothing to read (Linux's low-latency request,
// link/low_latency.h, already gives about 1 ms). The rest is plain functions, testable anywhere.

#include <optional>
#include <string>

namespace zq::link {

// Latency timers up to this many ms cost a run little and give no hint.
inline constexpr int kLatencyHintAboveMs = 2;

// Windows: the LatencyTimer value (ms) in the "Device Parameters" key of the FTDI device (USB vendor
// id 0403, under HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS) whose PortName names `port` ("COM5",
// "com5" or "\\.\COM5"). None when no FTDI device has that port, or its LatencyTimer is missing or
// not a 4-byte REG_DWORD. Elsewhere: always none.
std::optional<int> FtdiLatencyTimerMs(const std::string& port);

// True when `port_name` (a PortName value from the registry) and `port` (as the user gave it, with
// or without the "\\.\" device prefix) name the same COM port, in any letter case.
bool SameComPort(const std::string& port_name, const std::string& port);

// The hint line for an adapter whose latency timer is `ms`, naming the value and how to lower it;
// none up to kLatencyHintAboveMs.
std::optional<std::string> LatencyTimerHint(int ms);

// The hint for the adapter behind `port`, or none: FtdiLatencyTimerMs, then LatencyTimerHint.
std::optional<std::string> AdapterHint(const std::string& port);

}  // namespace zq::link
