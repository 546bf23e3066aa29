#pragma once
// What the stub's tests share: a tiny firmware and GDB's framing of a packet, worked out here
// rather than by the stub's own framer.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace zq::sim::gdb::testing {

// A flash image whose reset vector points at 0x000100:
//   100 7a07 00ff f000   mov.l #0xfff000,er7     (6 states: three fetches)
//   106 f855             mov.b #0x55,r0l
//   108 0a08       loop: inc.b r0l
//   10a 6aa8 00ff ef20   mov.b r0l,@0xffef20:24
//   110 6a29 00ff ef20   mov.b @0xffef20:24,r1l
//   116 40f0             bra loop
inline std::vector<std::uint8_t> LoopImage() {
  std::vector<std::uint8_t> image(0x118, 0xFF);
  const std::uint8_t vector[] = {0x00, 0x00, 0x01, 0x00};
  const std::uint8_t code[] = {0x7A, 0x07, 0x00, 0xFF, 0xF0, 0x00, 0xF8, 0x55, 0x0A, 0x08, 0x6A, 0xA8,
                               0x00, 0xFF, 0xEF, 0x20, 0x6A, 0x29, 0x00, 0xFF, 0xEF, 0x20, 0x40, 0xF0};
  std::copy(std::begin(vector), std::end(vector), image.begin());
  std::copy(std::begin(code), std::end(code), image.begin() + 0x100);
  return image;
}

// "$payload#cs" for a payload given as it travels (escapes already in it).
inline std::string Wire(const std::string& raw_payload) {
  unsigned sum = 0;
  for (char c : raw_payload) sum += static_cast<std::uint8_t>(c);
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
  std::string packet = "$";
  packet += raw_payload;
  packet += tail;
  return packet;
}

// A packet as the stub sends it after acknowledging the host's: "+" then the packet. Appended, not
// "+" + ...: GCC 12 at -O3 takes that for an overlapping copy.
inline std::string Acked(const std::string& packet) {
  std::string out = "+";
  out += packet;
  return out;
}

}  // namespace zq::sim::gdb::testing
