// The port selection dialog's rules, with the "Other:" choice, as the user drives the dialog.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/port_selection.h"
#include "app/core/shared_state.h"
#include "app/core/tests/fake_view.h"
#include "app/core/writer_core.h"

namespace zq::app {
namespace {

struct PortCase {
  const char* name;
  const char* port_name;  // before the dialog is opened
  const char* steps;      // o: open (Settings > Port), 1-4: click an item, 5: click "Other:",
                          // e: type `typed` into "Other:", k: OK, c: Cancel, m: the user returns to
                          // the dialog from the main window
  int checked;            // the item shown selected at the end (-1: none)
  int selected_index;
  const char* port_after;
  const char* typed = "";
  const char* other_shown = "";  // the "Other:" field at the end
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class PortDialogRules : public ::testing::TestWithParam<PortCase> {
 protected:
  void SetUp() override {
    CoreServices services;
    services.registry = [] { return nullptr; };
    services.fill_loader_image = [] {};
    services.list_ports = [this] { return ports; };
    core = std::make_unique<WriterCore>(state, view, services);
    view.core = core.get();
  }

  SharedState state;
  testing::FakeView view;
  std::vector<std::string> ports = {"/dev/ttyS0", "/dev/ttyUSB0"};
  std::unique_ptr<WriterCore> core;
};

TEST_P(PortDialogRules, Follow) {
  const PortCase& c = GetParam();
  state.port_name = c.port_name;
  char last = 'o';
  for (const char* s = c.steps; *s != '\0'; ++s) {
    last = *s;
    switch (*s) {
      case 'o': core->PortClick(); break;
      case 'm': core->PortDialogActivated(); break;
      case 'e':
        view.other_text = c.typed;
        core->OtherPortEdited(c.typed);
        break;
      case 'k': core->PortOkClick(); break;
      case 'c': core->PortCancelClick(); break;
      default:
        view.port_item = *s - '1';
        core->PortItemClicked(*s - '1');
        break;
    }
  }
  EXPECT_EQ(view.port_item, c.checked);
  EXPECT_EQ(state.selected_port_index, c.selected_index);
  EXPECT_EQ(state.port_name, c.port_after);
  EXPECT_EQ(view.other_text, c.other_shown);
  EXPECT_EQ(view.port_dialog_shown, last != 'k' && last != 'c');
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PortDialogRules,
    ::testing::Values(PortCase{"Com3Shown", "COM3", "o", 2, 2, "COM3"},
                      PortCase{"CancelledChoiceDiscardedOnReopen", "COM4", "o1cok", 3, 3, "COM4"},
                      PortCase{"CancelledChoiceKeptWithoutName", "", "o3cok", 2, 2, "COM3"},
                      PortCase{"OkAtOnceGivesCom1", "", "ok", -1, 0, "COM1"},
                      // A stored name outside the four is the current port that "Other:" holds: it is
                      // the checked choice, and OK with nothing changed keeps it.
                      PortCase{"LowerCaseNameIsOther", "com2", "o", 4, 4, "com2", "", "com2"},
                      PortCase{"StoredOtherNameShownChecked", "COM9", "o", 4, 4, "COM9", "", "COM9"},
                      PortCase{"StoredOtherNameKeptByOk", "COM9", "ok", 4, 4, "COM9", "", "COM9"},
                      PortCase{"CancelledChoiceDiscardedForOther", "COM9", "o2cok", 4, 4, "COM9", "", "COM9"},
                      PortCase{"ReturningFromMainShowsOther", "COM9", "o2m", 4, 4, "COM9", "", "COM9"},
                      PortCase{"TypedNameNotStoredStaysChosen", "COM9", "oem", 4, 4, "COM9", "COM8", "COM8"},
                      PortCase{"OtherNameReplacedByOk", "COM7", "o4k", 3, 3, "COM4", "", "COM7"},
                      PortCase{"ReturningFromMainShowsPortName", "COM1", "o2m", 0, 0, "COM1"},
                      PortCase{"CancelOnlyHides", "COM2", "o3c", 2, 2, "COM2"},
                      // "Other:" takes any name, typed or picked from the list of ports present.
                      PortCase{"OtherTypedNameStoredByOk", "COM1", "oek", 4, 4, "/dev/ttyUSB0", "  /dev/ttyUSB0 ",
                               "  /dev/ttyUSB0 "},
                      PortCase{"OtherKeepsTheCurrentName", "/dev/pts/3", "o5k", 4, 4, "/dev/pts/3", "", "/dev/pts/3"},
                      PortCase{"OtherEmptyLeavesTheName", "COM2", "o5k", 4, 4, "COM2"},
                      PortCase{"OtherCancelledThenReopened", "COM2", "oecok", 1, 1, "COM2", "COM9", "COM9"},
                      PortCase{"ItemAfterTypingWins", "COM1", "oe3k", 2, 2, "COM3", "COM9", "COM9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortDialogRules, OtherOffersThePortsPresentAtEachShow) {
  core->PortClick();
  EXPECT_EQ(view.other_choices, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0"}));
  core->PortCancelClick();
  ports.push_back("/dev/ttyACM0");
  core->PortClick();
  EXPECT_EQ(view.other_choices, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"}));
}

}  // namespace
}  // namespace zq::app
