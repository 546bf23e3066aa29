#include "app/win32/port_dialog.h"

#include <algorithm>
#include <iterator>

#include "app/core/port_selection.h"
#include "app/core/texts.h"
#include "app/core/writer_core.h"
#include "app/win32/form_look.h"
#include "app/win32/form_window.h"
#include "app/win32/ids.h"

namespace zq::app::win32 {

namespace {

constexpr char kClassName[] = "TFm_SelPort";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// Position and outer size: 28 pixels taller than the four items alone need, for the "Other:" row
// below the radio group.
constexpr Box kOuterBox{500, 200, 194, 200};
constexpr Box kGroupBox{16, 8, 65, 121};
constexpr int kPortCount = static_cast<int>(std::size(texts::kPortItems));
// The four items share the group's area below its caption evenly.
constexpr int kItemTop = 24;
constexpr int kItemPitch = 24;
constexpr Box kOtherItemBox{20, 136, 56, 22};
// The drop-down list opens below the field; the field itself is as high as the system makes it.
constexpr Box kOtherPortBox{78, 136, 100, 120};
// Posted to the dialog after a pick from the "Other:" list: the field takes the picked port's name.
constexpr UINT kPutPickedText = WM_APP + 1;

}  // namespace

bool TFm_SelPort::Create(HINSTANCE instance, HWND owner, HICON icon, HICON small_icon, HFONT font) {
  if (!RegisterFormClass(instance, kClassName, FormProc<TFm_SelPort>, icon, small_icon)) return false;
  const Box outer = Scaled(kOuterBox, ScreenDpi());
  if (::CreateWindowExA(0, kClassName, texts::kPortCaption, kStyle, outer.left, outer.top, outer.width, outer.height,
                        owner, nullptr, instance, this) == nullptr) {
    return false;
  }
  // Tab order: the radio group, OK, Cancel, then "Other:" and its field. The items are plain radio
  // buttons whose checks the dialog sets itself, so that "Other:" belongs to the same choice although
  // OK and Cancel lie between them.
  RadioGroup1 = CreateControl(m_window, "BUTTON", texts::kPortGroup, BS_GROUPBOX, kGroupBox, ZQ_ID_RADIO_GROUP);
  for (int i = 0; i < kPortCount; ++i) {
    CreateControl(m_window, "BUTTON", texts::kPortItems[i], BS_RADIOBUTTON | (i == 0 ? WS_TABSTOP : 0),
                  Box{kGroupBox.left + 8, kGroupBox.top + kItemTop + i * kItemPitch, kGroupBox.width - 12, 17},
                  ZQ_ID_PORT_ITEM + i);
  }
  // Neither button is the default button.
  Button1 =
      CreateControl(m_window, "BUTTON", texts::kOk, BS_PUSHBUTTON | WS_TABSTOP, Box{104, 40, 65, 25}, ZQ_ID_PORT_OK);
  Button2 = CreateControl(m_window, "BUTTON", texts::kCancel, BS_PUSHBUTTON | WS_TABSTOP, Box{104, 88, 65, 25},
                          ZQ_ID_PORT_CANCEL);
  // Its tab stop is the group's while it is the selected item (SelectItem).
  CreateControl(m_window, "BUTTON", texts::kOtherPortItem, BS_RADIOBUTTON, kOtherItemBox,
                ZQ_ID_PORT_ITEM + PortSelection::kOtherItem);
  OtherPort = CreateControl(m_window, "COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
                            kOtherPortBox, ZQ_ID_OTHER_PORT);
  UseFont(m_window, font);
  return true;
}

void TFm_SelPort::SelectItem(int index) {
  // As in a Windows radio group, the group has one tab stop: the selected item (Com1 while none is),
  // so that Tab reaches the group at its selection and does not select another item on the way.
  const int tab_stop = index >= 0 && index <= PortSelection::kOtherItem ? index : 0;
  for (int i = 0; i <= PortSelection::kOtherItem; ++i) {
    HWND item = ::GetDlgItem(m_window, ZQ_ID_PORT_ITEM + i);
    ::CheckDlgButton(m_window, ZQ_ID_PORT_ITEM + i, i == index ? BST_CHECKED : BST_UNCHECKED);
    const LONG_PTR style = ::GetWindowLongPtrA(item, GWL_STYLE);
    ::SetWindowLongPtrA(item, GWL_STYLE,
                        i == tab_stop ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP));
  }
}

