// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: every control of the converter, its start-up and closing, the file list with
// the preview, the profiles, and the run's view. The run, the worker and the rules live in the
// core; the window draws, keeps controls consistent and forwards.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/controls.h"
#include "app/dialogs.h"
#include "app/preview_decoder.h"
#include "convert/conversion_run.h"
#include "convert/name_feed.h"
#include "settings/places.h"
#include "settings/profiles.h"

namespace kavlo {

// What the window takes from its surroundings; the defaults are the running program's.
struct TFormOptions {
  // Boxes and dialogs; null: the real ones (owned by the window).
  TDialogService* Dialogs = nullptr;
  // Path the settings file, the profiles and the program folder derive from; "": the running
  // executable's path.
  std::string ExecutablePath;
  // The user's settings folder an installed program uses; "": $XDG_CONFIG_HOME/kavlo/.
  std::string UserConfigFolder;
  // Processors to offer; 0: what the system reports.
  int ProcessorCount = 0;
  // Ends the process at once when the window closes with workers still running; empty: flush
  // the standard streams and _Exit(0).
  std::function<void()> ExitNow;
  // Sends a desktop notification; empty: the system's (app/desktop_notice.h).
  std::function<void(const QString& title, const QString& text)> Notify;
  // A run at least this long that ends while the window is not active is told by a notification.
  uint32_t LongRunMilliseconds = 10000;
};

class TAForm1 : public QWidget, public IRunView {
  Q_OBJECT
 public:
  explicit TAForm1(TFormOptions options = {}, QWidget* parent = nullptr);
  ~TAForm1() override;

  // ---- controls, named as the layout names them -------------------------------------------
  TPanel* Panel5 = nullptr;
  TPanel* Panel3 = nullptr;
  QLabel* StaticText2 = nullptr;
  TLinkLabel* Label8 = nullptr;
  TLinkLabel* Label2 = nullptr;
  TGroupBox* GroupBox1 = nullptr;
  TPanel* Panel2 = nullptr;
  QPushButton* ClearFilesListButton = nullptr;
  QPushButton* BrowseFilesListButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QCheckBox* IgnoreErrorsCheck = nullptr;
  QLabel* StaticText1 = nullptr;
  TComboBox* CPUsCombo = nullptr;
  TListBox* BrowseMemo = nullptr;
  TPanel* Panel1 = nullptr;
  TGroupBox* GroupBox3 = nullptr;
  QLabel* StaticText17 = nullptr;
  TComboBox* FormatCombo = nullptr;
  QLabel* StaticText20 = nullptr;
  TComboBox* JpgCombo = nullptr;
  QLabel* StaticText21 = nullptr;
  TGroupBox* GroupBox2 = nullptr;
  QLabel* StaticText18 = nullptr;
  QLineEdit* AddEdit = nullptr;
  QLabel* StaticText5 = nullptr;
  TComboBox* DelSpaceCombo = nullptr;
  QCheckBox* RusToLatCheck = nullptr;
  QCheckBox* JPGSecurCheck = nullptr;
  QLabel* StaticText19 = nullptr;
  TComboBox* OperationCombo = nullptr;
  QLineEdit* OperationResizeWidthEdit = nullptr;
  QLineEdit* OperationResizeHeightEdit = nullptr;
  QLabel* StaticText23 = nullptr;
  QPushButton* ConvApplyButton = nullptr;
  QPushButton* StopButton = nullptr;
  QLabel* StaticText3 = nullptr;
  TComboBox* SmoothCombo = nullptr;
  QLabel* StaticText4 = nullptr;
  TComboBox* ProfileCombo = nullptr;
  QToolButton* SaveProfileButton = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  TSplitter* Splitter1 = nullptr;
  QScrollArea* ResultScrollBox = nullptr;
  TImage* SrcImage = nullptr;
  TStatusBar* StatusBar = nullptr;
  QProgressBar* ProgressBar = nullptr;
  // Lines over the preview: the extras in force (a click opens the extras dialog) and how the
  // last run ended (a click opens its report). Each shows only while it has something to say.
  TLinkLabel* ExtrasLine = nullptr;
  TLinkLabel* SummaryLine = nullptr;
  // Under "Показать результат": the result's size (bytes, % of the source), dimensions and the
  // quality a target size chose.
  TLinkLabel* ResultLine = nullptr;

  // ---- state shared with the run -------------------------------------------------------------
  int ProcessorCount = 1;
  TProfile DefaultProfile;
  // The added choices: those in force, and those the "Default" profile brings back (the built-in
  // values: to a user "Default" means the defaults, not what was in force at start-up).
  TExtras Extras;
  TExtras DefaultExtras;
  // The file list's context menu entries (also window-wide shortcuts where they have one).
  QAction* ExtrasAction = nullptr;
  QAction* AddFolderAction = nullptr;   // "Добавить папку…"
  QAction* ShowNamesAction = nullptr;   // "Показать имена…"
  QAction* ReportAction = nullptr;      // "Отчёт о последнем запуске…"
  QAction* WatchAction = nullptr;       // "Следить за папкой…"
  // "Показать результат" (F3), checkable: the preview shows the selected file converted with
  // every current choice, encoded in memory off this thread, instead of the source.
  QAction* ShowResultAction = nullptr;
  // Ctrl+S: the diskette's click, for the keyboard.
  QAction* SaveProfileAction = nullptr;
  TConversionRun& Run() { return *run_; }

  // Files beside the program.
  std::string ProgramFolder() const;     // with its trailing '/'
  std::string SettingsFile() const;
  // Where the settings file and the profiles are kept (beside the program, or the user's folder).
  const TPlaces& Places() const { return places_; }

