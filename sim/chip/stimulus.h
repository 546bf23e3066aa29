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

// Seconds of a time as the file writes it ("1.5ms", "250us", "2s"), or a negative number when it is
// not one.
double ParseTimeSeconds(std::string_view text);
// The pin of a name as the file writes it (P4.2, p42, NMI, irq0, an0), or -1.
int FindPin(std::string_view name);
// The value of an analogue input as the file writes it into `drive` (its kind and value): a voltage
// ("1.65V"), or with `code_allowed` (the pin named ANn) a code 0-1023 ("512"); false when it is
// neither.
bool ParseAnalogValue(const std::string& text, bool code_allowed, PinDrive* drive);

// The names a pin may have, for messages.
inline constexpr const char* kPinNames = "P1.0-PB.7 as the chip has them, NMI, IRQ0-IRQ5, TIOCA0-TIOCB2 or AN0-AN7";

// The report of a drive of a pin that the chip drives as an output at that time.
std::string OutputDrivenText(const PinDrive& drive, double clock_hz);

}  // namespace zq::sim
