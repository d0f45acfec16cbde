// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader says for each control of the window: the label beside a field as its
// name (and the label's buddy, so the relation is known too), a name for the controls that
// show no text of their own, and the diskette's key.
#include <QAction>
#include <QKeySequence>

#include "app/Unit1.h"

namespace kavlo {

namespace {

// "В формат :" → "В формат": the label as a name, without the colon drawn after it.
QString NameOf(const QString& caption) {
  QString name = caption.trimmed();
  while (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name.trimmed();
}

}  // namespace

void TAForm1::NameControls() {
  const std::pair<QLabel*, QWidget*> labelled[] = {
      {StaticText1, CPUsCombo},     {StaticText17, FormatCombo},   {StaticText20, JpgCombo},
      {StaticText18, AddEdit},      {StaticText5, DelSpaceCombo},  {StaticText19, OperationCombo},
      {StaticText3, SmoothCombo},   {StaticText4, ProfileCombo},
  };
  for (auto [label, field] : labelled) {
    label->setBuddy(field);
    field->setAccessibleName(NameOf(label->text()));
  }
  OperationResizeWidthEdit->setAccessibleName(tr("Новая ширина"));
  OperationResizeHeightEdit->setAccessibleName(tr("Новая высота"));
  BrowseMemo->setAccessibleName(NameOf(GroupBox1->Title()));
  Memo1->setAccessibleName(tr("Инструкция"));
  SrcImage->setAccessibleName(tr("Просмотр картинки"));
  StatusBar->setAccessibleName(tr("Строка состояния"));
  SaveProfileButton->setAccessibleName(SaveProfileButton->toolTip());

  // The diskette takes no focus, as a speed button does not: its key is Ctrl+S.
  SaveProfileAction = new QAction(SaveProfileButton->toolTip(), this);
  SaveProfileAction->setObjectName(QStringLiteral("SaveProfileAction"));
  SaveProfileAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  SaveProfileAction->setShortcutContext(Qt::WindowShortcut);
  connect(SaveProfileAction, &QAction::triggered, this, &TAForm1::SaveProfileButtonClick);
  addAction(SaveProfileAction);
  SaveProfileButton->setAccessibleDescription(SaveProfileAction->shortcut().toString(QKeySequence::NativeText));
}

}  // namespace kavlo
