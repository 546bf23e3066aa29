// The latency timer of an FTDI adapter on Windows. FTDI's driver keeps one key per device under
// HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS (named "VID_0403+PID_6001+<serial><channel>"), one
// subkey per instance ("0000"), and in its "Device Parameters" the values PortName (REG_SZ, "COM5")
// and LatencyTimer (REG_DWORD, ms). Every value is checked for its type and size; anything else
// reads as "no timer known".
#include <windows.h>

#include <climits>
#include <cstring>

#include "link/adapter_hint.h"
#include "link/port_list.h"

namespace zq::link {
namespace {

constexpr wchar_t kFtdiBus[] = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
constexpr wchar_t kDeviceParameters[] = L"Device Parameters";
constexpr char kFtdiVendorId[] = "0403";

// An open registry key, closed when it goes.
class Key {
 public:
  Key(HKEY parent, const wchar_t* path) {
    if (RegOpenKeyExW(parent, path, 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

// The name of subkey `index`, or none once there are no more (a key name has at most 255
// characters).
std::optional<std::wstring> SubkeyName(HKEY key, DWORD index) {
  wchar_t name[256];
  DWORD size = sizeof name / sizeof name[0];
  if (RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(name, size);
}

// A key name as ASCII text; other characters, which no id or port name holds, become '?'.
std::string Ascii(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// A REG_SZ value short enough for a port name, or none.
std::optional<std::string> PortNameValue(HKEY key) {
  wchar_t buffer[32] = {};
  DWORD size = sizeof buffer - sizeof buffer[0];  // room for a terminator the value may lack
  DWORD type = REG_NONE;
  if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  return Ascii(std::wstring(buffer, wcsnlen(buffer, size / sizeof buffer[0])));
}

// A REG_DWORD value of exactly four bytes that fits an int, or none.
std::optional<int> LatencyTimerValue(HKEY key) {
  BYTE data[8] = {};
  DWORD size = sizeof data;
  DWORD type = REG_NONE;
  if (RegQueryValueExW(key, L"LatencyTimer", nullptr, &type, data, &size) != ERROR_SUCCESS || type != REG_DWORD ||
      size != sizeof(DWORD)) {
    return std::nullopt;
  }
  DWORD ms = 0;
  std::memcpy(&ms, data, sizeof ms);
  if (ms > static_cast<DWORD>(INT_MAX)) return std::nullopt;
  return static_cast<int>(ms);
}

bool IsFtdiDevice(const std::wstring& device) {
  return UsbIdsFromInstanceId("FTDIBUS\\" + Ascii(device) + "\\0000").vendor_id == kFtdiVendorId;
}

}  // namespace

std::optional<int> FtdiLatencyTimerMs(const std::string& port) {
  const Key bus(HKEY_LOCAL_MACHINE, kFtdiBus);
  if (!bus) return std::nullopt;
  for (DWORD d = 0;; ++d) {
    const std::optional<std::wstring> device = SubkeyName(bus.get(), d);
    if (!device) break;
    if (!IsFtdiDevice(*device)) continue;
    const Key device_key(bus.get(), device->c_str());
    if (!device_key) continue;
    for (DWORD i = 0;; ++i) {
      const std::optional<std::wstring> instance = SubkeyName(device_key.get(), i);
      if (!instance) break;
      const Key parameters(device_key.get(), (*instance + L"\\" + kDeviceParameters).c_str());
      if (!parameters) continue;
      const std::optional<std::string> name = PortNameValue(parameters.get());
      if (!name || !SameComPort(*name, port)) continue;
      // Windows keeps the keys of adapters that were plugged in before: one of them may have had
      // the same port name without a usable value.
      if (const std::optional<int> ms = LatencyTimerValue(parameters.get())) return ms;
    }
  }
  return std::nullopt;
}

}  // namespace zq::link
