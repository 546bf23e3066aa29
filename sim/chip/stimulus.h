#pragma once
// The stimulus file: levels that the outside world puts on the chip's pins at simulated times.
//
//   # comment (to the end of the line); blank lines are ignored
//   TIME PIN VALUE
//
// TIME is a decimal number with its unit attached: s, ms, us or ns ("1.5ms"), counted from the
// board's power-on; times never go back (equal times apply in file order). PIN is a port pin
// (P4.2 or P42, ports 1-9, A, B, as the chip has them), NMI, or IRQ0-IRQ5, any case. VALUE is 0
// (low) or 1 (high). Whether the chip drives a pin as an output is known only when the time comes:
// such a drive is kept (it shows once the pin is an input) and reported then, not an error here.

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

// Seconds of a time as the file writes it ("1.5ms", "250us", "2s"), or a negative number when it is
// not one.
double ParseTimeSeconds(std::string_view text);
// The pin of a name as the file writes it (P4.2, p42, NMI, irq0), or -1.
int FindPin(std::string_view name);

// The report of a drive of a pin that the chip drives as an output at that time.
std::string OutputDrivenText(const PinDrive& drive, double clock_hz);

}  // namespace zq::sim
