// SPDX-License-Identifier: GPL-3.0-or-later
// The main window without a run: layout, start-up, settings, the small handlers, the file list
// and the preview, the quality list and the profiles.
#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <memory>

#include "platform/version.h"
#include "app/app_test_support.h"
#include "app/translation.h"
#include "common/exif_fixture.h"
#include "convert/choices.h"
#include "picture/bitmap_files.h"
#include "picture/zujpg.h"
#include "picture/picture_files.h"
#include "settings/profiles.h"

using namespace kavlo;
using namespace kavlo::test;

namespace {

// Hands the event straight to the widget with sendEvent, so it is handled before this returns and
// needs neither a real pointer nor mouse tracking. A move is caused by no button, hence NoButton
// as its cause. The buttons held down meanwhile go in the second place, which is what makes a move
// count as a drag.
void MouseMove(QWidget* widget, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton) {
  QMouseEvent event(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}
// The last button argument is the state after the event: a press leaves the left button down, a
// release leaves none down. Passing LeftButton for both would describe a release after which the
// button is still held.
void MouseButton(QWidget* widget, QEvent::Type type, QPoint pos) {
  QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// Picks entry index from the combo's open list with a mouse click, as the user does.
void PickFromList(TComboBox* combo, int index) {
  // The window must be shown and active before this is called. The checks in here return from this
  // helper alone, so after a failure the calling test runs on. Callers therefore compare the
  // combo's index or text themselves where it matters.
  combo->setFocus();
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  QTRY_VERIFY(view->isVisible());
  // visualRect() is in the coordinates of the view's viewport, so the click has to go to the
  // viewport and not to the view or to the popup window around it.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(index, 0)).center());
  // Waiting for the list to go keeps the next step from running while the popup still holds the
  // mouse and the keyboard.
  QTRY_VERIFY(!view->isVisible());
  // The offscreen platform leaves no window active once the list has closed.
  combo->window()->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(combo->window()));
}

// The edit shows the first character of its text: its cursor stands before it, at the left edge.
bool ShowsBeginning(TComboBox* combo) {
  // The cursor position alone would not prove the point: the edit may still be scrolled to the
  // right. The painted cursor's centre must also lie within the first 8 pixels, which holds when
  // the text starts at the left edge.
  QLineEdit* edit = combo->lineEdit();
  edit->grab();  // the edit scrolls to its cursor when painted
  return edit->cursorPosition() == 0 && edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() < 8;
}

// Pixels darker than the background: the ink of black text on white.
int Ink(const QImage& image, const QRect& area) {
  // A pixel counts when its grey value, from 0 for black to 255 for white, is below 160, so the
  // faint edges of smoothed glyphs are left out. bottom() and right() of a QRect are the last row
  // and column inside it, hence the <= in both loops.
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ink += qGray(image.pixel(x, y)) < 160;
  return ink;
}

// A small picture file: columns of distinct colours.
void WritePicture(const QString& path, int width, int height) {
  // Pixel (x, y) gets (x + 1) * 0x102030 + y * 0x40, so a test can work out the colour it expects.
  // Pixel (2, 1), for example, is 0x306090 + 0x40 = 0x3060D0, the value Preview looks for.
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixelBGRA(x, y, 0x00102030u * (x + 1) + 0x40u * y);
  SaveBitmapFile(path.toStdString(), bitmap);
}

}  // namespace

// Each test slot runs between init() and cleanup() and builds its window through Start(). The
// window reads its settings and profiles from the temporary program folder while it is
// constructed, so a test writes such files before Start(). Dialogs, message boxes and opened links
// go to the fake dialogs, where a test sets the answers beforehand and reads afterwards what was
// asked. The tests then work the controls directly and check the window together with the shared
// settings it changes.
class TestWindow : public QObject {
  Q_OBJECT

  TFakeDialogs dialogs_;
  // Declared after dialogs_ and before form_: members are destroyed in reverse order, so the
  // window goes first, while the folder and the fake dialogs it was given still exist.
  std::unique_ptr<TProgramFolder> folder_;
  std::unique_ptr<TAForm1> form_;

  // The processor count is passed in, 4 by default, so what the tests expect does not depend on
  // the machine. The assignment builds the new window before it destroys an old one. A test that
  // restarts the program therefore calls form_.reset() first, or two windows would share the
  // settings for a moment.
  TAForm1& Start(int processors = 4) {
    ResetSharedSettings();
    form_ = std::make_unique<TAForm1>(Options(dialogs_, *folder_, processors));
    return *form_;
  }

  // The layout tests run in both languages: English texts fit the same places.
  static void AddLanguageColumn() { QTest::addColumn<QString>("language"); }
  // Call this before Start(), so that the window is built in the row's language, and from tests
  // whose data has the "language" column, since QFETCH aborts without it. A value other than "en"
  // means Russian.
  static void UseLanguageOfRow() {
    QFETCH(QString, language);
    QVERIFY(UseLanguage(language == "en" ? TLanguage::English : TLanguage::Russian));
  }

 private slots:
  // Assigning a new value keeps dialogs_ at the same address, so the object handed to each window
  // is always this one, now emptied of earlier answers and records.
  void init() {
    dialogs_ = TFakeDialogs();
    folder_ = std::make_unique<TProgramFolder>();
  }
  // The window is destroyed before the folder it works in. The language belongs to the whole
  // process and would carry over into the next test, and the tests without a language column
  // compare Russian texts, so Russian is put back here.
  void cleanup() {
    form_.reset();
    folder_.reset();
    UseLanguage(TLanguage::Russian);
  }

  // ---- layout -------------------------------------------------------------------------------

  void Geometry_data() {
    // Positions are relative to each control's parent, not to the window. The figures fit
    // together: the left half's 401 and the splitter's 7 give the preview's x of 408, 408 + 412 is
    // the window's width of 820, and 557 + 19 is its height of 576. A change to one of them
    // usually needs its neighbours changed too.
    AddLanguageColumn();
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    const struct {
      const char* name;
      QRect rect;
    } rows[] = {
        {"Panel5", {0, 0, 401, 557}},
        {"Panel3", {0, 0, 401, 41}},
        {"StaticText2", {8, 8, 252, 17}},
        {"GroupBox1", {0, 41, 401, 199}},
        {"Panel2", {2, 15, 397, 33}},
        {"ClearFilesListButton", {8, 4, 57, 23}},
        {"BrowseFilesListButton", {70, 4, 45, 23}},
        {"DeleteButton", {120, 4, 49, 23}},
        {"IgnoreErrorsCheck", {184, 8, 97, 17}},
        {"StaticText1", {288, 8, 34, 17}},
        {"CPUsCombo", {320, 4, 54, 21}},
        {"BrowseMemo", {2, 48, 397, 149}},
        {"Panel1", {0, 240, 401, 317}},
        {"GroupBox3", {8, 0, 385, 41}},
        {"StaticText17", {8, 18, 59, 17}},
        {"FormatCombo", {72, 16, 145, 21}},
        {"StaticText20", {224, 20, 72, 17}},
        {"JpgCombo", {296, 16, 49, 21}},
        {"StaticText21", {352, 20, 12, 17}},
        {"GroupBox2", {8, 40, 385, 57}},
        {"StaticText18", {8, 18, 160, 17}},
        {"AddEdit", {168, 14, 65, 21}},
        {"StaticText5", {240, 18, 50, 17}},
        {"DelSpaceCombo", {292, 14, 85, 21}},
        {"RusToLatCheck", {8, 36, 161, 17}},
        {"JPGSecurCheck", {184, 36, 177, 17}},
        {"StaticText19", {8, 106, 60, 17}},
        {"OperationCombo", {68, 104, 117, 21}},
        {"OperationResizeWidthEdit", {192, 104, 41, 21}},
        {"OperationResizeHeightEdit", {242, 104, 41, 21}},
        {"StaticText23", {234, 110, 8, 17}},
        {"ConvApplyButton", {288, 104, 65, 21}},
        {"StopButton", {360, 104, 35, 21}},
        {"StaticText3", {8, 130, 57, 17}},
        {"SmoothCombo", {68, 128, 145, 21}},
        {"StaticText4", {8, 154, 56, 17}},
        {"ProfileCombo", {68, 152, 301, 21}},
        {"SaveProfileButton", {376, 152, 21, 21}},
        {"Memo1", {0, 176, 401, 141}},
        {"Splitter1", {401, 0, 7, 557}},
        {"ResultScrollBox", {408, 0, 412, 557}},
        {"StatusBar", {0, 557, 820, 19}},
    };
    // The row's name joins language and control, as in "en CPUsCombo", so a failure says which of
    // the two windows is wrong.
    for (const char* language : {"ru", "en"})
      for (const auto& row : rows)
        QTest::addRow("%s %s", language, row.name) << QString(language) << QString(row.name) << row.rect;
  }

  void Geometry() {
    QFETCH(QString, language);
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    UseLanguageOfRow();
    TAForm1& form = Start();
    QCOMPARE(form.size(), QSize(820, 576));
    // Controls are looked up by object name, so renaming one in the window breaks its row here.
    // The check that follows must come before the first use of the pointer.
    auto* control = form.findChild<QWidget*>(name);
    QVERIFY2(control != nullptr, qPrintable(name));
    if (qobject_cast<QLabel*>(control) != nullptr || qobject_cast<QCheckBox*>(control) != nullptr) {
      // Texts and check boxes widen when their caption needs it; they never shrink or move.
      QCOMPARE(control->pos(), rect.topLeft());
      QCOMPARE(control->height(), rect.height());
      QVERIFY(control->width() >= rect.width());
      // English words are chosen to fit: no English caption widens its control.
      if (language == "en") QCOMPARE(control->width(), rect.width());
    } else {
      QCOMPARE(control->geometry(), rect);
    }
  }

