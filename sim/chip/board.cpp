/*
 * Joins the CPU, the on-chip modules, the serial wires and the host's ends of them into one board
 * and runs it on the bus's count of states. The modules reach each other through callbacks set up
 * once in Impl's constructor; one that brings an event nearer calls bus.EndRunBy, so that the
 * CPU's current run does not pass it. PowerOnBootMode or PowerOnUserMode has to come before a run,
 * as the CPU is stopped until then. A watchdog overflow goes through ResetLine to WatchdogReset
 * and later Release, which returns to the mode of the last power-on.
 */
#include "sim/chip/board.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/chip/ad_converter.h"
#include "sim/chip/boot_program.h"
#include "sim/chip/bus_log.h"
#include "sim/chip/chip_facts.h"
#include "sim/chip/device_list.h"
#include "sim/chip/flash.h"
#include "sim/chip/interrupt_controller.h"
#include "sim/chip/io_registers.h"
#include "sim/chip/module_stop.h"
#include "sim/chip/ports.h"
#include "sim/chip/scheduler.h"
#include "sim/chip/sci.h"
#include "sim/chip/serial_host.h"
#include "sim/chip/serial_wire.h"
#include "sim/chip/timer16.h"
#include "sim/chip/timer8.h"
#include "sim/chip/watchdog.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"

namespace zq::sim {
namespace {

// An internal reset (watchdog overflow) holds the chip for this many states.
constexpr States kWatchdogResetStates = 518;
// Characters older than this many states are forgotten by the line (no receiver looks back so far).
constexpr double kLineMemoryStates = 50'000'000.0;

// Rounds up, so that an event is not reported before it has happened: 100.2 becomes 101. kNoTime
// is mapped first, as it stands for no time at all and must not be converted as a number.
States Ceil(double t) { return t == kNoTime ? kNever : static_cast<States>(std::ceil(t)); }

// The RAM area is stated both in Board and in the chip facts; the build stops if the two differ.
static_assert(Board::kRamBase == chip::kRamBase && Board::kRamSize == chip::kRamSize);

// True when the instruction at `pc` branches to itself.
bool IsHaltLoop(const Bus& bus, Address pc) {
  std::uint8_t b[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (!bus.Peek8(pc + static_cast<Address>(i), &b[i])) return false;
  }
  // The displacement counts from the end of the instruction: 0xFE is -2 after two bytes, 0xFFFC is
  // -4 after four, so both lead back to the instruction's own start.
  const bool bra8 = b[0] == 0x40 && b[1] == 0xFE;                                   // bra .
  const bool bra16 = b[0] == 0x58 && b[1] == 0x00 && b[2] == 0xFF && b[3] == 0xFC;  // bra:16 .
  return bra8 || bra16;
}

// A negative latency counts as 0. For example, 2 ms at 20,000,000 Hz is 2 * 20,000,000 / 1000 =
// 40,000 states.
States AdapterLatency(const BoardOptions& o) {
  return static_cast<States>(std::llround(std::max(0.0, o.adapter_latency_ms) * o.clock_hz / 1000.0));
}

}  // namespace

// The order of the members matters: C++ builds them as declared, whatever the order of the
// initialisers, and many take references or pointers to earlier ones (the Sci objects to their
// wires, boot to ram, devices to bus). The callbacks capture `this`, so an Impl must stay at its
// address; Board keeps it behind a pointer for its whole life.
struct Board::Impl {
  // The chip's reset line after a watchdog overflow: the reset at the overflow, the release
  // kWatchdogResetStates later.
  struct ResetLine final : Clocked {
    explicit ResetLine(Impl& board) : board(board) {}
    States NextEvent() const override { return std::min(request, release_at); }
    // The reset is dated to the overflow, not to `now`, so a late call does not lengthen it: an
    // overflow at 1000 is released at 1518.
    void Advance(States now) override {
      if (request != kNever) {
        const States at = request;
        request = kNever;
        board.WatchdogReset(at);
      }
      // Tested after the request, because WatchdogReset has just set release_at: one call that
      // comes late enough does both the reset and the release.
      if (release_at <= now) board.Release();
    }
    bool Active() const { return request != kNever || release_at != kNever; }
    Impl& board;
    States request = kNever;
    States release_at = kNever;
  };

