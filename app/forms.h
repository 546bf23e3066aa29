#pragma once
// The three windows of the program, reachable by their form names, and the services the main window
// is built with. Real services come from main(); tests put in their own.

#include <functional>
#include <optional>
#include <string>

#include "app/settings/registry.h"
#include "link/port.h"

class QWidget;

namespace zq::app {

class ModalBoxes;
class TFm_SelPort;
class TForm2;
class TVEVUROD;
struct SharedState;

// The windows, filled in the order of their creation; each lives until the program ends.
struct Forms {
  TVEVUROD* VEVUROD = nullptr;
  TFm_SelPort* Fm_SelPort = nullptr;
  TForm2* Form2 = nullptr;
};

// Runs the open dialog modally, starting with `start_name`; the chosen full path, or nullopt when the
// user closed it without choosing a file.
using OpenDialogRunner =
    std::function<std::optional<std::string>(QWidget* parent, const std::string& start_name)>;

struct AppServices {
  SharedState* state = nullptr;
  ModalBoxes* boxes = nullptr;
  // The settings store; one registry object per read or write pass.
  RegistryFactory registry;
  // Fills the loader image that the loader transfer sends; runs first when the main window is made.
  std::function<void()> fill_loader_image;
  // Ends the program once the main window has closed (default: leave the event loop).
  std::function<void()> end_program;
  // The open dialog (default: the main window's OpenDialog1).
  OpenDialogRunner open_dialog;
  // Opens the port that a run names (default: the native serial port of this build, which takes
  // the port name as link/ maps it). Tests plug in a simulated board here.
  link::PortOpener port_opener;
};

}  // namespace zq::app
