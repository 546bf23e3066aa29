#pragma once
// The command line as UTF-8 text, and output that shows UTF-8 text as it is written. One backend per
// platform (arguments_posix.cpp, arguments_win32.cpp).

#include <string>
#include <vector>

namespace zq::cli {

// The program's arguments, argv[0] first. On Windows they are taken from the wide command line, so a
// file name outside the ANSI code page arrives as typed (in UTF-8); elsewhere they are argv as given.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes a Windows console show the UTF-8 that the program writes (its output code page, until the
// program ends). Nothing elsewhere.
void ShowUtf8Output();

}  // namespace zq::cli
