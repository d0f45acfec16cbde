// SPDX-License-Identifier: GPL-3.0-or-later
// What is in force and how a run ended, in plain view: the extras line over the preview, the
// summary line and the report behind it, the time left, the extras dialog's reset and refusals,
// the list's menu from the keyboard, access keys, and the progress bar as the screen shows it.
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QFileInfo>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <map>
#include <memory>

#include "app/app_test_support.h"
#include "app/extras_dialog.h"
#include "app/text_dialog.h"
#include "app/translation.h"
#include "convert/output_place.h"
#include "convert/size_rules.h"
#include "convert/status_lines.h"
#include "picture/bitmap_files.h"
#include "picture/picture_files.h"
#include "convert/translations.h"
#include "platform/system.h"
#include "platform/thread.h"

using namespace kavlo;
using namespace kavlo::test;

namespace {

void WritePicture(const QString& path, int width, int height) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixelBGRA(x, y, 0x00102030u * (x + 1) + 0x40u * y);
  SaveBitmapFile(path.toStdString(), bitmap);
}

// The extras of a day's work: a subfolder, half the size, no turning upright.
TExtras DayExtras() {
  TExtras extras;
  extras.OutputPlace = olSubfolder;
  extras.OutputSubfolder = "half";
  extras.SizeRule = srScale;
  extras.ScalePercent = 50;
  extras.AutoOrient = false;
  return extras;
}

// The access key of a caption ("" when it has none).
QString AccessKey(const QString& caption) { return QKeySequence::mnemonic(caption).toString(); }

// Each caption has an access key, and no key serves two of them.
void CheckKeys(const QStringList& captions, const QString& where) {
  std::map<QString, QString> seen;
  for (const QString& caption : captions) {
    const QString key = AccessKey(caption);
    QVERIFY2(!key.isEmpty(), qPrintable(where + ": no access key in " + caption));
    QVERIFY2(seen.count(key) == 0, qPrintable(where + ": " + key + " in " + seen[key] + " and " + caption));
    seen[key] = caption;
  }
}

// The dialog's own buttons and labels of fields; OK, Cancel and Close answer Enter and Esc.
QStringList DialogCaptions(QDialog& dialog) {
  QStringList captions;
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
    auto* box = qobject_cast<QDialogButtonBox*>(button->parentWidget());
    if (box != nullptr && box->standardButton(button) != QDialogButtonBox::NoButton) continue;
    captions << button->text();
  }
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (label->buddy() != nullptr) captions << label->text();
  return captions;
}

// Pixels of the highlight colour in the middle row of rect, as the window's backing store holds
// them (what reached the screen, not what a fresh paint would draw).
int FilledOnScreen(QWidget& window, QWidget* widget) {
  const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
  const QRect rect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
  const QColor fill = widget->palette().color(QPalette::Active, QPalette::Highlight);
  int filled = 0;
  for (int x = rect.left(); x <= rect.right(); ++x)
    filled += QColor(shot.pixel(x, rect.center().y())) == fill;
  return filled;
}

}  // namespace

class TestStateLines : public QObject {
  Q_OBJECT

  TFakeDialogs dialogs_;
  std::unique_ptr<TProgramFolder> folder_;
  std::unique_ptr<TAForm1> form_;

  TAForm1& Start(TLanguage language = TLanguage::Russian) {
    [&] { QVERIFY(UseLanguage(language)); }();
    ResetSharedSettings();
    form_ = std::make_unique<TAForm1>(Options(dialogs_, *folder_));
    return *form_;
  }
  static bool Idle(TAForm1& form) {
    return form.Run().RunningWorkers == 0 && LiveThreadCount() == 0 && form.ConvApplyButton->isEnabled();
  }
  void RunAndWait(TAForm1& form) {
    form.ConvApplyButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    QTest::qWait(20);  // the queued look at the ended run
  }

 private slots:
  void initTestCase() { SetWorkerThreadPriority(tpNormal); }
  void init() {
    dialogs_ = TFakeDialogs();
    folder_ = std::make_unique<TProgramFolder>();
  }
  void cleanup() {
    form_.reset();
    QCOMPARE(LiveThreadCount(), 0);
    folder_.reset();
    UseLanguage(TLanguage::Russian);
  }

