#include "target/tests/writer_board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"

namespace zq::target::testing {

namespace {

constexpr double kAnswerTimeoutMs = 5010.0;  // what the host waits for any one byte
constexpr int kHandshakeZeros = 11;

// The upper range begins above kStackTop (0xFFFF00), so stack writes are not taken for register
// writes.
bool IsRegister(Address a) { return a >= 0xFFFF10 || (a >= 0xFEE000 && a < 0xFEF000); }

}  // namespace

// The length byte goes out as given and is not checked against data.size(), so a frame may
// contradict itself.
std::vector<std::uint8_t> Frame(std::uint8_t command, std::uint8_t length, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> frame(2 + data.size());
  frame[0] = command;
  frame[1] = length;
  std::copy(data.begin(), data.end(), frame.begin() + 2);
  return frame;
}

std::vector<std::uint8_t> WriteFrame(const std::vector<std::uint8_t>& data) { return Frame('W', 0x22, data); }

// The same seed gives the same 32 bytes, so a test can rebuild the expected flash contents instead
// of keeping them.
std::vector<std::uint8_t> Block(unsigned seed) {
  std::vector<std::uint8_t> block(32);
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : block) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  // Make sure the block really programs something and keeps some bits erased.
  block[0] = 0x5A;
  block[31] = 0xA5;
  return block;
}

WriterBoard::WriterBoard(sim::BoardOptions options) : board_(options), load_address_(options.boot.load_address) {}

::testing::AssertionResult WriterBoard::Boot(const std::array<std::uint8_t, kLoaderImageSize>& image) {
  board_.PowerOnBootMode();
  auto expect = [&](std::uint8_t want, const char* step) -> ::testing::AssertionResult {
    const auto got = Receive(kAnswerTimeoutMs);
    if (!got) {
      char pc[16];
      std::snprintf(pc, sizeof pc, "0x%06X", static_cast<unsigned>(board_.cpu().Pc()));
      return ::testing::AssertionFailure()
             << step << ": no answer (CPU at " << pc << "; " << board_.StopReason() << ")";
    }
    if (*got != want) {
      char text[48];
      std::snprintf(text, sizeof text, ": answer 0x%02X, expected 0x%02X", *got, want);
      return ::testing::AssertionFailure() << step << text;
    }
    return ::testing::AssertionSuccess();
  };

  Send(std::vector<std::uint8_t>(kHandshakeZeros, 0x00));
  if (auto r = expect(0x00, "bit-rate handshake"); !r) return r;
  Send({0x55});
  if (auto r = expect(0xAA, "0x55 handshake"); !r) return r;
  const std::uint8_t size_hi = static_cast<std::uint8_t>(image.size() >> 8);
  const std::uint8_t size_lo = static_cast<std::uint8_t>(image.size());
  for (std::uint8_t b : {size_hi, size_lo}) {
    Send({b});
    if (auto r = expect(b, "size echo"); !r) return r;
  }
  for (std::size_t i = 0; i < image.size(); ++i) {
    Send({image[i]});
    if (auto r = expect(image[i], "program byte echo"); !r) return r << " at index " << i;
  }
  // From here on the CPU runs only the writer program.
  board_.bus().SetWriteObserver([this](Address a, unsigned size, States at) { Record(a, size, at); });
  if (auto r = expect(0xAA, "erase report"); !r) return r;
  if (auto r = expect('A', "writer start 'A'"); !r) return r;
  if (auto r = expect('G', "writer start 'G'"); !r) return r;
  if (image == kExtendedImage) {
    // The first stage goes on with its channel's setting: SMR1, BRR1.
    for (std::uint8_t& b : first_stage_setting_) {
      const auto got = Receive(kAnswerTimeoutMs);
      if (!got) return ::testing::AssertionFailure() << "first stage: no channel setting after 'A' 'G'";
      b = *got;
    }
  }
  ready_at_ = board_.Now();
  return ::testing::AssertionSuccess();
}

// The bus calls this through a captured this pointer, so the object must stay in place once Boot
// has installed it.
void WriterBoard::Record(Address a, unsigned size, States at) {
  log_.first_write = std::min(log_.first_write, at);
  if (a < sim::Board::kFlashSize) {
    log_.flash.push_back({a, size, at});
    return;
  }
  if (IsRegister(a)) {
    log_.registers.push_back({a, size, at});
    return;
  }
  // One past the last byte written, so a write that straddles the end of an area does not count as
  // inside it.
  const Address end = a + size;
  const bool in_variables = a >= kProgramData && end <= kVariablesEnd;
  const bool in_image = a >= load_address_ && end <= load_address_ + kLoaderImageSize;
  // Writes into the image are left out, or one lying below the stack would pass for deep stack
  // use.
  const bool in_stack_area = a >= kVariablesEnd && a < kStackTop && !in_image;
  if (in_stack_area) log_.lowest_stack = std::min(log_.lowest_stack, a);
  // With a limit of 10 the stack spans 0xFFFEF6 to 0xFFFEFF; a longword at 0xFFFEF4 starts too low
  // and is stray unless the image covers it.
  const bool in_stack = a >= kStackTop - kStackLimit && end <= kStackTop;
  if (!in_variables && !in_image && !in_stack) log_.stray.push_back({a, size, at});
}

void WriterBoard::Send(const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) board_.HostSend(b, host_rate_);
}

std::optional<std::uint8_t> WriterBoard::Receive(double ms) {
  return board_.HostReceive(board_.MillisecondsToStates(ms));
}

// Takes one byte; the rest of a longer answer needs further Receive calls.
std::optional<std::uint8_t> WriterBoard::Exchange(const std::vector<std::uint8_t>& frame) {
  Send(frame);
  return Receive(kAnswerTimeoutMs);
}

std::uint8_t WriterBoard::Read8(Address address) { return board_.bus().Read8(address); }

std::uint32_t WriterBoard::Ram32(Address address) { return (std::uint32_t{Ram16(address)} << 16) | Ram16(address + 2); }

// Indexes the RAM array without a range check, high byte first, so the address must lie in RAM.
std::uint16_t WriterBoard::Ram16(Address address) {
  const std::uint8_t* ram = board_.Ram() + (address - sim::Board::kRamBase);
  return static_cast<std::uint16_t>((ram[0] << 8) | ram[1]);
}

bool WriterBoard::FlashEquals(Address address, const std::vector<std::uint8_t>& bytes) const {
  return std::memcmp(board_.FlashContents() + address, bytes.data(), bytes.size()) == 0;
}

bool WriterBoard::FlashErased(Address address, std::size_t size) const {
  const std::uint8_t* p = board_.FlashContents() + address;
  return std::all_of(p, p + size, [](std::uint8_t b) { return b == 0xFF; });
}

// Ten bits a byte (start, eight data, stop) take about 1.04 ms; SetHostRate does not change this
// result.
States WriterBoard::ByteTime() const { return board_.MillisecondsToStates(10.0 * 1000.0 / 9600.0); }

}  // namespace zq::target::testing
