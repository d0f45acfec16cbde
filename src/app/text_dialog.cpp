// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/text_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavlo {

TTextDialog::TTextDialog(const QString& title, const QString& text, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TextDialog"));
  setWindowTitle(title);
  resize(640, 400);
  auto* layout = new QVBoxLayout(this);
  TextView = new QPlainTextEdit(this);
  TextView->setObjectName(QStringLiteral("TextView"));
  TextView->setReadOnly(true);  // still selectable and copyable
  TextView->setLineWrapMode(QPlainTextEdit::NoWrap);
  TextView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  TextView->setPlainText(text);
  layout->addWidget(TextView);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  SaveButton = buttons->addButton(tr("Сохранить…"), QDialogButtonBox::ActionRole);
  SaveButton->setObjectName(QStringLiteral("SaveButton"));
  connect(SaveButton, &QPushButton::clicked, this, &TTextDialog::SaveClicked);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

bool TTextDialog::SaveTo(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray bytes = TextView->toPlainText().toUtf8();
  return file.write(bytes) == bytes.size() && file.flush();
}

void TTextDialog::SaveClicked() {
  const QString path = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("Text files (*.txt)"),
                                                    nullptr, QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return;
  if (!SaveTo(path)) QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Cannot create file %1").arg(path));
}

}  // namespace kavlo
