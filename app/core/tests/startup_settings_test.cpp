// The start-up order, the settings read and write with their failure rules, Quit and the About box,
// on a front end without windows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/shared_state.h"
#include "app/core/tests/fake_view.h"
#include "app/core/tests/logging_registry.h"
#include "app/core/writer_core.h"
#include "app/settings/memory_registry.h"
#include "app/settings/settings.h"

namespace zq::app {
namespace {

// Stored values are indexed by the path below the root, while the log lines carry the whole path,
// so kKey and kOpen cannot stand in for each other.
const std::string kKey(KeyPathBelowRoot(kSettingsKeyPath));
const std::string kOpen = std::string("open ") + kSettingsKeyPath;

using testing::LoggingRegistry;

// Runs a real WriterCore against a fake view and a map of keys in memory. The view and the default
// registry write into one log, so a test can check the order of window and registry steps
// together.
class StartUpTest : public ::testing::Test {
 protected:
  // A registry passed in is kept; the loader fill and the port list are replaced in either case. A
  // second call makes a new core over the same state, view and keys, which serves as a restart.
  void Start(CoreServices services = {}) {
    if (!services.registry) {
      // refuse_writes is read when the core asks for a registry, not when Start runs, so a test
      // can change it between start-up and close.
      services.registry = [this] { return std::make_unique<LoggingRegistry>(keys, view.log, refuse_writes); };
    }
    services.fill_loader_image = [this] { view.Log("fill loader image"); };
    services.list_ports = [] { return std::vector<link::PortInfo>{}; };
    core = std::make_unique<WriterCore>(state, view, services);
    // QuitClick only asks the view to close its window; the view needs this pointer to get back to
    // MainWindowClosing, which writes the settings.
    view.core = core.get();
    core->StartUp();
  }
  void Store(const std::string& name, const RegValue& value) { (*keys)[kKey][name] = value; }

  // Declared before core and therefore destroyed after it: the core holds references to state and
  // view.
  SharedState state;
  testing::FakeView view;
  std::shared_ptr<MemoryRegistry::Keys> keys = std::make_shared<MemoryRegistry::Keys>();
  bool refuse_writes = false;
  std::unique_ptr<WriterCore> core;
};

TEST_F(StartUpTest, FillsLoaderThenReadsSettingsBeforeTheOtherWindowsExistAndShowsOnlyTheMainWindow) {
  Store("Port", MakeTextValue("COM2"));
  Store("LastFile", MakeTextValue("/work/prog.mot"));
  Start();
  // Each value has its own open and close, but one registry object serves both and is released
  // once. The two later windows are created after that release.
  EXPECT_EQ(view.log, (std::vector<std::string>{"title ZQ5826 Flash Writer", "create main window", "fill loader image",
                                                kOpen, "read Port", "close", kOpen, "read LastFile", "close", "release",
                                                "create port dialog", "create progress window"}));
  EXPECT_EQ(state.port_name, "COM2");
  EXPECT_EQ(state.last_file_name, "/work/prog.mot");
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_FALSE(view.main_shown);

  EXPECT_EQ(core->Run(), 0);
  EXPECT_EQ(view.log.back(), "run message loop");
  EXPECT_TRUE(view.main_shown);
  EXPECT_FALSE(view.port_dialog_shown);
  EXPECT_FALSE(view.progress_shown);
}

// A stored value that is not text: one box naming it, the rest of the read skipped, the program
// starts all the same.
struct BadValueCase {
  const char* name;
  const char* bad_value;
  RegValue value;
  // Port is read before LastFile: a bad Port leaves this empty, a bad LastFile leaves the COM2
  // already read.
  std::string port_after;
  std::string box;
};

void PrintTo(const BadValueCase& c, std::ostream* os) { *os << c.name; }

class BadValue : public StartUpTest, public ::testing::WithParamInterface<BadValueCase> {};

TEST_P(BadValue, IsReportedOnceAndTheProgramStarts) {
  const BadValueCase& c = GetParam();
  Store("Port", MakeTextValue("COM2"));
  Store("LastFile", MakeTextValue("/work/prog.mot"));
  Store(c.bad_value, c.value);
  Start();
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0], (BoxRequest{BoxRequest::Kind::kError, "ZQ5826 Flash Writer", c.box}));
  EXPECT_EQ(state.port_name, c.port_after);
  // Empty in both cases: with a bad Port, the good LastFile is not reached.
  EXPECT_EQ(state.last_file_name, "");
  EXPECT_EQ(view.log.at(2), "fill loader image");
  EXPECT_EQ(view.log.back(), "create progress window");
}