  // ---- handlers ---------------------------------------------------------------------------------
  void FormCreate();
  bool FormCloseQuery();
  void FormClose();
  void FormKeyDown(int key);
  void Splitter1Moved();
  void StatusBarDrawPanel(int panel, const QRect& rect);
  void BrowseFilesListButtonClick();
  void ClearFilesListButtonClick();
  void DeleteButtonClick();
  void BrowseMemoClick();
  // The selected file in the preview: the source, or its result under "Показать результат".
  void ShowPreview();
  void IgnoreErrorsCheckClick();
  void CPUsComboChange();
  void ConvApplyButtonClick2();
  void StopButtonClick();
  void OperationComboChange();
  void FormatComboChange();
  void SetComboDropDownWidth(TComboBox* sender);
  void JpgComboChange();
  void JpgComboClick();
  void ProfileComboChange();
  void SaveProfileButtonClick();
  void Panel3MouseMove();
  void Label2MouseMove(QLabel* sender);
  void Label8Click();
  void Label2Click();
  void RunShell(const QString& text);
  // "Дополнительно…": the extras dialog over the window.
  void ExtrasActionTriggered();
  // "Добавить папку…": the pictures of a folder and its subfolders, through a folder dialog.
  void AddFolderActionTriggered();
  // "Показать имена…": what a run with the current choices would write, file for file.
  void ShowNamesActionTriggered();
  // "Отчёт о последнем запуске…": each file's outcome in the last run.
  void ReportActionTriggered();
  // "Следить за папкой…": converts the pictures of a folder (subfolders too), then each one
  // written into it, until "Стоп"; status panel 1 and the line over the preview say so.
  void WatchActionTriggered();
  // Starts watching folder (what the dialog of WatchActionTriggered gives); false when the run
  // could not start.
  bool StartWatching(const std::string& folder);
  // "Стоп" while watching: no further file is taken; the files in flight finish.
  void StopWatching();
  bool Watching() const { return watchFeed_ != nullptr; }
  const std::string& WatchedFolder() const { return watchedFolder_; }
  // Shift+F10: the file list's context menu, at the list's current entry.
  void ShowListMenu();
  // The extras line after Extras changed; the run's lines after a completion or the end of a run.
  void ShowExtrasInForce();
  void ShowRunState();
  // The notification of a long run that ended while the window was not active (once per run).
  void NoticeRunEnd(const QString& summary);

  void LoadAllProfiles();
  TProfile GetProfile() const;
  void SetProfile(const TProfile& profile);
  // Appends paths to the file list (a folder: the pictures inside it, ExpandPicturePaths) and
  // lets LastDir follow its first entry.
  void AppendFiles(const QStringList& paths);

  // ---- the run's view -------------------------------------------------------------------------
  int FileCount() override;
  std::string FileAt(int index) override;
  TConversionChoices ReadChoices() override;
  void SetRunControls(bool running) override;
  void SetProgress(int position) override;
  void SetPanelText(int panel, const std::string& text) override;
  void WriteFileNameToStatus(const std::string& path) override;
  void WorkerCompleted(const TZuPicConverterThread& worker) override;
  void Beep() override;
  TMsgDlgBtn MessageBox(TMsgDlgType kind, const std::string& text, TMsgDlgButtons buttons) override;

  // A box of the kind after the beep, for the window's own questions and errors.
  TMsgDlgBtn Ask(TMsgDlgType kind, const QString& text, TMsgDlgButtons buttons);

  // The help text shown in Memo1, line by line.
  static QStringList HelpLines();
  // The filters of the open-picture dialog, and of the profile save dialog.
  static QStringList OpenPictureFilters();
  static QString ProfileFilter();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  // The file list's context-menu entries that act on the list and the runs (list_actions.cpp).
  void CreateListActions();
  // The lines over the preview (state_lines.cpp); Place... sets them in the preview's column and
  // returns the height they take there.
  void CreateStateLines();
  // The accessible names of the controls and the diskette's key (accessible_names.cpp).
  void NameControls();
  int PlaceStateLines(int left, int width);
  void SetTabOrder();
  void AlignControls();
  // Height the window needs to show every control of its left half.
  int LeftHalfMinimumHeight() const;
  // False, after saying why, when the extras in force cannot be used for a run.
  bool ExtrasUsable();
  // Under "Показать результат": the preview again, once the current event has changed choices.
  void RefreshResult();
  bool resultRefreshPending_ = false;
  // While a run goes on, the files handed to workers so far; 0 when none goes on.
  int StartedFiles() const;
  void SetJpegQuality(int32_t quality);
  void ShowStartQuality();

  TFormOptions options_;
  TPlaces places_;
  std::unique_ptr<TDialogService> ownDialogs_;
  TDialogService* dialogs_ = nullptr;
  std::unique_ptr<TConversionRun> run_;
  TPreviewDecoder* previewDecoder_ = nullptr;  // the list's preview, decoded off this thread
  int panel5Width_ = 401;
  int32_t startJpegQuality_ = 100;
  // The full texts of the lines over the preview (shown shortened to fit).
  QString extrasText_;
  QString summaryText_;
  uint32_t noticedRun_ = 0;  // the start tick of the last run told, or judged not to tell
  QString summaryPath_;  // a path in summaryText_, shortened first when the line is too long
  QString resultText_;
  // The folder being watched and the thread that names what appears in it.
  std::unique_ptr<TFolderFeed> watchFeed_;
  std::string watchedFolder_;
};

// The key code the window's key handler receives for a Qt key (Esc is 27, letters and digits
// their upper-case character codes).
int VirtualKeyCode(int qtKey);

}  // namespace kavlo
