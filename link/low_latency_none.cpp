// Systems without a low-latency request for serial drivers: the port is used as it is.
#include "link/low_latency.h"

namespace zq::link {

std::optional<int> RequestLowLatency(int) { return std::nullopt; }
void RestoreLowLatency(int, int) {}

}  // namespace zq::link