  // The captions of these two labels decide their width, so the position is fixed exactly while
  // the width has to hold the whole text and still end inside the strip. right() is the label's
  // last column, hence the strict comparison with the strip's width.
  void LinkLabelsKeepTheirPlaceAndShowTheirWholeCaption() {
    TAForm1& form = Start();
    QCOMPARE(form.Label8->pos(), QPoint(8, 24));
    QCOMPARE(form.Label2->pos(), QPoint(283, 8));
    for (QLabel* label : {form.Label8, form.Label2}) {
      QVERIFY(label->width() >= label->sizeHint().width());
      QVERIFY(label->geometry().right() < form.Panel3->width());
      QCOMPARE(label->font().pixelSize(), 13);
      QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
      QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    }
  }

  // The status bar keeps its 19 pixels at the bottom, which leaves 700 - 19 = 681 for the rest.
  // The left half keeps its width of 401, and its lower panel keeps its height of 317 and moves
  // down to 364. The file list's box takes what remains between the two, 681 - 41 - 317 = 323, and
  // the list in it 323 - 48 - 2 = 273. The extra width goes to the preview: 1000 - 408 = 592.
  void ResizingFollowsTheDocking() {
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(1000, 700);
    QCOMPARE(form.StatusBar->geometry(), QRect(0, 681, 1000, 19));
    QCOMPARE(form.Panel5->geometry(), QRect(0, 0, 401, 681));
    QCOMPARE(form.Panel1->geometry(), QRect(0, 681 - 317, 401, 317));
    QCOMPARE(form.GroupBox1->geometry(), QRect(0, 41, 401, 681 - 41 - 317));
    QCOMPARE(form.BrowseMemo->geometry(), QRect(2, 48, 397, 681 - 41 - 317 - 48 - 2));
    QCOMPARE(form.Splitter1->geometry(), QRect(401, 0, 7, 681));
    QCOMPARE(form.ResultScrollBox->geometry(), QRect(408, 0, 592, 681));
    // Fixed controls stay where they are.
    QCOMPARE(form.ConvApplyButton->geometry(), QRect(288, 104, 65, 21));
    // The scroll area's viewport stands between the picture and the area, hence two steps up.
    QCOMPARE(form.SrcImage->parentWidget()->parentWidget(), form.ResultScrollBox);
  }

  void TextsFontsAndHints() {
    TAForm1& form = Start();
    // The first check fixes the beginning of the title and the second that something follows it,
    // so a title that stops after the version number fails.
    QVERIFY(form.windowTitle().startsWith("KAVLO  ver. 1.070 "));
    QVERIFY(form.windowTitle().size() > QString("KAVLO  ver. 1.070 ").size());
    // The build's own version follows in the attribution, so two builds can be told apart.
    QVERIFY(form.windowTitle().endsWith(QString(", %1)").arg(kavlo::kVersion)));
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(form.ConvApplyButton->font().pixelSize(), 13);
    QVERIFY(form.ConvApplyButton->font().bold());
    QCOMPARE(form.StopButton->font().pixelSize(), 11);
    QVERIFY(form.StopButton->font().bold());
    QCOMPARE(form.Panel3->Caption(), QString("Panel3"));
    QCOMPARE(form.GroupBox1->Title(), QString(" Список выбранных файлов "));
    QCOMPARE(form.GroupBox3->Title(), QString(" Сохранять "));
    QCOMPARE(form.GroupBox2->Title(), QString(" Имя файла "));
    QCOMPARE(form.StaticText23->text(), QString("x"));
    QCOMPARE(form.StaticText20->text(), QString("JPEG Quality :"));
    QCOMPARE(form.StaticText18->text(), QString("С символами в начале имени :"));
    QCOMPARE(form.RusToLatCheck->text(), QString("Выполнять транслитерацию"));
    QCOMPARE(form.JPGSecurCheck->text(), QString("Безопасное сохранение JPEG"));
    QCOMPARE(form.SaveProfileButton->text(), QString());
    QCOMPARE(form.SaveProfileButton->focusPolicy(), Qt::NoFocus);

    // Collecting the hints of all child widgets also catches a hint on a control that should have
    // none. The list is sorted because the order of findChildren() follows the widget tree, which
    // may change without any change to the hints.
    QStringList hinted;
    for (QWidget* w : form.findChildren<QWidget*>())
      if (!w->toolTip().isEmpty()) hinted << w->objectName() + "=" + w->toolTip();
    hinted.sort();
    QCOMPARE(hinted, QStringList({"BrowseFilesListButton=Добавить файлы в список",
                                  "ClearFilesListButton=Очистить список",
                                  "DeleteButton=Удалить строку из списка",
                                  "SaveProfileButton=Сохранить профиль"}));

    auto items = [](TComboBox* combo) {
      QStringList list;
      for (int i = 0; i < combo->count(); ++i) list << combo->itemText(i);
      return list;
    };
    // Formats added later are appended after these.
    QCOMPARE(items(form.FormatCombo).mid(0, 7),
             QStringList({"Windows or OS/2 BitMap files (*.bmp)", "JPEG files (*.jpg;*.jpeg)",
                          "Portable Network Graphics files (*.png)", "Truevision Targa files (*.tga)",
                          "WebP files (*.webp)", "TIFF files (*.tif;*.tiff)", "AVIF files (*.avif)"}));
    // The first seven names are compared word for word above; this count ties the rest of the list
    // to the format table, so a format added to the table but not offered here fails.
    QCOMPARE(items(form.FormatCombo).size(), static_cast<qsizetype>(Formats().size()));
    QCOMPARE(items(form.OperationCombo),
             QStringList({"Copy", "Resize ???x???", "Resize x1/2", "Resize x1/4", "Resize x2", "Resize x4",
                          "Rotate 90*", "bits 24/32 to 16 bits", "bits 24/32 to 15 bits", "bits ??? to 24 bits"}));
    QCOMPARE(items(form.JpgCombo), QStringList({"100", "90", "80", "70", "60", "50", "40", "30", "20", "10"}));
    QCOMPARE(items(form.SmoothCombo), QStringList({"Грубо (быстро)", "Плавно (норма)", "Супер (медленно)"}));
    QCOMPARE(items(form.DelSpaceCombo), QStringList({"Оставить", "Удалять", "Заменить подчёркиванием"}));
  }

  void HelpTextLineForLine() {
    TAForm1& form = Start();
    const QStringList lines = form.Memo1->toPlainText().split('\n');
    QCOMPARE(lines.size(), 49);
    QCOMPARE(lines.first(), QString("Инструкция:"));
    QCOMPARE(lines.last(), QString("или оставить в положение \"Авто\"."));
    for (int i = 0; i < lines.size(); ++i) {
      const int number = i + 1;
      const bool blankEnd = QList<int>({3, 6, 9, 14, 15, 16, 18, 19, 21, 23, 24}).contains(number);
      const bool empty = QList<int>({11, 27, 33}).contains(number);
      QCOMPARE(lines[i].isEmpty(), empty);
      if (!empty) QVERIFY2(lines[i].endsWith(' ') == blankEnd, qPrintable(QString::number(number)));
    }
    QCOMPARE(lines[15], QString("имени\", чтобы "));
    // Tab moves on to the next control instead of being typed into the memo; the order checked in
    // TabOrder relies on that.
    QVERIFY(form.Memo1->tabChangesFocus());
  }

  // The focus chain is a ring through all widgets of the window, including inner ones such as a
  // combo's edit. The walk starts at the first expected control, keeps the expected ones that Tab
  // can reach, and ends when it is back at the start. The condition stands at the end of the loop
  // because start and end are the same widget.
  void TabOrder() {
    TAForm1& form = Start();
    const QList<QWidget*> expected = {
        form.BrowseFilesListButton, form.ClearFilesListButton, form.DeleteButton, form.IgnoreErrorsCheck,
        form.CPUsCombo, form.BrowseMemo, form.ConvApplyButton, form.OperationCombo,
        form.OperationResizeWidthEdit, form.OperationResizeHeightEdit, form.StopButton, form.Memo1,
        form.AddEdit, form.RusToLatCheck, form.JPGSecurCheck, form.DelSpaceCombo, form.FormatCombo,
        form.JpgCombo, form.SmoothCombo, form.ProfileCombo};
    QList<QWidget*> chain;
    QWidget* w = form.BrowseFilesListButton;
    do {
      if ((w->focusPolicy() & Qt::TabFocus) && expected.contains(w) && !chain.contains(w)) chain << w;
      w = w->nextInFocusChain();
    } while (w != form.BrowseFilesListButton);
    QCOMPARE(chain, expected);
    for (QWidget* child : form.findChildren<QWidget*>()) {
      if (qobject_cast<QLabel*>(child) != nullptr) QCOMPARE(child->focusPolicy(), Qt::NoFocus);
    }
  }

  // ---- start-up -----------------------------------------------------------------------------

