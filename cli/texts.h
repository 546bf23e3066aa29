#pragma once
// The fixed texts that zq5826-flash prints of its own. The messages of the loads and of the three
// phases come from image/ and link/; the three below are the desktop program's texts for the same
// events and are spelled the same way ("Programing" included).

#include <string_view>

namespace zq::cli::text {

inline constexpr std::string_view kErrorReading = "Error reading ";  // + file name
inline constexpr std::string_view kErrorOpening = "Error opening ";  // + port name
inline constexpr std::string_view kCompleted = "Programing completed.";

// Phase names as the progress display and the --json events give them.
inline constexpr std::string_view kPhaseHandshake = "handshake";
inline constexpr std::string_view kPhaseLoader = "loader";
inline constexpr std::string_view kPhaseContents = "contents";
// What a plain (non-terminal) output prints when a phase starts; the last two are the desktop
// program's progress texts for the same phases.
inline constexpr std::string_view kStartHandshake = "Boot handshake..";
inline constexpr std::string_view kStartLoader = "Sending Flash Writer Program..";
inline constexpr std::string_view kStartContents = "Sending Flash Memory Contents..";

inline constexpr std::string_view kCancelledBeforeStart =
    "Canceled before the port was opened; the board was not touched.";
inline constexpr std::string_view kErrorWriting = "Error writing ";  // + file name
inline constexpr std::string_view kSimMatches = "Simulated flash matches the image.";
inline constexpr std::string_view kSimDiffers = "Simulated flash differs from the image at 0x";
inline constexpr std::string_view kSimDumped = "Simulated flash written to ";  // + file name
inline constexpr std::string_view kSimPort = "sim";

}  // namespace zq::cli::text
