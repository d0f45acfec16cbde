// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader is told: every control of the window and of the extras dialog by its
// label, in both languages, through Qt's accessibility interface (what AT-SPI passes on); the
// status bar's panels and the lines over the preview read whole; the diskette by its key.
#include <QAccessible>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFileInfo>
#include <QSpinBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <cstdlib>
#include <QTest>
#include <memory>

#include "app/app_test_support.h"
#include "app/extras_dialog.h"
#include "app/translation.h"

using namespace kavlo;
using namespace kavlo::test;

namespace {

QString AccessibleText(QWidget* widget, QAccessible::Text kind = QAccessible::Name) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face != nullptr ? face->text(kind) : QString("(none)");
}

}  // namespace

class TestAccessibility : public QObject {
  Q_OBJECT

  TFakeDialogs dialogs_;
  std::unique_ptr<TProgramFolder> folder_;
  std::unique_ptr<TAForm1> form_;

  TAForm1& Start(bool english) {
    [&] { QVERIFY(UseLanguage(english ? TLanguage::English : TLanguage::Russian)); }();
    ResetSharedSettings();
    form_ = std::make_unique<TAForm1>(Options(dialogs_, *folder_));
    return *form_;
  }

 private slots:
  void init() {
    dialogs_ = TFakeDialogs();
    folder_ = std::make_unique<TProgramFolder>();
  }
  void cleanup() {
    form_.reset();
    folder_.reset();
    UseLanguage(TLanguage::Russian);
  }

