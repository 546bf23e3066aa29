#pragma once
// The port selection dialog's rules. The dialog changes the port name only on OK; the selected port
// index is its working value. Items 0-3 are "Com1".."Com4"; item 4, "Other:", takes any port name,
// typed or picked from the ports present.

#include <string>
#include <vector>

#include "app/core/core_services.h"
#include "app/core/shared_state.h"
#include "app/core/writer_view.h"

namespace zq::app {

// One entry of the "Other:" list: the port name that picking it puts into the field, and the text
// the list shows for it.
struct PortChoice {
  std::string name;
  std::string label;
  friend bool operator==(const PortChoice&, const PortChoice&) = default;
};

// "COM5 - USB Serial Port (FTDI, 0403:6001)": the port's name, then what the system calls it (a
// Windows friendly name without the "(COM5)" it ends with), then the USB adapter's maker where the
// vendor id is a well-known one and its ids; the parts the system does not give are left out.
std::string PortLabel(const link::PortInfo& port);
// The entries of the "Other:" list: every port, then the stable names (/dev/serial/by-id/...) of
// those that have one.
std::vector<PortChoice> PortChoices(const std::vector<link::PortInfo>& ports);

class PortSelection {
 public:
  static constexpr int kOtherItem = 4;

  PortSelection(SharedState& state, WriterView& view, const PortLister& list_ports);

  // Before every show: "Other:" offers the ports present, with their names; a port name that is none of "COM1".."COM4"
  // is put into its field, so the user sees which port the next run opens.
  void PrepareShow();
  // Activation: the port name compared with "COM1".."COM4" (case-sensitive, whole text); at the
  // first match its item is selected and becomes the selected port index. Another port name that
  // the "Other:" field holds selects "Other:" the same way. Otherwise nothing changes.
  void Activated();
  // A radio item was selected: it becomes the selected port index.
  void ItemClicked(int index);
  // The user typed a name in "Other:": the name is kept and "Other:" becomes the choice.
  void OtherEdited(const std::string& text);
  // The user picked entry `index` of the "Other:" list: its port name goes into the field (not the
  // text shown in the list) and is kept as if typed.
  void OtherPicked(int index);
  // The "Other:" list is about to open: it offers the ports present now.
  void OtherListOpening();
  // An arrow key in the radio group while item `from` (0-3, or kOtherItem) has the focus: the next
  // item (`step` 1: down or right) or the one before (-1: up or left), round from the last to the
  // first, is selected as a click selects it. Returns that item, for the focus to move to.
  int ArrowKey(int from, int step);
  // OK: items 0-3 set the port name "COM1".."COM4"; "Other:" sets its name (blanks around it
  // removed) unless that is empty; any other index leaves the port name. Then hides the dialog.
  void Ok();
  // Cancel or the close button: hides the dialog; the selection and the "Other:" text are kept.
  void Cancel();

 private:
  SharedState& m_state;
  WriterView& m_view;
  void OfferPorts();

  const PortLister& m_list_ports;
  std::string m_other_text;
  std::vector<PortChoice> m_choices;  // as the "Other:" list shows them
};

}  // namespace zq::app
