#pragma once
// How a stored port name becomes the device path that the native backend opens. Both mappings are
// plain string functions so that each is testable on any host.

#include <optional>
#include <string>

namespace zq::link {

// n when the name is "COMn" (any letter case, n from 1 to 255 without leading zeros), else none.
std::optional<int> ComPortNumber(const std::string& name);

// POSIX: "COMn" names the n-th serial port, /dev/ttyS(n-1); any other name is a path, used verbatim.
std::string PosixDevicePath(const std::string& name);

// Win32: the name is used verbatim, except that "COMn" with n of 10 or more gets the "\\.\" device
// prefix, without which Windows does not find ports above COM9.
std::string Win32DevicePath(const std::string& name);

}  // namespace zq::link
