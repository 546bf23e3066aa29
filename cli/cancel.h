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

}  // namespace zq::cli
