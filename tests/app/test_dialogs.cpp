// SPDX-License-Identifier: GPL-3.0-or-later
// The real boxes and dialogs of the window, answered by a timer while they are open.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <functional>

#include "app/dialogs.h"
#include "app/preview_decoder.h"
#include "common/exif_fixture.h"
#include "picture/bitmap_files.h"
#include "picture/zujpg.h"

using namespace kavlo;

namespace {

// Runs check on the modal window once it is open (the dialog's own event loop runs it).
void WhenModal(std::function<void(QWidget*)> check) {
  // On the heap because this function returns before the dialog is opened: the caller arms the
  // check first and then blocks in the dialog's own loop, where the timer fires every 10 ms until
  // something modal is active.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, check] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Stopped before check runs, because check may itself run the event loop
      // (OpenDialogWithPreview waits in it) and a further tick would then enter check a second
      // time. Deletion is deferred since the timer's own signal is still being delivered.
      timer->stop();
      timer->deleteLater();
      check(modal);
    }
  });
  timer->start();
}

QStringList Captions(QMessageBox* box) {
  QStringList captions;
  for (QAbstractButton* button : box->buttons()) captions << button->text();
  return captions;
}

}  // namespace

// Tests that open a box or dialog arm WhenModal first, since the call on dialogs_ returns only
// once the callback has answered. The callbacks just copy what they see into locals, and the
// comparisons follow after the call: a failing QCOMPARE inside a callback would leave only the
// lambda, with the dialog still open.
class TestDialogs : public QObject {
  Q_OBJECT
  TQtDialogService dialogs_;

