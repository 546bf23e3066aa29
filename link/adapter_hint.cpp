/*
 * Turns a port's latency timer into an optional hint: the timer is looked up, then compared with
 * the limit, and no timer means no hint. Ports are matched by number, not by spelling.
 */
#include "link/adapter_hint.h"

#include "link/messages.h"
#include "link/port_names.h"

namespace zq::link {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

std::optional<int> ComNumberOf(const std::string& name) {
  if (name.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0)
    return ComPortNumber(name.substr(kDevicePrefix.size()));
  return ComPortNumber(name);
}

}  // namespace

bool SameComPort(const std::string& port_name, const std::string& port) {
  const std::optional<int> a = ComPortNumber(port_name);
  // Without the test of a, two names that both lack a number would match, since empty optionals
  // compare equal.
  return a && a == ComNumberOf(port);
}

std::optional<std::string> LatencyTimerHint(int ms) {
  if (ms <= kLatencyHintAboveMs) return std::nullopt;
  return std::string(text::kLatencyHintHead) + std::to_string(ms) + std::string(text::kLatencyHintTail);
}

std::optional<std::string> AdapterHint(const std::string& port) {
  const std::optional<int> ms = FtdiLatencyTimerMs(port);
  if (!ms) return std::nullopt;
  return LatencyTimerHint(*ms);
}

}  // namespace zq::link
