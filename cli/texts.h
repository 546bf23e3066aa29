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

// Phase names as the progress display and the --json events give them.
inline constexpr std::string_view kPhaseHandshake = "handshake";
inline constexpr std::string_view kPhaseLoader = "loader";
inline constexpr std::string_view kPhaseContents = "contents";
// What a plain (non-terminal) output prints when a phase starts; the last two are the desktop
// program's progress texts for the same phases.
inline constexpr std::string_view kStartHandshake = "Boot handshake..";
inline constexpr std::string_view kStartLoader = "Sending Flash Writer Program..";
inline constexpr std::string_view kStartContents = "Sending Flash Memory Contents..";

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

// The reason line printed under "Flash Programming Error (Code=" ... ")" when the code is a byte
// that came while no answer was awaited.
inline constexpr std::string_view kReasonOutOfStep =
    "An extra answer arrived: the line is out of step with the board, so the last blocks are not confirmed.";
// The same under a handshake or loader message whose wrong byte was an earlier answer doubled: the
// expected answer came right behind it.
inline constexpr std::string_view kReasonEarlyAnswer =
    "An extra answer arrived: the byte shown answered an earlier exchange, and the expected one followed it.";
// The same under the bit-rate change's message when a byte came while the board switched its rate.
inline constexpr std::string_view kReasonDuringRateChange =
    "A byte arrived during the rate change: the board did not switch to the new rate as asked.";

}  // namespace zq::cli::text
