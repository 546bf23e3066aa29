// The file-access layer: two of our own opens of one file conflict exactly as their sharing rules say,
// and reads report the end of the file and errors apart.

#include "image/file_access.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "image/tests/test_files.h"

namespace zq::image {
namespace {

TEST(InputFile, SharingRulesConflictBetweenOurOwnOpens) {
  struct Case {
    FileShare first;
    FileShare second;
    bool second_opens;
  };
  const Case cases[] = {
      {FileShare::kNone, FileShare::kNone, false},
      {FileShare::kNone, FileShare::kRead, false},
      {FileShare::kRead, FileShare::kNone, false},
      {FileShare::kRead, FileShare::kRead, true},
  };
  testing::TempDir dir;
  const std::string path = dir.Write("shared.mot", "S9030000FC\n");
  for (const Case& c : cases) {
    InputFile first;
    ASSERT_EQ(first.Open(path, c.first), LoadProblem::kNone);
    InputFile second;
    EXPECT_EQ(second.Open(path, c.second) == LoadProblem::kNone, c.second_opens)
        << "first " << static_cast<int>(c.first) << ", second " << static_cast<int>(c.second);
    first.Close();
    InputFile third;
    EXPECT_EQ(third.Open(path, FileShare::kNone) == LoadProblem::kNone, !second.IsOpen())
        << "closing did not release the file";
  }
}

#ifndef _WIN32
// Another program that holds a file with a shared flock (as our S-record load does) until told to
// end. The destructor tells it and waits for it, so that no failed check leaves it behind.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& path) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), O_RDONLY);
      const char locked = (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0) ? 1 : 0;
      char ignored = 0;
      const bool ok = ::write(ready[1], &locked, 1) == 1 && ::read(release[0], &ignored, 1) >= 0;
      ::_exit(ok ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char locked = 0;
    holds_ = pid_ > 0 && ::read(ready[0], &locked, 1) == 1 && locked == 1;
    ::close(ready[0]);
  }
  ~OtherProgram() { End(); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool holds() const { return holds_; }

  // Tells the program to end and waits for it; true when it ended normally.
  bool End() {
    if (release_ >= 0) {
      ::close(release_);
      release_ = -1;
    }
    if (pid_ <= 0) {
      return false;
    }
    int status = 0;
    const bool waited = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holds_ = false;
};

#endif

// Another program holding the file shared keeps an unshared open out and lets a shared one in; once
// it has ended, the unshared open succeeds.
TEST(InputFile, SharedHolderInAnotherProcess) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: a flock belongs to an open file, so another process is the real test "
                  "there; a Windows share mode belongs to each handle, and the holders of the load "
                  "tests (other handles in this process) already stand for another program";
#else
  testing::TempDir dir;
  const std::string path = dir.Write("held.mot", "S9030000FC\n");
  OtherProgram other(path);
  ASSERT_TRUE(other.holds());
  {
    InputFile alone;
    EXPECT_EQ(alone.Open(path, FileShare::kNone), LoadProblem::kInUse);
    InputFile reader;
    EXPECT_EQ(reader.Open(path, FileShare::kRead), LoadProblem::kNone);
  }
  EXPECT_TRUE(other.End());
  InputFile alone;
  EXPECT_EQ(alone.Open(path, FileShare::kNone), LoadProblem::kNone);
#endif
}

TEST(InputFile, SizeAndReadsUpToTheEnd) {
  testing::TempDir dir;
  const std::string path = dir.Write("ten.bin", "0123456789");
  InputFile file;
  ASSERT_EQ(file.Open(path, FileShare::kNone), LoadProblem::kNone);
  EXPECT_EQ(file.SizeFromEnd(), std::optional<std::uint64_t>{10});
  std::uint8_t buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 4), std::optional<std::size_t>{4});  // the size left the position at the start
  EXPECT_EQ(file.Read(buffer, 16), std::optional<std::size_t>{6});
  EXPECT_EQ(buffer[5], '9');
  EXPECT_EQ(file.Read(buffer, 16), std::optional<std::size_t>{0});
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(buffer, 1), std::nullopt);
}

}  // namespace
}  // namespace zq::image
