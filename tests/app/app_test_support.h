// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the window tests: a dialog service that answers from a script and records what
// was asked, and a scratch program folder with its settings file.
#include <QDir>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "convert/converter_thread.h"
#include "picture/picture_files.h"
#include "platform/thread.h"
#include "convert/extras.h"
#include "settings/settings.h"

namespace kavlo::test {

// What the user does to a combo box: picks an entry, types into its edit, clears the edit.
inline void Pick(TComboBox* combo, int index) {
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}
// Typing goes on at the end of the text (a picked entry shows its beginning, cursor first).
inline void Type(TComboBox* combo, const QString& keys) {
  QTest::keyClick(combo->lineEdit(), Qt::Key_End);
  QTest::keyClicks(combo->lineEdit(), keys);
}
inline void ClearText(TComboBox* combo) {
  combo->lineEdit()->selectAll();
  QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
}

struct TBoxRecord {
  TMsgDlgType Kind;
  QString Title;
  QString Text;
  TMsgDlgButtons Buttons;
};

class TFakeDialogs : public TDialogService {
 public:
  // Answers given to the next boxes, in order; without one the first offered button (in the
  // order Yes, No, OK, Cancel, Abort, Ignore) is pressed.
  std::deque<TMsgDlgBtn> Answers;
  std::vector<TBoxRecord> Boxes;
  QStringList Messages;
  int Beeps = 0;
  // Beeps counted when each box was shown (to check "beep, then box").
  std::vector<int> BeepsAtBox;

  QStringList OpenResult;
  QString OpenFolder;
  QStringList OpenFilters;
  int OpenFilterIndex = 0;
  int OpenCalls = 0;

  QString SaveResult;
  QString SaveFolder;
  QString SaveFilter;
  QString SaveSuffix;
  int SaveCalls = 0;

  QStringList Urls;

  TMsgDlgBtn MessageBox(QWidget*, TMsgDlgType kind, const QString& title, const QString& text,
                        TMsgDlgButtons buttons) override {
    Boxes.push_back({kind, title, text, buttons});
    BeepsAtBox.push_back(Beeps);
    if (!Answers.empty()) {
      TMsgDlgBtn answer = Answers.front();
      Answers.pop_front();
      return answer;
    }
    for (TMsgDlgBtn b : {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbIgnore}) {
      if (HasButton(buttons, b)) return b;
    }
    return mbOK;
  }
  void ShowMessage(QWidget*, const QString& text) override { Messages << text; }
  QStringList GetOpenFileNames(QWidget*, const QString& folder, const QStringList& filters,
                               int filterIndex) override {
    ++OpenCalls;
    OpenFolder = folder;
    OpenFilters = filters;
    OpenFilterIndex = filterIndex;
    return OpenResult;
  }
  QString GetSaveFileName(QWidget*, const QString& folder, const QString& filter,
                          const QString& suffix) override {
    ++SaveCalls;
    SaveFolder = folder;
    SaveFilter = filter;
    SaveSuffix = suffix;
    return SaveResult;
  }
  void Beep() override { ++Beeps; }
  bool OpenUrl(const QString& address) override {
    Urls << address;
    return true;
  }
  // The extras dialog: EditExtrasWith changes the extras as a user would, then OK (or Cancel
  // when it is empty).
  std::function<void(TExtras&)> EditExtrasWith;
  int ExtrasCalls = 0;
  bool EditExtras(QWidget*, TExtras& extras, const TNameExample&) override {
    ++ExtrasCalls;
    if (!EditExtrasWith) return false;
    EditExtrasWith(extras);
    return true;
  }
  // The folder dialog answers FolderResult; ShowText records what it was shown.
  QString FolderResult;
  QString FolderAsked;
  int FolderCalls = 0;
  QString GetExistingDirectory(QWidget*, const QString& folder) override {
    ++FolderCalls;
    FolderAsked = folder;
    return FolderResult;
  }
  QStringList TextTitles;
  QStringList Texts;
  void ShowText(QWidget*, const QString& title, const QString& text) override {
    TextTitles << title;
    Texts << text;
  }
  // A report goes to the same lists as a text, with its counts and folder beside.
  QStringList ReportCounts;
  QStringList ReportFolders;
  void ShowReport(QWidget* parent, const QString& title, const QString& counts, const QString& text,
                  const QString& folder) override {
    ShowText(parent, title, text);
    ReportCounts << counts;
    ReportFolders << folder;
  }
  QStringList BoxTexts() const {
    QStringList texts;
    for (const TBoxRecord& box : Boxes) texts << box.Text;
    return texts;
  }
};

// A scratch folder that stands for the program's folder: "kavlo" in it is the executable path
// the window derives its settings file and profile folder from.
class TProgramFolder {
 public:
  TProgramFolder() { QVERIFY2(dir_.isValid(), "no temporary folder"); }
  QString Path() const { return dir_.path(); }
  QString File(const QString& name) const { return dir_.filePath(name); }
  std::string Executable() const { return (dir_.path() + "/kavlo").toStdString(); }
  QString SettingsFile() const { return dir_.filePath("kavlo.ini"); }
  void Write(const QString& name, const QByteArray& bytes) const {
    QFile file(File(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray Read(const QString& name) const {
    QFile file(File(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

 private:
  QTemporaryDir dir_;
};

// The settings as a fresh start of the program has them, before the window reads its file.
inline void ResetSharedSettings() {
  Settings() = TSettings{};
  QualitySwitches().JpegQuality = 100;
  SaveSettings().Transliterate = false;
  SaveSettings().SpaceRule = 0;
  IgnoreErrorsSwitch() = false;
}

inline TFormOptions Options(TFakeDialogs& dialogs, const TProgramFolder& folder, int processors = 4) {
  TFormOptions options;
  options.Dialogs = &dialogs;
  options.ExecutablePath = folder.Executable();
  options.ProcessorCount = processors;
  options.ExitNow = [] {};
  return options;
}

}  // namespace kavlo::test
