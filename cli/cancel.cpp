#include "cli/cancel.h"

#include <csignal>

namespace zq::cli {
namespace {

std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnCancelSignal(int) { g_cancel.store(true, std::memory_order_relaxed); }

}  // namespace

std::atomic<bool>& CancelFlag() { return g_cancel; }

void InstallCancelHandlers() {
#ifdef _WIN32
  std::signal(SIGINT, OnCancelSignal);
  std::signal(SIGTERM, OnCancelSignal);
#else
  struct sigaction action {};
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESETHAND: every further Ctrl-C only sets the flag again
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

}  // namespace zq::cli
