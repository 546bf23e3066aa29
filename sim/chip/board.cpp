#include "sim/chip/board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <unordered_set>

#include "sim/chip/boot_program.h"
#include "sim/chip/chip_facts.h"
#include "sim/chip/flash.h"
#include "sim/chip/interrupt_controller.h"
#include "sim/chip/io_registers.h"
#include "sim/chip/module_stop.h"
#include "sim/chip/ports.h"
#include "sim/chip/sci.h"
#include "sim/chip/serial_host.h"
#include "sim/chip/serial_wire.h"
#include "sim/chip/timer16.h"
#include "sim/chip/timer8.h"
#include "sim/chip/usb_adapter.h"
#include "sim/chip/watchdog.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"

namespace zq::sim {
namespace {

// An internal reset (watchdog overflow) holds the chip for this many states.
constexpr States kWatchdogResetStates = 518;
// Characters older than this many states are forgotten by the line (no receiver looks back so far).
constexpr double kLineMemoryStates = 50'000'000.0;

States Ceil(double t) { return t == kNoTime ? kNever : static_cast<States>(std::ceil(t)); }

// The lines of the bus log: what was touched, then "<size> <read|write> at pc 0x......".
constexpr const char* kUnmappedAccess = "unmapped address 0x%06X: %s";
constexpr const char* kAbsentModuleAccess = "unmapped address 0x%06X (%s of the %s, which this chip does not have): %s";
constexpr const char* kReadOnlyAccess = "read-only address 0x%06X: %s";
constexpr const char* kNotModelledAccess = "not modelled: 0x%06X (%s of the %s): %s";
constexpr const char* kAccessDetail = "%s %s at pc 0x%06X";
constexpr const char* kStrictBusStop = "strict bus: %s";
constexpr const char* kNotModelledFeature = "not modelled: %s";

static_assert(Board::kRamBase == chip::kRamBase && Board::kRamSize == chip::kRamSize);

// True when the instruction at `pc` branches to itself.
bool IsHaltLoop(const Bus& bus, Address pc) {
  std::uint8_t b[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (!bus.Peek8(pc + static_cast<Address>(i), &b[i])) return false;
  }
  const bool bra8 = b[0] == 0x40 && b[1] == 0xFE;                                   // bra .
  const bool bra16 = b[0] == 0x58 && b[1] == 0x00 && b[2] == 0xFF && b[3] == 0xFC;  // bra:16 .
  return bra8 || bra16;
}

}  // namespace

struct Board::Impl {
  explicit Impl(BoardOptions o)
      : options(std::move(o)),
        cpu(bus),
        io(bus),
        interrupts(cpu),
        ports(interrupts),
        to_chip(Direction::kToChip),
        to_host(Direction::kToHost),
        sci(to_chip, to_host, chip::kSci1Base),
        to_chip0(Direction::kToChip),
        to_host0(Direction::kToHost),
        sci0(to_chip0, to_host0, chip::kSci0Base),
        sci0_host(to_chip0, to_host0, options.clock_hz),
        flash(options.flash_faults, options.flash_timing),
        ram(kRamSize, 0x00),
        boot(options.boot, options.clock_hz, sci, flash, ram.data(), kRamBase, kRamSize,
             [this](Address pc) { StartProgram(pc); }),
        host_rx(to_host),
        adapter(
            static_cast<States>(std::llround(std::max(0.0, options.adapter_latency_ms) * options.clock_hz / 1000.0))),
        ram_written(kRamSize, false) {
    const double states_per_ms = options.clock_hz / 1000.0;
    to_chip.SetFaults(options.line_faults, states_per_ms);
    to_host.SetFaults(options.line_faults, states_per_ms);
    host_bit = options.clock_hz / 9600.0;

    // The cell contents go with the mapping, so disassembly and halt-loop checks can read the flash
    // without the side effects of a device read. The I/O areas come before the modelled devices,
    // which take their rows over.
    bus.MapDevice(Flash::kArrayBase, Flash::kArraySize, &flash, AreaTiming::kOnChipMemory, flash.Contents());
    io.Map();
    ports.Map(bus);
    bus.MapDevice(Flash::kFlmcr1, 1, &flash, AreaTiming::kModule8Bit);
    bus.MapMemory(kRamBase, kRamSize, ram.data(), AreaTiming::kOnChipMemory);
    bus.MapDevice(Watchdog::kBase, Watchdog::kSize, &watchdog, AreaTiming::kModule8Bit);
    bus.MapDevice(sci.base(), Sci::kSize, &sci, AreaTiming::kModule8Bit);
    bus.MapDevice(sci0.base(), Sci::kSize, &sci0, AreaTiming::kModule8Bit);
    interrupts.Map(bus);
    sci.SetInterrupts(&interrupts, chip::kSci1FirstVector);
    sci0.SetInterrupts(&interrupts, chip::kSci0FirstVector);
    bus.MapDevice(ModuleStop::kBase, ModuleStop::kSize, &module_stop, AreaTiming::kModule8Bit);
    // The 16-bit timer's rows: TSTR-TISRC, then the three channels (0xFFFF67 has no register).
    bus.MapDevice(Timer16::kBase, 7, &timer16, AreaTiming::kModule8Bit);
    bus.MapDevice(Timer16::kBase + 8, Timer16::kSize - 8, &timer16, AreaTiming::kModule8Bit);
    for (Timer8& t : timer8) bus.MapDevice(t.base(), Timer8::kSize, &t, AreaTiming::kModule8Bit);
    bus.SetFaultObserver([this](const Bus::Fault& f) { OnFault(f); });
    io.SetAccessObserver([this](Address a, unsigned size, bool write, const chip::RegisterFact& row) {
      if (!logged.insert(a).second) return;
      Log(kNotModelledAccess, a, row.name, chip::FactOf(row.module).name, Detail(size, write).c_str());
    });
    bus.SetWriteObserver([this](Address a, unsigned size, States) {
      for (unsigned i = 0; i < size; ++i) {
        const Address b = (a + i) - kRamBase;
        if (b < kRamSize) ram_written[b] = true;
      }
    });

    auto wake = [this](States t) { bus.EndRunBy(t); };
    sci.SetWake(wake);
    sci0.SetWake(wake);
    sci0.SetTransmitObserver([this](std::uint8_t, double) { bus.EndRunBy(sci0_host.NextArrival()); });
    watchdog.SetWake(wake);
    auto request = [this](int vector, bool enabled, bool requesting) {
      interrupts.SetModuleRequest(vector, enabled, requesting);
    };
    auto notice = [this](const char* text) {
      if (noticed.insert(text).second) Log(kNotModelledFeature, text);
    };
    watchdog.SetRequest(request);
    timer16.SetWake(wake);
    timer16.SetRequest(request);
    timer16.SetNotice(notice);
    for (Timer8& t : timer8) {
      t.SetWake(wake);
      t.SetRequest(request);
      t.SetNotice(notice);
    }
    module_stop.SetObserver([this](States now, std::uint16_t bits) {
      timer16.SetStopped(now, (bits & chip::kMstpTimer16) != 0);
      timer8[0].SetStopped(now, (bits & chip::kMstpTimer8Ch01) != 0);
      timer8[1].SetStopped(now, (bits & chip::kMstpTimer8Ch23) != 0);
    });
    watchdog.SetResetRequest([this](States t) { reset_request = std::min(reset_request, t); });
    sci.SetReceiveObserver([this](const UartCharacter& c) {
      last_activity = std::max(last_activity, Ceil(c.at));
      boot.OnReceived(c);
      if (observer) observer(Direction::kToChip, c.data, Ceil(c.at), c.framing_error);
    });
    sci.SetTransmitObserver([this](std::uint8_t, double) {
      // The host's receiver completes the character before the chip's transmitter is done with it.
      bus.EndRunBy(HostNextEvent());
    });
    cpu.Stop("not powered on");
  }

