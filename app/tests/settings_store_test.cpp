// The settings read at start-up and the write at close, through the real per-user settings file in a
// temporary XDG_CONFIG_HOME.

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/settings/file_registry.h"
#include "app/settings/settings.h"

namespace zq::app {
namespace {

namespace fs = std::filesystem;

// Runs ReadSettings and WriteSettings against a real file and compares the texts, the messages and
// often the file's exact bytes. The fixture points XDG_CONFIG_HOME at a fresh folder, so
// OpenUserRegistry finds its file below it; Read and Write wrap the two calls. Tests usually plant
// a file first, then read or write, then inspect the file and the names beside it to catch
// leftover temporary files. The environment is shared by the whole process, so tests of one
// process must not run at the same time. The text below is also the entire file after a first
// start, with no values under the key.
constexpr char kHeader[] = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\VB and VBA Settings\\ZQ5826VevurOd\\Startup]\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the bytes are in the
  // file before the next call reads it. An existing file is truncated first.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no defined order, so the names are sorted to compare equal to a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// A private XDG_CONFIG_HOME for each test, and the real store of this build behind it.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zq-settings-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable array and
    // not a pointer to a literal.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    // Only the path is built here. Neither the folder nor the file exists yet, so a test that
    // plants nothing begins as a first start.
    file_ = root_ / "zq5826-flash" / "settings.reg";
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }

  // What a read leaves behind: both texts after the call, and the message, which is nullopt when
  // ReadSettings reports nothing.
  struct ReadResult {
    std::string port;
    std::string last_file;
    std::optional<std::string> message;
  };
  // The arguments are the contents of the variables before the read. ReadSettings works on the
  // copies in the result, so a text that comes back unchanged was not replaced; a marker such as
  // "before" tells that apart from a text read as empty.
  ReadResult Read(std::string port = "", std::string last_file = "") {
    ReadResult r{std::move(port), std::move(last_file), std::nullopt};
    r.message = ReadSettings(OpenUserRegistry, r.port, r.last_file);
    return r;
  }
  std::optional<std::string> Write(const std::string& port, const std::string& last_file) {
    return WriteSettings(OpenUserRegistry, port, last_file);
  }

  fs::path root_;
  fs::path file_;
};

TEST_F(SettingsFileTest, PathFollowsXdgConfigHomeOrHome) {
  EXPECT_EQ(UserSettingsFilePath(), file_.string());
  ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(UserSettingsFilePath(), "/home/someone/.config/zq5826-flash/settings.reg");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(UserSettingsFilePath(), "/home/someone/.config/zq5826-flash/settings.reg");
}

TEST_F(SettingsFileTest, FirstStartCreatesTheKeyAndReadsEmptyTexts) {
  const ReadResult r = Read();
  EXPECT_EQ(r.port, "");
  EXPECT_EQ(r.last_file, "");
  EXPECT_EQ(r.message, std::nullopt);
  EXPECT_EQ(ReadFile(file_), kHeader);
  // The mask drops the file type and special bits, leaving mode 0600: a newly made file is
  // readable and writable by its owner alone.
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsFileTest, QuitWithoutChoicesWritesEmptyTexts) {
  Read();
  EXPECT_EQ(Write("", ""), std::nullopt);
  EXPECT_EQ(ReadFile(file_), std::string(kHeader) + "\"Port\"=\"\"\n\"LastFile\"=\"\"\n");
  EXPECT_EQ(FolderEntries(file_.parent_path()), std::vector<std::string>{"settings.reg"});
}

struct StoredCase {
  const char* name;
  const char* values;  // value lines under the settings key
  // Expected text after the read; "before" here or in the next field means that the read never
  // assigned it.
  const char* port;
  const char* last_file;
  std::optional<std::string> message;
};

// googletest finds this overload through the namespace of the type and prints the case's name
// instead of the raw bytes of the struct.
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class SettingsReadTest : public SettingsFileTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(SettingsReadTest, ReadsStoredValues) {
  WriteFile(file_, std::string(kHeader) + GetParam().values);
  // The variables hold something before the read, to show that the read replaces them.
  const ReadResult r = Read("before", "before");
  EXPECT_EQ(r.port, GetParam().port);
  EXPECT_EQ(r.last_file, GetParam().last_file);
  EXPECT_EQ(r.message, GetParam().message);
}