  // Extras set one day are named over the preview the next; a click (or Ctrl+,) opens the
  // dialog. With the built-in values the preview keeps the whole pane.
  void ExtrasLineAfterARestart() {
    {
      TAForm1& form = Start();
      QVERIFY(form.ExtrasLine->isHidden());
      QCOMPARE(form.ResultScrollBox->y(), 0);
      dialogs_.EditExtrasWith = [](TExtras& extras) { extras = DayExtras(); };
      form.ExtrasAction->trigger();
      QVERIFY(!form.ExtrasLine->isHidden());
      form.close();
    }
    form_.reset();
    dialogs_ = TFakeDialogs();
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString line = "Дополнительно: подпапка «half», масштаб 50 %, без поворота по EXIF";
    QVERIFY(form.ExtrasLine->isVisible());
    QVERIFY2(form.ExtrasLine->toolTip().startsWith(line), qPrintable(form.ExtrasLine->toolTip()));
    QCOMPARE(form.ExtrasLine->text(), line);  // it fits the pane
    QCOMPARE(form.ExtrasLine->geometry(), QRect(form.ResultScrollBox->x(), 0, form.ResultScrollBox->width(), 17));
    QCOMPARE(form.ResultScrollBox->y(), 17);  // below the line, not under it
    QCOMPARE(form.ResultScrollBox->geometry().bottom(), form.StatusBar->y() - 1);

    QTest::mouseClick(form.ExtrasLine, Qt::LeftButton);
    QCOMPARE(dialogs_.ExtrasCalls, 1);
    // A narrow pane shortens the line; its tooltip keeps all of it.
    form.resize(form.minimumWidth(), form.height());
    QVERIFY(form.ExtrasLine->text().endsWith(QChar(0x2026)));
    QVERIFY(form.ExtrasLine->toolTip().startsWith(line));

    // Back to the built-in values: the line goes, the preview takes its place again.
    dialogs_.EditExtrasWith = [](TExtras& extras) { extras = TExtras{}; };
    QTest::keyClick(form.AddEdit, Qt::Key_Comma, Qt::ControlModifier);
    QCOMPARE(dialogs_.ExtrasCalls, 2);
    QVERIFY(form.ExtrasLine->isHidden());
    QCOMPARE(form.ResultScrollBox->y(), 0);
  }

  void ExtrasLineInEnglish() {
    folder_->Write("kavlo.ini", "");
    WriteExtras(folder_->SettingsFile().toStdString(), DayExtras());
    TAForm1& form = Start(TLanguage::English);
    QCOMPARE(form.ExtrasLine->text(), QString("More options: subfolder “half”, scale 50 %, not turned upright by EXIF"));
  }