  void StartUpStates() {
    // This describes the window as built, before a user touches it, with no settings file and no
    // profiles in the folder. Changing a default in the program means changing it here, and often
    // in StoredSettings and Profiles as well, which expect the same values.
    TAForm1& form = Start(4);
    QCOMPARE(form.FormatCombo->currentIndex(), 1);
    QCOMPARE(form.OperationCombo->currentIndex(), 0);
    QCOMPARE(form.SmoothCombo->currentIndex(), 0);
    QCOMPARE(form.JpgCombo->currentIndex(), 0);
    QCOMPARE(form.JpgCombo->Text(), QString("100"));
    QCOMPARE(form.DelSpaceCombo->currentIndex(), 0);
    QCOMPARE(form.DelSpaceCombo->Text(), QString("Оставить"));
    QCOMPARE(form.AddEdit->text(), QString("n"));
    QVERIFY(form.OperationResizeWidthEdit->text().isEmpty());
    QVERIFY(form.OperationResizeHeightEdit->text().isEmpty());
    // "Copy" is selected, yet no change handler has run: both size edits are enabled.
    QVERIFY(form.OperationResizeWidthEdit->isEnabled());
    QVERIFY(form.OperationResizeHeightEdit->isEnabled());
    QVERIFY(form.StaticText20->isEnabled() && form.JpgCombo->isEnabled() && form.StaticText21->isEnabled());
    QVERIFY(!form.StopButton->isEnabled());
    // The casts give the braced list one element type; without them the different control classes
    // would not form a list to loop over.
    for (QWidget* w : {static_cast<QWidget*>(form.ConvApplyButton), static_cast<QWidget*>(form.ClearFilesListButton),
                       static_cast<QWidget*>(form.BrowseFilesListButton), static_cast<QWidget*>(form.DeleteButton),
                       static_cast<QWidget*>(form.CPUsCombo)})
      QVERIFY(w->isEnabled());
    QVERIFY(!form.IgnoreErrorsCheck->isChecked());
    QVERIFY(!form.RusToLatCheck->isChecked());
    QVERIFY(!form.JPGSecurCheck->isChecked());
    QCOMPARE(form.BrowseMemo->count(), 0);
    QCOMPARE(form.OperationCombo->maxVisibleItems(), 10);
    QCOMPARE(form.JpgCombo->maxVisibleItems(), 10);
    QCOMPARE(form.ProgressBar->parentWidget(), form.StatusBar);
    QCOMPARE(form.ProgressBar->minimum(), 0);
    QCOMPARE(form.ProgressBar->maximum(), 100);
    QCOMPARE(form.ProgressBar->value(), 0);
    QCOMPARE(form.StatusBar->PanelCount(), 6);
    for (int i = 0; i < 6; ++i) QCOMPARE(form.StatusBar->PanelWidth(i), (QList<int>{300, 100, 55, 55, 70, 50}[i]));
    QCOMPARE(form.StatusBar->PanelText(4), QString("Core(s): 4"));
    // "Auto" stands at index 0 and the numbers 1 to 4 follow, so for a number the index equals the
    // worker count. The start value is one worker, not "Auto".
    QCOMPARE(form.CPUsCombo->count(), 5);
    QCOMPARE(form.CPUsCombo->itemText(0), QString("Авто"));
    QCOMPARE(form.CPUsCombo->itemText(4), QString("4"));
    QCOMPARE(form.CPUsCombo->currentIndex(), 1);
    QCOMPARE(form.Run().WorkerCount, 1);
    QCOMPARE(form.Run().RunningWorkers, 0);
    QCOMPARE(form.ProfileCombo->count(), 1);
    QCOMPARE(form.ProfileCombo->Text(), QString("Default"));
    // The first four values are indexes into the lists for format, quality, operation and
    // smoothing, not the values themselves: quality index 0 is the entry "100". The last two are
    // the texts of the size edits.
    QCOMPARE(form.DefaultProfile, (TProfile{1, 0, 0, 0, "", ""}));
    QCOMPARE(QualitySwitches().JpegQuality.load(), 100);
    QCOMPARE(SaveSettings().SpaceRule.load(), 0);
    QVERIFY(!SaveSettings().Transliterate.load());
    QVERIFY(!form.isMaximized());
  }

  // With one processor the list still has both "Auto" and "1", and it starts at "1" as on larger
  // machines.
  void OneProcessor() {
    TAForm1& form = Start(1);
    QCOMPARE(form.CPUsCombo->count(), 2);
    QCOMPARE(form.CPUsCombo->itemText(1), QString("1"));
    QCOMPARE(form.CPUsCombo->currentIndex(), 1);
    QCOMPARE(form.StatusBar->PanelText(4), QString("Core(s): 1"));
    QCOMPARE(form.Run().WorkerCount, 1);
  }

  // Each row gives a settings file and what becomes of it on a machine with 4 processors. A count
  // of 7 selects "Auto" and runs 4 workers, yet 7 stays stored; -1 is stored as 0. Quality 0x50 is
  // 80, the list's third entry, while 85 is no entry, so the index is -1 and the number stands as
  // text.
  void StoredSettings_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("cpusIndex");
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("storedCpus");
    QTest::addColumn<int>("jpgIndex");
    QTest::addColumn<QString>("jpgText");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<bool>("ignore");
    QTest::newRow("CPUs 7 of 4") << QByteArray("[Options]\nCPUs=7\n") << 0 << 4 << 7 << 0 << "100" << false << false;
    QTest::newRow("CPUs -1") << QByteArray("[Options]\nCPUs=-1\n") << 0 << 4 << 0 << 0 << "100" << false << false;
    QTest::newRow("CPUs 3") << QByteArray("[Options]\nCPUs=3\n") << 3 << 3 << 3 << 0 << "100" << false << false;
    QTest::newRow("quality in list") << QByteArray("[Options]\nJpegQuality=0x50\n") << 1 << 1 << 1 << 2 << "80"
                                     << false << false;
    QTest::newRow("quality off list") << QByteArray("[Options]\nJpegQuality=85\n") << 1 << 1 << 1 << -1 << "85"
                                      << false << false;
    // State 2 is the maximized window, and IgnoreErrors=2 shows that the switch is on for a value
    // other than 1 too.
    QTest::newRow("maximized") << QByteArray("[Options]\nMainWindowState=2\nIgnoreErrors=2\n") << 1 << 1 << 1 << 0
                               << "100" << true << true;
    // 258 is 256 + 2: a state cut down to its lowest byte would read as 2 and maximize the window.
    // The whole number counts, so the window opens normally.
    QTest::newRow("odd state") << QByteArray("[Options]\nMainWindowState=258\n") << 1 << 1 << 1 << 0 << "100" << false
                               << false;
  }

  void StoredSettings() {
    QFETCH(QByteArray, ini);
    QFETCH(int, cpusIndex);
    QFETCH(int, workers);
    QFETCH(int, storedCpus);
    QFETCH(int, jpgIndex);
    QFETCH(QString, jpgText);
    QFETCH(bool, maximized);
    QFETCH(bool, ignore);
    // The file has to be there before Start(), as the window reads it while it is constructed.
    folder_->Write("kavlo.ini", ini);
    TAForm1& form = Start(4);
    QCOMPARE(form.CPUsCombo->currentIndex(), cpusIndex);
    QCOMPARE(form.Run().WorkerCount, workers);
    QCOMPARE(Settings().CPUs, storedCpus);
    QCOMPARE(form.JpgCombo->currentIndex(), jpgIndex);
    QCOMPARE(form.JpgCombo->Text(), jpgText);
    QCOMPARE(QualitySwitches().JpegQuality.load(), Settings().JpegQuality);
    QCOMPARE(form.DefaultProfile.JPGQuality, jpgIndex);
    QCOMPARE(bool(form.windowState() & Qt::WindowMaximized), maximized);
    QVERIFY(!(form.windowState() & Qt::WindowMinimized));
    QCOMPARE(form.IgnoreErrorsCheck->isChecked(), ignore);
    QCOMPARE(IgnoreErrorsSwitch().load(), ignore);
    // Closing writes the settings back. The line checked next holds the stored count and not the
    // number of workers in use, so a file with CPUs=7 keeps its 7 after a session on 4 processors.
    form.close();
    QVERIFY(folder_->Read("kavlo.ini").contains("CPUs=" + QByteArray::number(storedCpus) + "\n"));
  }

  // The first window changes a folder, a quality, a switch and a worker count, then closes; the
  // second has to find them in the file. The quality of 75 is no entry of the list, so this also
  // covers a typed number coming back as text.
  void SettingsSurviveARestart() {
    {
      TAForm1& form = Start(4);
      dialogs_.OpenResult = {folder_->File("a.bmp")};
      form.BrowseFilesListButton->click();
      ClearText(form.JpgCombo);
      Type(form.JpgCombo, "75");
      form.IgnoreErrorsCheck->click();
      Pick(form.CPUsCombo, 3);
      QCOMPARE(form.Run().WorkerCount, 3);
      form.close();
    }
    // The first window must be gone before the second is built, and the emptied dialogs make sure
    // that the folder seen at the end was asked for by the second window.
    form_.reset();
    dialogs_ = TFakeDialogs();
    TAForm1& form = Start(4);
    QCOMPARE(Settings().LastDir, folder_->Path().toStdString() + "/");
    QCOMPARE(Settings().JpegQuality, 75);
    QCOMPARE(form.JpgCombo->Text(), QString("75"));
    QVERIFY(form.IgnoreErrorsCheck->isChecked());
    QCOMPARE(form.CPUsCombo->currentIndex(), 3);
    QCOMPARE(form.Run().WorkerCount, 3);
    // No files are set as the answer this time, so the dialog counts as cancelled; the folder it
    // was opened with is recorded all the same.
    form.BrowseFilesListButton->click();
    QCOMPARE(dialogs_.OpenFolder, folder_->Path() + "/");
  }

  // A minimized window says nothing about how the user wants it next time, so closing it leaves
  // the stored 2 alone. Closing a normal window then does write 0, which shows that the state is
  // saved when there is one to save.
  void MinimizedWindowKeepsTheStoredState() {
    folder_->Write("kavlo.ini", "[Options]\nMainWindowState=2\n");
    TAForm1& form = Start();
    form.setWindowState(Qt::WindowMinimized);
    form.close();
    QVERIFY(folder_->Read("kavlo.ini").contains("MainWindowState=2"));
    form_.reset();
    TAForm1& again = Start();
    again.setWindowState(Qt::WindowNoState);
    again.close();
    QVERIFY(folder_->Read("kavlo.ini").contains("MainWindowState=0"));
  }

  // ---- small handlers -----------------------------------------------------------------------

