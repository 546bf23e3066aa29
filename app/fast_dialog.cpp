/*
 * Builds the dialog from a FastWriterForm, runs it modally and hands back what the user left in
 * it. OK and Cancel end exec() through accept and reject, and only an accepted dialog yields an
 * answer. That answer carries a list index, not a rate, so it has meaning only together with the
 * form that filled the list.
 */
#include "app/fast_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "app/core/texts.h"
#include "app/form_look.h"

namespace zq::app {

TFm_FastWriter::TFm_FastWriter(const FastWriterForm& form, QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("Fm_FastWriter"));
  setWindowTitle(QString::fromUtf8(texts::kFastWriterCaption));
  setFont(FormFont());

  CheckFast = new QCheckBox(QString::fromUtf8(texts::kFastWriterCheck), this);
  CheckFast->setObjectName(QStringLiteral("CheckFast"));
  CheckFast->setChecked(form.enabled);

  RateList = new QComboBox(this);
  RateList->setObjectName(QStringLiteral("RateList"));
  // Rows keep the order of form.rates, so a row index is also an index into the rates.
  for (const int rate : form.rates) {
    RateList->addItem(QString::fromStdString(std::to_string(rate) + texts::kBitRateUnit));
  }
  RateList->setCurrentIndex(form.selected);

  Button1 = new QPushButton(QString::fromUtf8(texts::kOk), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(QString::fromUtf8(texts::kCancel), this);
  Button2->setObjectName(QStringLiteral("Button2"));

  auto* rate_row = new QHBoxLayout;
  rate_row->addWidget(new QLabel(QString::fromUtf8(texts::kFastWriterRateLabel), this));
  rate_row->addWidget(RateList, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CheckFast);
  layout->addLayout(rate_row);
  layout->addLayout(buttons);

  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// currentIndex() is -1 when no row is selected, as with an empty list.
FastWriterAnswer TFm_FastWriter::Answer() const { return {CheckFast->isChecked(), RateList->currentIndex()}; }

std::optional<FastWriterAnswer> RunFastWriterDialog(QWidget* owner, const FastWriterForm& form) {
  // On the stack, so the dialog and its widgets are gone on return; the answer is taken before
  // that.
  TFm_FastWriter dialog(form, owner);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Answer();
}

}  // namespace zq::app
