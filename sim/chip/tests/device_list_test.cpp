// The board's list of devices: a device is mapped, wired, reset, stopped and told of its pins as its
// footprint says; and the board's own modules declare what the chip's facts give them.

#include "sim/chip/device_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/chip_facts.h"
#include "sim/chip/interrupt_controller.h"
#include "sim/chip/ports.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"

namespace zq::sim {
namespace {

// A module with one register (reads as `marker`, a write raises its vector), a pin and a stop bit.
class FakeModule : public Peripheral {
 public:
  FakeModule(std::string name, Address base, int vector, int pin, std::uint16_t stop_bit, std::vector<std::string>& log)
      : name_(std::move(name)), base_(base), vector_(vector), pin_(pin), stop_bit_(stop_bit), log_(log) {}

  Footprint Declare() const override {
    Footprint f;
    f.registers = {{base_, 1}};
    f.interrupts = {vector_};
    if (pin_ >= 0) f.pins = {pin_};
    f.module_stop = stop_bit_;
    return f;
  }
  void Connect(const Wiring& wiring) override { wiring_ = wiring; }
  void Reset(States now, ResetCause cause) override {
    log_.push_back(name_ + " reset at " + std::to_string(now) + (cause == ResetCause::kWatchdog ? " by watchdog" : ""));
  }
  void SetStopped(States now, bool stopped) override {
    log_.push_back(name_ + (stopped ? " stopped at " : " runs at ") + std::to_string(now));
  }
  void OnPin(int pin, PinLevel level, States at) override {
    log_.push_back(name_ + " sees " + Ports::Name(pin) + " " + static_cast<char>(level) + " at " + std::to_string(at));
  }
  void Advance(States) override {}
  std::uint8_t Read8(Address) override { return 0xA5; }
  void Write8(Address, std::uint8_t value) override {
    if (wiring_.request) wiring_.request(vector_, true, value != 0);
    if (wiring_.notice) wiring_.notice("a fake feature");
  }

 private:
  std::string name_;
  Address base_;
  int vector_;
  int pin_;
  std::uint16_t stop_bit_;
  std::vector<std::string>& log_;
  Wiring wiring_;
};

TEST(DeviceListTest, MapsWiresResetsStopsAndTellsPinsAsTheFootprintsSay) {
  Bus bus;
  Cpu cpu(bus);
  InterruptController interrupts(cpu);
  Ports ports;
  std::vector<std::string> log;
  std::vector<std::string> requests;
  DeviceList devices(bus, Wiring{{},
                                 [&](int vector, bool enabled, bool requesting) {
                                   requests.push_back(std::to_string(vector) + (enabled ? " enabled" : "") +
                                                      (requesting ? " requesting" : ""));
                                 },
                                 [&](const char* text) { log.push_back(std::string("notice: ") + text); },
                                 &ports,
                                 nullptr});
  const int p40 = Ports::Find("P4.0");
  FakeModule a("a", 0xFFFFE0, 23, p40, chip::kMstpTimer16, log);
  FakeModule b("b", 0xFFFFE1, 24, -1, 0, log);
  devices.Add(ports);
  devices.Add(a);
  devices.Add(b);
  devices.ListenToPins(ports);

  EXPECT_EQ(bus.Read8(0xFFFFE0), 0xA5);  // mapped
  bus.Write8(0xFFFFE1, 1);               // wired: its request and notice go to the board's ends
  EXPECT_EQ(requests, std::vector<std::string>{"24 enabled requesting"});

  devices.Reset(100, ResetCause::kWatchdog);
  devices.SetModuleStop(200, chip::kMstpTimer16 | chip::kMstpTimer8Ch01);
  devices.SetModuleStop(300, 0);
  ports.Drive(p40, false, 400);                  // a's pin
  ports.Drive(Ports::Find("P4.1"), false, 500);  // nobody's
  EXPECT_EQ(log, (std::vector<std::string>{"notice: a fake feature", "a reset at 100 by watchdog",
                                           "b reset at 100 by watchdog", "a stopped at 200", "a runs at 300",
                                           "a sees P4.0 0 at 400"}));
  ASSERT_EQ(devices.entries().size(), 3u);
  EXPECT_EQ(devices.entries()[1].device, &a);
}

// What the board's modules declare against the chip's facts: each vector they request has a source
// in the vector table and one module only; every source but those of modules not modelled has its
// module; no two modules' registers overlap (the I/O areas lie under them all).
TEST(DeviceListTest, TheBoardsModulesClaimTheChipsSourcesAndRegistersOnceEach) {
  const Board board;
  std::map<int, int> owners;  // vector -> modules that declare it
  std::vector<RegisterBlock> blocks;
  for (const DeviceList::Entry& e : board.devices().entries()) {
    for (int v : e.footprint.interrupts) ++owners[v];
    if (!e.footprint.underlay) blocks.insert(blocks.end(), e.footprint.registers.begin(), e.footprint.registers.end());
  }
  // The shared pins that a module reads by their edges (IRQn, TIOCxn) are in one module's footprint.
  for (const chip::SharedPinFact& f : chip::kSharedPins) {
    if (std::string(f.function).rfind("AN", 0) == 0) continue;  // read as a voltage when converted
    const int pin = Ports::Shared(f.function);
    int readers = 0;
    for (const DeviceList::Entry& e : board.devices().entries()) {
      readers += static_cast<int>(std::count(e.footprint.pins.begin(), e.footprint.pins.end(), pin));
    }
    EXPECT_EQ(readers, 1) << f.function;
  }
  const std::vector<int> not_modelled = {};  // every source of the facts has its module now
  for (const chip::VectorFact& f : chip::kVectorSources) {
    const bool modelled = std::find(not_modelled.begin(), not_modelled.end(), f.vector) == not_modelled.end();
    EXPECT_EQ(owners.count(f.vector) ? owners[f.vector] : 0, modelled ? 1 : 0) << f.name;
  }
  for (const auto& [vector, count] : owners) {
    EXPECT_TRUE(std::any_of(std::begin(chip::kVectorSources), std::end(chip::kVectorSources),
                            [&](const chip::VectorFact& f) { return f.vector == vector; }))
        << "vector " << vector << " has no source in the facts";
  }
  std::sort(blocks.begin(), blocks.end(),
            [](const RegisterBlock& x, const RegisterBlock& y) { return x.base < y.base; });
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    EXPECT_LE(blocks[i - 1].base + blocks[i - 1].size, blocks[i].base) << std::hex << "0x" << blocks[i].base;
  }
}

}  // namespace
}  // namespace zq::sim
