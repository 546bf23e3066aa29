// The extended writer on the simulated chip: 'W' and the start-up as in the default writer, the
// bit-rate change, the next write address and the checksum of flash ranges.

#include <gtest/gtest.h>

#include <string>

#include "link/extended.h"
#include "target/tests/writer_board.h"

namespace zq::target::testing {
namespace {

using link::BigEndian32;

std::vector<std::uint8_t> Data(std::initializer_list<std::array<std::uint8_t, 4>> words) {
  std::vector<std::uint8_t> v;
  for (const auto& w : words) v.insert(v.end(), w.begin(), w.end());
  return v;
}

std::vector<std::uint8_t> ExtFrame(std::uint8_t command, const std::vector<std::uint8_t>& data) {
  const link::Frame f = link::MakeFrame(command, data);
  return {f.begin(), f.end()};
}

class ExtendedWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(w_.Boot(kExtendedImage)); }

  // The answer to a frame and the bytes that follow it within 5 ms.
  std::vector<std::uint8_t> Answers(const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> got;
    w_.Send(frame);
    if (auto first = w_.Receive(5010.0)) got.push_back(*first);
    while (auto more = w_.Receive(5.0)) got.push_back(*more);
    return got;
  }
  std::vector<std::uint8_t> Checksum(std::uint32_t address, std::uint32_t length) {
    return Answers(ExtFrame(link::kChecksumCommand, Data({BigEndian32(address), BigEndian32(length)})));
  }
  WriterBoard w_;
};

TEST(ExtendedImage, FitsTheImageAndStartsLikeTheDefaultWriter) {
  EXPECT_LE(kExtendedCodeSize, kLoaderImageSize);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(kExtendedImage[i], kLoaderImage[i]) << i;
  EXPECT_NE(kExtendedImage, kLoaderImage);
}

// The frames that the default writer knows get the same answers, with the same receive timeout.
TEST_F(ExtendedWriterTest, WriteFramesAndErrorsAnswerAsInTheDefaultWriter) {
  const auto b1 = Block(31), b2 = Block(32);
  EXPECT_EQ(w_.Exchange(WriteFrame(b1)), std::optional<std::uint8_t>('G'));
  EXPECT_EQ(w_.Exchange(WriteFrame(b2)), std::optional<std::uint8_t>('G'));
  EXPECT_TRUE(w_.FlashEquals(0, b1));
  EXPECT_TRUE(w_.FlashEquals(32, b2));
  EXPECT_EQ(w_.Ram32(kNextWriteAddress), 64u);
  const States g_at = w_.board().Now();
  EXPECT_EQ(w_.Receive(3000.0), std::optional<std::uint8_t>('T'));
  const States timeout = w_.board().Now() - g_at;
  EXPECT_NEAR(static_cast<double>(timeout), static_cast<double>(kDocumentedReceiveTimeout),
              kDocumentedReceiveTimeout * 0.02);
  EXPECT_TRUE(w_.board().FlashViolations().empty());
}

TEST_F(ExtendedWriterTest, UnknownCommandIsStillF) {
  EXPECT_EQ(w_.Exchange(Frame('w', 0x22, Block(1))), std::optional<std::uint8_t>('F'));
}

TEST_F(ExtendedWriterTest, RateReportGivesTheBootProgramsSetting) {
  const auto answer = Answers(ExtFrame(link::kRateCommand, {0}));
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0], 'G');
  EXPECT_EQ(answer[1] & 0x03, 0);  // clock select 0 at 16 MHz
  const double clock = link::ClockFromSetting(9600, {answer[1], answer[2]});
  EXPECT_NEAR(clock, 16e6, 16e6 * 0.01);
}

// After 'G' at the old rate the channel runs at the new one: a whole image's worth of frames at
// 500000 bit/s arrive without overrun, and the host's old rate no longer reaches the writer.
TEST_F(ExtendedWriterTest, RateChangeAnswersAtTheOldRateThenRunsAtTheNew) {
  EXPECT_EQ(Answers(ExtFrame(link::kRateCommand, {1, 0, 0})), std::vector<std::uint8_t>{'G'});
  EXPECT_EQ(w_.board().HostFramingErrors(), 0u);
  w_.SetHostRate(500000);
  w_.Receive(2.0);  // the writer's switch
  for (unsigned i = 0; i < 64; ++i) {
    ASSERT_EQ(w_.Exchange(WriteFrame(Block(40 + i))), std::optional<std::uint8_t>('G')) << i;
  }
  EXPECT_TRUE(w_.FlashEquals(63 * 32, Block(103)));
  const auto report = Answers(ExtFrame(link::kRateCommand, {0}));
  EXPECT_EQ(report, (std::vector<std::uint8_t>{'G', 0, 0}));
  EXPECT_EQ(w_.board().HostFramingErrors(), 0u);
  w_.SetHostRate(9600);
  w_.Send(WriteFrame(Block(1)));
  EXPECT_NE(w_.Receive(3000.0), std::optional<std::uint8_t>('G'));
  EXPECT_TRUE(w_.board().FlashViolations().empty());
}

