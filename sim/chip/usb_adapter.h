#pragma once
// The receive path of a USB-serial adapter between the board's line and the host.
//
// Such an adapter collects the bytes it receives from the line and hands them to the host in one
// USB packet when its latency timer runs out (the timer runs from the oldest byte not yet handed
// over) or at once when a packet is full. A latency of 0 hands every byte over when it arrives.
// The model counts in the board's virtual time (CPU states); it neither sleeps nor reads a clock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "sim/cpu/device.h"

namespace zq::sim {

class UsbAdapterReceiver {
 public:
  // Payload bytes of one full-speed USB packet (64 bytes, two of them the adapter's status).
  static constexpr std::size_t kPacketBytes = 62;

  // `latency` in states; 0 makes the adapter transparent.
  explicit UsbAdapterReceiver(States latency = 0) : latency_(latency) {}

  States latency() const { return latency_; }

  // A byte has arrived from the line at time `at` (not before any earlier byte's arrival).
  void Arrive(std::uint8_t byte, States at);
  // When the next held byte reaches the host, or kNever while nothing is held.
  States NextDelivery() const;
  // The next byte that has reached the host by `now`, oldest first.
  std::optional<std::uint8_t> Take(States now);
  // Drops every byte not yet handed to the host.
  void Clear();

 private:
  struct Held {
    std::uint8_t byte;
    States deliver_at;
  };
  States latency_;
  std::deque<Held> held_;
  // The packet being filled: when its first byte arrived and how many bytes it holds (0: none).
  States packet_start_ = 0;
  std::size_t packet_bytes_ = 0;
};

}  // namespace zq::sim
