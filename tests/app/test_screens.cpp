// SPDX-License-Identifier: GPL-3.0-or-later
// Every dialog fits the screens of small laptops: 1024×600, and 1366×768 at twice the scale, in
// both languages, with Liberation Sans and with only Debian's default fonts. Each case runs this
// program again on a virtual X server of that size (xvfb-run), where the dialogs are shown for
// real and measured; with KAVLO_SHOTS set, each case leaves screenshots there.
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "app/app_test_support.h"
#include "app/dialogs.h"
#include "app/extras_dialog.h"
#include "app/text_dialog.h"
#include "app/translation.h"

using namespace kavlo;
using namespace kavlo::test;

namespace {

constexpr char kChildVariable[] = "KAVLO_SCREEN_CASE";

// A fontconfig setup that hides Liberation, as on a system without fonts-liberation.
QByteArray WithoutLiberation() {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
         "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
         "  <selectfont><rejectfont><glob>*Liberation*</glob></rejectfont></selectfont>\n"
         "</fontconfig>\n";
}

// What is wrong with window on its screen ("" when nothing): it must lie inside the free area,
// and so must every button of its button boxes.
QString Misfit(QWidget* window) {
  const QRect free = window->screen()->availableGeometry();
  // Under Xvfb there is no window manager: the frame is the client area.
  const QRect frame = window->frameGeometry();
  if (!free.contains(frame))
    return QString("%1 at %2,%3 %4x%5 outside %6x%7")
        .arg(window->objectName())
        .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
        .arg(free.width()).arg(free.height());
  for (QDialogButtonBox* box : window->findChildren<QDialogButtonBox*>()) {
    for (QAbstractButton* button : box->buttons()) {
      const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
      if (!button->isVisibleTo(window) || !free.contains(at) || !QRect(QPoint(0, 0), window->size()).contains(
                                                                    QRect(button->mapTo(window, QPoint(0, 0)), button->size())))
        return window->objectName() + ": button " + button->text() + " out of sight";
    }
  }
  return QString();
}

void Shoot(QWidget* window, const QString& name) {
  const QString folder = qEnvironmentVariable("KAVLO_SHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  const QString file = QDir(folder).filePath(qEnvironmentVariable(kChildVariable) + "-" + name + ".png");
  window->screen()->grabWindow(0).save(file);
}

// Shows window, waits until it is on the screen, measures it; the problems found are appended.
void Check(QWidget* window, const QString& name, QStringList& problems) {
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) problems << name + ": never shown";
  QTest::qWait(200);
  const QString misfit = Misfit(window);
  if (!misfit.isEmpty()) problems << name + ": " + misfit;
  Shoot(window, name);
  window->hide();
}

// The child: every dialog on the screen it was given; exits 1 with the problems on stderr.
int RunCase(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool english = qEnvironmentVariable("KAVLO_SCREEN_LANGUAGE") == "en";
  if (!UseLanguage(english ? TLanguage::English : TLanguage::Russian)) {
    std::fprintf(stderr, "no English catalogue\n");
    return 1;
  }
  QStringList problems;
  TFakeDialogs dialogs;
  TProgramFolder folder;
  ResetSharedSettings();
  TAForm1 form(Options(dialogs, folder));
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) problems << "window: never shown";
  Shoot(&form, "window");
  TExtrasDialog extras(TExtras{}, &form);
  for (int page = 0; page < extras.Pages->count(); ++page) {
    extras.Pages->setCurrentIndex(page);
    Check(&extras, QString("extras-%1").arg(page + 1), problems);
  }
  // The dialog cannot shrink below its minimum: that too must fit.
  extras.resize(extras.minimumSizeHint());
  Check(&extras, "extras-smallest", problems);
  // The file dialogs as the window opens them.
  {
    QFileDialog open(&form);
    open.setObjectName("OpenDialog");
    SetUpOpenDialog(open, QDir::tempPath(), TAForm1::OpenPictureFilters(), 1);
    Check(&open, "open", problems);
    QFileDialog save(&form);
    save.setObjectName("SaveDialog");
    SetUpSaveDialog(save, QDir::tempPath(), TAForm1::ProfileFilter(), "pfl");
    Check(&save, "save", problems);
    QFileDialog folder(&form);
    folder.setObjectName("FolderDialog");
    SetUpFolderDialog(folder, QDir::tempPath());
    Check(&folder, "folder", problems);
  }
  QString lines;
  for (int i = 0; i < 80; ++i) lines += QString("/home/user/Pictures/holiday/IMG_%1.jpg -> /home/user/Pictures/holiday/nIMG_%1.jpg\n").arg(i);
  TTextDialog report(CoreText("Готово"), lines, &form);
  report.setObjectName("ReportDialog");
  report.SetCounts(CoreText("Готово"));
  report.SetFolder([] {});
  Check(&report, "report", problems);
  for (const QString& problem : problems) std::fprintf(stderr, "%s\n", qPrintable(problem));
  return problems.isEmpty() ? 0 : 1;
}

}  // namespace

class TestScreens : public QObject {
  Q_OBJECT

 private slots:
  void DialogsFitSmallScreens_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("liberation");
    for (const char* language : {"ru", "en"})
      for (bool liberation : {true, false}) {
        const QString fonts = liberation ? "liberation" : "dejavu";
        QTest::newRow(qPrintable(QString("1024x600-%1-%2").arg(language, fonts))) << "1024x600" << "1" << language << liberation;
        QTest::newRow(qPrintable(QString("1366x768x2-%1-%2").arg(language, fonts))) << "1366x768" << "2" << language << liberation;
      }
  }
  void DialogsFitSmallScreens() {
    QFETCH(QString, screen);
    QFETCH(QString, scale);
    QFETCH(QString, language);
    QFETCH(bool, liberation);
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() || QStandardPaths::findExecutable("xauth").isEmpty())
      QSKIP("xvfb-run or xauth is not installed (packages xvfb, xauth)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, QTest::currentDataTag());
    env.insert("KAVLO_SCREEN_LANGUAGE", language);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_SCALE_FACTOR", scale);
    env.remove("WAYLAND_DISPLAY");
    if (!liberation) {
      const QString conf = dir.filePath("fonts.conf");
      QFile file(conf);
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write(WithoutLiberation()) > 0);
      file.close();
      env.insert("FONTCONFIG_FILE", conf);
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("xvfb-run", {"-a", "-s", QString("-screen 0 %1x24").arg(screen), QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
  }
};

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsEmpty(kChildVariable)) return RunCase(argc, argv);
  QApplication app(argc, argv);
  TestScreens test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_screens.moc"
