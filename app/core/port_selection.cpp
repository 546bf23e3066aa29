/*
 * Turns the ports present into list entries and applies the user's actions in the dialog to the
 * shared state. PrepareShow fills the "Other:" field and list, Activated then matches the
 * selection to the current port name, and clicks, keys and edits move only the selected index and
 * the typed text. Ok alone writes the port name. The list's labels and m_choices are rebuilt
 * together, so a picked index leads back to the right name.
 */
#include "app/core/port_selection.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "app/core/texts.h"

namespace zq::app {

namespace {

// Items below this count index kPortNames directly; kOtherItem must stay the number that follows
// the last of them.
constexpr int kPortCount = static_cast<int>(std::size(texts::kPortNames));

// The item whose port name `name` is, or -1.
int ItemOf(const std::string& name) {
  for (int i = 0; i < kPortCount; ++i) {
    if (name == texts::kPortNames[i]) return i;
  }
  return -1;
}

// Text of blanks alone gives an empty string, which Ok treats as no name. For " COM7 " the first
// kept position is 1 and the last 4, so 4 characters remain.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The makers of USB-serial adapters by their USB vendor ids.
struct Maker {
  const char* vendor_id;
  const char* name;
};
constexpr Maker kMakers[] = {
    {"0403", "FTDI"}, {"067B", "Prolific"}, {"10C4", "Silicon Labs"}, {"1A86", "WCH"}, {"04D8", "Microchip"},
};

// The casts matter: toupper is undefined for negative values, which a plain char above 0x7F can
// have.
bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// A Windows friendly name ends in the port's own name in parentheses, which the label gives first.
std::string WithoutPortName(std::string description, const std::string& port) {
  const std::string tail = " (" + port + ")";
  // The length test comes first because the unsigned subtraction would wrap for a short
  // description. "USB Serial Port (COM5)" has 22 characters and the tail 7, so the first 15 stay.
  if (description.size() >= tail.size() && SameNoCase(description.substr(description.size() - tail.size()), tail)) {
    description.erase(description.size() - tail.size());
  }
  return description;
}

}  // namespace

std::string PortLabel(const link::PortInfo& port) {
  std::string label = port.path;
  const std::string description = WithoutPortName(port.description, port.path);
  if (!description.empty()) label += " - " + description;
  if (!port.vendor_id.empty()) {
    std::string ids = port.vendor_id + ":" + port.product_id;
    for (const Maker& maker : kMakers) {
      if (SameNoCase(port.vendor_id, maker.vendor_id)) ids = std::string(maker.name) + ", " + ids;
    }
    label += " (" + ids + ")";
  }
  return link::PrintableText(label);
}

std::vector<PortChoice> PortChoices(const std::vector<link::PortInfo>& ports) {
  std::vector<PortChoice> choices;
  // The name keeps the path unaltered, since it becomes the port name to open; only the label is
  // made printable.
  for (const link::PortInfo& port : ports) choices.push_back({port.path, PortLabel(port)});
  for (const link::PortInfo& port : ports) {
    if (!port.by_id.empty()) choices.push_back({port.by_id, link::PrintableText(port.by_id)});
  }
  return choices;
}

// All three arguments are held by reference and must outlive this object.
PortSelection::PortSelection(SharedState& state, WriterView& view, const PortLister& list_ports)
    : m_state(state), m_view(view), m_list_ports(list_ports) {}

void PortSelection::OfferPorts() {
  m_choices = PortChoices(m_list_ports());
  std::vector<std::string> labels;
  for (const PortChoice& choice : m_choices) labels.push_back(choice.label);
  // The typed text goes along with the new labels, so a refreshed list does not lose what the
  // field holds.
  m_view.SetOtherPort(m_other_text, labels);
}

void PortSelection::PrepareShow() {
  // For one of the four fixed names the field keeps the text from earlier use.
  if (!m_state.port_name.empty() && ItemOf(m_state.port_name) < 0) m_other_text = m_state.port_name;
  OfferPorts();
}

void PortSelection::OtherListOpening() { OfferPorts(); }

void PortSelection::OtherPicked(int index) {
  if (index < 0 || index >= static_cast<int>(m_choices.size())) return;
  const std::string name = m_choices[static_cast<std::size_t>(index)].name;
  m_view.SetOtherPortText(name);
  OtherEdited(name);
}

int PortSelection::ArrowKey(int from, int step) {
  constexpr int kItems = kOtherItem + 1;
  // The remainder of a negative number is negative in C++, so 5 is added before the second one:
  // from 0 with step -1 gives -1, then 4. From 4 with step 1 gives 0.
  const int to = ((from + step) % kItems + kItems) % kItems;
  m_view.SelectPortItem(to);
  ItemClicked(to);
  return to;
}

void PortSelection::Activated() {
  int item = ItemOf(m_state.port_name);
  // A port name outside the four is shown in "Other:" (PrepareShow); while the field still holds it,
  // "Other:" is the current choice, so that OK with nothing changed keeps that port.
  if (item < 0 && !m_state.port_name.empty() && Trimmed(m_other_text) == m_state.port_name) item = kOtherItem;
  // With no match the selected index keeps its earlier value.
  if (item < 0) return;
  m_view.SelectPortItem(item);
  m_state.selected_port_index = item;
}

void PortSelection::ItemClicked(int index) { m_state.selected_port_index = index; }

void PortSelection::OtherEdited(const std::string& text) {
  m_other_text = text;
  // Further typing while "Other:" is already the choice leaves the radio group alone.
  if (m_state.selected_port_index != kOtherItem) {
    m_view.SelectPortItem(kOtherItem);
    m_state.selected_port_index = kOtherItem;
  }
}

void PortSelection::Ok() {
  const int index = m_state.selected_port_index;
  if (index >= 0 && index < kPortCount) {
    m_state.port_name = texts::kPortNames[index];
  } else if (index == kOtherItem) {
    if (std::string name = Trimmed(m_other_text); !name.empty()) m_state.port_name = std::move(name);
  }
  m_view.HidePortDialog();
}

// The port name was not touched, so there is nothing to undo; the next Activated selects the item
// that matches it again.
void PortSelection::Cancel() { m_view.HidePortDialog(); }

}  // namespace zq::app
