#pragma once
// Runs the virtual board program (zq5826-sim) as a child process on a pseudo-terminal, for the
// end-to-end test and the benchmark: start it with a link to its terminal, wait for the link,
// stop it and read back the flash memory it dumped.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace zq::link::testing {

class SimProcess {
 public:
  // `extra` are further options, e.g. "--fast".
  SimProcess(const std::string& program, const std::vector<std::string>& extra) {
    char dir[] = "/tmp/zq_link_sim_XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    link_ = dir_ + "/port";
    dump_ = dir_ + "/flash.bin";
    log_ = dir_ + "/sim.log";
    std::vector<std::string> args{program, "--link", link_, "--dump", dump_};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      // The simulator's own output goes to a log file, kept for a failing test to show.
      if (FILE* f = freopen(log_.c_str(), "w", stdout)) dup2(fileno(f), 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~SimProcess() {
    Stop();
    if (!dir_.empty()) {
      unlink(link_.c_str());
      unlink(dump_.c_str());
      unlink(log_.c_str());
      rmdir(dir_.c_str());
    }
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The path of the board's terminal once the program has made it (waits up to `timeout`), or "".
  std::string WaitForPort(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    struct stat st {};
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      if (stat(link_.c_str(), &st) == 0) return link_;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }

  // Ends the program (SIGTERM) and waits for it; true when it exited normally with status 0.
  bool Stop() {
    if (pid_ <= 0) return exited_ok_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exited_ok_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return exited_ok_;
  }

  // The flash contents the program dumped at exit (after Stop()).
  std::vector<std::uint8_t> Dump() const { return ReadFile(dump_); }
  // What the program printed.
  std::string Log() const {
    const auto bytes = ReadFile(log_);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  static std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  pid_t pid_ = -1;
  bool exited_ok_ = false;
  std::string dir_, link_, dump_, log_;
};

}  // namespace zq::link::testing
