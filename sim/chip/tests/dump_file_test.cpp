// The flash dump writer: the named file holds either what it held before or the whole new dump, no
// other file is written, and nothing is left behind when the write fails.

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/chip/dump_file.h"

namespace zq::sim {
namespace {

class DumpFileTest : public ::testing::Test {
 protected:
  DumpFileTest() {
    char dir[] = "/tmp/zq_dump_XXXXXX";
    if (mkdtemp(dir) != nullptr) dir_ = dir;
  }
  ~DumpFileTest() override {
    for (const std::string& name : Names()) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string dir_;
  const std::vector<std::uint8_t> dump_ = std::vector<std::uint8_t>(0x20000, 0x5A);
};

TEST_F(DumpFileTest, ReplacesTheFileWithTheWholeDumpAndLeavesNothingElse) {
  ASSERT_FALSE(dir_.empty());
  Write(Path("flash.bin"), "old contents");
  // A link planted under the name a fixed temporary file would have is neither followed nor used.
  Write(Path("victim"), "keep me");
  ASSERT_EQ(symlink(Path("victim").c_str(), Path("flash.bin.tmp").c_str()), 0);

  ASSERT_EQ(WriteDumpFile(Path("flash.bin"), dump_.data(), dump_.size()), 0);
  EXPECT_EQ(Read(Path("flash.bin")), std::string(dump_.begin(), dump_.end()));
  EXPECT_EQ(Read(Path("victim")), "keep me");
  EXPECT_EQ(Names(), (std::vector<std::string>{"flash.bin", "flash.bin.tmp", "victim"}));
}

TEST_F(DumpFileTest, FailureLeavesTheOldFileAndNoTemporaryFile) {
  ASSERT_FALSE(dir_.empty());
  Write(Path("flash.bin"), "old contents");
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

  // A folder that does not exist: the error, and nothing made.
  EXPECT_EQ(WriteDumpFile(Path("no-such-folder/flash.bin"), dump_.data(), dump_.size()), ENOENT);
  EXPECT_EQ(WriteDumpFile(dir_ + "/", dump_.data(), dump_.size()), EISDIR);
  EXPECT_EQ(Names(), std::vector<std::string>{"flash.bin"});
}

}  // namespace
}  // namespace zq::sim
