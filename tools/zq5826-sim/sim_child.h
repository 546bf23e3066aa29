#pragma once
// Programs as child processes, for tests and benchmarks that reach the virtual board the way a
// host reaches a real one: through its pseudo-terminal.
//
// ChildProgram starts any program with its standard output and standard error going to files in a
// private temporary folder, kept for a failing check to show. SimChild is zq5826-sim started with a
// link to its terminal and a flash dump file in its own such folder; Stop() ends it with SIGTERM,
// after which the dump holds the flash contents.

#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace zq::sim::testing {

constexpr uid_t kNobody = 65534;
// The status of a child whose `in_child` step failed.
constexpr int kChildSetupFailed = 125;

// In a child process: when it runs as root (for whom file permissions and a terminal's exclusive
// use do not count), becomes the user nobody. False when that fails.
inline bool BecomeNobodyIfRoot() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A private temporary folder; the files in it are removed with it.
class PrivateFolder {
 public:
  PrivateFolder() {
    char dir[] = "/tmp/zq5826_child_XXXXXX";
    if (mkdtemp(dir) != nullptr) path_ = dir;
  }
  ~PrivateFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class ChildProgram {
 public:
  // Runs `args` (the program's path first) with its output in `name`.out and `name`.log inside
  // `folder`. `in_child` runs in the new process just before the program starts (to drop
  // privileges or set limits); when it returns false the child ends with status 125.
  ChildProgram(const std::vector<std::string>& args, const PrivateFolder& folder, const std::string& name,
               const std::function<bool()>& in_child = {})
      : out_(folder / (name + ".out")), log_(folder / (name + ".log")) {
    std::vector<std::string> argv_text = args;
    pid_ = fork();
    if (pid_ == 0) {
      if (!freopen(out_.c_str(), "w", stdout) || !freopen(log_.c_str(), "w", stderr)) _exit(126);
      if (in_child && !in_child()) _exit(kChildSetupFailed);
      std::vector<char*> argv;
      for (auto& a : argv_text) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~ChildProgram() { Stop(SIGKILL); }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }

  void Signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
  }

  // Waits up to `timeout` for the program to end (then ends it with SIGKILL): its exit status, or -1
  // if it did not exit normally.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (done < 0 || std::chrono::steady_clock::now() >= end) return Stop(SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }

  // Ends the program with `sig` and waits for it: its exit status, or -1 if it did not exit normally.
  int Stop(int sig = SIGTERM) {
    if (pid_ <= 0) return status_;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

  // What the program printed on standard output and standard error.
  std::string Out() const { return ReadText(out_); }
  std::string Log() const { return ReadText(log_); }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string out_, log_;
};

class SimChild {
 public:
  // `program` is the path of zq5826-sim; `extra` are further options, e.g. "--fast".
  SimChild(const std::string& program, const std::vector<std::string>& extra)
      : link_(folder_ / "port"), dump_(folder_ / "flash.bin"), child_(Arguments(program, extra), folder_, "sim") {}
  ~SimChild() { Stop(); }
  SimChild(const SimChild&) = delete;
  SimChild& operator=(const SimChild&) = delete;

  // The path of the board's terminal once the program has made it (waits up to `timeout`), or "".
  std::string WaitForPort(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    struct stat st {};
    while (child_.Running() && std::chrono::steady_clock::now() < end) {
      if (stat(link_.c_str(), &st) == 0) return link_;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }

  void Signal(int sig) const { child_.Signal(sig); }
  pid_t pid() const { return child_.pid(); }
  // Ends the program (SIGTERM) and waits for it: its exit status, or -1 if it did not exit normally.
  int Stop() { return child_.Stop(); }
  // Waits up to `timeout` for the program to end by itself (then ends it with SIGKILL): its exit
  // status, or -1 if it did not exit normally.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) { return child_.Wait(timeout); }

  const std::string& link() const { return link_; }
  const std::string& dump_path() const { return dump_; }
  const PrivateFolder& folder() const { return folder_; }
  // The flash contents the program dumped at exit (after Stop()).
  std::vector<std::uint8_t> Dump() const { return ReadBytes(dump_); }
  // What the program printed on standard output (its terminal's path first) and standard error.
  std::string Out() const { return child_.Out(); }
  std::string Log() const { return child_.Log(); }
  // True once standard error holds `part` (waits up to `timeout`), e.g. a byte of the trace.
  bool WaitForLog(const std::string& part, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Log().find(part) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  std::vector<std::string> Arguments(const std::string& program, const std::vector<std::string>& extra) const {
    std::vector<std::string> args{program, "--link", link_, "--dump", dump_};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  PrivateFolder folder_;
  std::string link_, dump_;
  ChildProgram child_;
};

}  // namespace zq::sim::testing
