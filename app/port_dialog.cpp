#include "app/port_dialog.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <iterator>

#include "app/form_look.h"
#include "app/core/shared_state.h"
#include "app/core/texts.h"

namespace zq::app {

namespace {
const QRect kOuterRect(500, 200, 194, 172);
constexpr int kPortCount = static_cast<int>(std::size(texts::kPortNames));
}  // namespace

TFm_SelPort::TFm_SelPort(SharedState& state, QWidget* owner) : QWidget(owner, Qt::Window), m_state(state) {
  setObjectName(QStringLiteral("Fm_SelPort"));
  setWindowTitle(QString::fromUtf8(texts::kPortCaption));
  setWindowIcon(PortDialogIcon());
  setFont(FormFont());

  RadioGroup1 = new QGroupBox(QString::fromUtf8(texts::kPortGroup), this);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1->setGeometry(16, 8, 65, 121);
  auto* column = new QVBoxLayout(RadioGroup1);
  column->setContentsMargins(4, 2, 0, 2);
  column->setSpacing(0);
  m_items = new QButtonGroup(this);
  m_items->setExclusive(true);
  for (int i = 0; i < kPortCount; ++i) {
    auto* item = new QRadioButton(QString::fromUtf8(texts::kPortItems[i]), RadioGroup1);
    item->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
    m_items->addButton(item, i);
    column->addWidget(item);
  }

  Button1 = new QPushButton(QString::fromUtf8(texts::kOk), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(104, 40, 65, 25);
  Button2 = new QPushButton(QString::fromUtf8(texts::kCancel), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(104, 88, 65, 25);
  // Neither button is a default button.
  Button1->setAutoDefault(false);
  Button2->setAutoDefault(false);
  setTabOrder(m_items->button(0), Button1);
  setTabOrder(Button1, Button2);

  connect(m_items, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) RadioGroup1Click();
  });
  connect(Button1, &QPushButton::clicked, this, &TFm_SelPort::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TFm_SelPort::Button2Click);

  PlaceByOuterRect(*this, kOuterRect);
}

void TFm_SelPort::Form_Active() {
  for (int i = 0; i < kPortCount; ++i) {
    if (m_state.port_name == texts::kPortNames[i]) {
      SetItemIndex(i);
      m_state.selected_port_index = i;
      return;
    }
  }
}

void TFm_SelPort::RadioGroup1Click() { m_state.selected_port_index = ItemIndex(); }

void TFm_SelPort::Button1Click() {
  const int index = m_state.selected_port_index;
  if (index >= 0 && index < kPortCount) m_state.port_name = texts::kPortNames[index];
  hide();
}

void TFm_SelPort::Button2Click() { hide(); }

int TFm_SelPort::ItemIndex() const { return m_items->checkedId(); }

void TFm_SelPort::SetItemIndex(int index) {
  if (QAbstractButton* item = m_items->button(index)) item->setChecked(true);
}

void TFm_SelPort::ShowForm() {
  ShowAndBringToFront(*this);
}

bool TFm_SelPort::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) Form_Active();
  return QWidget::event(event);
}

void TFm_SelPort::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_placed) {
    m_placed = true;
    PlaceByOuterRect(*this, kOuterRect);
  }
  // Every show counts as an activation, also where the window system does not hand the dialog the
  // focus (or not at once); a second activation changes nothing.
  Form_Active();
}

}  // namespace zq::app