  UartFormat HostFormat() const { return host_follows_chip ? sci.Format() : host_format; }
  double HostBit() const { return host_follows_chip ? sci.BitStates() : host_bit; }

  States HostNextEvent() const { return Ceil(host_rx.NextCompletion(HostBit(), HostFormat())); }

  void StartProgram(Address pc) {
    held = false;
    cpu.Jump(pc);
  }

  void ResetDevices(States now, bool by_watchdog) {
    sci.Reset(now);
    sci0.Reset(now);
    flash.Reset(now);
    watchdog.Reset(now, by_watchdog);
    io.Reset();
    timer16.Reset(now);
    for (Timer8& t : timer8) t.Reset(now);
    module_stop.Reset(now);
    interrupts.Reset();
    ports.Reset(now);
  }

  std::string Detail(unsigned size, bool write) const {
    char text[64];
    std::snprintf(text, sizeof text, kAccessDetail, size == 2 ? "word" : "byte", write ? "write" : "read",
                  static_cast<unsigned>(cpu.InstructionAddress()));
    return text;
  }

  template <typename... Args>
  void Log(const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    bus_log.emplace_back(text);
  }

  // An unmapped access (or a write to a read-only area): logged once per address; with strict_bus
  // the first one stops the CPU after its instruction.
  void OnFault(const Bus::Fault& f) {
    const bool first = logged.insert(f.address).second;
    if (!first && !options.strict_bus) return;
    const bool write = f.kind != Bus::Fault::Kind::kUnmappedRead;
    const std::string detail = Detail(f.size, write);
    const chip::RegisterFact* row = IoRegisters::Find(f.address);
    char text[256];
    if (f.kind == Bus::Fault::Kind::kReadOnlyWrite) {
      std::snprintf(text, sizeof text, kReadOnlyAccess, static_cast<unsigned>(f.address), detail.c_str());
    } else if (row != nullptr) {
      std::snprintf(text, sizeof text, kAbsentModuleAccess, static_cast<unsigned>(f.address), row->name,
                    chip::FactOf(row->module).name, detail.c_str());
    } else {
      std::snprintf(text, sizeof text, kUnmappedAccess, static_cast<unsigned>(f.address), detail.c_str());
    }
    if (first) bus_log.emplace_back(text);
    if (options.strict_bus && strict_stop.empty()) {
      strict_stop = text;
      bus.EndRunBy(0);
    }
  }

