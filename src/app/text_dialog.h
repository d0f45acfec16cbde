// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A text to read, copy and save: the names a run would write, the report of the last run.
#include <QDialog>
#include <functional>

class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kavlo {

class TTextDialog : public QDialog {
  Q_OBJECT
 public:
  TTextDialog(const QString& title, const QString& text, QWidget* parent = nullptr);
  // Writes the text to path as UTF-8; false when it cannot be written.
  bool SaveTo(const QString& path) const;

  // A line over the text (a run's counts).
  void SetCounts(const QString& counts);
  // Adds "Открыть папку", which calls open.
  void SetFolder(std::function<void()> open);

  QPlainTextEdit* TextView = nullptr;
  QPushButton* SaveButton = nullptr;
  QLabel* CountsLabel = nullptr;
  QPushButton* OpenFolderButton = nullptr;
  QPushButton* CloseButton = nullptr;  // "Закрыть", also Esc

 protected:
  bool focusNextPrevChild(bool next) override;

 private:
  void SaveClicked();
  QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace kavlo
