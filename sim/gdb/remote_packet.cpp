/*
 * Reads and writes the packets of the GDB remote protocol. PacketReader takes one character at a
 * time and keeps its place in a small state machine, returning an event once a packet, an
 * acknowledgement or an interrupt is complete. Frame does the reverse for outgoing payloads. Both
 * sum the bytes as sent, escapes included, modulo 256.
 */
#include "sim/gdb/remote_packet.h"

namespace zq::sim::gdb {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kInterruptByte = 0x03;
constexpr char kEscape = '}';
constexpr std::uint8_t kEscapeXor = 0x20;

}  // namespace

// The -1 for a character that is no hex digit is what lets the reader reject a malformed checksum.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ToHex(const std::uint8_t* bytes, std::size_t n) {
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

// Gives eight digits, highest first: 0x1234 becomes 00001234.
void AppendHex32(std::string* out, std::uint32_t value) {
  for (int shift = 28; shift >= 0; shift -= 4) *out += kHex[(value >> shift) & 0xF];
}

PacketReader::Kind PacketReader::Feed(char c) {
  switch (state_) {
    // Acknowledgements and the interrupt byte count only between packets; inside one the same
    // characters are data.
    case State::kIdle:
      if (c == '$') {
        payload_.clear();
        sum_ = 0;
        too_long_ = false;
        state_ = State::kData;
      } else if (c == '+') {
        return Kind::kAck;
      } else if (c == '-') {
        return Kind::kNack;
      } else if (c == kInterruptByte) {
        return Kind::kInterrupt;
      }
      return Kind::kNone;  // noise between packets
    case State::kData:
    case State::kEscape:
      // Ends the packet even right after an escape, so a literal # must arrive as } followed by
      // 0x03 (0x23 ^ 0x20).
      if (c == '#') {
        state_ = State::kSum1;
        return Kind::kNone;
      }
      if (c == '$') {  // a new packet before the end of this one: this one is lost
        payload_.clear();
        sum_ = 0;
        too_long_ = false;
        state_ = State::kData;
        return Kind::kBadChecksum;
      }
      sum_ = static_cast<std::uint8_t>(sum_ + static_cast<std::uint8_t>(c));
      if (state_ == State::kData && c == kEscape) {
        state_ = State::kEscape;
        return Kind::kNone;
      }
      if (payload_.size() >= kMaxPacket) {
        // The rest of an oversized packet is still consumed, which keeps the reader in step; it is
        // refused at its checksum.
        too_long_ = true;
      } else {
        payload_ += state_ == State::kEscape ? static_cast<char>(c ^ kEscapeXor) : c;
      }
      state_ = State::kData;
      return Kind::kNone;
    case State::kSum1:
      given_sum_ = HexDigit(c);
      state_ = State::kSum2;
      return Kind::kNone;
    case State::kSum2: {
      state_ = State::kIdle;
      const int low = HexDigit(c);
      // For the payload OK the sum is 0x4F + 0x4B = 0x9A, so the digits 9a are accepted.
      if (given_sum_ < 0 || low < 0 || too_long_ || ((given_sum_ << 4) | low) != sum_) return Kind::kBadChecksum;
      return Kind::kPacket;
    }
  }
  return Kind::kNone;
}

std::string Frame(std::string_view payload) {
  std::string out = "$";
  std::uint8_t sum = 0;
  auto put = [&](char c) {
    out += c;
    sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  };
  for (char c : payload) {
    // The * is escaped too, since the protocol reads a bare one in a reply as a run-length marker.
    if (c == '$' || c == '#' || c == kEscape || c == '*') {
      put(kEscape);
      put(static_cast<char>(c ^ kEscapeXor));
    } else {
      put(c);
    }
  }
  out += '#';
  out += kHex[sum >> 4];
  out += kHex[sum & 0xF];
  return out;
}

}  // namespace zq::sim::gdb
