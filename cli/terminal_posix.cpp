#include <unistd.h>

#include "cli/terminal.h"

namespace zq::cli {

bool PrepareLiveTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace zq::cli