  void PowerOn(bool boot_mode) {
    const States now = bus.Now();
    this->boot_mode = boot_mode;
    reset_request = kNever;
    release_at = kNever;
    ResetDevices(now, false);
    reset_at = now;
    if (boot_mode) {
      held = true;
      cpu.Stop("held by the boot program");
      boot.Restart(now);
    } else {
      boot.Halt();
      held = false;
      cpu.Reset();
    }
  }

  void WatchdogReset(States at) {
    resets.push_back(ResetEvent{at, "watchdog overflow"});
    ResetDevices(at, true);
    boot.Halt();
    held = true;
    cpu.Stop("in reset");
    release_at = at + kWatchdogResetStates;
  }

  void Release() {
    release_at = kNever;
    reset_at = bus.Now();
    if (boot_mode) {
      cpu.Stop("held by the boot program");
      boot.Restart(bus.Now());
    } else {
      held = false;
      cpu.Reset();
    }
  }

  States NextEvent() const {
    States next = std::min({sci.NextEvent(), sci0.NextEvent(), watchdog.NextEvent(), boot.NextEvent(), release_at,
                            NextDrive(), timer16.NextEvent(), timer8[0].NextEvent(), timer8[1].NextEvent()});
    return std::min({next, HostNextEvent(), adapter.NextDelivery(), sci0_host.NextArrival()});
  }

  void Dispatch() {
    const States now = bus.Now();
    if (sci.NextEvent() <= now) sci.Advance(now);
    if (sci0.NextEvent() <= now) sci0.Advance(now);
    if (sci0_host.NextArrival() <= now) sci0_host.Advance(now);
    if (watchdog.NextEvent() <= now) watchdog.Advance(now);
    if (timer16.NextEvent() <= now) timer16.Advance(now);
    for (Timer8& t : timer8) {
      if (t.NextEvent() <= now) t.Advance(now);
    }
    if (reset_request != kNever) {
      const States at = reset_request;
      reset_request = kNever;
      WatchdogReset(at);
    }
    if (release_at <= now) Release();
    if (boot.NextEvent() <= now) boot.Advance(now);
    while (NextDrive() <= now) {
      const PinDrive& d = drives[next_drive++];
      if (!ports.Drive(d.pin, d.high, now) && on_output_driven) on_output_driven(d);
    }
    while (auto c = host_rx.Next(static_cast<double>(now), HostBit(), HostFormat())) {
      adapter.Arrive(c->data, Ceil(c->at));
      if (c->framing_error) ++host_framing_errors;
      last_activity = std::max(last_activity, Ceil(c->at));
      if (observer) observer(Direction::kToHost, c->data, Ceil(c->at), c->framing_error);
    }
    while (auto byte = adapter.Take(now)) host_queue.push_back(*byte);
    if (++dispatches % 4096 == 0) {
      if (history_observer) history_observer(now);
      const double horizon = static_cast<double>(now) - kLineMemoryStates;
      to_chip.Forget(horizon);
      to_host.Forget(horizon);
      to_chip0.Forget(horizon);
      to_host0.Forget(horizon);
    }
  }

