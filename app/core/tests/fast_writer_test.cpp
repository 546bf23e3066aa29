// Settings > "Fast and verified...": the rates offered, the two stored values (missing ones mean
// off), and the dialog's OK and Cancel through the core.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/fast_writer.h"
#include "app/core/shared_state.h"
#include "app/core/tests/fake_view.h"
#include "app/core/tests/logging_registry.h"
#include "app/core/writer_core.h"
#include "app/settings/memory_registry.h"
#include "app/settings/settings.h"

namespace zq::app {
namespace {

using testing::LoggingRegistry;

// The in-memory store is indexed by the key's path without its root, so seeding and checking must
// use this same string to reach the values the code under test reads and writes.
const std::string kKey(KeyPathBelowRoot(kSettingsKeyPath));

// Builds the four data bytes least significant first: 38400 is 0x9600 and becomes 00 96 00 00.
RegValue Dword(std::uint32_t n) {
  return {kRegDword,
          {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
           static_cast<std::uint8_t>(n >> 24)}};
}

// The standard rates that a 16 MHz board's channel makes within 2 % (one bit lasts 32 * 4^n *
// (N + 1) clock cycles): 9600 (N = 51, +0.2 %), 14400 (N = 34, -0.8 %), 19200 (N = 25, +0.2 %),
// 31250, 38400 (N = 12, +0.2 %), 62500, 100000, 125000, 250000, 500000 (N = 0). 57600, 115200 and
// the others fall between two settings.
TEST(FastBitRates, AreTheStandardRatesA16MHzBoardMakes) {
  // The order counts as well as the contents, because the dialog's answer is a position in this
  // list: 0 is 9600 and 7 is 125000.
  EXPECT_EQ(FastBitRates(),
            (std::vector<int>{9600, 14400, 19200, 31250, 38400, 62500, 100000, 125000, 250000, 500000}));
}

struct StoredCase {
  const char* name;
  std::vector<std::pair<std::string, RegValue>> stored;
  FastWriterChoice read;
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredChoice : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredChoice, ReadsAsTheDialogShowsIt) {
  auto keys = std::make_shared<MemoryRegistry::Keys>();
  // With nothing in `stored` the loop never runs, so the key itself is absent, not just its
  // values.
  for (const auto& [name, value] : GetParam().stored) (*keys)[kKey][name] = value;
  EXPECT_EQ(ReadFastWriter(MemoryRegistry::Factory(keys)), GetParam().read);
}

// The two values fall back independently: an unusable rate leaves the switch as stored, and an
// unusable switch reads as off. 0x80000000 is 2147483648, one more than a 32-bit int holds.
INSTANTIATE_TEST_SUITE_P(
    Values, StoredChoice,
    ::testing::Values(
        StoredCase{"NoneStoredIsOffAt500000", {}, {false, 500000}},
        StoredCase{"OnAt38400", {{"FastWriter", Dword(1)}, {"BitRate", Dword(38400)}}, {true, 38400}},
        StoredCase{"OffKeepsItsRate", {{"FastWriter", Dword(0)}, {"BitRate", Dword(125000)}}, {false, 125000}},
        StoredCase{"TextIsNotADword", {{"FastWriter", MakeTextValue("1")}}, {false, 500000}},
        StoredCase{"ShortDataIsNotADword", {{"FastWriter", RegValue{kRegDword, {1}}}}, {false, 500000}},
        StoredCase{"RateZeroIsTheDefault", {{"FastWriter", Dword(1)}, {"BitRate", Dword(0)}}, {true, 500000}},
        StoredCase{"RateBeyondAnIntIsTheDefault", {{"BitRate", Dword(0x80000000u)}}, {false, 500000}},
        // Stored by hand: kept, the run then says whether the board makes it.
        StoredCase{"RateOffTheList", {{"FastWriter", Dword(1)}, {"BitRate", Dword(115200)}}, {true, 115200}}),
    [](const auto& info) { return std::string(info.param.name); });

class FastWriterDialog : public ::testing::Test {
 protected:
  // Called by each test instead of from SetUp, so that a test can put values into `keys` before
  // the core starts.
  void Start() {
    CoreServices services;
    // Every registry made here shares `keys`, so values outlive the object that wrote them. `log`
    // and `refuse_writes` go in by reference, so a change made after Start still takes effect.
    services.registry = [this] { return std::make_unique<LoggingRegistry>(keys, log, refuse_writes); };
    services.fill_loader_image = [] {};
    services.list_ports = [] { return std::vector<link::PortInfo>{}; };
    core = std::make_unique<WriterCore>(state, view, services);
    view.core = core.get();
    core->StartUp();
    // Drops the operations of start-up, leaving only what the dialog does.
    log.clear();
  }

