#pragma once
// What the core needs from outside the windows: the settings store, the loader image, the serial
// port and the list of ports present. Start-up fills every service left empty with the program's
// own, so that no caller has to check for a missing one.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/run_log.h"
#include "app/settings/registry.h"
#include "link/port.h"
#include "link/port_list.h"

namespace zq::app {

// The serial ports present with what the system tells of them, for the port selection dialog's
// "Other:" list.
using PortLister = std::function<std::vector<link::PortInfo>()>;
// A note about the USB adapter behind a port (its latency timer), or none.
using AdapterHintSource = std::function<std::optional<std::string>(const std::string& port)>;

struct CoreServices {
  // The settings store; one registry object per read or write pass. Default: the user's store.
  RegistryFactory registry;
  // Fills the loader image that the loader transfer sends. Default: the loader image of this build.
  std::function<void()> fill_loader_image;
  // Opens the port that a run names. Default: the native serial port of this build.
  link::PortOpener port_opener;
  // Default: the serial devices of this system.
  PortLister list_ports;
  // Default: what the system tells of the port's adapter (link/adapter_hint.h).
  AdapterHintSource adapter_hint;
  // The Log window's time of day and the steps' times. Default: the system's clock.
  LogClock clock;
};

// `services` with every empty service replaced by the program's own.
CoreServices WithDefaults(CoreServices services);

}  // namespace zq::app
