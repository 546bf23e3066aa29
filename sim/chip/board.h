#pragma once
// A whole ZQ5826 board: the H8/300H core, its bus, SCI1 and SCI0, the flash memory, the watchdog, the
// interrupt controller, the 16-bit timer, the two 8-bit timer pairs, the A/D converter, module stop, the internal I/O
// areas of the modules that are not modelled, the boot program stand-in, and the host's end of the
// serial line. The on-chip modules are one list (devices(); each declares its registers, interrupt
// sources, pins and module stop bit: peripheral.h), which the board walks to map, wire and reset
// them; the scheduler (scheduler.h) runs the CPU between the events of the modules, of the far ends
// of the serial lines (serial_host.h), of the boot program and of the pins driven from outside. A
// timer feature that software selects but the board does not model (an external clock, synchronous
// operation, phase counting, TOLR) gets one "not modelled: ..." line in BusLog.
//
// The memory map is the H8/306x group's (chip_facts.h): flash 0x000000-0x01FFFF, on-chip RAM
// 0xFFEF20-0xFFFF1F, internal I/O 0xFEE000-0xFEE0FF and 0xFFFF20-0xFFFFE9. The first access to an
// unmapped address, and the first to each register of a module that is not modelled, are logged
// (BusLog) with the address, the access size, read or write and the PC; with `strict_bus` an
// unmapped access also stops the CPU after its instruction.
//
// Everything runs in virtual time, counted in CPU states since the board was made. Nothing here sleeps or
// reads the wall clock: a test or a tool decides how fast virtual time passes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/chip/board_options.h"
#include "sim/chip/flash_records.h"
#include "sim/chip/pin_drives.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Bus;
class Cpu;
class Sci;
class Flash;
class Watchdog;
class BootProgram;
class InterruptController;
class SerialWire;
class Ports;
class SerialHost;
class DeviceList;

// A reset of the chip other than power-on (watchdog overflow).
struct ResetEvent {
  States at;
  std::string reason;
};

// Whether the CPU has come to an end that nothing on the board can change, and which.
enum class BoardStop {
  kRunning,        // running, or held by the boot program or a reset: it goes on by itself
  kHalted,         // in a branch to itself (the halt loop of a program that is done)
  kAsleepForGood,  // in SLEEP, with nothing that could wake it
  kFault,          // stopped on an unknown instruction or a fetch from an unmapped address
};

// One direction of a serial channel's line as a signal: its pin name and the wire.
struct SerialLine {
  const char* name;
  const SerialWire* wire;
};

class Board {
 public:
  explicit Board(BoardOptions options = {});
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Power-on in boot mode: the boot program stand-in waits for the host's run of 0x00 bytes. The
  // flash contents and RAM are kept from before (a new board starts erased: all 0xFF). Time keeps
  // counting from the board's creation, and the records below (violations, pulses, resets, RAM
  // writes) cover everything since then.
  void PowerOnBootMode();
  // Power-on in user mode: the CPU starts from the reset vector in flash (runs programmed code).
  void PowerOnUserMode();

  // The host's end of the line (the PC's UART). The byte is queued on the wire behind earlier
  // bytes of the host and takes 10 bit times at `bit_rate` (8 data bits, no parity, one stop bit,
  // unless SetHostLine chose another format).
  // A byte sent at a rate the chip's SCI is not set to is sampled at the chip's rate, so it arrives
  // with a framing error or garbled, as on a real line. `bit_rate` is also the rate at which the
  // host receives from then on; 0 keeps the host's current rate.
  void HostSend(std::uint8_t byte, int bit_rate = 9600);
  // Sets the host UART's bit rate and character format for what it sends and receives from now on
  // (HostSend's `bit_rate` sets the rate alone).
  void SetHostLine(int bit_rate, HostLineFormat format = {});
  // With `follow`, the host UART sends and receives at SCI1's bit rate and in its character format
  // as they stand at each character, once the firmware has switched SCI1's transmitter or receiver
  // on (a host set to whatever the firmware chose; SerialHost::Follow); SetHostLine and HostSend's
  // rate apply before that, and again once it stops following.
  void SetHostFollowsChip(bool follow);
  // The time at which the last byte the host queued has left the wire.
  States HostSendDone() const;
  // Runs the board until a byte from the chip has fully arrived at the host, or `timeout` states
  // have passed; returns the byte, or none.
  std::optional<std::uint8_t> HostReceive(States timeout);
  // When the next character the chip has already begun to send will have arrived at the host (or
  // at its adapter, which may hold it longer), or the adapter hands over bytes it holds, or
  // kNever (for pacing a real-time host without polling too often).
  States NextHostArrival() const;
  // A byte that has arrived at the host by Now(), without running the board.
  std::optional<std::uint8_t> HostPoll();
  // Drops the chip's bytes that the host has not read yet, including those its adapter still holds.
  void DropBytesToHost();
  // Bytes that the host received with a framing error (sent by the chip at another rate).
  std::uint64_t HostFramingErrors() const;

