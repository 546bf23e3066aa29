#pragma once
// The port selection dialog's rules. The dialog changes the port name only on OK; the selected port
// index is its working value. Items 0-3 are "Com1".."Com4"; item 4, "Other:", takes any port name,
// typed or picked from the ports present.

#include <string>

#include "app/core/core_services.h"
#include "app/core/shared_state.h"
#include "app/core/writer_view.h"

namespace zq::app {

class PortSelection {
 public:
  static constexpr int kOtherItem = 4;

  PortSelection(SharedState& state, WriterView& view, const PortLister& list_ports);

  // Before every show: "Other:" offers the ports present; a port name that is none of "COM1".."COM4"
  // is put into its field, so the user sees which port the next run opens.
  void PrepareShow();
  // Activation: the port name compared with "COM1".."COM4" (case-sensitive, whole text); at the
  // first match its item is selected and becomes the selected port index. Another port name that
  // the "Other:" field holds selects "Other:" the same way. Otherwise nothing changes.
  void Activated();
  // A radio item was selected: it becomes the selected port index.
  void ItemClicked(int index);
  // The user typed or picked a name in "Other:": the name is kept and "Other:" becomes the choice.
  void OtherEdited(const std::string& text);
  // OK: items 0-3 set the port name "COM1".."COM4"; "Other:" sets its name (blanks around it
  // removed) unless that is empty; any other index leaves the port name. Then hides the dialog.
  void Ok();
  // Cancel or the close button: hides the dialog; the selection and the "Other:" text are kept.
  void Cancel();

 private:
  SharedState& m_state;
  WriterView& m_view;
  const PortLister& m_list_ports;
  std::string m_other_text;
};

}  // namespace zq::app
