#pragma once
// The stimulus file: levels that the outside world puts on the chip's pins at simulated times.
//
//   # comment (to the end of the line); blank lines are ignored
//   TIME PIN VALUE
//
// TIME is a decimal number with its unit attached: s, ms, us or ns ("1.5ms"), counted from the
// board's power-on; times never go back (equal times apply in file order). PIN is a port pin
// (P4.2 or P42, ports 1-9, A, B, as the chip has them), NMI, or the other name of a shared pin
// (IRQ0-IRQ3 are P8.0-P8.3, IRQ4 and IRQ5 P9.4 and P9.5, TIOCA0-TIOCB2 PA.2-PA.7, AN0-AN7
// P7.0-P7.7: chip::kSharedPins), any case. VALUE is 0 (low) or 1 (high); on an analogue input (AN0-AN7)
// also a voltage with its unit V ("1.65V") or, where the pin is named ANn, the A/D converter's code
// 0-1023 (so "AN0 1" is code 1, "P7.0 1" a high level). Whether the chip drives a pin as an output
// is known only when the time comes: such a drive is kept (it shows once the pin is an input) and
// reported then, not an error here.

#include <string>
#include <string_view>
#include <vector>

#include "sim/chip/board.h"

namespace zq::sim {

struct StimulusParse {
  std::vector<PinDrive> drives;  // in file order, times in states of `clock_hz`
  std::string error;             // "line N: ...", or empty
};
StimulusParse ParseStimulus(std::string_view text, double clock_hz);

// The report of a drive of a pin that the chip drives as an output at that time.
std::string OutputDrivenText(const PinDrive& drive, double clock_hz);

}  // namespace zq::sim