  // Runs until `until`, or (with `stop_on_host_byte`) until the host has a byte to read, or until
  // `done` says so.
  void Run(States until, bool stop_on_host_byte, const std::function<bool()>* done = nullptr) {
    for (;;) {
      if (cpu.DebugHalted()) return;  // a debugger holds the chip: no time passes
      if (stop_on_host_byte && !host_queue.empty()) return;
      const States now = bus.Now();
      if (now >= until) return;
      const States next = std::min(until, NextEvent());
      if (next > now) {
        if (!held && cpu.state() != Cpu::State::kStopped) {
          cpu.RunUntil(next);  // also wakes a sleeping CPU for an interrupt that has come
          StopIfStrict();
          // Asleep until the next event, which the run may have brought forward (a timer restarted).
          if (cpu.state() == Cpu::State::kSleeping) bus.AdvanceTo(std::min(next, NextEvent()));
        } else {
          bus.AdvanceTo(next);
        }
      }
      Dispatch();
      if (done != nullptr && (*done)()) return;
    }
  }

  States NextDrive() const { return next_drive < drives.size() ? drives[next_drive].at : kNever; }

  void StopIfStrict() {
    if (strict_stop.empty()) return;
    char text[300];
    std::snprintf(text, sizeof text, kStrictBusStop, strict_stop.c_str());
    strict_stop.clear();
    if (cpu.state() != Cpu::State::kStopped) cpu.Stop(text);
  }

