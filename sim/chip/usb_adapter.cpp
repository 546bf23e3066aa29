#include "sim/chip/usb_adapter.h"

namespace zq::sim {

void UsbAdapterReceiver::Arrive(std::uint8_t byte, States at) {
  // The timer of the packet being filled ran out before this byte came: that packet has gone.
  if (packet_bytes_ > 0 && at >= packet_start_ + latency_) packet_bytes_ = 0;
  if (packet_bytes_ == 0) packet_start_ = at;
  held_.push_back(Held{byte, packet_start_ + latency_});
  if (++packet_bytes_ == kPacketBytes) {
    // A full packet leaves at once, with every byte in it.
    for (std::size_t i = 0; i < kPacketBytes && i < held_.size(); ++i) held_[held_.size() - 1 - i].deliver_at = at;
    packet_bytes_ = 0;
  }
}

States UsbAdapterReceiver::NextDelivery() const { return held_.empty() ? kNever : held_.front().deliver_at; }

std::optional<std::uint8_t> UsbAdapterReceiver::Take(States now) {
  if (held_.empty() || held_.front().deliver_at > now) return std::nullopt;
  const std::uint8_t byte = held_.front().byte;
  held_.pop_front();
  return byte;
}

void UsbAdapterReceiver::Clear() {
  held_.clear();
  packet_bytes_ = 0;
}

}  // namespace zq::sim
