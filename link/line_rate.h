#pragma once
// The bit rate of a POSIX terminal, standard or not. On Linux any rate goes through the kernel's
// arbitrary-rate interface (TCSETS2 with BOTHER); elsewhere only the rates termios names.

namespace zq::link {

// Sets both directions of the terminal `fd` to `rate` bit/s, leaving every other setting. True when
// the terminal then reports that rate.
bool SetTerminalBitRate(int fd, int rate);
// The terminal's output bit rate, or 0 when it cannot be read or names no rate.
int TerminalBitRate(int fd);

}  // namespace zq::link
