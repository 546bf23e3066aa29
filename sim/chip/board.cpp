// Placeholder board: the real one lands with the peripherals. It keeps the published interface
// linkable for the modules that build against it.
#include "sim/chip/board.h"

#include <cmath>
#include <vector>

namespace zq::sim {

std::string ToString(FlashViolation::Kind) { return "flash procedure violation"; }

struct Board::Impl {
  BoardOptions options;
  States now = 0;
  std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(kFlashSize, 0xFF);
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(kRamSize, 0x00);
  std::vector<FlashViolation> violations;
  std::vector<FlashPulse> pulses;
  std::vector<ResetEvent> resets;
  LineObserver observer;
};

Board::Board(BoardOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }
Board::~Board() = default;
void Board::PowerOnBootMode() { impl_->now = 0; }
void Board::PowerOnUserMode() { impl_->now = 0; }
void Board::HostSend(std::uint8_t, int) {}
States Board::HostSendDone() const { return impl_->now; }
std::optional<std::uint8_t> Board::HostReceive(States timeout) {
  impl_->now += timeout;
  return std::nullopt;
}
std::optional<std::uint8_t> Board::HostPoll() { return std::nullopt; }
std::uint64_t Board::HostFramingErrors() const { return 0; }
void Board::RunFor(States states) { impl_->now += states; }
void Board::RunUntil(States t) {
  if (t > impl_->now) impl_->now = t;
}
States Board::Now() const { return impl_->now; }
double Board::clock_hz() const { return impl_->options.clock_hz; }
States Board::MillisecondsToStates(double ms) const {
  return static_cast<States>(std::llround(ms * impl_->options.clock_hz / 1000.0));
}
double Board::StatesToMilliseconds(States states) const {
  return static_cast<double>(states) * 1000.0 / impl_->options.clock_hz;
}
const std::uint8_t* Board::FlashContents() const { return impl_->flash.data(); }
std::uint8_t* Board::Ram() { return impl_->ram.data(); }
const std::vector<FlashViolation>& Board::FlashViolations() const { return impl_->violations; }
const std::vector<FlashPulse>& Board::FlashPulses() const { return impl_->pulses; }
const std::vector<ResetEvent>& Board::Resets() const { return impl_->resets; }
std::string Board::StopReason() const { return {}; }
std::vector<std::pair<Address, Address>> Board::RamWrittenRanges() const { return {}; }
States Board::LastLineActivity() const { return 0; }
void Board::SetLineObserver(LineObserver observer) { impl_->observer = std::move(observer); }

}  // namespace zq::sim
