// The A/D converter on its own: the code of a voltage, the conversion's end in time and under module
// stop, the ADF clearing rule and ADI, and the notice of the external trigger.

#include "sim/chip/ad_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/chip/chip_facts.h"
#include "sim/chip/ports.h"

namespace zq::sim {
namespace {

constexpr Address kAdcsr = chip::kAdBase + 8;
constexpr Address kAdcr = chip::kAdBase + 9;

TEST(AdConverter, CodesAVoltageAgainstTheReference) {
  struct Case {
    double reference;
    double volts;
    std::uint16_t code;
  };
  const Case cases[] = {
      {3.3, 0.0, 0},   {3.3, 1.65, 512}, {3.3, 3.3, 1023}, {3.3, 5.0, 1023},    {5.0, 2.5, 512},
      {5.0, 0.004, 0}, {5.0, 0.005, 1},  {3.3, -1.0, 0},   {3.3, 3.2967, 1022},  // just below the top step (3.2968 V)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdConverter(c.reference).Code(c.volts), c.code) << c.reference << " V: " << c.volts << " V";
  }
}

struct Fixture {
  Fixture() : ad(3.3) {
    Wiring wiring;
    wiring.wake = [this](States t) { wakes.push_back(t); };
    wiring.request = [this](int vector, bool enabled, bool requesting) {
      if (vector == chip::kAdiVector) adi = enabled && requesting;
    };
    wiring.notice = [this](const char* text) { notices.emplace_back(text); };
    wiring.ports = &ports;
    ad.Connect(wiring);
  }
  void Write(States at, Address a, std::uint8_t v) {
    ad.Advance(at);
    ad.Write8(a, v);
  }
  Ports ports;
  AdConverter ad;
  std::vector<States> wakes;
  std::vector<std::string> notices;
  bool adi = false;
};

TEST(AdConverter, EndsItsConversionOnTimeHoldsUnderModuleStopAndRequestsAdi) {
  Fixture f;
  f.ports.DriveAnalog(Ports::Find("AN2"), 1.65);
  f.Write(1000, kAdcsr, 0x62);  // ADIE, ADST, AN2, CKS 0: 266 states
  EXPECT_EQ(f.ad.NextEvent(), 1266u);
  EXPECT_EQ(f.wakes, std::vector<States>{1266});
  f.ad.SetStopped(1100, true);  // 166 states to go, held
  EXPECT_EQ(f.ad.NextEvent(), kNever);
  f.ad.SetStopped(5000, false);
  EXPECT_EQ(f.ad.NextEvent(), 5166u);
  f.ad.Advance(5165);
  EXPECT_FALSE(f.adi);
  f.ad.Advance(5166);
  EXPECT_TRUE(f.adi);
  EXPECT_EQ(f.ad.Adcsr(), 0xC2);  // ADF, ADIE, ADST cleared
  EXPECT_EQ(f.ad.Result(2), 512 << 6);
  // ADF is cleared only by a 0 written after it was read as 1.
  f.Write(5200, kAdcsr, 0x42);
  EXPECT_TRUE(f.adi);
  EXPECT_EQ(f.ad.Read8(kAdcsr), 0xC2);
  f.Write(5210, kAdcsr, 0x42);
  EXPECT_FALSE(f.adi);
  // Clearing ADST stops the conversion in progress.
  f.Write(6000, kAdcsr, 0x20);
  f.Write(6100, kAdcsr, 0x00);
  EXPECT_EQ(f.ad.NextEvent(), kNever);
  EXPECT_TRUE(f.notices.empty());
  f.Write(7000, kAdcr, 0x80);
  EXPECT_EQ(f.notices, std::vector<std::string>{"A/D converter: external trigger (ADCR.TRGE, ADTRG)"});
  EXPECT_EQ(f.ad.Read8(kAdcr), 0xFF);
}

TEST(AdConverter, ReadsAnInputThatIsDrivenAsALevel) {
  Fixture f;
  f.ports.Drive(Ports::Find("P7.3"), true, 0);  // high: the reference
  f.Write(0, kAdcsr, 0x2B);                     // ADST, CKS 1, AN3
  f.ad.Advance(134);
  EXPECT_EQ(f.ad.Result(3), 1023 << 6);
  f.ports.DriveAnalog(Ports::Find("P7.3"), 0.5);
  f.ports.Drive(Ports::Find("P7.3"), false, 200);  // a level again: 0 V
  f.Write(200, kAdcsr, 0x2B);
  f.ad.Advance(334);
  EXPECT_EQ(f.ad.Result(3), 0);
}

}  // namespace
}  // namespace zq::sim