 private slots:
  // In each row kind and buttons go in, title and captions are expected on the box, press is the
  // caption to click and answer the value that must come back. Captions include the mnemonic mark,
  // so "&No" has to be spelled with it while "Cancel" and "OK" have none. The column types must
  // match those named in QFETCH.
  void MessageBoxes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<unsigned>("buttons");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("answer");
    QTest::newRow("confirm") << int(mtConfirmation) << MsgButtons({mbYes, mbNo}) << "Confirm"
                             << QStringList({"&Yes", "&No"}) << "&No" << int(mbNo);
    QTest::newRow("load failed") << int(mtError) << MsgButtons({mbAbort, mbIgnore}) << "Error"
                                 << QStringList({"&Abort", "&Ignore"}) << "&Abort" << int(mbAbort);
    QTest::newRow("save failed") << int(mtError) << MsgButtons({mbCancel, mbAbort}) << "Error"
                                 << QStringList({"Cancel", "&Abort"}) << "Cancel" << int(mbCancel);
    QTest::newRow("no sizes") << int(mtWarning) << MsgButtons({mbCancel}) << "Warning" << QStringList({"Cancel"})
                              << "Cancel" << int(mbCancel);
    QTest::newRow("digits") << int(mtError) << MsgButtons({mbOK}) << "Error" << QStringList({"OK"}) << "OK"
                            << int(mbOK);
  }

  void MessageBoxes() {
    QFETCH(int, kind);
    QFETCH(unsigned, buttons);
    QFETCH(QString, title);
    QFETCH(QStringList, captions);
    QFETCH(QString, press);
    QFETCH(int, answer);
    QString seenTitle, seenText;
    QStringList seenCaptions;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) return;
      seenTitle = box->windowTitle();
      seenText = box->text();
      seenCaptions = Captions(box);
      for (QAbstractButton* button : box->buttons())
        if (button->text() == press) button->click();
    });
    // The title is worked out from the kind here, so the title column checks MsgDlgTitle as well
    // as the box: mtConfirmation has to give "Confirm".
    const TMsgDlgBtn pressed =
        dialogs_.MessageBox(nullptr, TMsgDlgType(kind), MsgDlgTitle(TMsgDlgType(kind)), "Прервать?", buttons);
    QCOMPARE(int(pressed), answer);
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenText, QString("Прервать?"));
    // The order in which the box lists its buttons is not under test, so both sides are sorted
    // before they are compared.
    seenCaptions.sort();
    captions.sort();
    QCOMPARE(seenCaptions, captions);
  }

  void EscapeAnswersOnlyWhereTheBoxAllowsIt() {
    // Abort/Ignore has no way out but an answer; Cancel answers Esc.
    bool stillOpen = false;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QTest::keyClick(box, Qt::Key_Escape);
      // Taken between the key and the click: once "&Ignore" is clicked the box closes anyway, and
      // the effect of Esc could no longer be told.
      stillOpen = box->isVisible();
      for (QAbstractButton* button : box->buttons())
        if (button->text() == "&Ignore") button->click();
    });
    QCOMPARE(dialogs_.MessageBox(nullptr, mtError, "Error", "x", MsgButtons({mbAbort, mbIgnore})), mbIgnore);
    QVERIFY(stillOpen);
    // No button is clicked this time, so Esc alone has to end the box and yield mbCancel.
    WhenModal([&](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QCOMPARE(dialogs_.MessageBox(nullptr, mtError, "Error", "x", MsgButtons({mbCancel, mbAbort})), mbCancel);
  }

  void OpenDialogWithPreview() {
    QTemporaryDir dir;
    TBitmap picture;
    // The size returns as the preview's label: 30 wide and 20 high must read "(30x20)".
    picture.SetSize(30, 20);
    SaveBitmapFile(dir.filePath("p.bmp").toStdString(), picture);
    const QStringList filters = {"Windows or OS/2 BitMap files (*.bmp)", "JPEG files (*.jpg *.jpeg)",
                                 "Portable Network Graphics files (*.png)", "Truevision Targa files (*.tga)",
                                 "All types (*.bmp *.jpg *.jpeg *.tga *.png)"};
    QString selectedFilter, folder, sizeText;
    QStringList nameFilters;
    // All start as false, so the checks below fail if the callback never reaches the dialog.
    bool multiple = false, preview = false, pictureShown = false;
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr) return;
      selectedFilter = dialog->selectedNameFilter();
      nameFilters = dialog->nameFilters();
      folder = dialog->directory().absolutePath();
      multiple = dialog->fileMode() == QFileDialog::ExistingFiles;
      // The pane and its labels are found by object name, which ties this test to the names the
      // dialog gives them.
      auto* pane = dialog->findChild<QWidget*>("PicturePreview");
      preview = pane != nullptr && pane->isVisible();
      // Stands for the user highlighting the file in the list, which is what the preview reacts
      // to.
      emit dialog->currentChanged(dir.filePath("p.bmp"));
      if (auto* size = dialog->findChild<QLabel*>("PreviewSize")) {
        // Decoded off the dialog's thread: shown a moment later.
        static_cast<void>(QTest::qWaitFor([size] { return !size->text().isEmpty(); }, 10000));
        sizeText = size->text();
      }
      if (auto* shown = dialog->findChild<QLabel*>("PreviewPicture")) pictureShown = !shown->pixmap().isNull();
      // With this variable set, the dialog is also saved as a picture under the given path;
      // otherwise nothing is written.
      const QByteArray target = qgetenv("KAVLO_SCREENSHOT_DIALOG");
      if (!target.isEmpty()) dialog->grab().save(QString::fromLocal8Bit(target));
      dialog->reject();
    });
    // The filter index counts from 1: 5 picks the fifth entry, "All types (...)". The rejected
    // dialog must give an empty list.
    const QStringList chosen = dialogs_.GetOpenFileNames(nullptr, dir.path() + "/", filters, 5);
    QVERIFY(chosen.isEmpty());
    // The list of filters shows their descriptions only.
    QCOMPARE(selectedFilter, QString("All types"));
    QCOMPARE(nameFilters, filters);
    // The folder was passed with a trailing '/', which absolutePath() leaves out, so the expected
    // path goes through QDir too.
    QCOMPARE(folder, QDir(dir.path()).absolutePath());
    QVERIFY(multiple);
    QVERIFY(preview);
    QCOMPARE(sizeText, QString("(30x20)"));
    QVERIFY(pictureShown);
  }

  void PreviewOfUnreadableFilesIsEmptyAndSilent() {
    QTemporaryDir dir;
    // The ending and the first two bytes look like a bitmap, so it is the content after them that
    // has to be refused. The other two names are never created: one has a picture's ending, the
    // other does not.
    QFile bad(dir.filePath("bad.bmp"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("BM not a bitmap");
    bad.close();
    QVERIFY(PreviewPicture(dir.filePath("bad.bmp")).isNull());
    QVERIFY(PreviewPicture(dir.filePath("missing.png")).isNull());
    QVERIFY(PreviewPicture(dir.filePath("x.txt")).isNull());
  }

  // The newest request wins, however long an older one takes; a decoder destroyed mid-decode
  // drops its late result.
  void PreviewDecoderNewestWins() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(qMax(2, pool->maxThreadCount()));  // the slow one must not block the fast one
    // The slow decode spins until this turns true, which lets the test choose when the old result
    // arrives.
    std::atomic<bool> release{false};
    const TPreviewDecoder::TDecode slow = [&release](const QString&) {
      while (!release.load()) QThread::msleep(1);
      return TPreviewDecoder::TResult{QImage(1, 1, QImage::Format_RGB32), "slow", QString()};
    };
    const TPreviewDecoder::TDecode fast = [](const QString&) {
      return TPreviewDecoder::TResult{QImage(2, 2, QImage::Format_RGB32), QString(), QString()};
    };
    QStringList shown;
    {
      TPreviewDecoder decoder;
      QObject::connect(&decoder, &TPreviewDecoder::Ready,
                       [&shown](const QString& path, const QImage&, const QString&) { shown << path; });
      decoder.Request("old", slow);
      QTest::qWait(50);  // the old one is decoding now
      decoder.Request("new", fast);
      QTRY_COMPARE(shown, QStringList{"new"});
      // Only now may the old decode finish, after the newer result has been shown.
      release = true;
      pool->waitForDone();
      // waitForDone does not run this thread's event loop, so a stale result queued to it would be
      // delivered during this wait and show up in the list.
      QTest::qWait(50);
      QCOMPARE(shown, QStringList{"new"});
      // Closed again before the next request; otherwise slow would return at once and "late" could
      // be shown while the decoder still lives.
      release = false;
      decoder.Request("late", slow);
      QTest::qWait(50);
    }
    // Set only after the decoder has gone out of scope with its job still spinning. Its destructor
    // therefore must not wait for the job, or the test would hang before reaching this line.
    release = true;
    pool->waitForDone();
    QTest::qWait(50);
    QCOMPARE(shown, QStringList{"new"});
  }

  // A photo whose EXIF says "turned" shows upright, as the main preview and the outputs show it.
  void PreviewUpright() {
    QTemporaryDir dir;
    TBitmap picture;
    // Stored as 4 wide and 2 high. EXIF orientation 6 asks for a quarter turn on display, so the
    // preview must measure 2 by 4.
    picture.SetSize(4, 2);
    const TPictureMetadata six{test::OrientationExif(false, 6), "", ""};
    TJPGImage::WriteJPG(picture, dir.filePath("six.jpg").toStdString(), 90, &six);
    QCOMPARE(PreviewPicture(dir.filePath("six.jpg")).size(), QSize(2, 4));
  }

  void SaveDialog() {
    QTemporaryDir dir;
    QString filter, suffix;
    // Starts as true so that the final check passes only if the callback ran and found
    // DontConfirmOverwrite set, which means the dialog itself does not ask before an existing file
    // is chosen.
    bool confirms = true;
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr) return;
      filter = dialog->selectedNameFilter();
      suffix = dialog->defaultSuffix();
      confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
      dialog->reject();
    });
    QVERIFY(dialogs_.GetSaveFileName(nullptr, dir.path(), "KAVLO profile (*.pfl)", "pfl").isEmpty());
    QCOMPARE(filter, QString("KAVLO profile (*.pfl)"));
    QCOMPARE(suffix, QString("pfl"));
    QVERIFY(!confirms);
  }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
