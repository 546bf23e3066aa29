// The USB-serial adapter's receive path in virtual time: when the chip's bytes reach the host.

#include "sim/chip/usb_adapter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/chip/board.h"

namespace zq::sim {
namespace {

struct Burst {
  States first;        // arrival of the first byte
  std::size_t count;   // bytes
  States spacing = 1;  // between two arrivals
};

struct DeliveryCase {
  std::string name;
  States latency;
  std::vector<Burst> arrivals;
  // Per delivery moment: when, and how many bytes reach the host then.
  std::vector<std::pair<States, std::size_t>> deliveries;
};

TEST(UsbAdapterReceiverTest, HandsBytesOverWhenTheOldestHasWaitedOrAPacketIsFull) {
  const std::vector<DeliveryCase> cases = {
      {"one byte waits the latency", 1000, {{100, 1}}, {{1100, 1}}},
      {"a full packet leaves with its last byte", 1000, {{100, 62}}, {{161, 62}}},
      {"the 63rd byte starts a new packet", 1000, {{100, 63}}, {{161, 62}, {1162, 1}}},
      {"a trickle: the oldest byte's age decides", 1000, {{0, 4, 400}}, {{1000, 3}, {2200, 1}}},
      {"a byte at the timer's end starts a new packet", 1000, {{0, 1}, {1000, 1}}, {{1000, 1}, {2000, 1}}},
      {"two packets apart", 500, {{0, 2, 10}, {5000, 1}}, {{500, 2}, {5500, 1}}},
      {"latency 0 hands each byte over as it arrives", 0, {{5, 1}, {7, 2, 3}}, {{5, 1}, {7, 1}, {10, 1}}},
  };
  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    UsbAdapterReceiver adapter(c.latency);
    std::uint8_t value = 0;
    for (const Burst& b : c.arrivals) {
      for (std::size_t i = 0; i < b.count; ++i) adapter.Arrive(value++, b.first + i * b.spacing);
    }
    std::uint8_t expected = 0;
    for (const auto& [at, count] : c.deliveries) {
      ASSERT_EQ(adapter.NextDelivery(), at);
      if (at > 0) {
        EXPECT_FALSE(adapter.Take(at - 1).has_value());
      }
      for (std::size_t i = 0; i < count; ++i) {
        const auto byte = adapter.Take(at);
        ASSERT_TRUE(byte.has_value()) << "byte " << i << " at " << at;
        EXPECT_EQ(*byte, expected++);
      }
      EXPECT_NE(adapter.NextDelivery(), at) << "more bytes than expected at " << at;
    }
    EXPECT_EQ(adapter.NextDelivery(), kNever);
    EXPECT_FALSE(adapter.Take(kNever - 1).has_value());
  }
}

TEST(UsbAdapterReceiverTest, ClearDropsHeldBytesAndTheOpenPacket) {
  UsbAdapterReceiver adapter(1000);
  adapter.Arrive(1, 0);
  adapter.Clear();
  EXPECT_EQ(adapter.NextDelivery(), kNever);
  adapter.Arrive(2, 600);  // starts its own packet, not the cleared one's
  EXPECT_EQ(adapter.NextDelivery(), 1600u);
}

// The chip's first answer in boot mode, as the host reads it: the board's time when it is read.
States FirstAnswerAt(double adapter_latency_ms) {
  BoardOptions options;
  options.adapter_latency_ms = adapter_latency_ms;
  Board board(options);
  board.PowerOnBootMode();
  for (int i = 0; i < 30; ++i) board.HostSend(0x00, 9600);
  const auto byte = board.HostReceive(board.MillisecondsToStates(1000));
  EXPECT_EQ(byte, std::optional<std::uint8_t>(0x00));
  return board.Now();
}

TEST(UsbAdapterReceiverTest, TheBoardsAdapterHoldsTheChipsAnswer) {
  const States direct = FirstAnswerAt(0.0);
  const States held = FirstAnswerAt(16.0);
  const States latency = 16 * 16'000;  // 16 ms at the default 16 MHz clock
  EXPECT_GE(held, direct + latency);
  EXPECT_LT(held, direct + latency + 100);
}

}  // namespace
}  // namespace zq::sim