  explicit Impl(BoardOptions o)
      : options(std::move(o)),
        cpu(bus),
        io(bus),
        interrupts(cpu),
        to_chip1(Direction::kToChip),
        to_host1(Direction::kToHost),
        sci1(to_chip1, to_host1, chip::kSci1Base, chip::kSci1FirstVector),
        to_chip0(Direction::kToChip),
        to_host0(Direction::kToHost),
        sci0(to_chip0, to_host0, chip::kSci0Base, chip::kSci0FirstVector),
        sci0_host(to_chip0, to_host0, options.clock_hz),
        flash(options.flash_faults, options.flash_timing),
        ad(options.analog_reference_volts),
        ram(kRamSize, 0x00),
        boot(options.boot, options.clock_hz, sci1, flash, ram.data(), kRamBase, kRamSize,
             [this](Address pc) { StartProgram(pc); }),
        host1(to_chip1, to_host1, options.clock_hz, AdapterLatency(options)),
        bus_log(cpu, options.strict_bus),
        devices(bus, Wiring{[this](States t) { bus.EndRunBy(t); },
                            [this](int vector, bool enabled, bool requesting) {
                              interrupts.SetModuleRequest(vector, enabled, requesting);
                            },
                            [this](const char* text) { bus_log.Notice(text); }, &ports,
                            nullptr}),  // direct reads: the device list binds them to each device
        scheduler(bus, cpu),
        drives(ports, options.analog_reference_volts),
        reset_line(*this),
        ram_written(kRamSize, false) {
    // The line faults go on channel 1's two wires; channel 0's wires are given none.
    const double states_per_ms = options.clock_hz / 1000.0;
    to_chip1.SetFaults(options.line_faults, states_per_ms);
    to_host1.SetFaults(options.line_faults, states_per_ms);

    // The on-chip modules, one line each: mapped in this order (the I/O areas under the others),
    // reset and dispatched in it.
    devices.Add(io);
    devices.Add(sci1);
    devices.Add(sci0);
    devices.Add(flash);
    devices.Add(watchdog);
    devices.Add(timer16);
    for (Timer8& t : timer8) devices.Add(t);
    devices.Add(ad);
    devices.Add(module_stop);
    devices.Add(interrupts);
    devices.Add(ports);
    devices.ListenToPins(ports);
    cpu.AttachInterrupts(&interrupts);
    // The bus and the boot program both hold ram.data(), so the vector must not be resized after
    // this.
    bus.MapMemory(kRamBase, kRamSize, ram.data(), AreaTiming::kOnChipMemory);

    // What changes by itself, in the order it is brought up to date: the modules, the far ends of
    // the serial lines, the reset line, the boot program, the pins the outside world drives.
    for (const DeviceList::Entry& e : devices.entries()) scheduler.Add(*e.device);
    scheduler.Add(sci0_host);
    scheduler.Add(reset_line);
    scheduler.Add(boot);
    scheduler.Add(drives);
    scheduler.Add(host1);
    scheduler.SetAfterRun([this] { bus_log.StopIfStrict(cpu); });
    scheduler.SetHousekeeping([this](States now) {
      // The observer runs before the wires forget, so that it can still read the characters about
      // to be dropped. In the first 50,000,000 states the horizon is negative, earlier than any
      // character.
      if (history_observer) history_observer(now);
      const double horizon = static_cast<double>(now) - kLineMemoryStates;
      to_chip1.Forget(horizon);
      to_host1.Forget(horizon);
      to_chip0.Forget(horizon);
      to_host0.Forget(horizon);
    });

    bus.SetFaultObserver([this](const Bus::Fault& f) { bus_log.OnFault(bus, f); });
    io.SetAccessObserver([this](Address a, unsigned size, bool write, const chip::RegisterFact& row) {
      bus_log.OnNotModelled(a, size, write, row);
    });
    // Marks byte by byte, so that a write across an edge of RAM counts only the bytes inside it.
    // An address below kRamBase wraps round to a large offset, so the one comparison rejects both
    // sides.
    bus.SetWriteObserver([this](Address a, unsigned size, States) {
      for (unsigned i = 0; i < size; ++i) {
        const Address b = (a + i) - kRamBase;
        if (b < kRamSize) ram_written[b] = true;
      }
    });

    // A character sent on channel 0 brings an arrival at its far end; the CPU's run must end by
    // then for sci0_host to take it on time.
    sci0.SetTransmitObserver([this](std::uint8_t, double) { bus.EndRunBy(sci0_host.NextArrival()); });
    module_stop.SetObserver([this](States now, std::uint16_t bits) { devices.SetModuleStop(now, bits); });
    // Only notes the time: the reset itself is left to ResetLine::Advance, when the scheduler gets
    // to it. Of several requests before that, the earliest counts.
    watchdog.SetResetRequest([this](States t) { reset_line.request = std::min(reset_line.request, t); });
    // The boot program sees a character before the observer does. `observer` is looked up at each
    // character, so it may be set, replaced or emptied at any point between runs.
    sci1.SetReceiveObserver([this](const UartCharacter& c) {
      boot.OnReceived(c);
      if (observer) observer(Direction::kToChip, c.data, Ceil(c.at), c.framing_error);
    });
    sci1.SetTransmitObserver([this](std::uint8_t, double) {
      // The host's receiver completes the character before the chip's transmitter is done with it.
      bus.EndRunBy(host1.NextCompletion());
    });
    host1.SetReceiveObserver([this](const UartCharacter& c) {
      if (observer) observer(Direction::kToHost, c.data, Ceil(c.at), c.framing_error);
    });
    cpu.Stop("not powered on");
  }

