#pragma once
// zq5826-sim as a child process, for tests and benchmarks that reach the virtual board the way a
// host reaches a real one: through its pseudo-terminal. The program is started with a link to its
// terminal and a flash dump file in a private temporary folder; its standard output and standard
// error go to files there, kept for a failing check to show. Stop() ends it with SIGTERM, after
// which the dump holds the flash contents.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace zq::sim::testing {

class SimChild {
 public:
  // `program` is the path of zq5826-sim; `extra` are further options, e.g. "--fast".
  SimChild(const std::string& program, const std::vector<std::string>& extra) {
    char dir[] = "/tmp/zq5826_sim_XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    link_ = dir_ + "/port";
    dump_ = dir_ + "/flash.bin";
    out_ = dir_ + "/stdout.log";
    log_ = dir_ + "/stderr.log";
    std::vector<std::string> args{program, "--link", link_, "--dump", dump_};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      if (!freopen(out_.c_str(), "w", stdout) || !freopen(log_.c_str(), "w", stderr)) _exit(126);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~SimChild() {
    Stop();
    if (dir_.empty()) return;
    for (const std::string& f : {link_, dump_, out_, log_}) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  SimChild(const SimChild&) = delete;
  SimChild& operator=(const SimChild&) = delete;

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

  void Signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
  }

  // Ends the program (SIGTERM) and waits for it: its exit status, or -1 if it did not exit normally.
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

  const std::string& link() const { return link_; }
  // The flash contents the program dumped at exit (after Stop()).
  std::vector<std::uint8_t> Dump() const { return ReadFile(dump_); }
  // What the program printed on standard output (its terminal's path first) and standard error.
  std::string Out() const { return AsText(ReadFile(out_)); }
  std::string Log() const { return AsText(ReadFile(log_)); }

 private:
  static std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::string AsText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

  pid_t pid_ = -1;
  int status_ = -1;
  std::string dir_, link_, dump_, out_, log_;
};

}  // namespace zq::sim::testing
