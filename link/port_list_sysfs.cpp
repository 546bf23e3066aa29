// The serial ports on Linux: the tty devices in /dev, with what sysfs knows of USB adapters.
#include "link/port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace zq::link {
namespace fs = std::filesystem;
namespace {

bool IsSerialName(const std::string& name) {
  for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
    const std::string p(prefix);
    if (name.size() > p.size() && name.compare(0, p.size(), p) == 0 &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(p.size()), name.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
      return true;
    }
  }
  return false;
}

// The first line of a small sysfs file, without its line end; empty when absent.
std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  // The strings come from the USB device itself: control bytes would reach the terminal.
  return PrintableText(std::move(line));
}

void FillUsb(PortInfo& info, const fs::path& class_dir) {
  std::error_code ec;
  fs::path dir = fs::canonical(class_dir / "device", ec);
  if (ec) return;
  // The tty's device is the USB interface; the USB device with the ids is one of its parents.
  for (int depth = 0; depth < 6 && !dir.empty() && dir != dir.root_path(); ++depth, dir = dir.parent_path()) {
    if (fs::exists(dir / "idVendor", ec)) {
      info.vendor_id = ReadLine(dir / "idVendor");
      info.product_id = ReadLine(dir / "idProduct");
      info.serial = ReadLine(dir / "serial");
      const std::string manufacturer = ReadLine(dir / "manufacturer");
      const std::string product = ReadLine(dir / "product");
      info.description = manufacturer.empty() ? product : product.empty() ? manufacturer : manufacturer + " " + product;
      return;
    }
  }
}

}  // namespace

std::vector<PortInfo> ListSerialPorts(const std::string& dev_root, const std::string& sys_root) {
  std::error_code ec;
  std::map<std::string, std::string> by_id;  // device name -> by-id path
  const fs::path by_id_dir = fs::path(dev_root) / "serial" / "by-id";
  for (fs::directory_iterator it(by_id_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path target = fs::read_symlink(it->path(), ec);
    if (ec) {
      ec.clear();
      continue;
    }
    by_id[target.filename().string()] = it->path().string();
  }
  ec.clear();

  std::vector<std::string> names;
  for (fs::directory_iterator it(dev_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsSerialName(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), PortNameLess);

  std::vector<PortInfo> ports;
  for (const std::string& name : names) {
    const fs::path class_dir = fs::path(sys_root) / "class" / "tty" / name;
    // Platform serial ports exist as device nodes whether or not a UART answers; sysfs says
    // which have one.
    if (name.rfind("ttyS", 0) == 0 && fs::exists(class_dir / "type", ec) && ReadLine(class_dir / "type") == "0") {
      continue;
    }
    PortInfo info;
    info.path = (fs::path(dev_root) / name).string();
    if (auto found = by_id.find(name); found != by_id.end()) info.by_id = found->second;
    FillUsb(info, class_dir);
    ports.push_back(std::move(info));
  }
  return ports;
}

}  // namespace zq::link
