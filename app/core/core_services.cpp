/*
 * Fills in only those services the caller left empty, so a caller can replace a single one and
 * keep the program's own for the rest. The argument is a copy; the result must be used.
 */
#include "app/core/core_services.h"

#include "link/adapter_hint.h"
#include "link/loader.h"
#include "link/port_list.h"

namespace zq::app {

CoreServices WithDefaults(CoreServices services) {
  if (!services.registry) services.registry = OpenUserRegistry;
  if (!services.fill_loader_image) services.fill_loader_image = link::FillLoaderImage;
  if (!services.port_opener) services.port_opener = link::OpenNativePort;
  if (!services.list_ports) services.list_ports = [] { return link::ListSerialPorts(); };
  if (!services.adapter_hint) services.adapter_hint = link::AdapterHint;
  if (!services.clock) services.clock = [] { return std::chrono::system_clock::now(); };
  return services;
}

}  // namespace zq::app
