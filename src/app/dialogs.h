// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every modal box, file dialog, beep and shell call of the window goes through one service, so
// that tests can answer them without real modal windows.
#include <QString>
#include <QStringList>

#include "convert/extras.h"
#include "convert/prompts.h"

class QFileDialog;
class QImage;
class QWidget;

namespace kavlo {

// The file the name pattern's example is made for.
struct TNameExample {
  std::string Source;    // "": no file in the list
  int32_t Position = 1;  // in the list, from 1
  int32_t FormatIndex = 1;
};

// "Warning", "Error", "Confirm".
QString MsgDlgTitle(TMsgDlgType kind);
// "&Yes", "&No", "OK", "Cancel", "&Abort", "&Ignore".
QString MsgDlgButtonCaption(TMsgDlgBtn button);

class TDialogService {
 public:
  virtual ~TDialogService() = default;
  // A modal box of the kind with the buttons offered; returns the button pressed.
  virtual TMsgDlgBtn MessageBox(QWidget* parent, TMsgDlgType kind, const QString& title,
                                const QString& text, TMsgDlgButtons buttons) = 0;
  // A plain message with an OK button.
  virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
  // The open-picture dialog: several files may be chosen; filters are "Description (*.a *.b)"
  // entries, filterIndex counts from 1. Returns the chosen paths (none when cancelled).
  virtual QStringList GetOpenFileNames(QWidget* parent, const QString& folder,
                                       const QStringList& filters, int filterIndex) = 0;
  // The save dialog: defaultSuffix is appended to a name typed without extension; an existing
  // file is chosen without asking. Returns the path, or an empty text when cancelled.
  virtual QString GetSaveFileName(QWidget* parent, const QString& folder, const QString& filter,
                                  const QString& defaultSuffix) = 0;
  // The system's default beep.
  virtual void Beep() = 0;
  // Opens an address (web page, "mailto:") with the system's default program.
  virtual bool OpenUrl(const QString& address) = 0;
  // The extras dialog; true (and extras changed) when it was closed with OK. The name pattern's
  // example is made for the example file (empty: none) at its 1-based position in the list.
  virtual bool EditExtras(QWidget* parent, TExtras& extras, const TNameExample& example) = 0;
  // A folder dialog starting in folder; the folder chosen, or an empty text when cancelled.
  virtual QString GetExistingDirectory(QWidget* parent, const QString& folder) = 0;
  // A window with a text the user can select, copy and save as a text file.
  virtual void ShowText(QWidget* parent, const QString& title, const QString& text) = 0;
  // The report of a run: its counts over the text, and a button that opens folder (through
  // OpenUrl) when one is given.
  virtual void ShowReport(QWidget* parent, const QString& title, const QString& counts, const QString& text,
                          const QString& folder) = 0;
};

// The real boxes and dialogs: QMessageBox, QFileDialog (the open dialog with a picture preview
// beside its file list), QApplication::beep and QDesktopServices.
class TQtDialogService : public TDialogService {
 public:
  TMsgDlgBtn MessageBox(QWidget* parent, TMsgDlgType kind, const QString& title,
                        const QString& text, TMsgDlgButtons buttons) override;
  void ShowMessage(QWidget* parent, const QString& text) override;
  QStringList GetOpenFileNames(QWidget* parent, const QString& folder, const QStringList& filters,
                               int filterIndex) override;
  QString GetSaveFileName(QWidget* parent, const QString& folder, const QString& filter,
                          const QString& defaultSuffix) override;
  void Beep() override;
  bool OpenUrl(const QString& address) override;
  bool EditExtras(QWidget* parent, TExtras& extras, const TNameExample& example) override;
  QString GetExistingDirectory(QWidget* parent, const QString& folder) override;
  void ShowText(QWidget* parent, const QString& title, const QString& text) override;
  void ShowReport(QWidget* parent, const QString& title, const QString& counts, const QString& text,
                  const QString& folder) override;
};

// The file dialogs as the service shows them, sized to fit the screen they open on: the
// open-picture dialog with its preview pane beside the file list, the save dialog (no
// overwrite question), and the folder dialog. Exposed so that their sizes can be checked.
void SetUpOpenDialog(QFileDialog& dialog, const QString& folder, const QStringList& filters, int filterIndex);
void SetUpSaveDialog(QFileDialog& dialog, const QString& folder, const QString& filter, const QString& defaultSuffix);
void SetUpFolderDialog(QFileDialog& dialog, const QString& folder);
// The folder dialog, modal over parent: the folder chosen, or an empty text when cancelled.
QString ChooseFolder(QWidget* parent, const QString& folder);

// The picture the preview pane of the open dialog shows for path: an empty image when the file
// cannot be read. Never shows a message.
QImage PreviewPicture(const QString& path);

}  // namespace kavlo
