// POSIX systems without an arbitrary-rate interface: the rates termios names.
#include <termios.h>

#include <iterator>

#include "link/line_rate.h"

namespace zq::link {
namespace {

struct Named {
  int rate;
  speed_t code;
};
constexpr Named kRates[] = {{300, B300},     {600, B600},       {1200, B1200},    {2400, B2400},
                            {4800, B4800},   {9600, B9600},     {19200, B19200},  {38400, B38400},
                            {57600, B57600}, {115200, B115200}, {230400, B230400}};

}  // namespace

bool SetTerminalBitRate(int fd, int rate) {
  // A rate that the table does not name, such as 31250, leaves the loop without a match and
  // returns false before the terminal is read or changed.
  for (const Named& n : kRates) {
    if (n.rate != rate) continue;
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfsetispeed(&t, n.code);
    cfsetospeed(&t, n.code);
    // tcsetattr reports success when only some of the requested changes were made, so the rate is
    // read back to confirm it.
    return tcsetattr(fd, TCSANOW, &t) == 0 && TerminalBitRate(fd) == rate;
  }
  return false;
}

int TerminalBitRate(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return 0;
  // Looks up the output speed only; a speed outside the table gives 0.
  for (const Named& n : kRates) {
    if (cfgetospeed(&t) == n.code) return n.rate;
  }
  return 0;
}

}  // namespace zq::link
