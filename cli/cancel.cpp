#include "cli/cancel.h"

#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zq::cli {
namespace {

std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
std::atomic<void (*)()> g_restore{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "the signal handler needs a lock-free pointer");

[[noreturn]] void ExitAtOnce(int signal_number) {
  if (void (*restore)() = g_restore.load(std::memory_order_relaxed)) restore();
  std::_Exit(128 + signal_number);
}

// The first signal asks the run to stop at its next test (the board's port is closed and the
// cancel reported); a second one, when the user will not wait, ends the program at once with the
// shell's code for death by that signal (130 for Ctrl-C).
extern "C" void OnCancelSignal(int signal_number) {
  if (g_cancel.exchange(true, std::memory_order_relaxed)) ExitAtOnce(signal_number);
}

#ifdef _WIN32
// The console runs this on a thread of its own for Ctrl-C and Ctrl-Break. The first asks the runs
// to stop at their next test of the flag; a second ends the program at once with the code a shell
// gives for Ctrl-C (130), as on POSIX. Closing the console window is left to the system's default.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (g_cancel.exchange(true, std::memory_order_relaxed)) ExitAtOnce(SIGINT);
  return TRUE;
}
#endif

}  // namespace

std::atomic<bool>& CancelFlag() { return g_cancel; }

void InstallCancelHandlers() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  std::signal(SIGTERM, OnCancelSignal);
#else
  struct sigaction action {};
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

void SetTerminalRestore(void (*restore)()) {
  g_restore.store(restore, std::memory_order_relaxed);
#ifndef _WIN32
  struct sigaction action {};
  action.sa_handler = restore != nullptr ? OnCancelSignal : SIG_DFL;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
#endif
}

}  // namespace zq::cli
