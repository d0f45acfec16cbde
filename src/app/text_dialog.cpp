// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/text_dialog.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/controls.h"

namespace kavlo {

// Shows a read-only text with an optional line of counts above it and a row of buttons below. The
// constructor builds all but the folder button; SetCounts and SetFolder fill in the optional parts
// afterwards and may be called again. Saving goes from SaveClicked, which asks for a path, to
// SaveTo, which writes what TextView holds. Tab movement is handled by focusNextPrevChild, which
// works out its ring of widgets at every call, so a button added late is included.
TTextDialog::TTextDialog(const QString& title, const QString& text, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TextDialog"));
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  CountsLabel = new QLabel(this);
  CountsLabel->setObjectName(QStringLiteral("CountsLabel"));
  CountsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  CountsLabel->hide();
  layout->addWidget(CountsLabel);
  TextView = new QPlainTextEdit(this);
  TextView->setObjectName(QStringLiteral("TextView"));
  TextView->setReadOnly(true);  // still selectable and copyable
  // Long lines wrap at the window's edge: a report's reason is read whole without scrolling.
  TextView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  TextView->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  TextView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  TextView->setPlainText(text);
  // Read and selected from the keyboard too; Tab goes on to the buttons.
  TextView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  TextView->setFocusPolicy(Qt::StrongFocus);
  // Lets Tab leave the text, so that the dialog's focusNextPrevChild decides where it goes.
  TextView->setTabChangesFocus(true);
  layout->addWidget(TextView);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons_ = buttons;
  CloseButton = buttons->button(QDialogButtonBox::Close);
  CloseButton->setText(tr("&Закрыть"));
  // A button with ActionRole emits neither accepted nor rejected, so saving leaves the dialog
  // open; Close arrives through rejected.
  SaveButton = buttons->addButton(tr("&Сохранить…"), QDialogButtonBox::ActionRole);
  SaveButton->setObjectName(QStringLiteral("SaveButton"));
  connect(SaveButton, &QPushButton::clicked, this, &TTextDialog::SaveClicked);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  FitToScreen(this, QSize(640, 400));
}

bool TTextDialog::focusNextPrevChild(bool next) {
  // Tab in reading order: the text, then the buttons from left to right as the box shows them,
  // and round again. (The box's own chain loses buttons added after it was made.)
  QList<QWidget*> ring{TextView};
  QList<QAbstractButton*> row = buttons_->buttons();
  // buttons() does not promise the order on screen, so the positions decide. The buttons share one
  // parent, which makes their x values comparable.
  std::sort(row.begin(), row.end(), [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
  for (QAbstractButton* button : row)
    if (button->isVisible() && button->isEnabled()) ring << button;
  const qsizetype at = ring.indexOf(focusWidget());
  // Focus on something outside the ring is left to Qt's own order.
  if (at < 0) return QDialog::focusNextPrevChild(next);
  const qsizetype count = ring.size();
  // Going back adds count - 1 instead of subtracting 1, which keeps the remainder from going
  // negative: with 4 widgets, Shift+Tab from 0 gives 3, and Tab from 3 gives 0.
  ring[(at + (next ? 1 : count - 1)) % count]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void TTextDialog::SetCounts(const QString& counts) {
  CountsLabel->setText(counts);
  CountsLabel->setVisible(!counts.isEmpty());
}

void TTextDialog::SetFolder(std::function<void()> open) {
  // The button is made once; a later call just changes what it does.
  if (OpenFolderButton == nullptr) {
    OpenFolderButton = buttons_->addButton(tr("&Открыть папку"), QDialogButtonBox::ActionRole);
    OpenFolderButton->setObjectName(QStringLiteral("OpenFolderButton"));
  }
  // Drops the handler of an earlier call, which was connected with this dialog as its context.
  // Without it one click would run both the old and the new function.
  OpenFolderButton->disconnect(this);
  connect(OpenFolderButton, &QPushButton::clicked, this, [open = std::move(open)] { open(); });
}

bool TTextDialog::SaveTo(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray bytes = TextView->toPlainText().toUtf8();
  // The flush brings out an error, such as a full disk, while it can still be returned; left to
  // the destructor it would be lost.
  return file.write(bytes) == bytes.size() && file.flush();
}

void TTextDialog::SaveClicked() {
  const QString path = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("Text files (*.txt)"),
                                                    nullptr, QFileDialog::DontUseNativeDialog);
  // Empty when the user cancels, which is no error.
  if (path.isEmpty()) return;
  if (!SaveTo(path)) QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Cannot create file %1").arg(path));
}

}  // namespace kavlo
