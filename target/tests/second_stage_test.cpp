// The extended writer's second stage on the simulated chip, downloaded by the first stage: bulk
// frames ('B') with their checks and retries, each block programmed with the writer's procedure,
// the CRC-32 of flash ranges ('V'), and a whole image at 500000 bit/s.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>

#include "target/tests/two_stage.h"

namespace zq::target::testing {
namespace {

class SecondStageTest : public TwoStageTest {
 protected:
  explicit SecondStageTest(sim::BoardOptions options = {}) : TwoStageTest(options) {}
  void SetUp() override {
    TwoStageTest::SetUp();
    ASSERT_TRUE(StartSecondStage());
    started_at_ = w_.board().Now();
  }
  std::vector<std::uint8_t> FlashCopy() {
    return {w_.board().FlashContents(), w_.board().FlashContents() + sim::Board::kFlashSize};
  }
  States started_at_ = 0;
};

// Three blocks with an erased one between them: the blank block gets no pulse and stays erased,
// the others are programmed with the writer's procedure, and the next write address moves on.
TEST_F(SecondStageTest, BulkFrameProgramsItsBlocksAndLeavesBlankOnesErased) {
  std::vector<std::uint8_t> payload = Pattern(128, 10);
  std::fill(payload.begin() + 64, payload.begin() + 96, 0xFF);
  EXPECT_EQ(Answers(BulkFrame(0x1000, payload)), BulkDone(0x1000, payload.size()));
  EXPECT_TRUE(w_.FlashEquals(0x1000, payload));
  EXPECT_TRUE(w_.FlashErased(0, 0x1000));
  EXPECT_TRUE(w_.FlashErased(0x1080, sim::Board::kFlashSize - 0x1080));
  const auto& pulses = w_.board().FlashPulses();
  ASSERT_EQ(pulses.size(), 3u);
  EXPECT_EQ(pulses[0].block, 0x1000u);
  EXPECT_EQ(pulses[1].block, 0x1020u);
  EXPECT_EQ(pulses[2].block, 0x1060u);
  EXPECT_TRUE(w_.board().FlashViolations().empty());
  EXPECT_EQ(w_.Read8(kFlmcr1) & kFlmcr1ProgramBits, 0);
  EXPECT_EQ(w_.Ram32(kStageNextWriteAddress), 0x1080u);
  // The next frame may start right there, and the last block of the flash memory is reachable.
  EXPECT_EQ(Answers(BulkFrame(0x1080, Block(1))), BulkDone(0x1080, Block(1).size()));
  EXPECT_EQ(Answers(BulkFrame(0x1FFE0, Block(2))), BulkDone(0x1FFE0, Block(2).size()));
  EXPECT_TRUE(w_.FlashEquals(0x1080, Block(1)));
  EXPECT_TRUE(w_.FlashEquals(0x1FFE0, Block(2)));
  EXPECT_EQ(w_.Ram32(kStageNextWriteAddress), 0x20000u);
}

// A frame that arrives damaged is answered 'N' (after the line has been quiet): nothing is
// programmed, and the same frame sent again is programmed and answered 'G'.
struct DamagedBulk {
  const char* name;
  BulkParts parts;
  std::size_t cut_to;  // bytes of the frame that reach the writer (all if larger)
  bool flip_payload;
  bool after_gap = false;  // the 'N' comes only once no payload byte has come for about 0.1 s
};

// A failing case is named by its name, not printed as the bytes of the struct.
void PrintTo(const DamagedBulk& c, std::ostream* os) { *os << c.name; }

class BulkRetryTest : public SecondStageTest, public ::testing::WithParamInterface<DamagedBulk> {};

TEST_P(BulkRetryTest, IsAnsweredNThenTheSameFrameAgainIsProgrammed) {
  const DamagedBulk& c = GetParam();
  const BulkParts good{0x200, Pattern(96, 20), {}, {}, {}};
  auto damaged = BulkFrame(c.parts);
  if (c.flip_payload) damaged[34 + 40] ^= 0x04;
  if (damaged.size() > c.cut_to) damaged.resize(c.cut_to);
  w_.Send(damaged);
  const States sent = w_.board().HostSendDone();
  EXPECT_EQ(w_.Receive(5010.0), std::optional<std::uint8_t>('N'));
  const States waited = w_.board().Now() - sent - w_.ByteTime();
  std::printf("%s: 'N' %.1f ms after the last byte\n", c.name, w_.board().StatesToMilliseconds(waited));
  if (c.after_gap) {
    // Well within one block's programming time, for which the host waits for a frame's first answer.
    EXPECT_GE(waited, kPayloadGapTimeout * 97 / 100);
    EXPECT_LE(waited, kPayloadGapTimeout * 103 / 100 + 160'000);  // and the drain's 10 ms of quiet
  } else {
    EXPECT_LT(waited, kDocumentedReceiveTimeout / 10);
  }
  EXPECT_TRUE(w_.board().FlashPulses().empty());
  EXPECT_TRUE(w_.FlashErased(0, sim::Board::kFlashSize));
  EXPECT_EQ(Answers(BulkFrame(good)), BulkDone(good.address, good.payload.size()));
  EXPECT_TRUE(w_.FlashEquals(0x200, good.payload));
  EXPECT_EQ(w_.board().FlashPulses().size(), 3u);
  EXPECT_TRUE(w_.board().FlashViolations().empty());
}

const std::vector<std::uint8_t> kRetryPayload = Pattern(96, 20);

INSTANTIATE_TEST_SUITE_P(
    Damage, BulkRetryTest,
    ::testing::Values(
        DamagedBulk{"PayloadByteFlipped", {0x200, kRetryPayload, {}, {}, {}}, SIZE_MAX, true},
        DamagedBulk{"CrcFieldWrong", {0x200, kRetryPayload, {}, {}, 0x5555}, SIZE_MAX, false},
        DamagedBulk{
            "AddressDamaged", {0x220, kRetryPayload, {}, {}, Crc16(std::vector<std::uint8_t>{})}, SIZE_MAX, false},
        // N damaged (NOT N no longer its complement): the payload is drained.
        DamagedBulk{"CountDamaged", {0x200, kRetryPayload, 64, static_cast<std::uint16_t>(~96), {}}, SIZE_MAX, false},
        DamagedBulk{"ComplementDamaged", {0x200, kRetryPayload, {}, 0x1234, {}}, SIZE_MAX, false},
        // The payload stops short (a byte lost on the way): 'N' once the line has been quiet for 0.1 s.
        DamagedBulk{"PayloadCutShort", {0x200, kRetryPayload, {}, {}, {}}, 34 + 50, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Line noise that breaks a payload byte's stop bit stops the chip's receiver until its error
// flag is cleared: the frame is answered 'N', and the frame sent again is received and programmed.
TEST(BulkNoiseTest, AFramingErrorInThePayloadIsAnsweredNAndTheRetryIsReceived) {
  sim::BoardOptions options;
  const std::size_t before_payload = 11 + 1 + 2 + kLoaderImageSize + 34 + kSecondStage.size() + 34;
  sim::LineFault fault;
  fault.direction = sim::Direction::kToChip;
  fault.index = before_payload + 10;
  fault.kind = sim::LineFault::Kind::kNoise;
  fault.value = 0x00;
  fault.break_stop_bit = true;
  options.line_faults.push_back(fault);
  WriterBoard w(options);
  ASSERT_TRUE(w.Boot(kExtendedImage));
  w.Send(DownloadFrame(kSecondStageAddress, kSecondStage));
  ASSERT_EQ(w.Receive(5010.0), std::optional<std::uint8_t>('G'));
  const auto payload = Pattern(64, 30);
  w.Send(BulkFrame(0, payload));
  EXPECT_EQ(w.Receive(5010.0), std::optional<std::uint8_t>('N'));
  EXPECT_TRUE(w.board().FlashPulses().empty());
  w.Send(BulkFrame(0, payload));
  EXPECT_EQ(ReceiveAnswers(w, 5010.0), BulkDone(0, payload.size()));
  EXPECT_TRUE(w.FlashEquals(0, payload));
}

// Frames whose parameters the second stage refuses once their CRC has matched: answered 'P', no
// pulse, the flash memory unchanged, and the second stage halts. Blocks below the next write
// address are refused even where they are still erased: a block is never programmed twice.
struct RefusedBulk {
  const char* name;
  std::vector<std::uint32_t> written;  // blocks programmed first, one frame each
  BulkParts parts;
};

// A failing case is named by its name, not printed as the bytes of the struct.
void PrintTo(const RefusedBulk& c, std::ostream* os) { *os << c.name; }

class BulkRefusalTest : public SecondStageTest, public ::testing::WithParamInterface<RefusedBulk> {};

TEST_P(BulkRefusalTest, IsAnsweredPAndNothingIsProgrammed) {
  const RefusedBulk& c = GetParam();
  for (const std::uint32_t address : c.written) {
    ASSERT_EQ(Answers(BulkFrame(address, Block(address))), BulkDone(address, Block(address).size())) << address;
  }
  const auto before = FlashCopy();
  const std::size_t pulses = w_.board().FlashPulses().size();
  EXPECT_EQ(Answers(BulkFrame(c.parts)), std::vector<std::uint8_t>{'P'});
  w_.Send(BulkFrame(0x10000, Block(9)));
  EXPECT_EQ(w_.Receive(3000.0), std::nullopt) << "answered after 'P'";
  EXPECT_EQ(FlashCopy(), before);
  EXPECT_EQ(w_.board().FlashPulses().size(), pulses);
  EXPECT_TRUE(w_.board().FlashViolations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refused, BulkRefusalTest,
    ::testing::Values(RefusedBulk{"BackToTheFirstBlock", {0x00, 0x20}, {0x00, Block(7), {}, {}, {}}},
                      RefusedBulk{"ToTheLastWrittenBlock", {0x00, 0x100}, {0x100, Block(7), {}, {}, {}}},
                      RefusedBulk{"BelowTheNextToAnErasedBlock", {0x00, 0x100}, {0x80, Block(7), {}, {}, {}}},
                      RefusedBulk{"StartingBelowTheNextAndRunningPastIt", {0x100}, {0xE0, Pattern(64, 1), {}, {}, {}}},
                      RefusedBulk{"AddressNotAMultipleOf32", {}, {0x1010, Block(7), {}, {}, {}}},
                      RefusedBulk{"CountNotAMultipleOf32", {}, {0x1000, Pattern(48, 2), {}, {}, {}}},
                      RefusedBulk{"PastTheEndOfTheFlash", {}, {0x1FFE0, Pattern(64, 3), {}, {}, {}}},
                      RefusedBulk{"AtTheEndOfTheFlash", {}, {0x20000, Block(7), {}, {}, {}}},
                      RefusedBulk{"AddressWrapsAround", {}, {0xFFFFFFE0, Pattern(64, 4), {}, {}, {}}},
                      RefusedBulk{"NoPayload", {}, {0x1000, {}, {}, {}, {}}},
                      RefusedBulk{
                          "LargerThanTheFrameBuffer", {}, {0x1000, Pattern(kMaxFrameBytes + 32, 5), {}, {}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A block that does not verify ends the frame with 'E': the blocks before it are programmed, the
// ones after it untouched, and the next write address stays at the failed block.
class BulkFailureTest : public SecondStageTest {
 protected:
  static sim::BoardOptions StuckBit() {
    sim::BoardOptions options;
    options.flash_faults.bits = {{0x3000 + 0x20 + 5, 2, 0}};  // never programs
    return options;
  }
  BulkFailureTest() : SecondStageTest(StuckBit()) {}
};

TEST_F(BulkFailureTest, AFailedBlockAnswersEAndKeepsTheAddress) {
  auto payload = Pattern(96, 40);
  payload[0x20 + 5] = 0x00;
  // The first block's progress byte, then 'E' in place of the second's.
  EXPECT_EQ(Answers(BulkFrame(0x3000, payload), 20000.0, 1000.0), (std::vector<std::uint8_t>{0x80, 'E'}));
  EXPECT_TRUE(w_.FlashEquals(0x3000, {payload.begin(), payload.begin() + 32}));
  EXPECT_TRUE(w_.FlashErased(0x3040, 32));
  EXPECT_EQ(w_.Ram32(kStageNextWriteAddress), 0x3020u);
  EXPECT_EQ(w_.board().FlashPulses().size(), 1u + 402u);
  EXPECT_TRUE(w_.board().FlashViolations().empty());
  EXPECT_EQ(w_.Read8(kFlmcr1) & kFlmcr1ProgramBits, 0);
}

// The frame errors of the writer program: 'Z' ends, an unknown command, a frame of the wrong
// length, and silence, each halting the second stage.
struct FrameCase {
  const char* name;
  std::vector<std::uint8_t> frame;
  std::uint8_t answer;
};

// A failing case is named by its name, not printed as the bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class SecondStageFrameTest : public SecondStageTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(SecondStageFrameTest, IsAnsweredAndHalts) {
  EXPECT_EQ(Answers(GetParam().frame, 3000.0), std::vector<std::uint8_t>{GetParam().answer});
  w_.Send(BulkFrame(0, Block(1)));
  EXPECT_EQ(w_.Receive(3000.0), std::nullopt);
  EXPECT_TRUE(w_.board().FlashPulses().empty());
}

INSTANTIATE_TEST_SUITE_P(Frames, SecondStageFrameTest,
                         ::testing::Values(FrameCase{"End", CommandFrame('Z', {}), 'Z'},
                                           FrameCase{"Unknown", CommandFrame('W', Block(1)), 'F'},
                                           FrameCase{"TheDownloadIsGone", CommandFrame(kDownload, {}), 'F'},
                                           FrameCase{"ShortFrame", {kBulk, 0x02}, 'L'}, FrameCase{"Silence", {}, 'T'}),
                         [](const auto& info) { return std::string(info.param.name); });

// "123456789" in flash through 'B': its CRC-32 is the catalogued check value; pieces of other
// ranges (the last one shorter) match the CRC-32 of the flash bytes, read where nothing was
// programmed too.
TEST_F(SecondStageTest, VerifyAnswersTheCrc32OfEachPiece) {
  std::vector<std::uint8_t> block(32, 0xFF);
  const std::string check = "123456789";
  std::copy(check.begin(), check.end(), block.begin());
  ASSERT_EQ(Answers(BulkFrame(0, block)), BulkDone(0, block.size()));
  ASSERT_EQ(Answers(BulkFrame(0x40, Pattern(96, 50))), BulkDone(0x40, Pattern(96, 50).size()));
  EXPECT_EQ(Answers(VerifyFrame(0, 9, 32)), (std::vector<std::uint8_t>{'G', 0xCB, 0xF4, 0x39, 0x26}));
  const std::uint8_t* flash = w_.board().FlashContents();
  struct Range {
    std::uint32_t address, length, piece;
  };
  for (const Range& r : {Range{0, 0x100, 0x40}, Range{0x13, 0xA1, 0x20}, Range{0x30, 1, 0x1000}, Range{0x1FFFF, 1, 32},
                         Range{0, 0x20000, 0x2000}}) {
    EXPECT_EQ(Answers(VerifyFrame(r.address, r.length, r.piece), 5010.0, 200.0),
              VerifyAnswer(flash, r.address, r.length, r.piece))
        << std::hex << r.address << "+" << r.length << "/" << r.piece;
  }
  // Still taking frames where it left off.
  EXPECT_EQ(Answers(BulkFrame(0xA0, Block(3))), BulkDone(0xA0, Block(3).size()));
  EXPECT_TRUE(w_.FlashEquals(0xA0, Block(3)));
}

// The 'V' frame's 'G' comes after the second stage has built its CRC tables, well inside the
// host's answer wait; then the time one byte of a 'V' range takes, from the 'G' to the piece's
// CRC (one piece of 64 KiB).
TEST_F(SecondStageTest, VerifyStatesPerByte) {
  w_.Send(VerifyFrame(0, 0x10000, 0x10000));
  const States sent = w_.board().HostSendDone();
  ASSERT_EQ(w_.Receive(5010.0), std::optional<std::uint8_t>('G'));
  const States g_at = w_.board().Now();
  const States tables = g_at - sent - w_.ByteTime();
  std::vector<std::uint8_t> crc;
  while (crc.size() < 4) {
    const auto b = w_.Receive(5010.0);
    ASSERT_TRUE(b.has_value());
    crc.push_back(*b);
  }
  const States took = w_.board().Now() - g_at - 4 * w_.ByteTime();
  const double per_byte = static_cast<double>(took) / 0x10000;
  std::printf("CRC-32 tables: %llu states (%.1f ms at 16 MHz) before the 'G'\n",
              static_cast<unsigned long long>(tables), w_.board().StatesToMilliseconds(tables));
  std::printf("CRC-32: %.1f states a byte (64 KiB in %.1f ms at 16 MHz)\n", per_byte,
              w_.board().StatesToMilliseconds(took));
  const auto expected = VerifyAnswer(w_.board().FlashContents(), 0, 0x10000, 0x10000);
  EXPECT_EQ(crc, std::vector<std::uint8_t>(expected.begin() + 1, expected.end()));
  EXPECT_LE(per_byte, 35.0);
  EXPECT_LE(tables, 160'000u) << "more than 10 ms at 16 MHz before the 'G'";
}

// The CRC tables live in the frame buffer: a 'B' frame that fills the whole buffer after a 'V'
// is programmed as sent, and the 'V' after it builds its tables again and answers the right CRCs.
TEST_F(SecondStageTest, BulkFrameAfterVerifyAndVerifyAfterIt) {
  constexpr auto kFrame = static_cast<std::uint32_t>(kMaxFrameBytes);
  const auto first = Pattern(kFrame, 80);
  ASSERT_EQ(Answers(BulkFrame(0, first)), BulkDone(0, first.size()));
  const std::uint8_t* flash = w_.board().FlashContents();
  EXPECT_EQ(Answers(VerifyFrame(0, kFrame, 0x400)), VerifyAnswer(flash, 0, kFrame, 0x400));
  const auto second = Pattern(kFrame, 90);
  EXPECT_EQ(Answers(BulkFrame(kFrame, second)), BulkDone(kFrame, second.size()));
  EXPECT_TRUE(w_.FlashEquals(0, first));
  EXPECT_TRUE(w_.FlashEquals(kFrame, second));
  EXPECT_EQ(Answers(VerifyFrame(0, 2 * kFrame + 7, 0x400)), VerifyAnswer(flash, 0, 2 * kFrame + 7, 0x400));
}

// 'V' parameters out of range: 'P', halted.
struct RefusedVerify {
  const char* name;
  std::uint32_t address, length, piece;
};

// A failing case is named by its name, not printed as the bytes of the struct.
void PrintTo(const RefusedVerify& c, std::ostream* os) { *os << c.name; }

class VerifyRefusalTest : public SecondStageTest, public ::testing::WithParamInterface<RefusedVerify> {};

TEST_P(VerifyRefusalTest, IsAnsweredP) {
  const RefusedVerify& c = GetParam();
  EXPECT_EQ(Answers(VerifyFrame(c.address, c.length, c.piece)), std::vector<std::uint8_t>{'P'});
  w_.Send(VerifyFrame(0, 32, 32));
  EXPECT_EQ(w_.Receive(3000.0), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Refused, VerifyRefusalTest,
                         ::testing::Values(RefusedVerify{"Empty", 0, 0, 32},
                                           RefusedVerify{"PastTheFlash", 0x1FFF0, 0x11, 32},
                                           RefusedVerify{"WrapsAround", 0xFFFFFFF0, 0x20, 32},
                                           RefusedVerify{"PieceZero", 0, 64, 0},
                                           RefusedVerify{"PieceNotAMultipleOf32", 0, 64, 48}),
                         [](const auto& info) { return std::string(info.param.name); });

// While it runs, the second stage writes only its stack, its variables and its frame buffer.
TEST_F(SecondStageTest, WritesOnlyItsVariablesStackAndBuffer) {
  ASSERT_EQ(Answers(BulkFrame(0, Pattern(kMaxFrameBytes, 60))), BulkDone(0, Pattern(kMaxFrameBytes, 60).size()));
  ASSERT_EQ(Answers(VerifyFrame(0, 0x1000, 0x100)).size(), 1u + 16u * 4u);
  for (const auto& e : w_.log().stray) {
    if (e.at < started_at_) continue;
    EXPECT_TRUE(e.address >= kStageWritableFrom && e.address + e.size <= kStageWritableEnd)
        << std::hex << e.address << " at " << std::dec << e.at;
  }
}

// The slowest frame: 3072 bytes whose every block takes all 402 pulses. The time from the
// frame's last byte to its answer is what the host must wait at most (kWorstFrameStates).
class WorstFrameTest : public SecondStageTest {
 protected:
  static sim::BoardOptions SlowFlash() {
    sim::BoardOptions options;
    options.flash_faults.pulses_per_bit = 402;
    return options;
  }
  WorstFrameTest() : SecondStageTest(SlowFlash()) {}
};

// Meanwhile a progress byte tells of each block: the longest gap between two answers is one block's
// worst programming (kWorstBlockStates), which is how long the host waits for a sign of life.
TEST_F(WorstFrameTest, EveryBlockAt402PulsesStaysWithinTheWorstFrameTime) {
  const auto payload = Pattern(kMaxFrameBytes, 70);
  w_.Send(BulkFrame(0, payload));
  const States sent = w_.board().HostSendDone();
  std::vector<std::uint8_t> answers;
  States last = sent;
  States longest_gap = 0;
  while (const auto b = w_.Receive(answers.empty() ? 60000.0 : 1000.0)) {
    answers.push_back(*b);
    longest_gap = std::max(longest_gap, w_.board().Now() - last);
    last = w_.board().Now();
  }
  ASSERT_EQ(answers, BulkDone(0, payload.size()));
  const States took = last - sent - w_.ByteTime();
  std::printf("longest gap between two answers: %llu states (%.1f ms)\n", static_cast<unsigned long long>(longest_gap),
              w_.board().StatesToMilliseconds(longest_gap));
  EXPECT_LE(longest_gap, kWorstBlockStates);
  std::printf("worst 'B' frame of %zu bytes: %llu states, %.1f ms at 16 MHz (%llu states a block)\n", kMaxFrameBytes,
              static_cast<unsigned long long>(took), w_.board().StatesToMilliseconds(took),
              static_cast<unsigned long long>(took / 96));
  EXPECT_TRUE(w_.FlashEquals(0, payload));
  EXPECT_EQ(w_.board().FlashPulses().size(), 96u * 402u);
  EXPECT_TRUE(w_.board().FlashViolations().empty());
  EXPECT_LE(took, kWorstFrameStates);
  EXPECT_GE(took, kWorstFrameStates * 95 / 100) << "kWorstFrameStates is far above what the frame takes";
}

// A whole 128 KiB image at 500000 bit/s: the rate change at the first stage, the download and
// frames of 3072 bytes at the new rate, no byte overrun, and the flash memory equal to the image,
// which the 'V' answers confirm.
TEST(SecondStageImageTest, WholeImageAt500000BitsPerSecond) {
  WriterBoard w;
  ASSERT_TRUE(w.Boot(kExtendedImage));
  std::vector<std::uint8_t> image(sim::Board::kFlashSize);
  std::mt19937 random(5826);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  for (std::size_t i = 0x4000; i < 0x4400; ++i) image[i] = 0xFF;  // blank blocks inside a frame

  auto exchange = [&](const std::vector<std::uint8_t>& bytes) {
    w.Send(bytes);
    return w.Receive(5010.0);
  };
  auto bulk = [&](std::uint32_t at, const std::vector<std::uint8_t>& payload) {
    w.Send(BulkFrame(at, payload));
    return ReceiveAnswers(w, 5010.0);
  };
  ASSERT_EQ(exchange(CommandFrame(kRate, {1, 0, 0})), std::optional<std::uint8_t>('G'));
  w.SetHostRate(500000);
  w.Receive(2.0);
  ASSERT_EQ(exchange(DownloadFrame(kSecondStageAddress, kSecondStage)), std::optional<std::uint8_t>('G'));
  const States start = w.board().Now();
  for (std::size_t at = 0; at < image.size(); at += kMaxFrameBytes) {
    const std::size_t n = std::min(kMaxFrameBytes, image.size() - at);
    const std::vector<std::uint8_t> payload(image.begin() + static_cast<std::ptrdiff_t>(at),
                                            image.begin() + static_cast<std::ptrdiff_t>(at + n));
    ASSERT_EQ(bulk(static_cast<std::uint32_t>(at), payload), BulkDone(static_cast<std::uint32_t>(at), n)) << at;
  }
  std::printf("128 KiB through 'B' frames at 500000 bit/s: %.0f ms\n",
              w.board().StatesToMilliseconds(w.board().Now() - start));
  EXPECT_TRUE(w.FlashEquals(0, image));
  EXPECT_EQ(w.board().HostFramingErrors(), 0u);
  EXPECT_TRUE(w.board().FlashViolations().empty());
  EXPECT_EQ(w.board().FlashPulses().size(), image.size() / 32 - 0x400 / 32);
  w.Send(VerifyFrame(0, sim::Board::kFlashSize, 8192));
  std::vector<std::uint8_t> answer;
  while (auto b = w.Receive(answer.empty() ? 5010.0 : 1000.0)) answer.push_back(*b);
  EXPECT_EQ(answer, VerifyAnswer(image.data(), 0, sim::Board::kFlashSize, 8192));
}

}  // namespace
}  // namespace zq::target::testing
