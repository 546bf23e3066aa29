// Drives zq5826-writer.exe as a user would, the way Windows UI tests do: it finds the program's
// windows by class and caption, posts the menu commands and button clicks that the user's clicks
// send, types into fields, and reads back texts, places and sizes. Pictures of the windows go to
// PICTURE_DIR (see Picture).
//
// Usage: zq5826-writer-uitest WRITER_EXE IMAGE_FILE PORT_NAME PICTURE_DIR
//            [quit-during-run|fast-writer|adapter-hint|dpi-144]
// Without the last argument the program starts with an empty settings key and the port name empty:
//   1. pictures of the main window and the About box;
//   2. File > Send, the open dialog, IMAGE_FILE: "Error opening " (no port yet), then the port
//      selection dialog shows; "Other:" with PORT_NAME typed in, OK;
//   3. File > Send again: the open dialog starts with IMAGE_FILE; the progress window during the
//      contents transfer; "Programing completed."; File > Quit.
// With quit-during-run, the settings name the port and the file already: Settings > Port shows
// PORT_NAME under "Other:", checked, and OK; File > Send, the open dialog, and File > Quit half way
// through the contents transfer. The main window goes at once, the
// run goes on to its end without waiting at any box, and then the program ends.
// With fast-writer, the settings name the port and the file already: Settings > "Fast and
// verified..." shows the fast writer off at 500000 bit/s; the user ticks it, picks 38400 bit/s and
// presses OK; File > Send, the open dialog: "Verifying Flash Memory Contents.." in the progress
// window after the contents transfer, "Programing completed."; File > Quit.
// With adapter-hint, the port is on an FTDI adapter whose latency timer is 16 ms (planted in the
// registry): File > Send, the open dialog; the completion box holds "Programing completed." and the
// hint on a second line; File > Quit.
// With dpi-144, the screen has 144 pixels per inch (a 150 % display) and the program is started with
// IMAGE_FILE as its argument: every window is laid out half as large again as at 96 DPI; File > Send
// Again sends that file without the open dialog; the Log window tells the run; pictures of the
// windows (win32_*_144dpi.png); File > Quit.
// Prints one line per check; exit status 0 when every check held.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/texts.h"
#include "app/win32/ids.h"
#include "link/messages.h"

namespace {

namespace texts = zq::app::texts;

int g_failures = 0;
std::string g_pictures;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  std::fflush(stdout);
  if (!ok) ++g_failures;
}

// Polls `found` every `every_ms` for up to `ms` of wall time; its last result.
HWND WaitFor(const std::function<HWND()>& found, int ms = 20000, int every_ms = 20) {
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(ms);
  for (;;) {
    if (HWND window = found()) return window;
    if (::GetTickCount64() >= end) return nullptr;
    ::Sleep(static_cast<DWORD>(every_ms));
  }
}

// A shown top-level window of the class and caption.
HWND Shown(const char* window_class, const char* caption) {
  HWND window = ::FindWindowA(window_class, caption);
  return window != nullptr && ::IsWindowVisible(window) ? window : nullptr;
}

HWND WaitShown(const char* window_class, const char* caption) {
  HWND window = WaitFor([&] { return Shown(window_class, caption); });
  Check(window != nullptr, std::string("window \"") + caption + "\" shown");
  return window;
}

// A message box (a dialog window) with the caption.
HWND WaitBox(const char* caption) { return WaitShown("#32770", caption); }

void WaitHidden(HWND window, const std::string& what) {
  Check(WaitFor([&] { return ::IsWindowVisible(window) ? nullptr : window; }) != nullptr, what);
}

std::string TextOf(HWND window) {
  char text[1024] = {};
  ::SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

// The text of a message box: its static text control.
std::string BoxText(HWND box) {
  for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    char kind[32] = {};
    ::GetClassNameA(child, kind, sizeof kind);
    if (lstrcmpiA(kind, "Static") == 0 && ::GetWindowTextLengthA(child) > 0) return TextOf(child);
  }
  return {};
}

// The click of a button, as the button reports it to its window.
void Click(HWND window, int id) {
  ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
}