  void OperationAndFormatEnableTheirControls() {
    // The operations are picked in this order because a new window has both size edits enabled:
    // another operation has to switch them off before "Resize" can be seen to switch them on.
    TAForm1& form = Start();
    Pick(form.OperationCombo, 2);
    QVERIFY(!form.OperationResizeWidthEdit->isEnabled() && !form.OperationResizeHeightEdit->isEnabled());
    Pick(form.OperationCombo, 1);
    QVERIFY(form.OperationResizeWidthEdit->isEnabled() && form.OperationResizeHeightEdit->isEnabled());
    Type(form.OperationCombo, "x");  // "Resize ???x???x" selects no entry
    QCOMPARE(form.OperationCombo->currentIndex(), -1);
    QCOMPARE(form.OperationCombo->Text(), QString("Resize ???x???x"));
    QVERIFY(!form.OperationResizeWidthEdit->isEnabled());
    QCOMPARE(form.ReadChoices().OperationIndex, -1);

    // The quality list and the labels on both sides of it go on and off together. PNG takes no
    // quality, JPEG does.
    Pick(form.FormatCombo, 2);
    QVERIFY(!form.StaticText20->isEnabled() && !form.JpgCombo->isEnabled() && !form.StaticText21->isEnabled());
    Pick(form.FormatCombo, 1);
    QVERIFY(form.StaticText20->isEnabled() && form.JpgCombo->isEnabled() && form.StaticText21->isEnabled());
    // WebP and AVIF take the quality too; TIFF is lossless.
    for (const auto& [index, quality] : {std::pair{4, true}, std::pair{5, false}, std::pair{6, true}}) {
      Pick(form.FormatCombo, index);
      QCOMPARE(form.JpgCombo->isEnabled(), quality);
      QCOMPARE(form.StaticText20->isEnabled(), quality);
    }
    // An emptied format field selects no entry, and without a format the quality list is off too.
    ClearText(form.FormatCombo);
    QCOMPARE(form.FormatCombo->currentIndex(), -1);
    QVERIFY(!form.JpgCombo->isEnabled());
    // Typing an entry's text selects that entry.
    Type(form.FormatCombo, "jpeg files (*.jpg;*.jpeg)");
    QCOMPARE(form.FormatCombo->currentIndex(), 1);
    QVERIFY(form.JpgCombo->isEnabled());
  }

  // The open list is as wide as its longest entry plus 20 pixels, measured in the window's font.
  // The width is read after showPopup(), while the closed combos keep their places of 117, 145 and
  // 85 pixels. A combo without entries has a longest text of 0 and so gets just the 20.
  void DropDownWidths() {
    TAForm1& form = Start();
    const QFontMetrics metrics(form.font());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OperationCombo->showPopup();
    QCOMPARE(form.OperationCombo->view()->minimumWidth(), metrics.horizontalAdvance("bits 24/32 to 16 bits") + 20);
    form.OperationCombo->hidePopup();
    form.FormatCombo->showPopup();
    QCOMPARE(form.FormatCombo->view()->minimumWidth(),
             metrics.horizontalAdvance("Portable Network Graphics files (*.png)") + 20);
    form.FormatCombo->hidePopup();
    QCOMPARE(form.OperationCombo->width(), 117);
    QCOMPARE(form.FormatCombo->width(), 145);
    // "Пробелы" opens as wide as "Заменить подчёркиванием".
    const int spaces = metrics.horizontalAdvance("Заменить подчёркиванием") + 20;
    form.DelSpaceCombo->showPopup();
    QCOMPARE(form.DelSpaceCombo->view()->minimumWidth(), spaces);
    QVERIFY(form.DelSpaceCombo->view()->window()->width() >= spaces);
    form.DelSpaceCombo->hidePopup();
    QCOMPARE(form.DelSpaceCombo->width(), 85);
    TComboBox empty;
    form.SetComboDropDownWidth(&empty);
    QCOMPARE(empty.view()->minimumWidth(), 20);
  }

  // These entries are longer than their combos, and an edit scrolls to where its cursor stands.
  // With the cursor left at the end of the text, the user would see the tail of the entry instead
  // of its beginning. The window must be active, as the test depends on keyboard focus.
  void CombosShowTheBeginningOfTheirText() {
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const struct {
      TComboBox* combo;
      int index;
    } picks[] = {{form.FormatCombo, 2}, {form.FormatCombo, 3}, {form.DelSpaceCombo, 2}, {form.OperationCombo, 7}};
    for (const auto& pick : picks) {
      PickFromList(pick.combo, pick.index);
      QCOMPARE(pick.combo->currentIndex(), pick.index);
      QCOMPARE(pick.combo->Text(), pick.combo->itemText(pick.index));
      QVERIFY2(ShowsBeginning(pick.combo), qPrintable(pick.combo->Text()));
    }
    // The user goes to the end of the text, then leaves with Tab.
    form.FormatCombo->setFocus();
    // End puts the cursor behind the text and scrolls the beginning out of view. The check after
    // it makes sure that leaving the field has something to put right.
    QTest::keyClick(form.FormatCombo, Qt::Key_End);
    QVERIFY(!ShowsBeginning(form.FormatCombo));
    // The key goes to the window and not to the combo, so it takes the same way to the focused
    // control as one from the keyboard and moves the focus as Tab does.
    QTest::keyClick(form.windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.SmoothCombo);  // the quality list is off for Targa
    QVERIFY(ShowsBeginning(form.FormatCombo));
    QCOMPARE(form.FormatCombo->Text(), QString("Truevision Targa files (*.tga)"));
    // A profile sets the entry likewise.
    form.SetProfile({2, 0, 7, 0, "", ""});
    QVERIFY(ShowsBeginning(form.FormatCombo));
    QVERIFY(ShowsBeginning(form.OperationCombo));
  }

  // The left half follows the bar down to a width of 401 and no further. A drag to 300 therefore
  // leaves 401, and one to 500 puts the bar at 500 and the preview at 507. The last drag, back to
  // 450, shows that the half can also be made narrower again while it stays above the limit.
  void SplitterNeverLeavesTheLeftHalfNarrowerThan401() {
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto drag = [&](int toX) {
      // The grip is a point inside the 7 pixel wide bar, and positions are relative to the bar.
      // Its current x is therefore subtracted from the target: from 401 to 500 the move is 99. The
      // release reads x again, so once the bar has followed the move the remaining distance is 0.
      const QPoint grip(3, 100);
      MouseButton(form.Splitter1, QEvent::MouseButtonPress, grip);
      MouseMove(form.Splitter1, grip + QPoint(toX - form.Splitter1->x(), 0), Qt::LeftButton);
      MouseButton(form.Splitter1, QEvent::MouseButtonRelease, grip + QPoint(toX - form.Splitter1->x(), 0));
    };
    drag(300);
    QCOMPARE(form.Panel5->width(), 401);
    drag(500);
    QCOMPARE(form.Panel5->width(), 500);
    QCOMPARE(form.Splitter1->x(), 500);
    QCOMPARE(form.ResultScrollBox->geometry(), QRect(507, 0, 820 - 507, 557));
    QCOMPARE(form.Memo1->width(), 500);
    // The list keeps 2 pixels of its box free on either side: 500 - 4 = 496.
    QCOMPARE(form.BrowseMemo->width(), 496);
    drag(450);
    QCOMPARE(form.Panel5->width(), 450);
  }

