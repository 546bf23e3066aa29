// Linux: the kernel's termios2 record carries the bit rate as a number (c_ispeed, c_ospeed), used
// when the rate field of c_cflag holds BOTHER. The record and the request numbers are spelt out
// here because the C library's termios has no room for them; the layout is the one of the
// architectures below, which share the kernel's generic terminal interface.
#include <sys/ioctl.h>
#include <termios.h>

#include <cstdint>

#include "link/line_rate.h"

#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || \
    (defined(__riscv) && __riscv_xlen == 64)
#define ZQ_HAVE_TERMIOS2 1
#endif

namespace zq::link {
#ifdef ZQ_HAVE_TERMIOS2
namespace {

struct KernelTermios2 {
  std::uint32_t c_iflag;
  std::uint32_t c_oflag;
  std::uint32_t c_cflag;
  std::uint32_t c_lflag;
  std::uint8_t c_line;
  std::uint8_t c_cc[19];
  std::uint32_t c_ispeed;
  std::uint32_t c_ospeed;
};
static_assert(sizeof(KernelTermios2) == 44, "termios2 layout");

constexpr unsigned long kGetTermios2 = _IOR('T', 0x2A, KernelTermios2);
constexpr unsigned long kSetTermios2 = _IOW('T', 0x2B, KernelTermios2);
constexpr std::uint32_t kRateMask = 0010017;   // CBAUD
constexpr std::uint32_t kOtherRate = 0010000;  // BOTHER: the rate is c_ispeed / c_ospeed
constexpr std::uint32_t kInputRateShift = 16;  // IBSHIFT: the input rate field, 0 = as output

}  // namespace

bool SetTerminalBitRate(int fd, int rate) {
  if (rate <= 0) return false;
  KernelTermios2 t{};
  if (ioctl(fd, kGetTermios2, &t) != 0) return false;
  t.c_cflag &= ~(kRateMask | (kRateMask << kInputRateShift));
  t.c_cflag |= kOtherRate | (kOtherRate << kInputRateShift);
  t.c_ispeed = static_cast<std::uint32_t>(rate);
  t.c_ospeed = static_cast<std::uint32_t>(rate);
  if (ioctl(fd, kSetTermios2, &t) != 0) return false;
  return TerminalBitRate(fd) == rate;
}

int TerminalBitRate(int fd) {
  KernelTermios2 t{};
  if (ioctl(fd, kGetTermios2, &t) != 0) return 0;
  return static_cast<int>(t.c_ospeed);
}

#else

bool SetTerminalBitRate(int, int) { return false; }
int TerminalBitRate(int) { return 0; }

#endif
}  // namespace zq::link
