#pragma once
// The cancel flag of the command line: Ctrl-C (SIGINT) and SIGTERM set it (on Windows Ctrl-C and
// Ctrl-Break, through a console control handler), and every board's run reads it where the phases
// test their cancel flag.

#include <atomic>

namespace zq::cli {

std::atomic<bool>& CancelFlag();

// Installs the handlers for SIGINT and SIGTERM. They only set the flag: the runs stop at their next
// test, close their ports and report the cancel. A second Ctrl-C is not needed (and changes nothing).
void InstallCancelHandlers();

}  // namespace zq::cli
