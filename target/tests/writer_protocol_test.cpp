// The writer program's side of the serial protocol, on the simulated chip: start-up, frames,
// commands, answer codes, the receive timeout, the halted state, position independence and the
// memory it touches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

#include "sim/cpu/bus.h"
#include "target/tests/writer_board.h"

namespace zq::target::testing {
namespace {

// What a wait may cost beyond its own short wait call (16 x n + 8 states): the tails of the
// instructions around it. Less than two counts.
constexpr States kWaitSlack = 32;

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::uint8_t> Take(const std::vector<std::uint8_t>& v, std::size_t n) {
  return {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)};
}

bool NearTimeout(States measured) {
  const States tolerance = kDocumentedReceiveTimeout / 100;
  return measured + tolerance >= kDocumentedReceiveTimeout && measured <= kDocumentedReceiveTimeout + tolerance;
}

class WriterProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(w_.Boot()); }
  WriterBoard w_;
};

TEST_F(WriterProtocolTest, StartUpWaitsThenSetsUpTheChannelInOrderAndLeavesTheBitRate) {
  const WriteLog& log = w_.log();
  ASSERT_GE(log.registers.size(), 3u);
  EXPECT_EQ(log.registers[0].address, kScmr1);
  EXPECT_EQ(log.registers[1].address, kSmr1);
  EXPECT_EQ(log.registers[2].address, kScr1);
  EXPECT_EQ(w_.Read8(kSmr1), 0x00);
  EXPECT_EQ(w_.Read8(kScr1), 0x30);  // TE and RE, no interrupt enables
  for (const auto& e : log.registers) EXPECT_NE(e.address, kBrr1) << "BRR1 written at " << e.at;
  EXPECT_EQ(w_.board().HostFramingErrors(), 0u) << "'A' and 'G' came at the host's bit rate";

  // Long wait of 10 before the channel is touched: 10 x 1000 counts, measured from the program's
  // first write (a few states after its start) to the first serial register write.
  const States waited = log.registers[0].at - log.first_write;
  std::printf("start-up long wait of 10: %llu states\n", static_cast<unsigned long long>(waited));
  EXPECT_GE(waited, 10u * 1000u * kStatesPerCount);
  EXPECT_LT(waited, 10u * 1000u * kStatesPerCount + 10 * kWaitSlack);
}

TEST_F(WriterProtocolTest, ReceiveTimeoutAfterGIsAboutTwoSecondsThenT) {
  const States g_at = w_.writer_ready_at();
  const auto answer = w_.Receive(3000.0);
  ASSERT_EQ(answer, std::optional<std::uint8_t>('T'));
  const States measured = w_.board().Now() - g_at;
  std::printf("receive timeout: %llu states (%.3f s at 16 MHz)\n", static_cast<unsigned long long>(measured),
              w_.board().StatesToMilliseconds(measured) / 1000);
  EXPECT_TRUE(NearTimeout(measured)) << measured << " states";
}

// One frame (or none), the answer it gets and when, then the state the writer is left in.
struct FrameCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  char answer;
  bool after_timeout;  // the frame ends only by the receive timeout
};

std::string CaseName(const ::testing::TestParamInfo<FrameCase>& info) { return info.param.name; }
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class WriterFrameTest : public ::testing::TestWithParam<FrameCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(w_.Boot()); }
  WriterBoard w_;
};

TEST_P(WriterFrameTest, AnswersThenGoesOnOrHalts) {
  const FrameCase& c = GetParam();
  w_.Send(c.bytes);
  const States sent = w_.board().HostSendDone();
  const auto answer = w_.Receive(3000.0);
  ASSERT_TRUE(answer.has_value()) << "no answer";
  EXPECT_EQ(static_cast<char>(*answer), c.answer);

  // The answer leaves once the frame has ended: right after its last byte, or a receive timeout
  // later (timed from the start-up 'G' when no byte came). A block is programmed in well under
  // 2 ms; the answer itself takes one byte time on the line.
  const States elapsed = w_.board().Now() - (c.bytes.empty() ? w_.writer_ready_at() : sent);
  if (c.bytes.empty()) {
    EXPECT_TRUE(NearTimeout(elapsed)) << elapsed << " states after the start-up 'G'";
  } else if (c.after_timeout) {
    ASSERT_GT(elapsed, w_.ByteTime());
    EXPECT_TRUE(NearTimeout(elapsed - w_.ByteTime())) << elapsed << " states after the last byte";
  } else {
    EXPECT_LT(elapsed, w_.ByteTime() + w_.board().MillisecondsToStates(2.0))
        << elapsed << " states after the last byte";
  }
  EXPECT_EQ(w_.Read8(kFlmcr1) & kFlmcr1ProgramBits, 0);

  const std::vector<std::uint8_t> next = Block(2);
  if (c.answer == 'G') {
    EXPECT_TRUE(w_.FlashEquals(0, {c.bytes.begin() + 2, c.bytes.begin() + 34}));
    EXPECT_EQ(w_.Ram32(kNextWriteAddress), 32u);
    EXPECT_EQ(w_.Exchange(WriteFrame(next)), std::optional<std::uint8_t>('G'));
    EXPECT_TRUE(w_.FlashEquals(32, next));
    // Silence after a block's 'G' ends in 'T' too.
    const States g_at = w_.board().Now();
    EXPECT_EQ(w_.Receive(3000.0), std::optional<std::uint8_t>('T'));
    EXPECT_TRUE(NearTimeout(w_.board().Now() - g_at));
  } else {
    // Halted: a valid frame now gets no answer, is not read and changes nothing.
    EXPECT_TRUE(w_.FlashErased(0, 64));
    w_.Send(WriteFrame(next));
    EXPECT_EQ(w_.Receive(3000.0), std::nullopt);
    EXPECT_NE(w_.Read8(sim::Sci::kSsr) & sim::Sci::kRdrf, 0) << "the halted writer read a byte";
    EXPECT_TRUE(w_.FlashErased(0, 64));
    EXPECT_TRUE(w_.board().FlashPulses().empty());
  }
  EXPECT_TRUE(w_.board().FlashViolations().empty());
}

