// File > Send against a simulated board in the same process (virtual time): what the user sees at
// each stage of a run, every way a run can stop, which load a file name picks, and what the menu may
// do while a run pumps messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "app/core/shared_state.h"
#include "app/core/texts.h"
#include "app/core/tests/fake_view.h"
#include "app/core/writer_core.h"
#include "app/settings/memory_registry.h"
#include "app/settings/settings.h"
#include "image/image_buffer.h"
#include "image/image_load.h"
#include "link/forwarding_line.h"
#include "link/loader.h"
#include "link/messages.h"
#include "link/phases.h"
#include "sim/chip/board.h"
#include "simline/sim_line.h"

namespace zq::app {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A program image made by the GNU tools for the H8/300H, as S-records and as the raw binary of the
// same 342 bytes (send length 352).
const fs::path kGreeting = fs::path(ZQ_SOURCE_DIR) / "examples" / "greeting";

// Bytes the host sends before the loader's first byte (the handshake) and up to the first command
// frame (handshake, size and loader).
constexpr std::size_t kHandshakeBytes = link::kBitRateRunLength + 1;
constexpr std::size_t kBeforeFirstFrame = kHandshakeBytes + 2 + link::kLoaderSize;
constexpr std::size_t kFrameBytes = 2 + link::kBlockSize;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// What the user sees of a run at one moment, and whether the run's port is open.
struct Seen {
  bool progress_shown = false;
  std::string label;  // the progress window's text, while it is shown
  bool hourglass = false;
  bool port_open = false;
  bool port_dialog_shown = false;
  friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{progress " << (s.progress_shown ? "shown \"" + s.label + "\"" : std::string("hidden")) << ", cursor "
      << (s.hourglass ? "hourglass" : "normal") << ", port " << (s.port_open ? "open" : "closed")
      << (s.port_dialog_shown ? ", port dialog shown" : "") << "}";
}

// The windows as they are after a run, whatever its outcome.
const Seen kIdle{};

class SendTest : public ::testing::Test {
 protected:
  // A line to the simulated board that counts its closes and lets the test act after each write.
  class WatchedLine : public link::ForwardingLine {
   public:
    WatchedLine(std::unique_ptr<link::SerialLine> line, SendTest& test)
        : ForwardingLine(std::move(line)), m_test(test) {
      ++m_test.lines_made;
    }
    ~WatchedLine() override { ++m_test.closes; }
    void Setup() override {
      m_test.Note("port setup");
      ForwardingLine::Setup();
    }
    void Send(const std::uint8_t* bytes, std::size_t n) override {
      ForwardingLine::Send(bytes, n);
      m_test.sent += n;
      if (m_test.after_send) m_test.after_send(m_test.sent);
    }

   private:
    SendTest& m_test;
  };

