// Standard input on POSIX systems: a terminal in non-canonical mode without echo or signal keys,
// read when poll says there is something; a pipe or a file read the same way until its end.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cli/cancel.h"
#include "cli/keyboard.h"

namespace zq::cli {
namespace {

// The terminal's settings before raw mode, for the signal path that ends the program at once.
termios g_saved{};
volatile std::sig_atomic_t g_raw = 0;

extern "C" void RestoreTerminal() {
  if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
}

class PosixKeyboard final : public Keyboard {
 public:
  PosixKeyboard() {
    if (isatty(STDIN_FILENO) != 1) return;
    // Started in the background (a shell's "&"): the terminal belongs to the job in the foreground.
    // Changing its settings or reading it would stop this program (SIGTTOU, SIGTTIN), so the monitor
    // takes no keys. (A terminal that is not this program's controlling one has no foreground.)
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground > 0 && foreground != getpgrp()) {
      ended_ = true;
      return;
    }
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
    termios raw = g_saved;
    // Bytes pass unchanged: no break, parity, CR/NL or XON/XOFF handling, no line editing, echo
    // or signal keys (Ctrl-C and Ctrl-] arrive as bytes). Output processing stays as it was, so
    // that the monitor's line ends still return the cursor.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_raw = 1;
    SetTerminalRestore(RestoreTerminal);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
      g_raw = 0;
      SetTerminalRestore(nullptr);
      return;
    }
    interactive_ = true;
  }
  ~PosixKeyboard() override {
    if (!interactive_) return;
    RestoreTerminal();
    g_raw = 0;
    SetTerminalRestore(nullptr);
  }
  PosixKeyboard(const PosixKeyboard&) = delete;
  PosixKeyboard& operator=(const PosixKeyboard&) = delete;

  KeyboardInput Read() override {
    KeyboardInput input;
    if (ended_) {
      input.ended = true;
      return input;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0 && errno != EINTR) ended_ = true;
    if (ready > 0) {
      if ((p.revents & POLLNVAL) != 0) {
        ended_ = true;  // no standard input at all
      } else {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
          input.bytes.assign(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          ended_ = true;
        }
      }
    }
    input.ended = ended_;
    return input;
  }

  bool Interactive() const override { return interactive_; }

 private:
  bool interactive_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Keyboard> OpenStandardInput() { return std::make_unique<PosixKeyboard>(); }

}  // namespace zq::cli
