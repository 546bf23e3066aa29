// The flash dump writer: the named file holds either what it held before or the whole new dump, no
// other file is written, and nothing is left behind when the write fails.

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "sim/chip/dump_file.h"

namespace zq::sim {
namespace {

namespace fs = std::filesystem;

class DumpFileTest : public ::testing::Test {
 protected:
  DumpFileTest() {
    const fs::path dir = fs::temp_directory_path() / ("zq_dump_" + std::to_string(std::random_device()()));
    std::error_code ec;
    if (fs::create_directory(dir, ec)) dir_ = dir.string();
  }
  ~DumpFileTest() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (fs::path(dir_) / name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  std::string dir_;
  const std::vector<std::uint8_t> dump_ = std::vector<std::uint8_t>(0x20000, 0x5A);
};

TEST_F(DumpFileTest, ReplacesTheFileWithTheWholeDumpAndLeavesNothingElse) {
  ASSERT_FALSE(dir_.empty());
  Write(Path("flash.bin"), "old contents");
  // A link planted under the name a fixed temporary file would have is neither followed nor used
  // (Windows: a plain file under that name is left alone).
  Write(Path("victim"), "keep me");
#ifdef _WIN32
  Write(Path("flash.bin.tmp"), "keep me");
#else
  ASSERT_EQ(symlink(Path("victim").c_str(), Path("flash.bin.tmp").c_str()), 0);
#endif

  ASSERT_EQ(WriteDumpFile(Path("flash.bin"), dump_.data(), dump_.size()), 0);
  EXPECT_EQ(Read(Path("flash.bin")), std::string(dump_.begin(), dump_.end()));
  EXPECT_EQ(Read(Path("victim")), "keep me");
  EXPECT_EQ(Read(Path("flash.bin.tmp")), "keep me");
  EXPECT_EQ(Names(), (std::vector<std::string>{"flash.bin", "flash.bin.tmp", "victim"}));
}

TEST_F(DumpFileTest, FailureLeavesTheOldFileAndNoTemporaryFile) {
  ASSERT_FALSE(dir_.empty());
  Write(Path("flash.bin"), "old contents");
#ifdef _WIN32
  std::cout << "[ NOTE     ] the full-disk case needs a POSIX file size limit; on Windows only the "
               "failures below are checked\n";
#else
  // A disk that fills up after 64 KiB: the file size limit of a child process stands in for it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{0x10000, 0x10000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    _exit(WriteDumpFile(Path("flash.bin"), dump_.data(), dump_.size()) == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(Read(Path("flash.bin")), "old contents");
  EXPECT_EQ(Names(), std::vector<std::string>{"flash.bin"});
#endif

  // A folder that does not exist: the error, and nothing made.
  EXPECT_EQ(WriteDumpFile(Path("no-such-folder/flash.bin"), dump_.data(), dump_.size()), ENOENT);
  EXPECT_EQ(WriteDumpFile(dir_ + "/", dump_.data(), dump_.size()), EISDIR);
  EXPECT_EQ(Names(), std::vector<std::string>{"flash.bin"});
}

}  // namespace
}  // namespace zq::sim
