// SCI1 and the sampled serial line, without a CPU: registers are accessed as the bus would, after
// bringing the channel up to the access time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sim/chip/sci.h"
#include "sim/chip/serial_wire.h"

namespace zq::sim {
namespace {

constexpr double kClock = 16'000'000.0;
constexpr double kHostBit9600 = kClock / 9600.0;
constexpr double kChipBit51 = 32.0 * 52;  // BRR 51 at 16 MHz: 9615 bit/s

class SciTest : public ::testing::Test {
 protected:
  SciTest() : sci_(to_chip_, to_host_), host_rx_(to_host_) { sci_.Reset(0, ResetCause::kPowerOn); }

  std::uint8_t Read(States t, Address a) {
    sci_.Advance(t);
    return sci_.Read8(a);
  }
  void Write(States t, Address a, std::uint8_t v) {
    sci_.Advance(t);
    sci_.Write8(a, v);
  }
  void Enable(States t, std::uint8_t brr = 51, std::uint8_t smr = 0x00) {
    Write(t, Sci::kSmr, smr);
    Write(t, Sci::kBrr, brr);
    Write(t, Sci::kScr, Sci::kScrTe | Sci::kScrRe);
  }
  void HostSend(double at, std::uint8_t byte, double bit = kHostBit9600) { to_chip_.Send(at, bit, byte, UartFormat{}); }
  // Clears SSR flags the way software does: read, then write 0 to them.
  void Clear(States t, std::uint8_t flags) {
    Read(t, Sci::kSsr);
    Write(t, Sci::kSsr, static_cast<std::uint8_t>(~flags));
  }
  std::vector<UartCharacter> HostReceived(double until) {
    std::vector<UartCharacter> out;
    while (auto c = host_rx_.Next(until, kHostBit9600, UartFormat{})) out.push_back(*c);
    return out;
  }

