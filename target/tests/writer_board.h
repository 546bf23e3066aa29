#pragma once
// A simulated ZQ5826 board with the writer program downloaded through the chip's boot program, as
// the host does it, plus a record of every write the writer program makes on the bus.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/flash.h"
#include "sim/chip/sci.h"
#include "sim/chip/watchdog.h"
#include "target/loader_image.h"

namespace zq::target::testing {

using sim::Address;
using sim::States;

// The writer program's fixed RAM addresses, and the registers it uses as the simulator maps them.
inline constexpr Address kProgramData = 0xFFF700;
inline constexpr Address kReprogramData = 0xFFF720;
inline constexpr Address kBlockAddress = 0xFFF740;
inline constexpr Address kNextWriteAddress = 0xFFF744;
inline constexpr Address kPulseCount = 0xFFF748;
inline constexpr Address kFrameBuffer = 0xFFF750;
inline constexpr Address kVariablesEnd = 0xFFF774;  // one past the frame buffer
inline constexpr Address kStackTop = 0xFFFF00;
inline constexpr unsigned kStackLimit = 10;  // bytes of stack the program may use
inline constexpr Address kFlmcr1 = sim::Flash::kFlmcr1;
inline constexpr Address kWatchdogWrite = sim::Watchdog::kBase;
inline constexpr Address kSmr1 = sim::Sci::kSmr;
inline constexpr Address kBrr1 = sim::Sci::kBrr;
inline constexpr Address kScr1 = sim::Sci::kScr;
inline constexpr Address kScmr1 = sim::Sci::kScmr;
inline constexpr std::uint8_t kFlmcr1ProgramBits =
    sim::Flash::kSwe | sim::Flash::kPsu | sim::Flash::kPv | sim::Flash::kP;

inline constexpr States kStatesPerCount = 16;
// The receive timeout as documented for the protocol: 20000 polls, about 33.1 million states.
inline constexpr States kDocumentedReceiveTimeout = 33'100'000;
// The second stage's wait for the next byte of a bulk frame's payload: about 0.1 s (1.6 million
// states at 16 MHz), a twentieth of the receive timeout.
inline constexpr States kPayloadGapTimeout = kDocumentedReceiveTimeout / 20;

// Every write the CPU made on the bus while the writer program ran, sorted by where it went.
struct WriteLog {
  struct Entry {
    Address address;
    unsigned size;
    States at;
  };
  std::vector<Entry> registers;  // FLMCR1, watchdog, SCI1
  std::vector<Entry> flash;      // the flash memory area (latches and dummy writes)
  std::vector<Entry> stray;      // RAM outside the variables, the image and the stack limit
  Address lowest_stack = kStackTop;
  States first_write = sim::kNever;  // the writer program's first write: its start, give or take
};

// One command frame: command byte, length byte and 32 data bytes (or as many bytes as given).
std::vector<std::uint8_t> Frame(std::uint8_t command, std::uint8_t length, const std::vector<std::uint8_t>& data);
std::vector<std::uint8_t> WriteFrame(const std::vector<std::uint8_t>& data);
// 32 bytes following a simple pattern that differs with `seed` and has 0 and 1 bits in each byte.
std::vector<std::uint8_t> Block(unsigned seed);

class WriterBoard {
 public:
  explicit WriterBoard(sim::BoardOptions options = {});

  // Powers the board on in boot mode, downloads `image` through the boot program with the echo of
  // every byte, waits for the erase report and the writer program's 'A' and 'G' (the extended
  // writer's first stage: and the two bytes of its channel setting, FirstStageSetting).
  ::testing::AssertionResult Boot(const std::array<std::uint8_t, kLoaderImageSize>& image = kLoaderImage);

  // Queues bytes on the host's side of the line, at the host's bit rate (9600 unless changed).
  void Send(const std::vector<std::uint8_t>& bytes);
  // The host's bit rate for what it sends and receives from now on.
  void SetHostRate(int bit_rate) {
    host_rate_ = bit_rate;
    board_.SetHostLine(bit_rate);
  }
  // The next byte from the chip within `ms` of simulated time.
  std::optional<std::uint8_t> Receive(double ms);
  // Sends a frame and returns the answer (none after the host's answer time-out of 5010 ms).
  std::optional<std::uint8_t> Exchange(const std::vector<std::uint8_t>& frame);

  // Reads a register or RAM through the bus, as the CPU would (costs a few states).
  std::uint8_t Read8(Address address);
  std::uint32_t Ram32(Address address);
  std::uint16_t Ram16(Address address);
  bool FlashEquals(Address address, const std::vector<std::uint8_t>& bytes) const;
  bool FlashErased(Address address, std::size_t size) const;

  // States one byte takes on the line at 9600 bit/s.
  States ByteTime() const;
  sim::Board& board() { return board_; }
  const WriteLog& log() const { return log_; }
  States writer_ready_at() const { return ready_at_; }

  // SMR1 and BRR1 as the first stage sent them after its 'A' 'G'.
  const std::array<std::uint8_t, 2>& FirstStageSetting() const { return first_stage_setting_; }

 private:
  void Record(Address address, unsigned size, States at);

  sim::Board board_;
  Address load_address_;
  WriteLog log_;
  States ready_at_ = 0;
  int host_rate_ = 9600;
  std::array<std::uint8_t, 2> first_stage_setting_{};
};

}  // namespace zq::target::testing
