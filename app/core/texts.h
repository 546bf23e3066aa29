#pragma once
// Every fixed text of the desktop program, spelled as the program shows it. Both front ends and the
// core take their texts from here.

#include <string>
#include <vector>

namespace zq::app::texts {

inline constexpr char kApplicationTitle[] = "ZQ5826 Flash Writer";
// Caption of the error boxes of a run (the settings failures use the application title instead).
inline constexpr char kErrorCaption[] = "Error";

// Main window and its menu.
inline constexpr char kMainCaption[] = "RurorEravar";
inline constexpr char kFileMenu[] = "File";
inline constexpr char kSendItem[] = "Send";
// File > "Send Again": the last file, without the open dialog; and its key.
inline constexpr char kSendAgainItem[] = "Send Again";
inline constexpr char kSendAgainKey[] = "Ctrl+R";
inline constexpr char kQuitItem[] = "Quit";
inline constexpr char kSettingsMenu[] = "Settings";
inline constexpr char kPortItem[] = "Port";
inline constexpr char kFastWriterItem[] = "Fast and verified...";
inline constexpr char kLogItem[] = "Log...";
inline constexpr char kAboutItem[] = "About";

// The About box: two lines separated by one carriage return; the second starts with a blank.
inline constexpr char kAboutText[] =
    "ZQ5826 Flash memory writer Rev.1.11(4/02/2003)\r"
    " Copyright (C) 2026 the ZQ5826 Flash Writer developers";

// The open dialog of the Send command.
inline constexpr char kOpenDialogTitle[] = "File name to send";
struct FileFilter {
  const char* shown;     // the entry's text
  const char* patterns;  // its patterns, separated by "; "
};
inline constexpr FileFilter kOpenDialogFilters[] = {
    {"Object files (*.mot, *.s, *.bin)", "*.mot; *.s; *.bin"},
    {"MOT files (*.mot)", "*.MOT"},
    {"S files (*.s)", "*.S"},
    {"BIN files (*.bin)", "*.BIN"},
    {"Show All files (*.*)", "*.*"},
    // Files that the Intel HEX load reads (a name ending in .hex or .ihx).
    {"Intel HEX (*.hex;*.ihx)", "*.HEX; *.IHX"},
    // ELF executables that h8300-elf GCC links (the load knows them by their contents).
    {"ELF files (*.elf)", "*.ELF"},
};

// The Send command: the progress window's texts between the phases and the run's own messages.
inline constexpr char kReading[] = "Reading ";             // + chosen file name
inline constexpr char kErrorReading[] = "Error reading ";  // + chosen file name
inline constexpr char kErrorOpening[] = "Error opening ";  // + port name
// What the progress window says as each step of the run begins comes from the steps (link/step_info.h).
// "Sending Flash Memory Contents (" + percent in decimal + "%)" during the contents transfer.
inline constexpr char kContentsProgressHead[] = "Sending Flash Memory Contents (";
inline constexpr char kContentsProgressTail[] = "%)";
std::string ContentsProgress(int percent);
inline constexpr char kCompleted[] = "Programing completed.";
// Between the lines of a box's text, such as kCompleted (or a failed step's message) and the note about
// a USB adapter below it.
inline constexpr char kBoxLineBreak[] = "\r\n";

// The "Fast and verified" dialog.
inline constexpr char kFastWriterCaption[] = "Fast and verified";
inline constexpr char kFastWriterCheck[] = "Use the fast writer (verify after programming)";
inline constexpr char kFastWriterRateLabel[] = "Bit rate:";
inline constexpr char kBitRateUnit[] = " bit/s";  // after each rate of the list

// The Log window (Settings > "Log..."): what happened in each run.
inline constexpr char kLogCaption[] = "Log";
inline constexpr char kLogRun[] = "Run ";  // + number + kLogRunAt + local time "2027-01-03 18:05:12"
inline constexpr char kLogRunAt[] = ", ";
inline constexpr char kLogFile[] = "File: ";  // + file name, then the format in parentheses
inline constexpr char kLogImageLength[] = "Image length: ";
inline constexpr char kLogSendLength[] = " bytes; send length: ";
inline constexpr char kLogBytes[] = " bytes";
inline constexpr char kLogPort[] = "Port: ";
inline constexpr char kLogRate[] = "; bit rate: ";
inline constexpr char kLogRateUnit[] = " bit/s";
inline constexpr char kLogContentsAt[] = ", contents at ";  // + rate + kLogRateUnit
inline constexpr char kLogWithVerify[] = "; verify after programming";
// One line per step: its name, then the bytes it sent and its time ("0.82 s"), or how it stopped.
inline constexpr char kLogStepOpen[] = "Open the port";
inline constexpr char kLogStepHandshake[] = "Boot handshake";
inline constexpr char kLogStepLoader[] = "Loader transfer";
inline constexpr char kLogStepRateChange[] = "Bit-rate change";
inline constexpr char kLogStepSecondStage[] = "Second stage download";
inline constexpr char kLogStepContents[] = "Contents transfer";
inline constexpr char kLogStepVerify[] = "Verify";
inline constexpr char kLogStepSeparator[] = ": ";
inline constexpr char kLogSeconds[] = " s";
inline constexpr char kLogFailedAfter[] = "failed after ";        // + time
inline constexpr char kLogCanceledAfter[] = "canceled after ";    // + time
inline constexpr char kLogDiffersAfter[] = "differs, after ";     // + time
inline constexpr char kLogRateChanged[] = "The contents go at ";  // + rate + kLogRateUnit
inline constexpr char kLogVerified[] = "Verify: the flash memory equals the image.";
inline constexpr char kLogResult[] = "Result: ";  // + the message of the run's last box
inline constexpr char kLogReason[] = "Reason: ";
inline constexpr char kLogNote[] = "Note: ";

// Port selection dialog.
inline constexpr char kPortCaption[] = "Select Com Port";
inline constexpr char kPortGroup[] = "Port";
inline constexpr const char* kPortItems[] = {"Com1", "Com2", "Com3", "Com4"};
// The port names that OK sets for the four items, and that activation looks for.
inline constexpr const char* kPortNames[] = {"COM1", "COM2", "COM3", "COM4"};
// The choice below the four items that takes any port name, typed or picked from the ports present.
inline constexpr char kOtherPortItem[] = "Other:";
inline constexpr char kOk[] = "OK";
inline constexpr char kCancel[] = "Cancel";

// Progress window.
inline constexpr char kProgressCaption[] = "Flash Writer";
// Every text that the progress window shows during a run apart from "Reading " + a file name: the
// texts before the two transfers and each percentage of the contents transfer. A front end sizes
// Label1's font so that each of them fits inside the window.
std::vector<std::string> FixedProgressTexts();

// The form font under the names that systems know it by, then look-alikes of similar width, in the
// order they are preferred when the form font is missing. (Texts are UTF-8.)
inline constexpr const char* kFormFontFamilies[] = {"ＭＳ Ｐゴシック", "MS PGothic",           "IPAPGothic",
                                                    "VL PGothic",      "Noto Sans CJK JP",     "Liberation Sans",
                                                    "Arial",           "DejaVu Sans Condensed"};
// Character height of the form font in pixels.
inline constexpr int kFormFontPixels = 12;

}  // namespace zq::app::texts
