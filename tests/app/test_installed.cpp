// SPDX-License-Identifier: GPL-3.0-or-later
// The window as an installed program and as "Open with" starts it: settings and profiles in the
// user's folder, profiles listed from both folders, and files from the command line.
#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

#include "app/Unit1.h"
#include "app/app_test_support.h"
#include "app/command_line.h"

using namespace kavlo;
using namespace kavlo::test;

class TestInstalled : public QObject {
  Q_OBJECT

  TFakeDialogs dialogs_;
  std::unique_ptr<QTemporaryDir> root_;

  // An installed tree, writable (as /usr is for root) but known by its menu entry.
  QString Tree(const QString& name) const { return root_->filePath(name); }
  void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  std::unique_ptr<TAForm1> Start() {
    ResetSharedSettings();
    TFormOptions options;
    options.Dialogs = &dialogs_;
    options.ExecutablePath = Tree("usr/bin/kavlo").toStdString();
    options.UserConfigFolder = Tree("home/.config/kavlo").toStdString();
    options.ProcessorCount = 2;
    options.ExitNow = [] {};
    return std::make_unique<TAForm1>(options);
  }

 private slots:
  void init() {
    dialogs_ = TFakeDialogs();
    root_ = std::make_unique<QTemporaryDir>();
    WriteFile(Tree("usr/share/applications/" KAVLO_APP_ID ".desktop"), "");
    WriteFile(Tree("usr/bin/kavlo"), "");
  }
  void cleanup() { root_.reset(); }

  void SettingsLiveInTheUserFolder() {
    {
      auto form = Start();
      QVERIFY(form->Places().Installed);
      // The folder is there before anything is saved, so the save dialog can start in it.
      QVERIFY(QFileInfo(Tree("home/.config/kavlo")).isDir());
      dialogs_.OpenResult = {Tree("pictures/a.bmp")};
      form->BrowseFilesListButton->click();
      form->IgnoreErrorsCheck->click();
      form->close();
    }
    QVERIFY(!QFile::exists(Tree("usr/bin/kavlo.ini")));
    QVERIFY(QFile::exists(Tree("home/.config/kavlo/kavlo.ini")));
    auto form = Start();
    QCOMPARE(Settings().LastDir, Tree("pictures/").toStdString());
    QVERIFY(form->IgnoreErrorsCheck->isChecked());
  }

  void ProfilesFromBothFolders() {
    WriteFile(Tree("usr/bin/shipped.pfl"), "[Profile]\nFormat=2\n");
    WriteFile(Tree("home/.config/kavlo/mine.pfl"), "[Profile]\nFormat=3\nWidth=640\n");
    auto form = Start();
    QStringList listed;
    for (int i = 0; i < form->ProfileCombo->count(); ++i) listed << form->ProfileCombo->itemText(i);
    QCOMPARE(listed, QStringList({"Default", "shipped.pfl", "mine.pfl"}));

    // Each entry is read from its own folder.
    Pick(form->ProfileCombo, 2);
    QCOMPARE(form->FormatCombo->currentIndex(), 3);
    QCOMPARE(form->OperationResizeWidthEdit->text(), QString("640"));
    Pick(form->ProfileCombo, 1);
    QCOMPARE(form->FormatCombo->currentIndex(), 2);
    QCOMPARE(form->OperationResizeWidthEdit->text(), QString());

    // New profiles are offered the user's folder.
    dialogs_.SaveResult = Tree("home/.config/kavlo/new.pfl");
    form->SaveProfileButton->click();
    QCOMPARE(dialogs_.SaveFolder, Tree("home/.config/kavlo/"));
    QVERIFY(QFile::exists(Tree("home/.config/kavlo/new.pfl")));
  }

  void CommandLinePaths() {
    WriteFile(Tree("pictures/a b.jpg"), "x");
    WriteFile(Tree("pictures/c.png"), "x");
    WriteFile(Tree("pictures/-d.tga"), "x");
    QStringList problems;
    const QStringList paths = ListedPaths(
        {"a b.jpg", "../pictures/./c.png", "file://" + Tree("pictures/c.png"), "missing.bmp", Tree("pictures"),
         "--", "-d.tga", "--"},
        Tree("pictures"), problems);
    QCOMPARE(paths, QStringList({Tree("pictures/a b.jpg"), Tree("pictures/c.png"), Tree("pictures/c.png"),
                                 Tree("pictures"), Tree("pictures/-d.tga")}));
    QCOMPARE(problems, QStringList({"missing.bmp: No such file or directory", "--: No such file or directory"}));

    // They join the list the way "+Обзор" adds files; the folder as its pictures, in name order.
    auto form = Start();
    form->AppendFiles(paths);
    QCOMPARE(form->BrowseMemo->count(), 7);
    QCOMPARE(form->BrowseMemo->item(3)->text(), Tree("pictures/-d.tga"));
    QCOMPARE(form->BrowseMemo->item(0)->text(), Tree("pictures/a b.jpg"));
    QCOMPARE(Settings().LastDir, Tree("pictures/").toStdString());

    QString text;
    QVERIFY(IsInfoRequest({"a.jpg", "--help"}, text));
    QVERIFY(text.startsWith("Usage: kavlo [FILE]..."));
    QVERIFY(!IsInfoRequest({"--", "--help"}, text));
  }

  // Whether Qt will find a display: the platform chosen (variable or -platform) and the
  // variables it needs. Without one the program says so instead of letting Qt abort.
  void DisplayIsFoundAsQtFindsIt() {
    const struct {
      QStringList arguments;
      const char* platform;
      const char* display;
      const char* wayland;
      bool expected;
    } cases[] = {
        {{}, nullptr, nullptr, nullptr, false},
        {{}, "", "", "", false},  // empty counts as unset
        {{}, nullptr, ":0", nullptr, true},
        {{}, nullptr, nullptr, "wayland-0", true},
        {{}, "xcb", nullptr, "wayland-0", false},
        {{}, "wayland", ":0", nullptr, false},
        {{}, "wayland;xcb", ":0", nullptr, true},  // tried in turn
        {{}, "offscreen", nullptr, nullptr, true},
        {{}, "vnc:size=800x600", nullptr, nullptr, true},
        {{"-platform", "offscreen"}, "xcb", nullptr, nullptr, true},  // the argument wins
        {{"a.jpg", "-platform", "xcb"}, nullptr, nullptr, nullptr, false},
    };
    for (const auto& c : cases)
      QVERIFY2(DisplayAvailable(c.arguments, c.platform, c.display, c.wayland) == c.expected,
               qPrintable(c.arguments.join(' ') + " " + (c.platform ? c.platform : "-")));
  }
};

QTEST_MAIN(TestInstalled)
#include "test_installed.moc"