  // The boot program's way of handing over to a program. No device is reset here, so the program
  // finds the modules as the boot program left them.
  void StartProgram(Address pc) {
    scheduler.Hold(false);
    cpu.Jump(pc);
  }

  // Resets the devices and picks who runs the chip: the boot program with the CPU held, or the CPU
  // from its own reset. The RAM contents, ram_written and the list of resets are not cleared here,
  // so a second power-on adds to them.
  void PowerOn(bool boot_mode) {
    const States now = bus.Now();
    this->boot_mode = boot_mode;
    // A watchdog reset still pending from before the power-on must not strike the newly started
    // chip.
    reset_line.request = kNever;
    reset_line.release_at = kNever;
    devices.Reset(now, ResetCause::kPowerOn);
    reset_at = now;
    if (boot_mode) {
      scheduler.Hold(true);
      cpu.Stop("held by the boot program");
      boot.Restart(now);
    } else {
      // A boot program left active by an earlier power-on would otherwise go on taking channel 1's
      // characters.
      boot.Halt();
      scheduler.Hold(false);
      cpu.Reset();
    }
  }

  // First half of a watchdog reset, at the overflow: the devices are reset at once, and both the
  // boot program and the CPU stay still until Release.
  void WatchdogReset(States at) {
    resets.push_back(ResetEvent{at, "watchdog overflow"});
    devices.Reset(at, ResetCause::kWatchdog);
    boot.Halt();
    scheduler.Hold(true);
    cpu.Stop("in reset");
    reset_line.release_at = at + kWatchdogResetStates;
  }

  // Second half of a watchdog reset. It starts the chip as PowerOn does, but without resetting the
  // devices, which was done at the overflow.
  void Release() {
    reset_line.release_at = kNever;
    // The time of the release, not of the overflow: LastResetAt tells when the chip began to run
    // again.
    reset_at = bus.Now();
    if (boot_mode) {
      cpu.Stop("held by the boot program");
      boot.Restart(bus.Now());
    } else {
      scheduler.Hold(false);
      cpu.Reset();
    }
  }

  // Runs until `until`, or (with `stop_on_host_byte`) until the host has a byte to read.
  void Run(States until, bool stop_on_host_byte) {
    scheduler.Run(until, [&] { return stop_on_host_byte && host1.HasReceived(); });
  }

