#pragma once
// Every fixed text that the phases of a run show (handshake, loader, bit-rate change, contents,
// verify), spelled exactly as the user sees it, and the small builders that join a text with the
// byte or index it names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::link::text {

// Opening the port.
inline constexpr std::string_view kErrorOpening = "Error opening ";  // + port name

// The steps' names and what they say as they begin (link/step_info.h).
inline constexpr std::string_view kNameOpen = "open";
inline constexpr std::string_view kNameHandshake = "handshake";
inline constexpr std::string_view kNameLoader = "loader";
inline constexpr std::string_view kNameRateChange = "rate change";
inline constexpr std::string_view kNameSecondStage = "second stage";
inline constexpr std::string_view kNameContents = "contents";
inline constexpr std::string_view kNameVerify = "verify";
inline constexpr std::string_view kBeginHandshake = "Boot handshake..";
inline constexpr std::string_view kBeginLoader = "Sending Flash Writer Program..";
inline constexpr std::string_view kBeginContents = "Sending Flash Memory Contents..";
inline constexpr std::string_view kBeginVerify = "Verifying Flash Memory Contents..";

// The reason line for a byte that answers nothing asked: in the contents, in the bit-rate change, and
// in the handshake or the loader transfer, where the wrong byte was an earlier answer doubled (the
// expected one came right behind it).
inline constexpr std::string_view kReasonOutOfStep =
    "An extra answer arrived: the line is out of step with the board, so the last blocks are not confirmed.";
inline constexpr std::string_view kReasonDuringRateChange =
    "A byte arrived during the rate change: the board did not switch to the new rate as asked.";
inline constexpr std::string_view kReasonEarlyAnswer =
    "An extra answer arrived: the byte shown answered an earlier exchange, and the expected one followed it.";

// Boot handshake.
inline constexpr std::string_view kHandshakeTimeout00 = "Handshake timeout Error[00]";
inline constexpr std::string_view kHandshakeError00 = "Handshake Error[00-";  // + byte + "]"
inline constexpr std::string_view kHandshakeTimeoutAA = "Handshake timeout Error[AA]";
inline constexpr std::string_view kHandshakeErrorAA = "Handshake Error[AA-";  // + byte + "]"

// Loader transfer.
inline constexpr std::string_view kEchoSizeHigh = "Boot Loader Echoback Error[Size H]";
inline constexpr std::string_view kEchoSizeLow = "Boot Loader Echoback Error[Size L]";
inline constexpr std::string_view kEchoLoaderByte = "Boot Loader Echoback Error[@";  // + index + "]"
inline constexpr std::string_view kLoaderCanceled =
    "Program transfer canceled. Please power off ZQ5826 to retry programming.";
inline constexpr std::string_view kEraseAckTimeout = "Handshake timeout [Flash erased ACK]";
inline constexpr std::string_view kEraseAckInvalid = "Invalid responce from ZQ5826 [AA-";  // + byte + "]"
inline constexpr std::string_view kWriterATimeout = "Write Program Handshake timeout [41]";
inline constexpr std::string_view kWriterAInvalid = "Invalid responce from ZQ5826 [41-";  // + byte + "]"
inline constexpr std::string_view kWriterGTimeout = "Write Program Handshake timeout [47]";
inline constexpr std::string_view kWriterGInvalid = "Invalid responce from ZQ5826 [47-";  // + byte + "]"

// Flash contents transfer.
inline constexpr std::string_view kProgressPrefix = "Sending Flash Memory Contents (";  // + percent + "%)"
inline constexpr std::string_view kProgressSuffix = "%)";
inline constexpr std::string_view kBlockTimeout = "Flash Programming Error (Timeout)";
inline constexpr std::string_view kBlockCode = "Flash Programming Error (Code=";  // + answer char + ")"
inline constexpr std::string_view kContentsCanceled =
    "Programming canceled. Please power off ZQ5826 to retry programming.";

