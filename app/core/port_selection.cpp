#include "app/core/port_selection.h"

#include <iterator>

#include "app/core/texts.h"

namespace zq::app {

namespace {

constexpr int kPortCount = static_cast<int>(std::size(texts::kPortNames));

// The item whose port name `name` is, or -1.
int ItemOf(const std::string& name) {
  for (int i = 0; i < kPortCount; ++i) {
    if (name == texts::kPortNames[i]) return i;
  }
  return -1;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

PortSelection::PortSelection(SharedState& state, WriterView& view, const PortLister& list_ports)
    : m_state(state), m_view(view), m_list_ports(list_ports) {}

void PortSelection::PrepareShow() {
  if (!m_state.port_name.empty() && ItemOf(m_state.port_name) < 0) m_other_text = m_state.port_name;
  m_view.SetOtherPort(m_other_text, m_list_ports());
}

void PortSelection::Activated() {
  int item = ItemOf(m_state.port_name);
  // A port name outside the four is shown in "Other:" (PrepareShow); while the field still holds it,
  // "Other:" is the current choice, so that OK with nothing changed keeps that port.
  if (item < 0 && !m_state.port_name.empty() && Trimmed(m_other_text) == m_state.port_name) item = kOtherItem;
  if (item < 0) return;
  m_view.SelectPortItem(item);
  m_state.selected_port_index = item;
}

void PortSelection::ItemClicked(int index) { m_state.selected_port_index = index; }

void PortSelection::OtherEdited(const std::string& text) {
  m_other_text = text;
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

void PortSelection::Cancel() { m_view.HidePortDialog(); }

}  // namespace zq::app