  SharedState state;
  testing::FakeView view;
  std::shared_ptr<MemoryRegistry::Keys> keys = std::make_shared<MemoryRegistry::Keys>();
  std::vector<std::string> log;
  bool refuse_writes = false;
  // Declared last so that it is destroyed first, while the state, view and log it was given access
  // to still exist.
  std::unique_ptr<WriterCore> core;
};

TEST_F(FastWriterDialog, ShowsTheStoredChoiceAndOkStoresBothValues) {
  Start();
  // Nothing stored: off, 500000 selected.
  view.fast_answer = FastWriterAnswer{true, 7};  // 125000
  core->FastWriterClick();
  ASSERT_EQ(view.fast_forms.size(), 1u);
  EXPECT_FALSE(view.fast_forms[0].enabled);
  EXPECT_EQ(view.fast_forms[0].rates[static_cast<std::size_t>(view.fast_forms[0].selected)], 500000);
  EXPECT_EQ((*keys)[kKey]["FastWriter"], Dword(1));
  EXPECT_EQ((*keys)[kKey]["BitRate"], Dword(125000));
  // The dialog writes only its own two values.
  EXPECT_EQ((*keys)[kKey].count("Port"), 0u);
  EXPECT_TRUE(view.boxes.empty());

  // Shown again: the stored choice.
  view.fast_answer = std::nullopt;
  // The core is not restarted in between, so this form must already reflect what the first OK
  // stored.
  core->FastWriterClick();
  ASSERT_EQ(view.fast_forms.size(), 2u);
  EXPECT_TRUE(view.fast_forms[1].enabled);
  EXPECT_EQ(view.fast_forms[1].rates[static_cast<std::size_t>(view.fast_forms[1].selected)], 125000);
}

TEST_F(FastWriterDialog, CancelStoresNothing) {
  Start();
  view.fast_answer = std::nullopt;
  core->FastWriterClick();
  EXPECT_EQ(view.fast_forms.size(), 1u);
  // Looks with count, since indexing by the name would itself insert the value.
  EXPECT_EQ((*keys)[kKey].count("FastWriter"), 0u);
  EXPECT_EQ((*keys)[kKey].count("BitRate"), 0u);
  // The log records a write before it is carried out, so this also rules out an attempt that
  // stored nothing.
  EXPECT_EQ(std::count(log.begin(), log.end(), "write FastWriter"), 0);
}

TEST_F(FastWriterDialog, ARateStoredByHandIsShownInItsPlace) {
  (*keys)[kKey]["FastWriter"] = Dword(1);
  (*keys)[kKey]["BitRate"] = Dword(115200);
  Start();
  view.fast_answer = FastWriterAnswer{false, 0};
  core->FastWriterClick();
  ASSERT_EQ(view.fast_forms.size(), 1u);
  const FastWriterForm& form = view.fast_forms[0];
  EXPECT_EQ(form.rates,
            (std::vector<int>{9600, 14400, 19200, 31250, 38400, 62500, 100000, 115200, 125000, 250000, 500000}));
  // 115200 is sorted in after 100000 at position 6, which moves 125000 from 7 to 8.
  EXPECT_EQ(form.selected, 7);
  EXPECT_EQ((*keys)[kKey]["FastWriter"], Dword(0));
  // Turning the fast writer off still stores the rate picked with it, here position 0.
  EXPECT_EQ((*keys)[kKey]["BitRate"], Dword(9600));
}

TEST_F(FastWriterDialog, AValueThatCannotBeStoredShowsItsFailure) {
  Start();
  // Set only after Start, so that just the dialog's own writes are refused.
  refuse_writes = true;
  view.fast_answer = FastWriterAnswer{true, 0};
  core->FastWriterClick();
  // Both values would be refused, yet one box is expected, naming the first.
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0],
            (BoxRequest{BoxRequest::Kind::kError, "ZQ5826 Flash Writer", "Failed to set data for 'FastWriter'"}));
}

}  // namespace
}  // namespace zq::app
