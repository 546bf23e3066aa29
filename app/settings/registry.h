#pragma once
// The per-user settings store, seen as a registry: one key opened by path (created when missing),
// typed values read and written by name. Backends: the Windows registry under HKEY_CURRENT_USER, and
// elsewhere a per-user file in the .reg text format. The backend is chosen by the build.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zq::app {

// Value types, numbered as the Windows registry numbers them (the .reg format writes hex(N)).
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

// One stored value: its type and its data bytes exactly as stored.
struct RegValue {
  std::uint32_t type = kRegNone;
  std::vector<std::uint8_t> data;
  friend bool operator==(const RegValue&, const RegValue&) = default;
};

// For test and log output: "type 1: 43 4f 4d 31 00".
std::string DescribeValue(const RegValue& value);
inline void PrintTo(const RegValue& value, std::ostream* os) { *os << DescribeValue(value); }

// A text value as it is written: REG_SZ, data = the text and its terminating zero byte
// (an empty text is one zero byte).
RegValue MakeTextValue(std::string_view text);

// The text that a stored value yields when it is read as text:
//  - REG_SZ and REG_EXPAND_SZ: the data up to the first zero byte (variables are not expanded);
//  - any value whose data size is 0: empty text;
//  - any other type with data: nullopt (the value has an invalid data type).
std::optional<std::string> TextFromValue(const RegValue& value);

// One registry object: created for a read or write pass and released at its end. Releasing it
// closes a key that is still open.
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;
  // Opens the key at `path` below the per-user root with full access, creating it when missing.
  // A leading backslash only says that the path starts at the root. False when it cannot be
  // opened or created.
  virtual bool OpenKey(std::string_view path) = 0;
  // The value `name` of the open key, or nullopt when the key has no such value.
  virtual std::optional<RegValue> QueryValue(std::string_view name) = 0;
  // Stores the value `name` in the open key; false when it could not be stored.
  virtual bool SetValue(std::string_view name, const RegValue& value) = 0;
  virtual void CloseKey() = 0;
};

// Makes a new registry object for one pass.
using RegistryFactory = std::function<std::unique_ptr<RegistryStore>()>;

// The per-user store of this build (the Windows registry, or the settings file).
std::unique_ptr<RegistryStore> OpenUserRegistry();

// The key path without its leading backslashes.
std::string_view KeyPathBelowRoot(std::string_view path);

}  // namespace zq::app