// The extended writer: bit-rate change and verify (texts of this program, not of the desktop one).
inline constexpr std::string_view kRateHead = "Bit rate ";  // + rate + one of the tails below
inline constexpr std::string_view kRateRefusedBoard = " bit/s is not possible: the board (clock about ";
inline constexpr std::string_view kRateRefusedMakes = " MHz) cannot make it within 2 %. Nearest rates it makes: ";
inline constexpr std::string_view kRateRefusedEnd = " bit/s. Reset the board and choose one of them.";
inline constexpr std::string_view kRatePortCannot =
    " bit/s cannot be set on this serial port. Reset the board and choose a lower rate.";
inline constexpr std::string_view kRateNoAnswer =
    " bit/s: no answer from the board at the new rate. Reset the board and choose a lower rate.";
inline constexpr std::string_view kSecondStageTimeout = "Second Stage Download Error (Timeout)";
inline constexpr std::string_view kSecondStageCode = "Second Stage Download Error (Code=";  // + answer char + ")"
inline constexpr std::string_view kSecondStageTwice =
    ": the second stage of the writer program arrived damaged twice; nothing was programmed.";
inline constexpr std::string_view kFrameTwiceHead = ": the frame for ";  // + address range + the tail
inline constexpr std::string_view kFrameTwiceTail = " arrived damaged twice; it was not programmed.";
inline constexpr std::string_view kVerifyTimeout = "Verify Error (Timeout)";
inline constexpr std::string_view kVerifyCode = "Verify Error (Code=";  // + answer char + ")"
inline constexpr std::string_view kVerifyMismatch = "Verify Error: the flash memory differs from the image at ";
inline constexpr std::string_view kVerifyMore = ", ...";

// A USB-serial adapter whose latency timer slows the run (link/adapter_hint.h).
inline constexpr std::string_view kLatencyHintHead = "The USB adapter's latency timer is ";  // + ms
inline constexpr std::string_view kLatencyHintTail =
    " ms, which holds back every answer from the board: lower it to 1 ms in Device Manager > the port > "
    "Port Settings > Advanced > Latency Timer (msec).";

// Closes the bracketed texts above.
inline constexpr std::string_view kCloseBracket = "]";
inline constexpr std::string_view kCloseParen = ")";

// A received byte as exactly two uppercase hexadecimal digits ("0A").
std::string HexByte(std::uint8_t byte);
// A loader byte index as exactly three uppercase hexadecimal digits ("000" to "2FF").
std::string HexIndex(int index);

// prefix + two hex digits of the byte + "]", e.g. "Handshake Error[00-FF]".
std::string WithByte(std::string_view prefix, std::uint8_t byte);
// "Boot Loader Echoback Error[@" + three hex digits + "]".
std::string EchoLoaderByte(int index);
// "Sending Flash Memory Contents (" + percent in decimal + "%)".
std::string Progress(int percent);
// "Flash Programming Error (Code=" + the answer byte as one character + ")".
std::string BlockCode(std::uint8_t answer);

// "Bit rate " + rate + the refusal naming the board's clock and its nearest rates.
std::string RateRefused(int rate, double clock_hz, const std::vector<int>& nearest);
// "Bit rate " + rate + kRatePortCannot / kRateNoAnswer.
std::string RatePortCannot(int rate);
std::string RateNoAnswer(int rate);
// "Second Stage Download Error (Code=" + the answer byte as one character + ")".
std::string SecondStageCode(std::uint8_t answer);
// The download's code for 'N' and kSecondStageTwice.
std::string SecondStageTwice();
// "Flash Programming Error (Code=N)" + kFrameTwiceHead + "0x001000-0x001BFF" + kFrameTwiceTail for
// the frame that carries bytes `first` to `last`.
std::string FrameTwice(std::uint32_t first, std::uint32_t last);
// "Verify Error (Code=" + the answer byte as one character + ")".
std::string VerifyCode(std::uint8_t answer);
// kVerifyMismatch + the differing address ranges [first, last] in hexadecimal, at most eight.
std::string VerifyMismatch(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges);

}  // namespace zq::link::text