void TFm_SelPort::SetOtherPort(const std::string& text, const std::vector<std::string>& choices) {
  m_filling = true;
  ::SendMessageA(OtherPort, CB_RESETCONTENT, 0, 0);
  // The list opens as wide as its longest entry (a port with its name), beyond the narrow field.
  HFONT font = reinterpret_cast<HFONT>(::SendMessageA(OtherPort, WM_GETFONT, 0, 0));
  int widest = 0;
  for (const std::string& choice : choices) {
    ::SendMessageA(OtherPort, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice.c_str()));
    if (font != nullptr) widest = std::max(widest, TextWidth(font, choice));
  }
  RECT field{};
  ::GetWindowRect(OtherPort, &field);
  ::SendMessageA(OtherPort, CB_SETDROPPEDWIDTH,
                 static_cast<WPARAM>(std::max<LONG>(field.right - field.left, widest + Scaled(12, ScreenDpi()))), 0);
  ::SetWindowTextA(OtherPort, text.c_str());
  m_filling = false;
}

void TFm_SelPort::SetOtherPortText(const std::string& text) {
  m_picked_text = text;
  ::PostMessageA(m_window, kPutPickedText, 0, 0);
}

bool TFm_SelPort::ArrowKey(HWND control, WPARAM key) {
  const int step = key == VK_DOWN || key == VK_RIGHT ? 1 : key == VK_UP || key == VK_LEFT ? -1 : 0;
  const int from = ::GetDlgCtrlID(control) - ZQ_ID_PORT_ITEM;
  if (step == 0 || ::GetParent(control) != m_window || from < 0 || from > PortSelection::kOtherItem) return false;
  const int to = m_core.PortItemArrowKey(from, step);
  ::SetFocus(::GetDlgItem(m_window, ZQ_ID_PORT_ITEM + to));
  return true;
}

std::string TFm_SelPort::OtherPortText() const {
  std::string text(static_cast<size_t>(::GetWindowTextLengthA(OtherPort)) + 1, '\0');
  text.resize(static_cast<size_t>(::GetWindowTextA(OtherPort, text.data(), static_cast<int>(text.size()))));
  return text;
}

void TFm_SelPort::Command(int id, int code) {
  if (id >= ZQ_ID_PORT_ITEM && id <= ZQ_ID_PORT_ITEM + PortSelection::kOtherItem && code == BN_CLICKED) {
    SelectItem(id - ZQ_ID_PORT_ITEM);
    m_core.PortItemClicked(id - ZQ_ID_PORT_ITEM);
  } else if (id == ZQ_ID_OTHER_PORT && code == CBN_EDITCHANGE && !m_filling) {
    m_core.OtherPortEdited(OtherPortText());
  } else if (id == ZQ_ID_OTHER_PORT && code == CBN_SELCHANGE && !m_filling) {
    const LRESULT item = ::SendMessageA(OtherPort, CB_GETCURSEL, 0, 0);
    if (item != CB_ERR) m_core.OtherPortPicked(static_cast<int>(item));
  } else if (id == ZQ_ID_OTHER_PORT && code == CBN_CLOSEUP && !m_picked_text.empty()) {
    // The list puts the entry's text into the field as it closes.
    ::PostMessageA(m_window, kPutPickedText, 0, 0);
  } else if (id == ZQ_ID_OTHER_PORT && code == CBN_DROPDOWN) {
    m_core.OtherPortListOpening();
  } else if (id == ZQ_ID_PORT_OK && code == BN_CLICKED) {
    m_core.PortOkClick();
  } else if (id == ZQ_ID_PORT_CANCEL && code == BN_CLICKED) {
    m_core.PortCancelClick();
  }
}

LRESULT TFm_SelPort::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: Command(LOWORD(wparam), HIWORD(wparam)); return 0;
    case WM_ACTIVATE:
      // Every time the dialog becomes the active window: on each show and on each return to it.
      if (LOWORD(wparam) != WA_INACTIVE) m_core.PortDialogActivated();
      break;
    case WM_SHOWWINDOW:
      // Every show counts as an activation, also where the system does not hand the dialog the focus
      // at once; a second activation changes nothing.
      if (wparam) m_core.PortDialogActivated();
      break;
    case WM_CLOSE: m_core.PortCancelClick(); return 0;
    case kPutPickedText:
      m_filling = true;
      ::SetWindowTextA(OtherPort, m_picked_text.c_str());
      m_filling = false;
      return 0;
    default: break;
  }
  return ::DefWindowProcA(m_window, message, wparam, lparam);
}

}  // namespace zq::app::win32
