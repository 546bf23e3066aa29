/*
 * Copies argv unchanged into strings; output needs no preparation here.
 */
#include "cli/arguments.h"

namespace zq::cli {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

void ShowUtf8Output() {}

}  // namespace zq::cli
