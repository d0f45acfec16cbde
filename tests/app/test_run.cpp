// SPDX-License-Identifier: GPL-3.0-or-later
// Runs driven through the window: real workers over generated pictures, the progress and status
// panels, the beeps, stopping with Esc and Stop, the worker's prompts and closing during a run.
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "app/app_test_support.h"
#include "picture/bitmap_files.h"
#include "picture/picture_files.h"
#include "platform/paths.h"
#include "platform/thread.h"

using namespace kavlo;
using namespace kavlo::test;

namespace {

// The colour is a function of position and seed alone, so a picture can be rebuilt at will and two
// seeds give different pixels. The arithmetic is unsigned and may wrap; the mask keeps the 24
// colour bits and leaves the top byte zero.
TBitmap MakePicture(int width, int height, uint32_t seed) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixelBGRA(x, y, (seed * 2654435761u + x * 977u + y * 131u) & 0xffffffu);
  return bitmap;
}

// Compares the colour bits only: the top byte has no place in a 24-bit bitmap, so it may differ
// after saving and loading. The sizes are compared first, which keeps the loops inside both
// pictures.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if ((a.PixelBGRA(x, y) & 0xffffffu) != (b.PixelBGRA(x, y) & 0xffffffu)) return false;
  return true;
}

}  // namespace

// Each test builds a window with Start, lists files, clicks the start button and then checks in
// two stages. Completions are handled by the event loop, so checks straight after the click see
// the run as it began, however fast the worker is. QTRY_VERIFY_WITH_TIMEOUT then runs the loop
// until Idle holds, and the results can be read.
class TestRun : public QObject {
  Q_OBJECT

  TFakeDialogs dialogs_;
  // Declared before form_, so that the window, which was given this folder, is destroyed first
  // even without cleanup.
  std::unique_ptr<TProgramFolder> folder_;
  std::unique_ptr<TAForm1> form_;
  // The sources by number, kept in memory so that Converted can compare results with them.
  std::vector<TBitmap> pictures_;
  // Set by the ExitNow hook in place of ending the process, which would end the test program too.
  bool exited_ = false;

  // Shared settings are reset before the window is constructed, so choices left by an earlier test
  // cannot reach it. The returned reference is valid until form_ is reset or replaced.
  TAForm1& Start(int processors = 4) {
    ResetSharedSettings();
    TFormOptions options = Options(dialogs_, *folder_, processors);
    options.ExitNow = [this] { exited_ = true; };
    form_ = std::make_unique<TAForm1>(options);
    // The results are bitmap files beside their sources.
    Pick(form_->FormatCombo, 0);
    return *form_;
  }

