// zq5826-sim: a virtual ZQ5826 board in boot mode behind a pseudo-terminal.
//
// The first line of standard output is the path of the board's terminal (also reachable through
// --link PATH). Open it like a serial port: the board answers as the chip's boot program does, runs
// the program downloaded to it, and programs its flash memory. SIGINT or SIGTERM ends the program
// cleanly, writing the flash contents with --dump FILE.

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/chip/board.h"
#include "tools/zq5826-sim/pty_board.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Writes the flash contents to `path` through a temporary file, so a reader never sees half a dump.
bool DumpFlash(const zq::sim::Board& board, const std::string& path) {
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(board.FlashContents(), 1, zq::sim::Board::kFlashSize, f) == zq::sim::Board::kFlashSize;
  const bool synced = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  const bool closed = std::fclose(f) == 0;
  if (!(written && synced && closed) || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// Points `link` at `target`, replacing a stale symbolic link but never any other file.
bool MakeLink(const std::string& link, const std::string& target, std::string* error) {
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      *error = link + " exists and is not a symbolic link";
      return false;
    }
    unlink(link.c_str());
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    *error = "cannot link " + link + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zq5826-sim: a virtual ZQ5826 board in boot mode on a pseudo-terminal"};
  std::string link;
  std::string dump;
  zq::sim::tool::SessionOptions options;
  unsigned load_address = 0xFFF300;
  app.add_option("--link", link, "make a symbolic link PATH to the board's terminal");
  app.add_option("--dump", dump, "write the 128 KiB flash contents to FILE at exit");
  app.add_option("--speed", options.speed, "virtual seconds per wall second (default 1)")
      ->check(CLI::PositiveNumber);
  app.add_flag("--fast", options.fast, "run unpaced while the board has work from the host");
  app.add_flag("--trace", options.trace, "log every byte on the line to standard error");
  app.add_flag("--run-after", options.run_after,
               "once the downloaded program halts, reset in user mode and print what the programmed "
               "code sends on serial channel 1");
  app.add_option("--clock", options.board.clock_hz, "system clock in Hz (default 16000000)")
      ->check(CLI::Range(1e5, 1e8));
  app.add_option("--load-address", load_address, "where the boot program stores the download")
      ->check(CLI::Range(0xFFEF10u, 0xFFF6FFu));
  CLI11_PARSE(app, argc, argv);
  options.board.boot.load_address = load_address;

  zq::sim::tool::Pty pty;
  std::string error;
  if (!pty.Open(&error)) {
    std::fprintf(stderr, "zq5826-sim: %s\n", error.c_str());
    return 1;
  }
  if (!link.empty() && !MakeLink(link, pty.path(), &error)) {
    std::fprintf(stderr, "zq5826-sim: %s\n", error.c_str());
    return 1;
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::printf("%s\n", pty.path().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "zq5826-sim: board in boot mode on %s (%.0f Hz clock)\n", pty.path().c_str(),
               options.board.clock_hz);

  zq::sim::Board board(options.board);
  board.PowerOnBootMode();
  zq::sim::tool::RunSession(board, pty, options, &g_stop, stdout, stderr);

  int status = 0;
  if (!dump.empty() && !DumpFlash(board, dump)) {
    std::fprintf(stderr, "zq5826-sim: cannot write %s\n", dump.c_str());
    status = 1;
  }
  if (!link.empty()) unlink(link.c_str());
  std::fprintf(stderr, "zq5826-sim: stopped after %.3f s of board time\n", board.StatesToMilliseconds(board.Now()) / 1000.0);
  return status;
}