  // F3 ("Показать результат") shows the selected file as the current choices make it, encoded
  // off the window's thread, with its size, its share of the source, its dimensions and the
  // quality a target size chose; the run then writes a file of exactly that size. F3 again goes
  // back to the source. KAVLO_SCREENSHOT_RESULT names a file for a picture of the window.
  void ResultPreviewShowsTheSizeARunWrites() {
    WritePicture(folder_->File("a.bmp"), 90, 60);
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.AppendFiles({folder_->File("a.bmp")});
    form.FormatCombo->setCurrentIndex(fmtJpg);
    form.Extras.MaxSize = 1500;
    form.BrowseMemo->item(0)->setSelected(true);
    QVERIFY(form.BrowseMemo->actions().contains(form.ShowResultAction));
    QTest::keyClick(form.BrowseMemo, Qt::Key_F3);
    QVERIFY(form.ShowResultAction->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(!form.ResultLine->isHidden(), 20000);
    const QString caption = form.ResultLine->toolTip();
    const QRegularExpression shape("^Результат: (\\d+) байт \\((\\d+) % исходного\\), 90×60, качество (\\d+)$");
    const QRegularExpressionMatch match = shape.match(caption);
    QVERIFY2(match.hasMatch(), qPrintable(caption));
    const qint64 bytes = match.captured(1).toLongLong();
    QVERIFY(bytes <= 1500);
    QCOMPARE(match.captured(2).toLongLong(), (100 * bytes + QFileInfo(folder_->File("a.bmp")).size() / 2) /
                                                 QFileInfo(folder_->File("a.bmp")).size());
    const QByteArray shot = qgetenv("KAVLO_SCREENSHOT_RESULT");
    if (!shot.isEmpty()) QVERIFY(form.grab().save(QString::fromLocal8Bit(shot)));

    RunAndWait(form);
    QCOMPARE(QFileInfo(folder_->File("a.jpg")).size(), bytes);

    // The result follows each choice that changes it, without another click on the row: the
    // format, the extras, the operation.
    Pick(form.FormatCombo, fmtPng);
    QTRY_VERIFY_WITH_TIMEOUT(!form.ResultLine->toolTip().contains("качество"), 20000);
    QVERIFY2(form.ResultLine->toolTip().endsWith(", 90×60"), qPrintable(form.ResultLine->toolTip()));
    dialogs_.EditExtrasWith = [](TExtras& extras) {
      extras.SizeRule = srScale;
      extras.ScalePercent = 50;
    };
    form.ExtrasAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(form.ResultLine->toolTip().endsWith(", 45×30"), 20000);
    Pick(form.OperationCombo, opRotate);
    QTRY_VERIFY_WITH_TIMEOUT(form.ResultLine->toolTip().endsWith(", 30×45"), 20000);

    QTest::keyClick(form.BrowseMemo, Qt::Key_F3);
    QVERIFY(!form.ShowResultAction->isChecked());
    QVERIFY(form.ResultLine->isHidden());
  }

  // "Default" means the defaults: it brings the built-in extras back, not those read at start.
  void DefaultProfileResetsTheExtras() {
    folder_->Write("kavlo.ini", "");
    WriteExtras(folder_->SettingsFile().toStdString(), DayExtras());
    folder_->Write("day.pfl", "[Profile]\r\nFormat=2\r\n");
    WriteExtras(folder_->File("day.pfl").toStdString(), DayExtras());
    TAForm1& form = Start();
    QVERIFY(form.Extras == DayExtras());
    Pick(form.ProfileCombo, form.ProfileCombo->findText("day.pfl"));
    QVERIFY(form.Extras == DayExtras());
    QVERIFY(!form.ExtrasLine->isHidden());
    Pick(form.ProfileCombo, 0);
    QVERIFY(form.Extras == TExtras{});
    QVERIFY(form.ExtrasLine->isHidden());
  }

  // The extras dialog: useful sizes to start from, "Сбросить", and OK refused with a reason
  // while a place or a size cannot be used.
  void ExtrasDialogResetsAndRefuses() {
    TExtrasDialog fresh{TExtras{}};
    QCOMPARE(fresh.FitWidthSpin->value(), 1920);
    QCOMPARE(fresh.FitHeightSpin->value(), 1080);
    QCOMPARE(fresh.LongEdgeSpin->value(), 1600);
    QCOMPARE(fresh.ScaleSpin->value(), 50);

    TExtras changed = DayExtras();
    changed.KeepDates = true;
    changed.LongEdge = 7;
    changed.ColourConvert = false;
    changed.StripLocation = changed.JpegLosslessTurn = changed.JpegOptimize = changed.JpegProgressive = true;
    changed.JpegChroma = 422;
    changed.MaxSize = 150001;  // typed in bytes elsewhere: kept exact while the spin is untouched
    changed.OnlyIfSmaller = true;
    TExtrasDialog dialog(changed);
    QCOMPARE(dialog.MaxSizeSpin->value(), 150);
    QVERIFY(dialog.Extras() == changed);
    {
      TExtrasDialog sized(changed);
      sized.MaxSizeSpin->setValue(200);
      QCOMPARE(sized.Extras().MaxSize, 200000);
      sized.MaxSizeSpin->setValue(0);
      QCOMPARE(sized.Extras().MaxSize, 0);
    }
    dialog.ResetButton->click();
    QVERIFY(dialog.Extras() == TExtras{});
    QCOMPARE(dialog.ScaleSpin->value(), 50);
    QCOMPARE(dialog.LongEdgeSpin->value(), 1600);

    struct TCase {
      int place;
      QString subfolder, folder;
      int rule;
      QString sizeText;  // typed into the rule's field
      QString problem;   // "" when OK is taken
    };
    const TCase cases[] = {
        {olSubfolder, "", "", srNone, "", "Укажите имя подпапки."},
        {olSubfolder, "  ", "", srNone, "", "Укажите имя подпапки."},
        {olSubfolder, "half", "", srNone, "", ""},
        {olFolder, "", "", srNone, "", "Укажите папку для сохранения."},
        {olFolder, "", "out", srNone, "", "Папку нужно указать полным путём, от «/»."},
        {olTree, "", "../out", srNone, "", "Папку нужно указать полным путём, от «/»."},
        {olTree, "", "/tmp/out", srNone, "", ""},
        {olBesideSource, "", "", srLongEdge, "0", "Размер: введите целое число от 1 до 1048576."},
        {olBesideSource, "", "", srScale, "", "Размер: введите целое число от 1 до 10000."},
        {olBesideSource, "", "", srFit, "800", ""},
    };
    for (const TCase& c : cases) {
      TExtrasDialog edit{TExtras{}};
      edit.show();
      edit.OutputPlaceCombo->setCurrentIndex(c.place);
      edit.OutputSubfolderEdit->setText(c.subfolder);
      edit.OutputFolderEdit->setText(c.folder);
      edit.SizeRuleCombo->setCurrentIndex(c.rule);
      QSpinBox* field = c.rule == srFit ? edit.FitWidthSpin : c.rule == srLongEdge ? edit.LongEdgeSpin : edit.ScaleSpin;
      if (c.rule != srNone) {
        auto* text = field->findChild<QLineEdit*>();
        text->selectAll();
        QTest::keyClick(text, Qt::Key_Backspace);
        QTest::keyClicks(text, c.sizeText);
      }
      edit.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      const QString what = QString("place %1 rule %2").arg(c.place).arg(c.rule);
      QCOMPARE(edit.result() == QDialog::Accepted, c.problem.isEmpty());
      QVERIFY2(edit.ProblemLabel->isVisible() == !c.problem.isEmpty(), qPrintable(what));
      if (!c.problem.isEmpty()) {
        QCOMPARE(edit.ProblemLabel->text(), c.problem);
        // The field to fix is on the page shown, with the focus.
        QVERIFY2(edit.Pages->currentWidget()->isAncestorOf(edit.focusWidget()), qPrintable(what));
        QVERIFY2(edit.focusWidget() == (c.rule == srNone ? (c.place == olSubfolder ? static_cast<QWidget*>(edit.OutputSubfolderEdit)
                                                                                    : edit.OutputFolderEdit)
                                                         : field->findChild<QLineEdit*>()) ||
                     edit.focusWidget() == field,
                 qPrintable(what));
        // Typing into the field takes the refusal away.
        QTest::keyClicks(edit.focusWidget(), "1");
        QVERIFY2(edit.ProblemLabel->isHidden(), qPrintable(what));
      }
      if (c.rule == srFit && c.problem.isEmpty()) QCOMPARE(edit.Extras().FitWidth, 800);
    }
  }

  // Files written with warnings are counted apart and not shown as a success; the English
  // report gives their reason in English. A report opened while the run goes on says so and
  // names the file in work.
  void SummaryWithWarningsAndDuringARun() {
    TAForm1& form = Start(TLanguage::English);
    WritePicture(folder_->File("a.bmp"), 4, 2);
    {
      TBitmap noise;
      noise.SetSize(96, 96);
      noise.SetPixelFormat(pf24bit);
      uint32_t seed = 7;
      for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) noise.SetPixelBGRA(x, y, 0xFF000000u | ((seed = seed * 1103515245u + 12345u) >> 8));
      QVERIFY(SavePictureFile(folder_->File("whole.jpg").toStdString(), noise));
      QFile whole(folder_->File("whole.jpg"));
      QVERIFY(whole.open(QIODevice::ReadOnly));
      QFile cut(folder_->File("cut.jpg"));
      QVERIFY(cut.open(QIODevice::WriteOnly));
      cut.write(whole.readAll().left(static_cast<int>(whole.size() / 2)));
    }
    form.AppendFiles({folder_->File("a.bmp"), folder_->File("cut.jpg")});
    Pick(form.CPUsCombo, 1);
    form.FormatCombo->setCurrentIndex(fmtPng);
    RunAndWait(form);
    const TRunCounts counts = CountOutcomes(form.Run().Report);
    QCOMPARE(counts[skConverted], 1);
    QCOMPARE(counts[skWarned], 1);
    QCOMPARE(form.SummaryLine->text(), QString("Done: 1 converted, 1 with warnings"));
    const QColor shown = form.SummaryLine->palette().color(QPalette::Window);
    QVERIFY2(shown.green() < 240 && shown.red() == 255 && shown.green() > 214, qPrintable(shown.name()));  // amber
    if (const QString target = qEnvironmentVariable("KAVLO_STATE_SCREENSHOTS"); !target.isEmpty())
      QVERIFY(form.grab().save(target + "/summary-with-warnings-en.png"));
    form.ReportAction->trigger();
    const QString report = dialogs_.Texts.last();
    QVERIFY2(report.contains(QString::fromStdString(Translated(kEndedEarlyText, TLanguage::English))), qPrintable(report));
    QVERIFY2(!report.contains(QRegularExpression("[\\x{0400}-\\x{04FF}]")), qPrintable(report));

    form.ConvApplyButton->click();
    // The first file is handed to its worker; its completion waits for the event loop.
    form.ReportAction->trigger();
    QVERIFY2(dialogs_.ReportCounts.last().startsWith("Converting: 1 in work, 1 not started"), qPrintable(dialogs_.ReportCounts.last()));
    QVERIFY2(dialogs_.Texts.last().startsWith(folder_->File("a.bmp") + ": in work\n"), qPrintable(dialogs_.Texts.last()));
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
  }

