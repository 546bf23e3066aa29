#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal.h"

namespace zq::cli {

bool PrepareLiveTerminal() { return isatty(STDOUT_FILENO) == 1; }

int TerminalColumns() {
  winsize size{};
  // A terminal that reports no width (0, as some serial consoles do) counts as unknown.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

void WriteOutputUnchanged() {}

}  // namespace zq::cli
