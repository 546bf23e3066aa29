#pragma once
// The Send command's open dialog OpenDialog1: the system's open-file dialog with the program's title,
// filters and options.

#include <windows.h>

#include <optional>
#include <string>

namespace zq::app::win32 {

// The filter entries as the open dialog takes them: the text shown and the patterns of each entry,
// every part ended by a zero byte, the list ended by one more.
std::string OpenDialogFilter();

// Runs the dialog modally over `owner`, starting with `start_name`: the chosen full path, or nullopt
// when it was closed without a choice.
std::optional<std::string> RunOpenDialog(HWND owner, const std::string& start_name);

}  // namespace zq::app::win32