  // The end of a run: one line over the preview with the counts, a click opens the report with
  // the counts and the folder of the outputs.
  void SummaryLineAndReport() {
    TAForm1& form = Start();
    QVERIFY(form.SummaryLine->isHidden());
    for (const char* name : {"a.bmp", "b.bmp"}) WritePicture(folder_->File(name), 4, 2);
    form.AppendFiles({folder_->File("a.bmp"), folder_->File("b.bmp"), folder_->File("missing.bmp")});
    form.IgnoreErrorsCheck->click();
    Pick(form.CPUsCombo, 1);  // one worker: the files end in list order
    form.FormatCombo->setCurrentIndex(fmtPng);
    dialogs_.EditExtrasWith = [this](TExtras& extras) {
      extras.OutputPlace = olFolder;
      extras.OutputFolder = folder_->File("out").toStdString();
    };
    form.ExtrasAction->trigger();
    RunAndWait(form);
    const TRunCounts counts = CountOutcomes(form.Run().Report);
    QCOMPARE(counts[skConverted], 2);
    QCOMPARE(counts.Written() + counts[skFailed] + counts[skSkipped], 3);
    const QString summary = QString::fromStdString(RunSummaryText(counts, TLanguage::Russian));
    QVERIFY2(summary.startsWith("Готово: 2 преобразовано, 1 "), qPrintable(summary));
    QVERIFY(!form.SummaryLine->isHidden());
    QCOMPARE(form.SummaryLine->text(), summary);
    QCOMPARE(form.SummaryLine->y(), 17);  // under the extras line
    QCOMPARE(form.ResultScrollBox->y(), 34);
    // Not every file converted: not the colour of a success.
    QVERIFY(form.SummaryLine->palette().color(QPalette::Window).red() > form.SummaryLine->palette().color(QPalette::Window).green());
    // Panel 0 names the source of the missing file, never an output that was not written.
    QCOMPARE(form.StatusBar->PanelText(0).right(11), QString("missing.bmp"));
    QVERIFY(form.StatusBar->PanelText(1).isEmpty());

    QTest::mouseClick(form.SummaryLine, Qt::LeftButton);
    QCOMPARE(dialogs_.TextTitles.last(), QString("Отчёт о последнем запуске"));
    QCOMPARE(dialogs_.ReportCounts.last(), summary);
    QCOMPARE(dialogs_.ReportFolders.last(), folder_->File("out") + "/");
    QVERIFY(dialogs_.Texts.last().contains(folder_->File("out") + "/a.png"));

    // A new run hides the old summary until it ends.
    form.SetRunControls(true);
    QTest::qWait(20);
    QVERIFY(form.SummaryLine->isHidden());
    form.SetRunControls(false);
    QTest::qWait(20);
    QVERIFY(!form.SummaryLine->isHidden());
  }