  void SetUp() override {
    std::random_device random;
    dir = fs::temp_directory_path() / ("zq-core-send-" + std::to_string(random()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  void Start() {
    board = std::make_unique<sim::Board>(board_options);
    board->PowerOnBootMode();
    CoreServices services;
    services.registry = MemoryRegistry::Factory(keys);
    services.fill_loader_image = link::FillLoaderImage;
    services.list_ports = [] { return std::vector<link::PortInfo>{}; };
    if (adapter_hint) services.adapter_hint = adapter_hint;
    // Every reading of the clock is a quarter of a second after the one before.
    services.clock = [this] { return clock_now += std::chrono::milliseconds(250); };
    if (!native_port) {
      services.port_opener = [this](const std::string& name) -> std::unique_ptr<link::SerialLine> {
        opened_names.push_back(name);
        return std::make_unique<WatchedLine>(sim::SimulatedPortOpener(*board)(name), *this);
      };
    }
    view.on_dialog = [this] {
      Note("open dialog");
      if (on_dialog) on_dialog();
    };
    view.on_box = [this](const BoxRequest& box) { Note("box " + box.text); };
    core = std::make_unique<WriterCore>(state, view, services);
    view.core = core.get();
    core->StartUp();
    core->Run();
    // The settings as read at start-up.
    state.port_name = "COM1";
    state.last_file_name = "/old/prev.mot";
  }

  Seen Now() const {
    Seen s;
    s.progress_shown = view.progress_shown;
    if (s.progress_shown) s.label = view.label;
    s.hourglass = view.hourglass;
    s.port_open = lines_made > closes;
    s.port_dialog_shown = view.port_dialog_shown;
    return s;
  }
  void Note(const std::string& stage) { stages.emplace_back(stage, Now()); }
  void NoteOnce(const std::string& stage) {
    if (std::none_of(stages.begin(), stages.end(), [&](const auto& s) { return s.first == stage; })) Note(stage);
  }
  const Seen& SeenAt(const std::string& stage) const {
    for (const auto& [name, seen] : stages) {
      if (name == stage) return seen;
    }
    static const Seen none{};
    ADD_FAILURE() << "no stage " << stage;
    return none;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const BoxRequest& b : view.boxes) texts.push_back(b.text);
    return texts;
  }
  // Runs `action` from inside the next message pump of the run, as a window message would be.
  void AtNextPump(std::function<void()> action) { view.Post(std::move(action)); }
  // Runs `action` once, in the first message pump after `bytes` have gone out on the line.
  void AfterBytes(std::size_t bytes, std::function<void()> action) {
    after_send = [this, bytes, action, done = false](std::size_t total) mutable {
      if (done || total < bytes) return;
      done = true;
      AtNextPump(action);
    };
  }
  std::string StoredText(const char* name) {
    return TextFromValue((*keys)[std::string(KeyPathBelowRoot(kSettingsKeyPath))][name]).value_or("?");
  }
  Bytes Flash(std::size_t n) const { return Bytes(board->FlashContents(), board->FlashContents() + n); }
  // The greeting image as the flash must hold it after a run: the file's bytes, then erased bytes.
  static Bytes GreetingFlash() {
    Bytes expected = ReadBytes(kGreeting / "greeting.bin");
    expected.resize(static_cast<std::size_t>(image::SendLength(static_cast<std::int32_t>(expected.size()))) + 64,
                    image::kErasedByte);
    return expected;
  }

  fs::path dir;
  SharedState state;
  testing::FakeView view;
  std::shared_ptr<MemoryRegistry::Keys> keys = std::make_shared<MemoryRegistry::Keys>();
  sim::BoardOptions board_options;
  std::unique_ptr<sim::Board> board;
  bool native_port = false;
  std::function<void()> on_dialog;
  std::function<void(std::size_t)> after_send;
  AdapterHintSource adapter_hint;  // none: the program's own
  std::chrono::system_clock::time_point clock_now;
  std::vector<std::string> opened_names;
  std::vector<std::pair<std::string, Seen>> stages;
  std::size_t sent = 0;
  int lines_made = 0;
  int closes = 0;
  std::unique_ptr<WriterCore> core;
};

TEST_F(SendTest, SRecordRunShowsEachStageAsTheRunGoesAndProgramsTheFlash) {
  view.choice = (kGreeting / "greeting.mot").string();
  // The first pump of the S-record load shows the window as it is while the file is read.
  on_dialog = [this] { AtNextPump([this] { Note("load"); }); };
  after_send = [this](std::size_t total) {
    if (total <= kHandshakeBytes) {
      NoteOnce("handshake");
    } else if (total <= kBeforeFirstFrame) {
      NoteOnce("loader transfer");
    } else {
      NoteOnce("contents transfer");
    }
  };
  Start();
  core->SendClick();

  const std::string file = *view.choice;
  const std::vector<std::pair<std::string, Seen>> expected = {
      {"open dialog", kIdle},
      {"load", {true, "Reading " + file, true, false}},
      {"port setup", {false, "", false, true}},
      {"handshake", {false, "", true, true}},
      {"loader transfer", {true, "Sending Flash Writer Program..", true, true}},
      {"contents transfer", {true, link::text::Progress(0), true, true}},
      {"box Programing completed.", {false, "", true, true}},
  };
  EXPECT_EQ(stages, expected);
  EXPECT_EQ(Now(), kIdle);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0],
            (BoxRequest{BoxRequest::Kind::kInformation, "ZQ5826 Flash Writer", "Programing completed."}));
  EXPECT_EQ(view.dialog_starts, std::vector<std::string>{"/old/prev.mot"});
  EXPECT_EQ(opened_names, std::vector<std::string>{"COM1"});
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(state.last_file_name, file);
  EXPECT_EQ(Flash(GreetingFlash().size()), GreetingFlash());
  EXPECT_TRUE(board->FlashViolations().empty());
  // The next run may start.
  EXPECT_TRUE(view.idle_commands_enabled);
}

TEST_F(SendTest, BinaryRunSendsTheFilePaddedToWholeBlocks) {
  view.choice = (kGreeting / "greeting.bin").string();
  Start();
  core->SendClick();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programing completed."});
  EXPECT_EQ(closes, 1);
  // 342 bytes go out as 11 blocks; the last 10 bytes of the last block are erased bytes.
  EXPECT_EQ(sent, kBeforeFirstFrame + 11 * kFrameBytes);
  EXPECT_EQ(Flash(GreetingFlash().size()), GreetingFlash());
  EXPECT_EQ(state.last_file_name, *view.choice);
}

// Settings > "Fast and verified..." stored as on at `rate`.
void StoreFastWriter(MemoryRegistry::Keys& keys, std::uint32_t rate) {
  auto& key = keys[std::string(KeyPathBelowRoot(kSettingsKeyPath))];
  key["FastWriter"] = RegValue{kRegDword, {1, 0, 0, 0}};
  key["BitRate"] = RegValue{kRegDword,
                            {static_cast<std::uint8_t>(rate), static_cast<std::uint8_t>(rate >> 8),
                             static_cast<std::uint8_t>(rate >> 16), static_cast<std::uint8_t>(rate >> 24)}};
}

// With the fast writer the run takes the extended writer at the chosen rate and verifies: the
// progress window shows the same texts, then "Verifying Flash Memory Contents.." while the verify
// goes on, and the run ends with the same completion box.
TEST_F(SendTest, FastWriterProgramsAndVerifiesWithTheSameTextsAndTheVerifyText) {
  StoreFastWriter(*keys, 500000);
  view.choice = (kGreeting / "greeting.mot").string();
  std::vector<std::string> labels;  // the progress window's texts as the bytes go out
  after_send = [&](std::size_t) {
    if (view.progress_shown && (labels.empty() || labels.back() != view.label)) labels.push_back(view.label);
  };
  Start();
  core->SendClick();

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programing completed."});
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(Now(), kIdle);
  EXPECT_EQ(Flash(GreetingFlash().size()), GreetingFlash());
  EXPECT_TRUE(board->FlashViolations().empty());
  ASSERT_GE(labels.size(), 3u);
  EXPECT_EQ(labels.front(), "Sending Flash Writer Program..");
  EXPECT_EQ(labels[1], "Sending Flash Memory Contents (0%)");
  // The percentages in between, up to the last one before the verify's first frame.
  EXPECT_EQ(labels[labels.size() - 2].rfind("Sending Flash Memory Contents (", 0), 0u);
  EXPECT_EQ(labels.back(), "Verifying Flash Memory Contents..");
}

// The fast writer's own failures: each one error box with the command line's message, the port
// closed once after it.
TEST_F(SendTest, FastWriterFailuresShowTheirMessageInOneErrorBox) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::function<void(sim::BoardOptions&)> fault;
    std::string box;
    std::string label;  // the progress window's text while the box is open
  };
  // Chip bytes: the boot program's 0x00, 0xAA, 770 echoes, the erase report, 'A' 'G' (773, 774), the
  // first stage's channel setting 775-776, the change's 'G' 777, the report at the new rate 778-780.
  // Host bytes: 12 of the handshake, 770 of the loader, 68 of the rate change, then the second
  // stage's download: its 'D' frame from host byte 850 and the code behind it, sent once more after
  // an 'N'.
  const std::uint64_t code_byte_5 = 850 + 34 + 5;
  const std::uint64_t download_bytes = 34 + link::SecondStageImage().size();
  const auto line_fault = [](sim::Direction d, std::uint64_t index, sim::LineFault::Kind kind, std::uint8_t value,
                             std::uint64_t again = 0) {
    return [=](sim::BoardOptions& o) {
      sim::LineFault f;
      f.direction = d;
      f.index = index;
      f.kind = kind;
      f.value = value;
      o.line_faults.push_back(f);
      if (again == 0) return;
      f.index = again;
      o.line_faults.push_back(f);
    };
  };
  const Case cases[] = {
      {"RateTheBoardCannotMake",
       115200,
       {},
       "Bit rate 115200 bit/s is not possible: the board (clock about 16.0 MHz) cannot make it within 2 %. Nearest "
       "rates it makes: 100000 and 125000 bit/s. Reset the board and choose one of them.",
       "Sending Flash Writer Program.."},
      {"NoAnswerAtTheNewRate", 500000, line_fault(sim::Direction::kToHost, 778, sim::LineFault::Kind::kSilence, 0),
       "Bit rate 500000 bit/s: no answer from the board at the new rate. Reset the board and choose a lower rate.",
       "Sending Flash Writer Program.."},
      {"SecondStageDamagedTwice", 500000,
       line_fault(sim::Direction::kToChip, code_byte_5, sim::LineFault::Kind::kNoise, 1, code_byte_5 + download_bytes),
       link::text::SecondStageTwice(), "Sending Flash Writer Program.."},
      // After the download's 'G' (781) come the two frames' answers: the greeting's reset vector (its
      // block's progress byte and 'G', 782-783) and its code at 0x100-0x155 (three blocks' progress bytes
      // and 'G', 784-787); then the verify's 'G' (788) and the CRC-32 of its one piece (789-792), and the
      // block by block look's 'G' (793) and the first block's CRC-32 (794-797). A flipped bit in both
      // CRCs: the box names the first block.
      {"FlashDiffersFromTheImage", 500000,
       line_fault(sim::Direction::kToHost, 789, sim::LineFault::Kind::kNoise, 1, 794),
       "Verify Error: the flash memory differs from the image at 0x000000-0x00001F",
       "Verifying Flash Memory Contents.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys = std::make_shared<MemoryRegistry::Keys>();
    board_options = {};
    if (c.fault) c.fault(board_options);
    StoreFastWriter(*keys, c.rate);
    stages.clear();
    view.boxes.clear();
    lines_made = closes = 0;
    view.choice = (kGreeting / "greeting.mot").string();
    Start();
    core->SendClick();
    std::vector<std::pair<std::string, Seen>> shown;
    for (const auto& [stage, seen] : stages) {
      if (stage.rfind("box ", 0) == 0) shown.emplace_back(stage.substr(4), seen);
    }
    // The box comes while the port is still open, over the progress window as the other steps'
    // failures do.
    const std::vector<std::pair<std::string, Seen>> expected = {{c.box, {true, c.label, true, true}}};
    EXPECT_EQ(shown, expected);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].kind, BoxRequest::Kind::kError);
    EXPECT_EQ(view.boxes[0].caption, "Error");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(Now(), kIdle);
  }
}

