#pragma once
// The cancel flag of the command line: Ctrl-C (SIGINT) and SIGTERM set it (on Windows Ctrl-C and
// Ctrl-Break, through a console control handler), and every board's run reads it where the phases
// test their cancel flag.

#include <atomic>

namespace zq::cli {

std::atomic<bool>& CancelFlag();

// Installs the handlers for SIGINT and SIGTERM. The first only sets the flag: the runs stop at their
// next test (the loads between pieces of the file, the transfers between bytes and blocks, and every
// wait for the board within link::kCancelPollMs; the handshake is not cancelled), close their ports
// and report the cancel. A second one ends the
// program at once with 128 + the signal number (130 for Ctrl-C).
void InstallCancelHandlers();

// While a terminal is held in raw mode (the serial monitor): `restore`, which must be safe to call
// from a signal handler, gives the terminal its settings back before a second signal ends the
// program at once; and SIGHUP and SIGQUIT (where the system has them) set the flag as SIGTERM does,
// so that the terminal is restored on those paths too. Null ends both.
void SetTerminalRestore(void (*restore)());

}  // namespace zq::cli