  // A run that skipped everything says so, in English too, and does not look like a success.
  void RunThatSkippedEverything() {
    TAForm1& form = Start(TLanguage::English);
    WritePicture(folder_->File("a.bmp"), 4, 2);
    WritePicture(folder_->File("b.bmp"), 4, 2);
    form.AppendFiles({folder_->File("a.bmp"), folder_->File("b.bmp")});
    form.FormatCombo->setCurrentIndex(fmtPng);
    Pick(form.CPUsCombo, 1);
    dialogs_.EditExtrasWith = [](TExtras& extras) { extras.SkipExisting = true; };
    form.ExtrasAction->trigger();
    RunAndWait(form);
    QCOMPARE(form.SummaryLine->text(), QString("Done: 2 converted"));
    const QColor success = form.SummaryLine->palette().color(QPalette::Window);
    QVERIFY(success.green() > success.red());
    RunAndWait(form);
    QCOMPARE(form.SummaryLine->text(), QString("Nothing converted: 2 skipped"));
    const QColor warning = form.SummaryLine->palette().color(QPalette::Window);
    QVERIFY(warning.red() > warning.green());
    QCOMPARE(form.StatusBar->PanelText(0).right(5), QString("b.bmp"));
  }

  // During a run panel 1 tells the time left once three files are done.
  void TimeLeftDuringARun() {
    TAForm1& form = Start();
    TRunReport& report = form.Run().Report;
    report.Begin({"a", "b", "c", "d", "e"});
    form.Run().RunStartTick = GetTickCount() - 3000;
    form.SetRunControls(true);
    for (int done = 0; done < 4; ++done) {
      if (done > 0) report.Set(done - 1, {"x", "x.jpg", ocConverted, rcConverted, "", 1000});
      form.ShowRunState();
      QCOMPARE(form.StatusBar->PanelText(1).isEmpty(), done < 3);
    }
    // 3 s for 3 files, 2 to go.
    QCOMPARE(form.StatusBar->PanelText(1), QString("осталось 00:00:02"));
    form.SetRunControls(false);
    form.ShowRunState();
    QVERIFY(form.StatusBar->PanelText(1).isEmpty());
  }