TEST_F(SendTest, EmptyBinarySendsNoBlockAndCompletes) {
  view.choice = (dir / "empty.bin").string();
  WriteBytes(*view.choice, "");
  Start();
  core->SendClick();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programing completed."});
  EXPECT_EQ(sent, kBeforeFirstFrame);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(Now(), kIdle);
}

#ifndef _WIN32
// Holds a pseudo-terminal exclusively, as another program holding the serial port would.
class HeldPort {
 public:
  HeldPort() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
    path = ::ptsname(m_master);
    m_slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    held = m_slave >= 0 && ::ioctl(m_slave, TIOCEXCL) == 0 && ::flock(m_slave, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldPort() {
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
  }
  std::string path;
  bool held = false;

 private:
  int m_master = -1;
  int m_slave = -1;
};
#else
// A port that another program holds: a Wine or Windows COM port in use is not made here.
struct HeldPort {
  std::string path;
  bool held = false;
};
#endif

enum class FileKind { kGreeting, kMissing, kTooBig, kBadIntelHex };
enum class PortKind { kSimulated, kNativeEmptyName, kNativeHeld };

struct StopCase {
  const char* name;
  bool file_chosen = true;
  FileKind file = FileKind::kGreeting;
  PortKind port = PortKind::kSimulated;
  std::function<void(sim::BoardOptions&)> fault = {};
  std::size_t cancel_after_bytes = 0;  // 0: no Cancel click
  // The boxes in order, as (text, what is seen while it is open); `file` and `port` are the run's.
  std::function<std::vector<std::pair<std::string, Seen>>(const std::string& file, const std::string& port)> boxes = {};
  bool last_file_updated = true;
  bool port_dialog_shown = false;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

std::vector<StopCase> StopCases() {
  using Boxes = std::vector<std::pair<std::string, Seen>>;
  const Seen error_before_port{false, "", false, false};
  const Seen phase_error{false, "", true, true};
  std::vector<StopCase> cases;
  cases.push_back({.name = "DialogClosedWithoutAChoice",
                   .file_chosen = false,
                   .boxes = [](const std::string&, const std::string&) { return Boxes{}; },
                   .last_file_updated = false});
  cases.push_back({.name = "FileMissing",
                   .file = FileKind::kMissing,
                   .boxes =
                       [=](const std::string& f, const std::string&) {
                         return Boxes{{"Error reading " + f, error_before_port}};
                       },
                   .last_file_updated = false});
  cases.push_back({.name = "IntelHexChecksumWrong",
                   .file = FileKind::kBadIntelHex,
                   .boxes =
                       [=](const std::string& f, const std::string&) {
                         return Boxes{{"Error reading " + f, error_before_port}};
                       },
                   .last_file_updated = false});
  cases.push_back({.name = "BinaryOneByteTooBig",
                   .file = FileKind::kTooBig,
                   .boxes =
                       [=](const std::string& f, const std::string&) {
                         return Boxes{{"File Size too big!", {true, "Reading " + f, true, false}},
                                      {"Error reading " + f, error_before_port}};
                       },
                   .last_file_updated = false});
  cases.push_back({.name = "PortNameEmpty",
                   .port = PortKind::kNativeEmptyName,
                   .boxes =
                       [=](const std::string&, const std::string&) {
                         return Boxes{{"Error opening ", error_before_port}};
                       },
                   .port_dialog_shown = true});
#ifndef _WIN32
  cases.push_back({.name = "PortHeldByAnotherProgram",
                   .port = PortKind::kNativeHeld,
                   .boxes =
                       [=](const std::string&, const std::string& p) {
                         return Boxes{{"Error opening " + p, error_before_port}};
                       },
                   .port_dialog_shown = true});
#endif
  cases.push_back(
      {.name = "HandshakeNotAnswered",
       .fault =
           [](sim::BoardOptions& o) { o.line_faults.push_back({.direction = sim::Direction::kToHost, .index = 0}); },
       .boxes =
           [=](const std::string&, const std::string&) {
             return Boxes{{"Handshake timeout Error[00]", phase_error}};
           }});
  cases.push_back(
      {.name = "LoaderEchoWrong",
       .fault =
           [](sim::BoardOptions& o) {
             o.line_faults.push_back({.direction = sim::Direction::kToHost,
                                      .index = 4 + 5,
                                      .kind = sim::LineFault::Kind::kReplace,
                                      .value = static_cast<std::uint8_t>(~link::LoaderImage()[5])});
           },
       .boxes =
           [](const std::string&, const std::string&) {
             return Boxes{{"Boot Loader Echoback Error[@005]", {true, "Sending Flash Writer Program..", true, true}}};
           }});
  cases.push_back(
      {.name = "FlashDoesNotProgram",
       .fault = [](sim::BoardOptions& o) { o.flash_faults.nothing_programs = true; },
       .boxes =
           [](const std::string&, const std::string&) {
             return Boxes{{"Flash Programming Error (Code=E)", {true, link::text::Progress(0), true, true}}};
           }});
  cases.push_back({.name = "CancelDuringLoaderTransfer",
                   .cancel_after_bytes = kHandshakeBytes + 2 + 100,
                   .boxes = [=](const std::string&, const std::string&) {
                     return Boxes{{std::string(link::text::kLoaderCanceled), phase_error}};
                   }});
  cases.push_back({.name = "CancelDuringContentsTransfer",
                   .cancel_after_bytes = kBeforeFirstFrame + 2 * kFrameBytes,
                   .boxes = [=](const std::string&, const std::string&) {
                     return Boxes{{std::string(link::text::kContentsCanceled), phase_error}};
                   }});
  return cases;
}

class SendStops : public SendTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SendStops, ShowsItsMessagesThenLeavesTheWindowsIdleAndThePortClosed) {
  const StopCase& c = GetParam();
  HeldPort held;
  switch (c.file) {
    case FileKind::kGreeting: view.choice = (kGreeting / "greeting.mot").string(); break;
    case FileKind::kMissing: view.choice = (dir / "typed-name.mot").string(); break;
    case FileKind::kTooBig:
      view.choice = (dir / "big.bin").string();
      WriteBytes(*view.choice, std::string(image::kImageSize + 1, '\x5A'));
      break;
    case FileKind::kBadIntelHex:
      view.choice = (dir / "bad.hex").string();
      WriteBytes(*view.choice, ":04000000DEADBEEF00\r\n:00000001FF\r\n");
      break;
  }
  if (!c.file_chosen) view.choice.reset();
  if (c.fault) c.fault(board_options);
  native_port = c.port != PortKind::kSimulated;
  if (c.cancel_after_bytes > 0) AfterBytes(c.cancel_after_bytes, [this] { core->ProgressCancelClick(); });
  Start();
  if (c.port == PortKind::kNativeEmptyName) state.port_name = "";
  if (c.port == PortKind::kNativeHeld) {
    ASSERT_TRUE(held.held) << "cannot hold a pseudo-terminal";
    state.port_name = held.path;
  }
  const std::string file = view.choice.value_or("");

