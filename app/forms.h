#pragma once
// The three windows of the Qt program, reachable by their form names, and the services it is built
// with. Real services come from main(); tests put in their own.

#include <functional>
#include <optional>
#include <string>

#include "app/core/core_services.h"

class QWidget;

namespace zq::app {

class ModalBoxes;
class TFm_SelPort;
class TForm2;
class TFm_Log;
class TVEVUROD;
struct SharedState;

// The windows, filled in the order of their creation; each lives until the program ends.
struct Forms {
  TVEVUROD* VEVUROD = nullptr;
  TFm_SelPort* Fm_SelPort = nullptr;
  TForm2* Form2 = nullptr;
  TFm_Log* Fm_Log = nullptr;  // made at its first show (Settings > "Log...")
};

// Runs the open dialog modally, starting with `start_name`; the chosen full path, or nullopt when the
// user closed it without choosing a file.
using OpenDialogRunner = std::function<std::optional<std::string>(QWidget* parent, const std::string& start_name)>;

// The core's services and the front end's own. Start-up fills every one left empty (or null) with
// the program's own: the core's (see CoreServices), a shared state of the program's, the boxes on
// the screen, the main window's OpenDialog1 and the end of the Qt event loop.
struct AppServices : CoreServices {
  SharedState* state = nullptr;
  ModalBoxes* boxes = nullptr;
  // Ends the program once the main window has closed.
  std::function<void()> end_program;
  OpenDialogRunner open_dialog;
};

}  // namespace zq::app
