// SPDX-License-Identifier: GPL-3.0-or-later
// The window's folders, names and report: "Добавить папку…", "Показать имена…", "Отчёт о
// последнем запуске…", the extras dialog's places and sizes, and a folder tree converted into
// one output folder with its structure.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <memory>

#include "app/app_test_support.h"
#include "app/extras_dialog.h"
#include "app/text_dialog.h"
#include "convert/output_place.h"
#include "convert/size_rules.h"
#include "picture/bitmap_files.h"
#include "picture/picture_files.h"
#include "platform/thread.h"

using namespace kavlo;
using namespace kavlo::test;

namespace {

// The missing parent folders are made first, so a test can name a file in a folder that does not
// exist yet, as with "/later/b.bmp".
void WritePicture(const QString& path, int width, int height) {
  QDir().mkpath(QFileInfo(path).path());
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  // Neighbouring pixels get different values: (0,0) is 0x00102030, (1,0) is 0x00204060 and (0,1)
  // is 0x00102070. The constants are unsigned, so a large width would wrap round and not overflow.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixelBGRA(x, y, 0x00102030u * (x + 1) + 0x40u * y);
  SaveBitmapFile(path.toStdString(), bitmap);
}

// The texts keep the order of the list, so comparing the result checks the order as well as the
// contents.
QStringList Entries(const TAForm1& form) {
  QStringList entries;
  for (int i = 0; i < form.BrowseMemo->count(); ++i) entries << form.BrowseMemo->item(i)->text();
  return entries;
}

}  // namespace

// Each test gets a fresh scripted dialog service and scratch folder from init(), but makes its
// window itself through Start(). That leaves room to write a settings file or a profile before the
// window's constructor runs.
class TestFolders : public QObject {
  Q_OBJECT

  TFakeDialogs dialogs_;
  // Declared before form_ and so destroyed after it: the window's settings and profiles lie in
  // this folder, which must outlast it.
  std::unique_ptr<TProgramFolder> folder_;
  std::unique_ptr<TAForm1> form_;

  // The shared settings belong to the process and would carry over from the test before, so they
  // are reset before the window is built and not after, when values it had read would be lost.
  TAForm1& Start() {
    ResetSharedSettings();
    form_ = std::make_unique<TAForm1>(Options(dialogs_, *folder_));
    return *form_;
  }
  // True when the run counts no workers, no worker thread is alive and the start button is enabled
  // again. The tests poll it while the event loop turns, because the end of a run reaches the
  // window through events.
  static bool Idle(TAForm1& form) {
    return form.Run().RunningWorkers == 0 && LiveThreadCount() == 0 && form.ConvApplyButton->isEnabled();
  }
  // photos/a.bmp, photos/.hidden.bmp, photos/2023/b.bmp, photos/2024/b.bmp, photos/2024/notes.txt
  QString MakeTree() {
    const QString root = folder_->File("photos");
    WritePicture(root + "/a.bmp", 8, 4);
    WritePicture(root + "/.hidden.bmp", 2, 2);
    WritePicture(root + "/2023/b.bmp", 6, 6);
    WritePicture(root + "/2024/b.bmp", 4, 8);
    // Must follow the picture in 2024: Write only opens the file and makes no folder, while
    // WritePicture has just made this one.
    folder_->Write("photos/2024/notes.txt", "text");
    return root;
  }

 private slots:
  void initTestCase() { SetWorkerThreadPriority(tpNormal); }
  void init() {
    // A new object drops the scripted answers, the recorded calls and EditExtrasWith, so every
    // counter starts from 0.
    dialogs_ = TFakeDialogs();
    folder_ = std::make_unique<TProgramFolder>();
  }
  void cleanup() {
    // The window goes first; the count that follows then shows whether destroying it left a worker
    // thread behind. The folder is removed last, when nothing should be using it.
    form_.reset();
    QCOMPARE(LiveThreadCount(), 0);
    folder_.reset();
  }