INSTANTIATE_TEST_SUITE_P(Values, BadValue,
                         ::testing::Values(BadValueCase{"PortAsNumber", "Port", RegValue{kRegDword, {1, 0, 0, 0}}, "",
                                                        "Invalid data type for 'Port'"},
                                           BadValueCase{"LastFileAsBinary", "LastFile", RegValue{kRegBinary, {1, 2}},
                                                        "COM2", "Invalid data type for 'LastFile'"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUpTest, QuitWritesTheSettingsAndEnds) {
  Start();
  core->Run();
  state.port_name = "COM2";
  core->QuitClick();
  EXPECT_EQ(view.ended, 1);
  EXPECT_FALSE(view.main_shown);
  EXPECT_EQ((*keys)[kKey]["Port"], MakeTextValue("COM2"));
  // No file was chosen, yet the value is written, as empty text.
  EXPECT_EQ((*keys)[kKey]["LastFile"], MakeTextValue(""));
  EXPECT_TRUE(view.boxes.empty());
}

// A port chosen under "Other:" in an earlier run: the dialog shows it as the checked choice, and OK
// with nothing changed stores it again.
TEST_F(StartUpTest, StoredOtherPortSurvivesTheDialogAndTheClose) {
  Store("Port", MakeTextValue("COM9"));
  Start();
  core->Run();
  core->PortClick();
  // COM9 is none of the four fixed names, so the choice falls to item 4, "Other:", with the name
  // in its field.
  EXPECT_EQ(view.port_item, 4);
  EXPECT_EQ(view.other_text, "COM9");
  core->PortOkClick();
  core->QuitClick();
  EXPECT_EQ((*keys)[kKey]["Port"], MakeTextValue("COM9"));
}

TEST_F(StartUpTest, FailedWriteKeepsTheMainWindowOpen) {
  Start();
  core->Run();
  refuse_writes = true;
  view.log.clear();
  core->QuitClick();
  EXPECT_EQ(view.ended, 0);
  EXPECT_TRUE(view.main_shown);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0],
            (BoxRequest{BoxRequest::Kind::kError, "ZQ5826 Flash Writer", "Failed to set data for 'Port'"}));
  // "LastFile" is not attempted after "Port" failed, and the registry object is released.
  EXPECT_EQ(view.log, (std::vector<std::string>{kOpen, "write Port", "release"}));
  refuse_writes = false;
  // The refused close left the core usable: closing succeeds once writes do, and with no run in
  // progress it ends the message loop at once.
  EXPECT_TRUE(core->MainWindowClosing());
  EXPECT_EQ(view.ended, 1);
}

#ifndef _WIN32
TEST_F(StartUpTest, SettingsSurviveARestartThroughTheUserFile) {
  namespace fs = std::filesystem;
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array;
  // afterwards it holds the directory's path.
  char pattern[] = "/tmp/zq-core-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  ::setenv("XDG_CONFIG_HOME", pattern, 1);
  CoreServices user_store;
  user_store.registry = OpenUserRegistry;
  Start(user_store);
  // The key is made at the first start, though nothing is written to it before the close.
  EXPECT_TRUE(fs::exists(fs::path(pattern) / "zq5826-flash" / "settings.reg"));
  state.port_name = "COM3";
  state.last_file_name = "/w/x.bin";
  EXPECT_TRUE(core->MainWindowClosing());

  // Cleared in place, so the values checked after the second start can only come from the file.
  state = SharedState{};
  Start(user_store);
  EXPECT_EQ(state.port_name, "COM3");
  EXPECT_EQ(state.last_file_name, "/w/x.bin");
  EXPECT_TRUE(view.boxes.empty());
  ::unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(pattern);
}
#endif

TEST_F(StartUpTest, AboutShowsVersionLineAndNotice) {
  Start();
  core->AboutClick();
  ASSERT_EQ(view.boxes.size(), 1u);
  const BoxRequest& box = view.boxes[0];
  EXPECT_EQ(box.kind, BoxRequest::Kind::kInformation);
  EXPECT_EQ(box.caption, "ZQ5826 Flash Writer");
  const std::string first = "ZQ5826 Flash memory writer Rev.1.11(4/02/2003)\r ";
  EXPECT_EQ(box.text.substr(0, first.size()), first);
  // The search begins after the prefix, which contains the one "\r"; finding no further break
  // proves the text has exactly two lines.
  EXPECT_EQ(box.text.find_first_of("\r\n", first.size()), std::string::npos);
}

TEST(CoreServicesTest, EveryEmptyServiceGetsTheProgramsOwn) {
  const CoreServices filled = WithDefaults({});
  EXPECT_TRUE(filled.registry);
  EXPECT_TRUE(filled.fill_loader_image);
  EXPECT_TRUE(filled.port_opener);
  EXPECT_TRUE(filled.list_ports);
  EXPECT_TRUE(filled.clock);
  // A service given is kept.
  CoreServices given;
  given.list_ports = [] { return std::vector<link::PortInfo>{testing::Port("/dev/ttyX")}; };
  const std::vector<link::PortInfo> listed = WithDefaults(given).list_ports();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path, "/dev/ttyX");
}

}  // namespace
}  // namespace zq::app