  // The rows cover a path that fits, long folders in Latin and in Cyrillic letters, and a file
  // name that is too wide by itself, where no part of the folder can be kept.
  void StatusPathShortening_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("short") << "/home/user/photo.jpg";
    QTest::newRow("long folders") << "/home/user/" + QString("a very long folder name/").repeated(8) + "photo.jpg";
    QTest::newRow("cyrillic") << "/дом/" + QString("очень длинная папка/").repeated(8) + "снимок.jpg";
    QTest::newRow("long name") << "/x/" + QString("long file name ").repeated(12) + ".jpg";
  }

  void StatusPathShortening() {
    QFETCH(QString, path);
    TAForm1& form = Start();
    const QFontMetrics metrics(form.font());
    // The first panel is 300 pixels wide. A path that fits is shown whole. A longer one keeps its
    // file name, puts "..." before it, and in front of that as much of the beginning of the folder
    // as there is room for.
    form.WriteFileNameToStatus(path.toStdString());
    const QString shown = form.StatusBar->PanelText(0);
    if (metrics.horizontalAdvance(path) <= 300) {
      QCOMPARE(shown, path);
      return;
    }
    const int slash = path.lastIndexOf('/');
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    QVERIFY(shown.endsWith("..." + name));
    const QString kept = shown.left(shown.size() - name.size() - 3);
    QVERIFY(folder.startsWith(kept));
    // Ten pixels stay free at the edge. If "..." and the name take 90 pixels, the folder may use
    // 300 - 90 - 10 = 200, and the whole text 290. For a very long name the room is negative, so
    // the kept part is empty and the limits below do not apply to it.
    const int room = 300 - metrics.horizontalAdvance("..." + name) - 10;
    if (!kept.isEmpty()) {
      QVERIFY(metrics.horizontalAdvance(kept) <= room);
      QVERIFY(metrics.horizontalAdvance(kept) + metrics.horizontalAdvance("..." + name) <= 290);
    }
    // Not one character more would have fitted.
    if (kept.size() < folder.size()) QVERIFY(metrics.horizontalAdvance(folder.left(kept.size() + 1)) > room);
  }

  void LinkLabels() {
    TAForm1& form = Start();
    // The underline is set by a move over a link and taken away by a move over the free strip, not
    // by leaving the link. That is why the order of the moves matters in this test.
    MouseMove(form.Label8, {5, 5});
    QVERIFY(form.Label8->font().underline());
    QVERIFY(!form.Label2->font().underline());
    // Leaving over the attribution text keeps the underline.
    MouseMove(form.StaticText2, {5, 5});
    QVERIFY(form.Label8->font().underline());
    MouseMove(form.Label2, {5, 5});
    QVERIFY(form.Label2->font().underline());
    // Underlining must change nothing else about the font: another size would change the label's
    // width and with it the layout of the strip.
    QCOMPARE(form.Label2->font().pixelSize(), 13);
    // The free area of the strip removes both.
    MouseMove(form.Panel3, {390, 36});
    QVERIFY(!form.Label8->font().underline());
    QVERIFY(!form.Label2->font().underline());

    // A press and a release on each link open it once, in the order clicked: the first label's
    // text is used as the address itself, the second gets "mailto:" in front.
    MouseButton(form.Label8, QEvent::MouseButtonPress, {5, 5});
    MouseButton(form.Label8, QEvent::MouseButtonRelease, {5, 5});
    MouseButton(form.Label2, QEvent::MouseButtonPress, {5, 5});
    MouseButton(form.Label2, QEvent::MouseButtonRelease, {5, 5});
    QCOMPARE(dialogs_.Urls, QStringList({form.Label8->text(), "mailto:" + form.Label2->text()}));
    QVERIFY(form.Label8->text().startsWith("https://"));
  }

  // The window notes each key in the run's PendingKey before the focused control deals with it. A
  // letter is noted by its capital, 'A' for the typed "a", Escape as 27 and Return as 13. The key
  // is not used up on the way: "a" still lands in the edit, and Return still clicks the button.
  void KeysReachTheWindowFirstAndTheControlAfter() {
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.AddEdit->setFocus();
    QTest::keyClick(form.AddEdit, Qt::Key_A);
    QCOMPARE(form.Run().PendingKey, int('A'));
    QCOMPARE(form.AddEdit->text(), QString("na"));
    QTest::keyClick(form.AddEdit, Qt::Key_Escape);
    QCOMPARE(form.Run().PendingKey, 27);
    // Enter on a focused button clicks it.
    form.BrowseFilesListButton->setFocus();
    QTest::keyClick(form.BrowseFilesListButton, Qt::Key_Return);
    QCOMPARE(dialogs_.OpenCalls, 1);
    QCOMPARE(form.Run().PendingKey, 13);
  }

  // A key sent straight to a control that is off changes nothing (Qt passes it up to the
  // window), though the window still sees it.
  void KeysToDisabledControlsChangeNothing() {
    // With the controls set as for a run, the CPU list is off. The typed "3" is noted as the
    // pending key, but neither the list's text nor the number of workers changes.
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.SetRunControls(true);  // as during a run
    QTest::keyClicks(form.CPUsCombo->lineEdit(), "3");
    QCOMPARE(form.Run().PendingKey, int('3'));
    QCOMPARE(form.CPUsCombo->Text(), QString("1"));
    QCOMPARE(form.Run().WorkerCount, 1);
    form.SetRunControls(false);
  }

  // ---- quality list -------------------------------------------------------------------------

  void QualityTypedAndPicked() {
    // Each change of the text is judged at once, so typing "85" sets 8 first and then 85. A text
    // that is no number, the empty one included, brings up the error box and leaves the last good
    // value. The box counts below follow from that, so a step added in the middle shifts the later
    // ones.
    TAForm1& form = Start();
    ClearText(form.JpgCombo);
    QCOMPARE(dialogs_.Boxes.size(), size_t(1));  // the emptied field
    Type(form.JpgCombo, "8");
    QCOMPARE(Settings().JpegQuality, 8);
    QCOMPARE(QualitySwitches().JpegQuality.load(), 8);
    Type(form.JpgCombo, "5");
    QCOMPARE(Settings().JpegQuality, 85);
    QCOMPARE(form.JpgCombo->currentIndex(), -1);
    ClearText(form.JpgCombo);
    QCOMPARE(dialogs_.Boxes.size(), size_t(2));
    const TBoxRecord& box = dialogs_.Boxes.back();
    QCOMPARE(box.Kind, mtError);
    QCOMPARE(box.Title, QString("Error"));
    QCOMPARE(box.Text, QString("Число должно содержать только символы цифр."));
    QCOMPARE(box.Buttons, MsgButtons({mbOK}));
    // Two bad inputs have been made and two beeps are already counted when the second box opens,
    // so the beep comes before its box.
    QCOMPARE(dialogs_.BeepsAtBox.back(), 2);
    QCOMPARE(Settings().JpegQuality, 85);

    // The text passes through "$", which is no number and raises the third box, then "$5", which
    // is 5, and "$5A", which is hexadecimal for 90.
    Type(form.JpgCombo, "$5A");  // "$" alone is no number
    QCOMPARE(dialogs_.Boxes.size(), size_t(3));
    QCOMPARE(Settings().JpegQuality, 90);
    QCOMPARE(form.JpgCombo->currentIndex(), -1);  // "$5A" is not the text of an entry
    ClearText(form.JpgCombo);
    Type(form.JpgCombo, "90");
    QCOMPARE(form.JpgCombo->currentIndex(), 1);
    Type(form.JpgCombo, " ");
    // The fourth box came from clearing "$5A" and the fifth from the blank after "90". The number
    // 90 stays in force.
    QCOMPARE(dialogs_.Boxes.size(), size_t(5));
    QCOMPARE(Settings().JpegQuality, 90);
    ClearText(form.JpgCombo);
    // The quality setting takes the number as typed here, also above 100; the cap checked further
    // down depends on the JPEG check box.
    Type(form.JpgCombo, "150");
    QCOMPARE(Settings().JpegQuality, 150);

    Pick(form.JpgCombo, 0);
    QCOMPARE(form.JpgCombo->Text(), QString("100"));
    QCOMPARE(Settings().JpegQuality, 100);
    form.JPGSecurCheck->click();
    QCOMPARE(Settings().JpegQuality, 100);  // ticking alone changes nothing
    // With the box ticked the quality is capped at 95 when it is next set, so picking "100" again
    // gives 95. The typed "97" passes through 9 and ends at 95 as well, while 90 lies below the
    // cap and is taken as it is.
    Pick(form.JpgCombo, 0);
    QCOMPARE(Settings().JpegQuality, 95);
    QCOMPARE(QualitySwitches().JpegQuality.load(), 95);
    ClearText(form.JpgCombo);
    Type(form.JpgCombo, "97");
    QCOMPARE(Settings().JpegQuality, 95);
    Pick(form.JpgCombo, 1);
    QCOMPARE(Settings().JpegQuality, 90);
  }

  // These controls write to the shared switches at once, without a run being started. Typing "?"
  // behind the picked entry makes a text that is no entry, and the space rule becomes -1.
  void SaveTimeSwitchesFollowTheirControls() {
    TAForm1& form = Start();
    form.RusToLatCheck->click();
    QVERIFY(SaveSettings().Transliterate.load());
    Pick(form.DelSpaceCombo, 2);
    QCOMPARE(SaveSettings().SpaceRule.load(), 2);
    Type(form.DelSpaceCombo, "?");
    QCOMPARE(SaveSettings().SpaceRule.load(), -1);
    form.IgnoreErrorsCheck->click();
    QVERIFY(IgnoreErrorsSwitch().load());
    QVERIFY(Settings().IgnoreErrors);
  }

  // ---- profiles -----------------------------------------------------------------------------

  void Profiles() {
    // Both files are written before Start(), which lists the profiles. This one leaves out Height,
    // which must come back as an empty text.
    folder_->Write("web.pfl", "[Profile]\nFormat=2\nJPGQuality=2\nOperation=1\nSmooth=1\nWidth=800\n");
    // One past the last format, whatever the table holds.
    folder_->Write("odd.pfl", QByteArray::fromStdString("[Profile]\nFormat=" + std::to_string(Formats().size()) +
                                                         "\nJPGQuality=12\nOperation=-3\nSmooth=5\nWidth=a\nHeight=b\n"));
    TAForm1& form = Start();
    // "Default" comes first, then the files in the order ListProfileFiles() gives them. The count
    // of three is checked separately, because two lists that both lack the files would also
    // compare equal.
    QStringList expected = {"Default"};
    for (const std::string& name : ListProfileFiles(folder_->Path().toStdString() + "/"))
      expected << QString::fromStdString(name);
    QStringList listed;
    for (int i = 0; i < form.ProfileCombo->count(); ++i) listed << form.ProfileCombo->itemText(i);
    QCOMPARE(listed, expected);
    QCOMPARE(listed.size(), 3);
    QCOMPARE(form.ProfileCombo->currentIndex(), 0);

    Pick(form.OperationCombo, 0);  // the size edits are disabled now
    // The profile's quality index 2 is the entry "80". It is selected and becomes the quality
    // setting even though PNG, the profile's format, switches the quality list off.
    Pick(form.ProfileCombo, int(listed.indexOf("web.pfl")));
    QCOMPARE(form.FormatCombo->currentIndex(), 2);
    QVERIFY(!form.JpgCombo->isEnabled());
    QCOMPARE(form.JpgCombo->currentIndex(), 2);
    QCOMPARE(form.JpgCombo->Text(), QString("80"));
    QCOMPARE(Settings().JpegQuality, 80);
    QCOMPARE(form.OperationCombo->currentIndex(), 1);
    QCOMPARE(form.SmoothCombo->currentIndex(), 1);
    QCOMPARE(form.OperationResizeWidthEdit->text(), QString("800"));
    QCOMPARE(form.OperationResizeHeightEdit->text(), QString());
    // Setting the operation from a profile leaves the edits as they were.
    QVERIFY(!form.OperationResizeWidthEdit->isEnabled());

    // Here each number lies outside its list: the format by one, quality 12 of 10 entries,
    // operation -3 and smoothing 5 of 3 entries. Each of the lists ends up with nothing selected,
    // and the choices read for a run carry -1. The size texts are taken over as they are, letters
    // included.
    Pick(form.ProfileCombo, int(listed.indexOf("odd.pfl")));
    QCOMPARE(form.FormatCombo->currentIndex(), -1);
    QCOMPARE(form.JpgCombo->currentIndex(), -1);
    QCOMPARE(form.OperationCombo->currentIndex(), -1);
    QCOMPARE(form.SmoothCombo->currentIndex(), -1);
    QVERIFY(!form.JpgCombo->isEnabled());
    // A profile without a usable quality index leaves the quality in force, here the 80 set by the
    // profile before it.
    QCOMPARE(Settings().JpegQuality, 80);
    const TConversionChoices choices = form.ReadChoices();
    QCOMPARE(choices.FormatIndex, -1);
    QCOMPARE(choices.OperationIndex, -1);
    QCOMPARE(choices.SmoothIndex, -1);
    QCOMPARE(form.GetProfile(), (TProfile{-1, -1, -1, -1, "a", "b"}));

    // "Default" is no file: picking it puts back the choices the window started with, so a state
    // with nothing selected can be left this way.
    Pick(form.ProfileCombo, 0);
    QCOMPARE(form.GetProfile(), (TProfile{1, 0, 0, 0, "", ""}));
    QCOMPARE(form.FormatCombo->Text(), QString("JPEG files (*.jpg;*.jpeg)"));
    QCOMPARE(form.JpgCombo->Text(), QString("100"));
    QCOMPARE(form.SmoothCombo->Text(), QString("Грубо (быстро)"));
    QVERIFY(form.JpgCombo->isEnabled());
    QCOMPARE(Settings().JpegQuality, 100);

    // Typed text that names no profile applies nothing.
    Type(form.ProfileCombo, "x");
    QCOMPARE(form.ProfileCombo->currentIndex(), -1);
    QCOMPARE(form.FormatCombo->currentIndex(), 1);
  }

  // The start quality of 85 has no entry, so its index is -1, and for a profile from a file -1
  // changes nothing. "Default" must still bring the number back after another profile has set 70,
  // so the text, the setting and the shared switch are all compared with 85.
  void DefaultRestoresAStartQualityOffTheList() {
    folder_->Write("kavlo.ini", "[Options]\nJpegQuality=85\n");
    folder_->Write("p.pfl", "[Profile]\nJPGQuality=3\n");
    TAForm1& form = Start();
    Pick(form.ProfileCombo, 1);
    QCOMPARE(Settings().JpegQuality, 70);
    Pick(form.ProfileCombo, 0);
    QCOMPARE(form.JpgCombo->currentIndex(), -1);
    QCOMPARE(form.JpgCombo->Text(), QString("85"));
    QCOMPARE(Settings().JpegQuality, 85);
    QCOMPARE(QualitySwitches().JpegQuality.load(), 85);
  }

  void SaveProfile() {
    TAForm1& form = Start();
    Pick(form.FormatCombo, 1);
    Pick(form.JpgCombo, 2);
    Pick(form.OperationCombo, 1);
    Pick(form.SmoothCombo, 1);
    QTest::keyClicks(form.OperationResizeWidthEdit, "800");
    // Setting the answer first stands for a user who picks this name in the save dialog. The
    // quality picked above is entry 2, and the file holds that index and not the number 80.
    dialogs_.SaveResult = folder_->File("web.pfl");
    form.SaveProfileButton->click();
    QCOMPARE(dialogs_.SaveFolder, folder_->Path() + "/");
    QCOMPARE(dialogs_.SaveFilter, QString("KAVLO profile (*.pfl)"));
    QCOMPARE(dialogs_.SaveSuffix, QString("pfl"));
    // Line ends are made equal before the comparison, so the text counts and not the way lines are
    // ended. The empty height is still written, as "Height=" with nothing after it.
    QCOMPARE(folder_->Read("web.pfl").replace("\r\n", "\n"),
             QByteArray("[Profile]\nFormat=1\nJPGQuality=2\nOperation=1\nSmooth=1\nWidth=800\nHeight=\n"));
    // Offered at once, selected, and nothing applied by selecting it.
    QCOMPARE(form.ProfileCombo->count(), 2);
    QCOMPARE(form.ProfileCombo->currentIndex(), 1);
    QCOMPARE(form.ProfileCombo->Text(), QString("web.pfl"));
    QCOMPARE(form.OperationResizeWidthEdit->text(), QString("800"));
    // Saved again: still one entry; saved outside the program's folder: not listed.
    Pick(form.ProfileCombo, 0);
    // Selecting "Default" first moves the selection away, so the check that it returns to index 1
    // proves something. The name is already listed and must not be added again.
    form.SaveProfileButton->click();
    QCOMPARE(form.ProfileCombo->count(), 2);
    QCOMPARE(form.ProfileCombo->currentIndex(), 1);
    QTemporaryDir elsewhere;
    dialogs_.SaveResult = elsewhere.filePath("away.pfl");
    form.SaveProfileButton->click();
    QVERIFY(QFile::exists(elsewhere.filePath("away.pfl")));
    QCOMPARE(form.ProfileCombo->count(), 2);
    QCOMPARE(form.ProfileCombo->currentIndex(), 1);

    // The folder in this path does not exist, so the write fails: one error box names the file,
    // and the list of profiles stays as it was.
    dialogs_.SaveResult = folder_->File("no such folder/x.pfl");
    form.SaveProfileButton->click();
    QCOMPARE(form.ProfileCombo->count(), 2);
    QCOMPARE(dialogs_.Boxes.size(), size_t(1));
    QCOMPARE(dialogs_.Boxes[0].Kind, mtError);
    QCOMPARE(dialogs_.Boxes[0].Text, "Unable to write to " + folder_->File("no such folder/x.pfl"));

    // An empty answer means that the dialog was cancelled. The number of boxes stays at one, so
    // cancelling is not reported as an error.
    dialogs_.SaveResult.clear();
    form.SaveProfileButton->click();
    QCOMPARE(dialogs_.Boxes.size(), size_t(1));
  }

  // ---- extras --------------------------------------------------------------------------------

  void ExtrasDialogFromTheListMenuAndTheShortcut() {
    // The fake dialog counts its calls and, when EditExtrasWith is set, lets it change the extras
    // as a user would before pressing OK. Left unset, it acts as Cancel, and the window's extras
    // must still equal the defaults.
    TAForm1& form = Start();
    QVERIFY(form.BrowseMemo->actions().contains(form.ExtrasAction));
    QCOMPARE(form.ExtrasAction->text(), QString("&Дополнительно…"));
    // Cancel changes nothing.
    form.ExtrasAction->trigger();
    QCOMPARE(dialogs_.ExtrasCalls, 1);
    QVERIFY(form.Extras == TExtras{});
    // Ctrl+, opens it from any control of the window.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    // The focus is put into a text edit on purpose: that is the control most likely to take the
    // comma for itself.
    form.AddEdit->setFocus();
    dialogs_.EditExtrasWith = [](TExtras& extras) { extras.KeepDates = true; };
    QTest::keyClick(form.AddEdit, Qt::Key_Comma, Qt::ControlModifier);
    QCOMPARE(dialogs_.ExtrasCalls, 2);
    QVERIFY(form.Extras.KeepDates);
    QCOMPARE(form.AddEdit->text(), QString("n"));  // the key went to the shortcut, not the edit
    // Workers get them in their snapshot.
    QVERIFY(form.ReadChoices().Extras.KeepDates);
  }

  // Turning AutoOrient off differs from the default, so it can be followed through the profile
  // file, the settings file and a second window. The settings are written when the first window
  // closes, which is why it is closed before it is destroyed.
  void ExtrasAreStoredInSettingsAndProfiles() {
    {
      TAForm1& form = Start();
      dialogs_.EditExtrasWith = [](TExtras& extras) { extras.AutoOrient = false; };
      form.ExtrasAction->trigger();
      dialogs_.SaveResult = folder_->File("flat.pfl");
      form.SaveProfileButton->click();
      QVERIFY(!ReadExtras(folder_->File("flat.pfl").toStdString()).AutoOrient);
      form.close();
    }
    form_.reset();
    QVERIFY(folder_->Read("kavlo.ini").contains("[Extras]"));
    dialogs_ = TFakeDialogs();
    TAForm1& form = Start();
    QVERIFY(!form.Extras.AutoOrient);  // read back at start-up
    // A profile without the section brings the defaults, and so does "Default".
    folder_->Write("plain.pfl", "[Profile]\r\nFormat=2\r\n");
    // The new file appeared after the window had read the folder, so the list has to be loaded
    // again before it can be picked.
    form.LoadAllProfiles();
    const int plain = form.ProfileCombo->findText("plain.pfl");
    // Index 0 is "Default" and -1 means not found, so a profile from a file has an index above 0.
    QVERIFY(plain > 0);
    Pick(form.ProfileCombo, plain);
    QVERIFY(form.Extras == TExtras{});
    dialogs_.EditExtrasWith = [](TExtras& extras) { extras.AutoOrient = false; };
    form.ExtrasAction->trigger();
    QVERIFY(!form.Extras.AutoOrient);
    // "Default" brings the built-in extras, not those the window started with: this window began
    // with AutoOrient off, yet ends with it on. The quality behaves differently, see
    // DefaultRestoresAStartQualityOffTheList.
    Pick(form.ProfileCombo, 0);
    QVERIFY(form.Extras == TExtras{});
  }

  // ---- file list and preview ----------------------------------------------------------------

  void FileListAndLastDir() {
    // The remembered folder is that of the list's first row. After the first choice the row lies
    // in folder a, although the last file came from b. The second choice starts with a file from
    // b, but the first row is unchanged and so is the folder. When the list has been cleared, a
    // file from b becomes the first row and the folder changes.
    TAForm1& form = Start();
    QTemporaryDir a, b;
    dialogs_.OpenResult = {a.filePath("1.bmp"), a.filePath("2.jpg"), b.filePath("3.png")};
    form.BrowseFilesListButton->click();
    QCOMPARE(dialogs_.OpenFolder, QString("/"));
    // Counted from 1, the fifth filter is "All types", the entry read below as value(4).
    QCOMPARE(dialogs_.OpenFilterIndex, 5);
    // "All types" holds every extension of the format table; each further format has its own
    // filter after it (formats added later at the end).
    QCOMPARE(dialogs_.OpenFilters.mid(0, 4),
             QStringList({"Windows or OS/2 BitMap files (*.bmp)", "JPEG files (*.jpg *.jpeg)",
                          "Portable Network Graphics files (*.png)", "Truevision Targa files (*.tga)"}));
    QVERIFY(dialogs_.OpenFilters.value(4).startsWith(
        "All types (*.bmp *.dib *.jpg *.jpeg *.jpe *.tga *.icb *.tpic *.vda *.vst *.png *.webp *.tif *.tiff "
        "*.gif *.heic *.heif *.hif *.avif *.avifs"));
    const QString allTypes = dialogs_.OpenFilters.value(4);
    // Takes the text after the opening bracket, drops the closing one and splits at the blanks,
    // which gives whole patterns such as "*.jpg". Comparing whole patterns matters: a plain search
    // for "*.tif" would also be satisfied by "*.tiff".
    const QStringList patterns = allTypes.mid(allTypes.indexOf('(') + 1).chopped(1).split(' ');
    for (const std::string& ext : ReadableExtensions()) QVERIFY(patterns.contains(QString::fromStdString("*" + ext)));
    QCOMPARE(dialogs_.OpenFilters.mid(5, 5),
             QStringList({"WebP files (*.webp)", "TIFF files (*.tif *.tiff)", "GIF files (*.gif)",
                          "HEIF files (*.heic *.heif *.hif)", "AVIF files (*.avif *.avifs)"}));
    QCOMPARE(form.BrowseMemo->count(), 3);
    QCOMPARE(form.FileAt(2), b.filePath("3.png").toStdString());
    QCOMPARE(Settings().LastDir, a.path().toStdString() + "/");

    dialogs_.OpenResult = {b.filePath("4.tga"), a.filePath("1.bmp")};
    form.BrowseFilesListButton->click();
    QCOMPARE(form.BrowseMemo->count(), 5);
    // The same file may stand in the list twice: this last row repeats row 0.
    QCOMPARE(form.FileAt(4), a.filePath("1.bmp").toStdString());
    QCOMPARE(Settings().LastDir, a.path().toStdString() + "/");
    QCOMPARE(dialogs_.OpenFolder, a.path() + "/");

    dialogs_.OpenResult.clear();  // cancelled
    form.BrowseFilesListButton->click();
    QCOMPARE(form.BrowseMemo->count(), 5);

    // Without a selection the button removes nothing. After each removal the selection is empty
    // again, so a second click cannot take away the next file by accident.
    form.DeleteButton->click();  // nothing selected
    QCOMPARE(form.BrowseMemo->count(), 5);
    form.BrowseMemo->setCurrentRow(4);
    form.DeleteButton->click();
    QCOMPARE(form.BrowseMemo->count(), 4);
    QVERIFY(form.BrowseMemo->selectedItems().isEmpty());
    form.BrowseMemo->setCurrentRow(1);
    form.DeleteButton->click();
    QCOMPARE(form.FileAt(1), b.filePath("3.png").toStdString());
    QVERIFY(form.BrowseMemo->selectedItems().isEmpty());

    form.ClearFilesListButton->click();
    QCOMPARE(form.BrowseMemo->count(), 0);
    dialogs_.OpenResult = {b.filePath("5.bmp")};
    form.BrowseFilesListButton->click();
    QCOMPARE(Settings().LastDir, b.path().toStdString() + "/");
  }

  void DroppedFilesAreAppended() {
    // The drop carries a file and the folder that holds the same file. A folder stands for the
    // pictures in it, so one drop adds two rows, and the repeated file is not filtered out.
    TAForm1& form = Start();
    QTemporaryDir dir;
    WritePicture(dir.filePath("d.bmp"), 2, 2);
    auto drop = [&] {
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(dir.filePath("d.bmp")), QUrl::fromLocalFile(dir.path())});
      // The enter event shows whether the list would take the drop at all. The drop itself is sent
      // even after a refusal, so the check during a run proves that the drop is ignored too, not
      // just that the cursor says no.
      QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form.BrowseMemo->viewport(), &enter);
      QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form.BrowseMemo->viewport(), &event);
      return enter.isAccepted();
    };
    QVERIFY(drop());
    QCOMPARE(form.BrowseMemo->count(), 2);  // the file, and the folder's one picture
    QCOMPARE(Settings().LastDir, dir.path().toStdString() + "/");
    form.SetRunControls(true);  // as during a run
    QVERIFY(!drop());
    QCOMPARE(form.BrowseMemo->count(), 2);
    form.SetRunControls(false);
    // Two more rows show that the list takes drops again once the run's controls are released.
    QVERIFY(drop());
    QCOMPARE(form.BrowseMemo->count(), 4);
  }

  void Preview() {
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTemporaryDir dir;
    WritePicture(dir.filePath("p.bmp"), 3, 2);
    WritePicture(dir.filePath("q.bmp"), 5, 4);
    QFile bad(dir.filePath("bad.bmp"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // The first two letters are those of a bitmap file, the rest is text, so the file gets as far
    // as the bitmap reader and is rejected there.
    bad.write("BM this is no bitmap");
    bad.close();
    dialogs_.OpenResult = {dir.filePath("p.bmp"), dir.filePath("gone.bmp"), dir.filePath("q.bmp"),
                           dir.filePath("bad.bmp")};
    form.BrowseFilesListButton->click();
    // Adding files selects none of them and shows nothing yet.
    QVERIFY(form.SrcImage->Picture().isNull());

    const QRect first = form.BrowseMemo->visualItemRect(form.BrowseMemo->item(0));
    QTest::mouseClick(form.BrowseMemo->viewport(), Qt::LeftButton, {}, first.center());
    // The picture may arrive only after the event loop has run, hence the waiting form of the
    // comparison here and below.
    QTRY_COMPARE(form.SrcImage->Picture().size(), QSize(3, 2));
    // The mask drops the top byte, which is not part of the colour. The rest is the colour
    // WritePicture gave to x = 2, y = 1, so the picture is neither mirrored nor are red and blue
    // exchanged.
    QCOMPARE(form.SrcImage->Picture().pixel(2, 1) & 0xffffffu, 0x00102030u * 3 + 0x40u);
    QCOMPARE(form.SrcImage->size(), form.ResultScrollBox->viewport()->size());

    // A file gone from disk clears the preview (keyboard selection).
    form.BrowseMemo->setFocus();
    QTest::keyClick(form.BrowseMemo, Qt::Key_Down);
    QCOMPARE(form.BrowseMemo->currentRow(), 1);
    QTRY_VERIFY(form.SrcImage->Picture().isNull());
    QTest::keyClick(form.BrowseMemo, Qt::Key_Down);
    QTRY_COMPARE(form.SrcImage->Picture().size(), QSize(5, 4));

    // A click on the selected entry reloads it from disk.
    WritePicture(dir.filePath("q.bmp"), 7, 1);
    const QRect third = form.BrowseMemo->visualItemRect(form.BrowseMemo->item(2));
    QTest::mouseClick(form.BrowseMemo->viewport(), Qt::LeftButton, {}, third.center());
    QTRY_COMPARE(form.SrcImage->Picture().size(), QSize(7, 1));

    // No message has appeared up to here, although one of the entries shown was missing from disk:
    // a missing file just empties the preview.
    QVERIFY(dialogs_.Messages.isEmpty());

    // A file the bitmap reader rejects: its message, and an empty preview (also when errors are
    // ignored: that switch is about runs).
    form.IgnoreErrorsCheck->click();
    QVERIFY(IgnoreErrorsSwitch().load());
    QTest::keyClick(form.BrowseMemo, Qt::Key_Down);
    QTRY_COMPARE(dialogs_.Messages.size(), 1);
    QTRY_VERIFY(form.SrcImage->Picture().isNull());
    // Going back up shows that a rejected file does not keep the preview from loading the next
    // one.
    QTest::keyClick(form.BrowseMemo, Qt::Key_Up);
    QTRY_COMPARE(form.SrcImage->Picture().size(), QSize(7, 1));

    // Clearing the list keeps the preview.
    form.ClearFilesListButton->click();
    QCOMPARE(form.SrcImage->Picture().size(), QSize(7, 1));
  }

  void ProgressIsAProportionalFill() {
    // Counts the columns in the fill colour along the bar's middle row. Two columns belong to the
    // frame. The rest are filled in proportion, rounded to the nearest column: with 38 inner
    // columns 16 % is (608 + 50) / 100 = 6. By rounding alone 1 % would give 0, but any progress
    // above zero shows at least one column.
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QColor fill = form.ProgressBar->palette().color(QPalette::Active, QPalette::Highlight);
    const int inner = form.ProgressBar->width() - 2;
    for (int percent : {0, 1, 2, 16, 29, 50, 83, 99}) {
      form.SetProgress(percent);
      const QImage bar = form.ProgressBar->grab().toImage();
      int filled = 0;
      for (int x = 0; x < bar.width(); ++x) filled += QColor(bar.pixel(x, bar.height() / 2)) == fill;
      const int expected = percent == 0 ? 0 : std::max(1, (inner * percent + 50) / 100);
      QVERIFY2(filled == expected, qPrintable(QString("%1 %: %2 columns").arg(percent).arg(filled)));
    }
  }

  // Rows stay 13 pixels high, yet every dot of "Ё", the breve of "Й" and every tail of "у" is
  // drawn inside them, however the font is hinted (desktops choose that for Qt).
  void ListRowsKeepAccentsAndDescenders_data() {
    QTest::addColumn<int>("hinting");
    QTest::newRow("default") << int(QFont::PreferDefaultHinting);
    QTest::newRow("none") << int(QFont::PreferNoHinting);
    QTest::newRow("vertical") << int(QFont::PreferVerticalHinting);
    QTest::newRow("full") << int(QFont::PreferFullHinting);
  }

  // Compares the dark pixels of each list row with those of the same name drawn on a free canvas
  // in the same font. Fewer in the row would mean that an accent or a tail was cut off by its 13
  // pixels. The count needs black text on white, so the rows must stay unselected.
  void ListRowsKeepAccentsAndDescenders() {
    QFETCH(int, hinting);
    TAForm1& form = Start();
    QFont font = form.BrowseMemo->font();
    font.setHintingPreference(QFont::HintingPreference(hinting));
    form.BrowseMemo->setFont(font);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The first name has the dots above a capital letter, the second the breve and the tails below
    // the line, so both edges of the row are tried.
    const QStringList names = {"/tmp/ЁЛКА.bmp", "/tmp/Йогурт gjpqy.bmp"};
    form.AppendFiles(names);
    QApplication::processEvents();  // the list lays its rows out
    const QImage list = form.BrowseMemo->viewport()->grab().toImage();
    for (int row = 0; row < names.size(); ++row) {
      const QRect rect = form.BrowseMemo->visualItemRect(form.BrowseMemo->item(row));
      QCOMPARE(rect.height(), 13);
      // The same text drawn with room to spare.
      QImage free(rect.width(), 40, QImage::Format_RGB32);
      free.fill(Qt::white);
      {
        QPainter painter(&free);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The baseline at 20 in a canvas 40 pixels high leaves about as much room above the
        // letters as below, far more than the row has.
        painter.drawText(QPoint(3, 20), names[row]);
      }
      QCOMPARE(Ink(list, rect), Ink(free, free.rect()));
    }
  }

  void SmallWindowKeepsTheLeftHalfReachable() {
    // Asks first for a size of 600 x 400 and then for the smallest one the window allows, and
    // expects that at this size each visible named control of the left half lies fully above the
    // status bar. A minimum set too small would leave buttons out of reach.
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(600, 400);
    QTRY_VERIFY(form.height() >= form.minimumHeight());
    form.resize(form.minimumSize());
    QTRY_COMPARE(form.size(), form.minimumSize());
    QVERIFY(form.minimumWidth() >= 401 + 7);
    const QRect client(0, 0, form.width(), form.height() - form.StatusBar->height());
    for (QWidget* control : form.Panel5->findChildren<QWidget*>()) {
      if (control->objectName().isEmpty() || !control->isVisible()) continue;
      // Positions are mapped to the window because the controls sit in panels within panels, and
      // their own coordinates cannot be compared with the window's area.
      const QRect place(control->mapTo(&form, QPoint(0, 0)), control->size());
      QVERIFY2(client.contains(place), qPrintable(control->objectName()));
    }
    // At the smallest size the file list still shows three rows of 13 pixels.
    QVERIFY(form.BrowseMemo->viewport()->height() >= 3 * 13);
    QVERIFY(form.StatusBar->geometry().bottom() == form.height() - 1);
    // A left half dragged wide gives way to the window's edge.
    emit form.Splitter1->ResizeTo(700);
    // The signal asks for 700 pixels in a window at its smallest size. The left half must stay
    // inside the window and still keep its 401.
    QVERIFY(form.Panel5->width() < form.width());
    QVERIFY(form.Panel5->width() >= 401);
  }

  // A photo whose EXIF says "turn 90 degrees" is shown upright, unless turning is switched off.
  void PreviewUpright() {
    TAForm1& form = Start();
    QTemporaryDir dir;
    TBitmap picture;
    // The sides differ so that a quarter turn can be seen from the size alone: 4 x 2 as stored
    // becomes 2 x 4 when shown upright.
    picture.SetSize(4, 2);
    const TPictureMetadata six{test::OrientationExif(false, 6), "", ""};
    TJPGImage::WriteJPG(picture, dir.filePath("six.jpg").toStdString(), 90, &six);
    dialogs_.OpenResult = {dir.filePath("six.jpg")};
    form.BrowseFilesListButton->click();
    form.BrowseMemo->setCurrentRow(0);
    form.BrowseMemoClick();
    QTRY_COMPARE(form.SrcImage->Picture().size(), QSize(2, 4));
    form.Extras.AutoOrient = false;
    // The switch is read anew when the entry is clicked, so the same file now appears as stored, 4
    // x 2.
    form.BrowseMemoClick();
    QTRY_COMPARE(form.SrcImage->Picture().size(), QSize(4, 2));
  }

  // ---- the whole window ---------------------------------------------------------------------

  void TextsAreNotCut_data() {
    AddLanguageColumn();
    QTest::newRow("ru") << QString("ru");
    QTest::newRow("en") << QString("en");
  }

  // Every text fits its control; with KAVLO_SCREENSHOT set the window is saved there as PNG
  // (KAVLO_SCREENSHOT_LANGUAGE picks the language of that picture, "ru" unless it says "en").
  void TextsAreNotCut() {
    UseLanguageOfRow();
    // Uses the machine's own number of processors, since this window may end up as the screenshot.
    TAForm1& form = Start(QThread::idealThreadCount());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // What each control occupies: a text its caption, a check box its hint, others their place.
    auto occupied = [](QWidget* w) {
      if (auto* label = qobject_cast<QLabel*>(w))
        return QRect(w->pos(), QSize(label->fontMetrics().horizontalAdvance(label->text()),
                                     label->fontMetrics().height()));
      if (qobject_cast<QCheckBox*>(w) != nullptr) return QRect(w->pos(), QSize(w->sizeHint().width(), w->height()));
      return w->geometry();
    };
    for (QLabel* label : form.findChildren<QLabel*>()) {
      if (label->objectName().isEmpty() || !label->isVisible()) continue;
      QVERIFY2(occupied(label).width() <= label->width(), qPrintable(label->objectName()));
      QVERIFY2(label->geometry().right() < label->parentWidget()->width(), qPrintable(label->objectName()));
    }
    for (QCheckBox* box : form.findChildren<QCheckBox*>())
      QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(box->objectName()));
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
      // A button's caption needs 4 pixels to spare, as its border takes part of the width.
      const int text = QFontMetrics(button->font()).horizontalAdvance(button->text());
      QVERIFY2(text + 4 <= button->width(), qPrintable(button->objectName()));
    }
    // No fixed control covers a neighbour's content.
    for (QWidget* parent : {static_cast<QWidget*>(form.Panel3), static_cast<QWidget*>(form.Panel2),
                            static_cast<QWidget*>(form.GroupBox3), static_cast<QWidget*>(form.GroupBox2),
                            static_cast<QWidget*>(form.Panel1)}) {
      QList<QWidget*> fixed;
      for (QObject* child : parent->children())
        if (child->isWidgetType() && child != form.Memo1 && !child->objectName().isEmpty() &&
            qobject_cast<TGroupBox*>(child) == nullptr)  // the two group boxes share a border line
          fixed << static_cast<QWidget*>(child);
      // Compares each pair of neighbours once. The memo is left out of the list because it fills
      // the lower part of its panel, and children without a name are not part of the layout.
      for (int i = 0; i < fixed.size(); ++i)
        for (int j = i + 1; j < fixed.size(); ++j)
          QVERIFY2(!occupied(fixed[i]).intersects(occupied(fixed[j])),
                   qPrintable(fixed[i]->objectName() + " / " + fixed[j]->objectName()));
    }
    // The bar is compared with its panel after the status bar has been painted. The panel begins
    // behind the five before it, whose widths add up to 580.
    form.StatusBar->repaint();
    QCOMPARE(form.ProgressBar->geometry(), form.StatusBar->PanelRect(5));
    QVERIFY(form.StatusBar->PanelRect(5).left() >= 300 + 100 + 55 + 55 + 70);
    const QByteArray target = qgetenv("KAVLO_SCREENSHOT");
    QFETCH(QString, language);
    const QString shotLanguage = qEnvironmentVariable("KAVLO_SCREENSHOT_LANGUAGE", "ru");
    // The test runs once per language but there is one target file, so the picture is taken in
    // just one of the runs and not overwritten by the other.
    if (!target.isEmpty() && language == shotLanguage) {
      dialogs_.OpenResult = {"/home/user/pictures/holiday/IMG_0001.jpg", "/home/user/pictures/holiday/IMG_0002.jpg"};
      form.BrowseFilesListButton->click();
      // A landscape in the preview, as after a click on the first entry.
      // The preview stretches its picture: draw one of the preview's own size.
      QImage photo(form.SrcImage->size(), QImage::Format_RGB32);
      const qreal w = photo.width(), h = photo.height();
      QPainter painter(&photo);
      QLinearGradient sky(0, 0, 0, h);
      sky.setColorAt(0, QColor(70, 130, 210));
      sky.setColorAt(1, QColor(205, 228, 246));
      // The sky covers the whole image, so no pixel keeps the undefined content a new QImage
      // starts with.
      painter.fillRect(photo.rect(), sky);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(250, 210, 60));
      painter.drawEllipse(QPointF(0.75 * w, 0.2 * h), 0.08 * w, 0.08 * w);
      painter.setBrush(QColor(60, 150, 60));
      painter.drawPolygon(QPolygonF({QPointF(0, h), QPointF(0, 0.7 * h), QPointF(0.3 * w, 0.45 * h),
                                     QPointF(0.55 * w, 0.65 * h), QPointF(0.7 * w, 0.55 * h),
                                     QPointF(w, 0.75 * h), QPointF(w, h)}));
      painter.end();
      form.BrowseMemo->setCurrentRow(0);
      // The picture is set by hand because the paths in the list are examples and need not exist
      // on this machine.
      form.SrcImage->SetPicture(photo);
      form.WriteFileNameToStatus(
          "/home/user/pictures/a rather long folder name/another long folder name/IMG_0002.jpg");
      form.SetPanelText(2, "2048 Kb");
      form.SetPanelText(3, "00:00:07");
      form.SetProgress(50);
      // Long entries picked from their lists show their beginning.
      PickFromList(form.FormatCombo, 2);
      PickFromList(form.DelSpaceCombo, 2);
      form.BrowseMemo->setFocus();
      // A picture that cannot be written, for instance because its folder is missing, fails the
      // test instead of passing unnoticed.
      QVERIFY(form.grab().save(QString::fromLocal8Bit(target)));
    }
  }
};

// Makes the main function with the application object that widgets need, and runs the slots above.
// The .moc file has to be included after the class because a class with Q_OBJECT that is defined
// in a .cpp file gets its generated code from there.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
