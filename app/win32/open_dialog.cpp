#include "app/win32/open_dialog.h"

#include <commdlg.h>

#include <algorithm>

#include "app/core/texts.h"

namespace zq::app::win32 {

namespace {
// The file-name capacity of the dialog, terminating zero included.
constexpr DWORD kFileNameCapacity = 260;
}  // namespace

std::string OpenDialogFilter() {
  std::string filter;
  for (const texts::FileFilter& entry : texts::kOpenDialogFilters) {
    filter.append(entry.shown).push_back('\0');
    filter.append(entry.patterns).push_back('\0');
  }
  filter.push_back('\0');
  return filter;
}

std::optional<std::string> RunOpenDialog(HWND owner, const std::string& start_name) {
  char file_name[kFileNameCapacity] = {};
  // A longer starting name than the dialog holds is cut to its capacity.
  start_name.copy(file_name, std::min<size_t>(start_name.size(), kFileNameCapacity - 1));
  const std::string filter = OpenDialogFilter();

  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file_name;
  dialog.nMaxFile = kFileNameCapacity;
  dialog.lpstrTitle = texts::kOpenDialogTitle;
  // The read-only box hidden, the dialog resizable; the chosen file and its folder need not exist.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  if (!::GetOpenFileNameA(&dialog)) return std::nullopt;
  return std::string(file_name);
}

}  // namespace zq::app::win32
