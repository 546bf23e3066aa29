// The serial ports on Windows: the present devices of the COM port interface class (SetupAPI), each with
// its port name from the device's registry key, its friendly name and its instance id. Ports that
// only the serial device map knows (HARDWARE\DEVICEMAP\SERIALCOMM, where some drivers and Wine
// register theirs) are listed by name.
#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <set>

#include "link/port_list.h"
#include "link/port_names.h"

namespace zq::link {
namespace {

// GUID_DEVINTERFACE_COMPORT
const GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// A text value of an open key, or empty.
std::string TextValue(HKEY key, const char* name) {
  char buffer[256] = {};
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return "";
  }
  return std::string(buffer, strnlen(buffer, size));
}

std::string FriendlyName(HDEVINFO set, SP_DEVINFO_DATA& device) {
  char buffer[512] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_FRIENDLYNAME, &type, reinterpret_cast<BYTE*>(buffer),
                                         sizeof buffer - 1, nullptr)) {
    return "";
  }
  return PrintableText(buffer);
}

std::string InstanceId(HDEVINFO set, SP_DEVINFO_DATA& device) {
  char buffer[512] = {};
  if (!SetupDiGetDeviceInstanceIdA(set, &device, buffer, sizeof buffer - 1, nullptr)) return "";
  return buffer;
}

void AddFromSetupApi(std::vector<PortInfo>& ports) {
  HDEVINFO set = SetupDiGetClassDevsA(&kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    const std::string name = TextValue(key, "PortName");
    RegCloseKey(key);
    if (!link::ComPortNumber(name)) continue;  // LPT ports and others share the class
    PortInfo info;
    info.path = name;
    info.description = FriendlyName(set, device);
    const UsbIds ids = UsbIdsFromInstanceId(InstanceId(set, device));
    info.vendor_id = ids.vendor_id;
    info.product_id = ids.product_id;
    info.serial = ids.serial;
    ports.push_back(std::move(info));
  }
  SetupDiDestroyDeviceInfoList(set);
}

void AddFromDeviceMap(std::vector<PortInfo>& ports) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::set<std::string> known;
  for (const PortInfo& p : ports) known.insert(p.path);
  for (DWORD i = 0;; ++i) {
    char value_name[256] = {};
    DWORD name_size = sizeof value_name;
    char data[64] = {};
    DWORD data_size = sizeof data - 1;
    DWORD type = 0;
    const LONG rc =
        RegEnumValueA(key, i, value_name, &name_size, nullptr, &type, reinterpret_cast<BYTE*>(data), &data_size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::string port(data, strnlen(data, data_size));
    if (!link::ComPortNumber(port) || !known.insert(port).second) continue;
    PortInfo info;
    info.path = port;
    ports.push_back(std::move(info));
  }
  RegCloseKey(key);
}

}  // namespace

std::vector<PortInfo> ListSerialPorts(const std::string&, const std::string&) {
  std::vector<PortInfo> ports;
  AddFromSetupApi(ports);
  AddFromDeviceMap(ports);
  std::sort(ports.begin(), ports.end(),
            [](const PortInfo& a, const PortInfo& b) { return PortNameLess(a.path, b.path); });
  return ports;
}

}  // namespace zq::link