  // Writes count pictures p0.bmp, p1.bmp, ... and lists them in the window.
  void AddPictures(TAForm1& form, int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
      // Size and seed follow from i: p0 is 4x3 with seed 1, p2 is 6x3 with seed 3. Different
      // widths make a mix-up of files visible. A repeated call writes the same pictures again, so
      // pictures_.at(i) still matches.
      pictures_.push_back(MakePicture(4 + i, 3, i + 1));
      const QString path = folder_->File(QString("p%1.bmp").arg(i));
      // A failed check here leaves only this helper; the calling test carries on, with its failure
      // already recorded.
      QVERIFY(SavePictureFile(path.toStdString(), pictures_.back()));
      paths << path;
    }
    // The fake dialog must have its answer before the click, because the click opens it. This
    // replaces any earlier OpenResult, so a test that wants another file listed first clicks for
    // it before calling AddPictures.
    dialogs_.OpenResult = paths;
    form.BrowseFilesListButton->click();
  }

  // The result of picture i ("n" put before the name, as the source keeps its own).
  bool Converted(int i) {
    TBitmap result;
    const std::string path = folder_->File(QString("np%1.bmp").arg(i)).toStdString();
    return LoadPictureFile(path, result) && SamePixels(result, pictures_.at(i));
  }
  bool Exists(int i) { return FileExists(folder_->File(QString("np%1.bmp").arg(i)).toStdString()); }

  // The button alone is not enough: with more workers than files it is enabled again while a file
  // still converts. The thread count is checked as well, since cleanup requires it to be zero.
  static bool Idle(TAForm1& form) {
    return form.Run().RunningWorkers == 0 && LiveThreadCount() == 0 && form.ConvApplyButton->isEnabled();
  }

  // Counts boxes with exactly this text, so other boxes shown in the same run do not disturb the
  // result.
  int Questions(const char* text) const {
    int n = 0;
    for (const TBoxRecord& box : dialogs_.Boxes) n += box.Text == QString::fromUtf8(text);
    return n;
  }

 private slots:
  void initTestCase() { SetWorkerThreadPriority(tpNormal); }
  // Runs before each test function and each data row, so recorded boxes, beeps and answers start
  // afresh every time.
  void init() {
    dialogs_ = TFakeDialogs();
    folder_ = std::make_unique<TProgramFolder>();
    pictures_.clear();
    exited_ = false;
  }
  // The order matters: the window goes first, then no thread may be left, and only then is the
  // folder with the files removed.
  void cleanup() {
    form_.reset();
    QCOMPARE(LiveThreadCount(), 0);
    folder_.reset();
  }

  void OneWorkerThreeFiles() {
    TAForm1& form = Start();
    AddPictures(form, 3);
    // Attached after the files are listed, so that it records the run alone. The signal comes only
    // when the value changes.
    QSignalSpy progress(form.ProgressBar, &QProgressBar::valueChanged);
    form.ConvApplyButton->click();
    // The running state, before any completion has been handled.
    QVERIFY(!form.ConvApplyButton->isEnabled());
    QVERIFY(!form.ClearFilesListButton->isEnabled());
    QVERIFY(!form.BrowseFilesListButton->isEnabled());
    QVERIFY(!form.DeleteButton->isEnabled());
    QVERIFY(!form.CPUsCombo->isEnabled());
    QVERIFY(form.StopButton->isEnabled());
    QVERIFY(form.ProfileCombo->isEnabled() && form.IgnoreErrorsCheck->isEnabled() && form.BrowseMemo->isEnabled());
    QCOMPARE(form.StatusBar->PanelText(3), QString("00:00:00"));
    QVERIFY(form.StatusBar->PanelText(2).endsWith(" Kb"));
    QCOMPARE(form.StatusBar->PanelText(0), folder_->File("p0.bmp"));
    QCOMPARE(form.ProgressBar->value(), 16);

    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    QList<int> values;
    for (const QList<QVariant>& signal : progress) values << signal.at(0).toInt();
    // The values match the middle of each file's share, rounded down: 100/6 is 16, 300/6 is 50 and
    // 500/6 is 83 for three files. The 0 is the bar cleared at the end.
    QCOMPARE(values, QList<int>({16, 50, 83, 0}));
    QCOMPARE(dialogs_.Beeps, 1);
    QVERIFY(dialogs_.Boxes.empty());
    QVERIFY(!form.StopButton->isEnabled());
    // At the start this panel named the source p0.bmp; after the run it names the last result.
    QCOMPARE(form.StatusBar->PanelText(0), folder_->File("np2.bmp"));
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(form.StatusBar->PanelText(3)).hasMatch());
    QVERIFY(form.StatusBar->PanelText(1).isEmpty());
    for (int i = 0; i < 3; ++i) QVERIFY(Converted(i));
  }

  void TwoWorkers() {
    TAForm1& form = Start();
    AddPictures(form, 3);
    Pick(form.CPUsCombo, 2);
    QCOMPARE(form.Run().WorkerCount, 2);
    QCOMPARE(Settings().CPUs, 2);
    QSignalSpy progress(form.ProgressBar, &QProgressBar::valueChanged);
    form.ConvApplyButton->click();
    QCOMPARE(form.Run().RunningWorkers, 2);
    // Both workers were started within the click, so the panel already names the second one's
    // file.
    QCOMPARE(form.StatusBar->PanelText(0), folder_->File("p1.bmp"));
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    QList<int> values;
    for (const QList<QVariant>& signal : progress) values << signal.at(0).toInt();
    // The same steps as with one worker: progress goes by files, not by workers.
    QCOMPARE(values, QList<int>({16, 50, 83, 0}));
    QCOMPARE(dialogs_.Beeps, 2);  // one per chain
    for (int i = 0; i < 3; ++i) QVERIFY(Converted(i));
  }

  void MoreWorkersThanFiles() {
    TAForm1& form = Start(4);
    AddPictures(form, 1);
    Pick(form.CPUsCombo, 0);  // "Авто": one per processor
    QCOMPARE(form.Run().WorkerCount, 4);
    form.ConvApplyButton->click();
    // Three of the four workers find no file and end their chains within the click, each with its
    // beep. The fourth beeps when its file is done, which makes 4.
    QCOMPARE(dialogs_.Beeps, 3);
    QVERIFY(form.ConvApplyButton->isEnabled());  // idle while the file still converts
    QCOMPARE(form.Run().RunningWorkers, 1);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    QCOMPARE(dialogs_.Beeps, 4);
    QVERIFY(Converted(0));
  }

  void EmptyListAndMissingSizes() {
    TAForm1& form = Start(2);
    Pick(form.CPUsCombo, 2);
    form.ConvApplyButton->click();
    // With nothing to convert both chains end within the click, so Idle holds without running the
    // event loop.
    QCOMPARE(dialogs_.Beeps, 2);
    QVERIFY(Idle(form));

    AddPictures(form, 1);
    Pick(form.OperationCombo, 1);
    form.OperationResizeWidthEdit->clear();
    form.OperationResizeHeightEdit->clear();
    form.ConvApplyButton->click();
    QCOMPARE(dialogs_.Boxes.size(), size_t(1));
    QCOMPARE(dialogs_.Boxes[0].Kind, mtWarning);
    QCOMPARE(dialogs_.Boxes[0].Title, QString("Warning"));
    QCOMPARE(dialogs_.Boxes[0].Text, QString::fromUtf8(kNoSizesText));
    QCOMPARE(dialogs_.Boxes[0].Buttons, MsgButtons({mbCancel}));
    // Beeps add up over the whole test: two from the empty run above and one before this warning.
    // Although two workers are chosen, the warning comes once and no worker starts.
    QCOMPARE(dialogs_.BeepsAtBox[0], 3);
    QCOMPARE(form.Run().RunningWorkers, 0);
    QVERIFY(form.ConvApplyButton->isEnabled());

    // The choices reach the worker: half the size.
    Pick(form.OperationCombo, 2);
    form.ConvApplyButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    TBitmap result;
    QVERIFY(LoadPictureFile(folder_->File("np0.bmp").toStdString(), result));
    QCOMPARE(result.Width(), 2);
    // The source is 4x3, and half of 3 is rounded down to 1.
    QCOMPARE(result.Height(), 1);
  }

  void StopAndEsc_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answer");
    // How many files get written. A confirmed stop still leaves 1, because the file already being
    // converted is finished first.
    QTest::addColumn<int>("converted");
    QTest::newRow("Stop, Yes") << "stop" << int(mbYes) << 1;
    QTest::newRow("Stop, No") << "stop" << int(mbNo) << 3;
    QTest::newRow("Esc, Yes") << "esc" << int(mbYes) << 1;
    QTest::newRow("Esc, No") << "esc" << int(mbNo) << 3;
    // The other key withdraws the request, so no question is asked, the answer goes unused and all
    // three files are converted.
    QTest::newRow("Esc, then another key") << "esc+key" << int(mbYes) << 3;
  }

  void StopAndEsc() {
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(int, converted);
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    AddPictures(form, 3);
    dialogs_.Answers = {TMsgDlgBtn(answer)};
    form.ConvApplyButton->click();
    // The request waits for the next completion, which the event loop has not run yet.
    if (how == "stop") {
      form.StopButton->click();
    } else {
      QTest::keyClick(&form, Qt::Key_Escape);
      if (how == "esc+key") QTest::keyClick(&form, Qt::Key_Space);
    }
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    const bool asked = how != "esc+key";
    QCOMPARE(Questions(kAbortQuestionText), asked ? 1 : 0);
    if (asked) {
      const TBoxRecord& box = dialogs_.Boxes[0];
      QCOMPARE(box.Kind, mtConfirmation);
      QCOMPARE(box.Title, QString("Confirm"));
      QCOMPARE(box.Buttons, MsgButtons({mbYes, mbNo}));
      QCOMPARE(dialogs_.BeepsAtBox[0], 1);
    }
    // Files are taken in list order, so the results present are the first ones.
    for (int i = 0; i < 3; ++i) QCOMPARE(Exists(i), i < converted);
    // A confirmed stop ends the chain without the end beep.
    QCOMPARE(dialogs_.Beeps, (asked ? 1 : 0) + (converted == 3 ? 1 : 0));
    QCOMPARE(form.ProgressBar->value(), 0);
  }

  void LoadFailure_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("ignoreErrors");
    QTest::newRow("Abort") << int(mbAbort) << false;
    QTest::newRow("Ignore") << int(mbIgnore) << false;
    QTest::newRow("silenced") << int(mbAbort) << true;
  }

  void LoadFailure() {
    QFETCH(int, answer);
    QFETCH(bool, ignoreErrors);
    TAForm1& form = Start();
    if (ignoreErrors) form.IgnoreErrorsCheck->click();
    // The missing file is listed ahead of the good ones, so Abort must leave both of them
    // unconverted, while Ignore must go on to convert them.
    dialogs_.OpenResult = {folder_->File("missing.bmp")};
    form.BrowseFilesListButton->click();
    AddPictures(form, 2);
    dialogs_.Answers = {TMsgDlgBtn(answer)};
    form.ConvApplyButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    if (ignoreErrors) {
      QVERIFY(dialogs_.Boxes.empty());
      QCOMPARE(dialogs_.Beeps, 1);
      QVERIFY(Converted(0) && Converted(1));
      return;
    }
    QCOMPARE(dialogs_.Boxes.size(), size_t(1));
    const TBoxRecord& box = dialogs_.Boxes[0];
    QCOMPARE(box.Kind, mtError);
    QCOMPARE(box.Title, QString("Error"));
    QCOMPARE(box.Text, QString::fromUtf8(kLoadFailedText));
    QCOMPARE(box.Buttons, MsgButtons({mbAbort, mbIgnore}));
    QCOMPARE(dialogs_.BeepsAtBox[0], 1);
    if (answer == mbAbort) {
      QVERIFY(!Exists(0) && !Exists(1));
    } else {
      QVERIFY(Converted(0) && Converted(1));
    }
  }

  void RejectedBitmapIsReportedFromTheWorker_data() {
    QTest::addColumn<bool>("ignoreErrors");
    QTest::newRow("asking") << false;
    QTest::newRow("ignoring errors") << true;
  }

  void RejectedBitmapIsReportedFromTheWorker() {
    QFETCH(bool, ignoreErrors);
    TAForm1& form = Start();
    if (ignoreErrors) form.IgnoreErrorsCheck->click();
    // The file exists and begins with the bitmap signature, so it is the reader that rejects its
    // contents; LoadFailure covers a file that is not there.
    folder_->Write("bad.bmp", "BM this is no bitmap");
    dialogs_.OpenResult = {folder_->File("bad.bmp")};
    form.BrowseFilesListButton->click();
    AddPictures(form, 1);
    dialogs_.Answers = {mbIgnore};
    form.ConvApplyButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    QVERIFY(Converted(0));
    if (ignoreErrors) {
      // Nothing waits on a box: the file is skipped like any unreadable one.
      QVERIFY(dialogs_.Messages.isEmpty());
      QVERIFY(dialogs_.Boxes.empty());
      return;
    }
    // The reader's message reaches the window's thread, then the worker's prompt follows.
    QCOMPARE(dialogs_.Messages.size(), 1);
    QCOMPARE(Questions(kLoadFailedText), 1);
  }

  // A key typed after the start click goes to "Стоп", never into a choice; at the end the focus
  // is back on "Старт". Everything goes through the window system, as the user's input does.
  void FocusFollowsTheRun() {
    TAForm1& form = Start();
    form.show();
    // Active, not merely exposed: focusWidget and the typed keys depend on the window having the
    // focus.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    AddPictures(form, 4);
    Pick(form.OperationCombo, 4);  // Resize x2
    QTest::mouseClick(form.ConvApplyButton, Qt::LeftButton);
    QVERIFY(!form.ConvApplyButton->isEnabled());
    QCOMPARE(QApplication::focusWidget(), form.StopButton);
    // Sent to the window, not to a widget, so the keys land wherever the focus is. Had it moved to
    // the operation box, its text would change and the checks below would fail.
    QTest::keyClick(form.windowHandle(), Qt::Key_X);
    QTest::keyClick(form.windowHandle(), Qt::Key_Backspace);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    QCOMPARE(form.OperationCombo->currentIndex(), 4);
    QCOMPARE(form.OperationCombo->Text(), QString("Resize x2"));
    for (int i = 0; i < 4; ++i) {
      TBitmap result;
      QVERIFY(LoadPictureFile(folder_->File(QString("np%1.bmp").arg(i)).toStdString(), result));
      QCOMPARE(result.Width(), 2 * (4 + i));
    }
    QCOMPARE(QApplication::focusWidget(), form.ConvApplyButton);

    // A control the user moved to during the run keeps the focus when it ends.
    QTest::mouseClick(form.ConvApplyButton, Qt::LeftButton);
    // Done before the event loop handles a completion, so the focus has moved by the time the run
    // ends.
    form.AddEdit->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    QCOMPARE(QApplication::focusWidget(), form.AddEdit);
  }

  void SaveFailureLetsTheRunGoOn() {
    TAForm1& form = Start();
    AddPictures(form, 2);
    QTest::keyClicks(form.FormatCombo->lineEdit(), "?");  // no format selected
    QCOMPARE(form.FormatCombo->currentIndex(), -1);
    // One answer for each of the two files, as each fails to save and asks; Cancel gives up that
    // file and lets the next one be tried.
    dialogs_.Answers = {mbCancel, mbCancel};
    form.ConvApplyButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    QCOMPARE(Questions(kSaveFailedText), 2);
    QCOMPARE(dialogs_.Boxes[0].Buttons, MsgButtons({mbCancel, mbAbort}));
  }

  void CloseWhileWorkersRun() {
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    AddPictures(form, 2);
    dialogs_.Answers = {mbNo};
    form.ConvApplyButton->click();
    form.close();
    QCOMPARE(dialogs_.Boxes.size(), size_t(1));
    QCOMPARE(dialogs_.Boxes[0].Kind, mtWarning);
    QCOMPARE(dialogs_.Boxes[0].Text, QString::fromUtf8(kCloseQuestionText));
    QCOMPARE(dialogs_.Boxes[0].Buttons, MsgButtons({mbYes, mbNo}));
    QCOMPARE(dialogs_.BeepsAtBox[0], 1);
    QVERIFY(form.isVisible());
    // Answering No must leave no trace: the window stays, no settings are written and the run
    // completes.
    QVERIFY(!QFile::exists(folder_->SettingsFile()));
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    QVERIFY(Converted(0) && Converted(1));

    // Yes: the settings are written and the process ends without waiting.
    Pick(form.CPUsCombo, 3);
    dialogs_.Answers = {mbYes};
    form.ConvApplyButton->click();
    form.close();
    QVERIFY(exited_);
    QVERIFY(!form.isVisible());
    QVERIFY(folder_->Read("kavlo.ini").contains("CPUs=3"));
    // ExitNow only set a flag here, so the workers are still going and must finish before cleanup
    // counts threads.
    QTRY_VERIFY_WITH_TIMEOUT(form.Run().RunningWorkers == 0 && LiveThreadCount() == 0, 20000);
  }

  // A long run that ends while the window is not active is told once, in the summary line's
  // words; not when the extra is off, nor for a short run.
  void LongRunEndIsToldOnceUnlessSwitchedOff() {
    struct TCase {
      uint32_t longRun;
      bool on;
      int notices;
    };
    // Two runs are made in each case. A limit of 0 makes both long, giving 2 notices, or 0 when
    // switched off; a limit of 3600000 ms, one hour, makes both short.
    for (const TCase c : {TCase{0, true, 2}, TCase{0, false, 0}, TCase{3600000, true, 0}}) {
      ResetSharedSettings();
      TFormOptions options = Options(dialogs_, *folder_);
      QStringList notices;
      options.Notify = [&notices](const QString& title, const QString& text) { notices << title + ": " + text; };
      options.LongRunMilliseconds = c.longRun;
      form_ = std::make_unique<TAForm1>(options);
      TAForm1& form = *form_;
      Pick(form.FormatCombo, 0);
      form.Extras.NotifyWhenDone = c.on;
      AddPictures(form, 1);
      for (int run = 0; run < 2; ++run) {
        form.ConvApplyButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
        QTest::qWait(50);  // the summary is shown by a queued call
      }
      QCOMPARE(notices.size(), c.notices);
      // The tooltip may have more lines; the notice carries the first.
      if (c.notices > 0) QCOMPARE(notices[0], "KAVLO: " + form.SummaryLine->toolTip().section('\n', 0, 0));
      // Destroyed before notices, which its Notify hook holds by reference, goes out of scope, and
      // before the next pass resets the shared settings.
      form_.reset();
    }
  }

  // With no worker running, close neither asks nor calls ExitNow, but the settings are still
  // written.
  void CloseWhenIdleAsksNothing() {
    TAForm1& form = Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.close();
    QVERIFY(dialogs_.Boxes.empty());
    QVERIFY(!exited_);
    QVERIFY(!form.isVisible());
    QVERIFY(folder_->Read("kavlo.ini").contains("[Options]"));
  }
};

QTEST_MAIN(TestRun)
#include "test_run.moc"
