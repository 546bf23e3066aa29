#pragma once
// GDB for the H8 in tests: the program that ZQ_H8_GDB names, else the build's default (the
// h8300-elf-gdb that configure found, ZQ_H8_GDB_DEFAULT), run in batch mode. Tests that need it say that
// they were skipped when neither is there.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/zq5826-sim/sim_child.h"

namespace zq::coff2elf::testing {

inline constexpr char kNoGdb[] =
    "no GDB for the H8: bash scripts/install-h8-toolchain.sh builds one (then configure again), or set "
    "ZQ_H8_GDB to an h8300-elf-gdb (GDB 13 built with --target=h8300-elf)";

// The GDB to use, or "" when there is none.
inline std::string H8Gdb() {
  const char* named = std::getenv("ZQ_H8_GDB");
  const std::string path = named != nullptr && *named != '\0' ? named : ZQ_H8_GDB_DEFAULT;
  return access(path.c_str(), X_OK) == 0 ? path : "";
}

// The marker printed between the answers of a batch run's commands.
inline constexpr char kMarker[] = "@@@ answer @@@";

// Runs `gdb -batch -nx` with `before` (options such as the program file) and then, for each of
// `commands`, the command followed by a marker line. Returns each command's answer in order; `all`
// gets everything GDB printed.
inline std::vector<std::string> RunGdb(const std::string& gdb, const std::vector<std::string>& before,
                                       const std::vector<std::string>& commands, std::string* all,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  zq::sim::testing::PrivateFolder folder;
  // A loaded machine may take longer than GDB's 2 s to start the simulator and answer: GDB would send
  // its packet again and take the second answer for the next packet's.
  std::vector<std::string> args = {
      gdb, "-batch", "-nx", "-ex", "set confirm off", "-ex", "set pagination off", "-ex", "set remotetimeout 20"};
  for (const std::string& command : commands) {
    args.insert(args.end(), {"-ex", command, "-ex", std::string("echo \\n") + kMarker + "\\n"});
  }
  args.insert(args.begin() + 1, before.begin(), before.end());
  // Standard error joins standard output, so that a command's error stays with its answer; no input.
  zq::sim::testing::ChildProgram child(args, folder, "gdb", [] {
    return dup2(STDOUT_FILENO, STDERR_FILENO) >= 0 && dup2(open("/dev/null", O_RDONLY), STDIN_FILENO) >= 0;
  });
  child.Wait(timeout);
  const std::string text = child.Out();
  *all = text;
  std::vector<std::string> answers;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(kMarker, start)) != std::string::npos; start = at + sizeof kMarker) {
    answers.push_back(text.substr(start, at - start));
  }
  answers.resize(commands.size());
  return answers;
}

// One command of a debugging session and what its answer must contain (a regular expression).
struct GdbCase {
  std::string command;
  std::string expected;
};

// Runs `gdb` on the program file `elf` with the cases' commands and checks each answer, naming the
// command and showing GDB's whole output on a mismatch; returns everything GDB printed.
inline std::string CheckGdbSession(const std::string& gdb, const std::string& elf, const std::vector<GdbCase>& cases) {
  std::vector<std::string> commands;
  for (const GdbCase& c : cases) commands.push_back(c.command);
  std::string all;
  const std::vector<std::string> answers = RunGdb(gdb, {elf}, commands, &all);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_TRUE(std::regex_search(answers[i], std::regex(cases[i].expected)))
        << cases[i].command << " answered:\n"
        << answers[i] << "\nall of GDB's output:\n"
        << all;
  return all;
}

// The 1-based number of the first line of the file at `path` that holds `text`, or 0.
inline int SourceLine(const std::string& path, const std::string& text) {
  std::istringstream source(zq::sim::testing::ReadText(path));
  std::string line;
  for (int number = 1; std::getline(source, line); ++number)
    if (line.find(text) != std::string::npos) return number;
  return 0;
}

}  // namespace zq::coff2elf::testing