// A value that is missing reads as empty, not as "before": PortOutsideTheFour stores no "LastFile"
// and expects "". Binary data passes only when empty, so hex: gives "" while hex:2f,61,00 is
// refused. In TextUpToFirstZero the bytes 43,4f,4d,33 give "COM3", and what follows the first 00
// is dropped.
INSTANTIATE_TEST_SUITE_P(
    Stored, SettingsReadTest,
    ::testing::Values(
        StoredCase{"Both", "\"Port\"=\"COM2\"\n\"LastFile\"=\"/w/a.mot\"\n", "COM2", "/w/a.mot", std::nullopt},
        StoredCase{"PortOutsideTheFour", "\"Port\"=\"COM7\"\n", "COM7", "", std::nullopt},
        StoredCase{"LowerCaseNamesAndEmptyData", "\"port\"=hex(1):\n\"LASTFILE\"=hex:\n", "", "", std::nullopt},
        StoredCase{"TextUpToFirstZero", "\"Port\"=hex(1):43,4f,4d,33,00,58,00\n", "COM3", "", std::nullopt},
        StoredCase{"ExpandTextTakenLiterally",
                   "\"Port\"=\"COM1\"\n\"LastFile\"=hex(2):24,48,4f,4d,45,2f,25,55,53,45,52,25,00\n", "COM1",
                   "$HOME/%USER%", std::nullopt},
        // A number in "Port": the read stops, "LastFile" stays unread.
        StoredCase{"PortAsNumber", "\"Port\"=dword:00000001\n\"LastFile\"=\"/w/a.mot\"\n", "before", "before",
                   "Invalid data type for 'Port'"},
        StoredCase{"LastFileAsBinary", "\"Port\"=\"COM4\"\n\"LastFile\"=hex:2f,61,00\n", "COM4", "before",
                   "Invalid data type for 'LastFile'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, NumberPortThenQuitOverwritesBothWithEmptyTexts) {
  WriteFile(file_, std::string(kHeader) + "\"Port\"=dword:00000001\n\"LastFile\"=\"/w/a.mot\"\n");
  ReadResult r = Read();
  EXPECT_EQ(r.message, "Invalid data type for 'Port'");
  // The read stopped at "Port", so both texts are still the empty defaults. Writing them back
  // changes the number to a text and also loses the valid "/w/a.mot".
  EXPECT_EQ(Write(r.port, r.last_file), std::nullopt);
  EXPECT_EQ(ReadFile(file_), std::string(kHeader) + "\"Port\"=\"\"\n\"LastFile\"=\"\"\n");
}

TEST_F(SettingsFileTest, WriteKeepsOtherKeysAndValues) {
  const std::string other = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Someone Else]\n\"Port\"=\"COM9\"\n\n";
  // Index 10 skips "REGEDIT4" and its two line ends (8 + 2 characters), so the second key follows
  // the first under a single signature line.
  WriteFile(file_, other + &kHeader[10] + "\"Extra\"=dword:00000005\n\"Port\"=\"COM1\"\n");
  EXPECT_EQ(Write("COM2", "/w/b.bin"), std::nullopt);
  // "Port" is replaced where it stood, after "Extra", while "LastFile", which was not there, is
  // added at the end of the key.
  EXPECT_EQ(ReadFile(file_),
            other + &kHeader[10] + "\"Extra\"=dword:00000005\n\"Port\"=\"COM2\"\n\"LastFile\"=\"/w/b.bin\"\n");
  const ReadResult r = Read();
  EXPECT_EQ(r.port, "COM2");
  EXPECT_EQ(r.last_file, "/w/b.bin");
}

TEST_F(SettingsFileTest, UnusableFolderReadsNothingAndWritesNothingSilently) {
  // A plain file where the settings folder's parent should be: no folder can be created, even by root.
  WriteFile(root_ / "blocker", "x");
  ::setenv("XDG_CONFIG_HOME", (root_ / "blocker").c_str(), 1);
  const ReadResult r = Read("kept", "kept too");
  EXPECT_EQ(r.port, "kept");
  EXPECT_EQ(r.last_file, "kept too");
  EXPECT_EQ(r.message, std::nullopt);
  // The write gives no message either, although nothing could be stored.
  EXPECT_EQ(Write("COM1", "/w/a.mot"), std::nullopt);
  EXPECT_EQ(ReadFile(root_ / "blocker"), "x");
}

TEST_F(SettingsFileTest, CorruptFileReadsEmptyAndIsKeptBesideTheNewOne) {
  // The text of "Port" has no closing quote before the line end, and control bytes follow. The
  // space after \x02 ends that escape; a hex digit there would be taken into it.
  const std::string corrupt =
      "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\VB and VBA Settings\\ZQ5826VevurOd\\Startup]\n"
      "\"Port\"=\"COM1\n\x01\x02 broken";
  WriteFile(file_, corrupt);
  ReadResult r = Read();
  EXPECT_EQ(r.port, "");
  EXPECT_EQ(r.last_file, "");
  EXPECT_EQ(r.message, std::nullopt);
  // The copy is made by the read itself, before any write.
  EXPECT_EQ(ReadFile(file_.string() + ".corrupt"), corrupt);

  EXPECT_EQ(Write("COM3", "/w/c.mot"), std::nullopt);
  // The new file starts from the bare key, with nothing carried over from the broken one.
  EXPECT_EQ(ReadFile(file_), std::string(kHeader) + "\"Port\"=\"COM3\"\n\"LastFile\"=\"/w/c.mot\"\n");

  // A second broken file does not replace the first copy.
  WriteFile(file_, "not a settings file");
  Read();
  EXPECT_EQ(ReadFile(file_.string() + ".corrupt"), corrupt);
  EXPECT_EQ(ReadFile(file_.string() + ".corrupt.1"), "not a settings file");
}

TEST_F(SettingsFileTest, CrashBeforeRenameLeavesTheOldFileIntact) {
  const std::string old = std::string(kHeader) + "\"Port\"=\"COM2\"\n\"LastFile\"=\"/w/old.mot\"\n";
  WriteFile(file_, old);
  // The hook ends the process with _Exit, so no destructor gets to finish the write or tidy up.
  // Exit code 7 proves that the write reached the hook.
  const auto crashing = [this] { return std::make_unique<FileRegistry>(file_.string(), [] { std::_Exit(7); }); };
  // The statement runs in a child process, so this process lives on to inspect the file the child
  // left.
  EXPECT_EXIT(WriteSettings(crashing, "COM4", "/w/new.mot"), ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(ReadFile(file_), old);
  // The leftover temporary file does not disturb the next start.
  const ReadResult r = Read();
  EXPECT_EQ(r.port, "COM2");
  EXPECT_EQ(r.last_file, "/w/old.mot");
  EXPECT_EQ(Write("COM4", "/w/new.mot"), std::nullopt);
  EXPECT_EQ(Read().last_file, "/w/new.mot");
}

TEST_F(SettingsFileTest, FullDiskReportsTheValueAndKeepsTheOldFile) {
  const std::string old = std::string(kHeader) + "\"Port\"=\"COM2\"\n\"LastFile\"=\"/w/old.mot\"\n";
  WriteFile(file_, old);
  // A file size limit makes every write past 16 bytes fail, as a full disk would.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ would kill the process at the limit; when it is ignored, the write call
  // fails with an error instead.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without privileges.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the limit is lifted, because the limit applies to every
  // file this process writes, including a test report.
  const auto message = Write("COM4", "/w/new.mot");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(message, "Failed to set data for 'Port'");
  EXPECT_EQ(ReadFile(file_), old);
  EXPECT_EQ(FolderEntries(file_.parent_path()), std::vector<std::string>{"settings.reg"});
}

// A settings file that is a symbolic link stays a link; the file it leads to gets the new contents,
// written from that file's own folder, with its permissions kept.
struct LinkCase {
  const char* name;
  bool relative;       // the link holds "../elsewhere/real.reg" instead of an absolute path
  bool target_exists;  // false: a link to a file not yet made, which the first start creates
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class SettingsLinkTest : public SettingsFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SettingsLinkTest, WritesThroughTheLink) {
  const fs::path elsewhere = root_ / "elsewhere";
  const fs::path real = elsewhere / "real.reg";
  fs::create_directories(elsewhere);
  fs::create_directories(file_.parent_path());
  if (GetParam().target_exists) {
    WriteFile(real, std::string(kHeader) + "\"Port\"=\"COM1\"\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
  // A relative target is resolved from the link's own folder, so "../elsewhere/real.reg" leads
  // from zq5826-flash to root_/elsewhere/real.reg. Creating the link does not require its target
  // to exist.
  fs::create_symlink(GetParam().relative ? fs::path("../elsewhere/real.reg") : real, file_);

  EXPECT_EQ(Read().port, GetParam().target_exists ? "COM1" : "");
  EXPECT_EQ(Write("COM2", "/w/b.mot"), std::nullopt);

  // symlink_status looks at the link itself; status would follow it and report the target.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_)));
  EXPECT_EQ(ReadFile(real), std::string(kHeader) + "\"Port\"=\"COM2\"\n\"LastFile\"=\"/w/b.mot\"\n");
  // An existing target keeps its mode 0640, whereas one made through the link gets 0600 like any
  // new settings file.
  const auto expected_perms = GetParam().target_exists
                                  ? fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                  : fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, expected_perms);
  EXPECT_EQ(FolderEntries(elsewhere), std::vector<std::string>{"real.reg"});
  EXPECT_EQ(FolderEntries(file_.parent_path()), std::vector<std::string>{"settings.reg"});
  EXPECT_EQ(Read().last_file, "/w/b.mot");
}

INSTANTIATE_TEST_SUITE_P(Links, SettingsLinkTest,
                         ::testing::Values(LinkCase{"Absolute", false, true}, LinkCase{"Relative", true, true},
                                           LinkCase{"ToAFileNotYetMade", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, ReadOnlyFileIsAFailedWriteAndStaysAsItWas) {
  const std::string old = std::string(kHeader) + "\"Port\"=\"COM2\"\n\"LastFile\"=\"/w/old.mot\"\n";
  WriteFile(file_, old);
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(file_, read_only);

  const ReadResult r = Read();
  EXPECT_EQ(r.port, "COM2");
  EXPECT_EQ(r.message, std::nullopt);
  // Renaming a file over this one needs write permission on the folder, not on the file, so this
  // fails if the store replaces the file without regard for its mode.
  EXPECT_EQ(Write("COM4", "/w/new.mot"), "Failed to set data for 'Port'");
  EXPECT_EQ(ReadFile(file_), old);
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, read_only);
  EXPECT_EQ(FolderEntries(file_.parent_path()), std::vector<std::string>{"settings.reg"});
}

TEST_F(SettingsFileTest, ReadOnlyCorruptFileIsNeitherCopiedNorReplaced) {
  WriteFile(file_, "not a settings file");
  fs::permissions(file_, fs::perms::owner_read);
  // The second pass shows that the first left nothing behind that changes the next start. Unlike a
  // writable corrupt file, this one leaves the texts as they were; unlike a readable read-only
  // file, its write gives no message.
  for (int start = 0; start < 2; ++start) {
    const ReadResult r = Read("kept", "kept");
    EXPECT_EQ(r.port, "kept");
    EXPECT_EQ(r.message, std::nullopt);
    EXPECT_EQ(Write("COM1", "/w/a.mot"), std::nullopt);
  }
  EXPECT_EQ(ReadFile(file_), "not a settings file");
  EXPECT_EQ(FolderEntries(file_.parent_path()), std::vector<std::string>{"settings.reg"});
}

}  // namespace
}  // namespace zq::app