  core->SendClick();

  std::vector<std::pair<std::string, Seen>> shown;
  for (const auto& [stage, seen] : stages) {
    if (stage.rfind("box ", 0) == 0) shown.emplace_back(stage.substr(4), seen);
  }
  EXPECT_EQ(shown, c.boxes(file, state.port_name));
  for (const BoxRequest& b : view.boxes) {
    EXPECT_EQ(b.kind, BoxRequest::Kind::kError) << b.text;
    EXPECT_EQ(b.caption, "Error") << b.text;
  }
  // The port dialog comes up only after the "Error opening " box has been dismissed.
  Seen idle = kIdle;
  idle.port_dialog_shown = c.port_dialog_shown;
  EXPECT_EQ(Now(), idle);
  EXPECT_EQ(closes, lines_made);
  EXPECT_LE(closes, 1);
  EXPECT_EQ(state.last_file_name, c.last_file_updated ? file : "/old/prev.mot");
  EXPECT_TRUE(view.idle_commands_enabled);
  EXPECT_EQ(view.dialog_starts, std::vector<std::string>{"/old/prev.mot"});
}

INSTANTIATE_TEST_SUITE_P(Rows, SendStops, ::testing::ValuesIn(StopCases()),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// Which load a file name picks: ".hex" or ".ihx" at the end reads Intel HEX; otherwise ".BIN"
// anywhere in the upper-cased path, not only as the extension, reads a raw binary; every other name
// S-records.
enum class Load { kSRecords, kBinary, kIntelHex };

struct ChoiceCase {
  const char* path;  // below the test folder
  Load load;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.path; }

class LoadChoice : public SendTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(LoadChoice, TheFileNamePicksTheLoad) {
  const ChoiceCase& c = GetParam();
  const fs::path file = dir / c.path;
  fs::create_directories(file.parent_path());
  // As records (S-records, or Intel HEX for a .hex name): four bytes DE AD BE EF at address 0. As a
  // raw binary: the text itself.
  const std::string text =
      c.load == Load::kIntelHex ? ":04000000DEADBEEFC4\r\n:00000001FF\r\n" : "S1070000DEADBEEFC4\r\nS9030000FC\r\n";
  WriteBytes(file, text);
  view.choice = file.string();
  native_port = true;
  Start();
  state.port_name = "";  // the run stops at the port, right after the load
  core->SendClick();

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error opening "});
  const auto& image = image::ImageBuffer();
  const Bytes loaded(image.begin(), image.begin() + 4);
  const Bytes as_text(text.begin(), text.begin() + 4);
  const Bytes as_records{0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(loaded, c.load == Load::kBinary ? as_text : as_records);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LoadChoice,
    ::testing::Values(ChoiceCase{"OUT.BIN/APP.MOT", Load::kBinary}, ChoiceCase{"prog.bin.mot", Load::kBinary},
                      ChoiceCase{"prog.Bin", Load::kBinary}, ChoiceCase{"binfile.mot", Load::kSRecords},
                      ChoiceCase{"prog.mot", Load::kSRecords}, ChoiceCase{"prog.hex", Load::kIntelHex},
                      ChoiceCase{"PROG.IHX", Load::kIntelHex}, ChoiceCase{"OUT.BIN/prog.hex", Load::kIntelHex}));

// A file that the name picks a record load for is found under a filter entry of its own format,
// not only under "Show All files".
TEST(OpenDialogFilters, EveryRecordFileNameIsFoundUnderAFilterOtherThanAllFiles) {
  // Patterns of the form "*.ext", matched as the open dialogs match them: without regard to case.
  const auto matches = [](const std::string& patterns, const std::string& name) {
    std::size_t from = 0;
    while (from < patterns.size()) {
      const std::size_t end = std::min(patterns.find(';', from), patterns.size());
      std::string pattern = patterns.substr(from, end - from);
      pattern.erase(0, pattern.find_first_not_of(' '));
      from = end + 1;
      if (pattern.rfind("*.", 0) != 0 || pattern == "*.*" || name.size() < pattern.size() - 1) continue;
      const std::string tail = name.substr(name.size() - (pattern.size() - 1));
      if (std::equal(tail.begin(), tail.end(), pattern.begin() + 1,
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return true;
      }
    }
    return false;
  };
  for (const char* name : {"prog.mot", "prog.s", "prog.bin", "prog.hex", "prog.ihx", "PROG.IHX"}) {
    SCOPED_TRACE(name);
    const auto& filters = texts::kOpenDialogFilters;
    const auto found = std::find_if(std::begin(filters), std::end(filters),
                                    [&](const texts::FileFilter& f) { return matches(f.patterns, name); });
    ASSERT_NE(found, std::end(filters));
    // An Intel HEX file is found under the Intel HEX entry, which names both of its extensions.
    if (image::ResolveFormat(name, image::ImageFormat::kAuto) == image::ImageFormat::kIntelHex) {
      EXPECT_TRUE(std::any_of(std::begin(filters), std::end(filters), [&](const texts::FileFilter& f) {
        return std::string(f.shown) == "Intel HEX (*.hex;*.ihx)" && matches(f.patterns, name);
      }));
    }
  }
}

TEST_F(SendTest, NewSendAfterACancelledRunProgramsTheBoard) {
  view.choice = (kGreeting / "greeting.mot").string();
  AfterBytes(kBeforeFirstFrame + kFrameBytes, [this] { core->ProgressCancelClick(); });
  Start();
  core->SendClick();
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{std::string(link::text::kContentsCanceled)});
  EXPECT_EQ(state.cancel_flag, 1);

  // The user powers the board off and on in boot mode and sends again.
  after_send = nullptr;
  board->PowerOnBootMode();
  core->SendClick();
  EXPECT_EQ(BoxTexts().back(), "Programing completed.");
  EXPECT_EQ(opened_names.size(), 2u);
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(Flash(GreetingFlash().size()), GreetingFlash());
}

// How a run ended, in its last box and in the Log window.
// The box: a note about the port's adapter goes below the run's last message on a line of its own:
// the completion text, or the failure of any step once the port is open (a slow adapter matters
// most to a run that times out); a port that does not open has nothing to say about its adapter.
// The log: each run with its file and format, the lengths, the port and the rates, each step with
// its bytes and time (each reading of the test's clock is 0.25 s later), the result, the reason
// behind a failure and the adapter's note. Its lines follow the run while the window is open.
TEST_F(SendTest, TheLastBoxAndTheLogTellHowEachRunEnded) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    BoxRequest box;
    std::vector<std::string> lines;  // after the "Run 1, <time of day>" line
  };
  const auto error = [](std::string text) { return BoxRequest{BoxRequest::Kind::kError, "Error", std::move(text)}; };
  const std::string note = "\r\nthe adapter's note";
  const std::string greeting = (kGreeting / "greeting.mot").string();
  const std::string missing = (dir / "typed-name.mot").string();
  const std::string bad_hex = (dir / "bad.hex").string();
  const std::string lengths = "Image length: 342 bytes; send length: 352 bytes";
  const std::string handshake = "Boot handshake: " + std::to_string(kHandshakeBytes) + " bytes, 0.25 s";
  const std::string loader = "Loader transfer: " + std::to_string(2 + link::kLoaderSize) + " bytes, 0.25 s";
  const Case cases[] = {
      {"Completed",
       [] {},
       {BoxRequest::Kind::kInformation, "ZQ5826 Flash Writer", "Programing completed." + note},
       {"File: " + greeting + " (Motorola S-records)", lengths, "Port: COM1; bit rate: 9600 bit/s", handshake, loader,
        "Contents transfer: " + std::to_string(11 * kFrameBytes) + " bytes, 0.25 s", "Result: Programing completed.",
        "Note: the adapter's note"}},
      {"FileMissing",
       [&] { view.choice = missing; },
       error("Error reading " + missing),
       {"File: " + missing, "Result: Error reading " + missing, "Reason: No such file."}},
      {"IntelHexChecksumWrong",
       [&] {
         view.choice = bad_hex;
         WriteBytes(bad_hex, ":04000000DEADBEEF00\r\n:00000001FF\r\n");
       },
       error("Error reading " + bad_hex),
       {"File: " + bad_hex, "Result: Error reading " + bad_hex,
        "Reason: Line 1: the checksum does not match the record."}},
      {"PortNotOpened",
       [this] { native_port = true; },
       error("Error opening "),
       {"File: " + greeting + " (Motorola S-records)", lengths, "Port: ; bit rate: 9600 bit/s",
        "Open the port: failed after 0.25 s", "Result: Error opening "}},
      {"HandshakeTimesOut",
       [this] { board_options.line_faults.push_back({.direction = sim::Direction::kToHost, .index = 0}); },
       error("Handshake timeout Error[00]" + note),
       {"File: " + greeting + " (Motorola S-records)", lengths, "Port: COM1; bit rate: 9600 bit/s",
        "Boot handshake: failed after 0.25 s", "Result: Handshake timeout Error[00]", "Note: the adapter's note"}},
      {"CancelledDuringTheContents",
       [this] { AfterBytes(kBeforeFirstFrame + kFrameBytes, [this] { core->ProgressCancelClick(); }); },
       error(std::string(link::text::kContentsCanceled) + note),
       {"File: " + greeting + " (Motorola S-records)", lengths, "Port: COM1; bit rate: 9600 bit/s", handshake, loader,
        "Contents transfer: canceled after 0.25 s", "Result: " + std::string(link::text::kContentsCanceled),
        "Note: the adapter's note"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board_options = {};
    native_port = false;
    after_send = nullptr;
    sent = 0;
    view.boxes.clear();
    view.log_lines.clear();
    std::vector<std::string> asked;
    adapter_hint = [&asked](const std::string& port) -> std::optional<std::string> {
      asked.push_back(port);
      return "the adapter's note";
    };
    view.choice = greeting;
    c.arrange();
    Start();
    if (native_port) state.port_name = "";
    core->LogClick();
    EXPECT_TRUE(view.log_shown);
    EXPECT_EQ(view.log_lines, std::vector<std::string>{});
    core->SendClick();
    ASSERT_FALSE(view.log_lines.empty());
    EXPECT_TRUE(std::regex_match(view.log_lines[0], std::regex("Run 1, \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
        << view.log_lines[0];
    EXPECT_EQ(std::vector<std::string>(view.log_lines.begin() + 1, view.log_lines.end()), c.lines);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0], c.box);
    // Asked once for a run that got as far as the port.
    EXPECT_EQ(asked.size(), c.lines.size() > 3 ? 1u : 0u);
  }
}

// With the fast writer: the rates, the rate change, the second stage and the verify's result.
TEST_F(SendTest, TheLogOfAFastRunTellsTheRateAndTheVerify) {
  StoreFastWriter(*keys, 500000);
  view.choice = (kGreeting / "greeting.mot").string();
  Start();
  core->SendClick();
  core->LogClick();
  std::vector<std::string> steps;
  for (const std::string& line : view.log_lines) {
    steps.push_back(line.substr(0, line.find(':')));
  }
  ASSERT_GE(view.log_lines.size(), 4u);
  EXPECT_EQ(view.log_lines[3], "Port: COM1; bit rate: 9600 bit/s, contents at 500000 bit/s; verify after programming");
  EXPECT_EQ(std::vector<std::string>(steps.begin() + 4, steps.end()),
            (std::vector<std::string>{"Boot handshake", "Loader transfer", "Bit-rate change",
                                      "The contents go at 500000 bit/s", "Second stage download", "Contents transfer",
                                      "Verify", "Verify", "Result"}));
  EXPECT_NE(std::find(view.log_lines.begin(), view.log_lines.end(), "Verify: the flash memory equals the image."),
            view.log_lines.end());
  EXPECT_EQ(view.log_lines.back(), "Result: Programing completed.");
}

TEST(RunLog, KeepsTheLatestRunsNumberedFromTheProgramsStart) {
  RunLog log([] { return std::chrono::system_clock::time_point{}; }, nullptr);
  for (std::size_t i = 0; i <= RunLog::kRunsKept; ++i) {
    // Built by appending: GCC 12 at -O3 takes "x" + a string temporary for an overlapping copy.
    std::string file = "f";
    file.append(std::to_string(i + 1)).append(".mot");
    log.FileChosen(file);
    log.Ended("Error reading f.mot", "No such file.", std::nullopt);
  }
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 4 * RunLog::kRunsKept);
  // The first run went; the second is the oldest kept, and the last is numbered on.
  EXPECT_EQ(lines[0].rfind("Run 2, ", 0), 0u);
  EXPECT_EQ(lines[1], "File: f2.mot");
  std::string last_run = "Run ";
  last_run.append(std::to_string(RunLog::kRunsKept + 1)).append(", ");
  EXPECT_EQ(lines[lines.size() - 4].rfind(last_run, 0), 0u);
}

// File > "Send Again": the last file, without the open dialog; before there is a last file it asks
// as Send does. The file the program was started with is the last file, as a full path.
TEST_F(SendTest, SendAgainSendsTheLastFileWithoutTheOpenDialog) {
  view.choice = (kGreeting / "greeting.mot").string();
  Start();
  state.last_file_name = "";
  core->SendAgainClick();
  EXPECT_EQ(view.dialog_starts, std::vector<std::string>{""});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programing completed."});

  // Started with a relative name: the file behind it, from the program's folder.
  fs::create_directories(dir / "out");
  fs::copy_file(kGreeting / "greeting.bin", dir / "out" / "app.bin");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  core->OpenedWith("out/../out/app.bin");
  fs::current_path(before);
  EXPECT_EQ(state.last_file_name, (dir / "out" / "app.bin").string());
  board->PowerOnBootMode();
  bool enabled_during_run = true;
  AfterBytes(kBeforeFirstFrame + kFrameBytes, [this, &enabled_during_run] {
    enabled_during_run = view.idle_commands_enabled;
    core->SendAgainClick();
  });
  core->SendAgainClick();
  // No dialog this time, and no second run from the click during the run.
  EXPECT_EQ(view.dialog_starts.size(), 1u);
  EXPECT_FALSE(enabled_during_run);
  EXPECT_EQ(opened_names.size(), 2u);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Programing completed.", "Programing completed."}));
  EXPECT_EQ(Flash(GreetingFlash().size()), GreetingFlash());
  // Send still asks, starting with that file.
  view.choice.reset();
  core->SendClick();
  EXPECT_EQ(view.dialog_starts.back(), (dir / "out" / "app.bin").string());
}

// While the run pumps messages, the menu stays usable.
TEST_F(SendTest, PortChosenDuringARunServesTheNextRun) {
  view.choice = (kGreeting / "greeting.mot").string();
  AfterBytes(kHandshakeBytes + 50, [this] {
    core->PortClick();
    view.port_item = 1;
    core->PortItemClicked(1);
    core->PortOkClick();
  });
  Start();
  core->SendClick();
  EXPECT_EQ(state.port_name, "COM2");
  EXPECT_EQ(opened_names, std::vector<std::string>{"COM1"});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programing completed."});

  after_send = nullptr;
  board->PowerOnBootMode();
  core->SendClick();
  EXPECT_EQ(opened_names, (std::vector<std::string>{"COM1", "COM2"}));
  EXPECT_EQ(view.dialog_starts, (std::vector<std::string>{"/old/prev.mot", *view.choice}));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Programing completed.", "Programing completed."}));
  EXPECT_EQ(closes, 2);
}

TEST_F(SendTest, SendDuringARunDoesNotStartASecondRun) {
  view.choice = (kGreeting / "greeting.mot").string();
  bool enabled_during_run = true;
  AfterBytes(kBeforeFirstFrame + kFrameBytes, [this, &enabled_during_run] {
    enabled_during_run = view.idle_commands_enabled;
    core->SendClick();
  });
  Start();
  core->SendClick();
  EXPECT_FALSE(enabled_during_run);
  EXPECT_EQ(view.dialog_starts.size(), 1u);
  EXPECT_EQ(opened_names.size(), 1u);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programing completed."});
  EXPECT_EQ(Flash(GreetingFlash().size()), GreetingFlash());
  EXPECT_TRUE(view.idle_commands_enabled);
}

// About's modal box would hold the run up until the writer program on the board gave up waiting for
// the next block: during a run it is disabled, and a click that arrives anyway shows nothing.
TEST_F(SendTest, AboutDuringARunShowsNoBoxAndTheRunCompletes) {
  view.choice = (kGreeting / "greeting.mot").string();
  bool enabled_during_run = true;
  AfterBytes(kBeforeFirstFrame + 3 * kFrameBytes, [this, &enabled_during_run] {
    enabled_during_run = view.idle_commands_enabled;
    core->AboutClick();
  });
  Start();
  core->SendClick();
  EXPECT_FALSE(enabled_during_run);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programing completed."});
  EXPECT_EQ(Flash(GreetingFlash().size()), GreetingFlash());
  // Once the run is over, About shows its box again.
  EXPECT_TRUE(view.idle_commands_enabled);
  core->AboutClick();
  ASSERT_EQ(view.boxes.size(), 2u);
  EXPECT_EQ(view.boxes[1].text.rfind("ZQ5826 Flash memory writer Rev.1.11(4/02/2003)\r", 0), 0u);
}

TEST_F(SendTest, CancelWhileTheFileLoadsDoesNotStopTheRun) {
  view.choice = (kGreeting / "greeting.mot").string();
  on_dialog = [this] { AtNextPump([this] { core->ProgressCancelClick(); }); };
  after_send = [this](std::size_t total) {
    if (total > kHandshakeBytes) NoteOnce("loader transfer");
  };
  Start();
  core->SendClick();
  EXPECT_EQ(SeenAt("loader transfer"), (Seen{true, "Sending Flash Writer Program..", true, true}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programing completed."});
  EXPECT_EQ(Flash(GreetingFlash().size()), GreetingFlash());
}

TEST_F(SendTest, QuitDuringARunWritesTheSettingsAndEndsTheProgramAfterTheRun) {
  view.choice = (kGreeting / "greeting.mot").string();
  std::string port_at_quit;
  std::string file_at_quit;
  int ended_at_quit = -1;
  AfterBytes(kBeforeFirstFrame + kFrameBytes, [&, this] {
    core->QuitClick();
    port_at_quit = StoredText("Port");
    file_at_quit = StoredText("LastFile");
    ended_at_quit = view.ended;
  });
  Start();
  core->SendClick();
  // Written at once; the program went on with the run and ended only after it.
  EXPECT_EQ(port_at_quit, "COM1");
  EXPECT_EQ(file_at_quit, *view.choice);
  EXPECT_EQ(ended_at_quit, 0);
  EXPECT_EQ(view.ended, 1);
  EXPECT_FALSE(view.main_shown);
  // The completion box closed by itself: nobody was asked to dismiss it.
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(Flash(GreetingFlash().size()), GreetingFlash());
}

TEST_F(SendTest, QuitWhileTheFileLoadsKeepsTheFileThatTheRunThenRead) {
  view.choice = (kGreeting / "greeting.mot").string();
  std::string file_at_quit;
  on_dialog = [&, this] {
    AtNextPump([&, this] {
      view.CloseMainWindow();
      file_at_quit = StoredText("LastFile");
    });
  };
  board_options.flash_faults.nothing_programs = true;  // the run fails after the file is read
  Start();
  core->SendClick();
  EXPECT_EQ(file_at_quit, "/old/prev.mot");
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_EQ(view.ended, 1);
  EXPECT_EQ(closes, 1);
  // Without a second write the file of this run would be lost.
  EXPECT_EQ(StoredText("LastFile"), *view.choice);
  EXPECT_EQ(StoredText("Port"), "COM1");
}

TEST_F(SendTest, PortNotOpenedShowsItsNameInTheOtherField) {
  view.choice = (kGreeting / "greeting.mot").string();
  native_port = true;
  Start();
  state.port_name = "/dev/zq-no-such-port";
  core->SendClick();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error opening /dev/zq-no-such-port"});
  // The dialog shows the name that failed in "Other:", checked as the current port, so that it can
  // be corrected.
  EXPECT_TRUE(view.port_dialog_shown);
  EXPECT_EQ(view.other_text, "/dev/zq-no-such-port");
  EXPECT_EQ(view.port_item, 4);
}

}  // namespace
}  // namespace zq::app