  void AddFolderWalksTheTree() {
    TAForm1& form = Start();
    const QString root = MakeTree();
    for (QAction* action : {form.AddFolderAction, form.ShowNamesAction, form.ReportAction})
      QVERIFY(form.BrowseMemo->actions().contains(action));
    QCOMPARE(form.AddFolderAction->text(), QString("Добавить &папку…"));
    QCOMPARE(form.ShowNamesAction->text(), QString("Показать &имена…"));
    QCOMPARE(form.ReportAction->text(), QString("&Отчёт о последнем запуске…"));

    // FolderResult is still empty here, and an empty answer from the folder dialog means it was
    // cancelled.
    form.AddFolderAction->trigger();  // cancelled
    QCOMPARE(dialogs_.FolderCalls, 1);
    QCOMPARE(form.BrowseMemo->count(), 0);
    dialogs_.FolderResult = root;
    form.AddFolderAction->trigger();
    // Neither .hidden.bmp nor notes.txt is taken. The folder's own file comes before those of its
    // subfolders, and 2023 before 2024.
    QCOMPARE(Entries(form), QStringList({root + "/a.bmp", root + "/2023/b.bmp", root + "/2024/b.bmp"}));
    QCOMPARE(Settings().LastDir, root.toStdString() + "/");
    // Triggered again only to record the folder the dialog is asked to start in; the earlier check
    // left LastDir at the root with its trailing slash.
    form.AddFolderAction->trigger();
    QCOMPARE(dialogs_.FolderAsked, root + "/");  // starts where the list's files are

    // The controls are switched directly, without a run, so the enabled states can be checked with
    // no worker threads involved.
    form.SetRunControls(true);  // no adding, and no names taken, during a run
    QVERIFY(!form.AddFolderAction->isEnabled() && !form.ShowNamesAction->isEnabled());
    QVERIFY(form.ReportAction->isEnabled());
    form.SetRunControls(false);
    QVERIFY(form.AddFolderAction->isEnabled() && form.ShowNamesAction->isEnabled());
  }