TEST_F(ExtendedWriterTest, SetAddressSkipsBlocksAndLaterWritesGoOnFromThere) {
  const auto b1 = Block(51), b2 = Block(52), b3 = Block(53);
  EXPECT_EQ(w_.Exchange(WriteFrame(b1)), std::optional<std::uint8_t>('G'));  // 0x00
  EXPECT_EQ(w_.Exchange(ExtFrame(link::kSetAddressCommand, Data({BigEndian32(0x1000)}))),
            std::optional<std::uint8_t>('G'));
  EXPECT_EQ(w_.Exchange(WriteFrame(b2)), std::optional<std::uint8_t>('G'));  // 0x1000
  EXPECT_EQ(w_.Exchange(ExtFrame(link::kSetAddressCommand, Data({BigEndian32(0x1FFE0)}))),
            std::optional<std::uint8_t>('G'));
  EXPECT_EQ(w_.Exchange(WriteFrame(b3)), std::optional<std::uint8_t>('G'));  // the last block
  EXPECT_TRUE(w_.FlashEquals(0, b1));
  EXPECT_TRUE(w_.FlashErased(0x20, 0x1000 - 0x20));
  EXPECT_TRUE(w_.FlashEquals(0x1000, b2));
  EXPECT_TRUE(w_.FlashErased(0x1020, 0x1FFE0 - 0x1020));
  EXPECT_TRUE(w_.FlashEquals(0x1FFE0, b3));
  EXPECT_EQ(w_.Ram32(kNextWriteAddress), 0x20000u);
  EXPECT_EQ(w_.Exchange(WriteFrame(b1)), std::optional<std::uint8_t>('E'));  // past the end
}

// 'S' to the next write address itself moves nothing and is answered 'G'.
TEST_F(ExtendedWriterTest, SetAddressToTheNextWriteAddressIsAccepted) {
  ASSERT_EQ(w_.Exchange(WriteFrame(Block(54))), std::optional<std::uint8_t>('G'));
  EXPECT_EQ(w_.Exchange(ExtFrame(link::kSetAddressCommand, Data({BigEndian32(0x20)}))),
            std::optional<std::uint8_t>('G'));
  EXPECT_EQ(w_.Exchange(WriteFrame(Block(55))), std::optional<std::uint8_t>('G'));
  EXPECT_TRUE(w_.FlashEquals(0x20, Block(55)));
  EXPECT_TRUE(w_.board().FlashViolations().empty());
}

// Frames that would have the writer program a block a second time (a line fault can make them out
// of a 'W' or a set-address frame): refused, the writer halts, and no further pulse reaches the
// flash memory.
struct ReprogramCase {
  const char* name;
  std::vector<std::uint32_t> written;  // blocks programmed first, in order (set-address before a gap)
  std::vector<std::uint8_t> frame;     // then this frame
  std::uint8_t answer;
};
class ExtendedReprogramTest : public ExtendedWriterTest, public ::testing::WithParamInterface<ReprogramCase> {};

