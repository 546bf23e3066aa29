#pragma once
// The four items of state that the windows and the Send command pass between them. One instance
// lives from start-up to exit; everything that reads or writes it runs on the user-interface thread.

#include <cstdint>
#include <string>

namespace zq::app {

struct SharedState {
  // The serial port a run opens. The port selection dialog writes only "COM1".."COM4"; any other text
  // read from the settings is used unchanged. Kept across program runs as "Port".
  std::string port_name;
  // Full path of the last file that the Send command read. Kept across program runs as "LastFile".
  std::string last_file_name;
  // The port selection dialog's working value, 0 to 3 for "COM1".."COM4".
  std::int32_t selected_port_index = 0;
  // 1 when the progress window's Cancel asked the running transfer to stop, else 0.
  std::uint8_t cancel_flag = 0;
};

}  // namespace zq::app