void MenuCommand(HWND main, int id) { ::PostMessageA(main, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

// Types `text` into an edit field, character by character.
void Type(HWND edit, const std::string& text) {
  for (const char c : text) ::PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
}

bool RectIs(HWND window, int left, int top, int width, int height) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  std::printf("   outer rectangle %ld,%ld %ldx%ld\n", rect.left, rect.top, rect.right - rect.left,
              rect.bottom - rect.top);
  return rect.left == left && rect.top == top && rect.right - rect.left == width && rect.bottom - rect.top == height;
}

// A picture of the screen under `window` (its frame included), or of the whole screen for nullptr.
// Wine draws the frames outside what a screen device context reads, so the picture is taken from
// outside: the request "X Y WIDTH HEIGHT" goes into PICTURE_DIR/NAME.request, and the test script
// takes the picture as NAME.png and removes the request. Waits `settle_ms` first, so that the window
// has been painted.
void PictureOf(RECT rect, const char* name, int settle_ms = 400) {
  ::Sleep(settle_ms);
  const std::string request = g_pictures + "\\" + name + ".request";
  const std::string pending = request + ".part";
  FILE* out = std::fopen(pending.c_str(), "w");
  if (out == nullptr) return;
  std::fprintf(out, "%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  std::fclose(out);
  ::MoveFileA(pending.c_str(), request.c_str());
  for (int waited = 0; waited < 10000 && ::GetFileAttributesA(request.c_str()) != INVALID_FILE_ATTRIBUTES;
       waited += 20) {
    ::Sleep(20);
  }
}

void Picture(HWND window, const char* name, int settle_ms = 400) {
  RECT rect{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  if (window != nullptr) ::GetWindowRect(window, &rect);
  PictureOf(rect, name, settle_ms);
}

// The "Other:" list of the port dialog opened (it is refreshed as it opens), and a picture of the
// dialog with it.
void PortListPicture(HWND ports, const char* picture) {
  HWND list = ::GetDlgItem(ports, ZQ_ID_OTHER_PORT);
  ::SendMessageA(list, CB_SHOWDROPDOWN, TRUE, 0);
  ::Sleep(300);
  std::printf("   \"Other:\" lists %ld ports\n", static_cast<long>(::SendMessageA(list, CB_GETCOUNT, 0, 0)));
  RECT rect{};
  RECT dropped{};
  ::GetWindowRect(ports, &rect);
  ::SendMessageA(list, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  rect.bottom = std::max(rect.bottom, dropped.bottom + 2);
  rect.right = std::max(rect.right, dropped.right + 2);
  PictureOf(rect, picture);
  ::SendMessageA(list, CB_SHOWDROPDOWN, FALSE, 0);
}

// The text of a multi-line field, its lines ended by CR LF.
std::string FieldText(HWND field) {
  std::string text(static_cast<size_t>(::SendMessageA(field, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
  text.resize(
      static_cast<size_t>(::SendMessageA(field, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

// Settings > "Log...": the Log window shows the run that ended with `result`; its picture.
void CheckLog(HWND main, const std::string& image, const char* picture) {
  MenuCommand(main, ZQ_CMD_LOG);
  HWND log = WaitShown("TFm_Log", texts::kLogCaption);
  if (log == nullptr) return;
  const std::string text = FieldText(::GetDlgItem(log, ZQ_ID_LOG_TEXT));
  std::printf("   log:\n%s\n", text.c_str());
  Check(text.find("File: " + image + " (Motorola S-records)\r\n") != std::string::npos &&
            text.find("\r\nPort: COM5; bit rate: 9600 bit/s") != std::string::npos &&
            text.find("\r\nContents transfer: ") != std::string::npos &&
            text.ends_with("\r\nResult: Programing completed."),
        "the Log window tells the run: file, port, steps, result");
  Picture(log, picture);
  ::PostMessageA(log, WM_CLOSE, 0, 0);
  WaitHidden(log, "the Log window's close button hides it");
}

// The file-name field of the open dialog: the edit of its file-name combo box, or its edit.
HWND FileNameField(HWND dialog) {
  if (HWND combo = ::GetDlgItem(dialog, 0x47c)) {
    if (HWND edit = ::FindWindowExA(combo, nullptr, "Edit", nullptr)) return edit;
    return combo;
  }
  return ::GetDlgItem(dialog, 0x480);
}

// File > Send and the open dialog: checks what it starts with, then chooses `image`.
void SendAndChoose(HWND main, const std::string& image, const std::string& expected_start, const char* picture) {
  MenuCommand(main, ZQ_CMD_SEND);
  HWND dialog = WaitBox(texts::kOpenDialogTitle);
  if (dialog == nullptr) return;
  HWND field = WaitFor([&] { return FileNameField(dialog); });
  const std::string start = TextOf(field);
  std::printf("   the open dialog starts with \"%s\"\n", start.c_str());
  Check(expected_start.ends_with(start) && (expected_start.empty() || !start.empty()),
        "the open dialog starts with the last file name");
  if (picture != nullptr) {
    // The file-type list: the program's filter entries in their order, the first one chosen.
    HWND types = ::GetDlgItem(dialog, 0x470);
    std::vector<std::string> shown;
    for (int i = 0; i < static_cast<int>(::SendMessageA(types, CB_GETCOUNT, 0, 0)); ++i) {
      // Asked for in UTF-16: the system's dialog is a Unicode window in another process, whose list
      // texts are not converted to 8-bit characters on their way here.
      wchar_t entry[256] = {};
      if (::SendMessageW(types, CB_GETLBTEXTLEN, i, 0) < static_cast<LRESULT>(std::size(entry))) {
        ::SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
      }
      char text[256] = {};
      ::WideCharToMultiByte(CP_ACP, 0, entry, -1, text, sizeof text, nullptr, nullptr);
      shown.emplace_back(text);
    }
    std::vector<std::string> expected;
    for (const texts::FileFilter& filter : texts::kOpenDialogFilters) expected.emplace_back(filter.shown);
    for (const std::string& entry : shown) std::printf("   file type \"%s\"\n", entry.c_str());
    Check(shown == expected, "the open dialog's file types, in order");
    Check(::SendMessageA(types, CB_GETCURSEL, 0, 0) == 0, "the first file type chosen");
    Picture(dialog, picture);
  }
  ::SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(image.c_str()));
  Click(dialog, IDOK);
}

// Dismisses the box as the user does, with its OK button.
void Dismiss(HWND box) {
  Click(box, IDOK);
  WaitFor([&] { return ::IsWindow(box) ? nullptr : box; });
}

int ContentsPercent(const std::string& label) {
  const std::string prefix = "Sending Flash Memory Contents (";
  if (!label.starts_with(prefix)) return -1;
  return std::atoi(label.c_str() + prefix.size());
}

// The progress window while the contents transfer is at least half way, or nullptr.
HWND ProgressHalfWay() {
  HWND window = Shown("TForm2", texts::kProgressCaption);
  return window != nullptr && ContentsPercent(TextOf(::GetDlgItem(window, ZQ_ID_LABEL1))) >= 50 ? window : nullptr;
}

void QuitDuringRun(const std::string& image, const std::string& port, HANDLE process) {
  HWND main = WaitShown("TVEVUROD", texts::kMainCaption);
  if (main == nullptr) return;
  // The port stored by the first run, chosen under "Other:": shown checked there, and OK with nothing
  // changed keeps it for the run below.
  MenuCommand(main, ZQ_CMD_PORT);
  if (HWND ports = WaitShown("TFm_SelPort", texts::kPortCaption)) {
    Check(WaitFor([&] { return ::IsDlgButtonChecked(ports, ZQ_ID_PORT_ITEM + 4) == BST_CHECKED ? ports : nullptr; },
                  5000) != nullptr,
          "\"Other:\" selected for the stored port");
    Check(TextOf(::GetDlgItem(ports, ZQ_ID_OTHER_PORT)) == port, "\"Other:\" holds the stored port");
    Click(ports, ZQ_ID_PORT_OK);
    WaitHidden(ports, "OK hides the port selection dialog");
  }
  SendAndChoose(main, image, image, nullptr);
  Check(WaitFor(ProgressHalfWay) != nullptr, "progress window shown during the contents transfer");
  MenuCommand(main, ZQ_CMD_QUIT);
  WaitHidden(main, "Quit during the run closes the main window at once");
  // No box waits for the user: the completion box, had it been shown, would stay until dismissed.
  bool box_seen = false;
  while (::WaitForSingleObject(process, 20) == WAIT_TIMEOUT) {
    box_seen = Shown("#32770", texts::kApplicationTitle) != nullptr || Shown("#32770", texts::kErrorCaption) != nullptr;
    if (box_seen) break;
  }
  Check(!box_seen, "no box waited for the user after the Quit");
}

void FastWriterRun(const std::string& image) {
  HWND main = WaitShown("TVEVUROD", texts::kMainCaption);
  if (main == nullptr) return;
  MenuCommand(main, ZQ_CMD_FAST_WRITER);
  HWND dialog = WaitShown("TFm_FastWriter", texts::kFastWriterCaption);
  if (dialog == nullptr) return;
  HWND rates = ::GetDlgItem(dialog, ZQ_ID_FAST_RATES);
  // The ten rates of a 16 MHz board, lowest first: 500000 bit/s is the last. (Indexes, not texts:
  // the list's texts do not come back from a window of another process.)
  const LRESULT count = ::SendMessageA(rates, CB_GETCOUNT, 0, 0);
  const LRESULT selected = ::SendMessageA(rates, CB_GETCURSEL, 0, 0);
  std::printf("   %ld rates, item %ld selected\n", static_cast<long>(count), static_cast<long>(selected));
  Check(::IsDlgButtonChecked(dialog, ZQ_ID_FAST_CHECK) == BST_UNCHECKED, "the fast writer is off at first");
  Check(count == 10 && selected == 9, "ten rates, 500000 bit/s (the last) selected at first");
  Check(::IsWindowEnabled(main) == FALSE, "the main window waits while the dialog is open");
  Picture(dialog, "win32_fast_writer_dialog");
  ::SendMessageA(::GetDlgItem(dialog, ZQ_ID_FAST_CHECK), BM_SETCHECK, BST_CHECKED, 0);
  ::SendMessageA(rates, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("38400 bit/s"));
  Click(dialog, ZQ_ID_FAST_OK);
  WaitFor([&] { return ::IsWindow(dialog) ? nullptr : dialog; });
  Check(!::IsWindow(dialog), "OK closes the dialog");

  SendAndChoose(main, image, image, nullptr);
  // The verify of a small image lasts a few tens of ms: looked for every ms. An error box ends the
  // look at once.
  HWND verifying = WaitFor(
      [] {
        if (HWND error = Shown("#32770", "Error")) return error;
        HWND window = Shown("TForm2", texts::kProgressCaption);
        return window != nullptr && TextOf(::GetDlgItem(window, ZQ_ID_LABEL1)) == zq::link::text::kBeginVerify
                   ? window
                   : nullptr;
      },
      120000, 1);
  Check(verifying != nullptr && verifying != Shown("#32770", "Error"),
        "\"Verifying Flash Memory Contents..\" shown during the verify");
  if (HWND done = WaitFor([] { return Shown("#32770", texts::kApplicationTitle); }, 60000)) {
    Check(BoxText(done) == texts::kCompleted, "\"Programing completed.\" after the verify");
    Dismiss(done);
  } else {
    // Whatever stopped the run: an error box says what.
    if (HWND error = Shown("#32770", "Error")) {
      std::printf("   error box: \"%s\"\n", BoxText(error).c_str());
      Dismiss(error);
    }
    Check(false, "\"Programing completed.\" shown");
  }
  MenuCommand(main, ZQ_CMD_QUIT);
}

void AdapterHintRun(const std::string& image) {
  HWND main = WaitShown("TVEVUROD", texts::kMainCaption);
  if (main == nullptr) return;
  SendAndChoose(main, image, image, nullptr);
  if (HWND done = WaitFor([] { return Shown("#32770", texts::kApplicationTitle); }, 120000)) {
    const std::string expected = std::string(texts::kCompleted) + "\r\n" +
                                 std::string(zq::link::text::kLatencyHintHead) + "16" +
                                 std::string(zq::link::text::kLatencyHintTail);
    const std::string shown = BoxText(done);
    std::printf("   completion box: \"%s\"\n", shown.c_str());
    Check(shown == expected, "\"Programing completed.\" and the 16 ms latency timer's hint on a line below it");
    Picture(done, "win32_completed_box_adapter_hint");
    Dismiss(done);
  } else {
    Check(false, "the completion box shown");
  }
  MenuCommand(main, ZQ_CMD_QUIT);
}

void Drive(const std::string& image, const std::string& port) {
  HWND main = WaitShown("TVEVUROD", texts::kMainCaption);
  if (main == nullptr) return;
  Check(RectIs(main, 449, 157, 228, 117), "main window at 449,157, outer size 228x117");
  Picture(main, "win32_main_window");

  // About.
  MenuCommand(main, ZQ_CMD_ABOUT);
  if (HWND about = WaitBox(texts::kApplicationTitle)) {
    Check(BoxText(about).starts_with("ZQ5826 Flash memory writer Rev.1.11(4/02/2003)"), "About: the version line");
    Picture(about, "win32_about_box");
    Dismiss(about);
  }

  // The first Send: no port chosen yet.
  SendAndChoose(main, image, "", "win32_open_dialog");
  if (HWND error = WaitBox(texts::kErrorCaption)) {
    Check(BoxText(error) == texts::kErrorOpening, "\"Error opening \" followed by the empty port name");
    Picture(error, "win32_error_box");
    Dismiss(error);
  }
  HWND ports = WaitShown("TFm_SelPort", texts::kPortCaption);
  if (ports == nullptr) return;
  Check(RectIs(ports, 500, 200, 194, 200), "port selection dialog at 500,200, outer size 194x200");
  for (int i = 0; i <= 4; ++i) {
    Check(::IsDlgButtonChecked(ports, ZQ_ID_PORT_ITEM + i) == BST_UNCHECKED,
          "port item " + std::to_string(i) + " not selected while the port name is empty");
  }
  // The arrow keys move the selection in the radio group, round to "Other:", as Windows radio
  // groups do.
  ::PostMessageA(::GetDlgItem(ports, ZQ_ID_PORT_ITEM), WM_KEYDOWN, VK_DOWN, 0);
  Check(WaitFor([&] { return ::IsDlgButtonChecked(ports, ZQ_ID_PORT_ITEM + 1) == BST_CHECKED ? ports : nullptr; },
                5000) != nullptr,
        "arrow down on Com1 selects Com2");
  ::PostMessageA(::GetDlgItem(ports, ZQ_ID_PORT_ITEM), WM_KEYDOWN, VK_UP, 0);
  Check(WaitFor([&] { return ::IsDlgButtonChecked(ports, ZQ_ID_PORT_ITEM + 4) == BST_CHECKED ? ports : nullptr; },
                5000) != nullptr,
        "arrow up on Com1 selects \"Other:\"");
  // The group's one tab stop moved with the selection.
  const auto tab_stop = [&](int item) {
    return (::GetWindowLongPtrA(::GetDlgItem(ports, ZQ_ID_PORT_ITEM + item), GWL_STYLE) & WS_TABSTOP) != 0;
  };
  Check(tab_stop(4) && !tab_stop(0) && !tab_stop(1), "the radio group's tab stop is on the selected item");
  PortListPicture(ports, "win32_port_list");
  // "Other:" and the port typed into its field.
  Click(ports, ZQ_ID_PORT_ITEM + 4);
  HWND combo = ::GetDlgItem(ports, ZQ_ID_OTHER_PORT);
  HWND edit = ::FindWindowExA(combo, nullptr, "Edit", nullptr);
  Check(edit != nullptr, "\"Other:\" has an editable field");
  Type(edit, port);
  WaitFor([&] { return TextOf(combo) == port ? combo : nullptr; }, 5000);
  Check(::IsDlgButtonChecked(ports, ZQ_ID_PORT_ITEM + 4) == BST_CHECKED, "\"Other:\" selected");
  Picture(ports, "win32_port_dialog");
  Click(ports, ZQ_ID_PORT_OK);
  WaitHidden(ports, "OK hides the port selection dialog");

  // The second Send, to the board.
  SendAndChoose(main, image, image, nullptr);
  HWND progress = WaitFor(ProgressHalfWay);
  Check(progress != nullptr, "progress window shown during the contents transfer");
  if (progress != nullptr) {
    HWND label = ::GetDlgItem(progress, ZQ_ID_LABEL1);
    std::printf("   progress window: \"%s\"\n", TextOf(label).c_str());
    RECT client{};
    ::GetClientRect(progress, &client);
    Check(client.right == 220 && client.bottom == 82, "progress window's client area 220x82");
    RECT outer{};
    ::GetWindowRect(progress, &outer);
    Check(outer.left == 424 && outer.top == 180, "progress window at 424,180");
    Check((::GetWindowLongPtrA(progress, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, "progress window topmost");
    // About's box would hold the run up until the board gave up: during the run it shows nothing.
    // (A menu's state does not come back from another process under Wine; the command is sent as
    // the menu sends it.)
    MenuCommand(main, ZQ_CMD_ABOUT);
    Check(WaitFor(
              [] {
                HWND box = Shown("#32770", texts::kApplicationTitle);
                return box != nullptr && BoxText(box).starts_with("ZQ5826 Flash memory writer") ? box : nullptr;
              },
              500) == nullptr,
          "About during the run shows no box");
    RECT text{};
    ::GetWindowRect(label, &text);
    ::MapWindowPoints(nullptr, progress, reinterpret_cast<POINT*>(&text), 2);
    Check(text.right <= client.right, "the contents text fits inside the progress window");
    // The run goes on meanwhile: little time for the paint.
    Picture(progress, "win32_progress_window", 60);
    Picture(nullptr, "win32_progress_screen", 0);
  }
  if (HWND done = WaitFor([] { return Shown("#32770", texts::kApplicationTitle); }, 60000)) {
    Check(BoxText(done) == texts::kCompleted, "\"Programing completed.\" with the application title as caption");
    Check(progress == nullptr || !::IsWindowVisible(progress), "progress window hidden at the completion box");
    Picture(done, "win32_completed_box");
    Dismiss(done);
  } else {
    Check(false, "\"Programing completed.\" shown");
  }
  CheckLog(main, image, "win32_log_window");
  MenuCommand(main, ZQ_CMD_QUIT);
}

// At 144 DPI, started with the image as its argument.
void Dpi144Run(const std::string& image) {
  HWND main = WaitShown("TVEVUROD", texts::kMainCaption);
  if (main == nullptr) return;
  // Every place and size half as large again as at 96 DPI.
  // 1.5 x 449,157 228x117, halves rounded up.
  Check(RectIs(main, 674, 236, 342, 176), "main window at 674,236, outer size 342x176");
  Picture(main, "win32_main_window_144dpi");
  MenuCommand(main, ZQ_CMD_PORT);
  if (HWND ports = WaitShown("TFm_SelPort", texts::kPortCaption)) {
    Check(RectIs(ports, 750, 300, 291, 300), "port selection dialog at 750,300, outer size 291x300");
    RECT ok{};
    ::GetWindowRect(::GetDlgItem(ports, ZQ_ID_PORT_OK), &ok);
    Check(ok.right - ok.left == 98 && ok.bottom - ok.top == 38, "OK is 98x38 (1.5 x 65x25)");
    PortListPicture(ports, "win32_port_list_144dpi");
    Click(ports, ZQ_ID_PORT_CANCEL);
    WaitHidden(ports, "Cancel hides the port selection dialog");
  }
  // The file of the command line, sent without the open dialog.
  MenuCommand(main, ZQ_CMD_SEND_AGAIN);
  bool asked = false;
  HWND done = WaitFor(
      [&] {
        asked = asked || Shown("#32770", texts::kOpenDialogTitle) != nullptr;
        if (HWND error = Shown("#32770", texts::kErrorCaption)) return error;
        return Shown("#32770", texts::kApplicationTitle);
      },
      120000);
  Check(!asked, "Send Again asks for no file");
  if (done != nullptr) {
    Check(BoxText(done) == texts::kCompleted, "\"Programing completed.\" after Send Again");
    Picture(done, "win32_completed_box_144dpi");
    Dismiss(done);
  } else {
    Check(false, "\"Programing completed.\" shown");
  }
  CheckLog(main, image, "win32_log_window_144dpi");
  MenuCommand(main, ZQ_CMD_QUIT);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quit_during_run = argc == 6 && std::string(argv[5]) == "quit-during-run";
  const bool fast_writer = argc == 6 && std::string(argv[5]) == "fast-writer";
  const bool adapter_hint = argc == 6 && std::string(argv[5]) == "adapter-hint";
  const bool dpi_144 = argc == 6 && std::string(argv[5]) == "dpi-144";
  if (argc != 5 && !quit_during_run && !fast_writer && !adapter_hint && !dpi_144) {
    std::fprintf(
        stderr,
        "usage: %s WRITER_EXE IMAGE_FILE PORT_NAME PICTURE_DIR [quit-during-run|fast-writer|adapter-hint|dpi-144]\n",
        argv[0]);
    return 2;
  }
  g_pictures = argv[4];
  // Places and sizes in the screen's own pixels, as the program (DPI-aware) lays its windows out.
  ::SetProcessDPIAware();
  std::string command = std::string("\"") + argv[1] + "\"";
  if (dpi_144) command += std::string(" \"") + argv[2] + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start %s\n", argv[1]);
    return 2;
  }
  if (quit_during_run) {
    QuitDuringRun(argv[2], argv[3], process.hProcess);
  } else if (fast_writer) {
    FastWriterRun(argv[2]);
  } else if (adapter_hint) {
    AdapterHintRun(argv[2]);
  } else if (dpi_144) {
    Dpi144Run(argv[2]);
  } else {
    Drive(argv[2], argv[3]);
  }
  const bool ended = ::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  Check(ended && status == 0, "the program ended after Quit, exit status 0");
  if (!ended) ::TerminateProcess(process.hProcess, 1);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  std::printf("%s\n", g_failures == 0 ? "ALL CHECKS HELD" : "SOME CHECKS FAILED");
  return g_failures == 0 ? 0 : 1;
}