TEST_P(ExtendedReprogramTest, IsRefusedAndNothingIsProgrammedAgain) {
  const ReprogramCase& c = GetParam();
  std::uint32_t next = 0;
  for (const std::uint32_t address : c.written) {
    if (address != next) {
      ASSERT_EQ(w_.Exchange(ExtFrame(link::kSetAddressCommand, Data({BigEndian32(address)}))),
                std::optional<std::uint8_t>('G'));
    }
    ASSERT_EQ(w_.Exchange(WriteFrame(Block(address))), std::optional<std::uint8_t>('G'));
    next = address + 32;
  }
  const std::vector<std::uint8_t> before(w_.board().FlashContents(), w_.board().FlashContents() + 0x20000);
  const std::size_t pulses = w_.board().FlashPulses().size();

  EXPECT_EQ(Answers(c.frame), std::vector<std::uint8_t>{c.answer});
  w_.Send(WriteFrame(Block(99)));  // halted: not taken
  EXPECT_EQ(w_.Receive(3000.0), std::nullopt);
  EXPECT_TRUE(w_.FlashEquals(0, before));
  EXPECT_EQ(w_.board().FlashPulses().size(), pulses);
  EXPECT_TRUE(w_.board().FlashViolations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refused, ExtendedReprogramTest,
    ::testing::Values(ReprogramCase{"SetAddressBelowTheNextToAnErasedBlock",
                                    {0x00, 0x100},
                                    ExtFrame(link::kSetAddressCommand, Data({BigEndian32(0x80)})),
                                    'P'},
                      ReprogramCase{"SetAddressToTheLastWrittenBlock",
                                    {0x00, 0x100},
                                    ExtFrame(link::kSetAddressCommand, Data({BigEndian32(0x100)})),
                                    'P'},
                      ReprogramCase{"SetAddressBackToTheFirstBlock",
                                    {0x00, 0x20},
                                    ExtFrame(link::kSetAddressCommand, Data({BigEndian32(0x00)})),
                                    'P'},
                      ReprogramCase{"FirstBlockCommandIsUnknown", {0x00, 0x20}, Frame('I', 0x22, Block(7)), 'F'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtendedWriterTest, ChecksumReadsBackAPartlyProgrammedRange) {
  const auto b1 = Block(61), b2 = Block(62);
  ASSERT_EQ(w_.Exchange(WriteFrame(b1)), std::optional<std::uint8_t>('G'));
  ASSERT_EQ(w_.Exchange(ExtFrame(link::kSetAddressCommand, Data({BigEndian32(0x60)}))),
            std::optional<std::uint8_t>('G'));
  ASSERT_EQ(w_.Exchange(WriteFrame(b2)), std::optional<std::uint8_t>('G'));
  std::vector<std::uint8_t> expected(0x100, 0xFF);
  std::copy(b1.begin(), b1.end(), expected.begin());
  std::copy(b2.begin(), b2.end(), expected.begin() + 0x60);
  for (const auto& [from, length] : {std::pair<std::uint32_t, std::uint32_t>{0, 0x100}, {0x10, 0x61}, {0x61, 1}}) {
    const std::uint16_t crc = link::Crc16(expected.data() + from, length);
    EXPECT_EQ(Checksum(from, length),
              (std::vector<std::uint8_t>{'G', static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)}))
        << from << "+" << length;
  }
  // The whole flash memory in one range (1.3 s of the writer's time at 16 MHz, within the host's
  // answer time-out), after which the writer still takes blocks where it left off.
  std::vector<std::uint8_t> flash(w_.board().FlashContents(), w_.board().FlashContents() + 0x20000);
  const std::uint16_t all = link::Crc16(flash.data(), flash.size());
  EXPECT_EQ(Checksum(0, 0x20000),
            (std::vector<std::uint8_t>{'G', static_cast<std::uint8_t>(all >> 8), static_cast<std::uint8_t>(all)}));
  EXPECT_EQ(w_.Exchange(WriteFrame(b1)), std::optional<std::uint8_t>('G'));
  EXPECT_TRUE(w_.FlashEquals(0x80, b1));
}

// The checksum command over flash holding "123456789" answers the catalogued check value of its
// CRC-16 (polynomial 0x1021, initial value 0xFFFF, no reflection, no final XOR).
TEST_F(ExtendedWriterTest, ChecksumGivesTheCataloguedCheckValue) {
  std::vector<std::uint8_t> block(32, 0xFF);
  const std::string check = "123456789";
  std::copy(check.begin(), check.end(), block.begin());
  ASSERT_EQ(w_.Exchange(WriteFrame(block)), std::optional<std::uint8_t>('G'));
  EXPECT_EQ(Checksum(0, 9), (std::vector<std::uint8_t>{'G', 0x29, 0xB1}));
}

// Parameters the writer refuses: answered 'P', and the writer halts as after any error.
struct BadFrame {
  const char* name;
  std::uint8_t command;
  std::vector<std::uint8_t> data;
};
class ExtendedBadFrameTest : public ExtendedWriterTest, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(ExtendedBadFrameTest, IsAnsweredPAndHalts) {
  EXPECT_EQ(Answers(ExtFrame(GetParam().command, GetParam().data)), std::vector<std::uint8_t>{'P'});
  w_.Send(WriteFrame(Block(1)));
  EXPECT_EQ(w_.Receive(3000.0), std::nullopt);
  EXPECT_TRUE(w_.FlashErased(0, 0x20000));
}

INSTANTIATE_TEST_SUITE_P(
    Refused, ExtendedBadFrameTest,
    ::testing::Values(BadFrame{"AddressNotAMultipleOf32", link::kSetAddressCommand, Data({BigEndian32(0x1010)})},
                      BadFrame{"AddressPastTheFlash", link::kSetAddressCommand, Data({BigEndian32(0x20000)})},
                      BadFrame{"ChecksumOfNothing", link::kChecksumCommand, Data({BigEndian32(0), BigEndian32(0)})},
                      BadFrame{"ChecksumPastTheFlash", link::kChecksumCommand,
                               Data({BigEndian32(0x1FFF0), BigEndian32(0x11)})},
                      BadFrame{"ChecksumRangeWrapsAround", link::kChecksumCommand,
                               Data({BigEndian32(0xFFFFFFF0), BigEndian32(0x20)})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zq::target::testing