  // The real report dialog: the counts over the text, and "Открыть папку" hands the folder to
  // the service as an address that reads back as that folder, whatever its name holds.
  void ReportDialogOpensTheFolder() {
    struct TRecordingDialogs : TQtDialogService {
      QStringList Urls;
      bool OpenUrl(const QString& address) override {
        Urls << address;
        return true;
      }
    } dialogs;
    const QString folder = "/tmp/фото #1 100%/";
    QString counts, button;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<TTextDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      poll.stop();
      counts = dialog->CountsLabel->isVisible() ? dialog->CountsLabel->text() : QString();
      if (dialog->OpenFolderButton != nullptr) {
        button = dialog->OpenFolderButton->text();
        dialog->OpenFolderButton->click();
      }
      dialog->reject();
    });
    poll.start();
    dialogs.ShowReport(nullptr, "Отчёт", "Готово: 1 преобразован", "a.bmp -> a.png\n", folder);
    QCOMPARE(counts, QString("Готово: 1 преобразован"));
    QCOMPARE(button, QString("&Открыть папку"));
    QCOMPARE(dialogs.Urls.size(), 1);
    QCOMPARE(QUrl(dialogs.Urls[0]).toLocalFile(), folder);
  }

  // Shift+F10 opens the list's menu from the keyboard, wherever the focus is.
  void ShiftF10OpensTheListMenu() {
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    for (QWidget* focus : {static_cast<QWidget*>(form.BrowseMemo), static_cast<QWidget*>(form.ConvApplyButton)}) {
      focus->setFocus();
      QTest::keyClick(focus, Qt::Key_F10, Qt::ShiftModifier);
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY(menu != nullptr);
      QCOMPARE(menu->actions(), form.BrowseMemo->actions());
      menu->close();
      QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    }
    // F10 alone is not the menu.
    QTest::keyClick(form.BrowseMemo, Qt::Key_F10);
    QVERIFY(QApplication::activePopupWidget() == nullptr);
  }

  // Every entry of the list's menu and every control of the dialogs has its own access key.
  void AccessKeys_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("ru") << false;
    QTest::newRow("en") << true;
  }
  void AccessKeys() {
    QFETCH(bool, english);
    TAForm1& form = Start(english ? TLanguage::English : TLanguage::Russian);
    QStringList menu;
    for (QAction* action : form.BrowseMemo->actions()) menu << action->text();
    QCOMPARE(menu.size(), 6);
    CheckKeys(menu, "list menu");
    TExtrasDialog extras(TExtras{}, &form);
    const QStringList extrasCaptions = DialogCaptions(extras);
    QVERIFY(extrasCaptions.size() >= 17);
    // A key acts only while its control is shown: unique on each page together with the
    // buttons under the pages, so a page has letters to spare for the extras still to come.
    QCOMPARE(extras.Pages->count(), 5);
    for (int page = 0; page < extras.Pages->count(); ++page) {
      QStringList captions;
      for (QWidget* w : extras.findChildren<QWidget*>()) {
        const bool here = extras.Pages->widget(page)->isAncestorOf(w) || !extras.Pages->isAncestorOf(w);
        auto* label = qobject_cast<QLabel*>(w);
        auto* button = qobject_cast<QAbstractButton*>(w);
        auto* box = button != nullptr ? qobject_cast<QDialogButtonBox*>(button->parentWidget()) : nullptr;
        if (!here || (box != nullptr && box->standardButton(button) != QDialogButtonBox::NoButton)) continue;
        if (button != nullptr) captions << button->text();
        if (label != nullptr && label->buddy() != nullptr) captions << label->text();
      }
      CheckKeys(captions, "extras page " + extras.Pages->tabText(page));
    }
    // Alt and a letter reaches its control on the page shown.
    extras.show();
    QVERIFY(QTest::qWaitForWindowActive(&extras));
    extras.Pages->setCurrentIndex(0);
    QString sizeCaption;
    for (QLabel* label : extras.findChildren<QLabel*>())
      if (label->buddy() == extras.SizeRuleCombo) sizeCaption = label->text();
    QVERIFY(!AccessKey(sizeCaption).isEmpty());
    const auto key = static_cast<Qt::Key>(QKeySequence::mnemonic(sizeCaption)[0].key());
    QTest::sendKeyEvent(QTest::Click, extras.Pages->currentWidget(), key, QString(QChar(key)).toLower(), Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(extras.SizeRuleCombo));
    extras.hide();
    // Each field is reached through its label.
    for (QWidget* field : extras.findChildren<QWidget*>()) {
      if (qobject_cast<QLineEdit*>(field) == nullptr && qobject_cast<QComboBox*>(field) == nullptr &&
          qobject_cast<QAbstractSpinBox*>(field) == nullptr)
        continue;
      // A spin box's own edit, the box's height after the width's "x", the aspect's after ":".
      if (field->objectName().startsWith("qt_") || field == extras.FitHeightSpin || field == extras.AspectHeightSpin)
        continue;
      bool labelled = false;
      for (QLabel* label : extras.findChildren<QLabel*>()) labelled = labelled || label->buddy() == field;
      QVERIFY2(labelled, qPrintable(field->objectName()));
    }
    TTextDialog report("", "a -> b\n", &form);
    report.SetFolder([] {});
    // Close too has its key, though Esc closes as well.
    CheckKeys(DialogCaptions(report) << report.CloseButton->text(), "report");
    // Tab goes through the text and every button, left to right, and round again.
    report.show();
    QVERIFY(QTest::qWaitForWindowActive(&report));
    report.TextView->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(report.TextView));
    QList<QWidget*> reached{report.TextView};
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached << QApplication::focusWidget();
    }
    QCOMPARE(reached.size(), 5);
    QCOMPARE(reached.last(), static_cast<QWidget*>(report.TextView));
    QCOMPARE(QSet<QWidget*>(reached.begin() + 1, reached.end() - 1),
             (QSet<QWidget*>{report.SaveButton, report.OpenFolderButton, report.CloseButton}));
    for (int i = 1; i + 2 < reached.size(); ++i) QVERIFY(reached[i]->x() < reached[i + 1]->x());
    report.hide();
  }

  // The bar shows filled pixels on the screen from the first percent: a plain QProgressBar
  // repaints only for steps as wide as a style's chunk.
  void ProgressReachesTheScreen() {
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const int inner = form.ProgressBar->width() - 2;
    QCOMPARE(FilledOnScreen(form, form.ProgressBar), 0);
    for (int percent : {1, 16}) {
      form.SetProgress(0);
      QTest::qWait(30);
      form.SetProgress(percent);
      QTest::qWait(30);
      QCOMPARE(FilledOnScreen(form, form.ProgressBar), std::max(1, (inner * percent + 50) / 100));
    }
  }

  // Screenshots of a real run as the screen shows it: the time left during the run, the summary
  // after it, and a rerun that skips everything. KAVLO_STATE_SCREENSHOTS names the folder.
  void ScreenshotsOfARun_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("ru") << false;
    QTest::newRow("en") << true;
  }
  void ScreenshotsOfARun() {
    const QString target = qEnvironmentVariable("KAVLO_STATE_SCREENSHOTS");
    if (target.isEmpty()) QSKIP("KAVLO_STATE_SCREENSHOTS names no folder");
    QFETCH(bool, english);
    const QString language = english ? "en" : "ru";
    folder_->Write("kavlo.ini", "");
    WriteExtras(folder_->SettingsFile().toStdString(), DayExtras());
    TAForm1& form = Start(english ? TLanguage::English : TLanguage::Russian);
    QStringList files;
    for (int i = 0; i < 16; ++i) {
      files << folder_->File(QString("IMG_%1.bmp").arg(i, 4, 10, QChar('0')));
      WritePicture(files.last(), 1600, 1200);
    }
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.AppendFiles(files);
    form.BrowseMemo->setCurrentRow(0);
    form.BrowseMemoClick();
    form.FormatCombo->setCurrentIndex(fmtPng);
    Pick(form.CPUsCombo, 1);
    auto shoot = [&](const QString& name) {
      QTest::qWait(150);
      QVERIFY(form.screen()->grabWindow(form.winId()).save(target + "/" + name + "-" + language + ".png"));
    };
    form.ConvApplyButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form.StatusBar->PanelText(1).isEmpty(), 60000);
    shoot("run");
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 120000);
    shoot("summary");
    dialogs_.EditExtrasWith = [](TExtras& extras) { extras.SkipExisting = true; };
    form.ExtrasAction->trigger();
    RunAndWait(form);
    shoot("skipped");

    // The report behind the line, and the extras dialog refusing a relative folder.
    TTextDialog report(english ? "Report of the last run" : "Отчёт о последнем запуске",
                       QString::fromStdString(form.Run().Report.Text()), &form);
    report.SetCounts(form.SummaryLine->text());
    report.SetFolder([] {});
    report.show();
    QVERIFY(QTest::qWaitForWindowExposed(&report));
    QVERIFY(report.grab().save(target + "/report-" + language + ".png"));
    TExtrasDialog extras(form.Extras, &form);
    extras.show();
    QVERIFY(QTest::qWaitForWindowExposed(&extras));
    extras.OutputPlaceCombo->setCurrentIndex(olFolder);
    extras.OutputFolderEdit->setText("out");
    extras.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QTest::qWait(100);
    QVERIFY(extras.grab().save(target + "/extras-dialog-" + language + ".png"));
  }
};

QTEST_MAIN(TestStateLines)
#include "test_state_lines.moc"
