#pragma once
// The fixed texts that zq5826-flash prints of its own. The messages of the loads and of the three
// phases come from image/ and link/; the three below are the desktop program's texts for the same
// events and are spelled the same way ("Programing" included).

#include <string_view>

namespace zq::cli::text {

inline constexpr std::string_view kErrorReading = "Error reading ";  // + file name
inline constexpr std::string_view kCompleted = "Programing completed.";

// The extended writer program (--baud, --verify).
inline constexpr std::string_view kBitRateNote = "Bit rate ";  // + rate + " bit/s"
inline constexpr std::string_view kBitRateUnit = " bit/s";
inline constexpr std::string_view kVerifiedNote = "Verified: the flash memory equals the image.";
inline constexpr std::string_view kVerifyOk = "ok";
inline constexpr std::string_view kVerifyDiffers = "differs";

// The phases' names and the texts that a plain output prints as a phase starts come from the run's
// steps (link/step_info.h), as do the reason lines for a byte that answers nothing asked.

// A usage error: a --frame-size that is no multiple of 32 from 32 to 3072 (after "--frame-size: ").
inline constexpr std::string_view kFrameSizeInvalid =
    "a multiple of 32 from 32 to 3072 bytes is needed, not ";  // + the value given
// A usage error: two -p options that name the same device.
inline constexpr std::string_view kPortTwice = "the same port is given twice: ";  // + port name

inline constexpr std::string_view kCancelledBeforeStart =
    "Canceled before the port was opened; the board was not touched.";
inline constexpr std::string_view kErrorWriting = "Error writing ";  // + file name
inline constexpr std::string_view kSimMatches = "Simulated flash matches the image.";
inline constexpr std::string_view kSimDiffers = "Simulated flash differs from the image at 0x";
inline constexpr std::string_view kSimDumped = "Simulated flash written to ";  // + file name
inline constexpr std::string_view kSimPort = "sim";
inline constexpr std::string_view kSimUserMode = "Simulated board reset into user mode.";
inline constexpr std::string_view kSimCpuStopped = "The simulated CPU has stopped: ";  // + why

// The serial monitor (--monitor, --monitor-only). Its first line: kMonitorOn + ports + kMonitorAt +
// rate + kMonitorFormat, then what the user has to do and how to quit.
inline constexpr std::string_view kMonitorOn = "Monitor on ";
inline constexpr std::string_view kMonitorAt = " at ";
inline constexpr std::string_view kMonitorFormat = " bit/s, 8N1.";
inline constexpr std::string_view kMonitorResetOne = " Set the board to user mode and reset it.";
inline constexpr std::string_view kMonitorResetSeveral = " Set the boards to user mode and reset them.";
inline constexpr std::string_view kMonitorQuitKeys = " Ctrl-] quits.";
inline constexpr std::string_view kMonitorQuitSignal = " Ctrl-C quits.";
// A port that cannot take the monitor's rate (+ rate + kBitRateUnit).
inline constexpr std::string_view kMonitorRateRefused = "The port cannot take the monitor's rate of ";
// How the monitor ended, when it says so.
inline constexpr std::string_view kMonitorTextCame = "Monitor: the text came: ";  // + the text in quotes
inline constexpr std::string_view kMonitorTimedOut = "Monitor timeout: ";         // + seconds + kMonitorSecondsPassed
inline constexpr std::string_view kMonitorSecondsPassed = " s passed";
inline constexpr std::string_view kMonitorTimedOutBefore = " before the text came: ";  // + the text
inline constexpr std::string_view kMonitorPortLost = "The port was lost during the monitor.";
inline constexpr std::string_view kMonitorNotStarted = "The monitor does not start: not every board was programmed.";
// The monitor's events in the --json output.
inline constexpr std::string_view kEventMonitorStart = "monitor_start";
inline constexpr std::string_view kEventMonitorLine = "monitor_line";
inline constexpr std::string_view kEventMonitorEnd = "monitor_end";
inline constexpr std::string_view kScenarioNotInThisBuild =
    "--scenario needs the Linux build of zq5826-flash (this build has no scenario engine)";

// The reason line printed under "Error reading " + file name comes from the image load
// (image::LoadProblemText).

// The reason line printed under "Error opening " + port name.
inline constexpr std::string_view kReasonNoSuchPort = "No such port.";
inline constexpr std::string_view kReasonPortBusy = "The port is in use by another program.";
inline constexpr std::string_view kReasonPortDenied = "Permission denied.";
inline constexpr std::string_view kReasonDialoutHint =
    " On Linux the user must be in the dialout group (sudo usermod -aG dialout $USER, then log in again).";
inline constexpr std::string_view kReasonNotSerial = "Not a serial port.";
inline constexpr std::string_view kReasonPortNameTooLong = "The port name is too long.";

// The reason line printed under a step's message (a time-out) when the serial port went away during
// the step.
inline constexpr std::string_view kReasonPortLost =
    "the serial port stopped working: the adapter may have been unplugged";

}  // namespace zq::cli::text