  // "Следить за папкой…": what is there, then each picture written in; panel 1 and the line
  // over the preview say what is watched and how many converted; "Стоп" ends watching.
  void WatchedFolderConvertsAsPicturesArrive() {
    TAForm1& form = Start();
    // The name is long on purpose: it cannot fit the status panel whole, which forces the
    // shortening checked below.
    const QString root = folder_->File("watched in the summer of 2026, the long way round");
    WritePicture(root + "/a.bmp", 8, 4);
    QVERIFY(form.BrowseMemo->actions().contains(form.WatchAction));
    QCOMPARE(form.WatchAction->text(), QString("С&ледить за папкой…"));
    Pick(form.FormatCombo, fmtPng);
    dialogs_.FolderResult = root;
    // Watching begins at once with the folder the dialog returns; the start button is not pressed.
    form.WatchAction->trigger();
    QVERIFY(form.Watching());
    QVERIFY(!form.WatchAction->isEnabled() && form.StopButton->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root + "/a.png"), 60000);
    // The subfolder is made after watching began, so this also checks that new folders are noticed
    // and not just new files in the known one.
    WritePicture(root + "/later/b.bmp", 4, 8);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root + "/later/b.png"), 60000);
    // The count stays whole in the panel and over the preview; the folder's name gives way.
    QTRY_VERIFY_WITH_TIMEOUT(form.StatusBar->PanelText(1).endsWith(": 2"), 60000);
    const QString panel = form.StatusBar->PanelText(1);
    // Only the first letter of the folder's name is required, since how much more fits depends on
    // the font.
    QVERIFY2(panel.startsWith("Слежу за w"), qPrintable(panel));
    QVERIFY2(form.StatusBar->fontMetrics().horizontalAdvance(panel) <= form.StatusBar->PanelRect(1).width() - 2, qPrintable(panel));
    QVERIFY(!form.SummaryLine->isHidden());
    QVERIFY2(form.SummaryLine->text().contains("преобразовано: 2"), qPrintable(form.SummaryLine->text()));
    // The first line of the tooltip carries the full path, which the panel has to cut.
    QCOMPARE(form.SummaryLine->toolTip().section('\n', 0, 0),
             QString("Слежу за папкой %1, преобразовано: 2. «Стоп» завершает слежение.").arg(root));
    // Outputs land beside the sources. Were a.png taken as a source, its own name would be found
    // taken and a prefixed copy would appear.
    QVERIFY(!QFileInfo::exists(root + "/na.png"));  // outputs are not sources
    // Stopping is not immediate: watching has to end and the workers have to finish, so both are
    // waited for before the panel is checked.
    QTest::mouseClick(form.StopButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.Watching() && Idle(form), 60000);
    QCOMPARE(form.StatusBar->PanelText(1), QString());
    QVERIFY(form.WatchAction->isEnabled());
  }

  void TreeIntoOneFolderNamesAndReport() {
    TAForm1& form = Start();
    const QString root = MakeTree();
    // Lies outside the photos folder used as the tree's base below, so it has no relative
    // subfolder to keep.
    WritePicture(folder_->File("loose.bmp"), 2, 2);
    dialogs_.FolderResult = root;
    form.AddFolderAction->trigger();
    // The missing file is put last so that its line closes the report, where the final check looks
    // for it.
    form.AppendFiles({folder_->File("loose.bmp"), folder_->File("missing.bmp")});
    form.IgnoreErrorsCheck->click();  // the missing file is skipped without a box
    form.FormatCombo->setCurrentIndex(fmtPng);
    dialogs_.EditExtrasWith = [this](TExtras& extras) {
      extras.OutputPlace = olTree;
      extras.OutputFolder = folder_->File("out").toStdString();
      extras.TreeBase = folder_->File("photos").toStdString();
      // The longer side becomes 4: a.bmp goes from 8x4 to 4x2, and 2024/b.bmp from 4x8 to 2x4,
      // which is the height of 4 checked after the run.
      extras.SizeRule = srLongEdge;
      extras.LongEdge = 4;
    };
    form.ExtrasAction->trigger();

    form.ReportAction->trigger();
    QCOMPARE(dialogs_.Texts.last(), QString("Запусков ещё не было.\n"));
    form.ShowNamesAction->trigger();
    const QString out = folder_->File("out");
    // Files under the base keep their subfolder, so the two b.bmp do not collide, while loose.bmp
    // goes straight into the output folder.
    const QString names = root + "/a.bmp -> " + out + "/a.png\n" + root + "/2023/b.bmp -> " + out + "/2023/b.png\n" +
                          root + "/2024/b.bmp -> " + out + "/2024/b.png\n" + folder_->File("loose.bmp") + " -> " + out +
                          "/loose.png\n";
    QCOMPARE(dialogs_.TextTitles.last(), QString("Имена"));
    // Only the beginning is compared, as the missing file comes after these four lines.
    QVERIFY2(dialogs_.Texts.last().startsWith(names), qPrintable(dialogs_.Texts.last()));
    QVERIFY(!QFileInfo::exists(out));  // showing the names writes nothing

    form.ConvApplyButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    TBitmap b2024;
    QVERIFY(LoadPictureFile((out + "/2024/b.png").toStdString(), b2024));
    QCOMPARE(b2024.Height(), 4);
    QVERIFY(QFileInfo::exists(out + "/2023/b.png"));
    QVERIFY(!QFileInfo::exists(out + "/.hidden.png"));

    form.ReportAction->trigger();
    QCOMPARE(dialogs_.TextTitles.last(), QString("Отчёт о последнем запуске"));
    const QString report = dialogs_.Texts.last();
    // The report must begin with the very lines shown before the run: the names promised are the
    // names written.
    QVERIFY2(report.startsWith(names), qPrintable(report));
    QVERIFY2(report.endsWith(folder_->File("missing.bmp") + ": пропущен (" + QString::fromUtf8(kLoadFailedText) +
                             ": No such file or directory)\n"),
             qPrintable(report));
  }

  // The name pattern's example follows the text typed, as the run would name the file before
  // the prefix: the position, the rules; a token the run refuses is named and refused on OK.
  void ExtrasDialogNamePatternShowsItsExample() {
    TExtras extras;
    // {n:03} is the position padded with zeros to three digits, so position 4 gives 004.
    extras.NamePattern = "trip-{n:03}";
    TExtrasDialog dialog(extras);
    QVERIFY(dialog.NameExampleLabel->text().isEmpty());  // no file in the list
    TNameExample example;
    example.Source = "/photos/Отпуск/IMG 1.jpeg";
    example.Position = 4;
    example.FormatIndex = fmtPng;
    dialog.SetNameExample(example);
    QCOMPARE(dialog.NameExampleLabel->text(), QString("Пример: trip-004.png"));
    // {w} is left standing in the example while the folder and name are filled in; unlike {bad}
    // below, it is not reported as a problem.
    dialog.NamePatternEdit->setText("{folder} {name}-{w}");
    QCOMPARE(dialog.NameExampleLabel->text(), QString("Пример: Отпуск IMG 1-{w}.png"));
    // The example is worked out when the text changes, so the switches are set before setText.
    // They are put back before the comparison because a failed QCOMPARE leaves the test at once
    // and would pass them on to later tests.
    SaveSettings().Transliterate = true;
    SaveSettings().SpaceRule = 2;
    dialog.NamePatternEdit->setText("{folder} {name}");
    SaveSettings().Transliterate = false;
    SaveSettings().SpaceRule = 0;
    QCOMPARE(dialog.NameExampleLabel->text(), QString("Пример: Otpusk_IMG_1.png"));
    // The stored pattern is the text as typed, with its tokens and spaces, not the converted
    // example.
    QCOMPARE(dialog.Extras().NamePattern, std::string("{folder} {name}"));
    dialog.NamePatternEdit->setText("{n}{bad}");
    QVERIFY2(dialog.NameExampleLabel->text().contains("{bad}"), qPrintable(dialog.NameExampleLabel->text()));
    // Problem returns the message and points field at the widget to blame; an empty message means
    // the extras are accepted.
    QWidget* field = nullptr;
    QVERIFY(dialog.Problem(field).contains("{bad}"));
    QCOMPARE(field, static_cast<QWidget*>(dialog.NamePatternEdit));
    dialog.NamePatternEdit->clear();
    QVERIFY(dialog.NameExampleLabel->text().isEmpty());
    QVERIFY(dialog.Problem(field).isEmpty());
  }

  void ExtrasDialogPlacesAndSizes() {
    // Values are given for the scale rule and for the fit rule not chosen, to show that the dialog
    // keeps both.
    TExtras extras;
    extras.OutputPlace = olFolder;
    extras.OutputFolder = "/tmp/out";
    extras.SizeRule = srScale;
    extras.ScalePercent = 50;
    extras.FitWidth = 800;
    extras.FitHeight = 600;
    TExtrasDialog dialog(extras);
    QCOMPARE(dialog.OutputPlaceCombo->currentIndex(), int(olFolder));
    QVERIFY(dialog.OutputFolderEdit->isEnabled() && !dialog.OutputSubfolderEdit->isEnabled());
    QVERIFY(dialog.ScaleSpin->isEnabled() && !dialog.FitWidthSpin->isEnabled());
    QVERIFY(dialog.Extras() == extras);  // shown as stored, read back unchanged
    QVERIFY(dialog.ColourConvertCheck->isChecked());  // on unless turned off
    // When the variable is set, its value is the file the dialog's picture is saved to; otherwise
    // the step is skipped.
    const QByteArray shot = qgetenv("KAVLO_SCREENSHOT_EXTRAS");
    if (!shot.isEmpty()) QVERIFY(dialog.grab().save(QString::fromLocal8Bit(shot)));
    dialog.SizeRuleCombo->setCurrentIndex(srFit);
    dialog.FitWidthSpin->setValue(1600);
    dialog.ShrinkOnlyCheck->setChecked(true);
    dialog.OutputPlaceCombo->setCurrentIndex(olSubfolder);
    dialog.OutputSubfolderEdit->setText("small");
    dialog.SkipExistingCheck->setChecked(true);
    dialog.ColourConvertCheck->setChecked(false);
    QVERIFY(dialog.JpegRecompressCheck->isChecked());  // on unless turned off
    dialog.JpegRecompressCheck->setChecked(false);
    // FitHeight was not touched after the rule changed, so 600 must come back from the value first
    // given.
    const TExtras edited = dialog.Extras();
    QCOMPARE(edited.SizeRule, int32_t(srFit));
    QCOMPARE(edited.FitWidth, 1600);
    QCOMPARE(edited.FitHeight, 600);
    QCOMPARE(edited.ScalePercent, 50);  // the rule not chosen keeps its value
    QVERIFY(edited.ShrinkOnly && edited.SkipExisting && !edited.ColourConvert && !edited.JpegRecompress);
    QCOMPARE(edited.OutputPlace, int32_t(olSubfolder));
    QCOMPARE(edited.OutputSubfolder, std::string("small"));
    // Reset brings back every default, the extras that are on by default included.
    dialog.ResetButton->click();
    QVERIFY(dialog.Extras() == TExtras{});
  }

  // A place the dialog refuses is refused at "Старт" too when it comes from the settings file
  // or a profile: nothing is written into the program's working folder.
  void RelativeFolderFromTheSettingsOrAProfileIsRefused() {
    TExtras relative;
    relative.OutputPlace = olFolder;
    relative.OutputFolder = "out";
    // The settings file has to be complete before Start(), as the window takes its extras from it
    // while being built.
    folder_->Write("kavlo.ini", "");
    WriteExtras(folder_->SettingsFile().toStdString(), relative);
    folder_->Write("tree.pfl", "[Profile]\r\nFormat=2\r\n");
    TExtras tree = relative;
    // The profile uses another place and another relative path, so the second pass of the loop
    // cannot succeed on the extras left from the settings.
    tree.OutputPlace = olTree;
    tree.OutputFolder = "../out";
    WriteExtras(folder_->File("tree.pfl").toStdString(), tree);
    TAForm1& form = Start();
    QVERIFY(form.Extras == relative);
    WritePicture(folder_->File("a.bmp"), 4, 2);
    form.AppendFiles({folder_->File("a.bmp")});
    const QString message = "Папку нужно указать полным путём, от «/».";
    // The empty name stands for the pass with the extras from the settings file; the second pass
    // picks the profile first.
    for (const char* profile : {"", "tree.pfl"}) {
      if (*profile != 0) Pick(form.ProfileCombo, form.ProfileCombo->findText(profile));
      dialogs_.Boxes.clear();
      form.ConvApplyButton->click();
      QCOMPARE(dialogs_.BoxTexts(), QStringList{message});
      // Idle alone would also hold after a finished run; a start tick of 0 shows that none was
      // begun.
      QVERIFY(Idle(form) && form.Run().RunStartTick == 0);
      QVERIFY(!form.StartWatching(folder_->Path().toStdString()));
    }
    // A relative "out" would resolve against the current folder of the test process.
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("out")));
    // Made absolute in the dialog, the run goes.
    dialogs_.EditExtrasWith = [this](TExtras& extras) { extras.OutputFolder = folder_->File("out").toStdString(); };
    // Only the folder is changed; the place stays the one the profile set.
    form.ExtrasAction->trigger();
    form.ConvApplyButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 20000);
    QVERIFY(QFileInfo::exists(folder_->File("out/a.png")) || QFileInfo::exists(folder_->File("out/a.bmp")));
  }

  void TextDialogSavesItsText() {
    TTextDialog dialog("Имена", "a.bmp -> a.png\nлето.bmp -> лето.png\n");
    QVERIFY(dialog.TextView->isReadOnly());
    QVERIFY(dialog.SaveTo(folder_->File("names.txt")));
    // The bytes on disk are UTF-8 with plain "\n" endings, the same as the text given.
    QCOMPARE(folder_->Read("names.txt"), QString("a.bmp -> a.png\nлето.bmp -> лето.png\n").toUtf8());
    // SaveTo does not create a missing folder; it gives false.
    QVERIFY(!dialog.SaveTo(folder_->File("no such folder/names.txt")));
  }
};

// Supplies main() with the application object that widgets need. The moc file is included
// afterwards because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFolders)
#include "test_folders.moc"
