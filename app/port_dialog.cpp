#include "app/port_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <algorithm>
#include <QKeyEvent>
#include <functional>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <iterator>

#include "app/core/port_selection.h"
#include "app/core/texts.h"
#include "app/core/writer_core.h"
#include "app/form_look.h"
#include "app/qt_text.h"

namespace zq::app {

namespace {
// 28 pixels taller than the four items alone need, for the "Other:" row below the radio group.
const QRect kOuterRect(500, 200, 194, 200);
constexpr int kPortCount = static_cast<int>(std::size(texts::kPortItems));

// "Other:"'s list, which tells when it is about to open.
class PortList : public QComboBox {
 public:
  PortList(QWidget* parent, std::function<void()> opening) : QComboBox(parent), m_opening(std::move(opening)) {}
  void showPopup() override {
    m_opening();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> m_opening;
};
}  // namespace

TFm_SelPort::TFm_SelPort(WriterCore& core, QWidget* owner) : QWidget(owner, Qt::Window), m_core(core) {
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

  OtherItem = new QRadioButton(QString::fromUtf8(texts::kOtherPortItem), this);
  OtherItem->setObjectName(QStringLiteral("OtherItem"));
  OtherItem->setGeometry(20, 136, 56, 22);
  m_items->addButton(OtherItem, PortSelection::kOtherItem);
  OtherPort = new PortList(this, [this] { m_core.OtherPortListOpening(); });
  OtherPort->setObjectName(QStringLiteral("OtherPort"));
  OtherPort->setEditable(true);
  OtherPort->setInsertPolicy(QComboBox::NoInsert);
  OtherPort->setGeometry(78, 136, 100, 22);

  setTabOrder(m_items->button(0), Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, OtherItem);
  setTabOrder(OtherItem, OtherPort);

  connect(m_items, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked) m_core.PortItemClicked(id);
  });
  // Only what the user types or picks counts as an edit, not the text the core puts there.
  connect(OtherPort->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { m_core.OtherPortEdited(FromQString(text)); });
  connect(OtherPort, &QComboBox::activated, this, [this](int index) { m_core.OtherPortPicked(index); });
  // The arrow keys move the selection, not only the focus, as in a Windows radio group.
  for (QAbstractButton* item : m_items->buttons()) item->installEventFilter(this);
  connect(Button1, &QPushButton::clicked, this, [this] { m_core.PortOkClick(); });
  connect(Button2, &QPushButton::clicked, this, [this] { m_core.PortCancelClick(); });

  KeepOuterRect(*this, kOuterRect);
}

int TFm_SelPort::ItemIndex() const { return m_items->checkedId(); }

// A changed selection reaches PortItemClicked just as a click does. An index without a button,
// such as -1, leaves the selection as it is.
void TFm_SelPort::SetItemIndex(int index) {
  if (QAbstractButton* item = m_items->button(index)) item->setChecked(true);
}

void TFm_SelPort::SetOtherPort(const std::string& text, const std::vector<std::string>& choices) {
  OtherPort->clear();
  for (const std::string& choice : choices) OtherPort->addItem(ToQString(choice));
  OtherPort->setEditText(ToQString(text));
  // The list opens as wide as its longest entry (a port with its name), beyond the narrow field.
  const QFontMetrics metrics(OtherPort->view()->font());
  int widest = 0;
  for (const std::string& choice : choices) widest = std::max(widest, metrics.horizontalAdvance(ToQString(choice)));
  OtherPort->view()->setMinimumWidth(widest + 2 * metrics.averageCharWidth());
}

void TFm_SelPort::SetOtherPortText(const std::string& text) { OtherPort->setEditText(ToQString(text)); }

bool TFm_SelPort::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1 : key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 0;
  const int from = m_items->id(qobject_cast<QAbstractButton*>(watched));
  if (step == 0 || from < 0) return QWidget::eventFilter(watched, event);
  if (QAbstractButton* to = m_items->button(m_core.PortItemArrowKey(from, step))) to->setFocus(Qt::TabFocusReason);
  return true;
}

bool TFm_SelPort::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) m_core.PortDialogActivated();
  return QWidget::event(event);
}

void TFm_SelPort::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Every show counts as an activation, also where the window system does not hand the dialog the
  // focus (or not at once); a second activation changes nothing.
  m_core.PortDialogActivated();
}

}  // namespace zq::app
