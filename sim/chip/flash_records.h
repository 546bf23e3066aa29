#pragma once
// What the flash model's checker records: each break of the programming procedure and each pulse.

#include <string>

#include "sim/cpu/device.h"

namespace zq::sim {

// One break of the flash programming procedure, found by the flash model's checker.
struct FlashViolation {
  enum class Kind {
    kWriteWithoutSwe,    // a flash write while SWE is clear
    kSetupWithoutSwe,    // PSU or PV set while SWE is clear
    kPulseWithoutSetup,  // P set while PSU is clear
    kWrongOrder,         // a mode bit set or cleared out of order (e.g. PSU cleared before P)
    kSetupTooShort,      // P set too soon after PSU, a latch write too soon after SWE or PV clear
    kHoldTooShort,       // PSU cleared too soon after P, PV set too soon after PSU
    kPulseTooShort,
    kPulseTooLong,
    kOverProgram,         // a pulse with latch data 0 on a bit that already reads 0
    kOutsideBlock,        // a latch write outside the block that the first latch write opened
    kEraseBits,           // ESU, E or EV touched
    kVerifyWithoutDummy,  // a verify read of an address that no dummy write selected
    kVerifyTooSoon,       // a dummy write too soon after PV set, or a verify read too soon after it
    kWriteDuringPulse,    // a flash write while PSU or P is set
    kResetDuringPulse,    // the chip was reset while P was set
  };
  Kind kind;
  States at;
  Address address;  // the flash address concerned, or 0xFEE030 for register events
  std::string detail;
};
std::string ToString(FlashViolation::Kind kind);

// One program pulse as the flash model saw it, with the waits around it.
struct FlashPulse {
  Address block = 0;          // the latched block's first address
  States start = 0;           // P set
  States length = 0;          // P set -> P clear, in states
  States psu_to_p = 0;        // PSU set -> P set
  States p_to_psu_clear = 0;  // P clear -> PSU clear (0 until PSU is cleared)
  bool ended_by_reset = false;
};

}  // namespace zq::sim
