#include "simline/sim_line.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zq::sim {
namespace {

class SimulatedLine : public zq::link::SerialLine {
 public:
  explicit SimulatedLine(Board& board) : board_(board) {}

  // The port's fixed settings: 9600 bit/s, 8 data bits, no parity, one stop bit.
  void Setup() override {
    bit_rate_ = kSimulatedLineBitRate;
    board_.SetHostLine(bit_rate_, HostLineFormat{});
  }

  void Send(const std::uint8_t* bytes, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) board_.HostSend(bytes[i], bit_rate_);
    sent_at_ = board_.Now();
  }

  // The simulated host UART makes any rate; the board's receiver samples at its own.
  bool SetBitRate(int rate) override {
    if (rate <= 0) return false;
    bit_rate_ = rate;
    board_.SetHostLine(bit_rate_, HostLineFormat{});
    return true;
  }

  int BitRate() const override { return bit_rate_; }

  std::optional<std::uint8_t> Receive() override {
    return board_.HostReceive(board_.MillisecondsToStates(zq::link::kAnswerTimeoutMs));
  }

  // As a native port does, the wait starts once the host's bytes have left the wire.
  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override {
    const States now = board_.Now();
    const States drained = board_.HostSendDone() > now ? board_.HostSendDone() - now : 0;
    return board_.HostReceive(drained + board_.MillisecondsToStates(wait_ms));
  }

  // Virtual time stands still between calls, so the board runs from where the last Send left it.
  std::optional<std::uint8_t> ReceiveSoonAfterSend(int wait_us) override {
    const States end = sent_at_ + board_.MillisecondsToStates(wait_us / 1000.0);
    const States now = board_.Now();
    if (end < now) return std::nullopt;
    return board_.HostReceive(end - now);
  }

 private:
  Board& board_;
  int bit_rate_ = kSimulatedLineBitRate;
  States sent_at_ = 0;  // the board's time when the last Send was made
};

}  // namespace

std::unique_ptr<zq::link::SerialLine> MakeSimulatedLine(Board& board) { return std::make_unique<SimulatedLine>(board); }

zq::link::PortOpener SimulatedPortOpener(Board& board) {
  return [&board](const std::string&) { return MakeSimulatedLine(board); };
}

}  // namespace zq::sim
