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
  std::vector<link::PortInfo> ports = {testing::Port("/dev/ttyS0"), testing::Port("/dev/ttyUSB0")};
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
  ports.push_back(testing::Port("/dev/ttyACM0"));
  core->PortClick();
  EXPECT_EQ(view.other_choices, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"}));
}

// Each port with what the system tells of it; the parts it does not tell are left out.
TEST(PortLabels, NameThenDescriptionThenTheAdaptersMakerAndIds) {
  struct Case {
    link::PortInfo port;
    const char* label;
  };
  const Case cases[] = {
      // Windows: the friendly name ends in the port's own name, which the label gives first.
      {testing::Port("COM5", "0403", "6001", "USB Serial Port (COM5)"), "COM5 - USB Serial Port (FTDI, 0403:6001)"},
      {testing::Port("COM3", "", "", "Communications Port (COM3)"), "COM3 - Communications Port"},
      {testing::Port("COM7", "2341", "0043", "Arduino Uno (COM7)"), "COM7 - Arduino Uno (2341:0043)"},
      {testing::Port("/dev/ttyUSB0", "067b", "2303", "Prolific USB-Serial"),
       "/dev/ttyUSB0 - Prolific USB-Serial (Prolific, 067b:2303)"},
      {testing::Port("/dev/ttyACM0", "1A86", "7523"), "/dev/ttyACM0 (WCH, 1A86:7523)"},
      {testing::Port("/dev/ttyS0"), "/dev/ttyS0"},
      // Text from a device is shown without its control bytes.
      {testing::Port("/dev/ttyUSB1", "", "", "bad\x1b[2Jname"), "/dev/ttyUSB1 - bad?[2Jname"},
  };
  for (const Case& c : cases) EXPECT_EQ(PortLabel(c.port), c.label);
}

// "Other:" shows each port with its name, refreshed when its list opens; a pick puts the bare port
// name into the field, and OK stores that name.
TEST_F(PortDialogRules, OtherListShowsNamesAndAPickGivesTheBareName) {
  ports = {testing::Port("/dev/ttyS0"),
           testing::Port("/dev/ttyUSB0", "0403", "6001", "FTDI FT232R USB UART",
                         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")};
  state.port_name = "COM1";
  core->PortClick();
  EXPECT_EQ(view.other_choices,
            (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0 - FTDI FT232R USB UART (FTDI, 0403:6001)",
                                      "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"}));
  // An adapter plugged in while the dialog is open is offered when the list opens next.
  ports.push_back(testing::Port("/dev/ttyACM0", "04d8", "000a"));
  core->OtherPortListOpening();
  ASSERT_EQ(view.other_choices.size(), 4u);
  EXPECT_EQ(view.other_choices[2], "/dev/ttyACM0 (Microchip, 04d8:000a)");
  EXPECT_EQ(view.other_text, "");
  core->OtherPortPicked(1);
  EXPECT_EQ(view.other_text, "/dev/ttyUSB0");
  EXPECT_EQ(view.port_item, PortSelection::kOtherItem);
  core->OtherPortPicked(3);
  EXPECT_EQ(view.other_text, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  // An entry that is not there changes nothing.
  core->OtherPortPicked(4);
  core->OtherPortPicked(-1);
  core->PortOkClick();
  EXPECT_EQ(state.port_name, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
}

// Arrow keys move the selection round the five choices, as in a Windows radio group; Cancel keeps
// the port name.
TEST_F(PortDialogRules, ArrowKeysMoveTheSelectionRoundTheGroup) {
  state.port_name = "";
  core->PortClick();
  EXPECT_EQ(view.port_item, -1);
  struct Key {
    int from, step, to;
  };
  // From Com1 (the focus is there before any item is selected), down to "Other:", round to Com1,
  // and back up round to "Other:".
  const Key keys[] = {{0, 1, 1}, {1, 1, 2}, {2, 1, 3}, {3, 1, 4}, {4, 1, 0}, {0, -1, 4}, {4, -1, 3}};
  for (const Key& k : keys) {
    EXPECT_EQ(core->PortItemArrowKey(k.from, k.step), k.to);
    EXPECT_EQ(view.port_item, k.to);
    EXPECT_EQ(state.selected_port_index, k.to);
  }
  core->PortOkClick();
  EXPECT_EQ(state.port_name, "COM4");
}

}  // namespace
}  // namespace zq::app
