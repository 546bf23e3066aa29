#pragma once
// GDB's remote serial protocol on the wire: packets framed as $payload#cs (cs: the payload's bytes
// summed modulo 256, two hex digits), acknowledged with '+' or '-', and the interrupt byte 0x03.
//
// Inside a payload '}' escapes the next byte, which is sent XOR 0x20; the reader undoes it (GDB
// uses it for binary data such as the X packet's), and the framer escapes '$', '#', '}' and '*'.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zq::sim::gdb {

// The longest payload the stub takes (offered to GDB as PacketSize).
inline constexpr std::size_t kMaxPacket = 4096;

class PacketReader {
 public:
  enum class Kind {
    kNone,         // nothing complete yet
    kPacket,       // a packet with a good checksum: payload() holds it, unescaped
    kBadChecksum,  // a packet whose checksum is wrong or not hex, or one too long: answer '-'
    kInterrupt,    // 0x03 outside a packet
    kAck,          // '+'
    kNack,         // '-': resend the last packet
  };

  // Takes one byte from GDB.
  Kind Feed(char c);
  const std::string& payload() const { return payload_; }

 private:
  enum class State { kIdle, kData, kEscape, kSum1, kSum2 };
  State state_ = State::kIdle;
  std::string payload_;
  std::uint8_t sum_ = 0;
  int given_sum_ = 0;
  bool too_long_ = false;
};

// "$payload#cs" with the bytes that need it escaped.
std::string Frame(std::string_view payload);

// Hex helpers: the value of a hex digit or -1; two hex digits per byte.
int HexDigit(char c);
std::string ToHex(const std::uint8_t* bytes, std::size_t n);
void AppendHex32(std::string* out, std::uint32_t value);  // 8 digits, most significant first

}  // namespace zq::sim::gdb