  // Run the board; while the CPU has a debug stop pending (Cpu::DebugHalted) they return at once.
  void RunFor(States states);
  void RunUntil(States t);
  // Runs until `t`, or until `done` returns true: it is asked after every event the board handles.
  // An observer that has seen what it waits for between events (a pin listener) ends the CPU's
  // run with bus().EndRunBy(Now()), so that it is asked after the instruction in progress.
  void RunUntil(States t, const std::function<bool()>& done);
  States Now() const;
  double clock_hz() const;
  States MillisecondsToStates(double ms) const;
  double StatesToMilliseconds(States states) const;

  // The flash memory as a normal read sees it: 0x20000 bytes from address 0.
  const std::uint8_t* FlashContents() const;
  // The on-chip RAM, 0xFFEF20-0xFFFF1F (kRamSize bytes from kRamBase).
  std::uint8_t* Ram();
  static constexpr Address kRamBase = 0xFFEF20;
  static constexpr std::uint32_t kRamSize = 0x1000;
  static constexpr std::uint32_t kFlashSize = 0x20000;

  Cpu& cpu();
  Bus& bus();
  Flash& flash();
  // Serial channel 1 (the host's line, above) and serial channel 0 with its own far end.
  Sci& sci1();
  Sci& sci() { return sci1(); }  // serial channel 1, by its older name
  Sci& sci0();
  SerialHost& sci0_host();
  Watchdog& watchdog();
  BootProgram& boot();
  // The NMI and IRQ pins and the on-chip modules' requests go through this.
  InterruptController& interrupts();
  // The on-chip modules as the board holds them: what each declares, in the order they are reset
  // and dispatched.
  const DeviceList& devices() const;

  // The I/O ports and the NMI pin as pins (IRQ0-IRQ5, the timer's TIOC pins and the analogue inputs
  // are port pins: chip::kSharedPins).
  Ports& ports();
  // The serial channels' TxD and RxD lines (the chip's side of the host's line).
  std::vector<SerialLine> SerialLines() const;
  // Drives pins at the given times (each applied at the first instruction boundary at or after its
  // time), replacing earlier drives not yet applied. `on_output` is told of a drive of a pin that
  // the chip drives as an output at that time. A drive of NMI makes the NMI pin a source that can
  // end a SLEEP.
  using OutputPinDriven = PinDrives::OutputPinDriven;
  // Puts an analogue drive (a voltage or a code: PinDrive::kind) on its pin now, whatever its time;
  // returns the volts.
  double DriveAnalog(const PinDrive& drive);
  void SetPinDrives(std::vector<PinDrive> drives, OutputPinDriven on_output = {});
  // Called with the board's time before the serial lines forget the characters that ended long
  // ago (about every 4096 events), for a recorder that reads the lines' edges.
  void SetHistoryObserver(std::function<void(States)> observer);

  // The lines logged for accesses to unmapped addresses and to registers of modules that are not
  // modelled, the first access to each address only, in the order they happened.
  const std::vector<std::string>& BusLog() const;

  // What the flash model's checker found since the board was made (the first
  // Flash::kKeptViolations, and how many in all), and every pulse it saw since the last power-on
  // (a long-lived board serves run after run: each begins with one).
  const std::vector<FlashViolation>& FlashViolations() const;
  std::uint64_t FlashViolationCount() const;
  const std::vector<FlashPulse>& FlashPulses() const;
  // Resets other than power-on (watchdog overflow), since the board was made.
  const std::vector<ResetEvent>& Resets() const;
  // Why the CPU stopped (an unknown opcode names its address and bytes), or empty while it runs,
  // sleeps, or is held by the boot program or a reset.
  std::string StopReason() const;
  // Whether the CPU has come to an end for good. A halt loop or a SLEEP while the watchdog is
  // counting towards a reset (or while a reset holds the chip) is no end: the reset starts the
  // program again.
  BoardStop StopState() const;
  // When the CPU last came out of reset: power-on, or the end of a watchdog reset.
  States LastResetAt() const;

  // RAM bytes the CPU wrote since the board was made, as [first, last] address ranges in ascending
  // order. Kept through the bus's write observer: a caller that installs its own observer on bus()
  // takes this record over.
  std::vector<std::pair<Address, Address>> RamWrittenRanges() const;

  // Called for every character a receiver completes: the chip's SCI (kToChip, only while its
  // receiver is on) or the host (kToHost), with the byte as that receiver sampled it, the time of
  // its stop bit sample, and whether the stop bit was missing (framing error).
  using LineObserver = std::function<void(Direction, std::uint8_t, States, bool framing_error)>;
  void SetLineObserver(LineObserver observer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zq::sim