  BoardOptions options;
  Bus bus;
  Cpu cpu;
  IoRegisters io;
  InterruptController interrupts;
  Ports ports;
  SerialWire to_chip;
  SerialWire to_host;
  Sci sci;
  SerialWire to_chip0;  // serial channel 0's line, to its own far end
  SerialWire to_host0;
  Sci sci0;
  SerialHost sci0_host;
  Flash flash;
  Watchdog watchdog;
  Timer16 timer16;
  Timer8 timer8[2] = {Timer8(Timer8::kBase01, chip::kTimer8Vector01), Timer8(Timer8::kBase23, chip::kTimer8Vector23)};
  ModuleStop module_stop;
  std::vector<std::uint8_t> ram;
  BootProgram boot;
  UartReceiver host_rx;
  UsbAdapterReceiver adapter;  // between host_rx and what the host reads
  double host_bit = 0;
  UartFormat host_format;
  bool host_follows_chip = false;
  std::deque<std::uint8_t> host_queue;
  std::uint64_t host_framing_errors = 0;
  std::vector<bool> ram_written;
  std::vector<ResetEvent> resets;
  LineObserver observer;
  States last_activity = 0;
  States reset_request = kNever;
  States release_at = kNever;
  States reset_at = 0;
  bool boot_mode = true;
  bool held = true;  // the CPU is held by the boot program or a reset, not stopped by a fault
  std::uint64_t dispatches = 0;
  std::vector<std::string> bus_log;
  std::unordered_set<Address> logged;       // addresses with a line in bus_log
  std::unordered_set<std::string> noticed;  // features not modelled that have a line in bus_log
  std::string strict_stop;                  // the access that stops the CPU after its instruction
  std::vector<PinDrive> drives;             // in time order
  std::size_t next_drive = 0;
  OutputPinDriven on_output_driven;
  std::function<void(States)> history_observer;
};

Board::Board(BoardOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Board::~Board() = default;

void Board::PowerOnBootMode() { impl_->PowerOn(true); }
void Board::PowerOnUserMode() { impl_->PowerOn(false); }

void Board::HostSend(std::uint8_t byte, int bit_rate) {
  Impl& s = *impl_;
  if (bit_rate > 0) s.host_bit = s.options.clock_hz / bit_rate;
  s.to_chip.Send(static_cast<double>(s.bus.Now()), s.HostBit(), byte, s.HostFormat());
  s.last_activity = std::max(s.last_activity, Ceil(s.to_chip.SenderFree()));
}

void Board::SetHostLine(int bit_rate, HostLineFormat format) {
  Impl& s = *impl_;
  if (bit_rate > 0) s.host_bit = s.options.clock_hz / bit_rate;
  s.host_format = ToUartFormat(format);
}

void Board::SetHostFollowsChip(bool follow) { impl_->host_follows_chip = follow; }

States Board::HostSendDone() const { return Ceil(impl_->to_chip.SenderFree()); }

std::optional<std::uint8_t> Board::HostReceive(States timeout) {
  Impl& s = *impl_;
  s.Run(s.bus.Now() + timeout, true);
  return HostPoll();
}

States Board::NextHostArrival() const { return std::min(impl_->HostNextEvent(), impl_->adapter.NextDelivery()); }

void Board::DropBytesToHost() {
  impl_->adapter.Clear();
  impl_->host_queue.clear();
}

std::optional<std::uint8_t> Board::HostPoll() {
  Impl& s = *impl_;
  if (s.host_queue.empty()) return std::nullopt;
  const std::uint8_t byte = s.host_queue.front();
  s.host_queue.pop_front();
  return byte;
}

std::uint64_t Board::HostFramingErrors() const { return impl_->host_framing_errors; }

void Board::RunFor(States states) { RunUntil(Now() + states); }
void Board::RunUntil(States t) { impl_->Run(t, false); }
void Board::RunUntil(States t, const std::function<bool()>& done) { impl_->Run(t, false, &done); }
States Board::Now() const { return impl_->bus.Now(); }
double Board::clock_hz() const { return impl_->options.clock_hz; }

States Board::MillisecondsToStates(double ms) const {
  return static_cast<States>(std::llround(ms * impl_->options.clock_hz / 1000.0));
}
double Board::StatesToMilliseconds(States states) const {
  return static_cast<double>(states) * 1000.0 / impl_->options.clock_hz;
}

const std::uint8_t* Board::FlashContents() const { return impl_->flash.Contents(); }
std::uint8_t* Board::Ram() { return impl_->ram.data(); }

Cpu& Board::cpu() { return impl_->cpu; }
Bus& Board::bus() { return impl_->bus; }
Flash& Board::flash() { return impl_->flash; }
Sci& Board::sci() { return impl_->sci; }
Sci& Board::sci0() { return impl_->sci0; }
SerialHost& Board::sci0_host() { return impl_->sci0_host; }
Watchdog& Board::watchdog() { return impl_->watchdog; }
BootProgram& Board::boot() { return impl_->boot; }
InterruptController& Board::interrupts() { return impl_->interrupts; }
Ports& Board::ports() { return impl_->ports; }

std::vector<SerialLine> Board::SerialLines() const {
  return {{"TxD1", &impl_->to_host}, {"RxD1", &impl_->to_chip}, {"TxD0", &impl_->to_host0}, {"RxD0", &impl_->to_chip0}};
}

void Board::SetPinDrives(std::vector<PinDrive> drives, OutputPinDriven on_output) {
  Impl& s = *impl_;
  std::stable_sort(drives.begin(), drives.end(), [](const PinDrive& a, const PinDrive& b) { return a.at < b.at; });
  for (const PinDrive& d : drives) {
    if (d.pin == Ports::kNmiPin) s.interrupts.SetNmiSource(true);
  }
  s.drives = std::move(drives);
  s.next_drive = 0;
  s.on_output_driven = std::move(on_output);
  s.bus.EndRunBy(s.NextDrive());
}

void Board::SetHistoryObserver(std::function<void(States)> observer) { impl_->history_observer = std::move(observer); }
const std::vector<std::string>& Board::BusLog() const { return impl_->bus_log; }

const std::vector<FlashViolation>& Board::FlashViolations() const { return impl_->flash.Violations(); }
const std::vector<FlashPulse>& Board::FlashPulses() const { return impl_->flash.Pulses(); }
const std::vector<ResetEvent>& Board::Resets() const { return impl_->resets; }

std::string Board::StopReason() const {
  const Impl& s = *impl_;
  if (s.held || s.cpu.state() != Cpu::State::kStopped) return {};
  return s.cpu.StopReason();
}

BoardStop Board::StopState() const {
  const Impl& s = *impl_;
  if (s.held) return BoardStop::kRunning;
  // A watchdog counting in watchdog mode resets the chip when it overflows.
  const bool reset_coming = s.reset_request != kNever || s.release_at != kNever ||
                            ((s.watchdog.Tcsr() & Watchdog::kWatchdogMode) && s.watchdog.OverflowAt() != kNever);
  switch (s.cpu.state()) {
    // A SLEEP that no interrupt can end stops the CPU; a coming reset still wakes the chip.
    case Cpu::State::kStopped:
      if (!s.cpu.AsleepForGood()) return BoardStop::kFault;
      return reset_coming ? BoardStop::kRunning : BoardStop::kAsleepForGood;
    // Asleep with an interrupt that may still end it.
    case Cpu::State::kSleeping: return BoardStop::kRunning;
    case Cpu::State::kRunning: break;
  }
  return !reset_coming && IsHaltLoop(s.bus, s.cpu.Pc()) ? BoardStop::kHalted : BoardStop::kRunning;
}

States Board::LastResetAt() const { return impl_->reset_at; }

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

States Board::LastLineActivity() const { return impl_->last_activity; }

void Board::SetLineObserver(LineObserver observer) { impl_->observer = std::move(observer); }

}  // namespace zq::sim
