// The extended writer's first stage on the simulated chip: it starts like the default writer,
// reports and changes the bit rate, programs nothing, and downloads the second stage with a
// CRC-16 check, refusing areas it must not load.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "link/extended.h"
#include "sim/cpu/cpu.h"
#include "target/tests/two_stage.h"

namespace zq::target::testing {
namespace {

TEST(ExtendedImage, FitsTheImageAndStartsLikeTheDefaultWriter) {
  EXPECT_LE(kExtendedCodeSize, kLoaderImageSize);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(kExtendedImage[i], kLoaderImage[i]) << i;
  EXPECT_NE(kExtendedImage, kLoaderImage);
  // The second stage must fit below the first stage's image, where the boot program puts it.
  EXPECT_LE(kSecondStageAddress + kSecondStage.size(), kStageBuffer);
}

using FirstStageTest = TwoStageTest;

// The setting the first stage sends after its 'A' 'G' and the one its rate report answers are the
// boot program's for 9600 bit/s, from which the host works out the clock.
TEST_F(FirstStageTest, StartAndRateReportGiveTheBootProgramsSetting) {
  const std::array<std::uint8_t, 2> start = w_.FirstStageSetting();
  EXPECT_EQ(start[0] & 0x03, 0);  // clock select 0 at 16 MHz
  EXPECT_NEAR(link::ClockFromSetting(9600, {start[0], start[1]}), 16e6, 16e6 * 0.01);
  const auto answer = Answers(CommandFrame(kRate, {0}));
  EXPECT_EQ(answer, (std::vector<std::uint8_t>{'G', start[0], start[1]}));
}

// The first stage programs nothing: the writer's block commands and the former extended ones are
// unknown commands, answered 'F', and it halts without a pulse.
class FirstStageUnknownTest : public TwoStageTest, public ::testing::WithParamInterface<char> {};

TEST_P(FirstStageUnknownTest, IsAnsweredFAndNothingIsProgrammed) {
  EXPECT_EQ(Answers(CommandFrame(static_cast<std::uint8_t>(GetParam()), Block(3))), std::vector<std::uint8_t>{'F'});
  w_.Send(CommandFrame(kRate, {0}));
  EXPECT_EQ(w_.Receive(3000.0), std::nullopt) << "answered after 'F'";
  EXPECT_TRUE(w_.board().FlashPulses().empty());
  EXPECT_TRUE(w_.FlashErased(0, sim::Board::kFlashSize));
}

INSTANTIATE_TEST_SUITE_P(Commands, FirstStageUnknownTest, ::testing::Values('W', 'I', 'S', 'C', 'B', 'V'),
                         [](const auto& info) { return std::string(1, info.param); });

// A good download: 'G', the bytes in RAM at the address, and the second stage runs (it answers
// a frame the first stage does not know).
TEST_F(FirstStageTest, DownloadLoadsTheSecondStageAndRunsIt) {
  ASSERT_TRUE(StartSecondStage());
  const std::uint8_t* ram = w_.board().Ram() + (kSecondStageAddress - sim::Board::kRamBase);
  EXPECT_TRUE(std::equal(kSecondStage.begin(), kSecondStage.end(), ram));
  EXPECT_EQ(Answers(BulkFrame(0, Block(5))), BulkDone(0, Block(5).size()));
  EXPECT_TRUE(w_.FlashEquals(0, Block(5)));
  EXPECT_TRUE(w_.board().FlashViolations().empty());
}

// A download that arrives damaged is answered 'N' once the line is quiet: nothing runs, nothing
// is programmed, the first stage takes the next frame, and the same download again succeeds.
struct DamagedDownload {
  const char* name;
  std::size_t flipped_byte;  // index into the second stage's bytes, or npos
  bool wrong_crc_field;
};

// A failing case is named by its name, not printed as the bytes of the struct.
void PrintTo(const DamagedDownload& c, std::ostream* os) { *os << c.name; }

class FirstStageDamagedDownloadTest : public TwoStageTest, public ::testing::WithParamInterface<DamagedDownload> {};

TEST_P(FirstStageDamagedDownloadTest, IsAnsweredNAndASecondDownloadRuns) {
  const DamagedDownload& c = GetParam();
  std::vector<std::uint8_t> bytes(kSecondStage.begin(), kSecondStage.end());
  const std::uint16_t good_crc = Crc16(bytes);
  if (c.flipped_byte < bytes.size()) bytes[c.flipped_byte] ^= 0x10;
  const auto frame = DownloadFrame(kSecondStageAddress, bytes,
                                   c.wrong_crc_field ? std::optional<std::uint16_t>(good_crc ^ 0x0100) : good_crc);
  EXPECT_EQ(Answers(frame), std::vector<std::uint8_t>{'N'});
  const Address pc = w_.board().cpu().Pc();
  EXPECT_TRUE(pc >= kStageBuffer && pc < kStageBuffer + kLoaderImageSize) << std::hex << pc;
  EXPECT_TRUE(w_.board().FlashPulses().empty());
  // Still the first stage: it reports the rate, then downloads the good bytes.
  EXPECT_EQ(Answers(CommandFrame(kRate, {0})).size(), 3u);
  ASSERT_TRUE(StartSecondStage());
  EXPECT_EQ(Answers(BulkFrame(0, Block(6))), BulkDone(0, Block(6).size()));
  EXPECT_TRUE(w_.FlashEquals(0, Block(6)));
}

INSTANTIATE_TEST_SUITE_P(Damage, FirstStageDamagedDownloadTest,
                         ::testing::Values(DamagedDownload{"OneByteFlipped", 100, false},
                                           DamagedDownload{"LastByteFlipped", kSecondStage.size() - 1, false},
                                           DamagedDownload{"CrcFieldWrong", std::string::npos, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Download areas the first stage refuses before it takes a byte: answered 'P', halted.
struct BadArea {
  const char* name;
  Address load_address;  // where the boot program stores the first stage
  std::uint32_t address;
  std::uint16_t count;
};

// A failing case is named by its name, not printed as the bytes of the struct.
void PrintTo(const BadArea& c, std::ostream* os) { *os << c.name; }

class FirstStageBadAreaTest : public ::testing::TestWithParam<BadArea> {};

TEST_P(FirstStageBadAreaTest, IsAnsweredPBeforeAnyByte) {
  const BadArea& c = GetParam();
  sim::BoardOptions options;
  options.boot.load_address = c.load_address;
  WriterBoard w(options);
  ASSERT_TRUE(w.Boot(kExtendedImage));
  std::vector<std::uint8_t> data;
  Put32(data, c.address);
  Put16(data, c.count);
  Put16(data, 0);
  w.Send(CommandFrame(kDownload, data));  // no bytes follow: 'P' must come at once
  EXPECT_EQ(w.Receive(100.0), std::optional<std::uint8_t>('P'));
  w.Send(CommandFrame(kRate, {0}));
  EXPECT_EQ(w.Receive(3000.0), std::nullopt) << "answered after 'P'";
}

constexpr Address kDefaultLoad = 0xFFF300;
constexpr Address kLowLoad = 0xFFF000;  // the first stage inside the second stage's area

INSTANTIATE_TEST_SUITE_P(Refused, FirstStageBadAreaTest,
                         ::testing::Values(BadArea{"Empty", kDefaultLoad, 0xFFEF20, 0},
                                           BadArea{"BelowTheArea", kDefaultLoad, 0xFFEF1F, 16},
                                           BadArea{"PastTheArea", kDefaultLoad, 0xFFF2F0, 17},
                                           BadArea{"OverTheFirstStageAtTheDefaultAddress", kDefaultLoad, 0xFFF300, 16},
                                           BadArea{"WrapsAround", kDefaultLoad, 0xFFFFFFF0, 0x20},
                                           BadArea{"OverTheFirstStageLoadedLow", kLowLoad, 0xFFEF20, 912},
                                           BadArea{"OverTheEndOfTheFirstStageLoadedLow", kLowLoad, 0xFFF2FF, 1},
                                           BadArea{"OverTheStartOfTheFirstStageLoadedLow", kLowLoad, 0xFFEFFF, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Loaded low, the first stage finds its own place: an area just below it is taken (the bytes are
// received and checked: here their CRC field is wrong, so 'N').
TEST(FirstStageLowTest, AcceptsTheAreaJustBelowItself) {
  sim::BoardOptions options;
  options.boot.load_address = kLowLoad;
  WriterBoard w(options);
  ASSERT_TRUE(w.Boot(kExtendedImage));
  const std::vector<std::uint8_t> bytes(0xE0, 0x00);
  w.Send(DownloadFrame(0xFFEF20, bytes, 0x1234));  // 0xFFEF20 + 0xE0 = 0xFFF000
  EXPECT_EQ(w.Receive(5010.0), std::optional<std::uint8_t>('N'));
}

// Stored elsewhere by the boot program, the first stage still downloads the second stage and
// jumps to it: nothing in it depends on where it runs.
TEST(FirstStageElsewhereTest, DownloadsAndRunsTheSecondStage) {
  sim::BoardOptions options;
  options.boot.load_address = 0xFFF400;
  WriterBoard w(options);
  ASSERT_TRUE(w.Boot(kExtendedImage));
  w.Send(DownloadFrame(kSecondStageAddress, kSecondStage));
  ASSERT_EQ(w.Receive(5010.0), std::optional<std::uint8_t>('G'));
  w.Send(BulkFrame(0x40, Block(8)));
  EXPECT_EQ(ReceiveAnswers(w, 5010.0), BulkDone(0x40, 32));
  EXPECT_TRUE(w.FlashEquals(0x40, Block(8)));
}

// The download's bytes stop coming (a byte lost on the way): 'N' after the receive timeout, as
// for a damaged download, nothing runs, and the download sent again runs.
TEST_F(FirstStageTest, DownloadCutShortIsAnsweredNAndASecondDownloadRuns) {
  auto frame = DownloadFrame(kSecondStageAddress, kSecondStage);
  frame.resize(34 + 100);
  w_.Send(frame);
  const States sent = w_.board().HostSendDone();
  EXPECT_EQ(w_.Receive(3000.0), std::optional<std::uint8_t>('N'));
  const States waited = w_.board().Now() - sent;
  EXPECT_NEAR(static_cast<double>(waited), static_cast<double>(kDocumentedReceiveTimeout),
              kDocumentedReceiveTimeout * 0.03);
  ASSERT_TRUE(StartSecondStage());
  EXPECT_EQ(Answers(BulkFrame(0, Block(7))), BulkDone(0, 32));
  EXPECT_TRUE(w_.FlashEquals(0, Block(7)));
}

}  // namespace
}  // namespace zq::target::testing
