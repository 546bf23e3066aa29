// Fuzzes the settings file's reader and writer. For every input that reads as a settings file:
//  - writing it back unchanged gives the same bytes;
//  - after setting "Port" and "LastFile" (and a value that the file already has) to values made from
//    the input, the written file reads back with the same values in the same order, the values that
//    were set read back as set, and writing it again gives the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/reg_file.h"
#include "app/settings/registry.h"

namespace {

constexpr char kSettingsKey[] = "HKEY_CURRENT_USER\\Software\\VB and VBA Settings\\ZQ5826VevurOd\\Startup";

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// A value of a type chosen by `selector`, its data taken from `bytes`.
zq::app::RegValue MakeValue(std::uint8_t selector, std::string_view bytes) {
  using namespace zq::app;
  const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  switch (selector % 6) {
    case 0: return MakeTextValue(bytes);
    case 1: return RegValue{kRegSz, data};
    case 2:
      return RegValue{kRegDword,
                      std::vector<std::uint8_t>(data.begin(), data.begin() + std::min<std::size_t>(4, data.size()))};
    case 3: return RegValue{kRegBinary, data};
    case 4: return RegValue{kRegExpandSz, data};
    default: return RegValue{static_cast<std::uint32_t>(selector) << 20, data};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zq::app;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = RegFile::Parse(text);
  if (!file) return 0;
  Check(file->Serialize() == text, "a file read and written unchanged gives other bytes");

  // Values made from the input's last bytes, so that the fuzzer steers them too.
  const std::string_view tail = text.substr(size > 40 ? size - 40 : 0);
  const std::uint8_t selector = size > 0 ? data[size - 1] : 0;
  struct Setting {
    std::string key;
    std::string name;
    RegValue value;
  };
  std::vector<Setting> settings{
      {kSettingsKey, "Port", MakeValue(selector, tail.substr(0, tail.size() / 2))},
      {kSettingsKey, "LastFile", MakeTextValue(tail.substr(tail.size() / 2))},
  };
  const std::vector<RegFile::Entry> before = file->Entries();
  if (!before.empty()) {
    const RegFile::Entry& first = before.front();
    settings.push_back({first.key, first.name, MakeValue(static_cast<std::uint8_t>(selector >> 3), tail)});
  }
  for (const Setting& s : settings) {
    file->Set(s.key, s.name, s.value);
    Check(file->Find(s.key, s.name) == s.value, "a value that was set reads otherwise");
  }

  const std::string written = file->Serialize();
  const auto again = RegFile::Parse(written);
  Check(again.has_value(), "a written file does not read back");
  Check(again->Entries() == file->Entries(), "values change through a write and a read");
  for (const Setting& s : settings) {
    Check(again->Find(s.key, s.name) == file->Find(s.key, s.name), "a value that was set reads back otherwise");
  }
  Check(again->Serialize() == written, "a written file gives other bytes when written again");
  return 0;
}