  BoardOptions options;
  Bus bus;
  Cpu cpu;
  IoRegisters io;
  InterruptController interrupts;
  Ports ports;
  SerialWire to_chip1;  // serial channel 1's line, to the host
  SerialWire to_host1;
  Sci sci1;
  SerialWire to_chip0;  // serial channel 0's line, to its own far end
  SerialWire to_host0;
  Sci sci0;
  SerialHost sci0_host;
  Flash flash;
  Watchdog watchdog;
  Timer16 timer16;
  Timer8 timer8[2] = {Timer8(Timer8::kBase01, chip::kTimer8Vector01), Timer8(Timer8::kBase23, chip::kTimer8Vector23)};
  AdConverter ad;
  ModuleStop module_stop;
  std::vector<std::uint8_t> ram;
  BootProgram boot;
  SerialHost host1;     // the host's end of serial channel 1, with its USB adapter
  sim::BusLog bus_log;  // (Board::BusLog() hides the class name here)
  DeviceList devices;
  Scheduler scheduler;
  PinDrives drives;
  ResetLine reset_line;
  std::vector<bool> ram_written;
  std::vector<ResetEvent> resets;
  LineObserver observer;
  States reset_at = 0;
  // The mode of the last power-on, kept because a watchdog reset has to return to it.
  bool boot_mode = true;
  std::function<void(States)> history_observer;
};

Board::Board(BoardOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Board::~Board() = default;

void Board::PowerOnBootMode() { impl_->PowerOn(true); }
void Board::PowerOnUserMode() { impl_->PowerOn(false); }

// No states pass here: the byte travels while a later run moves the time on.
void Board::HostSend(std::uint8_t byte, int bit_rate) {
  Impl& s = *impl_;
  s.host1.SetBitRate(bit_rate);
  s.host1.Send(s.bus.Now(), byte);
}

void Board::SetHostLine(int bit_rate, HostLineFormat format) { impl_->host1.SetLine(bit_rate, format); }
void Board::SetHostFollowsChip(bool follow) { impl_->host1.Follow(follow ? &impl_->sci1 : nullptr); }

States Board::HostSendDone() const { return impl_->host1.SendDone(); }

// Runs for at most `timeout` states and ends early once the host has a byte; without one by then
// the result is empty.
std::optional<std::uint8_t> Board::HostReceive(States timeout) {
  Impl& s = *impl_;
  s.Run(s.bus.Now() + timeout, true);
  return HostPoll();
}

States Board::NextHostArrival() const { return impl_->host1.NextArrival(); }
void Board::DropBytesToHost() { impl_->host1.DropReceived(); }
std::optional<std::uint8_t> Board::HostPoll() { return impl_->host1.Poll(); }
std::uint64_t Board::HostFramingErrors() const { return impl_->host1.FramingErrors(); }

void Board::RunFor(States states) { RunUntil(Now() + states); }
void Board::RunUntil(States t) { impl_->Run(t, false); }
void Board::RunUntil(States t, const std::function<bool()>& done) { impl_->scheduler.Run(t, done); }
States Board::Now() const { return impl_->bus.Now(); }
double Board::clock_hz() const { return impl_->options.clock_hz; }

// Rounds to the nearest state: 0.5 ms at 20,000,000 Hz is 10,000 states.
States Board::MillisecondsToStates(double ms) const {
  return static_cast<States>(std::llround(ms * impl_->options.clock_hz / 1000.0));
}
double Board::StatesToMilliseconds(States states) const {
  return static_cast<double>(states) * 1000.0 / impl_->options.clock_hz;
}

// The pointers and references handed out from here on lead into impl_, so they must not outlive
// the Board.
const std::uint8_t* Board::FlashContents() const { return impl_->flash.Contents(); }
std::uint8_t* Board::Ram() { return impl_->ram.data(); }

Cpu& Board::cpu() { return impl_->cpu; }
Bus& Board::bus() { return impl_->bus; }
Flash& Board::flash() { return impl_->flash; }
Sci& Board::sci1() { return impl_->sci1; }
Sci& Board::sci0() { return impl_->sci0; }
SerialHost& Board::sci0_host() { return impl_->sci0_host; }
Watchdog& Board::watchdog() { return impl_->watchdog; }
BootProgram& Board::boot() { return impl_->boot; }
InterruptController& Board::interrupts() { return impl_->interrupts; }
const DeviceList& Board::devices() const { return impl_->devices; }
Ports& Board::ports() { return impl_->ports; }

// Named from the chip's side: TxD1 is what the chip sends, hence the wire to the host.
std::vector<SerialLine> Board::SerialLines() const {
  return {
      {"TxD1", &impl_->to_host1}, {"RxD1", &impl_->to_chip1}, {"TxD0", &impl_->to_host0}, {"RxD0", &impl_->to_chip0}};
}

void Board::SetPinDrives(std::vector<PinDrive> drives, OutputPinDriven on_output) {
  Impl& s = *impl_;
  // Has to come before the list is moved into s.drives, which leaves `drives` without its
  // contents.
  for (const PinDrive& d : drives) {
    if (d.pin == Ports::kNmiPin) s.interrupts.SetNmiSource(true);
  }
  s.drives.Set(std::move(drives), std::move(on_output));
  // The new list may begin earlier than the event the current run was heading for.
  s.bus.EndRunBy(s.drives.NextEvent());
}

// Sets the pin at once, apart from the list given to SetPinDrives, and returns the volts that the
// drive works out to.
double Board::DriveAnalog(const PinDrive& drive) {
  const double volts = AnalogVolts(drive, impl_->options.analog_reference_volts);
  impl_->ports.DriveAnalog(drive.pin, volts);
  return volts;
}

void Board::SetHistoryObserver(std::function<void(States)> observer) { impl_->history_observer = std::move(observer); }
const std::vector<std::string>& Board::BusLog() const { return impl_->bus_log.lines(); }

const std::vector<FlashViolation>& Board::FlashViolations() const { return impl_->flash.Violations(); }
std::uint64_t Board::FlashViolationCount() const { return impl_->flash.ViolationCount(); }
const std::vector<FlashPulse>& Board::FlashPulses() const { return impl_->flash.Pulses(); }
const std::vector<ResetEvent>& Board::Resets() const { return impl_->resets; }

std::string Board::StopReason() const {
  const Impl& s = *impl_;
  // While the scheduler holds the CPU, its stop text is only "in reset" or "held by the boot
  // program", which is no stop of the program itself.
  if (s.scheduler.held() || s.cpu.state() != Cpu::State::kStopped) return {};
  return s.cpu.StopReason();
}

BoardStop Board::StopState() const {
  const Impl& s = *impl_;
  if (s.scheduler.held()) return BoardStop::kRunning;
  // A watchdog counting in watchdog mode resets the chip when it overflows.
  const bool reset_coming =
      s.reset_line.Active() || ((s.watchdog.Tcsr() & Watchdog::kWatchdogMode) && s.watchdog.OverflowAt() != kNever);
  switch (s.cpu.state()) {
    // A SLEEP that no interrupt can end stops the CPU; a coming reset still wakes the chip.
    case Cpu::State::kStopped:
      // Decided before reset_coming is looked at: a CPU stopped for any other reason than an
      // endless sleep is reported as a fault even when a reset is due.
      if (!s.cpu.AsleepForGood()) return BoardStop::kFault;
      return reset_coming ? BoardStop::kRunning : BoardStop::kAsleepForGood;
    // Asleep with an interrupt that may still end it.
    case Cpu::State::kSleeping: return BoardStop::kRunning;
    case Cpu::State::kRunning: break;
  }
  // A breakpoint on the halt loop stops the CPU there first: the debugger sees that stop, not an end.
  return !reset_coming && IsHaltLoop(s.bus, s.cpu.Pc()) && !s.cpu.BreakpointAt(s.cpu.Pc()) ? BoardStop::kHalted
                                                                                           : BoardStop::kRunning;
}

States Board::LastResetAt() const { return impl_->reset_at; }

// Both ends of a range are inclusive. With the offsets 0, 1, 2 and 5 written, the ranges are
// kRamBase to kRamBase + 2, and kRamBase + 5 to itself.
std::vector<std::pair<Address, Address>> Board::RamWrittenRanges() const {
  std::vector<std::pair<Address, Address>> ranges;
  const std::vector<bool>& w = impl_->ram_written;
  for (std::uint32_t i = 0; i < kRamSize;) {
    if (!w[i]) {
      ++i;
      continue;
    }
    std::uint32_t j = i;
    while (j + 1 < kRamSize && w[j + 1]) ++j;
    ranges.emplace_back(kRamBase + i, kRamBase + j);
    i = j + 1;
  }
  return ranges;
}

// An empty function turns the reports off, as both callers test `observer` before each call.
void Board::SetLineObserver(LineObserver observer) { impl_->observer = std::move(observer); }

}  // namespace zq::sim
