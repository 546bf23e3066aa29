#pragma once
// The extended writer's two stages on the simulated chip: the frames of their commands, a CRC-32
// to check the 'V' answers against, and a board with the first stage started (and, on request,
// the second stage downloaded).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "target/tests/writer_board.h"

namespace zq::target::testing {

// Command bytes of the two stages.
inline constexpr std::uint8_t kDownload = 'D';
inline constexpr std::uint8_t kBulk = 'B';
inline constexpr std::uint8_t kVerify = 'V';
inline constexpr std::uint8_t kRate = 'R';

// second_stage.s's next write address variable.
inline constexpr Address kStageNextWriteAddress = 0xFFFF04;
// What the second stage may write while it runs: its reprogram data and command frame up to its
// frame buffer, the frame buffer (0xFFF300-0xFFFEFF), and its variables and stack above it, to the
// end of the on-chip RAM.
inline constexpr Address kStageWritableFrom = 0xFFF2E0;
inline constexpr Address kStageWritableEnd = 0xFFFF20;
// The second stage's frame buffer starts here (the first stage's image sits there until then).
inline constexpr Address kStageBuffer = 0xFFF300;

// A 34-byte command frame: command, 0x22, `data` zero-filled to 32 bytes.
std::vector<std::uint8_t> CommandFrame(std::uint8_t command, const std::vector<std::uint8_t>& data);
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x);
void Put16(std::vector<std::uint8_t>& v, std::uint16_t x);
// The CRC-16 of the protocol (polynomial 0x1021, initial value 0xFFFF, MSB first, no final XOR)
// and the standard CRC-32 (reflected, polynomial 0xEDB88320, initial and final XOR 0xFFFFFFFF),
// each one bit at a time, as the checks for the writer's own.
std::uint16_t Crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF);
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// A 'D' frame for `bytes` at `address` (CRC field `crc`, the bytes' own CRC-16 if none) followed
// by the bytes themselves.
std::vector<std::uint8_t> DownloadFrame(std::uint32_t address, std::span<const std::uint8_t> bytes,
                                        std::optional<std::uint16_t> crc = std::nullopt);
// A 'B' frame for `payload` at `address`: header and payload, as the host sends them.
struct BulkParts {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> payload;
  std::optional<std::uint16_t> count;      // N as sent (the payload's size if none)
  std::optional<std::uint16_t> not_count;  // NOT N as sent (the complement of N if none)
  std::optional<std::uint16_t> crc;        // the CRC field (the right one if none)
};
std::vector<std::uint8_t> BulkFrame(const BulkParts& parts);
std::vector<std::uint8_t> BulkFrame(std::uint32_t address, const std::vector<std::uint8_t>& payload);
std::vector<std::uint8_t> VerifyFrame(std::uint32_t address, std::uint32_t length, std::uint32_t piece);
// The answer 'G' and the CRC-32s of the pieces of `flash`[address, address + length), as the
// second stage sends them for a 'V' frame.
std::vector<std::uint8_t> VerifyAnswer(const std::uint8_t* flash, std::uint32_t address, std::uint32_t length,
                                       std::uint32_t piece);
// The answers of a 'B' frame of `length` bytes at `address` that the second stage has programmed:
// for each block, once it is done, 0x80 + bits 11-5 of its address; then 'G'.
std::vector<std::uint8_t> BulkDone(std::uint32_t address, std::size_t length);
// The first byte from the writer within `first_ms` and what follows it within `next_ms` of each byte.
std::vector<std::uint8_t> ReceiveAnswers(WriterBoard& w, double first_ms, double next_ms = 5.0);
// `n` bytes that program something in every block and are never 32 x 0xFF.
std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed);

// A board with the first stage started ('A' 'G' read).
class TwoStageTest : public ::testing::Test {
 protected:
  explicit TwoStageTest(sim::BoardOptions options = {}) : w_(options) {}
  void SetUp() override { ASSERT_TRUE(w_.Boot(kExtendedImage)); }

  // The first answer to `bytes` within `first_ms` and what follows it within `next_ms` of each byte
  // (a 'V' piece of 8 KiB takes about 50 ms).
  std::vector<std::uint8_t> Answers(const std::vector<std::uint8_t>& bytes, double first_ms = 5010.0,
                                    double next_ms = 5.0);
  // Downloads the second stage; true when the first stage answered 'G'.
  ::testing::AssertionResult StartSecondStage();
  // Changes both ends of the line to 500000 bit/s ('R' at the first stage).
  ::testing::AssertionResult GoFast();

  WriterBoard w_;
};

}  // namespace zq::target::testing
