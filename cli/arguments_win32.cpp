#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdlib>
#include <string_view>

#include "cli/arguments.h"
#include "image/wide_text.h"

namespace zq::cli {

namespace {

UINT g_output_code_page = 0;

void RestoreOutputCodePage() {
  if (g_output_code_page != 0) ::SetConsoleOutputCP(g_output_code_page);
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // wchar_t and char16_t are both UTF-16 units on Windows.
    arguments.push_back(image::Utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(wide[i]))));
  }
  ::LocalFree(wide);
  return arguments;
}

void ShowUtf8Output() {
  // The console's code page outlives the program (the Command Prompt keeps using it): the one it had
  // goes back at the end.
  const UINT before = ::GetConsoleOutputCP();
  if (before == 0 || before == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
  g_output_code_page = before;
  std::atexit(RestoreOutputCodePage);
}

}  // namespace zq::cli
