// Systems without FTDI's Windows driver keep no latency timer that this program could read.
#include "link/adapter_hint.h"

namespace zq::link {

std::optional<int> FtdiLatencyTimerMs(const std::string&) { return std::nullopt; }

}  // namespace zq::link
