#pragma once
// The chip's boot program, as a C++ stand-in that uses SCI1 through its registers.
//
// After a reset in boot mode it watches the receive line for the host's run of 0x00 bytes at 2400,
// 4800 or 9600 bit/s: a 0x00 character holds the line low for 9 bit times (start bit and 8 zero
// data bits), so the length of that low period gives the host's bit time. After three such periods
// that agree on one of those rates it sets BRR for the rate (SMR clock select 0, the rate within
// 2.5 % of the host's), enables the transmitter and receiver and answers 0x00. A rate it cannot
// reach that closely at this clock gets no answer. Then: 0x55 is answered 0xAA; the next two bytes
// are the program size, high byte first, each echoed; the program bytes are echoed and stored from
// the load address on. A size of 0, or one that would reach kBootAreaEnd, gets no echo of its low
// byte, and the boot program stops. After the last byte it erases the whole flash memory, answers
// 0xAA (0xFF if the erase fails, and stops), waits for that byte to leave the transmitter and starts
// the CPU at the load address. Bytes outside this sequence, and bytes received with an error, get
// no answer.

#include <cstdint>
#include <deque>
#include <functional>

#include "sim/chip/board_options.h"
#include "sim/chip/flash.h"
#include "sim/chip/sci.h"

namespace zq::sim {

class BootProgram : public Clocked {
 public:
  enum class Phase {
    kHalted,     // not running (user mode, or the chip is being reset)
    kMeasuring,  // waiting for the host's run of 0x00 bytes
    kConfirm,    // bit rate set, waiting for 0x55
    kSizeHigh,
    kSizeLow,
    kProgram,
    kErasing,
    kStarting,    // 0xAA sent, waiting for it to leave the transmitter
    kHandedOver,  // the downloaded program runs
    kStopped,     // an erase failure or a size that does not fit: silent until reset
  };

  // The bit rates the boot program can lock to.
  static constexpr int kRates[] = {2400, 4800, 9600};
  // Consecutive 0x00 characters at one rate needed to lock.
  static constexpr int kZerosToLock = 3;
  // From a received byte (or the end of a measured 0x00) to the boot program's reaction.
  static constexpr States kReactionStates = 100;

  // `start` hands the CPU over to the downloaded program at the given address.
  BootProgram(BootOptions options, double clock_hz, Sci& sci, Flash& flash, std::uint8_t* ram, Address ram_base,
              std::uint32_t ram_size, std::function<void(Address)> start);

  // Begins again after a reset in boot mode.
  void Restart(States now);
  void Halt();

  void Advance(States now) override;
  States NextEvent() const override;
  // The SCI received a character (the board forwards it).
  void OnReceived(const UartCharacter& c);

  Phase phase() const { return phase_; }
  // The bit rate the boot program locked to, or 0.
  int locked_rate() const { return locked_rate_; }
  std::uint16_t program_size() const { return size_; }
  const BootOptions& options() const { return options_; }

 private:
  void Measure(States now);
  void HandleByte(std::uint8_t byte);
  void Send(std::uint8_t byte);
  void FlushTransmit();

  BootOptions options_;
  double clock_hz_;
  Sci& sci_;
  Flash& flash_;
  std::uint8_t* ram_;
  Address ram_base_;
  std::uint32_t ram_size_;
  std::function<void(Address)> start_;

  Phase phase_ = Phase::kHalted;
  States now_ = 0;
  States wake_at_ = kNever;
  double scan_from_ = 0;
  int zeros_ = 0;
  int zeros_rate_ = 0;
  int locked_rate_ = 0;
  std::uint16_t size_ = 0;
  std::uint32_t received_ = 0;
  std::deque<std::uint8_t> transmit_;
};

}  // namespace zq::sim