  SerialWire to_chip_{Direction::kToChip};
  SerialWire to_host_{Direction::kToHost};
  Sci sci_;
  UartReceiver host_rx_;
};

TEST_F(SciTest, InitialRegisters) {
  EXPECT_EQ(Read(0, Sci::kSsr), 0x84);
  EXPECT_EQ(Read(0, Sci::kBrr), 0xFF);
  EXPECT_EQ(Read(0, Sci::kScr), 0x00);
  EXPECT_DOUBLE_EQ(sci_.BitStates(), 32.0 * 256);
}

TEST_F(SciTest, BitTimeFollowsBrrAndClockSelect) {
  struct Case {
    std::uint8_t smr, brr;
    double bit;
  };
  for (const Case c :
       {Case{0x00, 51, 32.0 * 52}, Case{0x01, 12, 128.0 * 13}, Case{0x02, 0, 512.0}, Case{0x03, 255, 2048.0 * 256}}) {
    Write(0, Sci::kSmr, c.smr);
    Write(0, Sci::kBrr, c.brr);
    EXPECT_DOUBLE_EQ(sci_.BitStates(), c.bit) << int(c.smr) << "/" << int(c.brr);
  }
}

TEST_F(SciTest, ReceivedByteSetsRdrfAtItsStopBit) {
  Enable(0);
  HostSend(1000, 0x5A);
  const States stop_sample = 1000 + static_cast<States>(9.5 * kChipBit51);
  EXPECT_EQ(sci_.NextEvent(), stop_sample);
  EXPECT_FALSE(Read(stop_sample - 1, Sci::kSsr) & Sci::kRdrf);
  EXPECT_TRUE(Read(stop_sample, Sci::kSsr) & Sci::kRdrf);
  EXPECT_EQ(Read(stop_sample, Sci::kRdr), 0x5A);
  // Reading RDR does not clear RDRF; writing 0 after reading 1 does.
  EXPECT_TRUE(Read(stop_sample, Sci::kSsr) & Sci::kRdrf);
  Write(stop_sample, Sci::kSsr, 0xBF);
  EXPECT_EQ(Read(stop_sample, Sci::kSsr) & Sci::kRdrf, 0);
}

TEST_F(SciTest, FlagsClearOnlyByZeroAfterReadingOne) {
  Enable(0);
  HostSend(0, 0x11);
  const States t = 20000;
  Write(t, Sci::kSsr, 0x00);  // not read as 1 yet: no effect
  EXPECT_TRUE(Read(t, Sci::kSsr) & Sci::kRdrf);
  Write(t, Sci::kSsr, 0xFF);  // writing 1 changes nothing
  EXPECT_TRUE(Read(t, Sci::kSsr) & Sci::kRdrf);
  Write(t, Sci::kSsr, 0xBF);
  EXPECT_FALSE(Read(t, Sci::kSsr) & Sci::kRdrf);
  EXPECT_TRUE(Read(t, Sci::kSsr) & Sci::kTdre);  // the 0 in 0xBF's other bits was not written
}

TEST_F(SciTest, OverrunLosesTheNewByteAndStopsReception) {
  Enable(0);
  HostSend(0, 0x01);
  HostSend(0, 0x02);  // queued behind the first
  HostSend(0, 0x03);
  const States after_three = static_cast<States>(31 * kHostBit9600);
  const std::uint8_t ssr = Read(after_three, Sci::kSsr);
  EXPECT_TRUE(ssr & Sci::kRdrf);
  EXPECT_TRUE(ssr & Sci::kOrer);
  EXPECT_EQ(Read(after_three, Sci::kRdr), 0x01);
  Clear(after_three, Sci::kRdrf);
  EXPECT_TRUE(Read(after_three, Sci::kSsr) & Sci::kOrer);
  // While ORER stands nothing is received.
  HostSend(after_three, 0x04);
  const States after_four = after_three + static_cast<States>(11 * kHostBit9600);
  EXPECT_FALSE(Read(after_four, Sci::kSsr) & Sci::kRdrf);
  Clear(after_four, Sci::kOrer);
  HostSend(after_four, 0x05);
  const States after_five = after_four + static_cast<States>(11 * kHostBit9600);
  EXPECT_TRUE(Read(after_five, Sci::kSsr) & Sci::kRdrf);
  EXPECT_EQ(Read(after_five, Sci::kRdr), 0x05);
}

TEST_F(SciTest, BrokenStopBitSetsFerAndStoresTheByte) {
  to_chip_.SetFaults({LineFault{Direction::kToChip, 0, LineFault::Kind::kNoise, 0x00, 0, true}}, 16000);
  Enable(0);
  HostSend(0, 0x3C);
  HostSend(0, 0x77);
  const States t = static_cast<States>(25 * kHostBit9600);
  const std::uint8_t ssr = Read(t, Sci::kSsr);
  EXPECT_TRUE(ssr & Sci::kFer);
  EXPECT_FALSE(ssr & Sci::kRdrf);  // the second byte is not received while FER stands
  EXPECT_EQ(Read(t, Sci::kRdr), 0x3C);
}

// A byte sent at a rate the channel is not set to does not arrive as sent.
TEST_F(SciTest, RateMismatchGarblesOrBreaksTheFrame) {
  struct Case {
    int host_rate;
    std::uint8_t brr;
    bool arrives;
  };
  const Case cases[] = {
      {9600, 51, true},    // 9615 bit/s, +0.16 %
      {4800, 103, true},   // 4808 bit/s
      {2400, 207, true},   // 2404 bit/s
      {19200, 51, false},  // twice too fast
      {4800, 51, false},   // twice too slow
      {9600, 47, false},   // 8 % off
  };
  for (const Case& c : cases) {
    // (0xFF is left out: a byte of ones survives any rate, on a real line as well.)
    for (std::uint8_t byte : {0x00, 0x55, 0xA7, 0x3C}) {
      SerialWire to_chip(Direction::kToChip), to_host(Direction::kToHost);
      Sci sci(to_chip, to_host);
      sci.Reset(0, ResetCause::kPowerOn);
      sci.Write8(Sci::kBrr, c.brr);
      sci.Write8(Sci::kScr, Sci::kScrRe);
      to_chip.Send(0, kClock / c.host_rate, byte, UartFormat{});
      sci.Advance(100'000'000);
      const std::uint8_t ssr = sci.Read8(Sci::kSsr);
      const bool ok = (ssr & Sci::kRdrf) && !(ssr & (Sci::kFer | Sci::kOrer)) && sci.Read8(Sci::kRdr) == byte;
      EXPECT_EQ(ok, c.arrives) << c.host_rate << " bit/s, BRR " << int(c.brr) << ", byte " << int(byte);
    }
  }
}

// The character format follows SMR: 7 or 8 data bits, parity, stop bits.
TEST_F(SciTest, FormatFollowsSmr) {
  struct Case {
    const char* name;
    std::uint8_t smr;
    UartFormat host;
    std::uint8_t byte;
    std::uint8_t rdr;    // expected RDR
    std::uint8_t flags;  // expected RDRF/FER/PER
  };
  const UartFormat n81{};
  const UartFormat e81{8, true, false, 1};
  const UartFormat o81{8, true, true, 1};
  const UartFormat n72{7, false, false, 2};
  const Case cases[] = {
      {"8N1", 0x00, n81, 0xA5, 0xA5, Sci::kRdrf},
      {"8E1", 0x20, e81, 0xA7, 0xA7, Sci::kRdrf},
      {"8O1", 0x30, o81, 0xA7, 0xA7, Sci::kRdrf},
      {"odd parity received as even", 0x20, o81, 0xA7, 0xA7, Sci::kPer},
      {"7 bits, 2 stop bits", 0x48, n72, 0x55, 0x55, Sci::kRdrf},
      {"a 0 parity bit read as the stop bit", 0x00, e81, 0x03, 0x03, Sci::kFer},
  };
  for (const Case& c : cases) {
    SerialWire to_chip(Direction::kToChip), to_host(Direction::kToHost);
    Sci sci(to_chip, to_host);
    sci.Reset(0, ResetCause::kPowerOn);
    sci.Write8(Sci::kSmr, c.smr);
    sci.Write8(Sci::kBrr, 51);
    sci.Write8(Sci::kScr, Sci::kScrRe);
    to_chip.Send(0, kChipBit51, c.byte, c.host);
    sci.Advance(1'000'000);
    EXPECT_EQ(sci.Read8(Sci::kSsr) & (Sci::kRdrf | Sci::kFer | Sci::kPer), c.flags) << c.name;
    EXPECT_EQ(sci.Read8(Sci::kRdr), c.rdr) << c.name;
  }
}

// Errors that meet in one character set all their flags. With 8E1 set in SMR: a character sent
// with odd parity has a parity error, a broken stop bit a framing error, and one that completes
// while RDRF still stands an overrun, which keeps the unread byte in RDR.
TEST_F(SciTest, ReceiveErrorsComeTogether) {
  constexpr std::uint8_t kFlags = Sci::kRdrf | Sci::kOrer | Sci::kFer | Sci::kPer;
  struct Case {
    const char* name;
    bool unread_first;  // an error-free 0x11 arrives first and is left unread
    bool odd_parity;    // the character 0x22 carries a wrong parity bit
    bool broken_stop;   // ... and a stop bit sampled low
    std::uint8_t flags;
    std::uint8_t rdr;
  };
  const Case cases[] = {
      {"framing error while RDRF is 1", true, false, true, Sci::kRdrf | Sci::kOrer | Sci::kFer, 0x11},
      {"parity error while RDRF is 1", true, true, false, Sci::kRdrf | Sci::kOrer | Sci::kPer, 0x11},
      {"framing and parity error", false, true, true, Sci::kFer | Sci::kPer, 0x22},
      {"all three", true, true, true, kFlags, 0x11},
      {"overrun alone", true, false, false, Sci::kRdrf | Sci::kOrer, 0x11},
  };
  const UartFormat even{8, true, false, 1};
  const UartFormat odd{8, true, true, 1};
  for (const Case& c : cases) {
    SerialWire to_chip(Direction::kToChip), to_host(Direction::kToHost);
    const std::uint64_t index = c.unread_first ? 1 : 0;
    if (c.broken_stop) {
      to_chip.SetFaults({LineFault{Direction::kToChip, index, LineFault::Kind::kNoise, 0x00, 0, true}}, 16000);
    }
    Sci sci(to_chip, to_host);
    sci.Reset(0, ResetCause::kPowerOn);
    sci.Write8(Sci::kSmr, 0x20);
    sci.Write8(Sci::kBrr, 51);
    sci.Write8(Sci::kScr, Sci::kScrRe);
    if (c.unread_first) to_chip.Send(0, kChipBit51, 0x11, even);
    to_chip.Send(0, kChipBit51, 0x22, c.odd_parity ? odd : even);
    sci.Advance(1'000'000);
    EXPECT_EQ(sci.Read8(Sci::kSsr) & kFlags, c.flags) << c.name;
    EXPECT_EQ(sci.Read8(Sci::kRdr), c.rdr) << c.name;
  }
}

TEST_F(SciTest, TransmitterHandsTdrToTheShiftRegister) {
  Enable(0);
  ASSERT_TRUE(Read(100, Sci::kSsr) & Sci::kTdre);
  Write(100, Sci::kTdr, 'A');
  Write(100, Sci::kSsr, 0x7F);
  // The shift register was free: TDR moved at once, TDRE is back, TEND is not.
  std::uint8_t ssr = Read(100, Sci::kSsr);
  EXPECT_TRUE(ssr & Sci::kTdre);
  EXPECT_FALSE(ssr & Sci::kTend);
  Write(200, Sci::kTdr, 'G');
  Write(200, Sci::kSsr, 0x7F);
  const States first_end = 100 + static_cast<States>(10 * kChipBit51);
  EXPECT_FALSE(Read(first_end - 1, Sci::kSsr) & Sci::kTdre);
  ssr = Read(first_end, Sci::kSsr);
  EXPECT_TRUE(ssr & Sci::kTdre);
  EXPECT_FALSE(ssr & Sci::kTend);
  const States second_end = first_end + static_cast<States>(10 * kChipBit51);
  EXPECT_FALSE(Read(second_end - 1, Sci::kSsr) & Sci::kTend);
  EXPECT_TRUE(Read(second_end, Sci::kSsr) & Sci::kTend);

  const std::vector<UartCharacter> got = HostReceived(static_cast<double>(second_end));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, 'A');
  EXPECT_EQ(got[1].data, 'G');
  EXPECT_FALSE(got[0].framing_error);
  EXPECT_NEAR(got[1].at - got[0].at, 10 * kChipBit51, 1.0);
}

TEST_F(SciTest, TdreStaysSetWhileTransmitterIsOff) {
  Write(0, Sci::kTdr, 0x41);
  Clear(0, Sci::kTdre);
  EXPECT_TRUE(Read(0, Sci::kSsr) & Sci::kTdre);
  EXPECT_TRUE(HostReceived(1e9).empty());
}

// Faults on the second of three bytes the chip sends.
TEST(LineFaultTest, FaultsOnOneByte) {
  using K = LineFault::Kind;
  struct Case {
    const char* name;
    LineFault fault;
    std::vector<std::uint8_t> expected;
    bool framing_error_on_second;
  };
  const double ms = kClock / 1000;
  const Case cases[] = {
      {"drop", {Direction::kToHost, 1, K::kDrop, 0, 0, false}, {0x10, 0x30}, false},
      {"replace", {Direction::kToHost, 1, K::kReplace, 0xEE, 0, false}, {0x10, 0xEE, 0x30}, false},
      {"noise", {Direction::kToHost, 1, K::kNoise, 0x81, 0, false}, {0x10, 0xA1, 0x30}, false},
      // The third byte, right behind a stop bit sampled low, is not received as sent.
      {"noise with break", {Direction::kToHost, 1, K::kNoise, 0x00, 0, true}, {0x10, 0x20}, true},
      {"silence", {Direction::kToHost, 1, K::kSilence, 0, 0, false}, {0x10}, false},
      {"duplicate", {Direction::kToHost, 1, K::kDuplicate, 0, 0, false}, {0x10, 0x20, 0x20, 0x30}, false},
      {"delay", {Direction::kToHost, 1, K::kDelay, 0, 50.0, false}, {0x10, 0x20, 0x30}, false},
      {"other direction", {Direction::kToChip, 1, K::kDrop, 0, 0, false}, {0x10, 0x20, 0x30}, false},
  };
  for (const Case& c : cases) {
    SerialWire wire(Direction::kToHost);
    wire.SetFaults({c.fault}, ms);
    for (std::uint8_t b : {0x10, 0x20, 0x30}) wire.Send(0, kHostBit9600, b, UartFormat{});
    UartReceiver rx(wire);
    std::vector<std::uint8_t> got;
    std::vector<UartCharacter> chars;
    while (auto ch = rx.Next(1e12, kHostBit9600, UartFormat{})) {
      got.push_back(ch->data);
      chars.push_back(*ch);
    }
    if (c.framing_error_on_second) got.resize(std::min(got.size(), c.expected.size()));
    EXPECT_EQ(got, c.expected) << c.name;
    if (chars.size() >= 2) {
      EXPECT_EQ(chars[1].framing_error, c.framing_error_on_second) << c.name;
    }
    if (c.fault.kind == K::kDelay && chars.size() == 3) {
      EXPECT_NEAR(chars[1].at - chars[0].at, 10 * kHostBit9600 + 50 * ms, 1.0);
      EXPECT_NEAR(chars[2].at - chars[1].at, 10 * kHostBit9600, 1.0);  // queued behind it
    }
  }
}

}  // namespace
}  // namespace zq::sim