  void NamesAsTheLabelsSay_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("ru") << false;
    QTest::newRow("en") << true;
  }
  void NamesAsTheLabelsSay() {
    QFETCH(bool, english);
    TAForm1& form = Start(english);
    const struct {
      QWidget* control;
      const char* russian;
      const char* english;
    } names[] = {
        {form.CPUsCombo, "CPUs", "CPUs"},
        {form.FormatCombo, "В формат", "Format"},
        {form.JpgCombo, "JPEG Quality", "JPEG Quality"},
        {form.AddEdit, "С символами в начале имени", "Prefix if the name is taken"},
        {form.DelSpaceCombo, "Пробелы", "Spaces"},
        {form.OperationCombo, "Операция", "Operation"},
        {form.OperationResizeWidthEdit, "Новая ширина", "New width"},
        {form.OperationResizeHeightEdit, "Новая высота", "New height"},
        {form.SmoothCombo, "Сгладить", "Smooth"},
        {form.ProfileCombo, "Профиль", "Profile"},
        {form.SaveProfileButton, "Сохранить профиль", "Save the profile"},
        {form.BrowseMemo, "Список выбранных файлов", "Selected files"},
        {form.Memo1, "Инструкция", "Instructions"},
        {form.SrcImage, "Просмотр картинки", "Picture preview"},
        {form.ProgressBar, "Ход преобразования", "Conversion progress"},
        {form.StatusBar, "Строка состояния", "Status bar"},
        {form.ClearFilesListButton, "Очистить", "Clear"},
        {form.BrowseFilesListButton, "+Обзор", "+Add"},
        {form.DeleteButton, "Удалить", "Delete"},
        {form.IgnoreErrorsCheck, "Игнор. ошибки", "Ignore errors"},
        {form.ConvApplyButton, "Старт", "Start"},
        {form.StopButton, "Стоп", "Stop"},
        {form.RusToLatCheck, "Выполнять транслитерацию", "Transliterate names"},
        {form.JPGSecurCheck, "Безопасное сохранение JPEG", "Safe JPEG saving"},
    };
    for (const auto& row : names)
      QCOMPARE(AccessibleText(row.control), QString(english ? row.english : row.russian));
    // A combo box is not named by the entry it shows.
    Pick(form.FormatCombo, 2);
    QCOMPARE(AccessibleText(form.FormatCombo), QString(english ? "Format" : "В формат"));
    // The status bar's panels are read, time left and core count included.
    QVERIFY2(AccessibleText(form.StatusBar, QAccessible::Description).contains("Core(s): 4"),
             qPrintable(AccessibleText(form.StatusBar, QAccessible::Description)));
    form.StatusBar->SetPanelText(1, "осталось 00:01:23");
    QVERIFY2(AccessibleText(form.StatusBar, QAccessible::Description).contains("осталось 00:01:23"),
             qPrintable(AccessibleText(form.StatusBar, QAccessible::Description)));

    // Every field of the extras dialog by its label, wherever its page is.
    TExtrasDialog extras(TExtras{}, &form);
    for (QWidget* field : extras.findChildren<QWidget*>()) {
      const bool named = qobject_cast<QComboBox*>(field) != nullptr || qobject_cast<QAbstractSpinBox*>(field) != nullptr ||
                         (qobject_cast<QLineEdit*>(field) != nullptr && !field->objectName().startsWith("qt_"));
      if (!named || field == static_cast<QWidget*>(extras.FitHeightSpin) || field == static_cast<QWidget*>(extras.FitWidthSpin) ||
          field == static_cast<QWidget*>(extras.AspectHeightSpin) || field == static_cast<QWidget*>(extras.AspectWidthSpin))
        continue;
      QLabel* label = nullptr;
      for (QLabel* candidate : extras.findChildren<QLabel*>())
        if (candidate->buddy() == field) label = candidate;
      QVERIFY2(label != nullptr, qPrintable(field->objectName()));
      QString expected = label->text().remove('&');
      if (expected.endsWith(':')) expected.chop(1);
      QCOMPARE(AccessibleText(field), expected);
    }
    QCOMPARE(AccessibleText(static_cast<QWidget*>(extras.FitWidthSpin)), QString(english ? "Box, width" : "Рамка, ширина"));
    QCOMPARE(AccessibleText(static_cast<QWidget*>(extras.FitHeightSpin)), QString(english ? "Box, height" : "Рамка, высота"));
    QCOMPARE(AccessibleText(static_cast<QWidget*>(extras.AspectWidthSpin)), QString(english ? "Aspect, width" : "Пропорции, ширина"));
    QCOMPARE(AccessibleText(static_cast<QWidget*>(extras.AspectHeightSpin)), QString(english ? "Aspect, height" : "Пропорции, высота"));
  }

  // The lines over the preview are read whole, however short they are drawn.
  void LinesReadWhole() {
    TAForm1& form = Start(false);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TExtras extras;
    extras.OutputPlace = 1;
    extras.OutputSubfolder = std::string(120, 'x');
    dialogs_.EditExtrasWith = [&](TExtras& edited) { edited = extras; };
    form.ExtrasAction->trigger();
    QVERIFY(form.ExtrasLine->text().endsWith(QChar(0x2026)));  // drawn shortened
    QVERIFY2(AccessibleText(form.ExtrasLine).contains(QString(120, 'x')), qPrintable(AccessibleText(form.ExtrasLine)));
  }

  // Tab goes through each page of the extras dialog in reading order: down the page, and left
  // to right within a row; then on to the buttons under the pages.
  void ExtrasDialogTabOrder_data() { NamesAsTheLabelsSay_data(); }
  void ExtrasDialogTabOrder() {
    QFETCH(bool, english);
    TAForm1& form = Start(english);
    TExtras extras;
    extras.OutputPlace = 3;  // every field of the places enabled
    extras.OutputFolder = "/tmp";
    extras.SizeRule = 1;
    TExtrasDialog dialog(extras, &form);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    for (int page = 0; page < dialog.Pages->count(); ++page) {
      dialog.Pages->setCurrentIndex(page);
      QWidget* content = dialog.Pages->currentWidget();
      dialog.Pages->tabBar()->setFocus();
      QTRY_VERIFY(dialog.Pages->tabBar()->hasFocus());
      QList<QWidget*> reached;
      for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!content->isAncestorOf(now)) break;
        // A spin box's own edit stands for the box.
        if (now->parentWidget() != nullptr && qobject_cast<QAbstractSpinBox*>(now->parentWidget()) != nullptr) now = now->parentWidget();
        reached << now;
      }
      QVERIFY2(!reached.isEmpty(), qPrintable(dialog.Pages->tabText(page)));
      for (int i = 1; i < reached.size(); ++i) {
        const QPoint a = reached[i - 1]->mapTo(content, QPoint(0, 0)), b = reached[i]->mapTo(content, QPoint(0, 0));
        const bool sameRow = std::abs(a.y() - b.y()) < reached[i - 1]->height() / 2;
        QVERIFY2(sameRow ? b.x() > a.x() : b.y() > a.y(),
                 qPrintable(dialog.Pages->tabText(page) + ": " + reached[i - 1]->objectName() + " then " + reached[i]->objectName()));
      }
      // Every field of the page that takes the focus was reached, once.
      QSet<QWidget*> focusable;
      for (QWidget* w : content->findChildren<QWidget*>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->objectName().startsWith("qt_"))
          focusable << (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) != nullptr ? w->parentWidget() : w);
      QCOMPARE(QSet<QWidget*>(reached.begin(), reached.end()), focusable);
      QCOMPARE(reached.size(), focusable.size());
    }
  }

  // The diskette takes no focus; Ctrl+S is its click.
  void DisketteByItsKey() {
    TAForm1& form = Start(false);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    dialogs_.SaveResult = folder_->File("keyboard.pfl");
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(QFileInfo::exists(folder_->File("keyboard.pfl")));
    QCOMPARE(AccessibleText(form.SaveProfileButton, QAccessible::Description), QKeySequence("Ctrl+S").toString(QKeySequence::NativeText));
  }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