const std::vector<std::uint8_t> kData = Block(1);

INSTANTIATE_TEST_SUITE_P(
    Frames, WriterFrameTest,
    ::testing::Values(FrameCase{"WriteBlock", WriteFrame(kData), 'G', false},
                      FrameCase{"EndCommand", Frame('Z', 0x22, kData), 'Z', false},
                      FrameCase{"EndCommandOfTwoBytes", Frame('Z', 2, {}), 'L', false},
                      FrameCase{"UnknownCommand", Frame('w', 0x22, kData), 'F', false},
                      FrameCase{"LengthByte2EndsAtTwoBytes", Frame('W', 2, {}), 'L', false},
                      FrameCase{"LengthByte0x21EndsAt33Bytes", Frame('W', 0x21, Take(kData, 31)), 'L', false},
                      FrameCase{"LengthByte0RunsOnTo36Bytes", Frame('W', 0, Concat(kData, {1, 2})), 'L', false},
                      FrameCase{"LengthByte1RunsOnTo36Bytes", Frame('W', 1, Concat(kData, {1, 2})), 'L', false},
                      FrameCase{"LengthByte0x25RunsOnTo36Bytes", Frame('W', 0x25, Concat(kData, {1, 2})), 'L', false},
                      FrameCase{"LengthByte0x23With34BytesEndsByTimeout", Frame('W', 0x23, kData), 'G', true},
                      FrameCase{"LengthByte0With34BytesEndsByTimeout", Frame('W', 0, kData), 'G', true},
                      FrameCase{"FrameCutShortEndsByTimeout", Frame('W', 0x22, Take(kData, 18)), 'L', true},
                      FrameCase{"CommandByteAloneEndsByTimeout", {'W'}, 'L', true},
                      FrameCase{"NothingSent", {}, 'T', true}),
    CaseName);

TEST_F(WriterProtocolTest, BlocksGoToConsecutiveAddressesAndIStartsAgainAtZero) {
  const std::vector<std::uint8_t> erased(32, 0xFF);
  const auto b1 = Block(11), b2 = Block(12), b3 = Block(13);
  ASSERT_EQ(w_.Exchange(WriteFrame(erased)), std::optional<std::uint8_t>('G'));  // 0x00
  ASSERT_EQ(w_.Exchange(WriteFrame(erased)), std::optional<std::uint8_t>('G'));  // 0x20
  ASSERT_EQ(w_.Exchange(WriteFrame(b1)), std::optional<std::uint8_t>('G'));      // 0x40
  EXPECT_EQ(w_.Ram32(kNextWriteAddress), 0x60u);
  ASSERT_EQ(w_.Exchange(Frame('I', 0x22, b2)), std::optional<std::uint8_t>('G'));  // 0x00 again
  EXPECT_EQ(w_.Ram32(kNextWriteAddress), 0x20u);
  ASSERT_EQ(w_.Exchange(WriteFrame(b3)), std::optional<std::uint8_t>('G'));  // 0x20
  EXPECT_TRUE(w_.FlashEquals(0x00, b2));
  EXPECT_TRUE(w_.FlashEquals(0x20, b3));
  EXPECT_TRUE(w_.FlashEquals(0x40, b1));
  EXPECT_TRUE(w_.FlashErased(0x60, 0x20000 - 0x60));
  EXPECT_TRUE(w_.board().FlashViolations().empty());
}

// The same image, stored by the boot program at different RAM addresses, runs the same way and
// touches no RAM but its variables, its image and at most 10 bytes of stack.
class WriterLoadAddressTest : public ::testing::TestWithParam<Address> {};

TEST_P(WriterLoadAddressTest, RunsAnywhereAndKeepsToItsMemory) {
  sim::BoardOptions options;
  options.boot.load_address = GetParam();
  WriterBoard w(options);
  ASSERT_TRUE(w.Boot());
  const auto b1 = Block(21), b2 = Block(22);
  EXPECT_EQ(w.Exchange(WriteFrame(b1)), std::optional<std::uint8_t>('G'));
  EXPECT_EQ(w.Exchange(WriteFrame(b2)), std::optional<std::uint8_t>('G'));
  EXPECT_EQ(w.Exchange(Frame('Z', 0x22, b1)), std::optional<std::uint8_t>('Z'));
  EXPECT_TRUE(w.FlashEquals(0, b1));
  EXPECT_TRUE(w.FlashEquals(32, b2));

  const WriteLog& log = w.log();
  for (const auto& e : log.stray) {
    ADD_FAILURE() << "write of " << e.size << " bytes at 0x" << std::hex << e.address;
  }
  std::printf("lowest stack address written: 0x%06X (%u bytes)\n", log.lowest_stack, kStackTop - log.lowest_stack);
  EXPECT_GE(log.lowest_stack, kStackTop - kStackLimit);
  EXPECT_TRUE(w.board().FlashViolations().empty());
  EXPECT_TRUE(w.board().bus().Faults().empty()) << "access to unmapped addresses";
  EXPECT_EQ(w.board().StopReason(), "");
}

INSTANTIATE_TEST_SUITE_P(LoadAddresses, WriterLoadAddressTest, ::testing::Values(Address{0xFFF300}, Address{0xFFF000}));

}  // namespace
}  // namespace zq::target::testing
